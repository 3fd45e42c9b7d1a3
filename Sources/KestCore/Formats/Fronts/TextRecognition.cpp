#include "KestCore/Formats/Fronts/TextRecognition.hpp"

#include "KestCore/Platform/Processes/SharedLibrary.hpp"
#include "KestCore/Platform/Processes/UserError.hpp"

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
    decltype(&TessResultIteratorGetPageIterator) pageIterator = nullptr;
    decltype(&TessPageIteratorBoundingBox) box = nullptr;
    fs::path data; // the folder holding the language data
    bool koreanAndEnglish = false;
};

using SharedLibrary::bind;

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
    koreanAndEnglish = false;
    for (const fs::path& folder : candidates)
        for (const char* code : {"eng", "kor", "jpn", "chi_sim", "chi_tra"})
            if (hasData(folder, code)) return folder;
    return std::nullopt;
}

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
    return e;
}

const Engine* engine() {
    static const std::optional<Engine> loaded = load();
    return loaded ? &*loaded : nullptr;
}

} // namespace

bool ready() { return engine() && engine()->koreanAndEnglish; }

bool hasKoreanAndEnglish() {
    bool koreanAndEnglish = false;
    return dataFolder(koreanAndEnglish) && koreanAndEnglish;
}

// Looks at the data files only: listing engines must not load the library
// (and what it links) into every process.
std::vector<std::string> installed(const std::vector<std::string>& codes) {
    std::vector<std::string> out;
    bool koreanAndEnglish = false;
    const std::optional<fs::path> folder = dataFolder(koreanAndEnglish);
    if (!folder) return out;
    for (const std::string& code : codes)
        if (!code.empty() && code.find_first_of("/+.") == std::string::npos && hasData(*folder, code))
            out.push_back(code);
    return out;
}

std::optional<fs::path> glyphlessFont() {
    std::error_code error;
    for (const fs::path& folder : dataFolders())
        if (fs::is_regular_file(folder / "pdf.ttf", error)) return folder / "pdf.ttf";
    return std::nullopt;
}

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

Recogniser::Recogniser(const std::string& codes) : state_(std::make_unique<State>()) {
    const Engine* e = engine();
    if (!e) throw UserError(unavailableText);
    state_->e = e;
    state_->api = e->create();
    if (!state_->api) throw UserError(unavailableText);
    // The engine's own messages go nowhere: none of them is for the user.
    e->setVariable(state_->api, "debug_file", "/dev/null");
    if (e->init(state_->api, e->data.c_str(), codes.c_str()) != 0) throw UserError(unavailableText);
    e->setVariable(state_->api, "debug_file", "/dev/null");
    e->setPageSegMode(state_->api, tesseract::PSM_AUTO);
}

Recogniser::~Recogniser() = default;

std::vector<Line> Recogniser::lines(const Image& image) {
    const Engine* e = state_->e;
    TessBaseAPI* api = state_->api;
    std::vector<Line> out;
    if (!image.pixels || image.width < 1 || image.height < 1) return out;
    e->setImage(api, image.pixels, image.width, image.height, image.bytesPerPixel, image.bytesPerLine);
    e->setSourceResolution(api, image.dpi);
    if (e->recognize(api, nullptr) != 0) return out;
    const auto dropIterator = [e](TessResultIterator* it) { e->deleteIterator(it); };
    std::unique_ptr<TessResultIterator, decltype(dropIterator)> it(e->iterator(api), dropIterator);
    if (!it) return out;
    const double w = image.width, h = image.height;
    do {
        char* text = e->text(it.get(), tesseract::RIL_TEXTLINE);
        if (!text) continue;
        std::string line = text;
        e->deleteText(text);
        while (!line.empty() && (line.back() == '\n' || line.back() == ' ')) line.pop_back();
        if (line.empty()) continue;
        int left = 0, top = 0, right = 0, bottom = 0;
        if (!e->box(e->pageIterator(it.get()), tesseract::RIL_TEXTLINE, &left, &top, &right, &bottom)) continue;
        // Pixel rows run down from the top; the box's origin is the bottom left.
        out.push_back({std::move(line), left / w, (h - bottom) / h, (right - left) / w, (bottom - top) / h});
    } while (e->next(it.get(), tesseract::RIL_TEXTLINE));
    return out;
}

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
    // The engine's own messages go nowhere: none of them is for the user.
    e->setVariable(api.get(), "debug_file", "/dev/null");
    if (e->init(api.get(), e->data.c_str(), languages) != 0) throw UserError(unavailableText);
    e->setVariable(api.get(), "debug_file", "/dev/null");
    e->setPageSegMode(api.get(), tesseract::PSM_AUTO);
    e->setImage(api.get(), image.pixels, image.width, image.height, image.bytesPerPixel, image.bytesPerLine);
    e->setSourceResolution(api.get(), image.dpi);
    if (e->recognize(api.get(), nullptr) != 0) return {};

    std::vector<std::string> out;
    const auto dropIterator = [e](TessResultIterator* it) { e->deleteIterator(it); };
    std::unique_ptr<TessResultIterator, decltype(dropIterator)> it(e->iterator(api.get()), dropIterator);
    if (!it) return out;
    do {
        char* text = e->text(it.get(), tesseract::RIL_TEXTLINE);
        if (!text) continue;
        std::string line = text;
        e->deleteText(text);
        while (!line.empty() && (line.back() == '\n' || line.back() == ' ')) line.pop_back();
        if (!line.empty()) out.push_back(std::move(line));
    } while (e->next(it.get(), tesseract::RIL_TEXTLINE));
    return out;
}

} // namespace KestCore::TextRecognition
