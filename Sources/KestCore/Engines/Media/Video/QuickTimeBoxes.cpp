/*
 * Gives a finished QuickTime movie one more track, whose single sample marks the moment of the
 * still picture. appendStillTime walks the top-level boxes of the file, loads the moov and hands
 * it to withStillTimeTrack, which takes the timescale and a free track ID from movieHeader and has
 * track() build the new trak. Boxes are put together as strings from the innermost outwards,
 * because a header states the size of everything inside it. The sample is written where the old
 * moov began and the new moov follows, so the existing media data keeps its place and its chunk
 * offsets stay valid.
 */
#include "KestCore/Engines/Media/Video/QuickTimeBoxes.hpp"

#include "KestCore/Platform/Files/ByteOrder.hpp"
#include "KestCore/Platform/Files/FileIO.hpp"

#include <cmath>
#include <fcntl.h>
#include <limits>
#include <stdexcept>
#include <unistd.h>

namespace KestCore::QuickTimeBoxes {

namespace {

// Ticks per second of the new track's own clock: a still at 1.5 s is tick 900. The edit list and
// track header count in the movie's timescale instead.
constexpr std::uint32_t mediaTimescale = 600;
constexpr const char* stillKey = "com.apple.quicktime.still-image-time";
// Declared in the dtyp box, so the sample's one value byte 0xFF reads as -1.
constexpr std::uint32_t signedByteType = 65;

std::uint32_t be32(std::string_view b, std::size_t at) { return readBE32(b, at); }

std::uint64_t be64(std::string_view b, std::size_t at) { return (std::uint64_t(be32(b, at)) << 32) | be32(b, at + 4); }

void put16(std::string& out, std::uint32_t v) { ByteOrder::appendBE16(out, v); }
void put32(std::string& out, std::uint32_t v) { ByteOrder::appendBE32(out, v); }
void put64(std::string& out, std::uint64_t v) {
    put32(out, std::uint32_t(v >> 32));
    put32(out, std::uint32_t(v));
}
void putZeros(std::string& out, std::size_t n) { out.append(n, '\0'); }

// The size counts the 8 header bytes too and is 32 bits wide, so this serves small payloads;
// withStillTimeTrack writes the moov header itself for that reason. `type` must hold at least four
// characters.
std::string box(const char* type, const std::string& payload) {
    std::string out;
    put32(out, std::uint32_t(8 + payload.size()));
    out.append(type, 4);
    return out + payload;
}

// version 0, the given flags
std::string fullBox(const char* type, std::uint32_t flags, const std::string& payload) {
    // Version and flags share one word; the mask keeps the top byte, the version, at 0.
    std::string body;
    put32(body, flags & 0xFFFFFF);
    return box(type, body + payload);
}

// The identity matrix: its ones are 16.16 fixed point except the last, which is 2.30 and therefore
// 0x40000000.
void putMatrix(std::string& out) {
    for (std::uint32_t v : {0x00010000u, 0u, 0u, 0u, 0x00010000u, 0u, 0u, 0u, 0x40000000u}) put32(out, v);
}

// Builds the trak for one sample lasting one tick. The sample sits at media time 0, and an empty
// edit before it delays it to the still's moment. With a movie scale of 1000 and stillTicks 900,
// the empty edit lasts 1500, the sample edit 2 (1.67 rounded) and the track 1502.
std::string track(std::uint32_t id, std::uint32_t movieScale, std::int64_t stillTicks, std::uint64_t sampleOffset) {
    const auto toMovie = [&](std::int64_t ticks) {
        return std::uint32_t(std::llround(double(ticks) * movieScale / mediaTimescale));
    };
    const std::uint32_t emptyEdit = toMovie(stillTicks);
    // With a movie scale below 300 one tick rounds to 0, which would leave the sample's edit
    // without any length.
    const std::uint32_t sampleEdit = std::max<std::uint32_t>(1, toMovie(1));

    std::string tkhd;
    putZeros(tkhd, 8); // creation, modification
    put32(tkhd, id);
    putZeros(tkhd, 4);
    put32(tkhd, emptyEdit + sampleEdit);
    putZeros(tkhd, 8 + 2 + 2 + 2 + 2); // reserved, layer, alternate group, volume, reserved
    putMatrix(tkhd);
    putZeros(tkhd, 8); // width, height

    std::string elst;
    // A still at tick 0 needs no delay, so the empty edit is left out and the list has one entry.
    put32(elst, stillTicks > 0 ? 2 : 1);
    if (stillTicks > 0) {
        put32(elst, emptyEdit);
        put32(elst, 0xFFFFFFFFu); // empty edit
        put32(elst, 0x00010000);
    }
    put32(elst, sampleEdit);
    put32(elst, 0);
    put32(elst, 0x00010000);

    std::string mdhd;
    putZeros(mdhd, 8);
    put32(mdhd, mediaTimescale);
    put32(mdhd, 1);
    // Three letters of 5 bits, each less 0x60: u = 21, n = 14, d = 4 pack to 0x55C4.
    put16(mdhd, 0x55C4); // "und"
    put16(mdhd, 0);

    std::string hdlr = "mhlr";
    hdlr += "meta";
    putZeros(hdlr, 12);
    hdlr += '\0'; // empty counted name

    std::string gmin;
    put16(gmin, 0x0040);
    for (int i = 0; i < 3; ++i) put16(gmin, 0x8000);
    putZeros(gmin, 4);

    std::string dref;
    put32(dref, 1);
    dref += fullBox("alis", 1, ""); // the data is in this file

    std::string key;
    key += box("keyd", std::string("mdta").append(stillKey));
    std::string type;
    put32(type, 0); // well-known types
    put32(type, signedByteType);
    key += box("dtyp", type);
    // Every value in a sample names its key by this number, so it has to equal the second word of
    // stillTimeSample().
    std::string localID;
    put32(localID, 1);
    // An entry of the keys box carries the local ID where other boxes have four letters, so it is
    // assembled by hand instead of through box().
    std::string keyBox;
    put32(keyBox, std::uint32_t(8 + key.size()));
    keyBox += localID + key;

    std::string mebx;
    putZeros(mebx, 6);
    put16(mebx, 1); // data reference index
    mebx += box("keys", keyBox);

    std::string stsd;
    put32(stsd, 1);
    stsd += box("mebx", mebx);
    // The sample tables describe one run of one sample lasting one tick, one chunk holding one
    // sample, and a size table with one entry taken from stillTimeSample().
    std::string stts;
    put32(stts, 1);
    put32(stts, 1);
    put32(stts, 1);
    std::string stsc;
    put32(stsc, 1);
    put32(stsc, 1);
    put32(stsc, 1);
    put32(stsc, 1);
    std::string stsz;
    put32(stsz, 0);
    put32(stsz, 1);
    put32(stsz, std::uint32_t(stillTimeSample().size()));
    std::string chunks;
    put32(chunks, 1);
    // Chunk offsets count from the start of the file, so a movie beyond 4 GiB needs co64. The
    // wider table enlarges the moov but cannot shift the sample, which lies in front of it.
    const bool wide = sampleOffset > std::numeric_limits<std::uint32_t>::max();
    if (wide) put64(chunks, sampleOffset);
    else put32(chunks, std::uint32_t(sampleOffset));

    const std::string stbl = fullBox("stsd", 0, stsd) + fullBox("stts", 0, stts) + fullBox("stsc", 0, stsc) +
                             fullBox("stsz", 0, stsz) + fullBox(wide ? "co64" : "stco", 0, chunks);
    const std::string minf = box("gmhd", fullBox("gmin", 0, gmin)) + box("dinf", fullBox("dref", 0, dref)) +
                             box("stbl", stbl);
    const std::string mdia = fullBox("mdhd", 0, mdhd) + fullBox("hdlr", 0, hdlr) + box("minf", minf);
    // Flag 1 in tkhd marks the track as enabled.
    return box("trak", fullBox("tkhd", 1, tkhd) + box("edts", fullBox("elst", 0, elst)) + box("mdia", mdia));
}

} // namespace

// Reads four bytes without a range check, so callers make sure they exist. Each char passes
// through uint8_t first, as a signed 0xFF would otherwise widen to 0xFFFFFFFF.
std::uint32_t readBE32(std::string_view b, std::size_t at) {
    return (std::uint32_t(std::uint8_t(b[at])) << 24) | (std::uint32_t(std::uint8_t(b[at + 1])) << 16) |
           (std::uint32_t(std::uint8_t(b[at + 2])) << 8) | std::uint32_t(std::uint8_t(b[at + 3]));
}

std::optional<std::vector<Box>> children(std::string_view bytes, std::uint64_t begin, std::uint64_t end,
                                         std::uint64_t base) {
    if (end > bytes.size() || begin > end) return std::nullopt;
    std::vector<Box> found;
    std::uint64_t at = begin;
    while (at < end) {
        // A remainder too short for a header means the boxes do not tile the range. An empty
        // range, by contrast, gives an empty list.
        if (end - at < 8) return std::nullopt;
        Box b;
        b.offset = base + at;
        b.size = be32(bytes, at);
        b.type.assign(bytes.substr(at + 4, 4));
        // Size 1 announces a 64-bit size behind the type; size 0 lets the box run to the end of
        // the range.
        if (b.size == 1) {
            if (end - at < 16) return std::nullopt;
            b.size = be64(bytes, at + 8);
            b.header = 16;
        } else if (b.size == 0) {
            b.size = end - at;
        }
        // A size below the header's would stall or misplace the walk. Comparing with end - at
        // avoids the overflow that at + size could have with a huge 64-bit size.
        if (b.size < b.header || b.size > end - at) return std::nullopt;
        at += b.size;
        found.push_back(std::move(b));
    }
    return found;
}

// Accepts bytes that are exactly one moov box, and lets the first mvhd inside decide: if that one
// is unusable, no later one is tried.
std::optional<MovieHeader> movieHeader(std::string_view moov) {
    const auto top = children(moov, 0, moov.size());
    if (!top || top->size() != 1 || top->front().type != "moov") return std::nullopt;
    const auto inner = children(moov, top->front().header, moov.size());
    if (!inner) return std::nullopt;
    for (const Box& b : *inner) {
        if (b.type != "mvhd") continue;
        const std::uint64_t p = b.offset + b.header;
        const std::uint64_t length = b.size - b.header;
        if (length < 4) return std::nullopt;
        const int version = std::uint8_t(moov[p]);
        // Version 1 widens two dates and the duration by 4 bytes each, hence 112 instead of 100.
        // The next track ID is the last field in both, at 108 or 96.
        const std::uint64_t need = version == 1 ? 112 : 100;
        if (version > 1 || length < need) return std::nullopt;
        MovieHeader h;
        if (version == 1) {
            h.timescale = be32(moov, p + 20);
            h.duration = be64(moov, p + 24);
            h.nextTrackID = be32(moov, p + 108);
        } else {
            h.timescale = be32(moov, p + 12);
            h.duration = be32(moov, p + 16);
            h.nextTrackID = be32(moov, p + 96);
        }
        // The ID is later raised by one, so 0xFFFFFFFF is refused because it would wrap to 0.
        if (h.timescale == 0 || h.nextTrackID == 0 || h.nextTrackID == 0xFFFFFFFFu) return std::nullopt;
        return h;
    }
    return std::nullopt;
}

std::string stillTimeSample() {
    std::string out;
    put32(out, 9);
    put32(out, 1);
    out += char(0xFF);
    return out;
}

// Copies the moov's children in order, changing just the next track ID and adding the new trak. A
// negative time, an unreadable header or a moov without tracks gives nothing.
std::optional<std::string> withStillTimeTrack(std::string_view moov, std::int64_t stillTicks,
                                              std::uint64_t sampleOffset) {
    const auto header = movieHeader(moov);
    if (!header || stillTicks < 0) return std::nullopt;
    const std::uint64_t headerSize = be32(moov, 0) == 1 ? 16 : 8;
    const auto inner = children(moov, headerSize, moov.size());
    if (!inner) return std::nullopt;
    // Index plus one of the last trak, so that 0 can mean there is none.
    std::size_t lastTrack = 0;
    for (std::size_t i = 0; i < inner->size(); ++i)
        if ((*inner)[i].type == "trak") lastTrack = i + 1;
    if (lastTrack == 0) return std::nullopt;

    std::string body;
    // Only the header read above is known to hold the field: a later mvhd
    // may be any size, and stays as it is.
    bool renumbered = false;
    for (std::size_t i = 0; i < inner->size(); ++i) {
        const Box& b = (*inner)[i];
        std::string part(moov.substr(b.offset, b.size));
        if (b.type == "mvhd" && !renumbered) {
            renumbered = true;
            // Relative to the box; movieHeader has already checked that this mvhd is long enough.
            const std::size_t at = b.header + (std::uint8_t(part[b.header]) == 1 ? 108 : 96);
            std::string id;
            put32(id, header->nextTrackID + 1);
            part.replace(at, 4, id);
        }
        body += part;
        // Right behind the last existing track, so boxes that followed the tracks still do.
        if (i + 1 == lastTrack) body += track(header->nextTrackID, header->timescale, stillTicks, sampleOffset);
    }
    std::string out;
    // The header form follows the new size, whichever form the old moov used.
    if (8 + body.size() > std::numeric_limits<std::uint32_t>::max()) {
        put32(out, 1);
        out += "moov";
        put64(out, 16 + body.size());
    } else {
        put32(out, std::uint32_t(8 + body.size()));
        out += "moov";
    }
    return out + body;
}

// Works on the file in place. All reading, checking and building comes before the truncation, so a
// movie refused for its structure is left as it was.
void appendStillTime(const fs::path& movie, double stillSeconds) {
    const int fd = ::open(movie.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) throw std::runtime_error("cannot open the movie");
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    // A negative size counts as 0: the walk finds no moov and the movie is refused.
    const std::uint64_t size = std::uint64_t(std::max<std::int64_t>(FileIO::fileSize(movie), 0));

    // Top-level headers only: the media data is never read.
    std::optional<Box> moov;
    std::uint64_t at = 0;
    while (at < size) {
        // Sixteen bytes cover a 64-bit size, but a small last box may leave fewer, so only eight
        // are required at first.
        const std::string head = FileIO::readAt(fd, at, 16);
        if (head.size() < 8) throw std::runtime_error("short box header");
        Box b;
        b.offset = at;
        b.size = be32(head, 0);
        b.type = head.substr(4, 4);
        if (b.size == 1) {
            if (head.size() < 16) throw std::runtime_error("short box header");
            b.size = be64(head, 8);
            b.header = 16;
        } else if (b.size == 0) {
            b.size = size - at;
        }
        if (b.size < b.header || b.size > size - at) throw std::runtime_error("box runs past the file");
        at += b.size;
        // The cut at the moov would drop a box of another type behind it, so such a file is
        // refused.
        if (b.type == "moov") moov = b;
        else if (moov) throw std::runtime_error("the movie box is not last");
    }
    // The moov is held in memory whole, hence the 64 MiB limit.
    if (!moov || moov->size > (64u << 20)) throw std::runtime_error("no usable movie box");
    const std::string old = FileIO::readAt(fd, moov->offset, std::size_t(moov->size));
    if (old.size() != moov->size) throw std::runtime_error("cannot read the movie box");

    const std::string sample = stillTimeSample();
    std::string mdat;
    put32(mdat, std::uint32_t(8 + sample.size()));
    mdat += "mdat" + sample;
    const auto ticks = std::int64_t(std::llround(std::max(stillSeconds, 0.0) * mediaTimescale));
    // The sample lies behind the new mdat's 8-byte header. For an old moov at 1000, mdat starts at
    // 1000, the sample at 1008 and the new moov at 1017.
    const auto rewritten = withStillTimeTrack(old, ticks, moov->offset + 8);
    if (!rewritten) throw std::runtime_error("unreadable movie header");
    // Truncating does not move the file position, so the seek is needed before writing.
    if (::ftruncate(fd, off_t(moov->offset)) != 0 || ::lseek(fd, off_t(moov->offset), SEEK_SET) < 0 ||
        FileIO::writeAll(fd, mdat + *rewritten) != 0)
        throw std::runtime_error("cannot write the movie");
}

} // namespace KestCore::QuickTimeBoxes
