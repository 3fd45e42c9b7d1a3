/*
 * Turns a message into an HTML page or a text file. Both forms begin with the same header lines
 * and list of attachment names, then add the body: the page prefers the message's HTML, the text
 * file its plain text. Each falls back to the other kind when its own is absent. HTML from the
 * message goes through reference replacement, cleaning, cutting out the body and a second cleaning
 * before it is set into the page, while plain values are escaped.
 */
#include "KestCore/Engines/Docs/Mail/DocEmailRender.hpp"

#include "KestCore/Engines/Docs/Books/DocMIME.hpp"
#include "KestCore/Engines/Docs/Core/DocRender.hpp"
#include "KestCore/Engines/Docs/Core/DocXML.hpp"
#include "KestCore/Engines/Docs/Word/DocHTMLReader.hpp"
#include "KestCore/Platform/Text/Base64.hpp"
#include "KestCore/Platform/Text/TextPieces.hpp"

namespace KestCore::DocEmailRender {

namespace {

// Goes by isInline alone, so an inline attachment without a content ID is left out of the list
// too, although the ZIP target would pack it.
std::vector<std::string> listedNames(const DocEmailMessage& message) {
    std::vector<std::string> names;
    for (const auto& attachment : message.attachments)
        if (!attachment.isInline) names.push_back(attachment.name);
    return names;
}

// lowerWord must already be in lower case, since only the text side is folded, and only for ASCII
// letters. A word that would run past the end of the text does not match.
bool sameNoCase(std::string_view text, std::size_t at, std::string_view lowerWord) {
    if (at + lowerWord.size() > text.size()) return false;
    for (std::size_t k = 0; k < lowerWord.size(); ++k) {
        char c = text[at + k];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
        if (c != lowerWord[k]) return false;
    }
    return true;
}

// What the body pattern "<body[^>]*>([\s\S]*)</body>" (any case) captures:
// from the first opening tag to the last closing one; the whole page
// without a match. Linear, so a huge page never trips a time limit.
std::string bodyContent(const std::string& page) {
    std::size_t open = std::string::npos;
    for (std::size_t at = page.find('<'); at != std::string::npos; at = page.find('<', at + 1))
        if (sameNoCase(page, at, "<body")) {
            open = at;
            break;
        }
    if (open == std::string::npos) return page;
    const auto start = page.find('>', open);
    if (start == std::string::npos) return page;
    // Searching backwards finds the last closing tag, so "<BODY>a</body>b</body>" gives
    // "a</body>b". The test against start refuses a closing tag that stands before the opening
    // one, and keeps at - 1 from wrapping.
    for (std::size_t at = page.rfind('<'); at != std::string::npos && at > start; at = page.rfind('<', at - 1))
        if (sameNoCase(page, at, "</body>")) return page.substr(start + 1, at - start - 1);
    return page;
}

constexpr std::string_view styleSheet =
    R"(body{font-family:-apple-system,"Apple SD Gothic Neo",sans-serif;margin:1.5em})"
    R"(.mail-header th{text-align:left;padding-right:1em;color:#666;font-weight:normal;vertical-align:top})";

} // namespace

std::vector<std::pair<std::string, std::string>> headerLines(const DocEmailMessage& message) {
    std::vector<std::pair<std::string, std::string>> lines;
    // The pairs hold pointers so that the fields are not copied for the loop; only the values that
    // are not empty are copied into the result.
    for (const auto& [label, value] : {std::pair<const char*, const std::string*>{"보낸 사람", &message.from},
                                       {"받는 사람", &message.to},
                                       {"참조", &message.cc},
                                       {"날짜", &message.date},
                                       {"제목", &message.subject}})
        if (!value->empty()) lines.emplace_back(label, *value);
    return lines;
}

std::string bodyText(const DocEmailMessage& message) {
    if (message.text) return *message.text;
    const std::string html = message.html.value_or("");
    // HTML that cannot be read as a document is returned as its raw source, so the reader still
    // gets the content and the conversion does not fail.
    try {
        return DocRender::text(DocHTMLReader::read(DocXML::parseHTML(html)));
    } catch (const std::exception&) {
        return html;
    }
}

std::string text(const DocEmailMessage& message) {
    std::vector<std::string> lines;
    for (const auto& [label, value] : headerLines(message)) lines.push_back(label + ": " + value);
    std::string out = joined(lines, "\n");
    if (const auto names = listedNames(message); !names.empty()) out += "\n첨부: " + joined(names, ", ");
    out += "\n\n" + bodyText(message);
    // Trimming removes the blank lines left over when there are no headers: with no attachments
    // and the body "Hi ", the text is "\n\nHi " here and "Hi\n" in the end. A message with nothing
    // but blanks gives a single line break.
    const auto first = out.find_first_not_of(" \t\r\n\v\f");
    if (first == std::string::npos) return "\n";
    return out.substr(first, out.find_last_not_of(" \t\r\n\v\f") - first + 1) + "\n";
}

std::string html(const DocEmailMessage& message) {
    std::string body;
    if (message.html) {
        // Pictures named by "cid:" are replaced with data URLs, as the page has no attachments to
        // point to. This comes before cleaning, so the sanitizer also judges the inserted URLs by
        // their type.
        std::vector<std::pair<std::string, std::string>> references;
        for (const auto& attachment : message.attachments)
            if (attachment.contentID && !attachment.contentID->empty())
                references.emplace_back("cid:" + *attachment.contentID,
                                        "data:" + attachment.mime + ";base64," + Base64::encode(attachment.data));
        // Cut out of the cleaned page, the body is cleaned again: text that
        // sat inside an attribute before the cut may stand as markup after it.
        body = sanitize(bodyContent(sanitize(DocMIME::replaceReferences(*message.html, references))));
    } else {
        // Escaping makes markup typed in a plain message show as text, and pre-wrap keeps its line
        // breaks while still wrapping long lines.
        body = R"(<pre style="white-space:pre-wrap;font-family:inherit">)" +
               DocXML::escape(message.text.value_or(""), false) + "</pre>";
    }
    std::string table = R"(<table class="mail-header">)";
    // The labels are constants from headerLines; the values come from the message and must be
    // escaped.
    for (const auto& [label, value] : headerLines(message))
        table += "<tr><th>" + label + "</th><td>" + DocXML::escape(value, false) + "</td></tr>";
    if (const auto names = listedNames(message); !names.empty()) {
        std::vector<std::string> escaped;
        // Each name is escaped before joining, since attachment names also come from the message.
        for (const auto& name : names) escaped.push_back(DocXML::escape(name, true));
        table += "<tr><th>첨부</th><td>" + joined(escaped, ", ") + "</td></tr>";
    }
    table += "</table><hr/>";
    const std::string title = DocXML::escape(message.subject.empty() ? "메일" : message.subject, true);
    std::string page = "<!DOCTYPE html>\n<html lang=\"ko\"><head><meta charset=\"utf-8\"/>";
    // The policy must stand early in the head, because a policy in a meta element does not cover
    // content that comes before it.
    page += DocMIME::contentPolicyMeta;
    page += "<title>" + title + "</title>\n<style>";
    page += styleSheet;
    page += "</style></head>\n<body>" + table + "\n" + body + "\n</body></html>";
    return page;
}

} // namespace KestCore::DocEmailRender
