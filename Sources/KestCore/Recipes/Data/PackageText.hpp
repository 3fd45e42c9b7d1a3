#pragma once
#include "KestCore/Recipes/Recipe.hpp"

#include <cstdint>
#include <string_view>
#include <vector>

// What the package conversions share with their tests.
namespace KestCore::Structured::PackageText {

inline constexpr std::uint64_t maxTextBytes = 2'000'000'000;
inline constexpr const char* tooMuchText = "본문이 너무 커요.";

// The files directly in `folder` whose names hold a match of `pattern`, in
// natural name order (slide2 before slide10); FileError when it cannot be listed.
std::vector<fs::path> members(const fs::path& folder, std::string_view pattern);

// `path` (percent escapes decoded when they decode) joined to `folder` as
// text and standardised; WorkError "전자책 내부 경로 오류" unless it resolves
// strictly inside `root`.
fs::path base(std::string_view path, const fs::path& folder, const fs::path& root);

} // namespace KestCore::Structured::PackageText
