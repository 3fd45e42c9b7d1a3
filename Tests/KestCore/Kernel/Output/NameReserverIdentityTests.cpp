// test-label: road
// The overwrite policy never hands out the name of an input a job reads,
// however the folder is spelled.
#include "KestCore/Kernel/Output/NameReserver.hpp"
#include "Support/TestSupport.hpp"

using namespace KestCore;

TEST(NameReserverIdentity, AnInputIsKnownByWhatItIsNotHowItIsSpelled) {
    KestTest::TempFolder temp;
    const fs::path input = temp.write("in/x.png", "the only copy");
    fs::create_directory_symlink(temp / "in", temp / "linked");
    fs::create_directories(temp / "hard");
    fs::create_hard_link(input, temp / "hard/x.png");
    fs::create_directories(temp / "pointer");
    fs::create_symlink(input, temp / "pointer/x.png");
    temp.write("unrelated/x.png", "someone else's");

    NameReserver names({input});
    struct Case {
        const char* what;
        fs::path folder;
        const char* expected;
    };
    const Case cases[] = {
        {"the input's folder through a symbolic link", temp / "linked", "x (2).png"},
        {"a hard link to the input", temp / "hard", "x (2).png"},
        // Replacing the link leaves the input where it is.
        {"a symbolic link to the input", temp / "pointer", "x.png"},
        {"another file of that name", temp / "unrelated", "x.png"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto outcome = names.reserve(c.folder, "x", "png", ConflictPolicy::overwrite);
        ASSERT_EQ(outcome.kind, NameReserver::Outcome::Kind::use);
        EXPECT_EQ(outcome.url.filename(), c.expected);
        names.release(outcome.url);
    }

    // Once the job lets the input go, it may be overwritten like any file.
    names.unprotect({input});
    auto outcome = names.reserve(temp / "linked", "x", "png", ConflictPolicy::overwrite);
    EXPECT_EQ(outcome.url.filename(), "x.png");
}
