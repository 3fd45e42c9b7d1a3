/*
 * Finds executables by building ordered lists of candidates and returning the first whose file
 * passes a check. tool() puts its list together from the other builders and hands it to first(),
 * which leaves the testing to search() and accepts(). Once keepAnswersForThisRun() has been
 * called, first() also keeps its answers, hits and misses alike, in one table that is shared by
 * the whole process and guarded by a mutex.
 */
#include "KestCore/Platform/Processes/ProgramLocator.hpp"
#include "KestCore/Platform/Files/Paths.hpp"

#include <atomic>
#include <mutex>
#include <unordered_map>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace KestCore {

ProgramLocator::Places ProgramLocator::Places::standard() {
    return Places{Paths::enginesFolder(), Paths::executableFolder(), "/", Paths::home()};
}

const std::vector<std::string>& ProgramLocator::systemFolders() {
    static const std::vector<std::string> folders = {"/usr/local/bin", "/usr/bin", "/bin", "~/.local/bin"};
    return folders;
}

ProgramLocator::Candidate ProgramLocator::engines(const fs::path& relative, bool resolveLinks) const {
    return Candidate{places_.engines / relative, true, resolveLinks};
}

std::vector<ProgramLocator::Candidate> ProgramLocator::own(const std::string& name) const {
    // The ".." is removed from the text alone, without looking at the disk: /opt/k/bin gives
    // /opt/k/libexec/kestrand/name.
    return {Candidate{places_.executableFolder / name},
            Candidate{(places_.executableFolder / ".." / "libexec" / "kestrand" / name).lexically_normal()}};
}

ProgramLocator::Candidate ProgramLocator::fixed(const std::string& path) const {
    if (path.rfind("~/", 0) == 0) return Candidate{places_.home / path.substr(2)};
    // The leading slash must go, since appending an absolute path would replace the root: with
    // root /tmp/r, "/usr/bin" becomes /tmp/r/usr/bin.
    return Candidate{places_.root / fs::path(path).relative_path()};
}

std::vector<ProgramLocator::Candidate> ProgramLocator::inFolders(const std::vector<std::string>& folders,
                                                                 const std::string& name) const {
    std::vector<Candidate> out;
    for (const std::string& folder : folders) {
        Candidate c = fixed(folder);
        c.path /= name;
        out.push_back(std::move(c));
    }
    return out;
}

bool ProgramLocator::accepts(const Candidate& candidate) {
    struct stat info;
    // A folder passes the execute test, so the kind is checked first.
    if (::stat(candidate.path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
    // AT_EACCESS asks for the effective user and group, the ids an exec is judged by; the plain
    // test would use the real ones.
    if (::faccessat(AT_FDCWD, candidate.path.c_str(), X_OK, AT_EACCESS) != 0) return false;
    // Anyone who may rewrite a program in Engines could run code as the user.
    if (candidate.inEngines && (info.st_mode & (S_IWGRP | S_IWOTH))) return false;
    return true;
}

namespace {

struct KeptAnswers {
    std::atomic<bool> on{false};
    std::mutex lock;
    std::unordered_map<std::string, std::optional<fs::path>> answers;
};

KeptAnswers& kept() {
    static KeptAnswers answers;
    return answers;
}

// Every field that can change the answer, for each candidate in order.
std::string keyOf(const std::vector<ProgramLocator::Candidate>& candidates) {
    std::string key;
    for (const auto& candidate : candidates) {
        key += candidate.path.native();
        key += '\0';
        // The two flags make one digit from '0' to '3', for example '2' for inEngines alone. The
        // zero byte before it cannot occur in a path, so two different lists never give the same
        // key.
        key += static_cast<char>('0' + candidate.inEngines * 2 + candidate.resolveLinks);
    }
    return key;
}

} // namespace

void ProgramLocator::keepAnswersForThisRun() { kept().on = true; }

std::optional<fs::path> ProgramLocator::first(const std::vector<Candidate>& candidates) const {
    KeptAnswers& answers = kept();
    if (!answers.on) return search(candidates);
    const std::string key = keyOf(candidates);
    {
        std::lock_guard hold(answers.lock);
        if (auto found = answers.answers.find(key); found != answers.answers.end()) return found->second;
    }
    // The search runs without the lock, so slow disk access holds up no other thread. Two threads
    // may then search for the same key; try_emplace keeps the answer stored first.
    std::optional<fs::path> answer = search(candidates);
    std::lock_guard hold(answers.lock);
    answers.answers.try_emplace(key, answer);
    return answer;
}

std::optional<fs::path> ProgramLocator::search(const std::vector<Candidate>& candidates) {
    for (const Candidate& candidate : candidates) {
        if (!accepts(candidate)) continue;
        if (!candidate.resolveLinks) return candidate.path;
        std::error_code error;
        fs::path resolved = fs::canonical(candidate.path, error);
        // A path that cannot be resolved does not end the search; the next candidate is tried.
        if (!error) return resolved;
    }
    return std::nullopt;
}

namespace {

// The system folder comes before the folder of locally built programs, then
// the application folders that the office suite and the e-book tools use.
const std::vector<std::string> toolFolders = {
    "/usr/bin", "/bin", "/usr/local/bin", "~/.local/bin", "/opt/calibre", "/usr/lib/libreoffice/program",
};

const std::vector<std::string> officePrograms = {
    "/usr/lib/libreoffice/program/soffice",
    "/opt/libreoffice/program/soffice",
};

} // namespace

std::optional<fs::path> ProgramLocator::tool(const std::string& name) const {
    std::vector<Candidate> candidates;
    // This assignment replaces the whole list, so it has to come before the entries that are
    // appended.
    if (name == "cwebp") candidates = own("kestrand-webp");
    // For "assimp" the order is kestrand-mesh in Engines with its links left as they are, then
    // assimp in Engines, then toolFolders.
    if (name == "assimp") candidates.push_back(engines("kestrand-mesh", false));
    candidates.push_back(engines(name));
    if (name == "soffice") {
        for (const std::string& path : officePrograms) candidates.push_back(fixed(path));
    } else {
        for (auto& c : inFolders(toolFolders, name)) candidates.push_back(std::move(c));
    }
    return first(candidates);
}

} // namespace KestCore
