/*
 * Compresses and decompresses whole buffers in memory, as raw deflate through zlib or as Brotli.
 * The two public functions pick the codec, and its worker loops over one scratch buffer of `step`
 * bytes, appending what each turn produced to the output. The size limit is checked after each
 * append, so the output outgrows it by at most one step before the work is given up. Failures come
 * back as a status with no partial output, and the codec's state is released by a unique_ptr on
 * each way out.
 */
#include "KestCore/Platform/Deflate.hpp"

#include <brotli/decode.h>
#include <brotli/encode.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <memory>

namespace KestCore::Deflate {

namespace {

// zlib counts input in 32-bit units; larger buffers are handed over in parts.
constexpr std::size_t zlibPart = std::size_t{1} << 30;

// Hands the input to zlib in parts of at most 1 GiB: 2.5 GiB go in as 1, 1 and 0.5. It only points
// into the caller's data, which must outlive it.
struct Feed {
    const unsigned char* next;
    std::size_t left;

    explicit Feed(std::string_view data)
        : next(reinterpret_cast<const unsigned char*>(data.data())), left(data.size()) {}

    // Acts only once zlib has used up the last part, since moving next_in earlier would skip
    // bytes. `left` counts what has not been handed over, so zero means that zlib holds the final
    // part, not that it has read it.
    void refill(z_stream& z) {
        if (z.avail_in != 0 || left == 0) return;
        const std::size_t part = std::min(left, zlibPart);
        z.next_in = const_cast<Bytef*>(next);
        z.avail_in = static_cast<uInt>(part);
        next += part;
        left -= part;
    }
    bool drained(const z_stream& z) const { return left == 0 && z.avail_in == 0; }
};

Result failed(Status status) { return Result{status, {}}; }

Result deflateRaw(std::string_view data, std::size_t cap) {
    z_stream z{};
    // Negative window bits ask zlib for a bare deflate stream, without header or checksum, with a
    // 32 KiB window. inflateRaw must be given the same form.
    if (deflateInit2(&z, deflateLevel, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return failed(Status::initFailed);
    // Owns no memory: z lives on the stack, and the deleter only runs deflateEnd. It is set up
    // after the initialisation succeeded, so there is always something to end.
    std::unique_ptr<z_stream, int (*)(z_stream*)> end(&z, deflateEnd);
    std::string out;
    // Reserved address space is only touched as output arrives.
    out.reserve(std::min<std::size_t>(deflateBound(&z, data.size()), cap + step));
    const auto buffer = std::make_unique_for_overwrite<unsigned char[]>(step);
    Feed feed(data);
    for (;;) {
        feed.refill(z);
        z.next_out = buffer.get();
        z.avail_out = static_cast<uInt>(step);
        // Z_FINISH starts with the last part and stays, because `left` never grows again; zlib
        // wants no other flush value after it. Empty input finishes from the first call and still
        // gives a valid stream.
        const int rc = deflate(&z, feed.left == 0 ? Z_FINISH : Z_NO_FLUSH);
        const std::size_t produced = step - z.avail_out;
        out.append(reinterpret_cast<const char*>(buffer.get()), produced);
        // Output of exactly `cap` bytes passes. The check comes before the end of the stream is
        // accepted, so a finished but oversized result is refused as well.
        if (out.size() > cap) return failed(Status::tooLarge);
        if (rc == Z_STREAM_END) return Result{Status::ok, std::move(out)};
        if (rc != Z_OK && rc != Z_BUF_ERROR) return failed(Status::corrupt);
        // Z_BUF_ERROR only says that no progress was possible, and a fresh buffer or part may cure
        // it. With nothing produced and no input left, another turn would go the same way, so the
        // loop ends here.
        if (rc == Z_BUF_ERROR && produced == 0 && feed.drained(z)) return failed(Status::corrupt);
    }
}

Result inflateRaw(std::string_view data, std::size_t limit) {
    z_stream z{};
    if (inflateInit2(&z, -15) != Z_OK) return failed(Status::initFailed);
    std::unique_ptr<z_stream, int (*)(z_stream*)> end(&z, inflateEnd);
    std::string out;
    const auto buffer = std::make_unique_for_overwrite<unsigned char[]>(step);
    Feed feed(data);
    for (;;) {
        feed.refill(z);
        z.next_out = buffer.get();
        z.avail_out = static_cast<uInt>(step);
        const int rc = inflate(&z, Z_NO_FLUSH);
        const std::size_t produced = step - z.avail_out;
        out.append(reinterpret_cast<const char*>(buffer.get()), produced);
        // Checked on each turn rather than at the end, so a small input that expands enormously is
        // stopped soon after it passes the limit.
        if (out.size() > limit) return failed(Status::tooLarge);
        if (rc == Z_STREAM_END) return Result{Status::ok, std::move(out)};
        if (rc != Z_OK && rc != Z_BUF_ERROR) return failed(Status::corrupt);
        // All input is in and the output had room: the stream was cut short.
        if (feed.drained(z) && produced < step) return failed(Status::corrupt);
    }
}

Result brotliEncode(std::string_view data, std::size_t cap) {
    std::unique_ptr<BrotliEncoderState, void (*)(BrotliEncoderState*)> state(
        BrotliEncoderCreateInstance(nullptr, nullptr, nullptr), BrotliEncoderDestroyInstance);
    if (!state || !BrotliEncoderSetParameter(state.get(), BROTLI_PARAM_QUALITY, brotliQuality))
        return failed(Status::initFailed);
    const auto buffer = std::make_unique_for_overwrite<std::uint8_t[]>(step);
    // Brotli counts in size_t, so the whole input is offered at once, with no Feed. The encoder
    // moves availIn and nextIn forward itself, and they must keep their values between turns.
    std::size_t availIn = data.size();
    const auto* nextIn = reinterpret_cast<const std::uint8_t*>(data.data());
    std::string out;
    for (;;) {
        // The scratch buffer is offered afresh on each turn; what the encoder leaves in availOut
        // tells how much of it was filled.
        std::size_t availOut = step;
        std::uint8_t* nextOut = buffer.get();
        if (!BrotliEncoderCompressStream(state.get(), BROTLI_OPERATION_FINISH, &availIn, &nextIn, &availOut, &nextOut,
                                         nullptr))
            return failed(Status::corrupt);
        out.append(reinterpret_cast<const char*>(buffer.get()), step - availOut);
        if (out.size() > cap) return failed(Status::tooLarge);
        if (BrotliEncoderIsFinished(state.get())) return Result{Status::ok, std::move(out)};
    }
}

Result brotliDecode(std::string_view data, std::size_t limit) {
    std::unique_ptr<BrotliDecoderState, void (*)(BrotliDecoderState*)> state(
        BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), BrotliDecoderDestroyInstance);
    if (!state) return failed(Status::initFailed);
    const auto buffer = std::make_unique_for_overwrite<std::uint8_t[]>(step);
    std::size_t availIn = data.size();
    const auto* nextIn = reinterpret_cast<const std::uint8_t*>(data.data());
    std::string out;
    for (;;) {
        std::size_t availOut = step;
        std::uint8_t* nextOut = buffer.get();
        // Only a full output buffer is a reason for another turn. The limit is tested before the
        // result code, so too much output is reported as tooLarge even when the stream also ends
        // or breaks on that turn.
        const BrotliDecoderResult rc =
            BrotliDecoderDecompressStream(state.get(), &availIn, &nextIn, &availOut, &nextOut, nullptr);
        out.append(reinterpret_cast<const char*>(buffer.get()), step - availOut);
        if (out.size() > limit) return failed(Status::tooLarge);
        if (rc == BROTLI_DECODER_RESULT_SUCCESS) return Result{Status::ok, std::move(out)};
        // Needing more input once all of it is in means the stream was cut short.
        if (rc != BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) return failed(Status::corrupt);
    }
}

} // namespace

Result compress(Codec codec, std::string_view data, std::size_t cap) {
    return codec == Codec::rawDeflate ? deflateRaw(data, cap) : brotliEncode(data, cap);
}

Result decompress(Codec codec, std::string_view data, std::size_t limit) {
    // Both decoders would take empty input for a stream cut short, so it is answered here with a
    // default Result.
    if (data.empty()) return Result{};
    return codec == Codec::rawDeflate ? inflateRaw(data, limit) : brotliDecode(data, limit);
}

} // namespace KestCore::Deflate
