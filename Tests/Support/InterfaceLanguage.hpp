#pragma once
// The interface language for one scope of a test, and the three it is written in.
#include "KestCore/Texts/L10n.hpp"

#include <string>

namespace KestTest {

struct InterfaceLanguage {
    explicit InterfaceLanguage(const char* code) : previous(KestCore::L10n::language()) {
        KestCore::L10n::setLanguage(code);
    }
    ~InterfaceLanguage() { KestCore::L10n::setLanguage(previous); }
    InterfaceLanguage(const InterfaceLanguage&) = delete;
    InterfaceLanguage& operator=(const InterfaceLanguage&) = delete;
    std::string previous;
};

inline constexpr const char* interfaceLanguages[] = {"ko", "en", "ja"};

} // namespace KestTest
