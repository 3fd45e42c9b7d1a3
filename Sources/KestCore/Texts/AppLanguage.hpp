#pragma once
#include "KestCore/Platform/Records/RawEnum.hpp"

#include <array>
#include <string>
#include <string_view>
#include <utility>

namespace KestCore {

// The interface language the user chose; L10n resolves auto_.
enum class AppLanguage { auto_, ko, en, ja };

template <> struct RawEnum<AppLanguage> {
    static constexpr auto cases = rawCases<AppLanguage>(
        {{AppLanguage::auto_, "auto"}, {AppLanguage::ko, "ko"}, {AppLanguage::en, "en"}, {AppLanguage::ja, "ja"}});
};

namespace AppLanguages {
// Each language in its own script whatever the current language; auto_ as the text of
// "lang.auto" in the current language.
std::string nativeName(AppLanguage language);
} // namespace AppLanguages

} // namespace KestCore
