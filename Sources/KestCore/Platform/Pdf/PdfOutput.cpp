#include "KestCore/Platform/Pdf/PdfOutput.hpp"

#include "KestCore/Platform/Pdf/PdfQuiet.hpp"

#include <qpdf/Pipeline.hh>
#include <qpdf/QPDFJob.hh>
#include <qpdf/QPDFLogger.hh>
#include <qpdf/QPDFWriter.hh>

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace KestCore::PdfOutput {

namespace {

// qpdf hands the writer many small pieces; they go to the file in runs.
constexpr std::size_t runBytes = 1 << 16;

// Never throws: qpdf writes from destructors too, where an exception ends
// the process, and takes one thrown while it copies a stream for a damaged
// stream. The first failure is kept and everything after it dropped; it is
// read once the writer is done.
class FileSink final : public Pipeline {
public:
    explicit FileSink(int fd) : Pipeline("file", nullptr), fd_(fd) { pending_.reserve(runBytes); }

    void write(unsigned char const* data, size_t len) override {
        if (error_ != 0) return;
        if (pending_.size() + len > runBytes) flush();
        if (len >= runBytes) put(std::string_view(reinterpret_cast<const char*>(data), len));
        else pending_.append(reinterpret_cast<const char*>(data), len);
    }

    void finish() override { flush(); }

    int error() const { return error_; }

private:
    void flush() {
        if (pending_.empty()) return;
        put(pending_);
        pending_.clear();
    }
    void put(std::string_view bytes) {
        if (error_ == 0) error_ = FileIO::writeAll(fd_, bytes);
    }

    int fd_;
    int error_ = 0;
    std::string pending_;
};

// `make` writes through the sink into `file`, which it creates; FileError
// unless it, the sync and the close succeeded.
void into(const fs::path& file, const fs::path& to, const std::function<void(FileSink&)>& make,
          FileIO::Durability durability) {
    // The mode a new file is given anywhere: the umask decides.
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) throw FileError(FileIO::describe(to, errno), errno);
    FileSink sink(fd);
    try {
        make(sink);
    } catch (...) {
        // What qpdf made of a failed write is less than the write's own errno.
        if (sink.error() == 0) {
            ::close(fd);
            throw;
        }
    }
    sink.finish();
    int error = sink.error();
    if (error == 0 && durability == FileIO::Durability::synced && ::fsync(fd) != 0) error = errno;
    if (::close(fd) != 0 && error == 0) error = errno;
    if (error != 0) throw FileError(FileIO::describe(to, error), error);
}

// Renamed to `to` only once it, the sync and the close succeeded, or
// written there straight and removed again on failure.
void through(const fs::path& to, const std::function<void(FileSink&)>& make, FileIO::Durability durability,
             Arrival arrival) {
    if (arrival != Arrival::straight) {
        FileIO::writeThrough(
            to, [&](const fs::path& temporary) { into(temporary, to, make, durability); }, arrival == Arrival::replacing);
        return;
    }
    // Only a file this call made is removed: a taken name fails before it.
    bool made = false;
    try {
        into(to, to, [&](FileSink& sink) {
            made = true;
            make(sink);
        }, durability);
    } catch (...) {
        if (made) ::unlink(to.c_str());
        throw;
    }
}

} // namespace

void write(QPDF& q, const fs::path& to, const std::function<void(QPDFWriter&)>& settings, FileIO::Durability durability,
           Arrival arrival) {
    through(
        to,
        [&](FileSink& sink) {
            QPDFWriter writer(q);
            writer.setOutputPipeline(&sink);
            if (settings) settings(writer);
            writer.write();
        },
        durability, arrival);
}

int run(QPDFJob& job, const fs::path& to, FileIO::Durability durability) {
    int code = QPDFJob::EXIT_ERROR;
    through(
        to,
        [&](FileSink& sink) {
            std::shared_ptr<QPDFLogger> logger = PdfQuiet::logger();
            // Held by the logger only while the job runs; the sink lives on this frame.
            logger->setSave(std::shared_ptr<Pipeline>(&sink, [](Pipeline*) {}), false);
            job.setLogger(logger);
            struct Unhook {
                QPDFJob& job;
                ~Unhook() { job.setLogger(PdfQuiet::logger()); }
            } unhook{job};
            job.run();
            code = job.getExitCode();
            if (code == QPDFJob::EXIT_ERROR) throw PdfError("the file could not be written");
        },
        durability, Arrival::replacing);
    return code;
}

} // namespace KestCore::PdfOutput
