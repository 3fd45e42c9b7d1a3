// test-label: services
#include "Kestrand/Integration/ActionFiles.hpp"
#include "Kestrand/Integration/ServiceFiles.hpp"

#include "KestCore/Platform/Files/Paths.hpp"
#include "KestCore/Texts/L10n.hpp"

#include "Support/TestSupport.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sys/stat.h>

namespace {

using namespace Kestrand;
namespace fs = std::filesystem;

// Installs file-manager menu entries into a throwaway home folder and checks which files appear,
// with which mode and text, and which of them a removal takes away again. Each test makes its
// IsolatedHome before anything else, because the expected paths are built under that folder. Most
// of the tests drive ActionFiles directly with a program path and a title; the last goes through
// ServiceFiles, which takes the title from the current language. The helpers here turn files into
// plain values, so two states of the home folder can be compared with one equality.
unsigned modeOf(const fs::path& path) {
    struct stat info {};
    // lstat reports a link's own mode instead of its target's. A path that can't be read gives 0,
    // which matches neither 0755 nor 0644.
    return ::lstat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

// Maps each regular file to its text, a bar and its mode in decimal, so mode 0755 ends in "|493".
// Comparing two snapshots shows added, missing and changed files, but not a rewrite with the same
// bytes, nor an empty folder.
std::map<fs::path, std::string> snapshot(const fs::path& home) {
    std::map<fs::path, std::string> out;
    for (const auto& entry : fs::recursive_directory_iterator(home))
        if (entry.is_regular_file()) out[entry.path()] = KestTest::readText(entry.path()) + "|" +
                                                         std::to_string(modeOf(entry.path()));
    return out;
}

TEST(ActionFiles, InstallWritesOurMarkedFilesWithTheirModesOnce) {
    KestTest::IsolatedHome home;
    // The space makes quoting matter: the scripts must hold the path in single quotes, the Exec
    // lines in double quotes.
    const fs::path exe = "/opt/Kest rand/bin/Kestrand";
    const std::vector<ActionFiles::Outcome> first = ActionFiles::install(exe, "Kestrand로 변환");
    ASSERT_EQ(first.size(), 4u);
    struct Case {
        fs::path path;
        unsigned mode;
        std::string line;
    } cases[] = {
        {home.path() / ".local/share/nautilus/scripts/Kestrand로 변환", 0755,
         "exec '/opt/Kest rand/bin/Kestrand' -service convert \"$@\""},
        {home.path() / ".config/caja/scripts/Kestrand로 변환", 0755,
         "exec '/opt/Kest rand/bin/Kestrand' -service convert \"$@\""},
        {home.path() / ".local/share/nemo/actions/kestrand-convert.nemo_action", 0644,
         "Exec=\"/opt/Kest rand/bin/Kestrand\" -service convert %F"},
        {home.path() / ".local/share/kservices5/ServiceMenus/kestrand-convert.desktop", 0644,
         "Exec=\"/opt/Kest rand/bin/Kestrand\" -service convert %F"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.string());
        ASSERT_TRUE(fs::is_regular_file(c.path));
        EXPECT_EQ(modeOf(c.path), c.mode);
        const std::string text = KestTest::readText(c.path);
        // The line breaks on both sides demand a whole line, so extra text before or after the
        // command fails the check.
        EXPECT_NE(text.find("\n" + c.line + "\n"), std::string::npos) << text;
        EXPECT_TRUE(ActionFiles::isOurs(c.path));
    }
    for (const auto& outcome : first) EXPECT_EQ(outcome.kind, ActionFiles::Outcome::Kind::written) << outcome.message;
    EXPECT_TRUE(ActionFiles::installed());

    // The same path and title again must report each entry as unchanged and leave text and modes
    // as they were.
    const auto before = snapshot(home.path());
    const std::vector<ActionFiles::Outcome> second = ActionFiles::install(exe, "Kestrand로 변환");
    for (const auto& outcome : second) EXPECT_EQ(outcome.kind, ActionFiles::Outcome::Kind::unchanged);
    EXPECT_EQ(snapshot(home.path()), before);
}

TEST(ActionFiles, ScriptsRunTheProgramWithTheFilesAsData) {
    KEST_REQUIRE_PROGRAM("sh");
    KestTest::IsolatedHome home;
    KestTest::TempFolder bin;
    // A stand-in program at a path with every character a shell would read.
    const fs::path exe = KestTest::writeScript(bin, "K'$(touch pwned)`x`\"%F", "printf '%s\\n' \"$@\" > \"$0.out\"\n");
    ActionFiles::install(exe, "Convert");
    const fs::path script = home.path() / ".local/share/nautilus/scripts/Convert";
    // The working folder is the one searched for "pwned" below, so a command substitution run by
    // the shell would leave its file where the test looks.
    const KestTest::CommandResult run =
        KestTest::runShell("cd " + KestTest::quoted(bin.path()) + " && " + KestTest::quoted(script) +
                           " '/tmp/a b.pdf' '$(id)' '--x'");
    EXPECT_EQ(run.status, 0);
    // One argument per line: the name with a space stays whole, "$(id)" is not run, and "--x"
    // arrives as a plain argument after the two fixed ones.
    EXPECT_EQ(KestTest::readText(exe.string() + ".out"), "-service\nconvert\n/tmp/a b.pdf\n$(id)\n--x\n");
    EXPECT_FALSE(fs::exists(bin / "pwned"));
    // The Exec lines hold the path quoted, then escaped for the key-file format (backslashes doubled).
    const std::string nemo = KestTest::readText(home.path() / ".local/share/nemo/actions/kestrand-convert.nemo_action");
    // Two layers of escaping add up: "$" is quoted as one backslash and "$", then that backslash
    // is doubled, so the file holds two before it. "%F" in the path becomes "%%F" to keep it apart
    // from the real field code at the end, and the single quote needs nothing.
    EXPECT_NE(nemo.find("Exec=\"" + bin.path().string() + "/K'\\\\$(touch pwned)\\\\`x\\\\`\\\\\"%%F\" -service convert %F"),
              std::string::npos)
        << nemo;
}

TEST(ActionFiles, AProgramPathWithALineBreakGetsNoEntries) {
    KestTest::IsolatedHome home;
    const std::vector<ActionFiles::Outcome> outcomes = ActionFiles::install("/opt/x\nExec=/bin/evil/Kestrand", "Convert");
    // One failed outcome stands for the whole install, instead of one for each entry. Written out,
    // the second half of this path would become an Exec line of its own.
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_EQ(outcomes[0].kind, ActionFiles::Outcome::Kind::failed);
    EXPECT_FALSE(outcomes[0].message.empty());
    EXPECT_FALSE(ActionFiles::installed());
}

TEST(ActionFiles, UsersFilesAreNeverRewrittenOrRemoved) {
    KestTest::IsolatedHome home;
    const fs::path scripts = home.path() / ".local/share/nautilus/scripts";
    fs::create_directories(scripts);
    // This name equals the title installed below, so the user's file sits exactly where the
    // Nautilus script would go. It has no marker line.
    const fs::path mine = scripts / "Convert";
    const fs::path other = scripts / "My script";
    const fs::path link = scripts / "Linked";
    for (const fs::path& file : {mine, other}) {
        std::ofstream(file) << "#!/bin/sh\necho mine\n";
    }
    // A link to a marked file is not ours either: only regular files are.
    const fs::path marked = home.path() / "elsewhere";
    std::ofstream(marked) << "# Managed by Kestrand\n";
    fs::create_symlink(marked, link);

    const std::vector<ActionFiles::Outcome> outcomes = ActionFiles::install("/usr/bin/Kestrand", "Convert");
    ASSERT_FALSE(outcomes.empty());
    // The Nautilus script comes first in the outcomes, and this check depends on that order.
    EXPECT_EQ(outcomes[0].path, mine);
    EXPECT_EQ(outcomes[0].kind, ActionFiles::Outcome::Kind::keptUsersFile);
    EXPECT_EQ(KestTest::readText(mine), "#!/bin/sh\necho mine\n");

    // A new title: the script under the old one goes, as ours.
    ActionFiles::install("/usr/bin/Kestrand", "Kestrand로 변환");
    EXPECT_TRUE(fs::exists(scripts / "Kestrand로 변환"));

    const std::vector<fs::path> removed = ActionFiles::remove();
    // The four are the Nautilus and Caja scripts under the new title, the Nemo action and the KDE
    // service menu. The user's "Convert" is not counted.
    EXPECT_EQ(removed.size(), 4u);
    EXPECT_FALSE(fs::exists(scripts / "Kestrand로 변환"));
    EXPECT_EQ(KestTest::readText(mine), "#!/bin/sh\necho mine\n");
    EXPECT_TRUE(fs::exists(other));
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_TRUE(fs::exists(marked));
    EXPECT_FALSE(ActionFiles::installed());
    EXPECT_TRUE(ActionFiles::remove().empty());
}

// Only the two script folders can gather old titles, since the script's file name is the title.
// The Nemo and KDE entries have fixed file names.
TEST(ActionFiles, AnOldTitlesScriptIsReplacedNotKept) {
    KestTest::IsolatedHome home;
    ActionFiles::install("/usr/bin/Kestrand", "Convert with Kestrand");
    ActionFiles::install("/usr/bin/Kestrand", "Kestrand로 변환");
    EXPECT_EQ(KestTest::fileNames(home.path() / ".local/share/nautilus/scripts"),
              std::vector<std::string>{"Kestrand로 변환"});
    EXPECT_EQ(KestTest::fileNames(home.path() / ".config/caja/scripts"), std::vector<std::string>{"Kestrand로 변환"});
}

TEST(ServiceFiles, RefreshTouchesOnlyWhatTheUserInstalled) {
    KestTest::IsolatedHome home;
    // The language is shared by the whole process, so it is kept here and put back at the end for
    // the tests that follow.
    const std::string language = KestCore::L10n::language();
    // With nothing installed, a refresh must not create the entries, nor even the Nautilus folder.
    ServiceFiles::refresh();
    EXPECT_FALSE(fs::exists(home.path() / ".local/share/nautilus"));
    EXPECT_FALSE(ActionFiles::installed());

    KestCore::L10n::setLanguage("en");
    ServiceFiles::install();
    const fs::path scripts = home.path() / ".local/share/nautilus/scripts";
    EXPECT_EQ(KestTest::fileNames(scripts), std::vector<std::string>{"Convert with Kestrand"});
    const std::string script = KestTest::readText(scripts / "Convert with Kestrand");
    // The closing quote in the search text shows that the program name ends the quoted path.
    EXPECT_NE(script.find(KestCore::Paths::executableFolder().string() + "/Kestrand'"), std::string::npos) << script;
    // A new language renames the entries that are there.
    KestCore::L10n::setLanguage("ja");
    ServiceFiles::refresh();
    EXPECT_EQ(KestTest::fileNames(scripts), std::vector<std::string>{"Kestrand で変換"});
    EXPECT_EQ(ServiceFiles::remove().size(), 4u);
    KestCore::L10n::setLanguage(language);
}

} // namespace
