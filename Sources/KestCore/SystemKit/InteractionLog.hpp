#pragma once
#include <filesystem>
#include <functional>
#include <string>

namespace KestCore::InteractionLog {

// The opt-in trace of interface events. Off unless the user default
// "TraceDrag" is true; the switch is read at the first event and kept.
bool isOn();

// When on, appends "<unix seconds> <text>\n" to file(); `text` is built only
// then. Never fails: a line that cannot be written is dropped.
void event(const std::function<std::string()>& text);

// "Kestrand-interaction-<pid>.log" in the temporary folder.
std::filesystem::path file();

// Replaces the user default's answer for the rest of the process (tests).
void switchOn(bool on);

} // namespace KestCore::InteractionLog
