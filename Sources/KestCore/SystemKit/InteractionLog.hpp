#pragma once
#include <filesystem>
#include <functional>
#include <string>

namespace KestCore::InteractionLog {

// The opt-in trace of interface events. Off unless the user default
// "TraceDrag" is true; the switch is read at the first event and kept.
bool isOn();

// When on, appends "<unix seconds> <text>\n" to file(); `text` is built only
// then, with "\\", "\n", "\r", "\t" and "\xNN" for the backslash and the
// other control characters, so that one event is one line. Never fails: a
// line that cannot be written safely is dropped.
void event(const std::function<std::string()>& text);

// "Kestrand-interaction-<pid>.log" in $XDG_RUNTIME_DIR when that is an
// absolute folder of ours, else in "kestrand-<uid>" of the temporary folder.
std::filesystem::path file();

// Replaces the user default's answer for the rest of the process (tests).
void switchOn(bool on);

} // namespace KestCore::InteractionLog
