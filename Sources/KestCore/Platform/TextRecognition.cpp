/*
 * Reads lines of text out of a pixel image through Tesseract's C interface, whose functions are
 * looked up in the shared library at run time while the header supplies their types. The search
 * for a data folder and the binding of the functions run once, and ready() and lines() both go by
 * that one cached result, be it success or failure. Each call of lines() then creates, sets up and
 * destroys an engine handle of its own, sharing just the read-only function table. Set-up failures
 * become a UserError; an image without pixels or a failed recognition gives an empty list.
 */
#include "KestCore/Platform/TextRecognition.hpp"

#include "KestCore/Platform/SharedLibrary.hpp"
#include "KestCore/Platform/UserError.hpp"

#include <tesseract/capi.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>

namespace KestCore::TextRecognition {

namespace {

namespace fs = std::filesystem;

const char* const unavailableText = "텍스트 인식을 사용할 수 없어요.";
// The plus sign loads both languages together, which is why dataFolder() insists on both data
// files.
const char* const languages = "kor+eng";

// The engine's C entry points, bound once from the library opened at the first call.
struct Engine {
    decltype(&TessBaseAPICreate) create = nullptr;
    decltype(&TessBaseAPIDelete) destroy = nullptr;
    decltype(&TessBaseAPISetVariable) setVariable = nullptr;
    decltype(&TessBaseAPIInit3) init = nullptr;
    decltype(&TessBaseAPISetPageSegMode) setPageSegMode = nullptr;
    decltype(&TessBaseAPISetImage) setImage = nullptr;
    decltype(&TessBaseAPISetSourceResolution) setSourceResolution = nullptr;
    decltype(&TessBaseAPIRecognize) recognize = nullptr;
    decltype(&TessBaseAPIGetIterator) iterator = nullptr;
    decltype(&TessResultIteratorGetUTF8Text) text = nullptr;
    decltype(&TessResultIteratorNext) next = nullptr;
    decltype(&TessResultIteratorDelete) deleteIterator = nullptr;
    decltype(&TessDeleteText) deleteText = nullptr;
    decltype(&TessBaseAPIEnd) end = nullptr;
    fs::path data; // the folder holding kor and eng
};

using SharedLibrary::bind;

std::optional<fs::path> dataFolder() {
    std::vector<fs::path> candidates;
    // An empty variable is skipped: joined to a file name it would search the working directory.
    if (const char* prefix = std::getenv("TESSDATA_PREFIX"); prefix && *prefix) candidates.emplace_back(prefix);
    for (const char* folder : {"/usr/share/tesseract-ocr/5/tessdata", "/usr/share/tesseract-ocr/4.00/tessdata",
                               "/usr/share/tessdata", "/usr/local/share/tessdata"})
        candidates.emplace_back(folder);
    // The error code overload makes an unreadable folder count as one without data instead of
    // throwing.
    std::error_code error;
    for (const fs::path& folder : candidates)
        if (fs::is_regular_file(folder / "kor.traineddata", error) &&
            fs::is_regular_file(folder / "eng.traineddata", error))
            return folder;
    return std::nullopt;
}

std::optional<Engine> load() {
    const std::optional<fs::path> data = dataFolder();
    if (!data) return std::nullopt;
    // Stays open for the life of the process.
    void* library = SharedLibrary::open("libtesseract.so.5");
    if (!library) return std::nullopt;
    Engine e;
    e.data = *data;
    // The chain stops at the first function not found, and a partly bound table is never handed
    // out.
    const bool bound =
        bind(library, "TessBaseAPICreate", e.create) && bind(library, "TessBaseAPIDelete", e.destroy) &&
        bind(library, "TessBaseAPISetVariable", e.setVariable) && bind(library, "TessBaseAPIInit3", e.init) &&
        bind(library, "TessBaseAPISetPageSegMode", e.setPageSegMode) &&
        bind(library, "TessBaseAPISetImage", e.setImage) &&
        bind(library, "TessBaseAPISetSourceResolution", e.setSourceResolution) &&
        bind(library, "TessBaseAPIRecognize", e.recognize) && bind(library, "TessBaseAPIGetIterator", e.iterator) &&
        bind(library, "TessResultIteratorGetUTF8Text", e.text) && bind(library, "TessResultIteratorNext", e.next) &&
        bind(library, "TessResultIteratorDelete", e.deleteIterator) && bind(library, "TessDeleteText", e.deleteText) &&
        bind(library, "TessBaseAPIEnd", e.end);
    if (!bound) return std::nullopt;
    return e;
}

const Engine* engine() {
    // A failed load is kept too, so data installed later is noticed only by a new process.
    static const std::optional<Engine> loaded = load();
    return loaded ? &*loaded : nullptr;
}

} // namespace

bool ready() { return engine() != nullptr; }

std::vector<std::string> lines(const Image& image) {
    const Engine* e = engine();
    if (!e) throw UserError(unavailableText);
    if (!image.pixels || image.width < 1 || image.height < 1) return {};
    // unique_ptr skips this deleter for a null handle, so the check after create() may simply
    // throw.
    const auto done = [e](TessBaseAPI* api) {
        e->end(api);
        e->destroy(api);
    };
    std::unique_ptr<TessBaseAPI, decltype(done)> api(e->create(), done);
    if (!api) throw UserError(unavailableText);
    // The engine's own messages go nowhere: none of them is for the user.
    e->setVariable(api.get(), "debug_file", "/dev/null");
    if (e->init(api.get(), e->data.c_str(), languages) != 0) throw UserError(unavailableText);
    // The first setting covers messages during initialisation, this one those of the recognition.
    e->setVariable(api.get(), "debug_file", "/dev/null");
    e->setPageSegMode(api.get(), tesseract::PSM_AUTO);
    // The row length is passed apart from the width, so padded rows work: 101 grey pixels may sit
    // in rows of 104 bytes.
    e->setImage(api.get(), image.pixels, image.width, image.height, image.bytesPerPixel, image.bytesPerLine);
    e->setSourceResolution(api.get(), image.dpi);
    if (e->recognize(api.get(), nullptr) != 0) return {};

    std::vector<std::string> out;
    const auto dropIterator = [e](TessResultIterator* it) { e->deleteIterator(it); };
    // Declared after the handle and so released before it, since the iterator reads results the
    // handle owns.
    std::unique_ptr<TessResultIterator, decltype(dropIterator)> it(e->iterator(api.get()), dropIterator);
    if (!it) return out;
    do {
        char* text = e->text(it.get(), tesseract::RIL_TEXTLINE);
        // In a do-while loop this jumps to the condition, so a line without text still moves the
        // iterator on.
        if (!text) continue;
        std::string line = text;
        e->deleteText(text);
        while (!line.empty() && (line.back() == '\n' || line.back() == ' ')) line.pop_back();
        if (!line.empty()) out.push_back(std::move(line));
    } while (e->next(it.get(), tesseract::RIL_TEXTLINE));
    return out;
}

} // namespace KestCore::TextRecognition
