// test-label: fixed-start
// `Kestrand convert` of a TIFF with a strip that cannot be read fails with
// the unreadable-picture message and places nothing, every time.
#include "Support/DamagedTiff.hpp"
#include "Support/ProgramRun.hpp"
#include "Support/TestSupport.hpp"

#include <gtest/gtest.h>

namespace fs = std::filesystem;
using KestTest::TempFolder;

TEST(KestrandDamagedTiff, ConvertFailsEveryTimeAndPlacesNothing) {
    KEST_REQUIRE_PROGRAM("convert");
    KestTest::IsolatedHome home;
    TempFolder t;
    const fs::path bad = KestTest::twoPageScan(t, "scan.tif");
    KestTest::damageStrip(bad, 0, -1);
    // Read through the image library's threaded copy, about one run in two reported done with blank rows.
    for (int i = 0; i < 6; ++i) {
        const auto result = KestTest::runProgram({"convert", "scan.tif", "--to", "png", "-o", "out"}, t.path());
        EXPECT_EQ(result.exit, 1) << "run " << i + 1 << ": " << result.out;
        EXPECT_NE(result.err.find("scan.tif: 이미지를 읽을 수 없어요."), std::string::npos) << result.err;
        EXPECT_FALSE(fs::exists(t / "out" / "scan.png")) << "run " << i + 1;
        fs::remove_all(t / "out");
    }
}
