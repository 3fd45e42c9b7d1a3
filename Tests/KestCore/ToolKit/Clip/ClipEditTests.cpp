// test-label: clipmodel
#include "KestCore/Platform/Records/Json.hpp"
#include "KestCore/Platform/Text/UUID.hpp"
#include "KestCore/ToolKit/Clip/ClipEdit.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace KestCore;

namespace {

// Volume 1 and not muted. A new id is made on each call, so two pieces with the same numbers still
// compare unequal, and an expected piece has to borrow the id of the real one.
ClipPiece piece(double start, double end, double speed = 1, double gap = 0) {
    return ClipPiece{makeUUID(), start, end, speed, 1, false, gap};
}

// The source length of 100 s is longer than any range used with this helper, so the end of the
// source does not limit a test by accident.
ClipEdit edit(std::vector<ClipPiece> pieces, bool magnet, double trailing = 0) {
    ClipEdit out;
    out.sourceDuration = 100;
    out.pieces = std::move(pieces);
    out.magnet = magnet;
    out.trailing = trailing;
    return out;
}

} // namespace

TEST(ClipEdit, NewAndFreshEdits) {
    const ClipEdit blank;
    EXPECT_EQ(blank.sourceDuration, 0);
    EXPECT_TRUE(blank.pieces.empty());
    EXPECT_TRUE(blank.magnet);
    EXPECT_EQ(blank.musicVolume, 0.5);
    EXPECT_EQ(blank.outputDuration(), 0);

    const ClipEdit fresh = ClipEdit::fresh(12.5);
    ASSERT_EQ(fresh.pieces.size(), 1u);
    EXPECT_TRUE(isUUID(fresh.pieces[0].id));
    // The id takes part in the comparison and is random, so it is copied from the result; the
    // other fields are the real check.
    EXPECT_EQ(fresh.pieces[0], (ClipPiece{fresh.pieces[0].id, 0, 12.5, 1, 1, false, 0}));
    EXPECT_EQ(fresh.outputDuration(), 12.5);
    EXPECT_NE(ClipEdit::fresh(1).pieces[0].id, ClipEdit::fresh(1).pieces[0].id);

    // Trailing counts only with the magnet off, also without pieces.
    ClipEdit empty;
    empty.trailing = 4;
    EXPECT_EQ(empty.outputDuration(), 0);
    empty.magnet = false;
    EXPECT_EQ(empty.outputDuration(), 4);

    // A piece whose end lies before its start lasts nothing, never less.
    EXPECT_EQ(piece(5, 3).outputLength(), 0);
    // Four seconds of source at speed 2 last two seconds of output.
    EXPECT_EQ(piece(10, 14, 2).outputLength(), 2);
}

TEST(ClipEdit, SegmentsAndDurationWithAndWithoutMagnet) {
    struct Row {
        bool magnet;
        double secondStart, secondGapStart, duration;
    };
    // With the magnet off the length is 2 + gap 1 + 3 + trailing 4 = 10, and the second piece
    // starts at 3. With it on, gap and trailing drop out: 2 + 3 = 5, and the start falls on
    // gapStart, 2.
    for (const Row& row : {Row{false, 3, 2, 10}, Row{true, 2, 2, 5}}) {
        const ClipEdit e = edit({piece(0, 2), piece(5, 8, 1, 1)}, row.magnet, 4);
        const auto s = e.segments();
        ASSERT_EQ(s.size(), 2u);
        EXPECT_EQ(s[0].index, 0);
        EXPECT_EQ(s[0].gapStart, 0);
        EXPECT_EQ(s[0].start, 0);
        EXPECT_EQ(s[1].index, 1);
        EXPECT_EQ(s[1].gapStart, row.secondGapStart);
        EXPECT_EQ(s[1].start, row.secondStart);
        EXPECT_EQ(s[1].piece, e.pieces[1]);
        EXPECT_EQ(e.outputDuration(), row.duration) << "magnet " << row.magnet;
    }
}

TEST(ClipEdit, OutputTimeMapsToSourceTime) {
    ClipEdit e = edit({piece(10, 14, 2)}, false, 1);
    struct Row {
        double output;
        std::optional<double> source;
    };
    // The piece plays source 10 to 14 at speed 2, so it fills output 0 to 2, and output 1.5 is
    // source 10 + 1.5 × 2 = 13. The end itself still maps, and so does a rounding error of 1e-10
    // past it. Output 2.5 lies in the trailing second, where there is no source; negative times
    // and NaN give nothing either.
    for (const Row& row : {Row{0, 10}, Row{1.5, 13}, Row{2, 14}, Row{2 + 1e-10, 14 + 2e-10}, Row{2.5, std::nullopt},
                           Row{-0.1, std::nullopt}, Row{std::nan(""), std::nullopt}}) {
        const auto got = e.sourceTimeAtOutput(row.output);
        // The assertion stops the test before a missing expected value could be read below.
        ASSERT_EQ(got.has_value(), row.source.has_value()) << row.output;
        if (got) {
            EXPECT_NEAR(*got, *row.source, 1e-12) << row.output;
        }
    }

    // A border between two pieces belongs to the later one; a gap belongs to none.
    ClipEdit two = edit({piece(0, 1), piece(5, 6), piece(8, 9, 1, 0.5)}, false);
    EXPECT_EQ(two.segmentAtOutput(1)->index, 1);
    EXPECT_EQ(two.sourceTimeAtOutput(1), 5);
    // The third piece has a gap of 0.5, so output 2 to 2.5 is empty and 2.2 finds no segment.
    EXPECT_FALSE(two.segmentAtOutput(2.2));
    EXPECT_EQ(two.segmentAtOutput(3)->index, 2);
    EXPECT_EQ(two.segmentAtOutput(3)->gapStart, 2);
    two.magnet = true;
    // With the magnet on the third piece moves up from 2.5 to 2, so output 2.25 is a quarter
    // second into it: 8 + 0.25.
    EXPECT_EQ(two.sourceTimeAtOutput(2.25), 8.25);
}

TEST(ClipEdit, SplitNeedsTwentiethOfASecondOnEachSide) {
    struct Row {
        double at;
        bool splits;
    };
    // The piece is one second long at speed 1, and the magnet hides its gap, so output and source
    // time agree here. A cut at 0.05 leaves exactly the least allowed on the left, 0.95 the same
    // on the right, while 0.04 and 0.96 leave too little.
    for (const Row& row : {Row{0.05, true}, Row{0.04, false}, Row{0.95, true}, Row{0.96, false}, Row{1.0, false},
                           Row{0.0, false}}) {
        ClipEdit e = edit({piece(0, 1, 1, 0.5)}, true);
        const ClipEdit before = e;
        const auto id = e.split(row.at);
        EXPECT_EQ(id.has_value(), row.splits) << row.at;
        if (!row.splits) {
            // A refused split must leave the whole edit untouched, not just the number of pieces.
            EXPECT_EQ(e, before);
            continue;
        }
        ASSERT_EQ(e.pieces.size(), 2u);
        // The left part keeps the old id and the gap before it. The right part gets the returned
        // id and a gap of 0; a copied gap would push it away from the left part once the magnet is
        // off.
        EXPECT_EQ(e.pieces[0], (ClipPiece{before.pieces[0].id, 0, row.at, 1, 1, false, 0.5}));
        EXPECT_EQ(e.pieces[1], (ClipPiece{*id, row.at, 1, 1, 1, false, 0}));
        EXPECT_NE(*id, before.pieces[0].id);
    }

    // The split point is in source time, through the piece's speed; speed, volume and mute travel.
    ClipEdit fast = edit({piece(10, 14, 2)}, true);
    fast.pieces[0].volume = 1.5;
    fast.pieces[0].muted = true;
    ASSERT_TRUE(fast.split(0.5));
    // Half a second of output at speed 2 is one second of source, so the cut lies at 10 + 1 = 11,
    // not at 10.5.
    EXPECT_EQ(fast.pieces[0].end, 11);
    EXPECT_EQ(fast.pieces[1].start, 11);
    EXPECT_EQ(fast.pieces[1].speed, 2);
    EXPECT_EQ(fast.pieces[1].volume, 1.5);
    EXPECT_TRUE(fast.pieces[1].muted);

    // Inside a gap nothing happens.
    ClipEdit gapped = edit({piece(0, 1), piece(2, 3, 1, 2)}, false);
    const ClipEdit before = gapped;
    // The second piece has a gap of 2, so output 1 to 3 is empty and 2 lies in its middle.
    EXPECT_FALSE(gapped.split(2));
    EXPECT_EQ(gapped, before);
}

TEST(ClipEdit, DeleteMovesTheFootprint) {
    // Deleting the only piece or an unknown id changes nothing.
    ClipEdit one = edit({piece(0, 3)}, false);
    ClipEdit same = one;
    one.delete_(one.pieces[0].id);
    one.delete_(makeUUID());
    EXPECT_EQ(one, same);

    // The last of three with the magnet off: the output keeps its length through `trailing`.
    ClipEdit three = edit({piece(0, 1), piece(2, 3, 1, 1), piece(4, 8, 2, 0.5)}, false, 1);
    // The length is 1 + (1 + 1) + (0.5 + 2) + 1 = 6.5. Deleting the last piece adds its gap of 0.5
    // and its two seconds of output to the trailing 1, which gives 3.5, and 1 + 2 + 3.5 is 6.5
    // again.
    const double duration = three.outputDuration();
    three.delete_(three.pieces[2].id);
    ASSERT_EQ(three.pieces.size(), 2u);
    EXPECT_EQ(three.trailing, 3.5);
    EXPECT_EQ(three.outputDuration(), duration);

    // A middle piece: the next one's gap takes it, so it stays where it was.
    ClipEdit middle = edit({piece(0, 1), piece(2, 3, 1, 1), piece(4, 8, 2, 0.5)}, false);
    // The third piece starts at 1 + 1 + 1 + 0.5 = 3.5. After the deletion its gap is its own 0.5
    // plus the deleted gap of 1 and length of 1, so 2.5, and 1 + 2.5 is 3.5 as before.
    const double thirdStart = middle.segments()[2].start;
    middle.delete_(middle.pieces[1].id);
    EXPECT_EQ(middle.pieces[1].gapBefore, 2.5);
    EXPECT_EQ(middle.segments()[1].start, thirdStart);
    middle.magnet = true;
    // The grown gap does not count with the magnet on, so the piece closes up to the end of the
    // first one.
    EXPECT_EQ(middle.segments()[1].start, 1);
}

TEST(ClipEdit, UpdateClampsAndRefusesNonFinitePositions) {
    const double inf = std::numeric_limits<double>::infinity();
    struct Row {
        double speed, volume, wantSpeed, wantVolume;
    };
    // Speed is held within 0.25 to 4 and volume within 0 to 2, so the infinities land on the
    // limits. NaN has no nearest limit and becomes speed 1 and volume 0. Without this a speed of
    // NaN would make the output length NaN too.
    for (const Row& row : {Row{10, -1, 4, 0}, Row{0.1, 3, 0.25, 2}, Row{std::nan(""), std::nan(""), 1, 0},
                           Row{inf, inf, 4, 2}, Row{-inf, -inf, 0.25, 0}, Row{1.5, 0.7, 1.5, 0.7}}) {
        ClipEdit e = edit({piece(0, 4)}, true);
        e.update(e.pieces[0].id, [&](ClipPiece& p) {
            p.speed = row.speed;
            p.volume = row.volume;
        });
        EXPECT_EQ(e.pieces[0].speed, row.wantSpeed) << row.speed;
        EXPECT_EQ(e.pieces[0].volume, row.wantVolume) << row.volume;
        EXPECT_TRUE(std::isfinite(e.outputDuration()));
    }

    // Positions are the caller's, unless they are not numbers at all.
    ClipEdit e = edit({piece(0, 4)}, true);
    // A start after the end is accepted as it stands and simply lasts nothing.
    e.update(e.pieces[0].id, [](ClipPiece& p) { p.end = 2; p.start = 3; });
    EXPECT_EQ(e.pieces[0].start, 3);
    EXPECT_EQ(e.outputDuration(), 0);
    for (double bad : {std::nan(""), inf}) {
        const ClipEdit before = e;
        // One position that is not finite drops the whole change, so the valid volume of 0.2 set
        // along with it must not remain either.
        e.update(e.pieces[0].id, [&](ClipPiece& p) { p.end = bad; p.volume = 0.2; });
        e.update(e.pieces[0].id, [&](ClipPiece& p) { p.gapBefore = bad; });
        EXPECT_EQ(e, before);
    }
    // An unknown id changes nothing; only the first piece with the id is changed.
    const ClipEdit before = e;
    e.update(makeUUID(), [](ClipPiece& p) { p.speed = 2; });
    EXPECT_EQ(e, before);
}

TEST(ClipEdit, InspectorMappings) {
    struct Row {
        double position, speed;
    };
    // The middle of the slider is speed 1 and the ends are 0.25 and 4. The values fit 4^(2p − 1)
    // in steps of 0.05: position 0.3 gives about 0.574, then 0.55. Right beside the middle the
    // speed holds at 1, as 0.51 shows, and positions outside 0 to 1 act as the ends.
    for (const Row& row : {Row{0.5, 1}, Row{0.52, 1.05}, Row{0, 0.25}, Row{1, 4}, Row{0.51, 1}, Row{0.75, 2},
                           Row{0.3, 0.55}, Row{-1, 0.25}, Row{2, 4}})
        EXPECT_DOUBLE_EQ(ClipControls::speedForPosition(row.position), row.speed) << row.position;
    EXPECT_DOUBLE_EQ(ClipControls::positionForSpeed(1), 0.5);
    EXPECT_DOUBLE_EQ(ClipControls::positionForSpeed(4), 1);
    EXPECT_DOUBLE_EQ(ClipControls::positionForSpeed(0.25), 0);
    // Percent is divided by 100 and held within 0 to 2, the same range that update keeps for
    // volumes.
    EXPECT_DOUBLE_EQ(ClipControls::volumeForPercent(150), 1.5);
    EXPECT_DOUBLE_EQ(ClipControls::volumeForPercent(250), 2);
    EXPECT_DOUBLE_EQ(ClipControls::volumeForPercent(-5), 0);
}

TEST(ClipEdit, MediaOptionsCarryOnlyWhatTheQueueRenders) {
    ClipEdit e = edit({piece(1, 3, 2, 5), piece(4, 6)}, false, 9);
    e.pieces[0].volume = 1.5;
    e.pieces[0].muted = true;
    e.pieces[1].volume = 0.5;
    e.fadeOut = 2;
    e.musicVolume = 0.9;
    e.music = "/music/song one.mp3";
    e.loopMusic = true;
    const MediaOptions o = e.mediaOptions();
    ASSERT_TRUE(o.parts);
    ASSERT_EQ(o.parts->size(), 2u);
    // A muted piece becomes a part of volume 0, whatever its own volume of 1.5. Its gap of 5 has
    // no place in the part.
    EXPECT_EQ((*o.parts)[0], (ClipPart{1, 3, 2, 0}));
    EXPECT_EQ((*o.parts)[1], (ClipPart{4, 6, 1, 0.5}));
    EXPECT_FALSE(o.closeGaps);
    EXPECT_FALSE(o.fadeIn);
    EXPECT_EQ(o.fadeOut, 2);
    EXPECT_EQ(o.music, "/music/song one.mp3");
    EXPECT_TRUE(o.loopMusic);
    // The rest is the default options, whatever the edit's gaps, trailing and music volume.
    MediaOptions expected;
    // Comparing complete options, built from defaults plus the few fields named here, also catches
    // a field that mediaOptions sets without being asked, which the checks above would miss.
    expected.parts = o.parts;
    expected.closeGaps = false;
    expected.fadeOut = 2;
    expected.music = o.music;
    expected.loopMusic = true;
    EXPECT_EQ(o, expected);
}

TEST(ClipPiece, JsonIsStrict) {
    const ClipPiece p{makeUUID(), 1.5, 3, 2, 0.5, true, 0.25};
    EXPECT_EQ(ClipPiece::parse(p.json()), p);
    // Seven keys, one for each field; a further key would also have to be accepted by the strict
    // parser below.
    EXPECT_EQ(JsonText::parse(p.json()).size(), 7u);

    const std::string id = p.id;
    // Six of the seven keys, without "muted" and without braces, so the cases below can add a
    // right value, a wrong one or none.
    const std::string good = R"("id":")" + id + R"(","start":0,"end":1,"speed":1,"volume":1,"gapBefore":0)";
    EXPECT_EQ(ClipPiece::parse("{" + good + R"(,"muted":false})").end, 1);
    // Each text breaks one rule: a key missing, a key too many, a value of the wrong type, an id
    // that is no UUID, or no object at all. Nothing is converted, so 0 is not false and "0" is not
    // a number.
    for (const std::string& bad : std::vector<std::string>{
             "{" + good + "}",                                   // no "muted"
             "{" + good + R"(,"muted":0})",                      // a number for a boolean
             "{" + good + R"(,"muted":false,"extra":1})",       // a key of no piece
             R"({"id":"not-a-uuid","start":0,"end":1,"speed":1,"volume":1,"muted":false,"gapBefore":0})",
             R"({"id":7,"start":0,"end":1,"speed":1,"volume":1,"muted":false,"gapBefore":0})",
             R"({"id":")" + id + R"(","start":"0","end":1,"speed":1,"volume":1,"muted":false,"gapBefore":0})",
             R"({"id":")" + id + R"(","start":0,"end":null,"speed":1,"volume":1,"muted":false,"gapBefore":0})",
             R"({"id":")" + id + R"(","start":0,"end":1,"volume":1,"muted":false,"gapBefore":0})",
             std::string("[1,2]"),
         })
        EXPECT_THROW(ClipPiece::parse(bad), JsonError) << bad;
}
