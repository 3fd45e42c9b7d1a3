// test-label: speed2
// A packing that is cancelled or fails is given up, not finished: libarchive
// would otherwise compress everything its filters hold back as it is freed.
#include "KestCore/Engines/Docs/Tools/DocArchiveKit.hpp"
#include "Support/TestSupport.hpp"

#include <archive.h>

#include <atomic>

using namespace KestCore;
using KestTest::TempFolder;
namespace Kit = KestCore::DocArchiveKit;

namespace {

std::atomic<int> givenUp{0};

int recordedFail(archive* handle) {
    ++givenUp;
    return archive_write_fail(handle);
}

} // namespace

TEST(ArchiveGiveUp, ACancelledPackingIsGivenUpAndAFinishedOneIsNot) {
    TempFolder temp;
    for (int i = 0; i < 4; ++i) temp.write("src/f" + std::to_string(i) + ".bin", std::string(200000, 'a' + i));
    DocLibArchive library = DocLibArchive::linked();
    library.writeFail = recordedFail;
    struct Case {
        Kit::Kind kind;
        bool cancel;
    };
    const Case cases[] = {
        {Kit::Kind::sevenZip, true}, {Kit::Kind::txz, true},       {Kit::Kind::tgz, true},
        {Kit::Kind::zip, true},      {Kit::Kind::sevenZip, false}, {Kit::Kind::txz, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.kind) * 10 + c.cancel);
        givenUp = 0;
        const fs::path output = temp / "out.archive";
        CancelToken token;
        // The first file's progress cancels; the next chunk sees it.
        auto progress = [&](double) {
            if (c.cancel) token.cancel();
        };
        const auto items = Kit::items(temp / "src", "src");
        if (c.cancel) {
            EXPECT_THROW(Kit::pack(items, output, c.kind, std::nullopt, std::nullopt, &token, progress, library),
                         CancelledError);
            EXPECT_EQ(givenUp, 1);
            EXPECT_FALSE(fs::exists(output));
        } else {
            Kit::pack(items, output, c.kind, std::nullopt, std::nullopt, &token, progress, library);
            EXPECT_EQ(givenUp, 0);
            EXPECT_GT(fs::file_size(output), 0u);
            fs::remove(output);
        }
        // Nothing of the given-up archive stays beside the output either.
        EXPECT_EQ(KestTest::fileNames(temp.path()), std::vector<std::string>{"src"});
    }
}
