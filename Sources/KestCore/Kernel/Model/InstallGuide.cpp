/*
 * Looks up Korean install hints by tool name and appends them to messages. Tools in the apt table
 * get a command built from their package names; the others have a text of their own, some of which
 * name the Engines folder. decorate takes its hint from how and uses the shared marker to see
 * whether a message already carries one.
 */
#include "KestCore/Kernel/Model/InstallGuide.hpp"
#include "KestCore/Platform/Files/Paths.hpp"

namespace KestCore::InstallGuide {

namespace {

// Every hint begins with this text and decorate searches for it, so a hint without it could be
// appended twice.
constexpr std::string_view marker = "설치 방법";

struct AptHint {
    std::string_view key;
    std::string_view packages; // what "sudo apt install" is given
};

// Tools that Debian packages: the hint is the apt command.
constexpr AptHint aptHints[] = {
    {"ffmpeg", "ffmpeg"},
    {"exiftool", "libimage-exiftool-perl"},
    {"tesseract", "tesseract-ocr tesseract-ocr-kor tesseract-ocr-jpn"},
    {"gdal", "gdal-bin"},
    {"ghostscript", "ghostscript"},
    {"assimp", "assimp-utils"},
    {"pandoc", "pandoc"},
    {"webp", "webp"},
    {"libarchive", "libarchive13"},
    {"qpdf", "qpdf"},
    {"woff2", "woff2"},
    {"librsvg2-bin", "librsvg2-bin"},
};

} // namespace

std::string enginesFolderPath() { return Paths::abbreviated(Paths::enginesFolder()); }

std::optional<std::string> debianPackage(std::string_view tool) {
    for (const auto& hint : aptHints)
        if (hint.key == tool) return std::string(hint.packages);
    // These tools are not in the apt table because their hints also offer a download page. Both
    // names of each tool must be handled here and in how.
    if (tool == "libreoffice" || tool == "soffice") return std::string("libreoffice");
    if (tool == "calibre" || tool == "ebook-convert") return std::string("calibre");
    return std::nullopt;
}

std::optional<std::string> how(std::string_view tool) {
    const std::string prefix(marker);
    // The table comes first, so a tool listed there never reaches the texts below.
    for (const auto& hint : aptHints)
        if (hint.key == tool) return prefix + ": 터미널에서 sudo apt install " + std::string(hint.packages);
    const std::string engines = enginesFolderPath();
    if (tool == "ollama")
        return prefix + ": https://ollama.com/download 에서 Ollama를 받아 실행한 뒤, 터미널에서 ollama pull qwen2.5 로 "
                        "번역 모델을 받으세요.";
    if (tool == "whisper")
        return prefix + ": whisper.cpp의 whisper-cli를 빌드해 " + engines +
               " 폴더에 넣으세요 (음성 인식 모델도 함께 필요해요)";
    if (tool == "whisper-model")
        return prefix +
               ": https://huggingface.co/ggerganov/whisper.cpp 에서 ggml-large-v3-turbo.bin(작게는 ggml-small.bin)을 "
               "받아 " +
               engines + "/whisper-model 폴더에 넣으세요.";
    if (tool == "upscayl")
        return prefix + ": https://github.com/xinntao/Real-ESRGAN/releases 에서 realesrgan-ncnn-vulkan을 받아 " +
               engines + " 폴더에 넣으세요.";
    if (tool == "libredwg") return prefix + ": LibreDWG의 dwg2dxf, dxf2dwg를 빌드해 " + engines + " 폴더에 넣으세요.";
    if (tool == "libreoffice" || tool == "soffice")
        return prefix + ": https://www.libreoffice.org 에서 받거나 터미널에서 sudo apt install libreoffice";
    if (tool == "calibre" || tool == "ebook-convert")
        return prefix + ": https://calibre-ebook.com 에서 받거나 터미널에서 sudo apt install calibre";
    if (tool == "rhwp") return prefix + ": rhwp 프로그램을 " + engines + " 폴더에 넣으세요.";
    return std::nullopt;
}

std::string decorate(std::string_view message, std::string_view package) {
    auto hint = how(package);
    // Without a hint the message is returned as it came, outer blanks included.
    if (!hint) return std::string(message);
    // Any earlier hint blocks a new one, even one for another package.
    if (message.find(marker) != std::string_view::npos) return std::string(message);
    size_t start = message.find_first_not_of(" \t");
    std::string_view trimmed = start == std::string_view::npos
                                   ? std::string_view()
                                   : message.substr(start, message.find_last_not_of(" \t") - start + 1);
    std::string out(trimmed);
    // Both "Failed" and "Failed." become "Failed. " before the hint, so the full stop is not
    // doubled.
    out += (!out.empty() && out.back() == '.') ? " " : ". ";
    out += *hint;
    return out;
}

} // namespace KestCore::InstallGuide
