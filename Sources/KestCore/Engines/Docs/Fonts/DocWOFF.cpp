/*
 * Turns a font model into WOFF or WOFF2 bytes and back. Both writers serialise the font with
 * `build`, read its tables back through `directory` and wrap those: `woff` packs each table with
 * zlib, `woff2` joins them into one brotli stream. On the way into WOFF2, `transformGlyf` splits
 * outlines into seven streams, and `rebuildGlyf` is its mirror, so stream order and number
 * encodings have to change in both together. Readers throw `DocError` on damaged input; `unwoff2`
 * can also return no font.
 */
#include "KestCore/Engines/Docs/Fonts/DocWOFF.hpp"

#include "KestCore/Engines/Docs/Core/DocDeflate.hpp"
#include "KestCore/Formats/DocError.hpp"

#include <map>

namespace KestCore::DocSFNT {

namespace {

constexpr std::size_t woffHeader = 44;
constexpr std::size_t woffEntry = 20;
constexpr std::size_t woff2Header = 48;
// An exclusive bound of 256 MiB: `unwoff` holds each table's declared length below it, `unwoff2`
// the sum of all the lengths, in both cases before decompressing.
constexpr std::uint32_t maxTable = 0x10000000;

// The outer `% 4` makes an aligned size add nothing: size 5 gets 3 zero bytes, size 8 gets 0 and
// not 4.
void pad4(std::string& out) { out.append((4 - out.size() % 4) % 4, '\0'); }

// Owns no bytes; `woff` keeps the built file in a local for as long as it uses these views.
struct Built {
    std::string_view tag; // four bytes
    std::string_view data;
};

// The tables of the built file in its (sorted) order; a tag met twice takes
// the first table of that tag, as a reader of the built file would.
std::vector<Built> builtTables(std::string_view built) {
    const std::vector<TableView> views = directory(built);
    std::map<std::string_view, std::string_view> first;
    for (const TableView& view : views) first.emplace(view.tag, view.data);
    std::vector<Built> tables;
    tables.reserve(views.size());
    // The list keeps its length even with repeated tags: the second entry of a tag stays, but
    // carries the first one's data.
    for (const TableView& view : views) tables.push_back({view.tag, first[view.tag]});
    return tables;
}

// The glyf and loca tables in the transformed form: glyph data split into
// like-with-like streams, which brotli packs far better than the tables.
class GlyfReader {
public:
    // A cursor over big-endian data. `u8` and `u16` do no bounds check, so callers ask `has`
    // first.
    explicit GlyfReader(std::string_view data) : data_(data) {}
    // The position is compared first because `skip` may move past the end, and the unsigned
    // subtraction would then wrap to a huge number.
    bool has(std::size_t n) const { return pos_ <= data_.size() && data_.size() - pos_ >= n; }
    std::uint8_t u8() { return static_cast<std::uint8_t>(data_[pos_++]); }
    std::uint16_t u16() {
        const std::uint16_t value = be16(data_, pos_);
        pos_ += 2;
        return value;
    }
    std::size_t pos() const { return pos_; }
    void skip(std::size_t n) { pos_ += n; }

private:
    std::string_view data_;
    std::size_t pos_ = 0;
};

// 255UInt16: one byte below 253, a marker and one byte up to 761, else a
// marker and two bytes.
void put255(std::uint32_t value, std::string& out) {
    if (value < 253) {
        out.push_back(static_cast<char>(value));
    } else if (value < 506) {
        out.push_back(static_cast<char>(255));
        out.push_back(static_cast<char>(value - 253));
    } else if (value < 762) {
        out.push_back(static_cast<char>(254));
        out.push_back(static_cast<char>(value - 506));
    } else {
        out.push_back(static_cast<char>(253));
        put16(value, out);
    }
}

// One point as a flag byte (bit 7: off the curve) and the fewest extra
// bytes of the triplet encoding.
void putTriplet(int dx, int dy, bool onCurve, std::string& flags, std::string& glyphs) {
    const int ax = dx < 0 ? -dx : dx;
    const int ay = dy < 0 ? -dy : dy;
    // For the two-axis forms, bit 0 set means x is not negative and bit 1 that y is not negative.
    // The bases 20, 84, 120 and 124 are multiples of 4, so these bits survive the addition and
    // `rebuildGlyf` can test them on the whole flag.
    const int xSign = dx < 0 ? 0 : 1;
    const int ySign = dy < 0 ? 0 : 2;
    const int both = xSign + ySign;
    int flag = 0;
    auto push = [&](int byte) { glyphs.push_back(static_cast<char>(byte)); };
    // The forms are tried from the shortest up. A move along y alone keeps the high bits of its
    // size in the flag: dy = -300 gives flag 2 and byte 44, read back as 256 + 44 with bit 0 clear
    // for minus.
    if (dx == 0 && ay < 1280) {
        flag = ((ay >> 8) << 1) + (dy < 0 ? 0 : 1);
        push(ay & 0xFF);
    } else if (dy == 0 && ax < 1280) {
        flag = 10 + ((ax >> 8) << 1) + xSign;
        push(ax & 0xFF);
    } else if (ax <= 64 && ay <= 64) {
        flag = 20 + ((ax - 1) & 0x30) + (((ay - 1) & 0x30) >> 2) + both;
        push((((ax - 1) & 0x0F) << 4) | ((ay - 1) & 0x0F));
    } else if (ax <= 768 && ay <= 768) {
        // Three 256-wide bands per axis, x in steps of 12 and y in steps of 4. For (300, 600) the
        // bands are 1 and 2, so the flag is 84 + 12 + 8 + 3 = 107, followed by the bytes 43 and
        // 87.
        flag = 84 + 12 * ((ax - 1) >> 8) + 4 * ((ay - 1) >> 8) + both;
        push((ax - 1) & 0xFF);
        push((ay - 1) & 0xFF);
    } else if (ax < 4096 && ay < 4096) {
        flag = 120 + both;
        // Two 12-bit sizes share three bytes; the middle byte holds the low four bits of x and the
        // high four of y.
        push(ax >> 4);
        push(((ax & 0x0F) << 4) | (ay >> 8));
        push(ay & 0xFF);
    } else {
        flag = 124 + both;
        push(ax >> 8);
        push(ax & 0xFF);
        push(ay >> 8);
        push(ay & 0xFF);
    }
    flags.push_back(static_cast<char>(flag | (onCurve ? 0 : 0x80)));
}

// Shared by all glyphs of a font, which append in glyph order. Nothing marks where a glyph ends,
// so one value too many or too few in a stream shifts what the decoder reads for the glyphs after
// it.
struct GlyfStreams {
    std::string contours, points, flags, glyphs, composites, boxes, instructions;
};

// A simple glyph of `contours` contours into the streams; false when it does
// not parse. The bounding box is stored only when the points do not give it.
bool transformSimple(std::string_view glyph, int contours, GlyfStreams& s, std::string& box) {
    GlyfReader in(glyph);
    // Passes the contour count and the four box values; `transformGlyf` has made sure these 10
    // bytes are there.
    in.skip(10);
    // Room for one end point per contour and the instruction length that follows them.
    if (!in.has(2 * static_cast<std::size_t>(contours) + 2)) return false;
    int last = -1;
    for (int c = 0; c < contours; ++c) {
        const int end = in.u16();
        // End points have to rise strictly, so each contour has at least one point; `rebuildGlyf`
        // rejects a contour of zero points. The stream takes counts, not indices: ends 3 and 7 are
        // written as 4 and 4.
        if (end <= last) return false;
        put255(static_cast<std::uint32_t>(end - last), s.points);
        last = end;
    }
    const std::size_t points = static_cast<std::size_t>(last) + 1;
    const std::uint16_t instructionLength = in.u16();
    if (!in.has(instructionLength)) return false;
    const std::string_view instructions = glyph.substr(in.pos(), instructionLength);
    in.skip(instructionLength);
    std::vector<std::uint8_t> flags;
    flags.reserve(points);
    while (flags.size() < points) {
        if (!in.has(1)) return false;
        const std::uint8_t flag = in.u8();
        // A flag with bit 0x08 is followed by a count of further uses, so one flag can stand for
        // up to 256 points. Runs are expanded here, as the streams carry one flag per point.
        std::size_t times = 1;
        if (flag & 0x08) {
            if (!in.has(1)) return false;
            times += in.u8();
        }
        // A run that goes past the last point is refused, so `flags` ends with exactly one entry
        // per point.
        if (flags.size() + times > points) return false;
        flags.insert(flags.end(), times, flag);
    }
    std::vector<int> dx(points), dy(points);
    // Reads one axis for all points. With the short bit, a one-byte size follows and the second
    // bit is its sign; without it, the second bit means no change and no bytes, and otherwise a
    // signed 16-bit delta follows.
    auto coordinates = [&](std::vector<int>& deltas, std::uint8_t shortBit, std::uint8_t sameBit) {
        for (std::size_t k = 0; k < points; ++k) {
            const std::uint8_t flag = flags[k];
            if (flag & shortBit) {
                if (!in.has(1)) return false;
                const int value = in.u8();
                deltas[k] = (flag & sameBit) ? value : -value;
            } else if (flag & sameBit) {
                deltas[k] = 0;
            } else {
                if (!in.has(2)) return false;
                deltas[k] = static_cast<std::int16_t>(in.u16());
            }
        }
        return true;
    };
    // All x deltas lie before all y deltas, so the order of the two calls matters; `||` keeps it
    // and stops at the first failure.
    if (!coordinates(dx, 0x02, 0x10) || !coordinates(dy, 0x04, 0x20)) return false;
    // The deltas are summed to absolute positions just to find the bounding box; the triplets take
    // the deltas themselves. Off-curve points count towards the box too, as they do in
    // `rebuildGlyf`.
    int x = 0, y = 0;
    int xMin = 0, yMin = 0, xMax = 0, yMax = 0;
    for (std::size_t k = 0; k < points; ++k) {
        x += dx[k];
        y += dy[k];
        if (k == 0 || x < xMin) xMin = x;
        if (k == 0 || x > xMax) xMax = x;
        if (k == 0 || y < yMin) yMin = y;
        if (k == 0 || y > yMax) yMax = y;
        putTriplet(dx[k], dy[k], (flags[k] & 0x01) != 0, s.flags, s.glyphs);
    }
    // The instruction length goes into the glyph stream after the last triplet, where
    // `rebuildGlyf` looks for it; the instruction bytes go to their own stream.
    put255(instructionLength, s.glyphs);
    s.instructions += instructions;
    // Bytes 2 to 9 hold xMin, yMin, xMax and yMax. If all four match the computed values, `box`
    // stays empty and the decoder works them out again.
    const auto stored = [&](std::size_t at) { return static_cast<std::int16_t>(be16(glyph, at)); };
    if (stored(2) != xMin || stored(4) != yMin || stored(6) != xMax || stored(8) != yMax)
        box.assign(glyph.substr(2, 8));
    return true;
}

// Past a composite glyph's component records; false when they run short.
// `instructions`: whether any record says instructions follow.
bool skipComponents(GlyfReader& in, bool& instructions) {
    bool more = true;
    while (more) {
        if (!in.has(4)) return false;
        const std::uint16_t flags = in.u16();
        in.skip(2);
        // Two arguments of a byte or a word each, then an optional scale of one, two or four
        // 16-bit values. The scale bits are tested in a fixed order, and the first one set decides
        // the size.
        std::size_t rest = (flags & 0x0001) ? 4 : 2;
        if (flags & 0x0008) rest += 2;
        else if (flags & 0x0040) rest += 4;
        else if (flags & 0x0080) rest += 8;
        if (!in.has(rest)) return false;
        in.skip(rest);
        instructions = instructions || (flags & 0x0100) != 0;
        // The record itself says whether another follows. Each turn consumes at least six bytes,
        // so damaged data runs out of input and does not loop forever.
        more = (flags & 0x0020) != 0;
    }
    return true;
}

// A composite glyph's component records as they stand, its instructions
// apart; its bounding box is always stored.
bool transformComposite(std::string_view glyph, GlyfStreams& s) {
    GlyfReader in(glyph);
    in.skip(10);
    bool instructions = false;
    if (!skipComponents(in, instructions)) return false;
    // Just the records: the contour count and the box in the first 10 bytes are written by
    // `transformGlyf`.
    s.composites += glyph.substr(10, in.pos() - 10);
    if (instructions) {
        if (!in.has(2)) return false;
        const std::uint16_t length = in.u16();
        if (!in.has(length)) return false;
        put255(length, s.glyphs);
        s.instructions += glyph.substr(in.pos(), length);
    }
    return true;
}

// Gives nothing when the outlines can't be carried over, and `woff2` then stores both tables as
// they are. Half-filled streams do no harm, since they are local and dropped on such a return.
std::optional<std::string> transformGlyf(std::string_view glyf, std::string_view loca, std::string_view head,
                                         std::string_view maxp) {
    // Enough bytes for the two fields read below. A font without `head` or `maxp` arrives here
    // with an empty view and also stops at this check.
    if (head.size() < 54 || maxp.size() < 6) return std::nullopt;
    const std::uint16_t numGlyphs = be16(maxp, 4);
    // 1 means 32-bit loca entries holding the offset, 0 means 16-bit entries holding half of it.
    const std::uint16_t indexFormat = be16(head, 50);
    if (indexFormat > 1) return std::nullopt;
    const std::size_t step = indexFormat == 1 ? 4 : 2;
    // The decoder rebuilds loca for exactly numGlyphs + 1 offsets.
    if (loca.size() != step * (static_cast<std::size_t>(numGlyphs) + 1)) return std::nullopt;
    // A decoder pads every glyph to 4 bytes: short offsets must still reach.
    if (indexFormat == 0 && glyf.size() + 3 * static_cast<std::size_t>(numGlyphs) > 0x1FFFE) return std::nullopt;
    auto offset = [&](std::size_t k) -> std::size_t {
        return indexFormat == 1 ? be32(loca, 4 * k) : 2 * static_cast<std::size_t>(be16(loca, 2 * k));
    };
    GlyfStreams s;
    // One bit per glyph, rounded up to whole 4-byte groups: 32 glyphs take 4 bytes, 33 take 8.
    // `rebuildGlyf` has to compute the same size to find where the boxes start.
    const std::size_t bitmapSize = ((static_cast<std::size_t>(numGlyphs) + 31) >> 5) << 2;
    std::string bitmap(bitmapSize, '\0');
    std::string boxes;
    for (std::size_t g = 0; g < numGlyphs; ++g) {
        const std::size_t start = offset(g);
        const std::size_t end = offset(g + 1);
        // Checked before `substr`, because a falling pair of offsets would wrap the unsigned
        // length.
        if (start > end || end > glyf.size()) return std::nullopt;
        const std::string_view glyph = glyf.substr(start, end - start);
        int contours = 0;
        if (!glyph.empty()) {
            if (glyph.size() < 10) return std::nullopt;
            contours = static_cast<std::int16_t>(be16(glyph, 0));
        }
        std::string box;
        if (contours > 0) {
            if (!transformSimple(glyph, contours, s, box)) return std::nullopt;
        } else if (contours == -1) {
            if (!transformComposite(glyph, s)) return std::nullopt;
            box.assign(glyph.substr(2, 8));
        } else if (contours < -1) {
            return std::nullopt;
        }
        // A glyph without contours has no outline: it is written empty.
        put16(static_cast<std::uint32_t>(static_cast<std::uint16_t>(contours)), s.contours);
        if (!box.empty()) {
            // The highest bit comes first: glyph 10 sets 0x20 in byte 1. A set bit tells the
            // decoder to take the next 8 bytes from the box stream.
            bitmap[g >> 3] = static_cast<char>(static_cast<unsigned char>(bitmap[g >> 3]) | (0x80 >> (g & 7)));
            boxes += box;
        }
    }
    s.boxes = bitmap + boxes;
    std::string out;
    const std::string* streams[] = {&s.contours,   &s.points, &s.flags,       &s.glyphs,
                                    &s.composites, &s.boxes,  &s.instructions};
    // The fixed header: four 16-bit fields and seven 32-bit stream sizes, 8 + 28 bytes.
    std::size_t total = 36;
    for (const std::string* stream : streams) total += stream->size();
    out.reserve(total);
    put16(0, out);
    // The options field. With bit 0 clear, `rebuildGlyf` expects no overlap bitmap after the
    // streams.
    put16(0, out);
    put16(numGlyphs, out);
    put16(indexFormat, out);
    for (const std::string* stream : streams) put32(static_cast<std::uint32_t>(stream->size()), out);
    for (const std::string* stream : streams) out += *stream;
    return out;
}

// The reverse of `put255`; nothing when the stream ends inside the number.
std::optional<std::uint32_t> read255(GlyfReader& in) {
    if (!in.has(1)) return std::nullopt;
    const std::uint8_t code = in.u8();
    if (code < 253) return code;
    if (code == 253) {
        if (!in.has(2)) return std::nullopt;
        return in.u16();
    }
    if (!in.has(1)) return std::nullopt;
    return in.u8() + (code == 255 ? 253U : 506U);
}

// One coordinate of a simple glyph in its shortest form; the flag bits
// that say which.
int putCoordinate(int delta, int shortBit, int sameBit, std::string& out) {
    if (delta == 0) return sameBit;
    if (delta > -256 && delta < 256) {
        out.push_back(static_cast<char>(delta > 0 ? delta : -delta));
        return shortBit | (delta > 0 ? sameBit : 0);
    }
    put16(static_cast<std::uint16_t>(delta), out);
    return 0;
}

[[noreturn]] void damagedGlyphs() { throw DocError("WOFF2 압축 데이터가 손상됐어요."); }

// The glyf and loca tables a transformed glyf table stands for; a stream
// that runs short or does not add up fails.
std::pair<std::string, std::string> rebuildGlyf(std::string_view data) {
    GlyfReader header(data);
    if (!header.has(36)) damagedGlyphs();
    header.skip(2);
    const std::uint16_t options = header.u16();
    const std::uint16_t numGlyphs = header.u16();
    const std::uint16_t indexFormat = header.u16();
    if (indexFormat > 1) damagedGlyphs();
    // In the order `transformGlyf` writes them: contour counts, point counts, flags, glyph data,
    // composites, boxes, instructions.
    std::string_view parts[7];
    std::size_t at = 36;
    for (std::string_view& part : parts) {
        const std::size_t size = be32(data, header.pos());
        header.skip(4);
        if (size > data.size() - at) damagedGlyphs(); // `at` never passes the end
        part = data.substr(at, size);
        at += size;
    }
    GlyfReader contours(parts[0]), points(parts[1]), flags(parts[2]), glyphs(parts[3]), composites(parts[4]),
        instructions(parts[6]);
    const std::size_t bitmapSize = ((static_cast<std::size_t>(numGlyphs) + 31) >> 5) << 2;
    if (parts[5].size() < bitmapSize) damagedGlyphs();
    const std::string_view bitmap = parts[5].substr(0, bitmapSize);
    GlyfReader boxes(parts[5].substr(bitmapSize));
    std::string_view overlaps;
    // The optional overlap bitmap has no size field; it lies right after the seventh stream and is
    // as long as the box bitmap.
    if (options & 1) {
        if (data.size() - at < bitmapSize) damagedGlyphs();
        overlaps = data.substr(at, bitmapSize);
    }
    auto bit = [](std::string_view map, std::size_t g) {
        return (static_cast<unsigned char>(map[g >> 3]) & (0x80 >> (g & 7))) != 0;
    };
    // `from` has to be the very view `in` was made from, since the cursor's position is used as an
    // index into it. That is why the box calls below pass the part after the bitmap.
    auto take = [](GlyfReader& in, std::string_view from, std::size_t n) {
        if (!in.has(n)) damagedGlyphs();
        const std::string_view bytes = from.substr(in.pos(), n);
        in.skip(n);
        return bytes;
    };
    std::string glyf, loca;
    // Called before each glyph and once after the last, which gives loca its numGlyphs + 1
    // entries. Halving loses nothing, as glyphs are padded to 4 bytes; a size whose half does not
    // fit 16 bits is an error.
    auto offset = [&] {
        if (indexFormat == 1) put32(static_cast<std::uint32_t>(glyf.size()), loca);
        else if (glyf.size() / 2 > 0xFFFF) damagedGlyphs();
        else put16(static_cast<std::uint32_t>(glyf.size() / 2), loca);
    };
    for (std::size_t g = 0; g < numGlyphs; ++g) {
        offset();
        if (!contours.has(2)) damagedGlyphs();
        const auto count = static_cast<std::int16_t>(contours.u16());
        const bool boxed = bit(bitmap, g);
        if (count == 0) {
            if (boxed) damagedGlyphs();
            // Nothing is appended, so the next offset equals this one, which is how loca marks an
            // empty glyph.
            continue;
        }
        if (count < -1) damagedGlyphs();
        std::string glyph;
        put16(static_cast<std::uint16_t>(count), glyph);
        if (count == -1) {
            // A composite has no points here to compute a box from, so it must bring its own.
            if (!boxed) damagedGlyphs();
            glyph += take(boxes, parts[5].substr(bitmapSize), 8);
            // `skipComponents` finds the end of this glyph's records in the shared stream, and the
            // bytes between the two positions are copied unchanged.
            const std::size_t start = composites.pos();
            bool hinted = false;
            if (!skipComponents(composites, hinted)) damagedGlyphs();
            glyph += parts[4].substr(start, composites.pos() - start);
            if (hinted) {
                const auto length = read255(glyphs);
                if (!length) damagedGlyphs();
                put16(*length, glyph);
                glyph += take(instructions, parts[6], *length);
            }
        } else {
            std::string ends;
            std::size_t total = 0;
            for (int c = 0; c < count; ++c) {
                const auto n = read255(points);
                if (!n || *n == 0) damagedGlyphs();
                total += *n;
                // At most 65536 points, so the last index, `total - 1`, still fits the 16-bit end
                // point.
                if (total > 0x10000) damagedGlyphs();
                // Counts turn back into inclusive end indices: 4 and 4 become 3 and 7.
                put16(static_cast<std::uint32_t>(total - 1), ends);
            }
            std::string flagBytes, xs, ys;
            int x = 0, y = 0, xMin = 0, yMin = 0, xMax = 0, yMax = 0;
            int lastFlag = -1, repeats = 0;
            for (std::size_t k = 0; k < total; ++k) {
                if (!flags.has(1)) damagedGlyphs();
                const std::uint8_t flag = flags.u8();
                const int f = flag & 0x7F;
                // The flag ranges follow the forms of `putTriplet`, which use one byte below 84,
                // two below 120, three below 124 and four from there on.
                const std::size_t extra = f < 84 ? 1 : f < 120 ? 2 : f < 124 ? 3 : 4;
                const std::string_view b = take(glyphs, parts[3], extra);
                // Goes through `unsigned char` because plain `char` may be signed, and bytes from
                // 0x80 up would then come out negative.
                auto u = [&](std::size_t i) { return static_cast<int>(static_cast<unsigned char>(b[i])); };
                int dx = 0, dy = 0;
                if (f < 10) {
                    dy = ((f & 14) << 7) + u(0);
                } else if (f < 20) {
                    dx = (((f - 10) & 14) << 7) + u(0);
                } else if (f < 84) {
                    const int b0 = f - 20;
                    // Adds back the one that `putTriplet` took off. Flag 37 with byte 0x34 gives
                    // b0 = 17, so dx = 1 + 16 + 3 = 20 and dy = 1 + 0 + 4 = 5; the sign step below
                    // makes dy -5.
                    dx = 1 + (b0 & 0x30) + (u(0) >> 4);
                    dy = 1 + ((b0 & 0x0C) << 2) + (u(0) & 0x0F);
                } else if (f < 120) {
                    const int b0 = f - 84;
                    dx = 1 + ((b0 / 12) << 8) + u(0);
                    dy = 1 + (((b0 % 12) >> 2) << 8) + u(1);
                } else if (f < 124) {
                    dx = (u(0) << 4) + (u(1) >> 4);
                    dy = ((u(1) & 0x0F) << 8) + u(2);
                } else {
                    dx = (u(0) << 8) + u(1);
                    dy = (u(2) << 8) + u(3);
                }
                // Sizes are unsigned up to here. One-axis forms keep their sign in bit 0 whichever
                // axis moves; the others use bit 0 for x and bit 1 for y.
                if (f < 10) {
                    if (!(f & 1)) dy = -dy;
                } else if (f < 20) {
                    if (!(f & 1)) dx = -dx;
                } else {
                    if (!(f & 1)) dx = -dx;
                    if (!(f & 2)) dy = -dy;
                }
                x += dx;
                y += dy;
                if (k == 0 || x < xMin) xMin = x;
                if (k == 0 || x > xMax) xMax = x;
                if (k == 0 || y < yMin) yMin = y;
                if (k == 0 || y > yMax) yMax = y;
                int out = (flag & 0x80) ? 0 : 0x01;
                // The overlap mark belongs on the first point's flag only. It also makes that flag
                // differ from an otherwise equal second one, so the two are not merged into a run.
                if (k == 0 && !overlaps.empty() && bit(overlaps, g)) out |= 0x40;
                // Triplets mix the axes but the glyf table keeps them apart, hence two buffers.
                // Each call writes to its own, so the order in which they run does not matter.
                out |= putCoordinate(dx, 0x02, 0x10, xs) | putCoordinate(dy, 0x04, 0x20, ys);
                // Runs of one flag are written once with a repeat count.
                if (out == lastFlag && repeats < 255) {
                    // The first repeat marks the flag with 0x08 and adds a count byte; later ones
                    // raise the count. Three flags of 0x01 become 0x09 0x02. `lastFlag` keeps the
                    // value without 0x08, so the comparison still works, and after 255 repeats a
                    // new run starts.
                    if (repeats == 0) flagBytes.back() = static_cast<char>(out | 0x08), flagBytes.push_back(0);
                    flagBytes.back() = static_cast<char>(++repeats);
                } else {
                    flagBytes.push_back(static_cast<char>(out));
                    lastFlag = out;
                    repeats = 0;
                }
            }
            // Read after the last triplet, since both come from the glyph stream; any earlier and
            // it would take triplet bytes for a length.
            const auto length = read255(glyphs);
            if (!length) damagedGlyphs();
            if (boxed) {
                glyph += take(boxes, parts[5].substr(bitmapSize), 8);
            } else {
                for (const int v : {xMin, yMin, xMax, yMax}) put16(static_cast<std::uint16_t>(v), glyph);
            }
            // From here the glyph follows the table's own layout: end points, instruction length,
            // instructions, flags, x deltas, y deltas.
            glyph += ends;
            put16(*length, glyph);
            glyph += take(instructions, parts[6], *length);
            glyph += flagBytes;
            glyph += xs;
            glyph += ys;
        }
        glyf += glyph;
        // The padding can add up to 3 bytes per glyph, which is the growth `transformGlyf` allows
        // for before it accepts short offsets.
        glyf.append((4 - glyf.size() % 4) % 4, '\0');
    }
    offset();
    return {std::move(glyf), std::move(loca)};
}

} // namespace

std::string woff(const Font& font) {
    const std::string built = build(font);
    const std::vector<Built> tables = builtTables(built);
    const std::size_t start = woffHeader + woffEntry * tables.size();
    // Header and directory are filled in once the tables are in.
    std::string out(start, '\0');
    out.reserve(start + built.size());
    for (std::size_t k = 0; k < tables.size(); ++k) {
        const Built& table = tables[k];
        const std::string packed = DocDeflate::zlibCompress(table.data);
        // A table is stored raw unless zlib makes it shorter. No flag records the choice: `unwoff`
        // infers it from the stored size being below the full length, so equal sizes have to mean
        // raw.
        const bool smaller = packed.size() < table.data.size();
        const std::string_view stored = smaller ? std::string_view(packed) : table.data;
        std::string entry(table.tag);
        // The current end of `out` is this table's offset; it is a multiple of 4 because header,
        // entries and padded tables all are.
        put32(static_cast<std::uint32_t>(out.size()), entry);
        put32(static_cast<std::uint32_t>(stored.size()), entry);
        put32(static_cast<std::uint32_t>(table.data.size()), entry);
        // Taken over the unpacked table, not the stored bytes.
        put32(directoryChecksum(table.tag, table.data), entry);
        // Tag and four 32-bit fields make exactly the 20 reserved bytes, so nothing behind them
        // moves and the offsets already written stay right.
        out.replace(woffHeader + woffEntry * k, woffEntry, entry);
        out += stored;
        pad4(out);
    }
    std::string header = "wOFF";
    put32(font.flavor, header);
    // The final file size, as the last table and its padding are already in.
    put32(static_cast<std::uint32_t>(out.size()), header);
    put16(static_cast<std::uint32_t>(tables.size()), header);
    put16(0, header);
    put32(static_cast<std::uint32_t>(built.size()), header);
    put16(1, header);
    put16(0, header);
    // Covers the first 24 of the 44 bytes. The other 20 keep their zeros from the initial fill,
    // which means no metadata and no private block.
    out.replace(0, header.size(), header);
    return out;
}

Font unwoff(std::string_view file) {
    if (file.size() < woffHeader || file.substr(0, 4) != "wOFF") throw DocError("WOFF 글꼴이 아니에요.");
    const std::size_t count = be16(file, 12);
    // Makes the entry reads in the loop below stay inside the file.
    if (file.size() < woffHeader + woffEntry * count) throw DocError("WOFF 표가 손상됐어요.");
    Font font;
    font.flavor = be32(file, 4);
    font.tables.reserve(count);
    for (std::size_t k = 0; k < count; ++k) {
        const std::size_t entry = woffHeader + woffEntry * k;
        // Held in 64 bits so that the sum of two 32-bit values can't wrap and slip past the size
        // check.
        const std::uint64_t offset = be32(file, entry + 4);
        const std::uint64_t stored = be32(file, entry + 8);
        const std::uint32_t length = be32(file, entry + 12);
        if (offset + stored > file.size() || length >= maxTable) throw DocError("WOFF 표가 손상됐어요.");
        const std::string_view bytes = file.substr(offset, stored);
        // Fewer stored bytes than the full length means zlib data. More than the full length is
        // not treated as packed and fails at the size check that follows.
        std::string data = stored < length ? DocDeflate::zlibDecompress(bytes, length) : std::string(bytes);
        if (data.size() != length) throw DocError("WOFF 압축 데이터가 손상됐어요.");
        // The checksum is carried over from the directory as it stands; it is not compared with
        // the data.
        font.tables.push_back({tagText(file.substr(entry, 4)), be32(file, entry + 16), std::move(data)});
    }
    return font;
}

// The position is the number in the file, so the order can't change. The low six bits of a flag
// byte count to 63, and 63 itself means a spelled-out tag, which leaves indices 0 to 62 for this
// list.
const std::array<std::string_view, 63> knownTags{
    "cmap", "head", "hhea", "hmtx", "maxp", "name", "OS/2", "post", "cvt ", "fpgm", "glyf", "loca", "prep",
    "CFF ", "VORG", "EBDT", "EBLC", "gasp", "hdmx", "kern", "LTSH", "PCLT", "VDMX", "vhea", "vmtx", "BASE",
    "GDEF", "GPOS", "GSUB", "EBSC", "JSTF", "MATH", "CBDT", "CBLC", "COLR", "CPAL", "SVG ", "sbix", "acnt",
    "avar", "bdat", "bloc", "bsln", "cvar", "fdsc", "feat", "fmtx", "fvar", "gvar", "hsty", "just", "lcar",
    "mort", "morx", "opbd", "prop", "trak", "Zapf", "Silf", "Glat", "Gloc", "Feat", "Sill",
};

// Counts the 7-bit groups first, then writes them from the top with 0x80 on all but the last: 300
// becomes 0x82 0x2C, and 0 a single zero byte. Stopping at five groups also keeps the shift below
// 32.
void putBase128(std::uint32_t value, std::string& out) {
    int groups = 1;
    while (groups < 5 && (value >> (7 * groups)) != 0) ++groups;
    for (int g = groups - 1; g >= 0; --g) {
        const auto bits = static_cast<unsigned char>((value >> (7 * g)) & 0x7F);
        out.push_back(static_cast<char>(g > 0 ? (bits | 0x80) : bits));
    }
}

std::optional<std::uint32_t> readBase128(std::string_view bytes, std::size_t& pos) {
    // Five groups carry 35 bits, so the value is gathered in 64 and checked against 32 at the end.
    std::uint64_t value = 0;
    for (int i = 0; i < 5; ++i) {
        if (pos >= bytes.size()) return std::nullopt;
        const auto byte = static_cast<unsigned char>(bytes[pos++]);
        value = (value << 7) | (byte & 0x7F);
        if ((byte & 0x80) == 0) {
            if (value > 0xFFFFFFFFU) return std::nullopt;
            return static_cast<std::uint32_t>(value);
        }
    }
    return std::nullopt;
}

std::string woff2(const Font& font) {
    const std::string built = build(font);
    const std::vector<TableView> tables = directory(built);
    std::map<std::string_view, std::string_view> first;
    std::map<std::string_view, int> count;
    for (const TableView& table : tables) {
        first.emplace(table.tag, table.data);
        ++count[table.tag];
    }
    // Outlines that do not parse, or come twice, are kept as they stand.
    const bool single = count["glyf"] == 1 && count["loca"] == 1;
    // A missing `head` or `maxp` becomes an empty view through `operator[]`, and `transformGlyf`
    // then gives nothing.
    const std::optional<std::string> glyphs =
        single ? transformGlyf(first["glyf"], first["loca"], first["head"], first["maxp"]) : std::nullopt;
    std::string entries;
    std::string stream;
    stream.reserve(built.size());
    for (const TableView& table : tables) {
        const bool glyphTable = table.tag == "glyf" || table.tag == "loca";
        // The low six bits are 63, a spelled-out tag; the top two are the transform version. For
        // glyf and loca, 0 means transformed and 3 means as it stands; for other tables 0 means as
        // it stands.
        entries.push_back(static_cast<char>(glyphTable && !glyphs ? 0xFF : 0x3F));
        entries += table.tag;
        // The length of the plain table; a transformed one gets a second number, its length in the
        // stream.
        putBase128(static_cast<std::uint32_t>(table.data.size()), entries);
        if (glyphTable && glyphs) {
            // loca is rebuilt from the glyphs, so it takes no bytes.
            const bool isGlyf = table.tag == "glyf";
            putBase128(isGlyf ? static_cast<std::uint32_t>(glyphs->size()) : 0, entries);
            if (isGlyf) stream += *glyphs;
        } else {
            stream += table.data;
        }
    }
    const std::string compressed = DocDeflate::brotliCompress(stream, DocDeflate::BrotliMode::font);
    // Frees the uncompressed tables before the output is allocated; `clear` could keep the memory.
    std::string().swap(stream);
    // The 48-byte header is already a multiple of 4 and can be left out: 1061 bytes of entries and
    // data get 3 bytes of padding.
    const std::size_t pad = (4 - (entries.size() + compressed.size()) % 4) % 4;
    std::string out = "wOF2";
    out.reserve(woff2Header + entries.size() + compressed.size() + pad);
    put32(font.flavor, out);
    put32(static_cast<std::uint32_t>(woff2Header + entries.size() + compressed.size() + pad), out);
    put16(static_cast<std::uint32_t>(tables.size()), out);
    put16(0, out);
    put32(static_cast<std::uint32_t>(built.size()), out);
    put32(static_cast<std::uint32_t>(compressed.size()), out);
    put16(1, out);
    put16(0, out);
    // Zeros for the five metadata and private block fields, which bring the header to its 48
    // bytes.
    out.append(20, '\0');
    out += entries;
    out += compressed;
    out.append(pad, '\0');
    return out;
}

std::optional<Font> unwoff2(std::string_view file) {
    if (file.size() < woff2Header || file.substr(0, 4) != "wOF2") throw DocError("WOFF2 글꼴이 아니에요.");
    if (be16(file, 14) != 0) return std::nullopt;
    const std::size_t count = be16(file, 12);
    const std::uint64_t compressedSize = be32(file, 20);
    // One directory entry. Offsets are not stored in the file: tables follow each other in the
    // stream, so the order of `entries` has to be kept.
    struct Entry {
        std::string tag;
        std::uint32_t length; // in the stream
        bool transformed;
    };
    std::vector<Entry> entries;
    entries.reserve(count);
    std::size_t pos = woff2Header;
    int transformedGlyf = 0, transformedLoca = 0;
    for (std::size_t k = 0; k < count; ++k) {
        if (pos >= file.size()) throw DocError("WOFF2 표가 손상됐어요.");
        const auto flags = static_cast<unsigned char>(file[pos++]);
        const unsigned index = flags & 0x3F;
        std::string tag;
        if (index == 63) {
            if (file.size() - pos < 4) throw DocError("WOFF2 표가 손상됐어요.");
            tag = tagText(file.substr(pos, 4));
            pos += 4;
        } else {
            tag = std::string(knownTags[index]);
        }
        auto length = readBase128(file, pos);
        if (!length) throw DocError("WOFF2 숫자 형식 오류");
        const unsigned version = flags >> 6;
        const bool glyphs = tag == "glyf" || tag == "loca";
        const bool transformed = glyphs && version == 0;
        if (transformed) {
            // Replaces the plain length just read, as the second number is what the table takes up
            // in the stream.
            length = readBase128(file, pos);
            if (!length) throw DocError("WOFF2 숫자 형식 오류");
            ++(tag == "glyf" ? transformedGlyf : transformedLoca);
        } else if (glyphs ? version != 3 : version != 0) {
            // The hmtx transform is left to the outside decoder.
            return std::nullopt;
        }
        entries.push_back({std::move(tag), *length, transformed});
    }
    // glyf and loca are rebuilt together, from one glyf table.
    if (transformedGlyf != transformedLoca || transformedGlyf > 1) return std::nullopt;
    // `pos` now stands right after the last entry, where the compressed data begins.
    if (pos + compressedSize > file.size()) throw DocError("WOFF2 데이터가 손상됐어요.");
    std::uint64_t sum = 0;
    for (const Entry& entry : entries) sum += entry.length;
    // The decoded stream is held whole, so its declared size has the bound
    // a WOFF table has.
    if (sum >= maxTable) throw DocError("WOFF2 표가 손상됐어요.");
    // The limit handed over is never 0, even when all tables are empty.
    const std::string stream =
        DocDeflate::brotliDecompress(file.substr(pos, compressedSize), sum == 0 ? 1 : static_cast<std::size_t>(sum));
    // From here the entries' lengths fit the stream, so the `substr` calls below get all the bytes
    // they ask for.
    if (stream.size() < sum) throw DocError("WOFF2 압축 데이터가 손상됐어요.");
    Font font;
    font.flavor = be32(file, 4);
    std::size_t at = 0;
    // loca may come before glyf in the directory, so its place is remembered and its data filled
    // in after the loop.
    std::optional<std::size_t> locaAt;
    std::string rebuiltLoca;
    for (Entry& entry : entries) {
        std::string data = stream.substr(at, entry.length);
        at += entry.length;
        if (entry.transformed && entry.tag == "glyf") {
            auto [glyf, loca] = rebuildGlyf(data);
            data = std::move(glyf);
            rebuiltLoca = std::move(loca);
        } else if (entry.transformed) {
            // loca is made from the glyf streams, so a transformed one that brings bytes of its
            // own is damaged.
            if (!data.empty()) throw DocError("WOFF2 압축 데이터가 손상됐어요.");
            locaAt = font.tables.size();
        }
        // WOFF2 entries carry no checksum, so one is computed from the final bytes. For a
        // transformed loca this is a placeholder until the step after the loop.
        const std::uint32_t sum32 = checksum(data);
        font.tables.push_back({std::move(entry.tag), sum32, std::move(data)});
    }
    // The pair check above makes sure that a transformed loca came with exactly one transformed
    // glyf, so `rebuiltLoca` has been set by now.
    if (locaAt) {
        Table& loca = font.tables[*locaAt];
        loca.checksum = checksum(rebuiltLoca);
        loca.data = std::move(rebuiltLoca);
    }
    return font;
}

} // namespace KestCore::DocSFNT
