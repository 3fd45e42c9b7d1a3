#include "KestCore/Platform/Records/UserDefaults.hpp"
#include "KestCore/Platform/Files/FileIO.hpp"
#include "KestCore/Platform/Files/Paths.hpp"
#include "KestCore/Platform/Records/Json.hpp"

namespace KestCore::UserDefaults {

std::filesystem::path defaultPath() { return Paths::applicationFolder() / "defaults.json"; }

Json load(const std::filesystem::path& file) {
    FileIO::ReadResult r = FileIO::read(file);
    if (r.status == FileIO::ReadStatus::missing) return Json::object();
    if (r.status == FileIO::ReadStatus::failed) throw FileError(FileIO::describe(file, r.error), r.error);
    Json all = JsonText::parse(r.bytes);
    if (!all.is_object()) throw JsonError("expected an object", file.string());
    return all;
}

std::optional<Json> value(std::string_view key, const std::filesystem::path& file) {
    Json all = load(file);
    auto it = all.find(std::string(key));
    if (it == all.end()) return std::nullopt;
    return *it;
}

void write(const Json& values, const std::filesystem::path& file) {
    if (!values.is_object()) throw JsonError("expected an object", "");
    Json all = load(file);
    for (const auto& [key, v] : values.items()) all[key] = v;
    FileIO::writeAtomically(file, JsonText::write(all));
}

void remove(std::string_view key, const std::filesystem::path& file) {
    Json all = load(file);
    if (all.erase(std::string(key)) == 0) return;
    FileIO::writeAtomically(file, JsonText::write(all));
}

} // namespace KestCore::UserDefaults
