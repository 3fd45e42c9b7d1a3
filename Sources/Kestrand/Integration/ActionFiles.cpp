#include "Kestrand/Integration/ActionFiles.hpp"

#include "KestCore/Platform/Files/FileIO.hpp"
#include "KestCore/Platform/Files/Paths.hpp"
#include "KestCore/Platform/Files/Resources.hpp"

#include <cerrno>
#include <fcntl.h>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace Kestrand::ActionFiles {

namespace fs = std::filesystem;

namespace {

// The folders the plan writes to; scripts are named by the title, so only
// these folders are searched for our files, never the user's whole tree.
std::vector<fs::path> folders() {
    return {KestCore::Paths::dataHome() / "nautilus" / "scripts", KestCore::Paths::configHome() / "caja" / "scripts",
            KestCore::Paths::dataHome() / "nemo" / "actions",
            KestCore::Paths::dataHome() / "kservices5" / "ServiceMenus"};
}

// One shell word: single quotes, each inner quote closed, escaped and reopened.
std::string shellWord(const std::string& text) {
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// A title as one line of a key file value.
std::string entryValue(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\n') out += "\\n";
        else if (c == '\r') out += "\\r";
        else if (c == '\\') out += "\\\\";
        else out += c;
    }
    return out;
}

// A script's file name: the menu entry's title, with nothing that would leave the folder.
std::string scriptName(const std::string& title) {
    std::string out;
    for (char c : title)
        if (c != '/' && static_cast<unsigned char>(c) >= 0x20) out += c;
    if (out.empty() || out == "." || out == "..") out = "Kestrand";
    return out;
}

std::string templateText(const std::string& name) {
    const std::optional<fs::path> file = KestCore::Resources::file(fs::path("FileManagers") / name);
    if (!file) throw KestCore::UserError("FileManagers/" + name);
    KestCore::FileIO::ReadResult read = KestCore::FileIO::read(*file);
    if (read.status != KestCore::FileIO::ReadStatus::ok)
        throw KestCore::FileError(KestCore::FileIO::describe(*file, read.error), read.error);
    return read.bytes;
}

std::string filled(std::string text, const fs::path& executable, const std::string& title) {
    const std::pair<std::string, std::string> fields[] = {{"@EXEC_SHELL@", shellWord(executable.string())},
                                                          {"@EXEC_ENTRY@", execWord(executable.string())},
                                                          {"@TITLE@", entryValue(title)}};
    for (const auto& [field, value] : fields)
        for (std::size_t at = text.find(field); at != std::string::npos; at = text.find(field, at + value.size()))
            text.replace(at, field.size(), value);
    return text;
}

struct Present {
    bool exists = false;
    bool ours = false;
    std::string bytes;
    unsigned mode = 0;
};

Present present(const fs::path& path) {
    Present out;
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) return out;
    out.exists = true;
    out.mode = info.st_mode & 07777;
    if (!S_ISREG(info.st_mode)) return out;
    KestCore::FileIO::ReadResult read = KestCore::FileIO::read(path);
    if (read.status != KestCore::FileIO::ReadStatus::ok) return out;
    out.bytes = std::move(read.bytes);
    // The marker is on the first or second line (a script's first line is its interpreter).
    std::size_t start = 0;
    for (int line = 0; line < 2 && start <= out.bytes.size(); ++line) {
        const std::size_t end = std::min(out.bytes.find('\n', start), out.bytes.size());
        if (std::string_view(out.bytes).substr(start, end - start) == marker) out.ours = true;
        start = end + 1;
    }
    return out;
}

} // namespace

bool isOurs(const fs::path& path);

namespace {

// Our files in the plan's folders, listed before anything is removed.
std::vector<fs::path> ours() {
    std::vector<fs::path> found;
    for (const fs::path& folder : folders()) {
        std::error_code error;
        fs::directory_iterator it(folder, error);
        for (; !error && it != fs::directory_iterator(); it.increment(error))
            if (isOurs(it->path())) found.push_back(it->path());
    }
    return found;
}

} // namespace

bool isOurs(const fs::path& path) { return present(path).ours; }

// One argument of a desktop-entry Exec line: quoted, with the characters the
// format reserves escaped, and "%" doubled so that no field code is read. The
// key-file reader unescapes the value before the quotes are read, so each
// backslash of the quoting is written twice.
std::string execWord(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '`' || c == '$') out += "\\\\";
        if (c == '\\') out += "\\\\\\";
        if (c == '%') out += '%';
        out += c;
    }
    return out + "\"";
}

void checkEntryPath(const fs::path& path) {
    // A line break in the path would end an Exec line and start a key of its own: no quoting
    // of the key-file format holds it, so such a program gets no entries.
    for (char c : path.string())
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            throw KestCore::FileError(KestCore::FileIO::describe(path, EINVAL), EINVAL);
}


std::vector<File> planned(const fs::path& executable, const std::string& title) {
    checkEntryPath(executable);
    const std::vector<fs::path> where = folders();
    const std::string script = filled(templateText("script.sh"), executable, title);
    return {{where[0] / scriptName(title), script, 0755},
            {where[1] / scriptName(title), script, 0755},
            {where[2] / "kestrand-convert.nemo_action",
             filled(templateText("kestrand-convert.nemo_action"), executable, title), 0644},
            {where[3] / "kestrand-convert.desktop", filled(templateText("kestrand-convert.desktop"), executable, title),
             0644}};
}

std::vector<Outcome> install(const fs::path& executable, const std::string& title) {
    std::vector<Outcome> outcomes;
    std::vector<File> files;
    try {
        files = planned(executable, title);
    } catch (const std::exception& error) {
        outcomes.push_back({{}, Outcome::Kind::failed, error.what()});
        return outcomes;
    }
    std::set<fs::path> wanted;
    for (const File& file : files) {
        wanted.insert(file.path);
        const Present now = present(file.path);
        if (now.exists && !now.ours) {
            outcomes.push_back({file.path, Outcome::Kind::keptUsersFile, {}});
            continue;
        }
        if (now.ours && now.bytes == file.bytes && now.mode == file.mode) {
            outcomes.push_back({file.path, Outcome::Kind::unchanged, {}});
            continue;
        }
        try {
            // The user's folders keep the usual modes; only the files are ours.
            KestCore::FileIO::writeAtomically(file.path, file.bytes, static_cast<mode_t>(file.mode), 0755);
            outcomes.push_back({file.path, Outcome::Kind::written, {}});
        } catch (const std::exception& error) {
            outcomes.push_back({file.path, Outcome::Kind::failed, error.what()});
        }
    }
    for (const fs::path& stale : ours())
        if (!wanted.count(stale)) {
            std::error_code error;
            fs::remove(stale, error);
        }
    return outcomes;
}

std::vector<fs::path> remove() {
    std::vector<fs::path> removed;
    for (const fs::path& file : ours()) {
        std::error_code error;
        if (fs::remove(file, error)) removed.push_back(file);
    }
    return removed;
}

bool installed() { return !ours().empty(); }

} // namespace Kestrand::ActionFiles
