#pragma once
#include <array>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>

// Single-file actions of the core library, apart from the quick actions:
// each turns one file into one new file beside it.
namespace KestCore {

enum class FileAction { pngToJPEG };

// A failure of a file action. Errors of the file system (the file's lookup,
// the temporary file, the rename) come as std::system_error or FileError instead.
class ConversionError : public std::runtime_error {
public:
    enum class Kind { unsupported, invalid, tooLarge, animated, encoding };
    explicit ConversionError(Kind kind) : std::runtime_error(text(kind)), kind(kind) {}
    Kind kind;
    std::string errorDescription() const { return what(); }
    bool operator==(const ConversionError& other) const { return kind == other.kind; }

    static const char* text(Kind kind) {
        switch (kind) {
        case Kind::unsupported: return "PNG 파일을 선택해 주세요.";
        case Kind::invalid: return "이미지 데이터를 읽을 수 없어요.";
        case Kind::tooLarge: return "4천만 픽셀 이하이고 256MB 이하의 PNG를 선택해 주세요.";
        case Kind::animated: return "움직이는 PNG는 이 버전에서 지원하지 않아요.";
        case Kind::encoding: return "JPG 저장에 실패했어요. 폴더 권한과 여유 공간을 확인하세요.";
        }
        return "";
    }
};

namespace FileActions {
inline constexpr std::array<FileAction, 1> allCases{FileAction::pngToJPEG};
// Runs the action on one file and returns the file it wrote.
std::filesystem::path run(FileAction action, const std::filesystem::path& input);
} // namespace FileActions

} // namespace KestCore

template <> struct std::hash<KestCore::ConversionError> {
    std::size_t operator()(const KestCore::ConversionError& error) const noexcept {
        return std::hash<int>()(static_cast<int>(error.kind));
    }
};
