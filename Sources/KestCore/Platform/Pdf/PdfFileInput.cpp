#include "KestCore/Platform/Pdf/PdfFileInput.hpp"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFExc.hh>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace KestCore::PdfFileInput {

namespace {

// qpdf jumps between an object, the objects it points at and their
// streams, which mostly lie close together: a few small windows of the file,
// the least used given up first, answer most reads. A merge keeps one set per source.
// Four of 16 KiB took a 20-file merge from 171,000 calls (lseek and read)
// to 1,200 preads; more blocks or larger ones save little beside them.
constexpr std::size_t blockBytes = 16 << 10;
constexpr std::size_t blockCount = 4;

class FileInput final : public InputSource {
public:
    FileInput(int fd, std::string name) : fd_(fd), name_(std::move(name)) {}
    ~FileInput() override { ::close(fd_); }
    FileInput(const FileInput&) = delete;
    FileInput& operator=(const FileInput&) = delete;

    std::string const& getName() const override { return name_; }
    qpdf_offset_t tell() override { return at_; }
    void rewind() override { at_ = 0; }

    void seek(qpdf_offset_t offset, int whence) override {
        qpdf_offset_t base = 0;
        if (whence == SEEK_CUR) base = at_;
        else if (whence == SEEK_END) base = size();
        else if (whence != SEEK_SET) throw std::logic_error(name_ + ": unknown seek origin");
        if (offset < -base) throw std::runtime_error(name_ + ": seek before the beginning of the file");
        at_ = base + offset;
    }

    // As stdio's ungetc: the position goes back one byte.
    void unreadCh(char) override {
        if (at_ > 0) --at_;
    }

    size_t read(char* buffer, size_t length) override {
        last_offset = at_;
        std::size_t done = 0;
        while (done < length) {
            if (end_ && at_ >= *end_) break;
            // A long read goes straight to the caller.
            if (length - done >= blockBytes) {
                const std::size_t n = pread(buffer + done, length - done, at_);
                if (n < length - done) end_ = at_ + qpdf_offset_t(n);
                done += n;
                at_ += qpdf_offset_t(n);
                continue;
            }
            const Block& block = blockAt(at_);
            const std::size_t from = std::size_t(at_ - block.start);
            if (from >= block.held) break;
            const std::size_t n = std::min(length - done, block.held - from);
            std::memcpy(buffer + done, block.bytes.data() + from, n);
            done += n;
            at_ += qpdf_offset_t(n);
        }
        return done;
    }

    // The first end of line at or after the position, which moves past it
    // and the line breaks that follow; the file's end when there is none.
    qpdf_offset_t findAndSkipNextEOL() override {
        char chunk[4096];
        for (;;) {
            const qpdf_offset_t from = at_;
            const std::size_t n = read(chunk, sizeof chunk);
            if (n == 0) return at_;
            const char* end = chunk + n;
            const char* eol =
                std::find_if(static_cast<const char*>(chunk), end, [](char c) { return c == '\r' || c == '\n'; });
            if (eol == end) continue;
            const qpdf_offset_t found = from + (eol - chunk);
            at_ = found + 1;
            char c = 0;
            while (read(&c, 1) == 1)
                if (c != '\r' && c != '\n') {
                    unreadCh(c);
                    break;
                }
            return found;
        }
    }

private:
    qpdf_offset_t size() const {
        struct stat st {};
        if (::fstat(fd_, &st) != 0) throw QPDFExc(qpdf_e_system, name_, "", at_, std::strerror(errno));
        return qpdf_offset_t(st.st_size);
    }

    // 0 at the end of the file.
    std::size_t pread(char* into, std::size_t length, qpdf_offset_t offset) {
        for (;;) {
            const ssize_t n = ::pread(fd_, into, length, offset);
            if (n >= 0) return std::size_t(n);
            if (errno == EINTR) continue;
            throw QPDFExc(qpdf_e_system, name_, "", offset, std::string("read failed: ") + std::strerror(errno));
        }
    }

    struct Block {
        qpdf_offset_t start = -1;
        std::size_t held = 0;
        std::uint64_t used = 0;
        std::vector<char> bytes;
    };

    // The block that holds `offset`, read when none does. Blocks are
    // aligned, so that the scans qpdf makes backwards from a file's end
    // stay in one.
    const Block& blockAt(qpdf_offset_t offset) {
        const qpdf_offset_t start = offset - offset % qpdf_offset_t(blockBytes);
        ++clock_;
        if (last_ && last_->start == start) {
            last_->used = clock_;
            return *last_;
        }
        Block* oldest = &blocks_[0];
        for (Block& block : blocks_) {
            if (block.start == start) {
                block.used = clock_;
                last_ = &block;
                return block;
            }
            if (block.used < oldest->used) oldest = &block;
        }
        oldest->bytes.resize(blockBytes);
        oldest->start = -1;
        oldest->held = pread(oldest->bytes.data(), blockBytes, start);
        oldest->start = start;
        oldest->used = clock_;
        if (oldest->held < blockBytes) end_ = start + qpdf_offset_t(oldest->held);
        last_ = oldest;
        return *oldest;
    }

    int fd_;
    std::string name_;
    qpdf_offset_t at_ = 0;
    std::vector<Block> blocks_ = std::vector<Block>(blockCount);
    Block* last_ = nullptr;
    std::uint64_t clock_ = 0;
    // Where a read last found the file to end: reading there again asks the kernel nothing.
    std::optional<qpdf_offset_t> end_;
};

} // namespace

std::shared_ptr<InputSource> open(const std::filesystem::path& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw std::runtime_error(file.string() + ": " + std::strerror(errno));
    return std::make_shared<FileInput>(fd, file.string());
}

void process(QPDF& q, const std::filesystem::path& file, const char* password) {
    q.processInputSource(open(file), password);
}

} // namespace KestCore::PdfFileInput
