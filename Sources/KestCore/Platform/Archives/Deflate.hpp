#pragma once
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

// Whole-buffer raw deflate (RFC 1951) and its zlib wrapping (RFC 1950),
// made by libdeflate and read by zlib, and brotli (RFC 7932, through
// libbrotli): the one place the project compresses with either. Decoding
// drains in 64 KiB steps, so a limit stops a run at most one step past it.
namespace KestCore::Deflate {

// `zlib` is compress-only: its readers unwrap it and take the raw stream.
enum class Codec { rawDeflate, zlib, brotli };

// `tooLarge`: the output passed the cap. `corrupt`: the library reported an
// error, or the input ended before the stream did.
enum class Status { ok, initFailed, corrupt, tooLarge };

struct Result {
    Status status = Status::ok;
    std::string bytes; // empty unless ok
};

inline constexpr std::size_t step = 64 * 1024;
// No compressed form may pass this, whatever the input.
inline constexpr std::size_t compressCap = std::size_t{512} << 20;
inline constexpr int deflateLevel = 5;
// The usual default level (zlib's own), for writers whose format names no level.
inline constexpr int zlibDefaultLevel = -1;
inline constexpr int brotliQuality = 11;

// `level` is deflate's, 0 to 12 (above 9 slower and smaller; -1 for 6);
// brotli keeps its quality.
Result compress(Codec codec, std::string_view data, std::size_t cap = compressCap, int level = deflateLevel);

// The same into `out`, whose storage is kept from call to call: a writer of
// many large streams (image pages) then touches fresh memory once, not per
// stream. `out` holds the bytes when ok, and is empty otherwise.
Status compressInto(Codec codec, std::string_view data, std::string& out, std::size_t cap = compressCap,
                    int level = deflateLevel);

// Brotli in its font mode with a 4 MiB window, quality 11, the settings of
// WOFF2 files.
inline constexpr int brotliFontWindow = 22;
Result compressFont(std::string_view data, std::size_t cap = compressCap);

// Raw deflate of data that arrives in pieces, for what is too large to hold
// whole: the compressed bytes go to `out` as they are made, in steps of at
// most `step`. libdeflate, for all its speed, only takes whole buffers.
class Stream {
public:
    using Out = std::function<void(std::string_view compressed)>;
    // Throws std::bad_alloc when zlib cannot set up.
    explicit Stream(Out out, int level = deflateLevel);
    ~Stream();
    Stream(const Stream&) = delete;
    Stream& operator=(const Stream&) = delete;
    void write(std::string_view piece);
    // Ends the stream; nothing may be written after.
    void finish();

private:
    void run(std::string_view piece, bool last);
    struct State;
    std::unique_ptr<State> state_;
    Out out_;
};

// Exactly `limit` bytes pass. Bytes after the end of the stream are ignored.
// An empty input gives an empty result without reaching the library.
Result decompress(Codec codec, std::string_view data, std::size_t limit);

} // namespace KestCore::Deflate
