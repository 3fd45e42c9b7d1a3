/*
 * Recognises text with the Tesseract library, which is opened at run time and called through a
 * table of function pointers. The table is filled once by load and shared through engine; each
 * Recogniser, and each call of the free lines function, creates its own API handle from it. A
 * handle goes through start, then recognised, and the resulting iterator is walked line by line.
 * Questions about installed data go to the file system alone, apart from ready, which loads the
 * engine.
 */
#include "KestCore/Formats/Fronts/TextRecognition.hpp"

#include "KestCore/Platform/Base/SharedLibrary.hpp"
#include "KestCore/Platform/Base/UserError.hpp"

#include <tesseract/capi.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>

namespace KestCore::TextRecognition {

namespace {

namespace fs = std::filesystem;

// Used for each failure to load, create or initialise the engine, so the user sees no difference
// between them.
const char* const unavailableText = "텍스트 인식을 사용할 수 없어요.";
const char* const languages = "kor+eng";

// The engine's C entry points, bound once from the library opened at the first call.
struct Engine {
    // Taking the types from the header's declarations keeps the signatures in step with it, and
    // decltype does not make the program link against the library.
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
    decltype(&TessResultIteratorGetPageIterator) pageIterator = nullptr;
    decltype(&TessPageIteratorBoundingBox) box = nullptr;
    void (*ompThreads)(int) = nullptr; // the OpenMP runtime the engine was built with, when it was
    fs::path data; // the folder holding the language data
    bool koreanAndEnglish = false;
};

using SharedLibrary::bind;

// The order is the priority. Folders that do not exist may stay in the list, since the callers
// test for the files they need.
std::vector<fs::path> dataFolders() {
    std::vector<fs::path> candidates;
    if (const char* prefix = std::getenv("TESSDATA_PREFIX"); prefix && *prefix) candidates.emplace_back(prefix);
    for (const char* folder : {"/usr/share/tesseract-ocr/5/tessdata", "/usr/share/tesseract-ocr/4.00/tessdata",
                               "/usr/share/tessdata", "/usr/local/share/tessdata"})
        candidates.emplace_back(folder);
    return candidates;
}

bool hasData(const fs::path& folder, const std::string& code) {
    std::error_code error;
    return fs::is_regular_file(folder / (code + ".traineddata"), error);
}

// The first folder with Korean and English, else the first with any data.
std::optional<fs::path> dataFolder(bool& koreanAndEnglish) {
    const std::vector<fs::path> candidates = dataFolders();
    for (const fs::path& folder : candidates)
        if (hasData(folder, "kor") && hasData(folder, "eng")) {
            koreanAndEnglish = true;
            return folder;
        }
    // Korean in one folder and English in another do not count as both, because the engine is
    // given a single data folder. The second pass then settles for a folder with at least one of
    // the listed languages.
    koreanAndEnglish = false;
    for (const fs::path& folder : candidates)
        for (const char* code : {"eng", "kor", "jpn", "chi_sim", "chi_tra"})
            if (hasData(folder, code)) return folder;
    return std::nullopt;
}

// Looks for data first, so a machine without it never opens the library. The OpenMP runtime is
// sought only after the engine is open, because RTLD_NOLOAD finds just what is already in the
// process; when it is absent, ompThreads stays null and is not called.
std::optional<Engine> load() {
    bool koreanAndEnglish = false;
    const std::optional<fs::path> data = dataFolder(koreanAndEnglish);
    if (!data) return std::nullopt;
    // Stays open for the life of the process.
    void* library = SharedLibrary::open("libtesseract.so.5");
    if (!library) return std::nullopt;
    Engine e;
    e.data = *data;
    e.koreanAndEnglish = koreanAndEnglish;
    // Stops at the first missing symbol. Every one of these must be bound, since the code below
    // calls them without checking for null.
    const bool bound =
        bind(library, "TessBaseAPICreate", e.create) && bind(library, "TessBaseAPIDelete", e.destroy) &&
        bind(library, "TessBaseAPISetVariable", e.setVariable) && bind(library, "TessBaseAPIInit3", e.init) &&
        bind(library, "TessBaseAPISetPageSegMode", e.setPageSegMode) &&
        bind(library, "TessBaseAPISetImage", e.setImage) &&
        bind(library, "TessBaseAPISetSourceResolution", e.setSourceResolution) &&
        bind(library, "TessBaseAPIRecognize", e.recognize) && bind(library, "TessBaseAPIGetIterator", e.iterator) &&
        bind(library, "TessResultIteratorGetUTF8Text", e.text) && bind(library, "TessResultIteratorNext", e.next) &&
        bind(library, "TessResultIteratorDelete", e.deleteIterator) && bind(library, "TessDeleteText", e.deleteText) &&
        bind(library, "TessBaseAPIEnd", e.end) && bind(library, "TessResultIteratorGetPageIterator", e.pageIterator) &&
        bind(library, "TessPageIteratorBoundingBox", e.box);
    if (!bound) return std::nullopt;
    // The engine's OpenMP threads spin while they wait: beside other busy threads (a loaded machine,
    // the other jobs of a batch) a small page took a minute instead of a second. One thread a page.
    if (void* omp = ::dlopen("libgomp.so.1", RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD))
        bind(omp, "omp_set_num_threads", e.ompThreads);
    return e;
}

// The static is initialised once, even when several threads call at the same time. A failure is
// kept as well: data or a library installed later is not noticed until the process restarts.
const Engine* engine() {
    static const std::optional<Engine> loaded = load();
    return loaded ? &*loaded : nullptr;
}

// Must succeed before an image is set on the handle. On false the handle still exists, and its
// owner has to release it.
bool start(const Engine* e, TessBaseAPI* api, const char* codes) {
    // The engine's own messages go nowhere: none of them is for the user.
    e->setVariable(api, "debug_file", "/dev/null");
    if (e->init(api, e->data.c_str(), codes) != 0) return false;
    e->setVariable(api, "debug_file", "/dev/null");
    e->setPageSegMode(api, tesseract::PSM_AUTO);
    return true;
}

// Carries the engine because the function that frees an iterator is known only through its table.
// A unique_ptr does not call its deleter for null, so a failed recognition needs no special case.
struct DropIterator {
    const Engine* e;
    void operator()(TessResultIterator* it) const { e->deleteIterator(it); }
};
using Iterator = std::unique_ptr<TessResultIterator, DropIterator>;

// At the first line of what was recognised; empty when recognition failed.
Iterator recognised(const Engine* e, TessBaseAPI* api, const Image& image) {
    e->setImage(api, image.pixels, image.width, image.height, image.bytesPerPixel, image.bytesPerLine);
    // Belongs to the image just set, so it has to follow setImage.
    e->setSourceResolution(api, image.dpi);
    if (e->ompThreads) e->ompThreads(1); // a setting of the calling thread
    if (e->recognize(api, nullptr) != 0) return Iterator(nullptr, DropIterator{e});
    return Iterator(e->iterator(api), DropIterator{e});
}

// The line the iterator is at, without the break and blanks after it.
std::string lineText(const Engine* e, TessResultIterator* it) {
    // The engine allocates this text, so it is copied and then given back through deleteText, not
    // freed directly.
    char* text = e->text(it, tesseract::RIL_TEXTLINE);
    if (!text) return {};
    std::string line = text;
    e->deleteText(text);
    while (!line.empty() && (line.back() == '\n' || line.back() == ' ')) line.pop_back();
    return line;
}

} // namespace

// Loads the engine on the first call, unlike hasKoreanAndEnglish, and so also proves that the
// library opens and its symbols bind.
bool ready() { return engine() && engine()->koreanAndEnglish; }

bool hasKoreanAndEnglish() {
    bool koreanAndEnglish = false;
    // The call on the left runs first and sets the flag that the right side reads.
    return dataFolder(koreanAndEnglish) && koreanAndEnglish;
}

// Looks at the data files only: listing engines must not load the library
// (and what it links) into every process.
std::vector<std::string> installed(const std::vector<std::string>& codes) {
    std::vector<std::string> out;
    bool koreanAndEnglish = false;
    const std::optional<fs::path> folder = dataFolder(koreanAndEnglish);
    if (!folder) return out;
    // Codes with "/", "+" or "." are refused, so a code cannot lead out of the folder or stand for
    // several languages. Only the one folder the engine would use is searched.
    for (const std::string& code : codes)
        if (!code.empty() && code.find_first_of("/+.") == std::string::npos && hasData(*folder, code))
            out.push_back(code);
    return out;
}

// Searches each candidate folder, not only the one chosen for language data, as the font may lie
// elsewhere.
std::optional<fs::path> glyphlessFont() {
    std::error_code error;
    for (const fs::path& folder : dataFolders())
        if (fs::is_regular_file(folder / "pdf.ttf", error)) return folder / "pdf.ttf";
    return std::nullopt;
}

// Ends and frees the handle, if there is one. The engine pointer must be set before the handle,
// because the destructor calls through it.
struct Recogniser::State {
    const Engine* e = nullptr;
    TessBaseAPI* api = nullptr;
    ~State() {
        if (api) {
            e->end(api);
            e->destroy(api);
        }
    }
};

// The handle goes into state_ at once. If start then fails, the Recogniser's destructor does not
// run, but that of the finished member does, and it releases the handle.
Recogniser::Recogniser(const std::string& codes) : state_(std::make_unique<State>()) {
    const Engine* e = engine();
    if (!e) throw UserError(unavailableText);
    state_->e = e;
    state_->api = e->create();
    if (!state_->api) throw UserError(unavailableText);
    if (!start(e, state_->api, codes.c_str())) throw UserError(unavailableText);
}

// Defined here, where State is complete; the unique_ptr could not delete it from the header.
Recogniser::~Recogniser() = default;

// Reuses the one handle for each image, so the languages are loaded only once. The iterator points
// into the handle's results and is gone before the next image replaces them. An image without
// pixels or size gives an empty list, not an error.
std::vector<Line> Recogniser::lines(const Image& image) {
    const Engine* e = state_->e;
    TessBaseAPI* api = state_->api;
    std::vector<Line> out;
    if (!image.pixels || image.width < 1 || image.height < 1) return out;
    const Iterator it = recognised(e, api, image);
    if (!it) return out;
    const double w = image.width, h = image.height;
    // A continue in this loop jumps to the condition, so the iterator still moves on past a
    // skipped line.
    do {
        std::string line = lineText(e, it.get());
        if (line.empty()) continue;
        // In an image of 1000 by 2000 pixels, a box with left 100, top 200, right 600 and bottom
        // 300 gives x 0.1, y 0.85, width 0.5 and height 0.05.
        int left = 0, top = 0, right = 0, bottom = 0;
        if (!e->box(e->pageIterator(it.get()), tesseract::RIL_TEXTLINE, &left, &top, &right, &bottom)) continue;
        // Pixel rows run down from the top; the box's origin is the bottom left.
        out.push_back({std::move(line), left / w, (h - bottom) / h, (right - left) / w, (bottom - top) / h});
    } while (e->next(it.get(), tesseract::RIL_TEXTLINE));
    return out;
}

// Sets up a handle for this call alone and loads the languages each time, which costs more than a
// Recogniser over many pages. The engine is checked before the image, so a missing engine throws
// even for an empty image.
std::vector<std::string> lines(const Image& image) {
    const Engine* e = engine();
    if (!e) throw UserError(unavailableText);
    if (!image.pixels || image.width < 1 || image.height < 1) return {};
    const auto done = [e](TessBaseAPI* api) {
        e->end(api);
        e->destroy(api);
    };
    std::unique_ptr<TessBaseAPI, decltype(done)> api(e->create(), done);
    if (!api) throw UserError(unavailableText);
    if (!start(e, api.get(), languages)) throw UserError(unavailableText);

    std::vector<std::string> out;
    // Declared after api, so it is destroyed first; the iterator must not outlive the handle it
    // came from.
    const Iterator it = recognised(e, api.get(), image);
    if (!it) return out;
    do {
        std::string line = lineText(e, it.get());
        if (!line.empty()) out.push_back(std::move(line));
    } while (e->next(it.get(), tesseract::RIL_TEXTLINE));
    return out;
}

} // namespace KestCore::TextRecognition
