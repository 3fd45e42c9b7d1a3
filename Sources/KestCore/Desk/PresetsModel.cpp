/*
 * Reads, filters and writes lists of presets as JSON, and offers a few ready-made ones. An import
 * runs in one direction: readFile checks and decodes the whole file, importable drops unusable
 * records and renews ids, and importInto hands the joined list to the desk in a single call. An
 * export turns the list into text and replaces the target file atomically. Nothing is kept between
 * calls; the desk owns the stored list.
 */
#include "KestCore/Desk/PresetsModel.hpp"

#include "KestCore/Desk/Desk.hpp"
#include "KestCore/Platform/Files/FileIO.hpp"
#include "KestCore/Platform/Records/Json.hpp"
#include "KestCore/Platform/Text/UUID.hpp"

#include <cerrno>
#include <fstream>
#include <sys/stat.h>

namespace KestCore::PresetsModel {

std::vector<Profile> starters() {
    auto starter = [](std::string name, std::string action, std::int64_t quality,
                      std::optional<std::vector<std::string>> steps) {
        return Profile{makeUUID(), std::move(name), std::move(action), quality, 1600, "1", std::move(steps)};
    };
    // The chain of the first starter begins with its own action, the rule importable sets for
    // records that carry steps.
    return {
        starter("웹 사진 1600px", "resize", 82, std::vector<std::string>{"resize", "webp"}),
        starter("사진을 PDF 한 권으로", "photos-pdf", 90, std::nullopt),
        starter("스캔 PDF 본문 읽기", "pdf-ocr", 90, std::nullopt),
        starter("공유용 720p 영상", "video-720", 90, std::nullopt),
    };
}

// Ids are left out because starters() makes new ones at each call, so comparing them would never
// match. Absent steps and an empty step list count as different.
bool alreadySaved(const Profile& starter, const std::vector<Profile>& profiles) {
    for (const Profile& p : profiles)
        if (p.name == starter.name && p.action == starter.action && p.steps == starter.steps) return true;
    return false;
}

std::vector<Profile> importable(const std::vector<Profile>& records) {
    std::vector<Profile> out;
    for (const Profile& record : records) {
        // Tested before the next line, which takes the front of the record's chain and so needs at
        // least one entry.
        if (record.steps && record.steps->empty()) continue;
        if (record.chainIDs().front() != record.action) continue;
        if (!record.resolved() || record.name.empty()) continue;
        Profile added = record;
        // A new id keeps an imported record apart from a desk profile that carries the same id,
        // for instance when a user imports an earlier export.
        added.id = makeUUID();
        out.push_back(std::move(added));
    }
    return out;
}

namespace {

// Past 2^53 a number with a fraction or exponent no longer says which integer
// it was: -9223372036854775809 reads as the smallest 64-bit integer. Such a
// value is refused rather than taken as the nearest one.
bool wholeInRange(const Json& value) {
    if (!value.is_number_float()) return true;
    const double x = value.get<double>();
    // Both bounds are exclusive: 2^53 + 1 written with a fraction is read as 2^53, so that value
    // is already ambiguous. 1600.0 passes, 9007199254740992.0 does not.
    return x > -9007199254740992.0 && x < 9007199254740992.0;
}

} // namespace

std::vector<Profile> readFile(const std::filesystem::path& file) {
    FileIO::OpenedFile opened(file);
    if (opened.fd() < 0) throw UserError(FileIO::describe(file, errno));
    struct stat info {};
    if (::fstat(opened.fd(), &info) != 0) throw UserError(FileIO::describe(file, errno));
    // The check uses the open descriptor, so it concerns the very file that is read next; a
    // directory or a pipe is refused here.
    if (!S_ISREG(info.st_mode)) throw UserError(badFileText);
    // The size is what the descriptor gives, not what a stat saw: a file that grows is refused too.
    std::string text = FileIO::readAt(opened.fd(), 0, importLimit + 1);
    // The read asks for one byte more than the limit: 999,999 bytes pass, while 1,000,000 show
    // that the file is too large.
    if (text.size() > importLimit) throw UserError(tooLargeText);
    try {
        const Json records = JsonText::parse(text);
        // The range check needs the raw JSON, where a number still shows whether it was written as
        // a float.
        if (records.is_array())
            for (const Json& record : records)
                if (record.is_object())
                    for (const char* key : {"quality", "pixels"})
                        if (auto found = record.find(key); found != record.end() && !wholeInRange(*found))
                            throw UserError(badFileText);
        return ProfileCodec::read(records);
    } catch (const JsonError&) {
        throw UserError(badFileText);
    }
}

std::size_t importInto(Desk& desk, const std::filesystem::path& file) {
    // Reading comes first, so a file that is refused throws before the desk is touched.
    std::vector<Profile> added = importable(readFile(file));
    std::vector<Profile> profiles = desk.profiles();
    profiles.insert(profiles.end(), added.begin(), added.end());
    desk.setProfiles(std::move(profiles));
    return added.size();
}

std::string exportText(const std::vector<Profile>& profiles) { return ProfileCodec::write(profiles); }

namespace {

// Read without setting it: umask() itself would change it for every thread for a moment.
mode_t currentUmask() {
    std::ifstream status("/proc/self/status");
    std::string line;
    // The value is octal text: "0022" gives 022, and exportTo then writes with mode 0644. Without
    // such a line, 022 is assumed.
    while (std::getline(status, line))
        if (line.rfind("Umask:", 0) == 0) return static_cast<mode_t>(std::stoul(line.substr(6), nullptr, 8));
    return 022;
}

} // namespace

void exportTo(const std::filesystem::path& file, const std::vector<Profile>& profiles) {
    FileIO::writeAtomically(file, exportText(profiles), 0666 & ~currentUmask(), 0700);
}

} // namespace PresetsModel
