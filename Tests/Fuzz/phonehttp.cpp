// The phone link's request heads: the parser, the query and cookie readers, and the
// search that starts where an earlier call stopped, which must agree with a whole search.
#include "Fuzz/FuzzInput.hpp"
#include "KestCore/SystemKit/Phone/HTTPParser.hpp"

#include <cstdlib>

using namespace KestCore;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto text = Fuzz::text(data, size);
    const HTTPParseResult whole = HTTPParser::parse(text);
    // As a connection feeds it: the same result from a later start.
    const std::size_t split = size == 0 ? 0 : data[0] % (size + 1);
    const HTTPParseResult fed = HTTPParser::parse(text.substr(0, split));
    const std::size_t scanned = std::holds_alternative<HTTPNeedMore>(fed) ? split : 0;
    if (!(HTTPParser::parse(text, scanned) == whole)) std::abort();
    if (const auto* head = std::get_if<HTTPRequestHead>(&whole)) {
        if (head->headLength < 4 || static_cast<std::size_t>(head->headLength) > std::min(size, HTTPParser::maxHead))
            std::abort();
        if (const auto length = head->contentLength(); length && *length < 0) std::abort();
        head->cookies();
        head->isWebSocketUpgrade();
        const OriginPolicy policy{"192.168.1.2", 8080};
        policy.hostAllowed(*head);
        policy.originAllowed(*head);
    }
    HTTPParser::parseQuery(text);
    HTTPRequestHead cookies;
    cookies.headers["cookie"] = std::string(text);
    cookies.cookies();
    return 0;
}
