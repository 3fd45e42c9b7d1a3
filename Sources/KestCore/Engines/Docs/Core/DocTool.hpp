#pragma once
#include "KestCore/Kernel/Model/ConversionEngine.hpp"
#include "KestCore/Platform/Processes/CancelToken.hpp"
#include "KestCore/Platform/Processes/ProgramLocator.hpp"
#include "KestCore/Platform/Base/Durations.hpp"

#include <cstddef>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace KestCore {

namespace fs = std::filesystem;

// Outside programs of the document engines: where they are, and whether.
namespace DocTool {

// A program an engine hands work to, with its install package and the word
// the engine is shown by.
struct Program {
    const char* name;
    const char* package;
    const char* label;
};
inline constexpr Program office{"soffice", "libreoffice", "LibreOffice"};
inline constexpr Program pandoc{"pandoc", "pandoc", "Pandoc"};
inline constexpr Program ghostscript{"gs", "ghostscript", "Ghostscript"};
inline constexpr Program calibre{"ebook-convert", "calibre", "Calibre"};
inline constexpr Program hangul{"rhwp", "rhwp", "rhwp(한글)"};

// The first of: the Engines folder (links resolved), our own programs beside
// Kestrand, the office suite's or the e-book tools' own folder for their
// programs, the usual system folders, /usr/sbin. PATH is never read.
std::optional<fs::path> find(const std::string& name);
std::optional<fs::path> find(const std::string& name, const ProgramLocator& locator);

// Available, or missing with the package's install hint.
EngineStatus status(const std::string& name, const std::string& package, const std::string& label);
inline EngineStatus status(const Program& program) { return status(program.name, program.package, program.label); }

} // namespace DocTool

namespace DocProcess {

// The time-outs the engines give their programs.
inline constexpr Seconds longTimeout{1800}; // zstd, calibre, the WOFF2 tools, rhwp, Ghostscript
inline constexpr Seconds officeTimeout{900};
inline constexpr Seconds pandocTimeout{600};

inline constexpr std::size_t outputCap = 512'000'000;
inline constexpr std::size_t errorTail = 65'536;

struct Result {
    int status = 0;             // the exit status, or the signal that ended the program
    std::string standardOutput; // empty when standard output went to a file
    std::string standardError;  // its last 64 KiB, as UTF-8 with replacement characters
};

struct Options {
    std::optional<fs::path> cwd;                    // absent: ours
    std::map<std::string, std::string> environment; // on top of ours, PATH and LC_ALL; may replace them
    std::optional<fs::path> stdoutFile;             // created empty; receives standard output
    std::optional<std::string> input;               // absent: the null device
    Seconds timeout{longTimeout};
    bool check = true;                // a status other than 0 fails
    std::optional<std::string> label; // the name in the failure; absent: the program's file name
    std::size_t outputCap = DocProcess::outputCap;
};

// Runs one program, no shell, to its end. A time-out asks it to stop and
// kills it 1 s later; a cancellation kills it 2 s after asking.
// Throws CancelledError, DocError (time-out, too much output, a failed
// status with `check`, an output file that cannot be made) or the runner's
// start error unchanged.
Result run(const fs::path& program, const std::vector<std::string>& arguments, const Options& options,
           CancelToken& cancel);

} // namespace DocProcess

} // namespace KestCore
