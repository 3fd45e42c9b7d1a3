/*
 * Compresses and decompresses whole buffers with libdeflate, zlib and brotli, and makes raw
 * deflate piece by piece with zlib. The whole-buffer calls pick a helper by codec and report
 * failure as a Status; all helpers but the libdeflate one run through drain, which repeats a step
 * function until the stream ends, fails or passes the cap. Stream instead keeps one zlib state
 * between calls, hands its output to a callback and throws on failure. It takes any number of
 * writes, then one finish.
 */
#include "KestCore/Platform/Archives/Deflate.hpp"

#include <brotli/decode.h>
#include <brotli/encode.h>
#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <new>
#include <stdexcept>

namespace KestCore::Deflate {

namespace {

// zlib counts input in 32-bit units; larger buffers are handed over in parts.
constexpr std::size_t zlibPart = std::size_t{1} << 30;

// What one call of a process function tells drain. Bytes made by that same call are kept and
// counted before the answer is looked at.
enum class Step { more, end, error };

// The one loop of all four directions: `process` fills the 64 KiB buffer
// (setting how much it produced) and says whether the stream goes on, ended
// or failed; the result grows by what it produced and stops past `cap`.
template <class Process> Result drain(std::size_t cap, std::size_t reserve, Process process) {
    std::string out;
    // Reserved address space is only touched as output arrives.
    out.reserve(std::min(reserve, cap + step));
    // Left uninitialised, which is fine because only the bytes that process reports as produced
    // are read.
    const auto buffer = std::make_unique_for_overwrite<std::uint8_t[]>(step);
    for (;;) {
        std::size_t produced = 0;
        const Step next = process(buffer.get(), produced);
        out.append(reinterpret_cast<const char*>(buffer.get()), produced);
        // Tested before the end of the stream, so output that ends past the cap is still tooLarge.
        // With a cap of 100,000, steps of 65,536 and 34,464 bytes pass; one byte more does not.
        if (out.size() > cap) return Result{Status::tooLarge, {}};
        if (next == Step::end) return Result{Status::ok, std::move(out)};
        if (next == Step::error) return Result{Status::corrupt, {}};
    }
}

// Input not yet handed to zlib. It only points into the caller's data, which must outlive it.
struct Feed {
    const unsigned char* next;
    std::size_t left;

    explicit Feed(std::string_view data)
        : next(reinterpret_cast<const unsigned char*>(data.data())), left(data.size()) {}

    void refill(z_stream& z) {
        // A new part goes in only once zlib has used up the last one; setting next_in earlier
        // would skip the bytes still waiting there.
        if (z.avail_in != 0 || left == 0) return;
        // An input of 2.5 GiB goes in as 1, 1 and 0.5 GiB. Without the split, the cast to uInt
        // would turn 5 GiB into 1 GiB.
        const std::size_t part = std::min(left, zlibPart);
        z.next_in = const_cast<Bytef*>(next);
        z.avail_in = static_cast<uInt>(part);
        next += part;
        left -= part;
    }
    bool drained(const z_stream& z) const { return left == 0 && z.avail_in == 0; }
};

// libdeflate compresses a whole buffer at once, two to three times faster
// than zlib at the same level and as small.
Status deflateWhole(std::string_view data, std::string& out, std::size_t cap, int level, bool wrapped) {
    // Clearing keeps the storage, so a large enough string is reused, and the early return below
    // leaves it empty.
    out.clear();
    // libdeflate gives no compressor for a level outside 0 to 12, so -1 becomes 6 and 15 becomes
    // 12.
    const int effective = level < 0 ? 6 : std::min(level, 12);
    std::unique_ptr<libdeflate_compressor, void (*)(libdeflate_compressor*)> compressor(
        libdeflate_alloc_compressor(effective), libdeflate_free_compressor);
    if (!compressor) return Status::initFailed;
    const std::size_t bound = wrapped ? libdeflate_zlib_compress_bound(compressor.get(), data.size())
                                      : libdeflate_deflate_compress_bound(compressor.get(), data.size());
    // The output may pass the cap by the bound's slack alone; a larger bound is past it for certain.
    out.resize(std::min(bound, cap + step));
    const std::size_t made =
        wrapped ? libdeflate_zlib_compress(compressor.get(), data.data(), data.size(), out.data(), out.size())
                : libdeflate_deflate_compress(compressor.get(), data.data(), data.size(), out.data(), out.size());
    // libdeflate returns 0 when the result does not fit. With a cap of 1,000 and a large input the
    // buffer is 66,536 bytes: a result of 1,200 fits but fails the second test, one of 70,000
    // gives 0.
    if (made == 0 || made > cap) {
        out.clear();
        return Status::tooLarge;
    }
    out.resize(made);
    return Status::ok;
}

Result inflateRaw(std::string_view data, std::size_t limit) {
    z_stream z{};
    // Negative window bits mean raw deflate with a 32 KiB window: no header is expected and no
    // checksum tested.
    if (inflateInit2(&z, -15) != Z_OK) return Result{Status::initFailed, {}};
    // Only a guard that calls inflateEnd on every way out; z itself lives on the stack. It must
    // not be moved, since zlib's state points back to it.
    std::unique_ptr<z_stream, int (*)(z_stream*)> end(&z, inflateEnd);
    Feed feed(data);
    return drain(limit, 0, [&](std::uint8_t* buffer, std::size_t& produced) {
        feed.refill(z);
        z.next_out = buffer;
        z.avail_out = static_cast<uInt>(step);
        const int rc = inflate(&z, Z_NO_FLUSH);
        produced = step - z.avail_out;
        if (rc == Z_STREAM_END) return Step::end;
        // Z_BUF_ERROR only says that this call could do nothing. If cut-off input fills the buffer
        // exactly, the round answers more; the next one gets Z_BUF_ERROR with nothing produced,
        // and the test below reports the error.
        if (rc != Z_OK && rc != Z_BUF_ERROR) return Step::error;
        // All input is in and the output had room: the stream was cut short.
        return feed.drained(z) && produced < step ? Step::error : Step::more;
    });
}

Result brotliEncode(std::string_view data, std::size_t cap, bool font = false) {
    std::unique_ptr<BrotliEncoderState, void (*)(BrotliEncoderState*)> state(
        BrotliEncoderCreateInstance(nullptr, nullptr, nullptr), BrotliEncoderDestroyInstance);
    // Parameters must be set before the first byte is encoded; brotli refuses them later.
    if (!state || !BrotliEncoderSetParameter(state.get(), BROTLI_PARAM_QUALITY, brotliQuality))
        return Result{Status::initFailed, {}};
    if (font && (!BrotliEncoderSetParameter(state.get(), BROTLI_PARAM_MODE, BROTLI_MODE_FONT) ||
                 !BrotliEncoderSetParameter(state.get(), BROTLI_PARAM_LGWIN, brotliFontWindow)))
        return Result{Status::initFailed, {}};
    std::size_t availIn = data.size();
    const auto* nextIn = reinterpret_cast<const std::uint8_t*>(data.data());
    return drain(cap, 0, [&](std::uint8_t* buffer, std::size_t& produced) {
        std::size_t availOut = step;
        // FINISH is right from the first call, as all input is at hand; repeated calls drain the
        // rest. availIn and nextIn live outside the lambda to carry the position over, while
        // buffer is the lambda's own copy, which brotli may advance.
        const bool fine = BrotliEncoderCompressStream(state.get(), BROTLI_OPERATION_FINISH, &availIn, &nextIn,
                                                      &availOut, &buffer, nullptr);
        produced = step - availOut;
        if (!fine) return Step::error;
        return BrotliEncoderIsFinished(state.get()) ? Step::end : Step::more;
    });
}

Result brotliDecode(std::string_view data, std::size_t limit) {
    std::unique_ptr<BrotliDecoderState, void (*)(BrotliDecoderState*)> state(
        BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), BrotliDecoderDestroyInstance);
    if (!state) return Result{Status::initFailed, {}};
    std::size_t availIn = data.size();
    const auto* nextIn = reinterpret_cast<const std::uint8_t*>(data.data());
    return drain(limit, 0, [&](std::uint8_t* buffer, std::size_t& produced) {
        std::size_t availOut = step;
        const BrotliDecoderResult rc =
            BrotliDecoderDecompressStream(state.get(), &availIn, &nextIn, &availOut, &buffer, nullptr);
        produced = step - availOut;
        if (rc == BROTLI_DECODER_RESULT_SUCCESS) return Step::end;
        // Needing more input once all of it is in means the stream was cut short.
        return rc == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT ? Step::more : Step::error;
    });
}

} // namespace

// Held through a pointer because zlib remembers the address of its z_stream. The destructor also
// runs when deflateInit2 failed; deflateEnd then finds no state and only returns an error.
struct Stream::State {
    z_stream z{};
    std::unique_ptr<std::uint8_t[]> buffer = std::make_unique_for_overwrite<std::uint8_t[]>(step);
    bool finished = false;
    ~State() { deflateEnd(&z); }
};

Stream::Stream(Out out, int level) : state_(std::make_unique<State>()), out_(std::move(out)) {
    // The level is zlib's own, -1 to 9, not the 0 to 12 of compress. The other arguments ask for
    // raw output, as in inflateRaw, and zlib's default memory use.
    if (deflateInit2(&state_->z, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) throw std::bad_alloc();
}

// Defined here, where State is complete, as unique_ptr needs to delete it. An unfinished stream is
// dropped without its held-back output.
Stream::~Stream() = default;

void Stream::run(std::string_view piece, bool last) {
    if (state_->finished) throw std::logic_error("deflate stream already finished");
    z_stream& z = state_->z;
    Feed feed(piece);
    for (;;) {
        feed.refill(z);
        z.next_out = state_->buffer.get();
        z.avail_out = static_cast<uInt>(step);
        // Z_FINISH must wait until the last part has been handed over, or the stream would end
        // before the rest.
        const int rc = deflate(&z, last && feed.left == 0 ? Z_FINISH : Z_NO_FLUSH);
        const std::size_t produced = step - z.avail_out;
        // The view points into the shared buffer, which the next round overwrites, so the callback
        // must use or copy it at once. A small piece may give no output yet, as zlib holds it
        // back.
        if (produced) out_(std::string_view(reinterpret_cast<const char*>(state_->buffer.get()), produced));
        if (rc == Z_STREAM_END) {
            state_->finished = true;
            return;
        }
        if (rc != Z_OK && rc != Z_BUF_ERROR) throw std::runtime_error("deflate failed");
        // Without Z_FINISH zlib is done with a piece once it took all of it and had room to spare.
        if (!last && feed.drained(z) && z.avail_out != 0) return;
    }
}

void Stream::write(std::string_view piece) {
    if (!piece.empty()) run(piece, false);
}

// Runs until zlib has given out all it held. With no write before it, this still makes a valid
// empty stream.
void Stream::finish() { run({}, true); }

Result compress(Codec codec, std::string_view data, std::size_t cap, int level) {
    if (codec == Codec::brotli) return brotliEncode(data, cap);
    Result result;
    result.status = deflateWhole(data, result.bytes, cap, level, codec == Codec::zlib);
    return result;
}

Status compressInto(Codec codec, std::string_view data, std::string& out, std::size_t cap, int level) {
    if (codec != Codec::brotli) return deflateWhole(data, out, cap, level, codec == Codec::zlib);
    Result result = brotliEncode(data, cap);
    // Brotli's output arrives in a string of its own, which replaces the contents of `out`; it is
    // empty unless ok.
    out = std::move(result.bytes);
    return result.status;
}

Result compressFont(std::string_view data, std::size_t cap) { return brotliEncode(data, cap, true); }

Result decompress(Codec codec, std::string_view data, std::size_t limit) {
    if (data.empty()) return Result{};
    // A refusal, not a failed set-up. Empty input has already been answered with ok, whatever the
    // codec.
    if (codec == Codec::zlib) return Result{Status::initFailed, {}};
    return codec == Codec::rawDeflate ? inflateRaw(data, limit) : brotliDecode(data, limit);
}

} // namespace KestCore::Deflate
