// kestrand-webp <input> <output> <quality>: one still image to a lossy WebP.
// Prints nothing; the exit status is the whole answer: 0 written, 1 reading,
// checking, encoding or writing failed, 2 wrong arguments.
//
// Reads JPEG, PNG and WebP itself with their own small libraries, so that a
// run costs no image-layer start-up and holds one full-size buffer.
#include "KestCore/Platform/Files/FileIO.hpp"
#include "KestCore/Platform/Processes/ProcessSafety.hpp"
#include "KestCore/Platform/Text/Numbers.hpp"
#include "KestrandWebP/Readers.hpp"

#include <webp/encode.h>

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <string_view>
#include <unistd.h>

using namespace KestrandWebP;

namespace {

// The whole text must be one C-locale number from 1 to 100.
std::optional<float> parseQuality(const char* text) {
    const auto value = KestCore::Numbers::parseDouble(text);
    if (!value || !(*value >= 1 && *value <= 100)) return std::nullopt;
    return static_cast<float>(*value);
}

// Never replaces a file; a write that fails part-way leaves nothing behind.
bool writeNew(const char* path, const std::uint8_t* data, std::size_t size) {
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    const int error = KestCore::FileIO::writeAll(fd, std::string_view(reinterpret_cast<const char*>(data), size));
    if (::close(fd) != 0 || error != 0) {
        ::unlink(path);
        return false;
    }
    return true;
}

bool read(const char* input, Canvas& canvas) {
    std::FILE* file = std::fopen(input, "rbe");
    if (!file) return false;
    bool done = false;
    switch (sniff(file)) {
    case InputKind::jpeg: done = readJPEG(file, canvas); break;
    case InputKind::png: done = readPNG(file, canvas); break;
    case InputKind::webp: done = readWebP(file, canvas); break;
    case InputKind::other: break;
    }
    std::fclose(file);
    return done;
}

bool encode(const char* input, const char* output, float quality) noexcept {
    try {
        Canvas canvas;
        if (!read(input, canvas)) return false;
        // What WebPEncodeRGB(A) does, with the decoded picture let go once
        // the encoder holds its own copy of it.
        WebPConfig config;
        WebPPicture picture;
        if (!WebPConfigPreset(&config, WEBP_PRESET_DEFAULT, quality) || !WebPPictureInit(&picture)) return false;
        picture.width = canvas.width();
        picture.height = canvas.height();
        const bool imported = canvas.opaque() ? WebPPictureImportRGB(&picture, canvas.pixels(), canvas.stride())
                                              : WebPPictureImportRGBA(&picture, canvas.pixels(), canvas.stride());
        canvas.release();
        WebPMemoryWriter memory;
        WebPMemoryWriterInit(&memory);
        picture.writer = WebPMemoryWrite;
        picture.custom_ptr = &memory;
        const bool encoded = imported && WebPEncode(&config, &picture);
        WebPPictureFree(&picture);
        const bool written = encoded && memory.size >= 1 && writeNew(output, memory.mem, memory.size);
        WebPMemoryWriterClear(&memory);
        return written;
    } catch (...) {
        return false;
    }
}

} // namespace

namespace KestrandWebP {

InputKind sniff(std::FILE* file) {
    unsigned char head[12] = {};
    const std::size_t n = std::fread(head, 1, sizeof head, file);
    std::rewind(file);
    if (n >= 3 && head[0] == 0xFF && head[1] == 0xD8 && head[2] == 0xFF) return InputKind::jpeg;
    if (n >= 8 && std::memcmp(head, "\x89PNG\r\n\x1a\n", 8) == 0) return InputKind::png;
    if (n >= 12 && std::memcmp(head, "RIFF", 4) == 0 && std::memcmp(head + 8, "WEBP", 4) == 0) return InputKind::webp;
    return InputKind::other;
}

} // namespace KestrandWebP

int main(int argc, char** argv) {
    // A killed Kestrand must not leave an encoder running on its files.
    KestCore::ProcessSafety::endWithParent();
    if (argc != 4) return 2;
    const auto quality = parseQuality(argv[3]);
    if (!quality) return 2;
    return encode(argv[1], argv[2], *quality) ? 0 : 1;
}
