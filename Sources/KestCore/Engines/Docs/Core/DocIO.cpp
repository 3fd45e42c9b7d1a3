/*
 * Reads files of many formats into a DocDocument and writes one back, choosing the reader or
 * writer by the given format or else by the file extension. Markdown, HTML and Word packages go to
 * readers that return a document directly. RTF, ODT and Word 97 files first become attributed
 * text, from which blocks derives headings and lists by font size, weight and list data. Plain
 * text is split at blank lines. On the way out, docx has a writer of its own, and the other
 * formats are rendered in memory and then stored by writePlain.
 */
#include "KestCore/Engines/Docs/Core/DocIO.hpp"

#include "KestCore/Engines/Docs/Data/DocPropertyList.hpp"

#include "KestCore/Engines/Docs/Core/DocFiles.hpp"
#include "KestCore/Engines/Docs/Core/DocODT.hpp"
#include "KestCore/Engines/Docs/Core/DocRTF.hpp"
#include "KestCore/Engines/Docs/Core/DocRender.hpp"
#include "KestCore/Engines/Docs/Core/DocText.hpp"
#include "KestCore/Engines/Docs/Core/DocTool.hpp"
#include "KestCore/Engines/Docs/Core/DocXML.hpp"
#include "KestCore/Engines/Docs/Core/DocZipReader.hpp"
#include "KestCore/Engines/Docs/Tools/LibreOfficeEngine.hpp"
#include "KestCore/Engines/Docs/Word/DocDocxReader.hpp"
#include "KestCore/Engines/Docs/Word/DocDocxWriter.hpp"
#include "KestCore/Engines/Docs/Word/DocHTMLReader.hpp"
#include "KestCore/Engines/Docs/Word/DocMarkdown.hpp"
#include "KestCore/Formats/DocError.hpp"
#include "KestCore/Formats/DocumentSniffer.hpp"
#include "KestCore/Platform/Files/FileIO.hpp"
#include "KestCore/Platform/Files/FileURL.hpp"
#include "KestCore/Platform/Files/Paths.hpp"
#include "KestCore/Platform/Text/UUID.hpp"
#include "KestCore/Platform/Text/Graphemes.hpp"
#include "KestCore/Platform/Text/Regex.hpp"
#include "KestCore/Platform/Text/Unicode.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <fcntl.h>
#include <system_error>
#include <unistd.h>

namespace KestCore::DocIO {

namespace {

std::string unreadable(const std::string& key) { return "이 형식(" + key + ")은 문서로 읽을 수 없어요."; }
std::string unwritable(const std::string& key) { return "이 형식(" + key + ")으로는 문서를 저장할 수 없어요."; }

// An explicit format wins over the extension. The key is lowercased because the comparisons in
// read and write are exact.
std::string keyOf(const fs::path& file, const std::optional<FormatID>& format) {
    if (format) return Unicode::lowercase(format->raw);
    return Paths::lowerExtension(file);
}

std::string baseName(const fs::path& file) { return file.stem().string(); }

bool among(const std::string& key, std::initializer_list<const char*> keys) {
    return std::any_of(keys.begin(), keys.end(), [&](const char* k) { return key == k; });
}

// The length of a line-break character (U+000A–U+000D, U+0085, U+2028,
// U+2029) at the start of `text`, or 0.
std::size_t breakAtStart(std::string_view text) {
    if (text.empty()) return 0;
    const auto c = static_cast<unsigned char>(text[0]);
    // The range includes the form feed, so trimBreaks also removes page breaks at the edges of a
    // text; plain relies on knowing this.
    if (c >= 0x0A && c <= 0x0D) return 1;
    if (text.starts_with("\u0085")) return 2;
    if (text.starts_with("\u2028") || text.starts_with("\u2029")) return 3;
    return 0;
}

std::size_t breakAtEnd(std::string_view text) {
    if (text.empty()) return 0;
    // Looking at one byte is enough: the trailing bytes of a longer UTF-8 character are 0x80 or
    // above and cannot fall in this range.
    const auto c = static_cast<unsigned char>(text.back());
    if (c >= 0x0A && c <= 0x0D) return 1;
    if (text.ends_with("\u0085")) return 2;
    if (text.ends_with("\u2028") || text.ends_with("\u2029")) return 3;
    return 0;
}

std::string trimBreaks(std::string_view text) {
    for (std::size_t n; (n = breakAtStart(text)) != 0;) text.remove_prefix(n);
    for (std::size_t n; (n = breakAtEnd(text)) != 0;) text.remove_suffix(n);
    return std::string(text);
}

bool blank(std::string_view text) { return Unicode::trimSpaces(text).empty(); }

// One pass, so long texts with many matches stay linear.
std::string replaced(std::string_view text, std::string_view from, std::string_view to) {
    // `from` must not be empty: find would then match at 0 each time, nothing would be removed and
    // the loop would not end.
    std::string out;
    out.reserve(text.size());
    for (std::size_t at; (at = text.find(from)) != std::string_view::npos;) {
        out.append(text.substr(0, at)).append(to);
        text.remove_prefix(at + from.size());
    }
    out.append(text);
    return out;
}

DocParagraph plainParagraph(std::string text) { return DocParagraph{.runs = {DocInline{.text = std::move(text)}}}; }

// Relative images are looked up beside the file.
fs::path folderOf(const fs::path& file) {
    // A bare file name has an empty parent, which stands for the current folder.
    const fs::path parent = file.parent_path();
    return parent.empty() ? fs::path(".") : parent;
}

DocDocument readMarkdown(const fs::path& file, const std::string&) {
    return DocMarkdown::parse(DocFiles::decode(DocFiles::read(file, DocFiles::documentCap)), folderOf(file));
}

DocDocument readHTML(const fs::path& file, const std::string&) {
    // The bytes reach the parser undecoded, unlike the Markdown text above.
    const Xml::Document page = DocXML::parseHTML(DocFiles::read(file, DocFiles::documentCap));
    const std::optional<fs::path> base = folderOf(file);
    return DocHTMLReader::read(
        page, [&](const std::string& src, const std::string& alt) { return DocMarkdown::image(src, alt, base); });
}

DocDocument readDocx(const fs::path& file, const std::string&, CancelToken* cancel) {
    const DocZipReader package(file, cancel, static_cast<std::int64_t>(DocZipReader::packageTotal));
    return DocDocxReader::read(package, cancel);
}
void writeDocx(const DocDocument& document, const fs::path& file, const std::string&, CancelToken* cancel) {
    DocDocxWriter::write(document, file, cancel);
}

// Creates or replaces the file in one write.
void writePlain(const fs::path& file, std::string_view bytes) {
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        const int error = errno;
        throw FileError(FileIO::describe(file, error), error);
    }
    int error = FileIO::writeAll(fd, bytes);
    // close can report a write error that surfaced late, so it is checked too, but an earlier
    // error from writeAll takes precedence.
    if (::close(fd) != 0 && error == 0) error = errno;
    if (error != 0) throw FileError(FileIO::describe(file, error), error);
}

// Word 97 files reach the ODT reader through the office suite, in one of its
// shared profile slots (macros off, links never updated).
DocAttributed readWord97(const fs::path& file, CancelToken* cancel) {
    if (!DocTool::find(DocTool::office.name))
        throw DocError(DocTool::status(DocTool::office).reason.value_or(docUnreadableText));
    // The conversion works in this folder, which is removed on return. DocODT::read builds its
    // result before that, so the path must not be used after this function.
    const DocFiles::ScratchFolder work("kestrand-doc-");
    // The engine takes a token by reference; this one stands in when the caller gave none and is
    // never cancelled.
    CancelToken never;
    const fs::path converted =
        LibreOfficeEngine::run(fs::absolute(file), "odt", "odt", std::nullopt, work.path(), cancel ? *cancel : never);
    std::error_code error;
    // The returned path alone does not prove that a file was made. A failed status query also ends
    // in the unreadable message.
    if (!fs::is_regular_file(converted, error)) throw DocError(docUnreadableText);
    return DocODT::read(converted);
}

// The same seven formats that docListMarker shows as glyphs. Keep the two lists in step, or a
// format with a bullet glyph would be read as a numbered item.
bool isBullet(const std::string& format) {
    static const std::array<const char*, 7> bullets{"{disc}",  "{circle}",  "{square}", "{hyphen}",
                                                    "{check}", "{diamond}", "{box}"};
    return std::any_of(bullets.begin(), bullets.end(), [&](const char* b) { return format == b; });
}

const Regex& markerPattern() {
    // Matches the marker frame at the start of an item: an optional tab, up to six characters that
    // are not tabs, and a closing tab, as in "\t12.\t".
    static const Regex pattern = *Regex::compile("^\t?[^\t]{0,6}\t");
    return pattern;
}

} // namespace

DocDocument read(const fs::path& file, const std::optional<FormatID>& format, CancelToken* cancel) {
    const std::string key = keyOf(file, format);
    DocDocument document;
    // attributed has already set the title. For the other formats a title found in the document is
    // kept and the file name only fills a gap.
    bool titled = false;
    if (among(key, {"md", "markdown", "mdown", "mkd"})) {
        document = readMarkdown(file, key);
    } else if (among(key, {"txt", "text", "log"})) {
        return plain(DocFiles::decode(DocFiles::read(file, DocFiles::documentCap)), baseName(file));
    } else if (among(key, {"html", "htm", "xhtml"})) {
        document = readHTML(file, key);
    } else if (among(key, {"docx", "docm", "dotx", "dotm"})) {
        document = readDocx(file, key, cancel);
    } else if (among(key, {"rtf", "odt", "doc", "rtfd", "webarchive"})) {
        document = attributed(file, key, cancel);
        titled = true;
    } else {
        throw DocError(unreadable(key));
    }
    if (!titled && !document.title) document.title = baseName(file);
    return document;
}

void write(const DocDocument& document, const fs::path& file, const std::optional<FormatID>& format,
           CancelToken* cancel) {
    const std::string key = keyOf(file, format);
    if (key == "docx") return writeDocx(document, file, key, cancel);
    // The whole output is rendered, and an unknown key refused, before writePlain truncates the
    // file, so a failure up to that point leaves an existing file untouched.
    std::string bytes;
    if (key == "html" || key == "htm") bytes = DocRender::htmlPage(document);
    else if (key == "xhtml") bytes = DocRender::htmlPage(document, {}, true);
    else if (key == "md" || key == "markdown") bytes = DocRender::markdown(document);
    else if (key == "txt") bytes = DocRender::text(document);
    else throw DocError(unwritable(key));
    writePlain(file, bytes);
}

DocDocument plain(std::string_view text, std::optional<std::string> title) {
    // CR LF has to go first. Replacing single CRs right away would turn each CR LF into two line
    // feeds, and every line end would then split a paragraph.
    std::string unified = replaced(text, "\r\n", "\n");
    std::replace(unified.begin(), unified.end(), '\r', '\n');

    DocDocument document{.title = std::move(title)};
    std::string_view rest = unified;
    while (true) {
        // Single line feeds stay inside a paragraph. With three in a row, as in "a\n\n\nb", the
        // cut is at 1 and the rest is "\nb", whose leading break is trimmed, so no empty paragraph
        // arises.
        const std::size_t cut = rest.find("\n\n");
        const std::string piece = trimBreaks(rest.substr(0, cut));
        if (!blank(piece)) {
            if (piece.find('\f') == std::string::npos) {
                document.blocks.emplace_back(plainParagraph(piece));
            } else {
                // Only form feeds inside the piece are left after trimming. Each one becomes a
                // page break, and empty parts are dropped: "a\f\fb" gives a paragraph, two page
                // breaks and a paragraph.
                std::string_view parts = piece;
                for (bool first = true;; first = false) {
                    const std::size_t feed = parts.find('\f');
                    if (!first) document.blocks.emplace_back(DocPageBreak{});
                    std::string part = trimBreaks(parts.substr(0, feed));
                    if (!part.empty()) document.blocks.emplace_back(plainParagraph(std::move(part)));
                    if (feed == std::string_view::npos) break;
                    parts.remove_prefix(feed + 1);
                }
            }
        }
        if (cut == std::string_view::npos) break;
        rest.remove_prefix(cut + 2);
    }
    return document;
}

namespace {

// A saved web page: a property list whose main resource holds the page's HTML.
DocDocument webArchive(const std::string& bytes, const fs::path& file) {
    // Returns a pointer into the node, valid only while the list lives, or null when the node is
    // no dictionary or lacks the key. The page's bytes are therefore copied into html before the
    // list goes out of scope.
    auto member = [](const DocPlist& node, std::string_view key) -> const DocPlist* {
        if (const auto* dictionary = std::get_if<DocPlist::Dictionary>(&node.node))
            for (const auto& [name, value] : *dictionary)
                if (name == key) return &value;
        return nullptr;
    };
    std::string html;
    try {
        const DocPlist list = DocPropertyList::read(bytes);
        const DocPlist* main = member(list, "WebMainResource");
        const DocPlist* data = main ? member(*main, "WebResourceData") : nullptr;
        if (const auto* page = data ? std::get_if<DocPlist::Data>(&data->node) : nullptr) html = page->bytes;
    } catch (const DocError&) {
        throw DocError(docUnreadableText);
    }
    // A missing resource, a value of another type and an empty page all arrive here as an empty
    // string and fail like a damaged list.
    if (html.empty()) throw DocError(docUnreadableText);
    DocDocument document = DocHTMLReader::read(DocXML::parseHTML(html));
    // Replaces any title taken from the page, whereas readHTML leaves the page's own title in
    // place.
    document.title = baseName(file);
    return document;
}

} // namespace

// `ext` is compared exactly and has to be lower case. read passes only the five extensions named
// here; for any other value the content decides between RTF and a ZIP package, which is taken as
// ODT.
DocDocument attributed(const fs::path& file, std::string_view ext, CancelToken* cancel) {
    // Folders (an RTFD package among them) and oversized files stop here.
    const std::string bytes = DocFiles::read(file, DocFiles::documentCap);
    DocAttributed text;
    if (ext == "rtf" || ext == "rtfd") text = DocRTF::read(bytes);
    else if (ext == "odt") text = DocODT::read(file);
    else if (ext == "doc") text = readWord97(file, cancel);
    else if (ext == "webarchive") return webArchive(bytes, file);
    else if (const auto kind = DocumentSniffer::sniff(bytes); kind == DocumentSniffer::Container::rtf)
        text = DocRTF::read(bytes);
    else if (DocumentSniffer::isZip(kind)) text = DocODT::read(file);
    else throw DocError(docUnreadableText);
    return DocDocument{.title = baseName(file), .blocks = blocks(text)};
}

// Maps paragraphs onto blocks in order. Consecutive list items gather in `items` until a table, a
// heading, an ordinary paragraph or the end of the text closes the list, so every new kind of
// block added here must call closeList first.
std::vector<DocBlock> blocks(const DocAttributed& text) {
    std::vector<DocBlock> out;
    std::vector<DocListItem> items;
    auto closeList = [&] {
        if (items.empty()) return;
        out.emplace_back(DocList{.items = std::move(items)});
        // A moved-from vector has no guaranteed content, so it is emptied before the next list
        // starts.
        items.clear();
    };

    for (const DocAttributedParagraph& paragraph : text.paragraphs) {
        if (paragraph.table) {
            closeList();
            out.emplace_back(*paragraph.table);
            continue;
        }
        bool allBold = true;
        double largest = 0;
        std::vector<DocInline> runs;
        for (const DocAttributedRun& run : paragraph.runs) {
            std::string characters = trimBreaks(replaced(run.text, "\u2028", "\n"));
            if (characters.empty()) continue;
            // Blank runs have no say in the heading test, so a plain space between bold words does
            // no harm. Attachments are measured before they are skipped, so one that is not bold
            // keeps its line from becoming a heading.
            if (!blank(characters)) {
                allBold = allBold && run.bold;
                // A run without a font counts as 12 points, below the heading threshold of 15.
                largest = std::max(largest, run.pointSize.value_or(12.0));
            }
            if (run.attachment) continue;
            runs.push_back(DocInline{.text = std::move(characters),
                                     .bold = run.bold,
                                     .italic = run.italic,
                                     .code = run.monospace,
                                     .link = run.link});
        }
        const std::string joined = Unicode::trimSpaces(DocText::plain(runs));
        // An empty paragraph leaves no block and, as this comes before closeList, does not end an
        // open list: items on both sides of it stay together.
        if (joined.empty()) continue;

        if (paragraph.lists && paragraph.lists->count >= 1) {
            // The marker is text at the start of the first run, so it is cut from the first inline
            // only: "\t2.\tMilk" becomes "Milk". The block keeps just the level and whether the
            // item is numbered. The level counts from 0, so a paragraph inside two lists gets 1.
            std::vector<DocInline> inlines = DocText::normalize(runs);
            if (!inlines.empty()) {
                std::string& first = inlines.front().text;
                if (const std::optional<std::string> marker = markerPattern().firstMatch(first);
                    marker && first.starts_with(*marker))
                    first.erase(0, marker->size());
            }
            items.push_back(DocListItem{.inlines = std::move(inlines),
                                        .level = std::max(0, paragraph.lists->count - 1),
                                        .ordered = !isBullet(paragraph.lists->markerFormat)});
            continue;
        }

        closeList();
        std::vector<DocInline> normalized = DocText::normalize(runs);
        // A heading is guessed from looks: all bold, at least 15 points at its largest and no more
        // than 199 characters, counted as graphemes, not bytes. 24 points give level 1, 18 give
        // level 2 and 16 give level 3. A long bold passage stays a paragraph.
        if (allBold && largest >= 15 && Graphemes::split(joined).size() <= 199) {
            // The heading block now carries the emphasis, so the runs drop their bold; paragraphs
            // below keep theirs.
            for (DocInline& run : normalized) run.bold = false;
            const std::int64_t level = largest >= 22 ? 1 : largest >= 18 ? 2 : 3;
            out.emplace_back(DocHeading{.level = level, .runs = std::move(normalized)});
        } else {
            out.emplace_back(DocParagraph{.runs = std::move(normalized)});
        }
    }
    // A list that ends the text has no following block to close it.
    closeList();
    return out;
}

} // namespace KestCore::DocIO
