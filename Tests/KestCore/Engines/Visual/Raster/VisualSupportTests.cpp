// test-label: image
#include "KestCore/Engines/Visual/Raster/VisualSupport.hpp"
#include "KestCore/Platform/Files/FileIO.hpp"
#include "KestCore/Platform/Files/FileIdentity.hpp"
#include "Support/ErrorMessage.hpp"
#include "Support/TestSupport.hpp"

#include <limits>
#include <sys/stat.h>

using namespace KestCore;
namespace fs = std::filesystem;

// Exercises the VisualKit helpers and VisualFormats lists one by one: file guards, the program
// runner, tool lookup, format tables, pixel bytes, page selections, output names, XML escaping and
// colours. Failures are mostly compared as the exact Korean text that KestTest::errorMessage gets
// from a call, so rewording a message breaks these tests. Files are made in temporary folders, and
// the tool lookup runs under an isolated home. The runner test shares one CancelToken across its
// runs, so its cancel step has to stay last.
TEST(VisualGuards, InputAndOutput) {
    KestTest::TempFolder folder;
    // Exactly 100 bytes, so the limits 99 and 100 below fall on either side of the size and show
    // that the limit is inclusive. The content is no real PNG: this guard looks at kind and size,
    // not at the picture.
    const fs::path photo = folder.write("photo.png", std::string(100, 'x'));
    fs::create_directory(folder / "sub");
    fs::create_symlink(photo, folder / "link.png");
    EXPECT_EQ(KestTest::errorMessage([&] { VisualKit::guardInput(folder / "sub", 1000); }), "일반 파일을 선택하세요.");
    EXPECT_EQ(KestTest::errorMessage([&] { VisualKit::guardInput(photo, 99); }), "파일이 너무 커요.");
    EXPECT_EQ(KestTest::errorMessage([&] { VisualKit::guardInput(photo, 100); }), "");
    // A missing file raises FileError, a different failure from the two guard messages above, so
    // the type is checked here.
    EXPECT_THROW(VisualKit::guardInput(folder / "missing.png", 100), FileError);

    const char* same = "원본 파일에 덮어쓸 수 없어요.";
    // The guard has to recognise the original under another spelling. The symlink and the path
    // through "sub/.." both differ from the input as text, so comparing path strings would let the
    // output overwrite the source.
    EXPECT_EQ(KestTest::errorMessage([&] { VisualKit::guardOutput(photo, folder / "link.png"); }), same);
    EXPECT_EQ(KestTest::errorMessage([&] { VisualKit::guardOutput(photo, folder / "sub" / ".." / "photo.png"); }),
              same);
    // A hard link resolves to no other path; only the identity of the file itself shows that both
    // names share the same data.
    fs::create_hard_link(photo, folder / "hard.png");
    EXPECT_EQ(KestTest::errorMessage([&] { VisualKit::guardOutput(photo, folder / "hard.png"); }), same);
    // Accepting an output also creates its missing parent folders, which the next line checks.
    // Callers can then write without making the folder themselves.
    EXPECT_EQ(KestTest::errorMessage([&] { VisualKit::guardOutput(photo, folder / "new" / "deep" / "out.png"); }), "");
    EXPECT_TRUE(fs::is_directory(folder / "new" / "deep"));
    // Names that differ only in case count as different files. This needs a case-sensitive file
    // system under the temporary folder.
    EXPECT_EQ(KestTest::errorMessage([&] { VisualKit::guardOutput(photo, folder / "Photo.png"); }), "");

    EXPECT_EQ(VisualKit::fileSize(photo), 100);
    // A missing file has size 0 here instead of raising an error, unlike guardInput.
    EXPECT_EQ(VisualKit::fileSize(folder / "missing"), 0);
    EXPECT_TRUE(FileIdentity::sameFile(folder / "link.png", photo));
}

TEST(VisualProcess, MessagesOfTheRunner) {
    KEST_REQUIRE_PROGRAM("sh");
    // The requirement above must come first, because the optional is dereferenced here without a
    // check.
    const fs::path sh = *KestTest::findProgram("sh");
    CancelToken token;
    // Runs a script through VisualKit::run with this test's token, captured by reference, so
    // cancelling the token affects later calls. The label is the name shown in messages.
    auto runShell = [&](const std::string& script, std::optional<std::string> label, Seconds timeout = Seconds{30}) {
        return VisualKit::run(sh, {"-c", script}, token, std::nullopt, true, std::nullopt, timeout, std::nullopt,
                              label);
    };
    struct Case {
        const char* script;
        std::optional<std::string> label;
        std::string message;
    };
    // With text on stderr the message ends in a colon and that text; without it, in a full stop. A
    // missing label falls back to the program's file name. The last row shows that line breaks
    // around the text are trimmed and that its three octal bytes arrive as one UTF-8 character.
    const Case cases[] = {
        {"echo 'bad page' >&2; exit 2", "Ghostscript", "Ghostscript이(가) 변환하지 못했어요 (코드 2): bad page"},
        {"exit 3", "qpdf", "qpdf이(가) 변환하지 못했어요 (코드 3)."},
        {"exit 1", std::nullopt, sh.filename().string() + "이(가) 변환하지 못했어요 (코드 1)."},
        {"printf '\\n\\352\\260\\200\\n' >&2; exit 1", "T", "T이(가) 변환하지 못했어요 (코드 1): 가"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(KestTest::errorMessage([&] { runShell(c.script, c.label); }), c.message) << c.script;
    // A tail cut inside a three-byte character starts with a replacement character.
    const std::string cut = KestTest::errorMessage(
        [&] { runShell("printf '\\352\\260\\200' >&2; head -c 399 /dev/zero | tr '\\0' a >&2; exit 1", "T"); });
    // The script writes 3 + 399 = 402 bytes. The message keeps the 399 letters but only a broken
    // rest of the character, which becomes a single U+FFFD, so the text stays valid UTF-8.
    EXPECT_EQ(cut, "T이(가) 변환하지 못했어요 (코드 1): \xEF\xBF\xBD" + std::string(399, 'a'));
    // A timeout has its own message, without an exit code. The 0.2 second limit ends long before
    // the sleep would.
    EXPECT_EQ(KestTest::errorMessage([&] { runShell("sleep 5", "Tesseract", Seconds{0.2}); }),
              "Tesseract 응답 시간이 초과됐어요.");
    EXPECT_EQ(runShell("printf hello", "x"), "hello");

    KestTest::TempFolder folder;
    // With an output file given, stdout goes there and the returned string is empty, in contrast
    // to the call above that returns "hello".
    EXPECT_EQ(VisualKit::run(sh, {"-c", "printf data"}, token, folder.path(), true, folder / "out.txt", Seconds{30},
                             std::vector<std::pair<std::string, std::string>>{{"A", "1"}}, std::string("x")),
              "");
    EXPECT_EQ(KestTest::readText(folder / "out.txt"), "data");
    // The script would exit with 0, so the message can only come from the cancelled token.
    token.cancel();
    EXPECT_EQ(KestTest::errorMessage([&] { runShell("exit 0", "x"); }), "취소됨");
}

TEST(VisualProcess, ToolFindsAProgramKeptInItsOwnFolder) {
    KestTest::IsolatedHome home;
    // The folder and the program inside it carry the same name, which is the layout the lookup
    // expects under Engines.
    const fs::path program = home.path() / ".local/share/Kestrand/Engines/kest-probe/kest-probe";
    fs::create_directories(program.parent_path());
    fs::copy_file("/bin/true", program);
    ::chmod(program.parent_path().parent_path().c_str(), 0700);
    // Names are tried in turn: an unknown first name does not end the search, and the result is
    // the full path of the match.
    EXPECT_EQ(VisualKit::tool({"kest-no-such-program", "kest-probe"}), program);
    EXPECT_EQ(VisualKit::tool({"kest-no-such-program"}), std::nullopt);
}

TEST(VisualFormats, ListsFollowTheDispatcher) {
    // The counts are pinned, so adding or removing a format also means changing the number here.
    EXPECT_EQ(VisualFormats::rasterCandidates().size(), 55u);
    EXPECT_EQ(VisualFormats::raw().size(), 25u);
    const auto& readable = VisualFormats::readable();
    auto has = [&](const char* id) {
        return std::find(readable.begin(), readable.end(), FormatID(id)) != readable.end();
    };
    for (const char* id : {"jpg", "heic", "avif", "jxl", "icns", "apng", "psd", "tga", "dcm", "cr3"})
        EXPECT_TRUE(has(id)) << id;
    for (const char* id : {"astc", "ktx", "ktx2", "pvr"}) EXPECT_FALSE(has(id)) << id;
    EXPECT_EQ(VisualFormats::common().size(), 15u);
    // Order matters as well as membership: jpg has to stay first.
    EXPECT_EQ(readable.front(), FormatID("jpg"));

    struct Case {
        const char* ext;
        std::optional<std::string> type;
        bool read, write;
    };
    // Extensions match in any case, and several can share one type: apng gives the PNG type, heif
    // the HEIC one. Reading and writing are separate answers, as webp and nef show, and an unknown
    // or empty extension has neither a type nor a direction.
    const Case cases[] = {
        {"JPG", "public.jpeg", true, true},
        {"apng", "public.png", true, true},
        {"heif", "public.heic", true, true},
        {"webp", "org.webmproject.webp", true, false},
        {"nef", "public.camera-raw-image", true, false},
        {"astc", std::nullopt, false, false},
        {"", std::nullopt, false, false},
    };
    for (const auto& c : cases) {
        auto type = VisualKit::utType(c.ext);
        EXPECT_EQ(type ? std::optional<std::string>(type->identifier) : std::nullopt, c.type) << c.ext;
        EXPECT_EQ(VisualKit::canRead(c.ext), c.read) << c.ext;
        EXPECT_EQ(VisualKit::canWrite(c.ext), c.write) << c.ext;
    }
}

TEST(VisualPixels, PremultipliedSRGBBytes) {
    ImageLayer::start();
    // black gives one band and the join adds two more. Adding the colour turns the pixels into
    // floats, hence the cast back to bytes below.
    vips::VImage red = vips::VImage::black(3, 2).bandjoin_const({0, 0}).copy(
                           vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB)) +
                       std::vector<double>{255, 0, 0};
    auto buffer = VisualKit::pixels(red.cast(VIPS_FORMAT_UCHAR));
    // 3 x 2 pixels x 4 bytes = 24: a three-band picture gains an opaque alpha. The assert stops
    // the test before the loop could index past a shorter buffer.
    ASSERT_EQ(buffer.data.size(), 24u);
    for (std::size_t i = 0; i < 24; i += 4)
        EXPECT_EQ((std::vector<int>{buffer.data[i], buffer.data[i + 1], buffer.data[i + 2], buffer.data[i + 3]}),
                  (std::vector<int>{255, 0, 0, 255}));
    // Premultiplying by an alpha of 0 turns 200, 100, 50 into 0, 0, 0. Straight colour would leave
    // the three values in place.
    vips::VImage clear =
        (vips::VImage::black(2, 2, vips::VImage::option()->set("bands", 4)) + std::vector<double>{200, 100, 50, 0})
            .cast(VIPS_FORMAT_UCHAR)
            .copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
    for (auto byte : VisualKit::pixels(clear).data) EXPECT_EQ(byte, 0);
}

TEST(VisualText, PageSelectionsFollowTheDocumentRule) {
    // Pages are counted from 1 in the text and from 0 in the result, so 1-3,5 gives 0, 1, 2, 4.
    EXPECT_EQ(VisualKit::pageIndices(std::string("1-3,5"), 10), (std::vector<int>{0, 1, 2, 4}));
    // Spaces and letter case are ignored, and "last" stands for the page count: with 6 pages it
    // gives index 5.
    EXPECT_EQ(VisualKit::pageIndices(std::string(" 2 - 4 , LAST "), 6), (std::vector<int>{1, 2, 3, 5}));
    // No selection on a document without pages is an empty list, not an error.
    EXPECT_EQ(VisualKit::pageIndices(std::nullopt, 0), std::vector<int>{});
    // Below the first page, reversed, past the tenth page, not a number, and one dash too many:
    // all five give the same message.
    for (const char* bad : {"0", "5-2", "11", "x", "1-2-3"}) {
        SCOPED_TRACE(bad);
        try {
            VisualKit::pageIndices(std::string(bad), 10);
            ADD_FAILURE() << "no error";
        } catch (const VisualError& e) {
            EXPECT_EQ(e.message(), "페이지 범위를 확인하세요. 예: 1-3,5");
        }
    }
    // Separators alone are well formed but select nothing, which has its own message.
    EXPECT_EQ(KestTest::errorMessage([] { VisualKit::pageIndices(std::string(",,"), 10); }), "선택한 페이지가 없어요.");
}

TEST(VisualText, NamesNumbersEscapesAndColours) {
    const fs::path scan = "/out/scan.pdf";
    // The first page keeps the plain name and the suffix starts at _p2. The given extension
    // replaces the one on the path; without it, as below, the path's own stays.
    EXPECT_EQ(VisualKit::numbered(scan, 3, std::string("png")),
              (std::vector<fs::path>{"/out/scan.png", "/out/scan_p2.png", "/out/scan_p3.png"}));
    EXPECT_EQ(VisualKit::numbered(scan, 1), std::vector<fs::path>{scan});
    EXPECT_EQ(VisualKit::numbered(scan, 0), std::vector<fs::path>{});

    // NUL and vertical tab are dropped because XML 1.0 cannot hold them even when escaped; tab,
    // line feed and carriage return stay. The NUL is added as a char because it would end a string
    // literal.
    EXPECT_EQ(VisualKit::xmlEscape(std::string("a&<b>\"'\t\n\r") + '\0' + "\v한"),
              "a&amp;&lt;b&gt;&quot;&apos;\t\n\r한");

    // Differs from each colour parsed below, so a fallback cannot be mistaken for a parsed value.
    const VisualKit::Colour fallback{0.5, 0.5, 0.5, 1};
    struct ColourCase {
        std::optional<std::string> text;
        VisualKit::Colour expected;
    };
    // Three digits are doubled, so 0F0 reads as 00FF00. Eight digits end in alpha: 80 is 128,
    // giving 128/255. The # is optional, outer spaces are ignored, and "none" in any case is fully
    // transparent. Five digits, blanks or no text give the fallback.
    for (const auto& c :
         {ColourCase{std::string("#0F0"), {0, 1, 0, 1}}, ColourCase{std::string("00000080"), {0, 0, 0, 128 / 255.0}},
          ColourCase{std::string(" #ff0000 "), {1, 0, 0, 1}}, ColourCase{std::string("NONE"), {0, 0, 0, 0}},
          ColourCase{std::string("#12345"), fallback}, ColourCase{std::string("  "), fallback},
          ColourCase{std::nullopt, fallback}}) {
        SCOPED_TRACE(c.text.value_or("(absent)"));
        EXPECT_EQ(VisualKit::color(c.text, fallback), c.expected);
    }
}
