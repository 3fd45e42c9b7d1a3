/*
 * Converts a document with the external pandoc program in two runs: the first reads the input into
 * a JSON tree, the second writes that tree in the target format. Between the runs the tree is
 * filtered, so that the writer, which is not sandboxed, meets local files only inside the input's
 * folder or among the pictures the reader extracted. PandocEngine::convert turns a request into a
 * Job and places the finished file; Pandoc::convert does the staging, filtering and running. The
 * format names the program offers are kept in a cache file shared between runs, and one table of
 * rows supplies both the conversion edges and the list of readable formats.
 */
#include "KestCore/Engines/Docs/Tools/PandocEngine.hpp"

#include "KestCore/Engines/Docs/Core/DocFiles.hpp"
#include "KestCore/Engines/Docs/Core/DocMarkupClean.hpp"
#include "KestCore/Engines/Docs/Core/DocRun.hpp"
#include "KestCore/Engines/Docs/Core/DocText.hpp"
#include "KestCore/Engines/Docs/Core/DocTool.hpp"
#include "KestCore/Engines/Docs/Core/DocXML.hpp"
#include "KestCore/Formats/DocError.hpp"
#include "KestCore/Kernel/Model/FormatRegistry.hpp"
#include "KestCore/Platform/Files/FileIO.hpp"
#include "KestCore/Platform/Files/Paths.hpp"
#include "KestCore/Platform/Records/StoredFile.hpp"
#include "KestCore/Platform/Records/Json.hpp"
#include "KestCore/Platform/Text/UUID.hpp"
#include "KestCore/Platform/Text/Regex.hpp"
#include "KestCore/Platform/Text/Unicode.hpp"

#include <algorithm>
#include <chrono>
#include <fcntl.h>
#include <map>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace KestCore {

namespace {

const char* const unsupported = "Pandoc이 지원하지 않는 조합이에요.";
// Upper limit, 2^30 bytes, for reading back the JSON tree that the first run wrote.
constexpr std::int64_t treeCap = 1LL << 30;

// ---- asking the program what it offers

std::set<std::string> lines(const std::string& text) {
    // The text is cut at line feeds, trimmed, and blank lines are dropped: "a\n\nb" gives {a, b}.
    // A last line without a line feed counts too, because its end is then taken to be the end of
    // the text.
    std::set<std::string> out;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = Unicode::trimWhitespace(std::string_view(text).substr(start, end - start));
        if (!line.empty()) out.insert(std::move(line));
        start = end + 1;
    }
    return out;
}

// Each listing costs a start of the program, as long as a small conversion;
// the last program's listings are kept in the cache folder, good while the
// program's path, size and modification time stay.
struct Stamp {
    std::int64_t size = -1;
    // Nanoseconds since the epoch: 2 s and 5 ns are stored as 2000000005.
    std::int64_t modified = -1;
};

// stat follows symbolic links, so for a linked program the stamp is that of the file behind the
// link and changes when that file is replaced. Nothing comes back when the path cannot be
// examined; formats() then neither reads nor writes the cache.
std::optional<Stamp> stampOf(const fs::path& program) {
    struct stat info {};
    if (::stat(program.c_str(), &info) != 0) return std::nullopt;
    return Stamp{static_cast<std::int64_t>(info.st_size),
                 static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec};
}

fs::path listingsFile() { return Paths::cacheFolder() / "pandoc-formats.json"; }

// A list counts as a whole or not at all: an empty list, or one entry that is empty or not a
// string, rejects it. A half-read list would make supported formats look unsupported.
std::optional<std::set<std::string>> names(const Json& list) {
    if (!list.is_array() || list.empty()) return std::nullopt;
    std::set<std::string> out;
    for (const Json& name : list) {
        if (!name.is_string() || name.get_ref<const std::string&>().empty()) return std::nullopt;
        out.insert(name.get<std::string>());
    }
    return out;
}

// Anything but a whole record of this very program counts as no record.
std::optional<Pandoc::Formats> keptFormats(const fs::path& program, const Stamp& stamp) {
    // Two lists of names fit well within the limit; a larger file is not ours.
    const FileIO::ReadResult kept = StoredFile::read(listingsFile(), StoredFile::cacheLimit);
    if (kept.status != FileIO::ReadStatus::ok) return std::nullopt;
    try {
        const Json record = JsonText::parse(kept.bytes);
        // A missing key yields null, which equals none of the expected values, so an incomplete
        // record fails here just as an outdated one does.
        if (!record.is_object() || record.value("program", Json()) != Json(program.string()) ||
            record.value("size", Json()) != Json(stamp.size) ||
            record.value("modified", Json()) != Json(stamp.modified))
            return std::nullopt;
        auto readers = names(record.value("readers", Json())), writers = names(record.value("writers", Json()));
        if (!readers || !writers) return std::nullopt;
        return Pandoc::Formats{std::move(*readers), std::move(*writers)};
    } catch (const JsonError&) {
        return std::nullopt;
    }
}

void keepFormats(const fs::path& program, const Stamp& stamp, const Pandoc::Formats& formats) {
    // An empty listing is not kept. names() would refuse it on reading anyway, and this way the
    // next run asks the program again.
    if (formats.readers.empty() || formats.writers.empty()) return;
    Json record{{"program", program.string()},
                {"size", stamp.size},
                {"modified", stamp.modified},
                {"readers", formats.readers},
                {"writers", formats.writers}};
    try {
        FileIO::writeAtomically(listingsFile(), JsonText::write(record, {.indent = -1}), 0600, 0700,
                                FileIO::Durability::whenPlaced);
    } catch (const std::exception&) {
        // Only a cache: the next run lists again.
    }
}

// ---- the tree's rules

// Keys whose values writers open as files.
const std::set<std::string>& fileKeys() {
    // Entries must be lower case, since clean() lowers a metadata key before looking it up here.
    static const std::set<std::string> keys{"cover-image",
                                            "epub-cover-image",
                                            "css",
                                            "stylesheet",
                                            "bibliography",
                                            "csl",
                                            "citation-abbreviations",
                                            "logo",
                                            "titlegraphic",
                                            "reference-doc",
                                            "template",
                                            "data-dir",
                                            "epub-fonts",
                                            "epub-embed-font",
                                            "resource-path",
                                            "include-in-header",
                                            "include-before-body",
                                            "include-after-body",
                                            "abbreviations",
                                            "reference-location-file"};
    return keys;
}

// A text shorter than the prefix compares unequal, so no length check is needed before the call.
bool startsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// Changes ASCII letters only. Bytes of multi-byte UTF-8 characters stay as they are, and the
// length stays the same.
std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// "http", "file", ... for a reference with a scheme; nothing for a plain path.
std::optional<std::string> scheme(std::string_view reference) {
    // A reference that starts with two slashes takes its scheme from the page around it, so it
    // counts as remote and not as an absolute path.
    if (startsWith(reference, "//")) return std::string("http");
    std::string kind = DocMarkupClean::scheme(reference);
    if (kind.empty()) return std::nullopt;
    return kind;
}

// The schemes for which allowed() decides by whether the writer embeds what it refers to.
bool isRemote(const std::string& scheme) { return scheme == "http" || scheme == "https" || scheme == "ftp"; }

// Whether a path names a regular file no bigger than the cap and inside the
// folder once every link is resolved.
std::optional<fs::path> insideFile(const fs::path& folder, const fs::path& candidate) {
    const auto real = DocMarkupClean::inside(folder, candidate);
    if (!real) return std::nullopt;
    struct stat info {};
    // Folders, pipes and devices are refused along with large files. The comparison includes
    // equality: a file of exactly maxImageBytes is already too large.
    if (::stat(real->c_str(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size >= Pandoc::maxImageBytes)
        return std::nullopt;
    return *real;
}

// Judges by the first 256 bytes and never by the file's name, so a text file called "a.png" does
// not pass as a picture. A file that cannot be opened counts as no picture.
bool looksLikeImage(const fs::path& file, bool svgAllowed) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const std::string head = FileIO::readAt(fd, 0, 256);
    ::close(fd);
    const std::string kind = DocText::imageExt(head, "");
    return !kind.empty() && (svgAllowed || kind != "svg");
}

// What a reference is for. An image is the target of an Image node and, when local, must hold
// picture data; a resource is a reference in raw markup or in an attribute, which may also be
// empty, a fragment or a mail or telephone link.
enum class Use { image, resource };

// A reference the writer may follow. Local ones must lie in the input's
// folder (or be the reader's own extracted pictures); characters that pandoc
// would decode or strip before opening are refused rather than modelled.
bool allowed(std::string_view reference, Use use, const Pandoc::TreeRules& rules) {
    // The tests run from the reference's form to the file system: empty and fragment, scheme,
    // characters, and only then the file itself. A reference with a scheme is settled by its
    // scheme and never reaches the path tests.
    if (reference.empty()) return use == Use::resource;
    if (use == Use::resource && reference.front() == '#') return true;
    if (auto kind = scheme(reference)) {
        // A data URI carries its content with it, so there is nothing for the writer to open or
        // fetch.
        if (*kind == "data") return true;
        // A writer that embeds would fetch the address during the conversion, others just write it
        // down. A remote picture therefore stays in rst output and is refused for docx.
        if (isRemote(*kind)) return !rules.embeds;
        return use == Use::resource && (*kind == "mailto" || *kind == "tel");
    }
    // The length 6 is given explicitly so that the NUL at the end belongs to the set; without it
    // the view would stop before the NUL. A name such as "a%20b.png" is refused here even if a
    // file of that name exists.
    if (reference.find_first_of(std::string_view("%?#\\&\0", 6)) != std::string_view::npos) return false;
    // An embedded svg may itself point anywhere once it is pulled into a page.
    const bool svgAllowed = !rules.embeds;
    const fs::path path(reference);
    if (path.is_absolute()) {
        // Absolute paths are accepted only below the media folder, where the reader puts extracted
        // pictures. When no such folder was set up, each absolute path is refused.
        if (!rules.media) return false;
        auto real = insideFile(*rules.media, path);
        return real && (use == Use::resource || looksLikeImage(*real, svgAllowed));
    }
    // Judged on the spelling alone, before any file is looked up: "a/../b.png" is refused although
    // it would stay in the folder.
    if (reference.front() == '~') return false;
    for (const auto& piece : path)
        if (piece == "..") return false;
    // A relative path is tried from the input's folder, which is also the writer's working folder.
    // Links are resolved in insideFile, so a link in the folder that leads out of it is refused.
    auto real = insideFile(rules.folder, rules.folder / path);
    return real && (use == Use::resource || looksLikeImage(*real, svgAllowed));
}

// Browsers drop tabs and line breaks inside URLs and trim spaces.
std::string urlOf(std::string_view raw) {
    // References are decoded first, because a tab or line break may itself be written as a
    // character reference. In the other order it would appear only after the removal and could
    // split a scheme name so that scheme() no longer recognises it.
    std::string value = DocMarkupClean::decodeReferences(raw);
    value.erase(std::remove_if(value.begin(), value.end(), [](char c) { return c == '\t' || c == '\n' || c == '\r'; }),
                value.end());
    return Unicode::trimSpaces(value);
}

// Takes off one pair of matching quotes. A lone quote or two different ones stay part of the
// value.
std::string_view unquoted(std::string_view value) {
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
        return value.substr(1, value.size() - 2);
    return value;
}

const Regex& attributePattern() {
    // Group 1 is the attribute name, group 2 the value with its quotes if it has any. The name is
    // not tied to a word start, so "data-src" and "xlink:href" are found as well.
    static const Regex pattern = *Regex::compile(
        R"((?i)(srcset|src|href|poster|data|background)\s*=\s*("[^"]*"|'[^']*'|[^\s"'>]+))", Regex::userTimeLimit);
    return pattern;
}
const Regex& cssPattern() {
    // Group 1 holds the argument of url(), group 2 the string of an @import without url(). An
    // @import that uses url() is caught by the first form.
    static const Regex pattern = *Regex::compile(
        R"((?i)url\s*\(\s*("[^"]*"|'[^']*'|[^)]*?)\s*\)|@import\s*("[^"]*"|'[^']*'))", Regex::userTimeLimit);
    return pattern;
}

// A srcset is a comma-separated list whose items start with a URL: for "a.png 1x, b.png 2x" the
// loop checks "a.png" and "b.png". Empty items are skipped, and a single refused item refuses the
// whole value.
bool allowedURL(std::string_view raw, bool srcset, const Pandoc::TreeRules& rules) {
    const std::string value = urlOf(unquoted(raw));
    if (!srcset) return allowed(value, Use::resource, rules);
    std::size_t start = 0;
    while (start <= value.size()) {
        std::size_t end = value.find(',', start);
        if (end == std::string::npos) end = value.size();
        std::string item = Unicode::trimSpaces(std::string_view(value).substr(start, end - start));
        item = item.substr(0, item.find(' '));
        if (!item.empty() && !allowed(item, Use::resource, rules)) return false;
        start = end + 1;
    }
    return true;
}

bool cssAllowed(std::string_view text, const Pandoc::TreeRules& rules) {
    auto matches = cssPattern().findAll(text);
    // A search that yields no result list, as opposed to an empty one, refuses the text: what
    // could not be searched through is not let past. rawAllowed() treats its own search the same
    // way.
    if (!matches) return false;
    for (const auto& match : *matches) {
        const auto& value = match.groups[1] ? match.groups[1] : match.groups[2];
        if (!allowedURL(value.value_or(""), false, rules)) return false;
    }
    return true;
}

// Markup split over several raw pieces could put ordinary text into a tag or
// a style sheet, where no check sees it; each piece must close what it opens.
bool selfContained(std::string_view raw) {
    // Works on a lowered copy, so that "<STYLE" and "</style" are counted as a pair below.
    const std::string text = lower(raw);
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '<') continue;
        if (startsWith(std::string_view(text).substr(i), "<!--")) {
            // The search starts behind the four characters of the opening, so its own dashes
            // cannot serve as part of the end. Setting i to end + 2 puts it on the closing '>',
            // and the loop's step moves past it.
            std::size_t end = text.find("-->", i + 4);
            if (end == std::string::npos) return false;
            i = end + 2;
            continue;
        }
        // A '<' as the last character is refused, since the following piece could supply the tag's
        // name. A '<' before a space or digit, as in "a < b", opens no tag and is passed over.
        if (i + 1 >= text.size()) return false;
        const char next = text[i + 1];
        if (!(std::isalpha(static_cast<unsigned char>(next)) || next == '/' || next == '!' || next == '?')) continue;
        // Quotes are tracked because a '>' inside a quoted value does not end the tag: in <a
        // title="x>y"> the second '>' does. A quote left open runs to the end of the piece and
        // leads to refusal.
        char quote = 0;
        std::size_t j = i + 1;
        for (; j < text.size(); ++j) {
            if (quote) {
                if (text[j] == quote) quote = 0;
            } else if (text[j] == '"' || text[j] == '\'') {
                quote = text[j];
            } else if (text[j] == '>') {
                break;
            }
        }
        if (j >= text.size()) return false;
        i = j;
    }
    // These elements change how the text after them is read, so a closed start tag alone is not
    // enough. "<style>a" counts 1 opened against 0 closed and is refused; a surplus closing tag
    // passes. A self-closed "<svg/>" counts as opened only and is refused too.
    for (const char* element : {"style", "script", "svg"}) {
        const std::string open = std::string("<") + element, close = std::string("</") + element;
        std::size_t opened = 0, closed = 0;
        for (std::size_t at = text.find(open); at != std::string::npos; at = text.find(open, at + 1)) ++opened;
        for (std::size_t at = text.find(close); at != std::string::npos; at = text.find(close, at + 1)) ++closed;
        if (opened > closed) return false;
    }
    return true;
}

// The piece passes or fails as a whole; nothing is cut out of it. The completeness test comes
// first, because the two patterns only see references that lie entirely within this piece. The CSS
// search covers the whole text, not just style elements.
bool rawAllowed(std::string_view raw, const Pandoc::TreeRules& rules) {
    if (!selfContained(raw)) return false;
    auto matches = attributePattern().findAll(raw);
    if (!matches) return false;
    for (const auto& match : *matches)
        if (!allowedURL(match.groups[2].value_or(""), lower(match.groups[1].value_or("")) == "srcset", rules))
            return false;
    return cssAllowed(raw, rules);
}

bool isString(const Json& v) { return v.is_string(); }

// [id, [classes], [[key, value], ...]]
bool isAttr(const Json& v) {
    // Attributes carry no tag in the tree and can only be told by their shape; the smallest one is
    // ["", [], []].
    if (!v.is_array() || v.size() != 3 || !v[0].is_string() || !v[1].is_array() || !v[2].is_array()) return false;
    if (!std::all_of(v[1].begin(), v[1].end(), isString)) return false;
    return std::all_of(v[2].begin(), v[2].end(), [](const Json& pair) {
        return pair.is_array() && pair.size() == 2 && pair[0].is_string() && pair[1].is_string();
    });
}

void cleanAttr(Json& attr, const Pandoc::TreeRules& rules) {
    Json& pairs = attr[2];
    Json kept = Json::array();
    for (auto& pair : pairs) {
        const std::string key = lower(pair[0].get<std::string>());
        const std::string value = pair[1].get<std::string>();
        // Each value is searched for CSS references whatever its key is called. Keys that name a
        // reference are then checked as a URL as well. A refused pair is dropped while the id, the
        // classes and the other pairs stay.
        bool ok = cssAllowed(value, rules);
        if (ok && (key.find("src") != std::string::npos || key.find("href") != std::string::npos || key == "poster" ||
                   key == "data" || key == "background"))
            ok = allowedURL(value, key.find("srcset") != std::string::npos, rules);
        if (ok) kept.push_back(std::move(pair));
    }
    pairs = std::move(kept);
}

// An Image's content: [attr, alt, [target, title]].
bool imageContent(const Json& c) {
    return c.is_array() && c.size() == 3 && c[2].is_array() && !c[2].empty() && c[2][0].is_string();
}

// Returns false when the node must leave its list.
bool cleanNode(Json& node, const Pandoc::TreeRules& rules) {
    if (node.is_array()) {
        // This must come before the general array case, which would walk through the key and value
        // strings without checking them.
        if (isAttr(node)) {
            cleanAttr(node, rules);
            return true;
        }
        // The list is rebuilt from the children that pass, so a refused raw node disappears and
        // its neighbours close up. Strings and numbers always pass.
        Json kept = Json::array();
        for (auto& child : node)
            if (cleanNode(child, rules)) kept.push_back(std::move(child));
        node = std::move(kept);
        return true;
    }
    if (!node.is_object()) return true;
    auto tag = node.find("t");
    auto content = node.find("c");
    if (tag != node.end() && tag->is_string() && content != node.end()) {
        const std::string& t = tag->get_ref<const std::string&>();
        if (t == "RawInline" || t == "RawBlock") {
            // A raw node holds [format, text]. False makes the surrounding list drop the node.
            return content->is_array() && content->size() == 2 && (*content)[1].is_string() &&
                   rawAllowed((*content)[1].get<std::string>(), rules);
        }
        if (t == "Image") {
            Json& c = *content;
            if (!imageContent(c)) return false;
            if (!allowed(c[2][0].get<std::string>(), Use::image, rules)) {
                // A refused picture becomes a Span with empty attributes around its alt text, so
                // the words remain in the document. The alt text is moved out before the node is
                // overwritten and is cleaned here, because the return skips the loop below. That
                // return is also needed since tag, content and t pointed into the old node.
                Json alt = std::move(c[1]);
                cleanNode(alt, rules);
                node = Json{{"t", "Span"}, {"c", Json::array({Json::array({"", Json::array(), Json::array()}), alt})}};
                return true;
            }
        }
    }
    // A member of an object cannot drop out the way a list item can, so a refused value becomes
    // null and its key stays.
    for (auto& [key, value] : node.items())
        if (!cleanNode(value, rules)) value = nullptr;
    return true;
}

// Writers whose result is one text file with nowhere to keep pictures but
// in it: the reader's extracted pictures go in as data URIs.
bool inlinesPictures(const std::string& writer) { return writer == "markdown"; }

// Walks the whole tree and swaps the target of each Image that points into the media folder for a
// data URI. Relative and remote targets stay, as does a picture whose type is not recognised from
// its first 256 bytes.
void inlinePictures(Json& node, const fs::path& media) {
    if (node.is_array()) {
        for (auto& child : node) inlinePictures(child, media);
        return;
    }
    if (!node.is_object()) return;
    auto tag = node.find("t");
    auto content = node.find("c");
    if (tag != node.end() && tag->is_string() && tag->get_ref<const std::string&>() == "Image" &&
        content != node.end() && imageContent(*content)) {
        Json& target = (*content)[2][0];
        const fs::path path(target.get<std::string>());
        if (path.is_absolute())
            if (auto real = insideFile(media, path)) {
                const std::string bytes = DocFiles::read(*real, Pandoc::maxImageBytes);
                if (const std::string ext = DocText::imageExt(bytes.substr(0, 256), ""); !ext.empty())
                    target = DocText::dataURI(bytes, ext);
            }
    }
    for (auto& [key, value] : node.items()) inlinePictures(value, media);
}

} // namespace

namespace Pandoc {

Formats formats(const fs::path& program, CancelToken& cancel, Seconds timeout) {
    // The stamp is taken before the program is asked and compared again afterwards, so that a
    // listing is never stored under the stamp of a different program file.
    const std::optional<Stamp> stamp = stampOf(program);
    if (stamp)
        if (auto kept = keptFormats(program, *stamp)) return std::move(*kept);
    DocProcess::Options options;
    options.timeout = timeout;
    options.label = "Pandoc";
    Formats offered;
    offered.readers = lines(DocProcess::run(program, {"--list-input-formats"}, options, cancel).standardOutput);
    offered.writers = lines(DocProcess::run(program, {"--list-output-formats"}, options, cancel).standardOutput);
    // A program replaced while it was asked is asked again next time.
    const std::optional<Stamp> after = stampOf(program);
    if (stamp && after && after->size == stamp->size && after->modified == stamp->modified)
        keepFormats(program, *stamp, offered);
    return offered;
}

// Writers that take pictures and other resources into the result itself. For these, remote
// references and svg pictures are refused, and the reader's pictures are extracted to a folder the
// writer can read.
bool embeds(const std::string& writer) {
    static const std::set<std::string> writers{"html",  "html4", "html5", "docx", "odt",  "epub",
                                               "epub2", "epub3", "pptx",  "rtf",  "ipynb"};
    return writers.count(writer) > 0;
}

void clean(Json& document, const TreeRules& rules) {
    if (!document.is_object()) throw JsonError("not a pandoc document", "");
    if (auto meta = document.find("meta"); meta != document.end() && meta->is_object()) {
        // Only the top level of the metadata is searched for file keys. erase() returns the
        // following entry, so the iterator advances by itself in that branch.
        for (auto it = meta->begin(); it != meta->end();) {
            if (fileKeys().count(lower(it.key()))) it = meta->erase(it);
            else ++it;
        }
    }
    // The version entry is passed over and reaches the writer exactly as the reader wrote it.
    for (auto& [key, value] : document.items())
        if (key != "pandoc-api-version" && !cleanNode(value, rules)) value = nullptr;
}

// The program reads every text markup as UTF-8. A page in another charset
// (declared in the page or guessed as our own readers guess) is handed over
// as a UTF-8 copy in the work folder; binary packages go as they are.
fs::path utf8Input(const Job& job, const fs::path& input) {
    static const std::set<std::string> binary{"docx", "odt", "epub", "ipynb", "rtf", "docbook", "opml"};
    if (binary.contains(job.reader)) return input;
    const std::string bytes = DocFiles::read(input, DocFiles::documentCap);
    const std::string text = job.reader == "html" ? DocXML::htmlText(bytes) : DocFiles::decode(bytes);
    // When decoding changes nothing, the original is used in place and no copy is made.
    if (text == bytes) return input;
    const fs::path copy = job.work / ("source" + input.extension().string());
    FileIO::writeAtomically(copy, text, 0600, 0700, FileIO::Durability::whenPlaced);
    return copy;
}

void convert(const Job& job, CancelToken& cancel) {
    const auto started = std::chrono::steady_clock::now();
    // Gives what is left of the job's time at the moment of the call: of 60 s with 15 s used, 45 s
    // remain. It must be called anew before each run, as an earlier value would grant time already
    // spent.
    const auto remaining = [&] {
        const Seconds left = job.timeout - (std::chrono::steady_clock::now() - started);
        if (left.count() <= 0) throw DocError("엔진 응답 시간이 초과됐어요.");
        return left;
    };
    // An unsupported pair ends here, before any file is read or staged. The names from reader()
    // and writer() are only what this code would ask for; the installed program decides whether it
    // has them.
    const Formats offered = formats(job.program, cancel, remaining());
    if (!offered.readers.count(job.reader) || !offered.writers.count(job.writer)) throw DocError(unsupported);

    fs::path input = utf8Input(job, fs::absolute(job.input));
    // Both paths go to the program as they stand while its working folder changes between the
    // runs, so job.work has to be an absolute path.
    const fs::path tree = job.work / "ast.json", checked = job.work / "ast-checked.json";
    std::error_code error;
    // Taken from the job's input and not from the UTF-8 copy, which lies in the work folder:
    // relative pictures are found beside the original. If the links cannot be resolved, the plain
    // absolute folder is used.
    fs::path folder = fs::canonical(fs::absolute(job.input).parent_path(), error);
    if (error) folder = fs::absolute(job.input).parent_path();
    // The reader is sandboxed but the writer is not; pages and Markdown reach
    // it without references out of the folder, whatever the tree check makes of them.
    if (job.reader == "markdown" || job.reader == "html") {
        const fs::path staging = job.work / ("clean-" + makeUUID().substr(0, 6));
        DocFiles::ensureFolder(staging);
        const fs::path staged = staging / ("source" + input.extension().string());
        DocMarkupClean::stage(input, folder, staged,
                              job.reader == "html" ? DocMarkupClean::Kind::html : DocMarkupClean::Kind::markdown);
        input = staged;
    }
    TreeRules rules{folder, std::nullopt, embeds(job.writer)};
    const bool inlines = inlinesPictures(job.writer);

    std::vector<std::string> read{"--sandbox", "-f", job.reader, "-t", "json", input.string(), "-o", tree.string()};
    if (rules.embeds || inlines) {
        const fs::path media = job.work / "media";
        DocFiles::ensureFolder(media);
        // Resolved only after the folder exists, as canonical() fails on a missing path. The
        // reader receives this absolute form, and the targets it then writes are what allowed()
        // and inlinePictures() accept as absolute paths.
        rules.media = fs::canonical(media);
        read.push_back("--extract-media=" + rules.media->string());
    }
    DocProcess::Options options;
    options.cwd = job.work;
    options.label = "Pandoc";
    options.timeout = remaining();
    DocProcess::run(job.program, read, options, cancel);

    Json document;
    try {
        document = JsonText::parse(DocFiles::read(tree, treeCap));
        clean(document, rules);
        // Runs after clean(), so files are read only for pictures that passed the check. The media
        // folder is set whenever inlines is true, by the branch above.
        if (inlines) inlinePictures(document, *rules.media);
    } catch (const JsonError&) {
        throw DocError("Pandoc이(가) 이 파일을 변환하지 못했어요.");
    }
    FileIO::writeAtomically(checked, JsonText::write(document, {.indent = -1}), 0600, 0700,
                            FileIO::Durability::whenPlaced);
    // Frees the tree's memory before the second run, which reads the file and no longer needs it.
    document = Json();

    std::vector<std::string> write = job.options;
    for (const char* piece : {"-f", "json", "-t"}) write.emplace_back(piece);
    write.push_back(job.writer);
    write.push_back(checked.string());
    write.push_back("-o");
    // Must be absolute, because the writer runs in the input's folder and would resolve a relative
    // path from there.
    write.push_back(fs::absolute(job.result).string());
    // The writer finds the input's pictures from its folder, the only place
    // the tree may still point to.
    options.cwd = folder;
    options.timeout = remaining();
    DocProcess::run(job.program, write, options, cancel);
}

} // namespace Pandoc

namespace {

const std::map<std::string, std::string>& markups() {
    // Format id to pandoc's name for it, used for both reading and writing. The ids also form the
    // k group of the conversion rows.
    static const std::map<std::string, std::string> table{
        {"rst", "rst"},     {"tex", "latex"},   {"org", "org"},         {"adoc", "asciidoc"}, {"wiki", "mediawiki"},
        {"dbk", "docbook"}, {"ipynb", "ipynb"}, {"textile", "textile"}, {"man", "man"},       {"opml", "opml"}};
    return table;
}

} // namespace

std::optional<std::string> PandocEngine::reader(const FormatID& format) {
    const std::string& id = format.raw;
    // Plain text is read as Markdown, since pandoc has no plain reader; writer() maps txt to
    // "plain" instead.
    if (id == "md" || id == "txt") return "markdown";
    if (id == "docx" || id == "odt" || id == "html" || id == "rtf" || id == "epub") return id;
    if (id == "adoc") return "asciidoc";
    if (auto it = markups().find(id); it != markups().end()) return it->second;
    return std::nullopt;
}

std::optional<std::string> PandocEngine::writer(const FormatID& format) {
    const std::string& id = format.raw;
    if (id == "md") return "markdown";
    if (id == "txt") return "plain";
    // pptx appears here but not in reader(): slides can be written, not read.
    if (id == "docx" || id == "odt" || id == "html" || id == "rtf" || id == "epub" || id == "pptx") return id;
    if (id == "adoc") return "asciidoc";
    if (auto it = markups().find(id); it != markups().end()) return it->second;
    return std::nullopt;
}

namespace {

struct PandocRow {
    std::vector<FormatID> from, to;
    int cost;
};

// Each row's sources against its targets.
const std::vector<PandocRow>& pandocRows() {
    // Built once, on first use, so the registry is asked for known ids at that moment only.
    static const std::vector<PandocRow> rows = [] {
        // Markup ids the format list does not know yet ("man") stay out until it does.
        std::vector<FormatID> k;
        for (const auto& [id, name] : markups())
            if (FormatRegistry::shared().isKnown(id)) k.emplace_back(id);
        const auto f = [](std::initializer_list<const char*> ids) {
            return std::vector<FormatID>(ids.begin(), ids.end());
        };
        std::vector<FormatID> slides = k;
        slides.emplace_back("md");
        return std::vector<PandocRow>{
            {f({"md"}), f({"docx", "odt", "html", "rtf"}), 10},
            {f({"docx", "odt", "html", "rtf"}), f({"md"}), 10},
            {k, f({"md", "docx", "odt", "html", "rtf", "epub", "txt"}), 10},
            {f({"md", "html", "docx", "odt", "rtf", "epub", "txt"}), k, 12},
            {slides, f({"pptx"}), 20},
        };
    }();
    return rows;
}

} // namespace

// Looks at the source side of the rows alone. A format that is only a target, such as pptx, gives
// false.
bool PandocEngine::reads(const FormatID& format) {
    for (const PandocRow& row : pandocRows())
        if (std::find(row.from.begin(), row.from.end(), format) != row.from.end()) return true;
    return false;
}

const std::vector<ConversionEdge>& PandocEngine::edgeList() {
    static const std::vector<ConversionEdge> list = [] {
        std::vector<ConversionEdge> out;
        for (const PandocRow& row : pandocRows())
            for (auto& edge : ConversionEdge::matrix(row.from, row.to, row.cost)) out.push_back(std::move(edge));
        return out;
    }();
    return list;
}

EngineStatus PandocEngine::status() const { return DocTool::status(DocTool::pandoc); }

std::vector<std::string> PandocEngine::writerOptions(const std::string& writer, const FormatID& target,
                                                     const fs::path& input) {
    static const std::set<std::string> standalone{"html", "latex", "rtf",      "docbook", "man",     "typst",
                                                  "opml", "org",   "asciidoc", "rst",     "textile", "mediawiki"};
    std::vector<std::string> out;
    // Each option goes in at the front, so the last one added comes first. For html and an input
    // "a.html" the result is --metadata=title:a, --self-contained, --standalone.
    const auto front = [&](std::string option) { out.insert(out.begin(), std::move(option)); };
    // Without this option pandoc writes these formats as a fragment, without the header and frame
    // of a full document.
    if (standalone.count(writer) || target.raw == "tex") front("--standalone");
    // This pandoc knows the older name of embedding resources.
    if (writer == "html") front("--self-contained");
    if (writer == "plain") front("--wrap=none");
    // The title is the file name without its extension, taken from the request's input; the staged
    // copies are all called "source".
    if (writer == "epub" || writer == "html") front("--metadata=title:" + input.stem().string());
    return out;
}

std::vector<fs::path> PandocEngine::convert(const ConvertRequest& request, const ProgressAction& progress,
                                            CancelToken& cancel) const {
    DocRun::check(request, false);
    const auto program = DocTool::find(DocTool::pandoc.name);
    if (!program) throw DocError("Pandoc 엔진이 필요해요.");
    const auto r = reader(request.edge.from), w = writer(request.edge.to);
    if (!r || !w) throw DocError(unsupported);
    if (progress) progress(0.1);

    Pandoc::Job job;
    job.program = *program;
    job.reader = *r;
    job.writer = *w;
    job.input = request.input;
    // The result is first made in the work folder and moved on only once it is known to exist, so
    // a failed run leaves nothing half-written at the requested output.
    job.result = request.work / ("pandoc-out." + request.edge.to.raw);
    job.work = request.work;
    job.options = writerOptions(*w, request.edge.to, request.input);
    job.timeout = DocProcess::pandocTimeout;
    Pandoc::convert(job, cancel);

    if (!fs::is_regular_file(job.result)) throw DocError("Pandoc이 결과 파일을 만들지 못했어요.");
    DocRun::place(job.result, request.output);
    if (progress) progress(1.0);
    return {request.output};
}

} // namespace KestCore
