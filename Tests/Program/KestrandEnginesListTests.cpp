// test-label: catalog
// The engine listing of the built program against the catalogue.
#include "KestCore/Catalog/EngineCatalog.hpp"
#include "Support/ProgramRun.hpp"
#include "Support/TestSupport.hpp"

#include <nlohmann/json.hpp>

using KestTest::fields;
using KestTest::lines;

TEST(KestrandEnginesList, ShowsEveryEngineInCatalogueOrderWithStatusAndHints) {
    KestTest::TempFolder home;
    const std::vector<std::pair<std::string, std::string>> environment{
        {"HOME", home.path().string()},
        {"XDG_DATA_HOME", (home / "data").string()},
        {"XDG_CACHE_HOME", (home / "cache").string()},
    };
    std::vector<std::string> expected;
    for (const auto& engine : KestCore::EngineCatalog::standard()->all()) expected.push_back(engine->id());

    const auto text = KestTest::runProgram({"engines"}, {}, environment);
    ASSERT_EQ(text.exit, 0) << text.err;
    const auto json = KestTest::runProgram({"engines", "--json"}, {}, environment);
    ASSERT_EQ(json.exit, 0) << json.err;
    const auto list = nlohmann::json::parse(json.out);
    ASSERT_TRUE(list.is_array());

    const auto rows = lines(text.out);
    std::size_t hints = 0; // the next unread line of standard error
    ASSERT_EQ(rows.size(), expected.size());
    ASSERT_EQ(list.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(expected[i]);
        const auto row = fields(rows[i]);
        const auto& entry = list[i];
        ASSERT_EQ(row.size(), 3u) << rows[i];
        EXPECT_EQ(row[0], expected[i]);
        EXPECT_EQ(entry.at("id"), expected[i]);
        EXPECT_EQ(entry.at("name"), row[2]);
        const bool installed = entry.at("installed");
        EXPECT_EQ(row[1] != "missing" && row[1] != "installable", installed) << rows[i];
        // A missing engine says what would make it work, in both forms; a ready one says nothing more.
        if (installed) {
            EXPECT_FALSE(entry.contains("hint"));
        } else {
            ASSERT_TRUE(entry.contains("hint"));
            const auto said = lines(text.err);
            ASSERT_LT(hints, said.size());
            EXPECT_EQ(said[hints++], expected[i] + ": " + entry.at("hint").get<std::string>());
        }
    }

    // LibreDWG is not a Debian package: unless someone built it into a
    // system folder, its engines are missing and name the Engines folder.
    const auto dwg = std::find(expected.begin(), expected.end(), "visual.cad.dwg");
    ASSERT_NE(dwg, expected.end());
    const std::size_t at = static_cast<std::size_t>(dwg - expected.begin());
    if (KestTest::findProgram("dwg2dxf")) GTEST_SKIP() << "dwg2dxf is installed here";
    EXPECT_EQ(rows[at], "visual.cad.dwg\tmissing\t도면 (DWG)");
    const std::string hint = list[at].at("hint");
    EXPECT_NE(hint.find("설치 방법: LibreDWG의 dwg2dxf, dxf2dwg를 빌드해 "), std::string::npos) << hint;
    EXPECT_NE(hint.find("~/data/Kestrand/Engines 폴더"), std::string::npos) << hint; // below the HOME given
}
