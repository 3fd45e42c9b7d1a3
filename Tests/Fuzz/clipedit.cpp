// The clip edit under random sequences of split, delete, update, magnet flips and silence
// removal: it always keeps a piece, its length stays a number, output time maps consistently
// into the pieces, and no two pieces share an id.
#include "Fuzz/FuzzInput.hpp"
#include "KestCore/ToolKit/Clip/ClipEdit.hpp"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <set>

using namespace KestCore;

namespace {

// Turns the fuzz input into choices. Past the end byte gives 0, so a step begun on the last byte
// can still finish all its draws.
struct Reader {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    bool more() const { return at < size; }
    uint8_t byte() { return at < size ? data[at++] : 0; }
    // Mostly ordinary values, sometimes the hostile ones.
    double number(double scale) {
        // The first byte picks the kind: 5 of 16 values give NaN, an infinity, a negative or zero,
        // the other 11 a value from 0 to scale. Two bytes of 255 make 65535 and so exactly scale.
        const uint8_t kind = byte();
        switch (kind % 16) {
        case 0: return std::numeric_limits<double>::quiet_NaN();
        case 1: return std::numeric_limits<double>::infinity();
        case 2: return -std::numeric_limits<double>::infinity();
        case 3: return -scale * byte() / 255.0;
        case 4: return 0;
        default: return scale * (byte() * 256 + byte()) / 65535.0;
        }
    }
};

// Aborts on a broken rule, which the fuzzer records as a crash.
void check(const ClipEdit& e) {
    if (e.pieces.empty()) std::abort();
    const double total = e.outputDuration();
    if (!std::isfinite(total)) std::abort();
    std::set<std::string> ids;
    for (const ClipPiece& p : e.pieces)
        if (!ids.insert(p.id).second) std::abort();
    for (const ClipSegment& s : e.segments()) {
        // The middle keeps clear of the borders where two segments meet: start 10 and output
        // length 4 give 12.
        const double mid = s.start + s.piece.outputLength() / 2;
        const auto found = e.segmentAtOutput(mid);
        const auto source = e.sourceTimeAtOutput(mid);
        if (found.has_value() != source.has_value()) std::abort();
        // Only a segment without length may have no piece at its middle.
        if (!found) {
            if (s.end() > s.start) std::abort();
            continue;
        }
        // The segment found need not be s, but it must contain mid; the small allowance at the end
        // is for rounding.
        if (found->start > mid || mid > found->end() + 1e-9) {
            fprintf(stderr, "mid %.17g seg %d %.17g %.17g found %d %.17g %.17g\n", mid, s.index, s.start, s.end(), found->index, found->start, found->end());
            std::abort();
        }
        // With a piece starting at 20, speed 2 and a segment starting at 10, mid 12 maps to 24.
        // The comparison is exact, so this formula has to round just as sourceTimeAtOutput does.
        const double back = found->piece.start + (mid - found->start) * found->piece.speed;
        if (back != *source) std::abort();
    }
}

} // namespace

// Each step draws one of six edits from the input and checks the result at once, so an abort
// points at the edit that broke a rule. At most 200 steps run per input.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Reader in{data, size};
    ClipEdit e = ClipEdit::fresh(60);
    for (int steps = 0; in.more() && steps < 200; ++steps) {
        // The remainder needs at least one piece, which check has confirmed after each earlier
        // step.
        const auto pick = [&] { return e.pieces[in.byte() % e.pieces.size()].id; };
        switch (in.byte() % 6) {
        // The extra 1 lets the split point fall past the end as well.
        case 0: e.split(in.number(e.outputDuration() + 1)); break;
        case 1: e.delete_(pick()); break;
        case 2: {
            const std::string id = pick();
            const uint8_t field = in.byte();
            // One byte serves twice: its parity picks the scale, its remainder by 5 the member. 6
            // gives scale 80 and volume, 5 gives scale 4 and speed; as 5 is odd, each member meets
            // both scales.
            const double value = in.number(field % 2 ? 4 : 80);
            e.update(id, [&](ClipPiece& p) {
                switch (field % 5) {
                case 0: p.speed = value; break;
                case 1: p.volume = value; break;
                case 2: p.start = value; break;
                case 3: p.end = value; break;
                default: p.gapBefore = value; break;
                }
            });
            break;
        }
        case 3: e.magnet = !e.magnet; break;
        case 4: {
            std::vector<ClipRange> ranges(in.byte() % 8);
            // Up to seven ranges, whose ends may be reversed, equal or not finite.
            for (ClipRange& r : ranges) r = {in.number(70), in.number(70)};
            e.removeSilence(ranges, in.number(0.5), in.number(1));
            break;
        }
        default: {
            // The editor sets the trailing gap only from finite lengths.
            const double trailing = in.number(10);
            if (std::isfinite(trailing) && trailing >= 0) e.trailing = trailing;
            break;
        }
        }
        check(e);
    }
    return 0;
}
