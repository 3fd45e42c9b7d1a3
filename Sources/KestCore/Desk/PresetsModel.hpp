#pragma once
// The presets section's rules without a view: the starter presets, when one
// counts as saved, and the presets file that the section imports and exports.
#include "KestCore/Desk/DeskProfile.hpp"

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

namespace KestCore {

class Desk;

namespace PresetsModel {

// The largest presets file that is read.
inline constexpr std::size_t importLimit = 999'999;
inline constexpr const char* exportName = "Kestrand-presets.json";
inline constexpr const char* tooLargeText = "프리셋 파일이 너무 커서 가져올 수 없어요. 1,000,000바이트보다 작은 파일만 가져와요.";
inline constexpr const char* badFileText = "프리셋 파일을 읽을 수 없어요. 올바른 형식이 아니에요.";

// The four ready-made presets, with fresh ids at every call.
std::vector<Profile> starters();
// Saved already: a profile with the same name, action and steps (other values aside).
bool alreadySaved(const Profile& starter, const std::vector<Profile>& profiles);
// The records worth adding, each with a new id: steps absent or not empty,
// beginning with the action, resolving, and a name.
std::vector<Profile> importable(const std::vector<Profile>& records);
// Every record of a presets file, read from one opened descriptor (at most
// importLimit bytes; one more refuses it) and decoded as a whole. UserError
// with the text for the section's info line.
std::vector<Profile> readFile(const std::filesystem::path& file);
// Appends the file's importable records to the desk's profiles and stores
// them; how many were added. Nothing changes on UserError.
std::size_t importInto(Desk& desk, const std::filesystem::path& file);
// The whole list, compact, fields in record order.
std::string exportText(const std::vector<Profile>& profiles);
// Writes the list atomically with the mode a user's new document gets
// (0666 less the umask); the old file stays on failure (UserError).
void exportTo(const std::filesystem::path& file, const std::vector<Profile>& profiles);

} // namespace PresetsModel

} // namespace KestCore
