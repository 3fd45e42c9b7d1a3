#pragma once
#include "KestCore/Kernel/Library/Library.hpp"

#include <optional>
#include <string>
#include <vector>

namespace KestCore {

namespace JsonText {
struct WriteOptions;
}

// Writes libraries as the library file's text, the same text as
// JsonText::write(library.toJson(), options), but keeps the text of the
// presets and of the profiles it wrote last: a change elsewhere (a watch
// rule, a family) does not encode them again, and they are most of the file.
// One caller at a time.
class LibraryText {
public:
    explicit LibraryText(const JsonText::WriteOptions& options);

    std::string write(const Library& library);

private:
    template <class T> struct Kept {
        std::optional<std::vector<T>> value;
        std::string text;
    };
    template <class T>
    const std::string& text(Kept<T>& kept, const std::vector<T>& value, const JsonText::WriteOptions& options);

    // JsonText::WriteOptions, kept as plain fields: this header stays free of the JSON library.
    int indent_;
    bool escapeSlash_;
    Kept<Preset> presets_;
    Kept<MenuProfile> profiles_;
};

} // namespace KestCore
