// test-label: output
#include "KestCore/Kernel/Output/NameReserver.hpp"
#include "Support/TestSupport.hpp"

#include <fcntl.h>
#include <set>
#include <thread>
#include <unistd.h>

using namespace KestCore;
using Outcome = NameReserver::Outcome;

namespace KestCore {
// GoogleTest finds PrintTo by argument-dependent lookup, so it has to sit in the namespace that
// holds NameReserver. A failed comparison then shows the outcome as text, and a skip shows no
// path.
void PrintTo(const NameReserver::Outcome& outcome, std::ostream* out) {
    *out << (outcome.kind == Outcome::Kind::skip ? "skip" : "use " + outcome.url.string());
}
} // namespace KestCore

// A file on disk yields to the policy, while a reserved or protected name is refused even under
// overwrite. The skip rows differ: reservedOnDisk skips because the file exists, but
// protectedOnDisk moves on to "x (2).png", so protection is weighed before the disk.
TEST(NameReserver, PolicyMatrix) {
    enum class State { free, reserved, protected_, onDisk, reservedOnDisk, protectedOnDisk };
    struct Case {
        State state;
        ConflictPolicy policy;
        const char* expected; // nullptr: skip
    };
    using P = ConflictPolicy;
    const Case cases[] = {
        {State::free, P::rename, "x.png"},
        {State::free, P::overwrite, "x.png"},
        {State::free, P::skip, "x.png"},
        {State::onDisk, P::rename, "x (2).png"},
        {State::onDisk, P::overwrite, "x.png"},
        {State::onDisk, P::skip, nullptr},
        {State::reserved, P::rename, "x (2).png"},
        {State::reserved, P::overwrite, "x (2).png"},
        {State::reserved, P::skip, "x (2).png"},
        {State::reservedOnDisk, P::skip, nullptr},
        {State::reservedOnDisk, P::overwrite, "x (2).png"},
        {State::protected_, P::rename, "x (2).png"},
        {State::protected_, P::overwrite, "x (2).png"},
        {State::protected_, P::skip, "x (2).png"},
        {State::protectedOnDisk, P::skip, "x (2).png"},
        {State::protectedOnDisk, P::overwrite, "x (2).png"},
    };
    // The folder and the reserver are made anew for each row, so no reservation or file leaks into
    // the next one.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(static_cast<int>(c.state)) + " / " + std::string(rawValue(c.policy)));
        KestTest::TempFolder temp;
        NameReserver names;
        fs::path x = temp / "x.png";
        if (c.state == State::reserved || c.state == State::reservedOnDisk) {
            // This has to come before the file is written: with x.png already on disk, rename
            // would answer "x (2).png" and the setup would fail.
            ASSERT_EQ(names.reserve(temp.path(), "x", "png", P::rename), Outcome::use(x));
        }
        if (c.state == State::onDisk || c.state == State::reservedOnDisk || c.state == State::protectedOnDisk)
            temp.write("x.png", "old");
        if (c.state == State::protected_ || c.state == State::protectedOnDisk) names.protect({x});
        Outcome expected = c.expected ? Outcome::use(temp / c.expected) : Outcome::skip();
        EXPECT_EQ(names.reserve(temp.path(), "x", "png", c.policy), expected);
    }
}

// Names are compared by a folded key, but the answer keeps the spelling that was asked for.
// "Photo.JPG" on disk blocks "photo.jpg", which becomes "photo (2).jpg". That reservation later
// pushes "photo.JPG", asked for through "sub/..", to number 3.
TEST(NameReserver, KeysIgnoreCaseAndComposition) {
    KestTest::TempFolder temp;
    NameReserver names;
    temp.write("Photo.JPG", "");
    EXPECT_EQ(names.reserve(temp.path(), "photo", "jpg", ConflictPolicy::rename), Outcome::use(temp / "photo (2).jpg"));
    // One name in two byte forms: the file is written with the decomposed form and asked for with
    // the composed one, and the two must collide.
    const std::string composed = "\xED\x95\x9C", decomposed = "\xE1\x84\x92\xE1\x85\xA1\xE1\x86\xAB";
    temp.write(decomposed + ".png", "");
    EXPECT_EQ(names.reserve(temp.path(), composed, "png", ConflictPolicy::rename),
              Outcome::use(temp / (composed + " (2).png")));
    // A reservation made through another spelling of the folder is the same name.
    EXPECT_EQ(names.reserve(temp / "sub/..", "photo", "JPG", ConflictPolicy::rename),
              Outcome::use(temp / "sub/.." / "photo (3).JPG"));
    // The number goes between stem and extension, and a dot inside the stem is not taken for an
    // extension: "a.b" gives "a.b (2).png", not "a (2).b.png".
    EXPECT_EQ(names.reserve(temp.path(), "a.b", "png", ConflictPolicy::rename), Outcome::use(temp / "a.b.png"));
    EXPECT_EQ(names.reserve(temp.path(), "a.b", "png", ConflictPolicy::rename), Outcome::use(temp / "a.b (2).png"));
    // An empty extension adds no trailing dot, with or without a number.
    EXPECT_EQ(names.reserve(temp.path(), "notes", "", ConflictPolicy::rename), Outcome::use(temp / "notes"));
    EXPECT_EQ(names.reserve(temp.path(), "notes", "", ConflictPolicy::rename), Outcome::use(temp / "notes (2)"));
    // A folder that does not exist yet holds nothing.
    EXPECT_EQ(names.reserve(temp / "new", "x", "png", ConflictPolicy::skip), Outcome::use(temp / "new/x.png"));
}

TEST(NameReserver, ReleaseAndProtectionCounts) {
    KestTest::TempFolder temp;
    fs::path x = temp / "x.png";
    // Protections are counted, so listing x twice means it takes two unprotect calls to free it.
    NameReserver names({x, x});
    names.unprotect({x});
    EXPECT_EQ(names.reserve(temp.path(), "x", "png", ConflictPolicy::overwrite), Outcome::use(temp / "x (2).png"));
    names.unprotect({x});
    names.unprotect({x}); // no protections left: ignored
    // The count is now zero, so overwrite hands out x itself. That also reserves it, which leaves
    // x.png and "x (2).png" taken and makes 3 the next number.
    EXPECT_EQ(names.reserve(temp.path(), "x", "png", ConflictPolicy::overwrite), Outcome::use(x));
    EXPECT_EQ(names.reserve(temp.path(), "x", "png", ConflictPolicy::rename), Outcome::use(temp / "x (3).png"));
    temp.write("x.png", "placed");
    // Releasing drops the reservation, yet the name stays taken under rename because the file now
    // exists. Releasing a name that was never reserved, as on the next line, has no effect.
    names.release(x);
    names.release(temp / "never.png");
    EXPECT_EQ(names.reserve(temp.path(), "X", "PNG", ConflictPolicy::rename), Outcome::use(temp / "X (4).PNG"));
    names.release(temp / "x (2).png");
    // "x (2).png" was never written, so its release frees it fully. The search starts from the
    // lowest number again and fills the gap instead of going on to 5.
    EXPECT_EQ(names.reserve(temp.path(), "x", "png", ConflictPolicy::rename), Outcome::use(temp / "x (2).png"));
}

TEST(NameReserver, ThreadsNeverShareAName) {
    KestTest::TempFolder temp;
    NameReserver names;
    // The outer vector gets its full size before the threads start and each thread appends to its
    // own inner list, so the test needs no lock; the reserver is the one object they contend for.
    std::vector<std::vector<fs::path>> got(8);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 50; ++i)
                got[t].push_back(names.reserve(temp.path(), "x", "png", ConflictPolicy::rename).url);
        });
    for (auto& thread : threads) thread.join();
    std::set<fs::path> all;
    for (const auto& list : got) all.insert(list.begin(), list.end());
    // The set drops duplicates, so 8 threads times 50 calls give 400 entries only if no name was
    // handed out twice. With x.png as the first, the numbers run from 2 to 400.
    EXPECT_EQ(all.size(), 400u);
    EXPECT_TRUE(all.count(temp / "x.png"));
    EXPECT_TRUE(all.count(temp / "x (400).png"));
}

TEST(NameReserver, SkipsWhenEveryNumberIsTaken) {
    KestTest::TempFolder temp;
    auto touch = [&](const std::string& name) {
        // O_EXCL makes the call fail if the name exists, so a success means a new file was added.
        int fd = ::open((temp / name).c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
        ASSERT_GE(fd, 0);
        ::close(fd);
    };
    touch("x.png");
    // maxNumber itself is included, which leaves the search no number to give. Rename then answers
    // skip, while the untouched stem "y" still gets its plain name.
    for (int n = 2; n <= NameReserver::maxNumber; ++n) touch("x (" + std::to_string(n) + ").png");
    NameReserver names;
    EXPECT_EQ(names.reserve(temp.path(), "x", "png", ConflictPolicy::rename), Outcome::skip());
    EXPECT_EQ(names.reserve(temp.path(), "y", "png", ConflictPolicy::rename), Outcome::use(temp / "y.png"));
}

// A folder's listing is kept between reservations while the folder is
// unchanged; whatever changes it (another program adding or removing a
// file, a result placed by this queue) must show in the next reservation.
TEST(NameReserver, KeptListingFollowsTheFolder) {
    KestTest::TempFolder temp;
    NameReserver names;
    // The lambda never releases what it reserves, so names from earlier calls stay taken for the
    // later ones.
    const auto reserve = [&](const std::string& stem) {
        const Outcome outcome = names.reserve(temp.path(), stem, "png", ConflictPolicy::rename);
        return outcome.url.filename().string();
    };
    // Folder times of some file systems move in steps of a few milliseconds;
    // another program's change comes a moment after the listing here.
    const auto later = [] { std::this_thread::sleep_for(std::chrono::milliseconds(20)); };
    temp.write("a.png", "");
    EXPECT_EQ(reserve("a"), "a (2).png");
    later();
    temp.write("B.PNG", ""); // by another program, after the listing
    // Getting number 2 proves the folder was read again, since the listing made for "a" had no
    // B.PNG in it.
    EXPECT_EQ(reserve("b"), "b (2).png");
    later();
    fs::remove(temp / "a.png");
    temp.write("c (2).png", "");
    // Only "a (2).png" was reserved earlier, so once the file is gone nothing holds a.png. For
    // "c", the plain name is free at first; then c.png is reserved and "c (2).png" is on disk,
    // which leaves 3.
    EXPECT_EQ(reserve("a"), "a.png");
    EXPECT_EQ(reserve("c"), "c.png");
    EXPECT_EQ(reserve("c"), "c (3).png");
    // A result placed and released stays taken: it is on disk now.
    const Outcome placed = names.reserve(temp.path(), "d", "png", ConflictPolicy::rename);
    // The order is write, placed, release: the name is on disk before its reservation ends, so
    // there is no moment when another call could get d.png.
    temp.write("d.png", "");
    names.placed(placed.url);
    names.release(placed.url);
    EXPECT_EQ(reserve("d"), "d (2).png");
    // Told that the folder held a name it did not know, it lists afresh.
    names.forget(temp.path());
    EXPECT_EQ(reserve("e"), "e.png");
    // A folder replaced by another of the same name is listed anew.
    later();
    fs::remove_all(temp.path());
    fs::create_directory(temp.path());
    temp.write("f.png", "");
    // The listing of the removed folder must not be reused for the new one at the same path, or
    // f.png would be handed out although it exists.
    EXPECT_EQ(reserve("f"), "f (2).png");
}
