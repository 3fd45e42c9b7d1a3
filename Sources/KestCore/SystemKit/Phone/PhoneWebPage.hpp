#pragma once
#include "KestCore/SystemKit/Phone/HTTPParser.hpp"

#include <span>
#include <string>
#include <string_view>

// The one page a phone's browser gets: markup, style sheet and script built
// into the program (Resources/Phone), with the language, the nonce and the
// texts of the current language put in per response. Pure; any thread.
namespace KestCore::PhoneWebPage {

// The names of the texts the script reads (each "phone.web." + name).
std::span<const std::string_view> keys();
// The texts as a compact JSON object with sorted keys and every "<" written
// as \u003c, so that no text can end the script element; "{}" when it cannot be written.
std::string strings();
// The whole document; the nonce goes on the style and script elements only.
std::string html(std::string_view nonce);
// The Content-Security-Policy value that goes with that document.
std::string csp(std::string_view nonce, const OriginPolicy& origin);

} // namespace KestCore::PhoneWebPage
