// Comic archives of every kind the reader opens: their pages unpacked and
// ordered, then written again as a CBZ and a fixed-layout EPUB.
#include "Fuzz/FuzzInput.hpp"
#include "KestCore/Engines/Docs/Books/DocComics.hpp"

using namespace KestCore;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto file = Fuzz::asFile(data, size, "input.cbz");
    const auto work = file.parent_path() / "work";
    Fuzz::quietly([&] {
        const auto pages = DocComics::pages(file, work);
        DocComics::cbz(pages, file.parent_path() / "out.cbz");
        DocComics::epub(pages, "title", file.parent_path() / "out.epub");
    });
    std::error_code ignored;
    std::filesystem::remove_all(work, ignored);
    return 0;
}
