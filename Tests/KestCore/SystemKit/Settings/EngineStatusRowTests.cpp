// test-label: settings-look
// Runs the built program (KEST_PROGRAM) beside the catalogue.
#include "KestCore/Catalog/EngineCatalog.hpp"
#include "KestCore/SystemKit/Settings/EngineStatusRow.hpp"
#include "Support/ProgramRun.hpp"
#include "Support/TestSupport.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace KestCore;

namespace {

// Checks how engine states become the rows of a settings list, first on hand-made snapshots and
// then against what the built program reports. EngineStatusRow::rows merges engines that share a
// package into one row, titles it by the known package, the engine's name or its id, and puts
// missing rows before available ones. The small helpers build states from availability, reason and
// package. The second test is skipped if it finds no missing engine to compare.
EngineStatus ready() { return EngineStatus::ready(); }
EngineStatus missing(std::string reason, std::optional<std::string> package = std::nullopt) {
    return {false, std::move(reason), std::move(package)};
}
EngineStatus packaged(std::string package, bool available = true, std::optional<std::string> reason = std::nullopt) {
    return {available, std::move(reason), std::move(package)};
}

} // namespace

TEST(EngineStatusRow, RowsGroupByPackageAndPutMissingFirst) {
    using Rows = std::vector<EngineStatusRow>;
    struct Case {
        const char* what;
        EngineSnapshot snapshot;
        Rows rows;
    };
    // A snapshot lists states by engine id and then display names; a row is id, title,
    // availability and reason. In the first case one missing engine is enough to make the whole
    // package missing, and the reason comes from doc.b, the first missing one, not from doc.c. In
    // the ordering case rhwp comes after WebP because small letters have higher code points than
    // capitals.
    const Case cases[] = {
        {"three office engines, one missing: one missing row with that reason",
         {{{"doc.a", packaged("libreoffice")},
           {"doc.b", packaged("libreoffice", false, "soffice 없음")},
           {"doc.c", packaged("libreoffice", false, "두 번째 이유")}},
          {{"doc.a", "문서 A"}}},
         {{"libreoffice", "LibreOffice (문서·표·발표)", false, "soffice 없음"}}},
        {"an available engine's own reason is not shown",
         {{{"e", {true, "쓰지 않는 이유", std::nullopt}}}, {{"e", "엔진 E"}}},
         {{"e", "엔진 E", true, std::nullopt}}},
        {"a missing engine without a reason keeps none",
         {{{"e", {false, std::nullopt, std::nullopt}}}, {}},
         {{"e", "e", false, std::nullopt}}},
        {"unknown package takes the name, no name takes the id",
         {{{"x.one", packaged("no-such-package")}, {"y.two", ready()}}, {{"x.one", "이름 하나"}}},
         {{"y.two", "y.two", true, std::nullopt}, {"no-such-package", "이름 하나", true, std::nullopt}}},
        {"missing before available, then code-point order of the names",
         {{{"a", packaged("rhwp")},
           {"b", packaged("webp")},
           {"c", packaged("ffmpeg")},
           {"d", packaged("assimp")},
           {"e", missing("없음", "gdal")},
           {"f", missing("없음")}},
          {{"f", "한글 도구"}}},
         {{"gdal", "GDAL (지도)", false, "없음"},
          {"f", "한글 도구", false, "없음"},
          {"assimp", "Assimp (3D)", true, std::nullopt},
          {"ffmpeg", "FFmpeg (영상·오디오)", true, std::nullopt},
          {"webp", "WebP", true, std::nullopt},
          {"rhwp", "rhwp (한글)", true, std::nullopt}}},
        {"names compare after composition",
         // "가" decomposed (U+1100 U+1161) composes to U+AC00, which sorts after "Z" but before "나".
         {{{"p", ready()}, {"q", ready()}, {"r", ready()}},
          {{"p", "\xe1\x84\x80\xe1\x85\xa1"}, {"q", "나"}, {"r", "Z"}}},
         {{"r", "Z", true, std::nullopt},
          {"p", "\xe1\x84\x80\xe1\x85\xa1", true, std::nullopt},
          {"q", "나", true, std::nullopt}}},
        {"no engines, no rows", {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(EngineStatusRow::rows(c.snapshot), c.rows);
    }
    EXPECT_EQ(EngineStatusRow::packageTitle("whisper-model"), "Whisper 음성 인식 모델");
    // Package keys are case-sensitive: ffmpeg has a title, Ffmpeg has none.
    EXPECT_FALSE(EngineStatusRow::packageTitle("Ffmpeg"));
}

TEST(EngineStatusRow, EveryEngineTheProgramCallsMissingHasAMissingRow) {
    // The program and this process share the test's own HOME, so both look in the same places.
    const auto listed = KestTest::runProgram({"engines", "--json"});
    // Stops here with the program's error text, as there would be no list to parse.
    ASSERT_EQ(listed.exit, 0) << listed.err;
    const auto list = nlohmann::json::parse(listed.out);

    const auto snapshot = EngineCatalog::standard()->snapshot();
    const auto rows = EngineStatusRow::rows(snapshot);
    std::size_t checked = 0;
    for (const auto& entry : list) {
        const std::string id = entry.at("id");
        if (entry.at("installed").get<bool>()) continue;
        const auto* status = snapshot.status(id);
        if (!status || !snapshot.conversion.count(id)) continue; // batch-only engines are not listed
        SCOPED_TRACE(id);
        // The same key that rows are grouped by, so two missing engines of one package lead to the
        // same row.
        const auto key = status->package.value_or(id);
        const auto row = std::find_if(rows.begin(), rows.end(), [&](const auto& r) { return r.id == key; });
        ASSERT_NE(row, rows.end());
        EXPECT_FALSE(row->available);
        // Hand-made states may lack a reason, but an engine missing from the real catalogue has to
        // explain itself.
        EXPECT_TRUE(row->reason);
        ++checked;
    }
    // Without this the test would pass on a machine where nothing was compared. The skip also
    // leaves the test before the order check.
    if (checked == 0) GTEST_SKIP() << "every engine is installed here";
    // Missing rows lead.
    auto firstAvailable = std::find_if(rows.begin(), rows.end(), [](const auto& r) { return r.available; });
    // No missing row may follow the first available one. If none is available the range is empty
    // and the check holds.
    EXPECT_TRUE(std::none_of(firstAvailable, rows.end(), [](const auto& r) { return !r.available; }));
}
