// test-label: studio-folder
// The rules of the watch-folder and engines sections, without a display.
#include "KestCore/Desk/FolderWatcher.hpp"
#include "KestCore/Desk/StudioEnginesModel.hpp"
#include "KestCore/Desk/StudioWatchModel.hpp"

#include "Support/TestSupport.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <set>

using namespace KestCore;
namespace EM = KestCore::StudioEnginesModel;
namespace WM = KestCore::StudioWatchModel;

namespace {

// Covers two models: one turns a catalogue into a row per tool and each row into a card, the other
// decides whether an action may be watched and starts the watcher. Availability and the package
// lookup are passed in as plain functions, so the engine tests do not depend on what the machine
// has installed. The last test drives a FolderWatcher and a Desk over temporary folders, because
// whether a start succeeds depends on what is on the disk.
Recipe recipe(std::string id, std::string tool, bool grouped = false) {
    Recipe r;
    r.id = std::move(id);
    r.name = r.id;
    r.group = "이미지";
    r.tool = std::move(tool);
    r.grouped = grouped;
    return r;
}

// Debian has packages for these; "rhwp" is not among them.
bool debian(const std::string& tool) { return tool == "pandoc" || tool == "soffice" || tool == "ebook-convert"; }

} // namespace

// Six recipes give four rows, since a and c share pandoc, and b and f share the empty tool. The
// empty name sorts ahead of the others.
TEST(StudioEngines, RowsAreDistinctToolsInByteOrderAndTheFirstRecipeOfAToolDecides) {
    // "Zeta" sorts before "alpha" by bytes; a case-folding sort would swap them.
    const std::vector<Recipe> recipes{recipe("a", "pandoc"), recipe("b", ""),    recipe("c", "pandoc"),
                                      recipe("d", "alpha"),  recipe("e", "Zeta"), recipe("f", "")};
    // The first pandoc recipe cannot run, the second can: the row follows the first.
    const std::set<std::string> runnable{"c", "d", "e", "f"};
    // Asking by id lets two recipes with the same tool answer differently. b is not in the set but
    // f is, so the row of the empty tool also follows its first recipe and comes out false.
    const StudioModel::Catalogue catalogue(recipes, [&](const Recipe& r) { return runnable.count(r.id) > 0; });
    EXPECT_EQ(EM::rows(catalogue),
              (std::vector<EM::Row>{{"", false}, {"Zeta", true}, {"alpha", true}, {"pandoc", false}}));
}

// The empty tool sorts before any named one, so built-in work has to be the first row as long as
// the catalogue holds a recipe without a tool.
TEST(StudioEngines, TheRealCatalogueStartsWithTheBuiltInWorkAndNamesEachToolOnce) {
    const StudioModel::Catalogue catalogue(Recipe::catalog(), [](const Recipe&) { return true; });
    const auto rows = EM::rows(catalogue);
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows.front().tool, "");
    const EM::Card first = EM::card(rows.front(), std::nullopt, debian);
    EXPECT_EQ(first.name, "기본 제공 기능");
    EXPECT_EQ(first.symbol, "macmini");
    std::set<std::string> tools;
    for (const Recipe& r : Recipe::catalog()) tools.insert(r.tool);
    // The set holds each tool once, so a repeated row or a lost tool shifts the count.
    EXPECT_EQ(rows.size(), tools.size());
}

// A button appears only for a missing tool that has a package. While an installation runs, its own
// card reads 설치 중… and the other keeps 설치 but is disabled, so a second one cannot be started
// beside it.
TEST(StudioEngines, CardsSayWhetherAToolIsThereAndOfferOnlyWhatCanBeInstalled) {
    struct Case {
        const char* what;
        EM::Row row;
        // The tool being installed, if any; it need not be the tool of the row.
        std::optional<std::string> installing;
        std::optional<std::string> button;
        bool enabled;
        const char* status;
        bool hint;
    };
    const Case cases[] = {
        {"missing, installable", {"pandoc", false}, std::nullopt, "설치", true, "설치 필요", false},
        {"present, installable: no button", {"pandoc", true}, std::nullopt, std::nullopt, false, "사용 가능", false},
        {"this one installing", {"pandoc", false}, "pandoc", "설치 중…", false, "설치 필요", false},
        {"another installing", {"soffice", false}, "pandoc", "설치", false, "설치 필요", false},
        {"listed, no package: a hint instead", {"rhwp", false}, std::nullopt, std::nullopt, false, "설치 필요", true},
        {"missing, not listed", {"ffmpeg", false}, std::nullopt, std::nullopt, false, "설치 필요", false},
        {"missing built-in work", {"", false}, std::nullopt, std::nullopt, false, "설치 필요", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const EM::Card card = EM::card(c.row, c.installing, debian);
        EXPECT_EQ(card.button, c.button);
        EXPECT_EQ(card.buttonEnabled, c.enabled);
        EXPECT_EQ(card.status, c.status);
        // ready and the status come from the row alone, so a tool still being installed reads as
        // missing.
        EXPECT_EQ(card.ready, c.row.available);
        EXPECT_EQ(card.statusSymbol, c.row.available ? "checkmark.circle.fill" : "exclamationmark.circle");
        EXPECT_EQ(card.symbol, c.row.tool.empty() ? "macmini" : "terminal");
        EXPECT_EQ(card.hint.has_value(), c.hint);
        if (card.hint) EXPECT_NE(card.hint->find("rhwp"), std::string::npos) << *card.hint;
    }
}

TEST(StudioEngines, TheQuestionAndTheOutcomeCarryTheToolNameAsItIs) {
    EXPECT_EQ(EM::question("ebook-convert"), "ebook-convert 엔진을 설치할까요?");
    EXPECT_EQ(EM::outcome("pandoc", true), "pandoc 설치 완료");
    // Unlike the success text, the failure text does not name the tool.
    EXPECT_EQ(EM::outcome("pandoc", false), "설치 실패 · 네트워크와 저장 공간을 확인하세요.");
}

// A grouped recipe is refused even when it is available. crop-region is available and not grouped
// and is still refused, so those two checks alone do not decide.
TEST(StudioWatch, OnlyAnActionThatRunsFileByFileAndCanRunNowMayBeWatched) {
    struct Case {
        Recipe recipe;
        bool available;
        bool allowed;
    };
    const Case cases[] = {
        {recipe("webp", "cwebp"), true, true},
        {recipe("webp", "cwebp"), false, false},
        {recipe("pdf-merge", "", true), true, false},
        {recipe("crop-region", ""), true, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(WM::canWatch(c.recipe, c.available), c.allowed) << c.recipe.id << " available " << c.available;
}

TEST(StudioWatch, AStartThatStaysIdleHandsItsFailureToTheStatusLine) {
    KestTest::TempFolder home;
    auto main = std::make_shared<ManualMainQueue>();
    Desk desk({main, home / "defaults.json", {}, {}});
    desk.setRecipe(*Recipe::find("webp"));
    FolderWatcher watcher(std::make_shared<ManualClock>());

    // The results folder cannot be made: a file holds its name.
    const fs::path blocked = home / "blocked";
    fs::create_directories(blocked);
    // An ordinary file takes the folder's name. The stream is a temporary that closes at the end
    // of this statement, so the file is on disk before start runs.
    std::ofstream(blocked / "Kestrand Results") << "x";
    const auto failure = WM::start(watcher, blocked, desk);
    EXPECT_FALSE(watcher.directory());
    // The lines below dereference the failure, so the test stops here if start returned none.
    ASSERT_TRUE(failure);
    EXPECT_EQ(*failure, watcher.title());
    EXPECT_NE(failure->find("blocked"), std::string::npos) << *failure;

    // The same watcher is used again, so a failed start must not stand in the way of a later one.
    const fs::path open = home / "open";
    fs::create_directories(open);
    EXPECT_EQ(WM::start(watcher, open, desk), std::nullopt);
    EXPECT_EQ(watcher.directory(), open);
    // home was declared first and is destroyed last; stopping here ends the watch while the folder
    // still exists.
    watcher.stop();
}
