// test-label: hwpx
// HWPX documents through the built program: the planner's own routes, and
// packages that must fail alone with a message and leave nothing behind.
#include "KestCore/Engines/Docs/Core/DocZipReader.hpp"
#include "KestCore/Platform/Files/Paths.hpp"

#include "Support/ArchiveFixtures.hpp"
#include "Support/FakeRhwp.hpp"
#include "Support/OfficePackages.hpp"
#include "Support/ProgramRun.hpp"
#include "Support/TestSupport.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/wait.h>

namespace {

namespace fs = std::filesystem;
using KestTest::runProgram;
using KestTest::TempFolder;

// Declares the hs and hp prefixes, so a body can use them without its own declarations. The body
// goes in unescaped and must be well-formed XML.
std::string section(const std::string& body) {
    return R"(<hs:sec xmlns:hs="http://www.hancom.co.kr/hwpml/2011/section" )"
           R"(xmlns:hp="http://www.hancom.co.kr/hwpml/2011/paragraph">)" +
           body + "</hs:sec>";
}

// The cast to unsigned char is needed because tolower is undefined for negative values, which a
// plain char can hold for bytes outside ASCII.
std::string lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Signal 0 delivers nothing and only asks whether the target exists. Both the group and the single
// process must be gone, which also covers a pid that leads no group. It asks up to 300 times with
// 10 ms between, about three seconds in all, since processes do not vanish at once after a signal.
bool groupGone(pid_t pid) {
    for (int tries = 0; tries < 300; ++tries) {
        if (::kill(-pid, 0) != 0 && ::kill(pid, 0) != 0) return true;
        ::usleep(10'000);
    }
    return false;
}

} // namespace

// The way back is checked against exact text: the heading loses its mark, list items get a bullet,
// table cells are parted by tabs, and the Markdown rule under the table head is gone.
TEST(KestrandHwpx, MarkdownGoesToHWPXAndBackToText) {
    TempFolder folder;
    const fs::path md = folder.write("notes.md", "# 제목\n\n- 하나\n- 둘\n\n| a | b |\n|---|---|\n| 1 | 2 |\n");
    const auto there = runProgram({"convert", md.string(), "--to", "hwpx", "-o", (folder / "out").string()});
    ASSERT_EQ(there.exit, 0) << there.err;
    const fs::path hwpx = folder / "out" / "notes.hwpx";
    const auto back = runProgram({"convert", hwpx.string(), "--to", "txt", "-o", (folder / "back").string()});
    ASSERT_EQ(back.exit, 0) << back.err;
    EXPECT_EQ(KestTest::readText(folder / "back" / "notes.txt"), "제목\n\n• 하나\n• 둘\n\na\tb\n1\t2\n");
}

// The three bad packages fail at successive depths: no ZIP at all, a ZIP without a section, and a
// section whose XML breaks off. A fourth package is odd but readable and must convert.
TEST(KestrandHwpx, BadPackagesFailAloneWithTheirMessage) {
    TempFolder folder;
    struct Case {
        const char* name;
        fs::path file;
        const char* message;
    };
    // A single cell that claims column 2,000,000,000. Filling the row up to that column would take
    // about two billion empty cells for three letters of text.
    const std::string wide = R"(<hp:p><hp:run><hp:tbl><hp:tr><hp:tc><hp:cellAddr colAddr="2000000000"/>)"
                             R"(<hp:subList><hp:p><hp:run><hp:t>far</hp:t></hp:run></hp:p></hp:subList></hp:tc>)"
                             R"(</hp:tr></hp:tbl></hp:run></hp:p>)";
    const std::vector<Case> cases{
        {"text", folder.write("in/text.hwpx", "plain words, no package\n"), "ZIP"},
        {"no section", KestTest::makeZip(folder, "in/nosection.hwpx", {{"Contents/header.xml", "<head/>"}}),
         "HWPX 본문(section)을 찾지 못했어요."},
        {"broken section", KestTest::makeZip(folder, "in/broken.hwpx", {{"Contents/section0.xml", "<hs:sec><hp:p>"}}),
         "XML 구조를 읽지 못했어요."},
    };
    for (const Case& c : cases) {
        // Each case has its own output folder, so a leftover file points to the package that made
        // it.
        const fs::path out = folder / ("out-" + std::string(c.name));
        const auto result = runProgram({"convert", c.file.string(), "--to", "md", "-o", out.string()});
        EXPECT_EQ(result.exit, 1) << c.name;
        EXPECT_NE(result.err.find(c.message), std::string::npos) << c.name << ": " << result.err;
        EXPECT_TRUE(KestTest::fileNames(out).empty()) << c.name;
    }
    // A far cell address is ignored rather than padded out.
    const fs::path far = KestTest::makeZip(folder, "in/far.hwpx", {{"Contents/section0.xml", section(wide)}});
    const auto result = runProgram({"convert", far.string(), "--to", "txt", "-o", (folder / "far").string()});
    ASSERT_EQ(result.exit, 0) << result.err;
    // The text stands alone, without a tab before it, which shows that no empty columns were put
    // in front.
    EXPECT_EQ(KestTest::readText(folder / "far" / "far.txt"), "far\n");
}

// Follows one engine through three states in the same home: not there, placed and working, placed
// but failing. The isolated home must exist before enginesFolder() is asked, so that the fake tool
// lands in the test's own folder and not in the user's.
TEST(KestrandHwpx, RhwpIsMissingWithTheHintUntilItIsPlaced) {
    KestTest::IsolatedHome home;
    TempFolder folder;
    const fs::path paper = folder.write("paper.hwp", "hwp bytes");
    const auto before = runProgram({"engines"});
    // An rhwp found elsewhere on the machine would make the first half of the test untrue, so the
    // test skips unless the listing says missing.
    if (before.out.find("doc.rhwp\tmissing") == std::string::npos) GTEST_SKIP() << "an rhwp is installed here";
    const auto missing = runProgram({"convert", paper.string(), "--to", "pdf", "-o", (folder / "out").string()});
    // A missing engine ends with 3, apart from the 1 of a conversion that was tried and failed, as
    // at the end of this test.
    EXPECT_EQ(missing.exit, 3) << missing.err;
    EXPECT_NE(missing.err.find("rhwp"), std::string::npos) << missing.err;
    const auto hint = runProgram({"engines", "--install", "rhwp"});
    EXPECT_NE((hint.out + hint.err).find("Engines"), std::string::npos) << hint.out << hint.err;

    const auto fake = KestTest::placeFakeRhwp(KestCore::Paths::enginesFolder(), folder);
    // Placing the file is enough: the next run of the program finds it, with no install step or
    // registration between.
    EXPECT_NE(runProgram({"engines"}).out.find("doc.rhwp\tready"), std::string::npos);
    const auto pdf = runProgram({"convert", paper.string(), "--to", "pdf", "-o", (folder / "out").string()});
    ASSERT_EQ(pdf.exit, 0) << pdf.err;
    EXPECT_EQ(KestTest::readText(folder / "out" / "paper.pdf"), "%PDF-1.4 fake");
    // A result of 0 from rfind with start 0 means the log begins with this text. The slash after
    // the line break shows that the first argument after the command is an absolute path.
    EXPECT_EQ(KestTest::readText(fake.log).rfind("export-pdf\n/", 0), 0u) << KestTest::readText(fake.log);

    const auto text = runProgram({"convert", paper.string(), "--to", "txt", "-o", (folder / "out").string()});
    ASSERT_EQ(text.exit, 0) << text.err;
    // The pages keep their order and are parted by a form feed on a line of its own.
    EXPECT_EQ(KestTest::readText(folder / "out" / "paper.txt"), "page two\n\f\npage ten\n");

    fake.setMode("fail");
    const auto failed = runProgram({"convert", paper.string(), "--to", "hwpx", "-o", (folder / "bad").string()});
    EXPECT_EQ(failed.exit, 1);
    // What the tool reports has to reach the user inside the program's own error, not just a
    // general failure.
    EXPECT_NE(failed.err.find("(bad page 3)"), std::string::npos) << failed.err;
    EXPECT_TRUE(KestTest::fileNames(folder / "bad").empty());
}

// Five inputs in one command give the program reason to run the tool in parallel. The fake's gate
// mode leaves a file of counts, one line per run, from which the test takes the number of runs and
// the highest overlap.
TEST(KestrandHwpx, AtMostTwoRhwpRunsOverlap) {
    KestTest::IsolatedHome home;
    TempFolder folder;
    const auto fake = KestTest::placeFakeRhwp(KestCore::Paths::enginesFolder(), folder);
    fake.setMode("gate");
    std::vector<std::string> arguments{"convert"};
    for (int i = 0; i < 5; ++i) arguments.push_back(folder.write("p" + std::to_string(i) + ".hwp", "x").string());
    for (const char* more : {"--to", "pdf", "-o"}) arguments.push_back(more);
    arguments.push_back((folder / "out").string());
    const auto result = runProgram(arguments);
    ASSERT_EQ(result.exit, 0) << result.err;
    const std::string counts = KestTest::readText(fs::path(fake.gate.string() + ".counts"));
    std::size_t runs = 0, most = 0;
    for (std::size_t at = 0; at < counts.size();) {
        const std::size_t end = counts.find('\n', at);
        most = std::max<std::size_t>(most, std::stoul(counts.substr(at, end - at)));
        ++runs;
        at = end + 1;
    }
    // Five runs show that no input was dropped. The overlap is only an upper bound, since a slow
    // machine may never have two runs at once.
    EXPECT_EQ(runs, 5u);
    EXPECT_LE(most, 2u);
}

// The tool is a separate process, so ending the program does not by itself end the tool. The test
// therefore follows the tool's own pid, which the fake writes to a file.
TEST(KestrandHwpx, AnInterruptEndsTheRhwpRunToo) {
    KestTest::IsolatedHome home;
    TempFolder folder;
    const auto fake = KestTest::placeFakeRhwp(KestCore::Paths::enginesFolder(), folder);
    fake.setMode("slow");
    const fs::path paper = folder.write("paper.hwp", "x");
    KestTest::Child child =
        KestTest::startProgram({"convert", paper.string(), "--to", "pdf", "-o", (folder / "out").string()});
    // Waits up to about five seconds for the pid to appear. An interrupt sent before the tool is
    // running would show nothing about stopping it.
    for (int tries = 0; tries < 500 && KestTest::readText(fake.pid).empty(); ++tries) ::usleep(10'000);
    const std::string pid = KestTest::readText(fake.pid);
    ASSERT_FALSE(pid.empty()) << "the tool never started";
    ::kill(child.pid, SIGINT);
    // The output is read to its end before the wait, since a program blocked on a full pipe would
    // never exit.
    KestTest::readAll(child.out);
    KestTest::readAll(child.err);
    KestTest::waitFor(child);
    // This is the pid of the tool and not of the program, which has already been waited for.
    EXPECT_TRUE(groupGone(std::stoi(pid)));
    EXPECT_TRUE(KestTest::fileNames(folder / "out").empty());
}

TEST(KestrandHwpx, OfficePackagesChangeKindAndDecksBecomeMarkdown) {
    KEST_REQUIRE_PROGRAM("soffice");
    TempFolder folder;
    const fs::path docm = KestTest::withMacros(folder, KestTest::officeDocx(folder, "report"), "macro.docm");
    const auto swapped = runProgram({"convert", docm.string(), "--to", "docx", "-o", (folder / "out").string()});
    ASSERT_EQ(swapped.exit, 0) << swapped.err;
    // The listing shows the names of the entries, so the check is that no part named after VBA
    // remains, in either letter case; the contents are not looked at.
    const auto listing = KestTest::runShell("unzip -l " + KestTest::quoted(folder / "out" / "macro.docx"));
    ASSERT_EQ(listing.status, 0);
    EXPECT_EQ(lower(listing.out).find("vba"), std::string::npos) << listing.out;

    const fs::path deck = KestTest::officeDeck(folder, "deck", "pptx");
    const auto md = runProgram({"convert", deck.string(), "--to", "md", "-o", (folder / "out").string()});
    ASSERT_EQ(md.exit, 0) << md.err;
    const std::string text = KestTest::readText(folder / "out" / "deck.md");
    // The Markdown must open with the first slide's numbered heading, with nothing before it,
    // while the speaker note may stand anywhere as a quote.
    EXPECT_EQ(text.rfind("## 1. 소개\n", 0), 0u) << text;
    EXPECT_NE(text.find("> 메모: 발표 메모"), std::string::npos) << text;

    // A package of the wrong kind fails alone and leaves nothing.
    const fs::path bare = KestTest::makeZip(folder, "bare.pptx", {{"ppt/slides/slide1.xml", "<p:sld/>"}});
    // Both bad files go into one command. Only the message for the deck is checked, but the empty
    // folder holds for both.
    const fs::path text2 = folder.write("text.docm", "not a package");
    const auto bad =
        runProgram({"convert", bare.string(), text2.string(), "--to", "md", "-o", (folder / "bad").string()});
    EXPECT_EQ(bad.exit, 1);
    EXPECT_NE(bad.err.find("슬라이드 문서 구조를 찾지 못했어요."), std::string::npos) << bad.err;
    EXPECT_TRUE(KestTest::fileNames(folder / "bad").empty());
}
