#pragma once
#include <string>
#include <string_view>

namespace KestCore {

// How long ago, in the short style of the language: "3 min. ago", "3분 전", "3 分前".
// Under a second (or in the future, from a clock that moved) reads "now".
std::string relativeTimeText(double secondsAgo, std::string_view language);

} // namespace KestCore
