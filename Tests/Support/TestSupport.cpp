/*
 * Gives tests temporary folders, swapped home environments, shell runs and small file and text
 * readers. The two home types each own a TempFolder and record the old variables before changing
 * them; their destructors put the variables back before the folder goes. The environment belongs
 * to the whole process, so nested homes must end in reverse order of creation.
 */
#include "Support/TestSupport.hpp"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace KestTest {

TempFolder::TempFolder() {
    std::string pattern = (fs::temp_directory_path() / "kest-test-XXXXXX").string();
    // mkdtemp replaces the X characters in place, so the pattern is a writable string and
    // afterwards holds the real path.
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempFolder::~TempFolder() {
    std::error_code error;
    // Tests may leave read-only folders behind; make them writable first.
    for (auto it = fs::recursive_directory_iterator(path_, fs::directory_options::skip_permission_denied, error);
         it != fs::recursive_directory_iterator(); it.increment(error)) {
        // is_directory follows links, so the symlink test keeps a link's target outside the folder
        // from being changed. The permissions are added before the iterator steps into the
        // directory, which it could not list otherwise.
        if (it->is_directory(error) && !it->is_symlink(error))
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, error);
    }
    fs::remove_all(path_, error);
}

fs::path TempFolder::write(const std::string& name, const std::string& bytes) const {
    fs::path file = path_ / name;
    fs::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary);
    out << bytes;
    return file;
}

IsolatedHome::IsolatedHome() {
    const std::pair<const char*, const char*> variables[] = {
        {"HOME", ""}, {"XDG_DATA_HOME", ".local/share"}, {"XDG_CACHE_HOME", ".cache"}, {"XDG_CONFIG_HOME", ".config"}};
    for (auto [name, below] : variables) {
        const char* old = std::getenv(name);
        // Copied before setenv, which may invalidate the pointer from getenv. nullopt marks a
        // variable that was unset, as opposed to set but empty.
        saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
        fs::path value = folder_.path() / below;
        fs::create_directories(value);
        setenv(name, value.c_str(), 1);
    }
}

IsolatedHome::~IsolatedHome() {
    for (auto& [name, value] : saved_) {
        if (value) setenv(name.c_str(), value->c_str(), 1);
        else unsetenv(name.c_str());
    }
}

ProgramHome::ProgramHome() {
    for (const char* name : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"}) {
        const char* old = std::getenv(name);
        saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
        unsetenv(name);
    }
    // These are the XDG default places below HOME, made here because the variables naming them are
    // now unset.
    for (const char* below : {".local/share", ".config", ".cache"}) fs::create_directories(folder_.path() / below);
    setenv("HOME", folder_.path().c_str(), 1);
}

ProgramHome::~ProgramHome() {
    for (auto& [name, value] : saved_) {
        if (value) setenv(name.c_str(), value->c_str(), 1);
        else unsetenv(name.c_str());
    }
}

std::optional<fs::path> findProgram(const std::string& name) {
    for (const char* folder : {"/usr/local/bin", "/usr/bin", "/bin", "/usr/sbin", "/sbin"}) {
        fs::path candidate = fs::path(folder) / name;
        // X_OK also holds for a searchable directory, hence the second test. PATH is not
        // consulted; the first folder in the list wins.
        if (access(candidate.c_str(), X_OK) == 0 && fs::is_regular_file(candidate)) return candidate;
    }
    return std::nullopt;
}

CommandResult runShell(const std::string& command) {
    CommandResult result;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return result;
    std::array<char, 4096> buffer;
    size_t n;
    while ((n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0) result.out.append(buffer.data(), n);
    int status = pclose(pipe);
    // -1 stands for a shell ended by a signal, and also for a failed popen above.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

// A file that cannot be opened reads as empty, which processRunning relies on.
std::string readText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

fs::path artefact(const std::string& folder, const std::string& name) {
    const fs::path place = fs::path(KEST_BINARY_DIR) / "test-artefacts" / folder;
    fs::create_directories(place);
    return place / name;
}

std::vector<std::string> fileNames(const fs::path& folder) {
    std::vector<std::string> out;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
        out.push_back(it->path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

std::string quoted(const fs::path& path) {
    std::string out = "'";
    for (char c : path.string()) {
        // Closes the quotes, adds an escaped quote and opens them again: it's becomes 'it'\''s'.
        if (c == '\'') out += "'\\''";
        else out += c;
    }
    out += "'";
    return out;
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

std::vector<std::string> fields(const std::string& line) {
    std::vector<std::string> out;
    std::size_t start = 0;
    for (std::size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1)
        out.push_back(line.substr(start, tab - start));
    // The rest after the last tab is a field too, so "a\t\tb" gives "a", "", "b" and an empty line
    // gives one empty field.
    out.push_back(line.substr(start));
    return out;
}

fs::path writeScript(const TempFolder& folder, const std::string& name, const std::string& body) {
    fs::path path = folder.write(name, "#!/bin/sh\n" + body + "\n");
    fs::permissions(path, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
    return path;
}

bool processRunning(int pid) {
    std::string stat = readText("/proc/" + std::to_string(pid) + "/stat");
    // The program name in parentheses may itself hold spaces and ")", so the last one counts: in
    // "42 (a) b) S 1" the state S stands two characters after it.
    size_t close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
}

// The child leaves by _exit, so it runs no exit handlers and does not flush stdio buffers copied
// from the parent. Exit status 1 means `work` returned false; -2 means the fork or the wait
// failed.
int inChildWithin(unsigned seconds, const std::function<bool()>& work) {
    const pid_t child = ::fork();
    if (child == 0) {
        ::alarm(seconds);
        ::_exit(work() ? 0 : 1);
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child) return -2;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace KestTest
