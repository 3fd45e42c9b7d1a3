/*
 * Reads a compound-file mail message into a DocEmailMessage and writes such a record out as MIME
 * text. Reading opens the bytes as a DocCFB, looks streams up by tag through Properties, fills the
 * record from the root storage and then adds attachments from the attachment storages. Writing
 * works from the record alone: header values are folded to one line and encoded where they are not
 * ASCII, and bodies go out as wrapped base64. The two halves meet only in the record and share no
 * state. Properties keeps a reference to the DocCFB, so the file must outlive it.
 */
#include "KestCore/Engines/Docs/Mail/DocMSG.hpp"

#include "KestCore/Engines/Docs/Books/DocMIME.hpp"
#include "KestCore/Engines/Docs/Core/DocFiles.hpp"
#include "KestCore/Engines/Docs/Core/DocText.hpp"
#include "KestCore/Engines/Docs/Mail/DocCFB.hpp"
#include "KestCore/Engines/Docs/Mail/DocEmailRender.hpp"
#include "KestCore/Platform/Text/UUID.hpp"
#include "KestCore/Platform/Text/Base64.hpp"
#include "KestCore/Platform/Text/Charset.hpp"
#include "KestCore/Platform/Text/Unicode.hpp"

#include <algorithm>
#include <ctime>
#include <optional>

namespace KestCore::DocMSG {

namespace {

// Strips NULs at both ends and keeps those in the middle: "\0ab\0\0" gives "ab". A text of nothing
// but NULs gives an empty string.
std::string trimZeros(std::string text) {
    const auto first = text.find_first_not_of('\0');
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of('\0') - first + 1);
}

class Properties {
public:
    explicit Properties(const DocCFB& file) : file_(file) {}

    std::optional<std::string> prop(const std::vector<std::size_t>& children, std::string_view tag) const {
        // The tag must be passed in upper case, because the entry's name is raised to upper case
        // before the comparison. Just the first wanted.size() bytes count, so a name with
        // something after the tag matches too. The first match in the order of `children` wins.
        const std::string wanted = "__SUBSTG1.0_" + std::string(tag);
        for (const std::size_t index : children) {
            const DocCFB::Entry& entry = file_.entries()[index];
            // Type 2 entries are the ones read as streams; message() takes those of type 1 as
            // attachment storages.
            if (entry.type != 2 || entry.name.size() < wanted.size()) continue;
            if (Unicode::uppercase(std::string_view(entry.name).substr(0, wanted.size())) == wanted)
                return file_.stream(entry);
        }
        return std::nullopt;
    }

    std::optional<std::string> string(const std::vector<std::size_t>& children, std::string_view id) const {
        // The 001F form is UTF-16LE and goes before the 001E form. If it is there but does not
        // decode, the result is an empty string, not nullopt, and the narrow form is not tried.
        // Callers rely on that difference, since nullopt is what sends them to another tag.
        if (const auto wide = prop(children, std::string(id) + "001F"))
            return trimZeros(Charset::decode(*wide, "UTF-16LE").value_or(""));
        if (const auto narrow = prop(children, std::string(id) + "001E")) return trimZeros(DocFiles::decode(*narrow));
        return std::nullopt;
    }

private:
    const DocCFB& file_;
};

// Starts at the highest byte and shifts down to the lowest. It checks no bounds, so the caller
// must make sure that offset + 8 bytes exist.
std::uint64_t littleU64(std::string_view bytes, std::size_t offset) {
    std::uint64_t value = 0;
    for (int k = 7; k >= 0; --k) value = (value << 8) | static_cast<unsigned char>(bytes[offset + k]);
    return value;
}

// The fallback when the transport headers gave no date. It scans the fixed-size records of the
// root's property stream for a time value, and returns an empty string when there is none.
std::string deliveryDate(const DocCFB& file, const std::vector<std::size_t>& root) {
    for (const std::size_t index : root) {
        const DocCFB::Entry& entry = file.entries()[index];
        if (entry.name != "__properties_version1.0") continue;
        const std::string bytes = file.stream(entry);
        // Records of 16 bytes start after the first 32. The bound keeps both eight-byte reads
        // inside the data, so a cut-off last record is ignored: an 80-byte stream has records at
        // 32, 48 and 64.
        for (std::size_t at = 32; at + 16 <= bytes.size(); at += 16) {
            // The cast keeps the low four bytes, which are the tag; the value begins eight bytes
            // into the record. Whichever of the two tags comes first in the stream supplies the
            // date.
            const auto tag = static_cast<std::uint32_t>(littleU64(bytes, at));
            if (tag == 0x0E060040 || tag == 0x00390040) return mailDate(littleU64(bytes, at + 8));
        }
        return {};
    }
    return {};
}

// Quoted-string content: a quote or backslash written raw would end or
// break the parameter for every reader.
std::string quotedParameter(std::string_view text) {
    std::string out;
    for (const char c : text) {
        if (c == '"' || c == '\\') out.push_back('\\');
        out.push_back(c);
    }
    return out;
}

// A raw line break would end the header early and turn the rest of the value into a line of its
// own. CR, LF and the pair CR LF each become one space, so "a\r\nb" gives "a b".
std::string oneLine(std::string_view value) {
    std::string line;
    for (std::size_t k = 0; k < value.size(); ++k) {
        if (value[k] == '\r') {
            line.push_back(' ');
            // On the last character k + 1 equals the size, where substr gives an empty view
            // instead of throwing, so a trailing CR needs no test of its own.
            if (value.substr(k + 1, 1) == "\n") ++k;
        } else if (value[k] == '\n') {
            line.push_back(' ');
        } else {
            line.push_back(value[k]);
        }
    }
    return line;
}

// The cast matters where char is signed: bytes from 0x80 up would be negative there and pass the
// comparison.
bool ascii(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// The text must already be UTF-8, since the label says so. "é", the bytes C3 A9, becomes
// "=?UTF-8?B?w6k=?=".
std::string encodedWord(std::string_view text) { return "=?UTF-8?B?" + Base64::encode(text) + "?="; }

std::string encodeHeader(std::string_view value) {
    const std::string line = oneLine(value);
    return ascii(line) ? line : encodedWord(line);
}

// An address list whose display names are not ASCII: only the names become
// encoded words, since an address inside an encoded word is no address to
// readers. Anything else is encoded whole.
std::string encodeAddresses(std::string_view value) {
    const std::string line = oneLine(value);
    if (ascii(line)) return line;
    std::vector<std::string> items;
    bool quoted = false;
    int angle = 0;
    std::size_t start = 0;
    // Runs one step past the end and reads that step as a comma, so the last item is closed by the
    // same code as the others. Commas inside quotes or angle brackets do not split: `"A, B" <c>,
    // D` has two items.
    for (std::size_t k = 0; k <= line.size(); ++k) {
        const char c = k < line.size() ? line[k] : ',';
        if (c == '"') quoted = !quoted;
        if (!quoted && c == '<') ++angle;
        if (!quoted && c == '>' && angle > 0) --angle;
        if (c == ',' && !quoted && angle == 0) {
            items.push_back(line.substr(start, k - start));
            start = k + 1;
        }
    }
    std::string out;
    for (const std::string& item : items) {
        const auto open = item.rfind('<');
        const auto close = item.rfind('>');
        std::string encoded = encodedWord(item);
        // Holds when the item ends in a bracketed part that is pure ASCII; trailing spaces are
        // allowed. ` é <c>` passes, its name is trimmed to "é", and the result is
        // "=?UTF-8?B?w6k=?= <c>".
        if (open != std::string::npos && close == item.find_last_not_of(' ') && close > open &&
            ascii(item.substr(open))) {
            std::string name = item.substr(0, open);
            while (!name.empty() && name.back() == ' ') name.pop_back();
            while (!name.empty() && name.front() == ' ') name.erase(0, 1);
            if (name.size() >= 2 && name.front() == '"' && name.back() == '"') name = name.substr(1, name.size() - 2);
            encoded = (name.empty() ? "" : (ascii(name) ? name : encodedWord(name)) + " ") +
                      item.substr(open, close - open + 1);
        }
        if (!out.empty()) out += ", ";
        out += encoded;
    }
    return out;
}

// Breaks the text into lines of at most 76 characters, the MIME limit, with no break after the
// last because the caller adds it. 57 bytes encode to 76 characters and stay on one line; 58 bytes
// encode to 80 and take two, of 76 and 4.
std::string base64Lines(std::string_view bytes) {
    const std::string encoded = Base64::encode(bytes);
    std::string out;
    // Two break characters for each 76 of text come to a 38th of its length.
    out.reserve(encoded.size() + encoded.size() / 38 + 2);
    for (std::size_t at = 0; at < encoded.size(); at += 76) {
        if (at) out += "\r\n";
        out.append(encoded, at, 76);
    }
    return out;
}

} // namespace

// Dividing by 10,000,000 gives seconds, and the subtraction moves the origin from 1601 to 1970.
// 116444736000000000 gives 0, which in UTC prints as "Thu, 01 Jan 1970 00:00:00 +0000". The result
// is empty if the time cannot be broken down into a local date.
std::string mailDate(std::uint64_t filetime) {
    static constexpr const char* days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static constexpr const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                             "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // Whole seconds in integers: a double loses the last digits of a FILETIME
    // and can round a time up into the next second.
    const auto when = static_cast<std::time_t>(static_cast<std::int64_t>(filetime / 10000000) - 11644473600LL);
    std::tm local{};
    if (!localtime_r(&when, &local)) return {};
    char zone[16] = {};
    // The offset is the one piece taken from strftime: %z prints digits such as +0900, which do
    // not depend on the locale.
    std::strftime(zone, sizeof zone, "%z", &local);
    char text[64];
    std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d %s", days[local.tm_wday], local.tm_mday,
                  months[local.tm_mon], local.tm_year + 1900, local.tm_hour, local.tm_min, local.tm_sec, zone);
    return text;
}

DocEmailMessage message(const std::filesystem::path& file) { return message(DocFiles::read(file, DocFiles::mailCap)); }

DocEmailMessage message(std::string bytes) {
    const DocCFB file(std::move(bytes));
    const Properties props(file);
    // Entry 0 is the root storage; the message's own properties and the attachment storages are
    // both looked for among its children.
    const std::vector<std::size_t> root = file.children(0);
    DocEmailMessage out;
    out.subject = props.string(root, "0037").value_or("");
    const std::string name = props.string(root, "0C1A").value_or("");
    std::string address = props.string(root, "5D01").value_or("");
    // Asks whether 5D01 is missing, not whether it is empty: a 5D01 that is present but empty
    // keeps 0C1F from being used.
    if (!props.string(root, "5D01")) address = props.string(root, "0C1F").value_or("");
    // A value that starts with "/O=" is a directory path and no Internet address, so the sender is
    // then shown by name alone.
    if (!address.empty() && !address.starts_with("/O="))
        out.from = name.empty() ? address : name + " <" + address + ">";
    else out.from = name;
    out.to = props.string(root, "0E04").value_or("");
    out.cc = props.string(root, "0E03").value_or("");
    out.text = props.string(root, "1000");
    // The binary form is preferred and its charset is left to DocFiles::decode. With neither form
    // present html stays nullopt, and eml() then writes no HTML part.
    if (const auto html = props.prop(root, "10130102")) out.html = DocFiles::decode(*html);
    else out.html = props.string(root, "1013");
    if (const auto headers = props.string(root, "007D")) {
        // The added blank line closes the header block, so the parser sees a complete part with an
        // empty body.
        const DocMIME::Part part = DocMIME::parse(*headers + "\r\n\r\n", 0);
        out.rawHeaders = part.headers;
        out.date = part.header("Date").value_or("");
    }
    if (out.date.empty()) out.date = deliveryDate(file, root);
    // By name, which numbers them: the tree order of a storage's children
    // says nothing about the order the sender attached them in.
    std::vector<std::size_t> storages;
    for (const std::size_t index : root) {
        const DocCFB::Entry& entry = file.entries()[index];
        if (entry.type == 1 && entry.name.starts_with("__attach_version1.0_")) storages.push_back(index);
    }
    // Sorts indices, not entries, so they can still be passed to file.children() afterwards.
    std::stable_sort(storages.begin(), storages.end(),
                     [&](std::size_t a, std::size_t b) { return file.entries()[a].name < file.entries()[b].name; });
    for (const std::size_t index : storages) {
        const std::vector<std::size_t> children = file.children(index);
        auto data = props.prop(children, "37010102");
        // A storage without this stream is skipped and takes no number. If the second of three is
        // skipped and the third has no name, the third becomes "attachment-2".
        if (!data) continue;
        DocEmailMessage::Attachment attachment;
        std::optional<std::string> fileName = props.string(children, "3707");
        if (!fileName) fileName = props.string(children, "3704");
        attachment.name = DocFiles::safeName(
            fileName ? *fileName : "attachment-" + std::to_string(out.attachments.size() + 1), "file");
        attachment.contentID = props.string(children, "3712");
        const auto mime = props.string(children, "370E");
        // Without a stored type, one is derived from the bytes themselves, with "bin" as the
        // fallback. This reads *data, so it must come before the move below.
        attachment.mime = mime ? *mime : DocText::mime(DocText::imageExt(*data, "bin"));
        attachment.isInline = attachment.contentID.has_value();
        attachment.data = std::move(*data);
        out.attachments.push_back(std::move(attachment));
    }
    return out;
}

std::string eml(const DocEmailMessage& message) {
    // Fresh UUIDs keep the two boundaries apart. Bodies are base64, which has no underscore, so a
    // boundary cannot turn up inside one.
    const std::string mixed = "=_kestrand_mixed_" + Unicode::uppercase(makeUUID());
    const std::string alternative = "=_kestrand_alt_" + Unicode::uppercase(makeUUID());
    std::string out;
    const auto line = [&](std::string_view text) {
        out += text;
        out += "\r\n";
    };
    if (!message.from.empty()) line("From: " + encodeAddresses(message.from));
    if (!message.to.empty()) line("To: " + encodeAddresses(message.to));
    if (!message.cc.empty()) line("Cc: " + encodeAddresses(message.cc));
    if (!message.date.empty()) line("Date: " + message.date);
    line("Subject: " + encodeHeader(message.subject));
    line("MIME-Version: 1.0");
    line("Content-Type: multipart/mixed; boundary=\"" + mixed + "\"");
    line("");
    line("--" + mixed);
    line("Content-Type: multipart/alternative; boundary=\"" + alternative + "\"");
    line("");
    line("--" + alternative);
    line("Content-Type: text/plain; charset=utf-8");
    line("Content-Transfer-Encoding: base64");
    line("");
    line(base64Lines(DocEmailRender::bodyText(message)));
    // The HTML part follows the plain one because readers show the last alternative they can
    // handle.
    if (message.html) {
        line("--" + alternative);
        line("Content-Type: text/html; charset=utf-8");
        line("Content-Transfer-Encoding: base64");
        line("");
        line(base64Lines(*message.html));
    }
    // Closes the inner multipart first, so that the attachments become siblings of the text in the
    // mixed part rather than further alternatives to it.
    line("--" + alternative + "--");
    for (const auto& attachment : message.attachments) {
        // Encoding comes before quoting, so the backslashes added for the quotes are not encoded
        // along with the name.
        const std::string name = quotedParameter(encodeHeader(attachment.name));
        line("--" + mixed);
        line("Content-Type: " + attachment.mime + "; name=\"" + name + "\"");
        line("Content-Transfer-Encoding: base64");
        line(std::string("Content-Disposition: ") + (attachment.isInline ? "inline" : "attachment") + "; filename=\"" +
             name + "\"");
        if (attachment.contentID) line("Content-ID: <" + *attachment.contentID + ">");
        line("");
        line(base64Lines(attachment.data));
    }
    line("--" + mixed + "--");
    return out;
}

} // namespace KestCore::DocMSG
