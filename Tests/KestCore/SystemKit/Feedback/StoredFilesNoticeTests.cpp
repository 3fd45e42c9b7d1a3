// test-label: foundation-guard
// The start tells in one notice which stored files it could not use and where they went.
#include "KestCore/Kernel/Jobs/HistoryStore.hpp"
#include "KestCore/Kernel/Library/LibraryStore.hpp"
#include "KestCore/Platform/Records/StoredFile.hpp"
#include "KestCore/Texts/L10n.hpp"
#include "KestCore/SystemKit/Feedback/StoredFilesNotice.hpp"
#include "Support/TestSupport.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace KestCore;

// Starts two stores on files they cannot use, one with the wrong shape and one that is not a
// regular file, and reads the single notice about both. The notices gather in state shared by the
// whole process, so they are emptied first, filled by building the stores, and then taken once.
// The language is shared too and is put back at the end.
TEST(StoredFilesNotice, NamesEveryFileSetAsideOnceAndThenNothing) {
    const std::string language = L10n::language();
    L10n::setLanguage("en");
    KestTest::TempFolder folder;
    // Drops notices left by earlier tests in this process, which would otherwise join the text
    // below.
    StoredFile::takeNotices();
    folder.write("library.json", "{\"presets\": 7}");
    // A plain open of a FIFO for reading waits for a writer, so the store has to recognise it
    // before trying to read.
    ASSERT_EQ(::mkfifo((folder / "history.json").c_str(), 0600), 0);
    LibraryStore library(folder / "library.json");
    HistoryStore history(folder / "history.json", 200, FileOps::system());

    std::vector<std::string> reasons;
    const std::optional<std::string> notice = StoredFilesNotice::take(&reasons);
    ASSERT_TRUE(notice);
    EXPECT_EQ(*notice, "library.json, history.json · could not be read, so Kestrand started with its defaults. "
                       "The files were kept.");
    // The reasons follow the order in which the stores were built, library first.
    ASSERT_EQ(reasons.size(), 2u);
    EXPECT_NE(reasons[0].find("presets"), std::string::npos) << reasons[0];
    EXPECT_NE(reasons[0].find("kept as " + (folder / "library.broken-").string()), std::string::npos) << reasons[0];
    EXPECT_NE(reasons[1].find("not a regular file"), std::string::npos) << reasons[1];
    EXPECT_FALSE(StoredFilesNotice::take()) << "told once";
    L10n::setLanguage(language);
}
