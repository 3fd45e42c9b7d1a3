#pragma once
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace KestCore {

// One e-mail as the renderers and writers see it, whichever file it came from.
struct DocEmailMessage {
    struct Attachment {
        std::string name; // safe as one path component
        std::string mime; // lower case, no parameters
        std::string data;
        std::optional<std::string> contentID; // without angle brackets
        bool isInline = false;                // shown inside the body rather than beside it
        bool operator==(const Attachment&) const = default;
    };

    std::string from, to, cc;
    std::string date; // as written
    std::string subject;
    std::optional<std::string> text, html;
    std::vector<Attachment> attachments;
    std::vector<std::pair<std::string, std::string>> rawHeaders;
    bool operator==(const DocEmailMessage&) const = default;
};

} // namespace KestCore
