// Interim: English "cli" texts until the shared text tables land; then t()
// forwards to them and this table goes away.
#include "KestCore/SystemKit/CLIText.hpp"

#include <map>

namespace KestCore::CLIText {

namespace {

// Built once, at the first call. std::less<> lets find() take a string_view without making a
// std::string for each lookup.
const std::map<std::string, std::string, std::less<>>& table() {
    static const std::map<std::string, std::string, std::less<>> texts{
        {"cli.err.unknownCommand", "Unknown command: %@"},
        {"cli.err.needsValue", "Option %@ needs a value."},
        {"cli.err.quality", "Quality must be a number from 1 to 100: %@"},
        {"cli.err.conflict", "--on-conflict must be rename, overwrite or skip: %@"},
        {"cli.err.interval", "--interval must be between 0.5 and 3600 seconds: %@"},
        {"cli.err.unknownOption", "Unknown option: %@"},
        {"cli.err.targetBoth", "--to and --preset can't be used together."},
        {"cli.err.targetMissing", "Specify an output format with --to or a preset with --preset."},
        {"cli.err.noFiles", "Specify the files to convert."},
        {"cli.err.oneFolder", "Specify exactly one folder to watch."},
        {"cli.err.unexpected", "Unexpected argument: %@"},
        {"cli.err.noBackend", "Couldn't load the conversion engines."},
        {"cli.err.recursiveFolder", "Use --recursive to convert a folder: %@"},
        {"cli.err.missingFile", "File not found: %@"},
        {"cli.err.engineMissing", "A required engine isn't installed: %1$@ (Kestrand engines --install %1$@)"},
        {"cli.err.unknownTarget", "Unsupported format or preset: %@"},
        {"cli.err.noFolder", "Folder not found: %@"},
        {"cli.installed", "Installed: %@"},
        {"cli.watching", "Watching %@ (press Ctrl+C to stop)"},
        {"cli.help.main",
         "Usage: Kestrand <command> [options]\n"
         "\n"
         "Commands:\n"
         "  convert   Convert files            Kestrand convert photo.png --to jpg\n"
         "  watch     Watch a folder           Kestrand watch ~/Downloads --preset to-jpg\n"
         "  formats   List supported formats\n"
         "  presets   List presets\n"
         "  engines   Engine status / install  Kestrand engines --install ffmpeg\n"
         "\n"
         "Common options: --json (progress as JSON lines on stderr), --help\n"
         "Exit codes: 0 ok · 1 some failed · 2 usage error · 3 engine missing"},
        {"cli.help.convert",
         "Usage: Kestrand convert <files…> (--to <format> | --preset <id>) [options]\n"
         "\n"
         "  -t, --to <format>        Output format (jpg, png, pdf, mp4 …)\n"
         "  -p, --preset <id>        Preset id\n"
         "  -o, --output <folder>    Output folder (default: next to the original)\n"
         "  -q, --quality <1-100>    Quality\n"
         "      --on-conflict <how>  rename · overwrite · skip (default rename)\n"
         "      --keep-dates         Keep the original dates\n"
         "  -r, --recursive          Include files inside folders\n"
         "      --include <filter>   e.g. \"png,*.heic\"\n"
         "      --json               Progress as JSON lines (stderr)"},
        {"cli.help.watch",
         "Usage: Kestrand watch <folder> (--to <format> | --preset <id>) [options]\n"
         "\n"
         "Converts new files once they stop changing. Files already there are left alone.\n"
         "  -o, --output <folder>    Output folder (default: <folder>/converted)\n"
         "      --include <filter>   e.g. \"jpg,png\"\n"
         "  -r, --recursive          Include subfolders\n"
         "      --interval <sec>     Check interval (default 2)\n"
         "      --json               Progress as JSON lines (stderr)"},
        {"cli.help.formats",
         "Usage: Kestrand formats [--family <family>] [--json]\n"
         "Lists format ids, family and read (r) / write (w) support."},
        {"cli.help.presets", "Usage: Kestrand presets [--json]\nLists preset ids, names and output formats."},
        {"cli.help.engines",
         "Usage: Kestrand engines [--install <package>] [--json]\nShows engine status or installs a package."},
    };
    return texts;
}

// "%@" takes the next argument, "%N$@" argument N, "%%" a percent sign.
std::string format(std::string_view text, const std::vector<std::string>& args) {
    // One pass over the template, writing to a separate string: inserted arguments are not scanned
    // again, so a file name that contains "%@" comes out unchanged.
    std::string out;
    // Counts the plain "%@" placeholders alone; numbered ones neither use nor move it. With
    // arguments a and b, "%2$@ %@" gives "b a".
    size_t next = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        // A percent sign as the last character has nothing to introduce and is copied. Working
        // byte by byte is fine for UTF-8 text, because no byte of a multi-byte character equals
        // "%".
        if (text[i] != '%' || i + 1 >= text.size()) {
            out += text[i];
            continue;
        }
        if (text[i + 1] == '%') {
            out += '%';
            ++i;
        } else if (text[i + 1] == '@') {
            // A placeholder without an argument expands to nothing instead of failing, so a caller
            // that passes too few arguments gets a gap in the sentence.
            if (next < args.size()) out += args[next];
            ++next;
            // Skips the second character of the placeholder; the loop's own step skips the first.
            ++i;
        } else if (i + 3 < text.size() && text[i + 1] >= '1' && text[i + 1] <= '9' && text[i + 2] == '$' &&
                   text[i + 3] == '@') {
            // Numbering starts at 1, so "%1$@" reads args[0]. The same number may appear more than
            // once, as in the text for a missing engine, which names the package twice from one
            // argument. One digit is read, which limits numbering to 9.
            size_t index = static_cast<size_t>(text[i + 1] - '1');
            if (index < args.size()) out += args[index];
            // Three here and one from the loop pass the four characters of "%1$@".
            i += 3;
        } else {
            // Any other character after the percent sign leaves it as plain text: "%d" stays "%d",
            // its "d" copied on the next round.
            out += text[i];
        }
    }
    return out;
}

} // namespace

// Looks the key up and fills in its template. Texts called without arguments, such as the help
// pages, go through format() too, so a literal "%@" or "%%" in them would also be replaced.
std::string t(std::string_view key, const std::vector<std::string>& args) {
    auto it = table().find(key);
    // An unknown key comes back as itself, so a missing text shows up on screen as its key and the
    // arguments are dropped.
    if (it == table().end()) return std::string(key);
    return format(it->second, args);
}

} // namespace KestCore::CLIText
