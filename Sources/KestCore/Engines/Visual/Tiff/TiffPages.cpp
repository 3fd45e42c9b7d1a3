/*
 * Writes a multi-page TIFF of 8-bit RGB or RGBA pages in LZW strips, holding one uncompressed
 * strip at a time. write asks its callback for each page in order and has that page's rows
 * function fill strip after strip. libtiff reaches the file only through the Sink functions, which
 * remember the cause of a failed write so that write can report a full disk as such. The output
 * goes to the temporary path given by FileIO::writeThrough, and write, not libtiff, owns the
 * descriptor.
 */
#include "KestCore/Engines/Visual/Tiff/TiffPages.hpp"

#include "KestCore/Engines/Visual/VisualError.hpp"
#include "KestCore/Platform/Files/FileIO.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <tiffio.h>
#include <unistd.h>
#include <vector>

namespace KestCore::TiffPages {

namespace {

// Claims every message as handled, which keeps libtiff from printing it.
int quiet(TIFF*, void*, const char*, const char*, va_list) { return 1; }

// Large enough that a strip's compression and write cost little each (LZW
// starts its table afresh every few kilobytes anyway); small, as every step
// of the page's pipeline holds a buffer of one strip.
constexpr std::size_t stripBytes = 64 * 1024;

// The file under libtiff, written whole at every call, so that a full disk
// is told apart from a failed save: libtiff itself takes a short write for
// an error without a cause.
struct Sink {
    // Opened and closed by write; it must outlast the TIFF handle.
    int fd = -1;
    // The error number of the last failed write, 0 while there was none.
    int error = 0;
};

// Reads until size bytes are in, the file ends or an error occurs; in the latter cases the count
// comes back short.
tmsize_t readSink(thandle_t handle, void* data, tmsize_t size) {
    Sink& sink = *static_cast<Sink*>(handle);
    tmsize_t done = 0;
    while (done < size) {
        const ssize_t n = ::read(sink.fd, static_cast<char*>(data) + done, std::size_t(size - done));
        // Interrupted by a signal before anything was read, so tried again.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += n;
    }
    return done;
}

tmsize_t writeSink(thandle_t handle, void* data, tmsize_t size) {
    Sink& sink = *static_cast<Sink*>(handle);
    // writeAll gives 0 on success, otherwise the error number, which is kept because libtiff
    // passes on only the failure.
    if (const int error = FileIO::writeAll(sink.fd, std::string_view(static_cast<const char*>(data), std::size_t(size)))) {
        sink.error = error;
        return -1;
    }
    return size;
}

toff_t seekSink(thandle_t handle, toff_t offset, int whence) {
    return toff_t(::lseek(static_cast<Sink*>(handle)->fd, off_t(offset), whence));
}

// Leaves the descriptor open after TIFFClose, so that write can close it and see the result.
int closeSink(thandle_t) { return 0; }

toff_t sizeSink(thandle_t handle) {
    struct stat info {};
    return ::fstat(static_cast<Sink*>(handle)->fd, &info) == 0 ? toff_t(info.st_size) : 0;
}

// Zero says that mapping is not available, and libtiff uses the read function instead.
int mapNothing(thandle_t, void**, toff_t*) { return 0; }
void unmapNothing(thandle_t, void*, toff_t) {}

} // namespace

// Exceptions from page, its rows or the token pass through after the handle and descriptor are
// closed. Each Page is gone before the next index is asked for, which callers sharing one reader
// between pages may count on.
void write(int count, const std::function<Page(int index)>& page, std::optional<double> dpi,
           const std::filesystem::path& to, CancelToken& cancel) {
    const char* const failed = "TIFF 저장에 실패했어요.";
    FileIO::writeThrough(to, [&](const std::filesystem::path& temp) {
        Sink sink;
        // Open for reading too, as libtiff may read back earlier directories to link a new page to
        // them.
        sink.fd = ::open(temp.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (sink.fd < 0) throw FileError(failed, errno);
        // Never returns. Only a full disk or a used-up quota is reported with its cause.
        const auto fail = [&] {
            if (sink.error == ENOSPC || sink.error == EDQUOT) throw FileError(failed, sink.error);
            throw VisualError(failed);
        };
        TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
        TIFFOpenOptionsSetErrorHandlerExtR(options, quiet, nullptr);
        TIFFOpenOptionsSetWarningHandlerExtR(options, quiet, nullptr);
        TIFF* tiff = TIFFClientOpenExt(temp.c_str(), "w", &sink, readSink, writeSink, seekSink, closeSink, sizeSink,
                                       mapNothing, unmapNothing, options);
        TIFFOpenOptionsFree(options);
        // No handle exists to clean up, but the descriptor is still ours to close.
        if (!tiff) {
            ::close(sink.fd);
            throw VisualError(failed);
        }
        try {
            for (int i = 0; i < count; ++i) {
                cancel.check();
                const Page p = page(i);
                const std::uint32_t w = p.width, h = p.height;
                const bool alpha = p.samples == 4;
                TIFFSetField(tiff, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
                // Counted from 0, with the total beside it: the first of three pages is 0, 3.
                TIFFSetField(tiff, TIFFTAG_PAGENUMBER, static_cast<std::uint16_t>(i),
                             static_cast<std::uint16_t>(count));
                TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, w);
                TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, h);
                TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, p.samples);
                TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
                TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
                TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
                TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
                TIFFSetField(tiff, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
                if (alpha) {
                    // Declares the alpha as straight, so the rows must not be premultiplied.
                    const std::uint16_t extra[] = {EXTRASAMPLE_UNASSALPHA};
                    TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, 1, extra);
                }
                if (dpi) {
                    TIFFSetField(tiff, TIFFTAG_XRESOLUTION, static_cast<float>(*dpi));
                    TIFFSetField(tiff, TIFFTAG_YRESOLUTION, static_cast<float>(*dpi));
                    TIFFSetField(tiff, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
                }
                // Whole strips of about stripBytes, each made, copied and
                // compressed as it is written.
                const std::size_t row = std::size_t(w) * p.samples;
                // RGB 1000 wide has rows of 3000 bytes, so 65536 / 3000 gives 21 rows. A row
                // longer than stripBytes still gets a strip of its own, and a low page gets no
                // more rows than it has. The inner max calls prevent a division by zero and an
                // upper bound below 1.
                const std::uint32_t rowsPerStrip = static_cast<std::uint32_t>(std::clamp<std::size_t>(
                    stripBytes / std::max<std::size_t>(row, 1), 1, std::max<std::uint32_t>(h, 1)));
                TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, rowsPerStrip);
                std::vector<std::uint8_t> strip(row * rowsPerStrip);
                for (std::uint32_t y = 0, n = 0; y < h; y += rowsPerStrip, ++n) {
                    cancel.check();
                    // The last strip may be shorter: 50 rows at 21 a strip go as 21, 21 and 8.
                    const std::uint32_t rows = std::min(rowsPerStrip, h - y);
                    p.rows(y, rows, strip.data());
                    if (TIFFWriteEncodedStrip(tiff, n, strip.data(), static_cast<tmsize_t>(row * rows)) < 0) fail();
                }
                // Ends this page and starts an empty directory, which is why all the tags are set
                // anew for each page.
                if (!TIFFWriteDirectory(tiff)) fail();
            }
        } catch (...) {
            // Closing the handle may still write through the sink, so it comes before closing the
            // descriptor.
            TIFFClose(tiff);
            ::close(sink.fd);
            throw;
        }
        // TIFFClose returns nothing, so flushing first is the way to learn whether the last writes
        // succeeded.
        const bool flushed = TIFFFlush(tiff) == 1;
        TIFFClose(tiff);
        const bool closed = ::close(sink.fd) == 0;
        // Some file systems report a full disk only on close; errno is read before any other call
        // can change it.
        if (!closed && (errno == ENOSPC || errno == EDQUOT)) throw FileError(failed, errno);
        if (!flushed) fail();
        if (!closed) throw VisualError(failed);
    });
}

} // namespace KestCore::TiffPages
