#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace KestCore {

namespace fs = std::filesystem;

// The one answer to "where is program X". Each caller lists its candidates in
// its own order from the pieces below; nothing here reads PATH, and nothing is
// cached (but see keepAnswersForThisRun), so a program installed while we run
// is found by the next call.
class ProgramLocator {
public:
    struct Places {
        fs::path engines;          // programs the user placed for us
        fs::path executableFolder; // where our own programs sit beside Kestrand
        fs::path root = "/";       // fixed folders are read below this
        fs::path home;             // "~/" in fixed folders
        static Places standard();
    };

    struct Candidate {
        fs::path path;
        bool inEngines = false;    // refused when group or others may write it
        bool resolveLinks = false; // the hit is returned with symbolic links resolved
    };

    // The usual Linux folders, in their usual order.
    static const std::vector<std::string>& systemFolders();

    ProgramLocator() : ProgramLocator(Places::standard()) {}
    explicit ProgramLocator(Places places) : places_(std::move(places)) {}
    const Places& places() const { return places_; }

    // An entry below the Engines folder, e.g. "ffmpeg" or "ffmpeg/bin/ffmpeg".
    Candidate engines(const fs::path& relative, bool resolveLinks = true) const;
    // One of our own programs: beside Kestrand, then in ../libexec/kestrand/.
    std::vector<Candidate> own(const std::string& name) const;
    // A fixed absolute path ("/usr/lib/x/prog") or one below "~/".
    Candidate fixed(const std::string& path) const;
    // `name` in each folder, in order.
    std::vector<Candidate> inFolders(const std::vector<std::string>& folders, const std::string& name) const;

    // The first acceptable candidate: a regular file the user may execute.
    std::optional<fs::path> first(const std::vector<Candidate>& candidates) const;

    // For one short command-line run only: from here on each answer of
    // first() is kept for the rest of the process, so the dozens of engines
    // that ask for the same programs look once. A long-lived process never
    // turns this on, or a program installed while it runs would stay unseen.
    static void keepAnswersForThisRun();
    static bool accepts(const Candidate& candidate);

    // Where an outside tool of a quick action or an engine is found: our own
    // replacements first, then Engines, then the fixed folders; "soffice" only
    // from Engines or the office suite's own folder.
    std::optional<fs::path> tool(const std::string& name) const;

private:
    static std::optional<fs::path> search(const std::vector<Candidate>& candidates);

    Places places_;
};

} // namespace KestCore
