// test-label: mends
// Signed files, font collections and pandoc pictures through the built program.
#include "Support/ProgramRun.hpp"
#include "Support/TestSupport.hpp"

#include <gtest/gtest.h>

#include <regex>

namespace {

namespace fs = std::filesystem;
using KestTest::quoted;
using KestTest::runProgram;
using KestTest::runShell;

// A document signed into "<name>.p7m" next to it.
void sign(const KestTest::TempFolder& folder, const std::string& name) {
    // Prepares inputs with outside tools, converts them through the built program and checks
    // names, contents and messages. Signed files must come out under their inner name, unsupported
    // inputs must be refused with a fitting message and no output folder, and pictures in a Word
    // file must survive inside the Markdown. The signing step makes its key and certificate once
    // per folder; later calls there find k.pem and reuse it. The signature embeds the document, so
    // the .p7m alone is enough to restore it.
    const std::string setup = "cd " + quoted(folder.path()) +
                              " && { [ -f k.pem ] || openssl req -x509 -newkey rsa:2048 -nodes -keyout k.pem -out "
                              "c.pem -subj /CN=t -days 2 2>/dev/null; } && openssl cms -sign -binary -nodetach "
                              "-outform DER -in " +
                              KestTest::quoted(fs::path(name)) + " -signer c.pem -inkey k.pem -out " +
                              KestTest::quoted(fs::path(name + ".p7m"));
    ASSERT_EQ(runShell(setup).status, 0) << name;
}

} // namespace

TEST(KestrandBooksMends, ASignedFileUnwrapsUnderItsInnerName) {
    KEST_REQUIRE_PROGRAM("openssl");
    KestTest::TempFolder folder;
    folder.write("Contract.pdf", "%PDF-1.4\n% signed words\n");
    folder.write("계약 -서.PDF", "%PDF-1.4\n% 한국어 이름\n");
    folder.write("notes.txt", "plain words\n");
    for (const char* name : {"Contract.pdf", "계약 -서.PDF", "notes.txt"}) sign(folder, name);
    // The same signed bytes under a name with no inner ending, so the result's name can only be
    // built from "memo" and the target.
    folder.write("memo.p7m", KestTest::readText(folder / "notes.txt.p7m"));
    struct Case {
        const char* input;
        const char* to;
        const char* name;
    };
    // The ending comes from the target: the inner name ending in ".PDF" gives a file ending in
    // ".pdf".
    const Case cases[] = {
        {"Contract.pdf.p7m", "pdf", "Contract.pdf"},
        {"계약 -서.PDF.p7m", "pdf", "계약 -서.pdf"},
        {"notes.txt.p7m", "txt", "notes.txt"},
        // Without an inner type the name stays as it was.
        {"memo.p7m", "txt", "memo.txt"},
    };
    for (const Case& c : cases) {
        // Each input gets its own output folder, so the listing shows exactly what that one run
        // made.
        const fs::path out = folder / "out" / c.input;
        const auto run = runProgram({"convert", c.input, "--to", c.to, "-o", out.string()}, folder.path());
        ASSERT_EQ(run.exit, 0) << c.input << run.out << run.err;
        EXPECT_EQ(KestTest::fileNames(out), std::vector<std::string>{c.name}) << c.input;
    }
    // The original beside it is not replaced: the result takes a free name.
    const auto beside = runProgram({"convert", "Contract.pdf.p7m", "--to", "pdf"}, folder.path());
    ASSERT_EQ(beside.exit, 0) << beside.out << beside.err;
    EXPECT_EQ(KestTest::readText(folder / "Contract.pdf"), "%PDF-1.4\n% signed words\n");
    // Three documents, their three signed forms, memo.p7m, the key, the certificate, the out
    // folder and the newly named result make 11. Overwriting Contract.pdf would leave 10.
    EXPECT_EQ(KestTest::fileNames(folder.path()).size(), 11u);
}

TEST(KestrandBooksMends, AFontCollectionIsRefusedForWhatItIs) {
    KestTest::TempFolder folder;
    // The length 16 is required: the literal contains zero bytes, and without a count the string
    // would end after "ttcf".
    folder.write("Fonts.ttc", std::string("ttcf\0\1\0\0\0\0\0\1\0\0\0\x10", 16) + std::string(64, '\0'));
    for (const char* to : {"ttf", "otf", "woff", "woff2", "eot"}) {
        const auto run = runProgram({"convert", "Fonts.ttc", "--to", to, "-o", "out"}, folder.path());
        EXPECT_EQ(run.exit, 1) << to;
        // Both streams are joined, so the test fixes the wording but not where it is printed.
        EXPECT_NE((run.out + run.err).find("글꼴 모음(TTC)은 지원하지 않아요."), std::string::npos)
            << to << ": " << run.out << run.err;
        EXPECT_FALSE(fs::exists(folder / "out")) << to;
    }
}

TEST(KestrandBooksMends, AFileOfAnUnknownFormatIsNotCalledMissing) {
    KestTest::TempFolder folder;
    folder.write("scan.j2c", std::string("\xFF\x4F\xFF\x51", 4) + std::string(64, '\0'));
    const auto run = runProgram({"convert", "scan.j2c", "--to", "png", "-o", "out"}, folder.path());
    EXPECT_EQ(run.exit, 1);
    EXPECT_NE((run.out + run.err).find("이 파일에는 쓸 수 없어요"), std::string::npos) << run.out << run.err;
    // The file does exist, so the message for a missing file must not appear, even next to the
    // right one.
    EXPECT_EQ((run.out + run.err).find("파일이 없어요"), std::string::npos) << run.out << run.err;
    EXPECT_FALSE(fs::exists(folder / "out"));
}

TEST(KestrandBooksMends, WordToMarkdownKeepsItsPictures) {
    KEST_REQUIRE_PROGRAM("pandoc");
    KEST_REQUIRE_PROGRAM("vips");
    KestTest::TempFolder folder;
    const std::string make = "cd " + quoted(folder.path()) +
                             " && vips black red.png 4 3 && vips black blue.jpg 2 2 && printf '# Pictures\\n\\n"
                             "![red dot](red.png)\\n\\nA blue one ![](blue.jpg) inline.\\n' > pics.md && pandoc "
                             "pics.md -o pics.docx";
    // The Word file is built from Markdown with one picture in its own paragraph and one within a
    // sentence, so both placements are tried.
    ASSERT_EQ(runShell(make).status, 0);
    const auto run = runProgram({"convert", "pics.docx", "--to", "md", "-o", "out"}, folder.path());
    ASSERT_EQ(run.exit, 0) << run.out << run.err;
    // One file and nothing beside it; each picture inline with its own bytes.
    ASSERT_EQ(KestTest::fileNames(folder / "out"), std::vector<std::string>{"pics.md"});
    const std::string text = KestTest::readText(folder / "out" / "pics.md");
    std::vector<std::string> types;
    // Group 1 captures the image type and group 2 the base64 text of a picture embedded as a data
    // URI.
    const std::regex uri(R"(\]\(data:(image/[a-z]+);base64,([A-Za-z0-9+/=]+)\))");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), uri); it != std::sregex_iterator(); ++it) {
        types.push_back((*it)[1]);
        const fs::path decoded = folder / ("picture" + std::to_string(types.size()));
        folder.write("b64", (*it)[2]);
        ASSERT_EQ(runShell("base64 -d " + quoted(folder / "b64") + " > " + quoted(decoded)).status, 0);
        // Matches arrive in document order: the first must decode to the bytes of red.png, the
        // next to those of blue.jpg. Comparing bytes shows the pictures were not re-encoded.
        EXPECT_EQ(KestTest::readText(decoded),
                  KestTest::readText(folder / (types.size() == 1 ? "red.png" : "blue.jpg")));
    }
    EXPECT_EQ(types, (std::vector<std::string>{"image/png", "image/jpeg"})) << text;
    // A leftover "media/" would be a link to a picture file that does not exist beside the result.
    EXPECT_EQ(text.find("media/"), std::string::npos) << text;
}
