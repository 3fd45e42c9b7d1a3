// test-label: menusurface
#include "KestCore/MenuKit/Model/MenuSamples.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

using namespace KestCore;
using namespace KestCore::MenuKit;

namespace {

// Compares the built-in sample menus with a table of expected files, texts and slice counts, then
// checks rules that hold for the samples as a whole. The table is matched to the samples by
// position, so its order must follow MenuSamples::all(). A second test walks each slice and child
// for ids, limits and disabled reasons, and the last one covers selection by id.
struct SampleCase {
    const MenuSamples::Sample& (*get)();
    const char* id;
    const char* title;
    const char* summary;
    std::vector<std::string> files;
    std::size_t front;
    std::size_t back;
    // The one group of the front face and its child count; empty when there is none.
    std::string group;
    // Compared only when a front slice has children, so it plays no part for a sample without a
    // group.
    std::size_t children;
};

const std::vector<SampleCase>& sampleCases() {
    // Built on the first call and then shared, so callers may keep references into it.
    static const std::vector<SampleCase> cases{
        {MenuSamples::image,
         "png",
         "PNG",
         "PNG 3개",
         {"/예시/화면.png", "/예시/로고.png", "/예시/배너.png"},
         7,
         5,
         "more",
         4},
        {MenuSamples::pdf, "pdf", "PDF", "PDF 1개", {"/예시/계약서.pdf"}, 7, 3, "pages", 3},
        // The video front is as full as a face can be.
        {MenuSamples::video, "mov", "영상", "MOV 1개", {"/예시/여행.mov"}, 12, 2, "subs", 2},
        {MenuSamples::documents,
         "docs",
         "문서",
         "문서 3개",
         {"/예시/보고서.docx", "/예시/매출.xlsx", "/예시/발표.pptx"},
         3,
         1,
         "",
         0},
    };
    return cases;
}

TEST(MenuSamples, EachSampleHasItsFilesAndFaces) {
    const auto& all = MenuSamples::all();
    // Must stop the test on a mismatch, because the loop indexes both lists with the same number.
    ASSERT_EQ(all.size(), sampleCases().size());
    for (std::size_t i = 0; i < all.size(); ++i) {
        const SampleCase& c = sampleCases()[i];
        const MenuSamples::Sample& s = all[i];
        SCOPED_TRACE(c.id);
        // Compares addresses: the single accessor and the full list must hand out the same object,
        // not equal copies.
        EXPECT_EQ(&c.get(), &s);
        EXPECT_EQ(s.id, c.id);
        EXPECT_EQ(s.title, c.title);
        EXPECT_EQ(s.summary, c.summary);
        // Paths are turned into strings to be comparable with the table's texts.
        std::vector<std::string> files;
        for (const auto& file : s.files) {
            files.push_back(file.string());
        }
        EXPECT_EQ(files, c.files);
        EXPECT_EQ(s.faces.front.size(), c.front);
        EXPECT_EQ(s.faces.back.size(), c.back);

        // Collects the id of each group instead of stopping at the first, so an unexpected second
        // group makes the lists differ.
        std::vector<std::string> groups;
        for (const MenuSlice& slice : s.faces.front) {
            if (slice.children) {
                groups.push_back(slice.id);
                EXPECT_EQ(slice.children->size(), c.children);
            }
        }
        EXPECT_EQ(groups, c.group.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.group});
        for (const MenuSlice& slice : s.faces.back) {
            EXPECT_FALSE(slice.children) << slice.id;
        }
    }
}

TEST(MenuSamples, SlicesKeepTheModelLimitsAndOnlyTwoAreDisabled) {
    const std::map<std::string, std::string> disabled{
        {"png/bg", "배경 제거 엔진을 설치해야 해요"},
        {"pdf/ocr", "OCR 엔진이 필요해요"},
    };
    // Gathers the disabled slices under "sample/slice" keys. Comparing the whole map at the end
    // catches a missing entry, an extra one and a changed reason alike.
    std::map<std::string, std::string> seen;
    for (const auto& s : MenuSamples::all()) {
        SCOPED_TRACE(s.id);
        EXPECT_LE(s.faces.front.size(), MenuFaces::maxSlices);
        EXPECT_LE(s.faces.back.size(), MenuFaces::maxSlices);
        // Starts empty for each sample but spans both faces and their children, so an id may recur
        // in another sample but not within one.
        std::set<std::string> ids;
        auto check = [&](const MenuSlice& slice) {
            // The second part of the insert result is false when the id was already there.
            EXPECT_TRUE(ids.insert(slice.id).second) << "repeated id " << slice.id;
            EXPECT_FALSE(slice.sourcePresetID) << slice.id;
            EXPECT_EQ(slice.show, KestCore::LabelShow::auto_) << slice.id;
            EXPECT_FALSE(slice.label.empty()) << slice.id;
            EXPECT_TRUE(slice.symbol) << slice.id;
            // A reason is present exactly when the slice is disabled; neither may appear without
            // the other.
            EXPECT_EQ(slice.enabled, !slice.disabledReason) << slice.id;
            if (slice.disabledReason) {
                seen[s.id + "/" + slice.id] = *slice.disabledReason;
            }
        };
        for (MenuFace faceName : {MenuFace::front, MenuFace::back}) {
            for (const MenuSlice& slice : s.faces[faceName]) {
                check(slice);
                if (!slice.children) {
                    continue;
                }
                EXPECT_LE(slice.children->size(), std::size_t{6});
                for (const MenuSlice& child : *slice.children) {
                    check(child);
                    // Groups go one level deep: a child may not be a group itself.
                    EXPECT_FALSE(child.children) << child.id;
                }
            }
        }
    }
    EXPECT_EQ(seen, disabled);
}

// Selection wants the exact id. A difference in case, a trailing space or another word such as
// "video" leads to the image sample instead of an error.
TEST(MenuSamples, SelectionByIdFallsBackToTheImageSample) {
    struct Case {
        const char* id;
        const char* expected;
    };
    const Case cases[] = {
        {"png", "png"},
        {"pdf", "pdf"},
        {"mov", "mov"},
        {"docs", "docs"},
        // Only exact ids select; anything else is the gallery's starting sample.
        {"", "png"},
        {"PDF", "png"},
        {"video", "png"},
        {"docs ", "png"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MenuSamples::byID(c.id).id, c.expected) << '"' << c.id << '"';
    }
    // The fallback returns the shared sample object itself, not a copy.
    EXPECT_EQ(&MenuSamples::byID("nothing"), &MenuSamples::image());
}

} // namespace
