// The archive read core: every kind the library knows, raw streams included, within limits.
#include "Fuzz/FuzzInput.hpp"
#include "KestCore/Platform/Archives/ArchiveReader.hpp"

using namespace KestCore;

// Accepts every entry and throws its data away, so the reader has to unpack all that the limits
// allow.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    struct Drain : ArchiveReader::Sink {
        bool begin(const ArchiveReader::Entry&) override { return true; }
        void write(std::string_view) override {}
        bool end() override { return true; }
    };
    const auto file = Fuzz::asFile(data, size, "input.bin");
    ArchiveReader::Options options;
    options.kinds.raw = true;
    // At most 10,000 entries, 64 MiB for one member and 256 MiB in total, which keeps a small
    // input from unpacking without end.
    options.limits = {.entries = 10'000, .memberBytes = 64ull << 20, .totalBytes = 256ull << 20, .ratioFrom = 1ull << 20,
                      .ratio = 200};
    Drain drain;
    // The reader's own Error is an accepted ending here, beside the user errors.
    Fuzz::quietly<ArchiveReader::Error>([&] { ArchiveReader::read(file, options, drain); });
    return 0;
}
