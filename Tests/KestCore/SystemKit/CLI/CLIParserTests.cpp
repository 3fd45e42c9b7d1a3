// test-label: cli
#include "KestCore/Platform/Files/Paths.hpp"
#include "KestCore/SystemKit/CLI/CLIParser.hpp"
#include "KestCore/Texts/L10n.hpp"
#include "Support/TestSupport.hpp"

#include <pwd.h>
#include <unistd.h>

using namespace KestCore;

namespace {

// Pins down how CLIParser turns argument words into a command, a CLIUsageError or help text. Most
// tests walk a table and pass this fixed folder along with the words, so a relative name such as
// a.png must come out as /work/here/a.png. Accepted lines are compared as whole commands, refused
// ones by their exact message and the help topic the error carries. Tests that compare wording set
// the language to English first.
const fs::path cwd = "/work/here";

using Split = std::vector<std::string>;

// The topic names the command whose help fits the mistake. It is empty when the command word
// itself is unknown.
struct ErrorCase {
    Split words;
    std::string message;
    std::optional<std::string> topic;
};

CLICommand convertTo(std::vector<fs::path> files, CLITarget target, CLIConvertOptions options = {}, bool json = false) {
    return {CLICommand::Convert{std::move(files), std::move(target), std::move(options), json}};
}

} // namespace

TEST(CLIParser, ParsesCommands) {
    L10n::setLanguage("en");
    CLIConvertOptions quality50;
    quality50.quality = 50;
    CLIConvertOptions full;
    // What "../out" becomes when resolved against /work/here.
    full.output = fs::path("/work/out");
    full.quality = 100;
    full.conflict = CLIConflictPolicy::skip;
    full.keepDates = true;
    full.recursive = true;
    // Comes from two --include options: " png , ,*.heic," is split at commas, trimmed and rid of
    // empty parts, giving png and *.heic, then jpg from the second option is appended.
    full.include = {"png", "*.heic", "jpg"};
    const auto png = CLITarget::format("png");

    struct Case {
        Split words;
        CLICommand expected;
    };
    // Some results are easy to misread. --json takes no value, so the yes in --json=yes becomes a
    // second input file. After "--" even --json is a file name, yet -h there still asks for help.
    // Help also wins over a bad value: "-q -5x -h" shows the watch help instead of a quality
    // error. Without --interval, watch uses 2 seconds.
    const std::vector<Case> cases = {
        {{}, {CLICommand::Help{}}},
        {{"--help", "convert"}, {CLICommand::Help{}}},
        {{"-V", "junk"}, {CLICommand::Version{}}},
        {{"convert", "a.png", "--to", ".PNG"}, convertTo({"/work/here/a.png"}, png)},
        {{"convert", "a.png", "--to=png"}, convertTo({"/work/here/a.png"}, png)},
        {{"convert", "a.png", "-t", "png", "--json=yes"},
         convertTo({"/work/here/a.png", "/work/here/yes"}, png, {}, true)},
        {{"convert", "a.png", "-t", "png", "-q", "+50"}, convertTo({"/work/here/a.png"}, png, quality50)},
        {{"convert", "-p", "to-jpg", "--", "-x.png", "--json"},
         convertTo({"/work/here/-x.png", "/work/here/--json"}, CLITarget::preset("to-jpg"))},
        {{"convert", "a", "-t", "png", "-o", "../out", "-q", "100", "--on-conflict", "skip", "--keep-dates", "-r",
          "--include", " png , ,*.heic,", "--include=jpg"},
         convertTo({"/work/here/a"}, png, full)},
        {{"convert", "./x/../b.png", "/abs/./c/", "-t", "png"}, convertTo({"/work/here/b.png", "/abs/c"}, png)},
        {{"watch", "in", "--to", "png"}, {CLICommand::Watch{"/work/here/in", png, {}, false, 2.0}}},
        {{"watch", "in", "--to", "png", "--interval", "0.5"},
         {CLICommand::Watch{"/work/here/in", png, {}, false, 0.5}}},
        {{"watch", "in", "--to", "png", "--interval", "3600"},
         {CLICommand::Watch{"/work/here/in", png, {}, false, 3600}}},
        {{"watch", "in", "-p", "to-jpg", "-q", "-5x", "-h"}, {CLICommand::Help{"watch"}}},
        {{"convert", "--", "-h"}, {CLICommand::Help{"convert"}}},
        {{"convert", "--to", "-h"}, {CLICommand::Help{"convert"}}},
        {{"formats", "--family", "IMAGE", "--json"}, {CLICommand::Formats{true, "image"}}},
        {{"presets"}, {CLICommand::Presets{false}}},
        {{"engines", "install", "pandoc"}, {CLICommand::Engines{false, "pandoc"}}},
        {{"engines", "--install", "pandoc", "--json"}, {CLICommand::Engines{true, "pandoc"}}},
        {{"help", "watch", "more"}, {CLICommand::Help{"watch"}}},
        {{"help", "--json"}, {CLICommand::Help{}}},
    };
    for (const auto& c : cases) {
        // Prints the words of the failing row, since all rows share the same check.
        SCOPED_TRACE(::testing::PrintToString(c.words));
        EXPECT_EQ(CLIParser::parse(c.words, cwd), c.expected);
    }
}

TEST(CLIParser, RefusesBadCommandLines) {
    L10n::setLanguage("en");
    // Rows fix both the limits and which complaint comes first. With --to ".." and -p together,
    // the clash is reported rather than the bad format. Quality takes whole numbers from 1 to 100,
    // so 1.5, a leading space and a number too large for an integer are refused. nan needs its own
    // row because comparisons with it are false, so a plain "too small or too large" test would
    // let it through. "engines install" takes exactly one name; with none or two, the word install
    // itself is reported.
    const std::vector<ErrorCase> cases = {
        {{"Convert", "x"}, "Unknown command: Convert", std::nullopt},
        {{"convert", "a", "--to="}, "Specify an output format with --to or a preset with --preset.", "convert"},
        {{"convert", "a", "--to", ".."}, "Specify an output format with --to or a preset with --preset.", "convert"},
        {{"convert", "a", "--to", "..", "-p", "x"}, "--to and --preset can't be used together.", "convert"},
        {{"convert", "a", "--to", "png", "--preset", "to-jpg"}, "--to and --preset can't be used together.", "convert"},
        {{"convert", "a", "-t=png"}, "Unknown option: -t=png", "convert"},
        {{"convert", "a", "-t", "png", "-q", "0"}, "Quality must be a number from 1 to 100: 0", "convert"},
        {{"convert", "a", "-t", "png", "-q", "101"}, "Quality must be a number from 1 to 100: 101", "convert"},
        {{"convert", "a", "-t", "png", "-q", "1.5"}, "Quality must be a number from 1 to 100: 1.5", "convert"},
        {{"convert", "a", "-t", "png", "-q", " 50"}, "Quality must be a number from 1 to 100:  50", "convert"},
        {{"convert", "a", "-t", "png", "-q", ""}, "Quality must be a number from 1 to 100: ", "convert"},
        {{"convert", "a", "-t", "png", "-q", "99999999999999999999"},
         "Quality must be a number from 1 to 100: 99999999999999999999",
         "convert"},
        {{"convert", "a", "-t", "png", "--on-conflict", "Rename"},
         "--on-conflict must be rename, overwrite or skip: Rename",
         "convert"},
        {{"convert", "a", "--to"}, "Option --to needs a value.", "convert"},
        {{"convert", "a", "--output", "--json"}, "Option --output needs a value.", "convert"},
        {{"convert", "--json"}, "Specify the files to convert.", "convert"},
        {{"convert", "a"}, "Specify an output format with --to or a preset with --preset.", "convert"},
        {{"watch", "--to", "png"}, "Specify exactly one folder to watch.", "watch"},
        {{"watch", "a", "b", "--to", "png"}, "Specify exactly one folder to watch.", "watch"},
        {{"watch", "a", "--to", "png", "--interval", "0.4"},
         "--interval must be between 0.5 and 3600 seconds: 0.4",
         "watch"},
        {{"watch", "a", "--to", "png", "--interval", "nan"},
         "--interval must be between 0.5 and 3600 seconds: nan",
         "watch"},
        {{"convert", "a", "--interval", "2"}, "Unknown option: --interval", "convert"},
        {{"formats", "--interval", "2"}, "Unknown option: --interval", "formats"},
        {{"formats", "image"}, "Unexpected argument: image", "formats"},
        {{"presets", "--to", "png"}, "Unknown option: --to", "presets"},
        {{"engines", "install"}, "Unexpected argument: install", "engines"},
        {{"engines", "install", "a", "b"}, "Unexpected argument: install", "engines"},
        {{"engines", "--install", "a", "install", "b"}, "Unexpected argument: install", "engines"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.words));
        try {
            CLIParser::parse(c.words, cwd);
            // parse() must throw for every row. This failure isn't fatal, so the remaining rows
            // still run.
            ADD_FAILURE() << "parsed";
        } catch (const CLIUsageError& error) {
            EXPECT_EQ(error.message(), c.message);
            EXPECT_EQ(error.topic, c.topic);
        }
    }
}

TEST(CLIParser, ResolvesHomeFolders) {
    KestTest::IsolatedHome home;
    EXPECT_EQ(CLIParser::resolvePath("~", cwd), home.path());
    // The ".." is folded in the text of the path: ~/in/../x gives ~/x although no folder "in" was
    // made here.
    EXPECT_EQ(CLIParser::resolvePath("~/in/../x", cwd), home.path() / "x");
    // Looked up instead of written out, because the home folder of user 0 differs between systems.
    // The assertion below stops the test before a null entry is read.
    struct passwd* root = getpwuid(0);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(CLIParser::resolvePath(std::string("~") + root->pw_name + "/a", cwd), fs::path(root->pw_dir) / "a");
    // Three steps up from the two-level /work/here stop at the root.
    EXPECT_EQ(CLIParser::resolvePath("../../..", cwd), fs::path("/"));
}

TEST(CLIParser, ChoosesHelpTextsAndFirstWords) {
    L10n::setLanguage("en");
    for (const char* word :
         {"convert", "watch", "formats", "presets", "engines", "help", "--version", "-V", "--help", "-h"})
        EXPECT_TRUE(CLIParser::handles(word)) << word;
    // First words match exactly, including case. Options that belong after a command, such as
    // --json, don't count, nor does an empty word.
    for (const char* word : {"Convert", "-v", "-H", "--list", "--json", ""})
        EXPECT_FALSE(CLIParser::handles(word)) << word;

    // 22 is the length of the expected text with its final space, so this compares just the start
    // of the help.
    EXPECT_EQ(CLIParser::help(std::string("watch")).substr(0, 22), "Usage: Kestrand watch ");
    // "help" and unknown topics both fall back to the main help.
    EXPECT_EQ(CLIParser::help(std::string("help")), CLIParser::help(std::nullopt));
    EXPECT_EQ(CLIParser::help(std::string("nothing")), CLIParser::help(std::nullopt));
    const std::string main = CLIParser::help(std::nullopt);
    // The output object ends each line itself, so a final newline here would print an extra empty
    // line.
    EXPECT_NE(main.back(), '\n');
    // The examples of the main help must name things that exist.
    EXPECT_NE(main.find("--preset to-jpg"), std::string::npos);
    EXPECT_EQ(CLIParser::help(std::string("convert")).find("Preset id or name"), std::string::npos);
}
