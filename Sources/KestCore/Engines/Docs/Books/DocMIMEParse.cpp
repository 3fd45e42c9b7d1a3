/*
 * Turns the bytes of a mail message into a tree of parts, and that tree into an email message or
 * one self-contained web page. The parsing step is a template, so the same code runs over a buffer
 * in memory and over a range of an opened file that is read block by block. Each step splits head
 * from body and recurses into containers; a leaf is decoded at once, except that a file's
 * attachments are only noted by position. Assembly then takes headers and texts first and
 * attachments afterwards. Web pages use the in-memory path, since their resources are inlined by
 * text replacement.
 */
#include "KestCore/Engines/Docs/Books/DocMIME.hpp"

#include "KestCore/Engines/Docs/Core/DocFiles.hpp"
#include "KestCore/Engines/Docs/Core/DocText.hpp"
#include "KestCore/Engines/Docs/Mail/DocEmailRender.hpp"
#include "KestCore/Formats/DocError.hpp"
#include "KestCore/Platform/Text/Base64.hpp"
#include "KestCore/Platform/Text/Unicode.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <type_traits>

namespace KestCore::DocMIME {

namespace {

// The result is a view into `text` and must not outlive it. Text made up only of characters from
// `set` gives an empty view.
std::string_view trimmed(std::string_view text, std::string_view set = " \t") {
    const auto first = text.find_first_not_of(set);
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(set) - first + 1);
}

bool startsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// A piece of an opened mail file read through one cached block, so that a
// scan over a big message holds a block rather than the message. Offers the
// few string_view operations the parser uses.
class FileRange {
public:
    static constexpr std::size_t npos = std::string_view::npos;

    // Ranges cut from this one with substr share its cache, so a whole parse keeps a single block
    // in memory.
    FileRange(const DocFiles::Opened& file, std::uint64_t begin, std::uint64_t size)
        : cache_(std::make_shared<Cache>(file)), begin_(begin), size_(size) {}
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    std::uint64_t begin() const { return begin_; }
    // `at` must be below size(): there is no bounds check, and size_ - at would wrap for a larger
    // value.
    char operator[](std::size_t at) const { return cache_->window(begin_ + at, size_ - at, 1)[0]; }
    // Both arguments are clamped to the range, so a start past the end gives an empty range where
    // string_view would throw.
    FileRange substr(std::size_t at, std::size_t length = npos) const {
        at = std::min<std::size_t>(at, size_);
        return FileRange(cache_, begin_ + at, std::min<std::size_t>(length, size_ - at));
    }
    std::string bytes() const { return cache_->file.read(begin_, size_); }
    bool hasAt(std::size_t at, std::string_view text) const {
        // The first test has to come before the subtraction, which would wrap for an `at` past the
        // end.
        if (at > size_ || size_ - at < text.size()) return false;
        for (std::size_t i = 0; i < text.size(); ++i)
            if ((*this)[at + i] != text[i]) return false;
        return true;
    }
    std::size_t find(std::string_view needle, std::size_t from = 0) const {
        // An empty needle is never found here, unlike in string_view.
        if (needle.empty() || needle.size() > size_) return npos;
        // Blocks overlap by the needle's length so that a match across two is seen.
        for (std::size_t at = from; at + needle.size() <= size_;) {
            const std::string_view block = cache_->window(begin_ + at, size_ - at, needle.size());
            if (const auto found = block.find(needle); found != std::string_view::npos) return at + found;
            if (at + block.size() >= size_) return npos;
            // Steps back needle.size() - 1 bytes from the block's end. With a 4-byte needle and a
            // block of 262144 bytes the search moves on by 262141, so the last 3 bytes are looked
            // at again together with what follows them.
            at += block.size() - needle.size() + 1;
        }
        return npos;
    }
    std::size_t find(char c, std::size_t from = 0) const { return find(std::string_view(&c, 1), from); }

private:
    struct Cache {
        static constexpr std::size_t blockSize = 1 << 18;
        explicit Cache(const DocFiles::Opened& opened) : file(opened) {}
        // Held by reference: the opened file has to outlive every range that shares this cache.
        const DocFiles::Opened& file;
        // File position of the first byte in `block`. The block starts out empty, so the first
        // request for a byte causes a read.
        std::uint64_t offset = 0;
        std::string block;
        // Cached bytes from `at`, at most `limit` (what the range holds from there) and at
        // least `need` of them, read again when the cached block does not hold that much.
        std::string_view window(std::uint64_t at, std::uint64_t limit, std::size_t need) {
            need = static_cast<std::size_t>(std::min<std::uint64_t>(need, limit));
            // A request before the cached block or running past its end starts a new block at
            // `at`. With bytes 0 to 262143 cached, 4 bytes at 262142 would end at 262146, so the
            // file is read again from 262142.
            if (at < offset || at + need > offset + block.size()) {
                offset = at;
                block = file.read(at, static_cast<std::size_t>(std::min<std::uint64_t>(limit, std::max(blockSize, need))));
            }
            // The shared block may run on past the end of the asking range, so the view is cut to
            // `limit`. It points into `block` and is good only until the next call that reads.
            return std::string_view(block).substr(static_cast<std::size_t>(at - offset), limit);
        }
    };
    FileRange(std::shared_ptr<Cache> cache, std::uint64_t begin, std::uint64_t size)
        : cache_(std::move(cache)), begin_(begin), size_(size) {}
    std::shared_ptr<Cache> cache_;
    std::uint64_t begin_, size_;
};

// `at` may equal the size, which compares as no match for a non-empty text, but substr throws for
// anything beyond it. Callers pass positions just behind something they have found.
bool hasAt(std::string_view bytes, std::size_t at, std::string_view text) { return bytes.substr(at, text.size()) == text; }
bool hasAt(const FileRange& bytes, std::size_t at, std::string_view text) { return bytes.hasAt(at, text); }
// Gives the parser contiguous bytes from either kind of input: a view costs nothing, while a file
// range is read into a new string.
std::string_view held(std::string_view bytes) { return bytes; }
std::string held(const FileRange& bytes) { return bytes.bytes(); }

template <class Bytes> struct Split {
    Bytes head, body;
};

// Splits at the first line feed followed by an empty line, LF or CRLF. In "A: b\r\n\r\nX" the feed
// at 5 is followed by "\r\n", so the head is "A: b\r" and the body starts at 8; headerFields drops
// the carriage return left over.
template <class Bytes> Split<Bytes> splitHead(const Bytes& bytes) {
    for (std::size_t at = bytes.find('\n'); at != Bytes::npos; at = bytes.find('\n', at + 1)) {
        if (hasAt(bytes, at + 1, "\n")) return {bytes.substr(0, at), bytes.substr(at + 2)};
        if (hasAt(bytes, at + 1, "\r\n")) return {bytes.substr(0, at), bytes.substr(at + 3)};
    }
    if (hasAt(bytes, 0, "\n")) return {bytes.substr(0, 0), bytes.substr(1)};
    if (hasAt(bytes, 0, "\r\n")) return {bytes.substr(0, 0), bytes.substr(2)};
    // Without an empty line the whole input is head and the body is empty.
    return {bytes, bytes.substr(bytes.size())};
}

// Collects one field at a time in `current` and stores it when the next line shows that it has
// ended, because a following indented line still belongs to it.
std::vector<std::pair<std::string, std::string>> headerFields(std::string_view head) {
    std::string text = Unicode::repairedUTF8(head);
    // With carriage returns gone, lines end in LF alone and an empty line really tests as empty.
    std::erase(text, '\r');
    std::vector<std::pair<std::string, std::string>> fields;
    std::pair<std::string, std::string> current;
    bool open = false;
    const auto flush = [&] {
        if (open) fields.push_back(std::move(current));
        open = false;
    };
    std::string_view rest = text;
    while (true) {
        const auto end = rest.find('\n');
        const std::string_view line = rest.substr(0, end);
        if (line.empty()) {
            flush();
        } else if ((line.front() == ' ' || line.front() == '\t') && open) {
            // The line break and indentation of a folded line shrink to one space: "a", then a
            // line with a tab and "b", gives "a b".
            current.second += ' ';
            current.second += trimmed(line);
        } else {
            flush();
            // A line without a colon is dropped and leaves no field open, so an indented line
            // after it is read as a line of its own.
            if (const auto colon = line.find(':'); colon != std::string_view::npos) {
                current = {std::string(trimmed(line.substr(0, colon))), std::string(trimmed(line.substr(colon + 1)))};
                open = true;
            }
        }
        if (end == std::string_view::npos) break;
        rest.remove_prefix(end + 1);
    }
    // The last field has no following line to close it.
    flush();
    return fields;
}

// Names for which decodeTransfer hands the bytes back as they are.
bool keepsBytes(const std::optional<std::string>& encoding) {
    const std::string name = Unicode::lowercase(trimmed(encoding.value_or("")));
    return name != "base64" && name != "quoted-printable";
}

// The value still carries its parameters, so callers compare its start and not the whole of it.
std::string lowerDisposition(const Part& part) {
    return Unicode::lowercase(part.header("Content-Disposition").value_or(""));
}

} // namespace

std::optional<std::string> Part::header(std::string_view name) const {
    // The length is compared first, which spares names of another length the lower-casing.
    for (const auto& [key, value] : headers)
        if (key.size() == name.size() && Unicode::lowercase(key) == Unicode::lowercase(name)) return value;
    return std::nullopt;
}

std::string Part::contentType() const {
    const std::string value = header("Content-Type").value_or("text/plain");
    std::string_view rest = value;
    while (!rest.empty()) {
        const auto end = rest.find(';');
        const std::string_view piece = rest.substr(0, end);
        // Empty pieces before the type are passed over, so ";text/html" still gives "text/html".
        if (!piece.empty()) return Unicode::lowercase(trimmed(piece));
        if (end == std::string_view::npos) break;
        rest.remove_prefix(end + 1);
    }
    return "text/plain";
}

// The disposition's "filename" wins over the content type's "name"; a disposition that has no file
// name falls through to the second.
std::optional<std::string> Part::filename() const {
    if (const auto disposition = header("Content-Disposition")) {
        const auto found = params(*disposition);
        if (const auto name = found.find("filename"); name != found.end()) return decodeWords(name->second);
    }
    if (const auto type = header("Content-Type")) {
        const auto found = params(*type);
        if (const auto name = found.find("name"); name != found.end()) return decodeWords(name->second);
    }
    return std::nullopt;
}

std::string Part::text() const {
    std::optional<std::string> charset;
    if (const auto type = header("Content-Type")) {
        const auto found = params(*type);
        if (const auto value = found.find("charset"); value != found.end()) charset = value->second;
    }
    // Reads only `body`, which is empty for a leaf whose bytes are still noted in `stored`.
    return decodeText(body, charset ? std::optional<std::string_view>(*charset) : std::nullopt);
}

// A part without children counts as a leaf, this one included, so a multipart in which no piece
// was found comes back as a leaf with no body. The pointers lead into the tree and last only while
// it is neither moved nor changed.
std::vector<const Part*> Part::leaves() const {
    std::vector<const Part*> out;
    // An explicit stack: trees from hostile input may be wide as well as deep.
    std::vector<const Part*> stack{this};
    while (!stack.empty()) {
        const Part* part = stack.back();
        stack.pop_back();
        if (part->parts.empty()) {
            out.push_back(part);
            continue;
        }
        // Pushed last to first, so that they come off the stack in file order: children a, b, c go
        // on as c, b, a.
        for (auto child = part->parts.rbegin(); child != part->parts.rend(); ++child) stack.push_back(&*child);
    }
    return out;
}

namespace {

// First gathers the positions of delimiter lines, then cuts the text between neighbours. What
// stands before the first delimiter is never part of a piece.
template <class Bytes> std::vector<Bytes> splitIn(const Bytes& body, std::string_view boundary) {
    const std::string delimiter = "--" + std::string(boundary);
    std::vector<std::size_t> lines;
    for (std::size_t at = body.find(delimiter); at != Bytes::npos; at = body.find(delimiter, at + delimiter.size())) {
        // A delimiter counts only at the start of a line; the same characters in running text are
        // ignored.
        if (at != 0 && body[at - 1] != '\n') continue;
        lines.push_back(at);
        if (lines.size() >= maxDelimiters) break;
    }
    std::vector<Bytes> pieces;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::size_t after = lines[i] + delimiter.size();
        // The closing delimiter carries two more dashes and ends the list, which leaves out
        // anything after it.
        if (hasAt(body, after, "--")) break;
        const auto feed = body.find('\n', after);
        const std::size_t start = feed == Bytes::npos ? body.size() : feed + 1;
        // The last delimiter found has no successor, so its piece runs to the end of the body. A
        // message cut off before its closing delimiter keeps its last part that way.
        std::size_t end = i + 1 < lines.size() ? lines[i + 1] : body.size();
        // The lengths below are unsigned, so `end` must not lie before `start`.
        if (end < start) end = start;
        // The line break ahead of a delimiter belongs to the delimiter. In
        // "--b\r\n\r\nhi\r\n--b--" the piece starts at 5 and the next delimiter at 11; dropping
        // "\n" and "\r" ends it at 9, which leaves "\r\nhi".
        if (end > start && body[end - 1] == '\n') --end;
        if (end > start && body[end - 1] == '\r') --end;
        pieces.push_back(body.substr(start, end - start));
    }
    return pieces;
}

// What the message's readers take for an attachment rather than its text.
bool attached(const Part& part) {
    const std::string type = part.contentType();
    const std::string disposition = lowerDisposition(part);
    // An explicit attachment always counts. A named part counts unless it is text, and so does any
    // type other than plain or HTML text: a nameless text/csv is attached, while a text/plain that
    // merely has a name stays text.
    return startsWith(disposition, "attachment") || (part.filename() && !startsWith(type, "text/")) ||
           (!startsWith(type, "text/plain") && !startsWith(type, "text/html"));
}

// Headers come first because they decide the rest: a multipart or an embedded message recurses,
// and everything else becomes a leaf.
template <class Bytes> Part parseIn(const Bytes& bytes, int depth) {
    const Split<Bytes> split = splitHead(bytes);
    Part part;
    part.headers = headerFields(held(split.head));
    const std::string type = part.contentType();
    const auto encoding = part.header("Content-Transfer-Encoding");
    const auto encodingView = encoding ? std::optional<std::string_view>(*encoding) : std::nullopt;
    // The outermost entity has depth 0, so containers at depths 0 to 19 are opened and one at
    // depth 20 stays a leaf.
    if (startsWith(type, "multipart/") && depth < maxDepth) {
        const auto found = params(part.header("Content-Type").value_or(""));
        // A multipart that names no boundary cannot be split and goes on to be treated as a leaf.
        if (const auto boundary = found.find("boundary"); boundary != found.end()) {
            for (const Bytes& piece : splitIn(split.body, boundary->second))
                part.parts.push_back(parseIn(piece, depth + 1));
            return part;
        }
    }
    // A message sent as an attachment is not opened, so it reaches the reader as one file.
    if (type == "message/rfc822" && depth < maxDepth && !startsWith(lowerDisposition(part), "attachment")) {
        if (keepsBytes(encoding)) {
            // The bytes need no decoding, so the embedded message is parsed in place, and for a
            // file its attachments can still be left unread.
            part.parts.push_back(parseIn(split.body, depth + 1));
        } else {
            // The decoded copy lives only for this block. That works because parsing a view copies
            // every header and body into the tree and never sets `stored`.
            const std::string decoded = decodeTransfer(held(split.body), encodingView);
            part.parts.push_back(parseIn(std::string_view(decoded), depth + 1));
        }
        return part;
    }
    if constexpr (std::is_same_v<Bytes, FileRange>) {
        // An attachment is read and decoded only when its turn comes.
        if (attached(part)) {
            // begin() counts from the start of the file, not of the enclosing part, so the
            // position can be read later without the tree above it.
            part.stored = Part::Stored{split.body.begin(), split.body.size()};
            return part;
        }
    }
    part.body = decodeTransfer(held(split.body), encodingView);
    return part;
}

// The message from its parsed tree. With a sink, attachments go to it one by
// one, in file order and after the texts are known, instead of into the result.
DocEmailMessage assemble(Part& root, const DocFiles::Opened* file, const AttachmentSink* sink) {
    // Runs in two passes: the leaves are first sorted into texts and attachments, then the
    // attachments are built. A sink therefore sees complete headers and texts even when an
    // attachment comes before them in the file.
    DocEmailMessage out;
    for (const auto& [name, value] : root.headers) out.rawHeaders.emplace_back(name, decodeWords(value));
    const auto decoded = [&](std::string_view name) { return decodeWords(root.header(name).value_or("")); };
    out.from = decoded("From");
    out.to = decoded("To");
    out.cc = decoded("Cc");
    out.subject = decoded("Subject");
    // The date is passed on as written, without decoding encoded words.
    out.date = root.header("Date").value_or("");
    std::vector<Part*> pending;
    for (const Part* visited : root.leaves()) {
        // The tree is ours to empty: attachment bytes move out of it, not copied.
        Part* leaf = const_cast<Part*>(visited);
        // The first HTML leaf and the first plain leaf become the message's texts; later ones of
        // the same type are passed over.
        const std::string type = leaf->contentType();
        if (attached(*leaf)) {
            pending.push_back(leaf);
            if (!sink) continue;
        } else if (type == "text/html" && !out.html) {
            out.html = leaf->text();
        } else if (type == "text/plain" && !out.text) {
            out.text = leaf->text();
        }
    }
    std::size_t made = 0;
    for (Part* leaf : pending) {
        // Only parsing from a file sets `stored`. The bytes are read here and moved out further
        // down, so with a sink one attachment is held at a time.
        if (leaf->stored && file) {
            const auto encoding = leaf->header("Content-Transfer-Encoding");
            leaf->body = decodeTransfer(file->read(leaf->stored->offset, static_cast<std::size_t>(leaf->stored->size)),
                                        encoding ? std::optional<std::string_view>(*encoding) : std::nullopt);
        }
        // Checked after decoding, because unreadable base64 also ends up empty. A skipped leaf
        // uses up no number.
        if (leaf->body.empty()) continue;
        const std::string disposition = lowerDisposition(*leaf);
        const auto filename = leaf->filename();
        DocEmailMessage::Attachment attachment;
        attachment.mime = leaf->contentType();
        const auto id = leaf->header("Content-ID");
        // Takes off the angle brackets, so "<logo>" becomes "logo".
        if (id) attachment.contentID = std::string(trimmed(*id, "<> "));
        // The number counts named attachments too: a nameless one that follows a single named one
        // is "attachment-2".
        const std::string name = filename ? *filename
                                          : "attachment-" + std::to_string(made + 1) + "." +
                                                DocText::imageExt(leaf->body, "bin");
        ++made;
        attachment.name = DocFiles::safeName(name, "file");
        // A content ID without a file name marks a part that the page refers to, so it counts as
        // inline even when the disposition does not say so.
        attachment.isInline = startsWith(disposition, "inline") || (id && !filename);
        // Moved last, since the name above may be worked out from these bytes.
        attachment.data = std::move(leaf->body);
        if (sink) {
            (*sink)(std::move(attachment), out);
        } else {
            out.attachments.push_back(std::move(attachment));
        }
    }
    return out;
}

} // namespace

// The pieces are views into `body`, which has to outlive them.
std::vector<std::string_view> splitMultipart(std::string_view body, std::string_view boundary) {
    return splitIn(body, boundary);
}

Part parse(std::string_view bytes, int depth) { return parseIn(bytes, depth); }

DocEmailMessage message(std::string_view bytes) {
    // Nothing is left in `stored` when parsing from memory, so assembling needs no file.
    Part root = parse(bytes, 0);
    return assemble(root, nullptr, nullptr);
}

DocEmailMessage message(const DocFiles::Opened& file, const AttachmentSink& sink) {
    // The range and its cache go away after parsing. The tree keeps only positions, which
    // assembling reads from the same opened file.
    Part root = parseIn(FileRange(file, 0, file.size()), 0);
    return assemble(root, &file, &sink);
}

std::string replaceReferences(std::string_view page, const std::vector<std::pair<std::string, std::string>>& references,
                              std::size_t maxBytes) {
    // References are grouped by first byte, so each place in the page is compared only with those
    // that could start there. Within a group they keep list order, which lets the first one win.
    std::array<std::vector<std::size_t>, 256> byFirst;
    for (std::size_t i = 0; i < references.size(); ++i)
        if (!references[i].first.empty()) byFirst[static_cast<unsigned char>(references[i].first.front())].push_back(i);
    // Each place in the page and the reference that replaces it there, or none.
    const auto walk = [&](const auto& hit) {
        // Both runs below use this walk and so meet the same matches in the same order.
        for (std::size_t at = 0; at < page.size();) {
            const std::pair<std::string, std::string>* found = nullptr;
            for (const std::size_t index : byFirst[static_cast<unsigned char>(page[at])])
                if (page.compare(at, references[index].first.size(), references[index].first) == 0) {
                    found = &references[index];
                    break;
                }
            if (!found) {
                ++at;
                continue;
            }
            hit(at, *found);
            // Continues behind the match, so matches never overlap. Leaving out empty references
            // guarantees that this moves forward.
            at += found->first.size();
        }
    };
    // Measured first, so a page that would grow past the cap fails before
    // anything of that size is held.
    std::size_t size = page.size();
    walk([&](std::size_t, const auto& reference) {
        // Swapping a 5-byte reference in a 7-byte page for 30 bytes gives 7 + 30 - 5 = 32.
        size += reference.second.size();
        size -= reference.first.size();
        if (size > maxBytes) throw DocError("내장 리소스를 넣은 페이지가 너무 커요 (최대 1024MB).");
    });
    std::string out;
    // The measured size is exact, so the result is built without growing its buffer.
    out.reserve(size);
    // End of the last replaced reference; the page text from here to the next match is copied
    // unchanged.
    std::size_t copied = 0;
    walk([&](std::size_t at, const auto& reference) {
        out.append(page.substr(copied, at - copied));
        out.append(reference.second);
        copied = at + reference.first.size();
    });
    out.append(page.substr(copied));
    return out;
}

namespace {

// The position where a tag can be inserted at the start of the head: behind "<head>", else behind
// "<html>", else behind a leading doctype, else 0. Only the first 1048576 bytes are searched.
std::size_t headTagEnd(std::string_view page) {
    const std::string lower = Unicode::lowercase(page.substr(0, std::min<std::size_t>(page.size(), 1 << 20)));
    for (const std::string_view tag : {"<head", "<html"}) {
        for (std::size_t at = lower.find(tag); at != std::string::npos; at = lower.find(tag, at + 1)) {
            const char next = at + tag.size() < lower.size() ? lower[at + tag.size()] : '\0';
            // The name has to end here, or "<header>" would pass for "<head>".
            if (next != '>' && next != ' ' && next != '\t' && next != '\n' && next != '\r' && next != '/') continue;
            const auto close = lower.find('>', at);
            if (close != std::string::npos) return close + 1;
        }
    }
    // Inserting behind the doctype keeps it first in the page, which browsers need for standards
    // mode.
    if (startsWith(lower, "<!doctype")) {
        if (const auto close = lower.find('>'); close != std::string::npos) return close + 1;
    }
    return 0;
}

} // namespace

std::string mhtmlToHTML(const std::filesystem::path& file) {
    const std::string bytes = DocFiles::read(file, mhtmlCap);
    // `leaves` and `page` point into this tree, so it has to stay in place until the page is
    // built.
    const Part root = parse(bytes, 0);
    const std::vector<const Part*> leaves = root.leaves();
    const Part* page = nullptr;
    for (const Part* leaf : leaves)
        if (leaf->contentType() == "text/html") {
            page = leaf;
            break;
        }
    if (!page) throw DocError("MHTML 안에서 HTML 본문을 찾지 못했어요.");
    std::vector<std::pair<std::string, std::string>> references;
    for (const Part* leaf : leaves) {
        const std::string type = leaf->contentType();
        // Other HTML parts, empty ones and those of 50000000 bytes or more are not inlined;
        // references to them stay as written.
        if (type == "text/html" || leaf->body.empty() || leaf->body.size() >= maxInlinedResource) continue;
        const std::string uri = "data:" + type + ";base64," + Base64::encode(leaf->body);
        // A resource can be referred to by its location and by its content ID, so it may be listed
        // twice. "<logo>" is entered as "cid:logo".
        if (const auto location = leaf->header("Content-Location"); location && !location->empty())
            references.emplace_back(*location, uri);
        if (const auto id = leaf->header("Content-ID")) {
            const std::string_view value = trimmed(*id, "<> ");
            if (!value.empty()) references.emplace_back("cid:" + std::string(value), uri);
        }
    }
    // Sanitizing comes after the replacement, so the inserted text passes through it as well.
    std::string html = DocEmailRender::sanitize(replaceReferences(page->text(), references));
    // The place is looked up in the sanitized text, because a position from before would no longer
    // fit. The policy admits data URIs for images, styles and fonts, the form in which resources
    // were inlined.
    html.insert(headTagEnd(html), contentPolicyMeta);
    return html;
}

} // namespace KestCore::DocMIME
