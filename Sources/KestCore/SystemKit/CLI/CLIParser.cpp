/*
 * Turns the words of a command line into one CLICommand, or throws a CLIUsageError that names the
 * subcommand whose help fits. The first word picks the subcommand, a loop then sorts the rest into
 * options and positional words by means of the option table, and a final switch checks what is
 * left and builds the result. Paths are made absolute against the given working folder along the
 * way, without looking at the disk.
 */
#include "KestCore/SystemKit/CLI/CLIParser.hpp"

#include "KestCore/Platform/Files/Paths.hpp"
#include "KestCore/Platform/Text/Numbers.hpp"
#include "KestCore/Platform/Text/Unicode.hpp"
#include "KestCore/Texts/L10n.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <deque>

namespace KestCore::CLIParser {

namespace {

// Each subcommand is one bit, so an option can list where it is allowed as a mask: converting is 1
// | 2 = 3.
enum Sub : unsigned { convert = 1, watch = 2, formats = 4, presets = 8, engines = 16, helpSub = 32 };
constexpr unsigned all = convert | watch | formats | presets | engines | helpSub;
constexpr unsigned converting = convert | watch;

enum class Opt {
    json,
    to,
    preset,
    output,
    quality,
    conflict,
    keepDates,
    recursive,
    include,
    interval,
    family,
    install
};

struct OptionInfo {
    Opt option;
    std::string_view name;
    std::string_view shortName;
    unsigned subcommands;
    bool takesValue;
};

// A new option needs a row here and a case in the switch in parse. A row that takes no value
// leaves the next word to be read on its own.
constexpr std::array<OptionInfo, 12> options{{
    {Opt::json, "--json", "", all, false},
    {Opt::to, "--to", "-t", converting, true},
    {Opt::preset, "--preset", "-p", converting, true},
    {Opt::output, "--output", "-o", converting, true},
    {Opt::quality, "--quality", "-q", converting, true},
    {Opt::conflict, "--on-conflict", "", converting, true},
    {Opt::keepDates, "--keep-dates", "", converting, false},
    {Opt::recursive, "--recursive", "-r", converting, false},
    {Opt::include, "--include", "", converting, true},
    {Opt::interval, "--interval", "", watch, true},
    {Opt::family, "--family", "", formats, true},
    {Opt::install, "--install", "", engines, true},
}};

unsigned subFlag(std::string_view name) {
    if (name == "convert") return convert;
    if (name == "watch") return watch;
    if (name == "formats") return formats;
    if (name == "presets") return presets;
    if (name == "engines") return engines;
    // Reached for "help" only if the name was checked before; parse refuses unknown words first.
    return helpSub;
}

bool startsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// Strips dots at both ends only: ".jpg" gives "jpg", "tar.gz" stays whole, and "..." gives an
// empty string.
std::string trimDots(std::string text) {
    size_t first = text.find_first_not_of('.');
    if (first == std::string::npos) return {};
    size_t last = text.find_last_not_of('.');
    return text.substr(first, last - first + 1);
}

CLITarget target(const std::optional<std::string>& format, const std::optional<std::string>& preset,
                 const std::string& topic) {
    // Giving both is an error even when one is empty. An empty format, as from "--to=" or "--to
    // .", counts as a missing target below.
    if (format && preset) throw CLIUsageError(L10n::t("cli.err.targetBoth"), topic);
    if (format && !format->empty()) return CLITarget::format(*format);
    if (!format && preset && !preset->empty()) return CLITarget::preset(*preset);
    throw CLIUsageError(L10n::t("cli.err.targetMissing"), topic);
}

} // namespace

bool handles(std::string_view word) {
    if (std::find(subcommands.begin(), subcommands.end(), word) != subcommands.end()) return true;
    return word == "--version" || word == "-V" || word == "--help" || word == "-h";
}

// Looks at the raw words, so the output style is known even for a line that parse refuses. It
// stops at "--" because words after it are positional.
bool wantsJSON(const std::vector<std::string>& words) {
    for (const auto& word : words) {
        if (word == "--") return false;
        if (word == "--json") return true;
    }
    return false;
}

fs::path resolvePath(const std::string& text, const fs::path& cwd) {
    fs::path expanded = Paths::expandTilde(text);
    fs::path joined = expanded.is_absolute() ? expanded : cwd / expanded;
    std::vector<std::string> parts;
    for (const auto& part : joined) {
        std::string piece = part.string();
        if (piece.empty() || piece == "." || piece == "/") continue;
        if (piece == "..") {
            // Purely textual: a symbolic link before ".." is not followed, and ".." at the root
            // stays there. From "/home/x", "../b/./c" gives "/home/b/c".
            if (!parts.empty()) parts.pop_back();
            continue;
        }
        parts.push_back(piece);
    }
    // The root is put back here since "/" was skipped above, so the result is always absolute; cwd
    // has to be absolute for it to be right.
    fs::path out = "/";
    for (const auto& piece : parts) out /= piece;
    return out;
}

CLICommand parse(const std::vector<std::string>& words, const fs::path& cwd) {
    if (words.empty()) return {CLICommand::Help{}};
    const std::string& first = words[0];
    if (first == "--help" || first == "-h") return {CLICommand::Help{}};
    if (first == "--version" || first == "-V") return {CLICommand::Version{}};
    if (std::find(subcommands.begin(), subcommands.end(), first) == subcommands.end())
        throw CLIUsageError(L10n::t("cli.err.unknownCommand", first));
    const std::string& sub = first;
    // Runs before the options are checked, so "convert --bogus -h" shows the help for convert and
    // not an error.
    for (size_t i = 1; i < words.size(); ++i)
        if (words[i] == "--help" || words[i] == "-h") return {CLICommand::Help{sub}};

    const unsigned flag = subFlag(sub);
    std::deque<std::string> remaining(words.begin() + 1, words.end());
    std::vector<std::string> positional;
    CLIConvertOptions opts;
    bool json = false;
    double interval = 2.0;
    std::optional<std::string> format, preset, family, install;
    bool separated = false;

    // Always throws, so the code after a failed check may use the value that was tested.
    auto fail = [&](const char* key, std::vector<TextArgument> args = {}) {
        throw CLIUsageError(L10n::t(key, std::span<const TextArgument>(args)), sub);
    };

    while (!remaining.empty()) {
        std::string word = std::move(remaining.front());
        remaining.pop_front();
        // A lone "-" is positional, and so is each word after "--", which allows a file named
        // "-x.png".
        if (separated || !startsWith(word, "-") || word == "-") {
            positional.push_back(std::move(word));
            continue;
        }
        if (word == "--") {
            separated = true;
            continue;
        }
        if (startsWith(word, "--")) {
            // Putting the value back in front lets "--to=png" go the same way as "--to png". The
            // split is at the first "=", so "--output=a=b" keeps "a=b". Short options are not
            // split.
            if (size_t eq = word.find('='); eq != std::string::npos) {
                remaining.push_front(word.substr(eq + 1));
                word.resize(eq);
            }
        }
        const OptionInfo* info = nullptr;
        // An option of another subcommand does not match and is reported as unknown, for instance
        // "--interval" with convert.
        for (const auto& candidate : options)
            if ((candidate.name == word || (!candidate.shortName.empty() && candidate.shortName == word)) &&
                (candidate.subcommands & flag))
                info = &candidate;
        if (!info) fail("cli.err.unknownOption", {word});
        std::string value;
        if (info->takesValue) {
            // A word with two dashes is taken for the next option, so "--to --json" reports a
            // missing value. A value with a single leading dash is accepted.
            if (remaining.empty() || startsWith(remaining.front(), "--")) fail("cli.err.needsValue", {word});
            value = std::move(remaining.front());
            remaining.pop_front();
        }
        switch (info->option) {
        case Opt::json: json = true; break;
        case Opt::to:
            // The typed value is kept aside for the message, while ".JPG" is stored as "jpg". When
            // an option is repeated, the later value replaces the earlier one.
            format = trimDots(Unicode::lowercase(value));
            // No format id holds a separator or a space. Such a value is
            // refused as typed: trimmed, "../x" would read as the path "/x".
            if (format->find_first_of("/\\ \t") != std::string::npos) fail("cli.err.unknownTarget", {value});
            break;
        case Opt::preset: preset = value; break;
        case Opt::output: opts.output = resolvePath(value, cwd); break;
        case Opt::quality: {
            auto number = Numbers::parseInteger(value);
            // The range is tested before the cast, so the number fits an int. Both 1 and 100 are
            // accepted.
            if (!number || *number < 1 || *number > 100) fail("cli.err.quality", {value});
            opts.quality = static_cast<int>(*number);
            break;
        }
        case Opt::conflict: {
            auto policy = fromRawValue<CLIConflictPolicy>(value);
            if (!policy) fail("cli.err.conflict", {value});
            opts.conflict = *policy;
            break;
        }
        case Opt::keepDates: opts.keepDates = true; break;
        case Opt::recursive: opts.recursive = true; break;
        case Opt::include: {
            // Splits at commas, trims each piece and drops empty ones: "a, b,," adds "a" and "b".
            // A repeated option adds to the list and does not replace it.
            size_t start = 0;
            while (start <= value.size()) {
                size_t comma = value.find(',', start);
                if (comma == std::string::npos) comma = value.size();
                std::string piece = Unicode::trimSpaces(std::string_view(value).substr(start, comma - start));
                if (!piece.empty()) opts.include.push_back(std::move(piece));
                start = comma + 1;
            }
            break;
        }
        case Opt::interval: {
            auto number = Numbers::parseDouble(value);
            if (!number || *number < 0.5 || *number > 3600) fail("cli.err.interval", {value});
            interval = *number;
            break;
        }
        case Opt::family: family = Unicode::lowercase(value); break;
        case Opt::install: install = value; break;
        }
    }

    switch (flag) {
    case convert: {
        // Checked before the target, so a line lacking both reports the missing files first.
        if (positional.empty()) fail("cli.err.noFiles");
        CLITarget t = target(format, preset, sub);
        std::vector<fs::path> files;
        for (const auto& word : positional) files.push_back(resolvePath(word, cwd));
        return {CLICommand::Convert{std::move(files), std::move(t), std::move(opts), json}};
    }
    case watch: {
        if (positional.size() != 1) fail("cli.err.oneFolder");
        CLITarget t = target(format, preset, sub);
        return {CLICommand::Watch{resolvePath(positional[0], cwd), std::move(t), std::move(opts), json, interval}};
    }
    case formats:
        if (!positional.empty()) fail("cli.err.unexpected", {positional[0]});
        return {CLICommand::Formats{json, family}};
    case presets:
        if (!positional.empty()) fail("cli.err.unexpected", {positional[0]});
        return {CLICommand::Presets{json}};
    case engines:
        // "engines install x" means the same as "engines --install x". The words are cleared so
        // that the check below does not refuse them; "engines install" without a name is refused
        // there.
        if (!install && positional.size() == 2 && positional[0] == "install") {
            install = positional[1];
            positional.clear();
        }
        if (!positional.empty()) fail("cli.err.unexpected", {positional[0]});
        return {CLICommand::Engines{json, install}};
    default:
        // Words after the first topic are ignored, and the topic is not checked here because help
        // falls back to the main text.
        if (positional.empty()) return {CLICommand::Help{}};
        return {CLICommand::Help{positional[0]}};
    }
}

std::string help(const std::optional<std::string>& topic) {
    static constexpr std::array<std::string_view, 5> topics{"convert", "watch", "formats", "presets", "engines"};
    // The topic becomes part of a text key, such as "cli.help.watch", so only names from the list
    // may be used to build one.
    if (topic && std::find(topics.begin(), topics.end(), *topic) != topics.end()) return L10n::t("cli.help." + *topic);
    return L10n::t("cli.help.main");
}

} // namespace KestCore::CLIParser
