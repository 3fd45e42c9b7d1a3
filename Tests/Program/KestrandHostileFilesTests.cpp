// test-label: hostile
// Hostile inputs of every family through the built program: each ends with
// its message and exit 1 (or, where the reader copes, a sound result), in
// bounded time and memory, with nothing left half-written in the output folder.
#include "Support/ProgramRun.hpp"
#include "Support/TestSupport.hpp"

#include <chrono>

namespace {

namespace fs = std::filesystem;
using KestTest::quoted;
using KestTest::runProgram;
using KestTest::TempFolder;

const std::string odd = "-a 'b\" 한글 ";

class HostileFiles : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        folder_ = new TempFolder;
        made_ = KestTest::findProgram("python3") &&
                KestTest::runShell("python3 " + quoted(fs::path(KEST_FIXTURES) / "Hostile" / "make.py") + " " +
                                   quoted(*folder_ / "in"))
                        .status == 0;
        if (made_ && KestTest::findProgram("ffmpeg")) {
            const fs::path in = *folder_ / "in";
            KestTest::runShell("ffmpeg -v error -f lavfi -i sine=d=1 -f lavfi -i color=s=64x48:d=1 -shortest " +
                               quoted(in / (odd + "영상.mp4")) + " && head -c 3000 " + quoted(in / (odd + "영상.mp4")) +
                               " > " + quoted(in / "cut.mp4"));
        }
    }
    static void TearDownTestSuite() {
        delete folder_;
        folder_ = nullptr;
    }
    void SetUp() override {
        KEST_REQUIRE_PROGRAM("python3");
        ASSERT_TRUE(made_) << "the hostile inputs were not made";
    }

    static TempFolder* folder_;
    static bool made_;
};
TempFolder* HostileFiles::folder_ = nullptr;
bool HostileFiles::made_ = false;

} // namespace

TEST_F(HostileFiles, EachEndsWithItsMessageInBoundedTimeAndMemory) {
    struct Case {
        std::string file; // in the input folder
        std::string to;
        std::string message; // empty: converts, and `result` is made
        std::string result = {};
        const char* program = nullptr; // needed for this row
        // Bytes of data the run may take; a bomb whose reader stops early
        // gets a bound that its full expansion could not stay under.
        const char* data = "1073741824";
    };
    const std::vector<Case> cases{
        // images
        {"bomb.png", "jpg", "2억 픽셀 이하의 이미지를 선택하세요."},
        {"cut.png", "jpg", "이미지를 읽을 수 없어요."},
        {"wrong.png", "jpg", "이미지를 읽을 수 없어요."},
        {odd + "사진.png", "jpg", "", odd + "사진.jpg"},
        // drawings
        {"bomb.svg", "png", "SVG를 읽을 수 없어요."},
        {"deep.svg", "png", "SVG를 읽을 수 없어요."},
        {"cut.svg", "png", "SVG를 읽을 수 없어요."},
        {"wrong.svg", "png", "SVG를 읽을 수 없어요."},
        {odd + "그림.svg", "png", "", odd + "그림.png"},
        // data
        {"bomb.yaml", "json", "별칭 확장이 너무 커요", {}, nullptr, "134217728"},
        {"deep.json", "yaml", "너무 깊은 중첩"},
        {"cut.json", "yaml", "JSON 형식 오류"},
        {"wrong.json", "yaml", "JSON 형식 오류"},
        {odd + "자료.json", "yaml", "", odd + "자료.yaml"},
        {"bomb.xml", "json", "XML 구조를 읽지 못했어요."},
        {"deep.xml", "json", "XML 구조를 읽지 못했어요."},
        {"cut.xml", "json", "XML 구조를 읽지 못했어요."},
        // archives; a path 3,000 folders deep unpacks whole
        {"bomb.zip", "folder", "압축 폭탄 의심"},
        {"cut.zip", "folder", "압축 데이터가 손상됐거나"},
        {"wrong.zip", "folder", "지원하지 않거나 손상된 압축 파일이에요."},
        {"deep.zip", "folder", "", "deep"},
        {odd + "묶음.zip", "folder", "", odd + "묶음"},
        // word documents
        {"bomb.docx", "txt", "XML 구조를 읽지 못했어요."},
        {"deep.docx", "txt", "XML 구조를 읽지 못했어요."},
        {"cut.docx", "txt", "문서 내부 데이터가 손상됐어요."},
        {"wrong.docx", "txt", "ZIP 형식 문서를 열 수 없어요."},
        {odd + "보고서.docx", "txt", "", odd + "보고서.txt"},
        // PDF: the huge page renders within the pixel cap, the deep object is skipped
        {"bomb.pdf", "png", "", "bomb.png"},
        {"deep.pdf", "png", "", "deep.png"},
        {"cut.pdf", "png", "PDF를 열 수 없어요."},
        {"wrong.pdf", "png", "PDF를 열 수 없어요."},
        {odd + "문서.pdf", "png", "", odd + "문서.png"},
        // media
        {"bomb.y4m", "mp4", "미디어 정보를 읽지 못했어요.", {}, "ffmpeg"},
        {"cut.mp4", "mp3", "미디어 정보를 읽지 못했어요.", {}, "ffmpeg"},
        {"wrong.mp4", "mp3", "미디어 정보를 읽지 못했어요.", {}, "ffmpeg"},
        {odd + "영상.mp4", "mp3", "", odd + "영상.mp3", "ffmpeg"},
    };
    const fs::path in = *folder_ / "in";
    const auto inputs = KestTest::fileNames(in);
    const TempFolder home;
    const std::vector<std::pair<std::string, std::string>> environment{
        {"HOME", home.path().string()},
        {"XDG_DATA_HOME", (home / "data").string()},
        {"XDG_CACHE_HOME", (home / "cache").string()},
        {"XDG_CONFIG_HOME", (home / "config").string()},
    };
    // One gibibyte of data (unless the row says less) and two minutes: a
    // reader that gives in to the file fails to allocate or runs out of time
    // and so ends otherwise than with its message.
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file + " -> " + c.to);
        if (c.program && !KestTest::findProgram(c.program)) {
            std::cout << "skipped " << c.file << ": needs the program " << c.program << "\n";
            continue;
        }
        const fs::path out = *folder_ / "out" / std::to_string(index++);
        fs::create_directories(out);
        const std::vector<std::string> bounds{"/usr/bin/prlimit", std::string("--data=") + c.data, "/usr/bin/timeout",
                                              "120"};
        const auto start = std::chrono::steady_clock::now();
        const auto run =
            runProgram({"convert", "--to", c.to, "-o", out.string(), "--", c.file}, in, environment, bounds);
        const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        EXPECT_LT(seconds, 120.0);
        if (c.message.empty()) {
            EXPECT_EQ(run.exit, 0) << run.err;
            EXPECT_EQ(KestTest::fileNames(out), std::vector<std::string>{c.result}) << run.err;
        } else {
            EXPECT_EQ(run.exit, 1) << run.err;
            // The file's own line; a library's warning may stand before it.
            const std::string err = "\n" + run.err;
            const auto line = err.find("\n" + c.file + ": ");
            ASSERT_NE(line, std::string::npos) << run.err;
            EXPECT_NE(err.substr(line, err.find('\n', line + 1) - line).find(c.message), std::string::npos) << run.err;
            EXPECT_EQ(KestTest::fileNames(out), std::vector<std::string>{}) << "half-written result";
        }
    }
    EXPECT_EQ(KestTest::fileNames(in), inputs) << "an input was changed or a file was left beside it";
}
