/*
 * Unpacks a zipped document into a work folder and turns its XML parts into one plain text: slides
 * as headed sections, a book as its chapters in reading order, or a sheet as CSV. The converter
 * builds its whole result in memory and it is written afterwards, so a conversion that throws
 * writes no output. Budgets on text, cells and repeated strings are checked while the result
 * grows, because a small package can describe a very large one. Paths named inside a book are
 * resolved through one function that keeps them within the unpacked folder.
 */
#include "KestCore/Recipes/Data/PackageText.hpp"
#include "KestCore/Formats/Packages/EpubPackage.hpp"
#include "KestCore/Formats/Sheets/CellBudget.hpp"
#include "KestCore/Formats/Sheets/ColumnLetters.hpp"
#include "KestCore/Platform/Files/FileIO.hpp"
#include "KestCore/Platform/Base/WorkError.hpp"
#include "KestCore/Platform/Text/NaturalOrder.hpp"
#include "KestCore/Platform/Text/Numbers.hpp"
#include "KestCore/Platform/Text/PercentCoding.hpp"
#include "KestCore/Platform/Text/Regex.hpp"
#include "KestCore/Platform/Text/Unicode.hpp"
#include "KestCore/Platform/Xml/XmlWalk.hpp"
#include "KestCore/Recipes/Data/DataFiles.hpp"
#include "KestCore/Recipes/Data/Structured.hpp"
#include "KestCore/Recipes/Unpack.hpp"

#include <algorithm>
#include <map>

namespace KestCore::Structured {

namespace {

Xml::Document part(const fs::path& path) { return Xml::Document::parse(read(path)); }

// Texts joined by two line feeds, refused before they are joined when the
// whole would pass the text limit.
std::string joined(const std::vector<const std::string*>& sections) {
    if (sections.empty()) throw WorkError("본문을 찾지 못했어요.");
    std::uint64_t total = 0;
    for (const std::string* section : sections) {
        // Adds a separator for every section, including one too many, which is why the limit is
        // raised by 2 and the reserve lowered by 2. Sections of 5 and 3 bytes total 12 here and
        // give 10 bytes of text.
        total += section->size() + 2;
        if (total > PackageText::maxTextBytes + 2) throw WorkError(PackageText::tooMuchText);
    }
    std::string out;
    out.reserve(total - 2);
    for (std::size_t k = 0; k < sections.size(); ++k) {
        if (k) out += "\n\n";
        out += *sections[k];
    }
    return out;
}

// Slides are numbered by their place in the sorted list and not by file name, so slide2.xml and
// slide5.xml alone become 1 and 2.
std::string slides(const fs::path& package) {
    std::vector<std::string> texts;
    std::size_t number = 0;
    for (const fs::path& slide : PackageText::members(package / "ppt/slides", "^slide[0-9]+\\.xml$")) {
        const Xml::Document document = part(slide);
        std::string section = "## 슬라이드 " + Numbers::decimal(static_cast<std::int64_t>(++number)) + "\n\n";
        bool first = true;
        XmlWalk::elements(document.node(), "p", [&](const Xml::Node& paragraph) {
            // The line feed goes before every paragraph but the first, so an empty paragraph still
            // leaves its blank line.
            if (!first) section += '\n';
            first = false;
            XmlWalk::elements(paragraph, "t", [&](const Xml::Node& run) { section += XmlWalk::text(run); });
        });
        texts.push_back(std::move(section));
    }
    // Pointers are taken once the vector has stopped growing, since push_back may move the strings
    // elsewhere.
    std::vector<const std::string*> sections;
    for (const std::string& text : texts) sections.push_back(&text);
    return joined(sections);
}

std::string epub(const fs::path& package) {
    // The container names the package file, whose manifest maps ids to files and whose spine gives
    // the reading order by id.
    const auto container = EpubPackage::rootfile(part(package / "META-INF/container.xml"));
    if (!container || container->empty()) throw WorkError("전자책 목차를 읽을 수 없어요.");
    const fs::path opf = PackageText::base(*container, package, package);
    const EpubPackage::Package listing = EpubPackage::read(part(opf));
    std::map<std::string, std::string> manifest;
    for (const EpubPackage::Item& item : listing.manifest) {
        // The last item with a given id decides: a later href replaces an earlier one, and a later
        // item without an href removes the id.
        if (item.href) manifest[item.id] = *item.href;
        else manifest.erase(item.id);
    }
    // A file listed many times (each item with its own fragment) gives its
    // text once, where it is first listed.
    std::map<fs::path, std::string> chapters;
    std::vector<const std::string*> sections;
    for (const auto& idref : listing.spine) {
        const auto entry = manifest.find(idref.value_or(""));
        // A spine entry whose id has no manifest item is skipped; if none is left, joined reports
        // that there is no text.
        if (entry == manifest.end()) continue;
        // Drops the fragment, so "ch1.xhtml#s2" becomes "ch1.xhtml". This comes before percent
        // decoding, so that an escaped "%23" stays part of the file name. Without a "#", substr
        // takes the whole text.
        const std::string_view href = std::string_view(entry->second).substr(0, entry->second.find('#'));
        // A chapter's href is relative to the folder of the package file, but it still has to stay
        // inside the package as a whole.
        const fs::path chapter = PackageText::base(href, opf.parent_path(), package);
        const auto [at, fresh] = chapters.try_emplace(chapter);
        if (!fresh) continue;
        // References into a std::map stay valid as more chapters are added, so the pointer stored
        // in sections below is good until the join.
        std::string& text = at->second;
        const Xml::Document document = part(chapter);
        bool first = true;
        XmlWalk::elements(document.node(), "body", [&](const Xml::Node& body) {
            XmlWalk::descendants(body, [&](const Xml::Node& node) {
                const Xml::NodeKind kind = node.kind();
                if (kind != Xml::NodeKind::text && kind != Xml::NodeKind::cdata) return;
                // Neighbouring text nodes are parted by a space, so that words from separate
                // elements do not run together.
                if (!first) text += ' ';
                first = false;
                text += node.text();
            });
        });
        sections.push_back(&text);
    }
    return joined(sections);
}

// The first sheet's cells, each in the column its reference names.
std::string sheet(const fs::path& package) {
    // Cells refer to these strings by position, so an item without text must still take its place.
    // A workbook without the file leaves the list empty.
    std::vector<std::string> shared;
    if (const fs::path strings = package / "xl/sharedStrings.xml"; fs::exists(strings)) {
        const Xml::Document document = part(strings);
        XmlWalk::elements(document.node(), "si", [&](const Xml::Node& item) {
            std::string text;
            XmlWalk::elements(item, "t", [&](const Xml::Node& run) { text += XmlWalk::text(run); });
            shared.push_back(std::move(text));
        });
    }
    const std::vector<fs::path> sheets = PackageText::members(package / "xl/worksheets", "^sheet[0-9]+\\.xml$");
    if (sheets.empty()) throw WorkError("시트를 찾지 못했어요.");
    // "First" means first in natural order of file names.
    const Xml::Document document = part(sheets.front());
    std::string out;
    bool firstRow = true;
    std::int64_t cells = 0, copied = 0;
    // Marks the shared strings already used once. The first use is free and later ones are
    // charged: a 1000-byte string named by three cells adds 2000 to copied.
    std::vector<bool> placed(shared.size(), false);
    std::vector<std::string> row;
    XmlWalk::elements(document.node(), "sheetData", [&](const Xml::Node& data) {
        XmlWalk::children(data, "row", [&](const Xml::Node& rowNode) {
            row.clear();
            XmlWalk::children(rowNode, "c", [&](const Xml::Node& cell) {
                const ColumnLetters::Lead lead = ColumnLetters::leading(cell.attribute("r").value_or(""), false);
                if (lead.overflow || lead.column > ColumnLetters::maxColumns) throw WorkError("열 범위 초과");
                // The number of cells that should stand before this one. With one cell in the row
                // and a column of 4, wanted is 3, so two empty cells are added and the budget is
                // charged 3, counting the cell itself.
                const auto wanted = static_cast<std::size_t>(std::max<std::int64_t>(lead.column - 1, 0));
                // Padding is what a small sheet can blow up into; counted before it is made.
                cells += static_cast<std::int64_t>(std::max(wanted, row.size()) - row.size()) + 1;
                if (cells > tableCellBudget) throw WorkError(tableTooLargeText);
                if (row.size() < wanted) row.resize(wanted);
                const Xml::Node stored = XmlWalk::child(cell, "v");
                std::string value = stored ? XmlWalk::text(stored) : std::string();
                const std::string type = cell.attribute("t").value_or("");
                if (type == "s") {
                    const auto index = Numbers::parseInteger(value);
                    // An index that does not parse or lies outside the list leaves the cell's
                    // stored text as it is.
                    if (index && *index >= 0 && *index < static_cast<std::int64_t>(shared.size())) {
                        const auto at = static_cast<std::size_t>(*index);
                        // One long string named by many cells is the other way to blow up.
                        if (placed[at]) copied += static_cast<std::int64_t>(shared[at].size());
                        if (copied > tableCopiedTextBudget) throw WorkError(tableTooLargeText);
                        placed[at] = true;
                        value = shared[at];
                    }
                } else if (type == "inlineStr") {
                    value.clear();
                    XmlWalk::elements(cell, "t", [&](const Xml::Node& run) { value += XmlWalk::text(run); });
                } else if (type.empty() || type == "n") {
                    // Numbers are written again in the program's own spelling; text that does not
                    // parse as a number is kept unchanged.
                    if (const auto number = Numbers::parseDouble(value)) value = Numbers::text(*number);
                }
                row.push_back(std::move(value));
            });
            // The break is written before each row but the first, so the text does not end in one
            // and a row without cells leaves an empty line.
            if (!firstRow) out += "\r\n";
            firstRow = false;
            for (std::size_t k = 0; k < row.size(); ++k) {
                if (k) out += ',';
                appendCSVCell(out, row[k]);
            }
        });
    });
    return out;
}

} // namespace

namespace PackageText {

std::vector<fs::path> members(const fs::path& folder, std::string_view pattern) {
    // If the pattern does not compile, nothing matches and the list is empty.
    const auto regex = Regex::compile(pattern);
    std::error_code error;
    fs::directory_iterator it(folder, error);
    if (error) throw FileError(FileIO::describe(folder, error.value()), error.value());
    std::vector<fs::path> out;
    for (; it != fs::directory_iterator(); it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (regex && regex->firstMatch(name)) out.push_back(it->path());
    }
    // When increment fails, the iterator becomes the end iterator and the loop stops as if
    // finished. Without this test a partly read folder would pass for a complete one.
    if (error) throw FileError(FileIO::describe(folder, error.value()), error.value());
    std::stable_sort(out.begin(), out.end(), [](const fs::path& a, const fs::path& b) {
        return NaturalOrder::less(a.filename().string(), b.filename().string());
    });
    return out;
}

fs::path base(std::string_view path, const fs::path& folder, const fs::path& root) {
    // A path whose escapes do not decode is used exactly as written.
    const std::optional<std::string> decoded = PercentCoding::decode(path);
    // The joined text is standardised as text: an absolute path stays below the folder.
    const fs::path joinedPath = fs::path(folder.string() + "/" + (decoded ? *decoded : std::string(path))).lexically_normal();
    std::error_code error;
    const std::string resolved = fs::weakly_canonical(joinedPath, error).string();
    // The closing slash makes the prefix test stop at a folder boundary: "/w/package2/a" does not
    // start with "/w/package/". It also refuses the root itself.
    const std::string top = fs::weakly_canonical(root.lexically_normal(), error).string() + "/";
    if (error || !resolved.starts_with(top)) throw WorkError("전자책 내부 경로 오류");
    // Links are followed for the test alone. The caller gets the normalised joined path, so
    // "a/../ch1.xhtml" and "ch1.xhtml" come out equal, and the book converter uses that to spot
    // repeated chapters.
    return joinedPath;
}

} // namespace PackageText

void runPackage(std::string_view id, const fs::path& input, const fs::path& output, const fs::path& work,
                const CancelQuery& cancelled) {
    // The package is unpacked before the id is looked at, so an unknown id fails only after that
    // work.
    const fs::path package = work / "package";
    FileIO::makeFolders(package);
    Unpack::into(package, input, cancelled);
    if (id == "slides-md") DataFiles::write(output, slides(package));
    else if (id == "epub-text") DataFiles::write(output, epub(package));
    else if (id == "sheet-csv") DataFiles::write(output, sheet(package));
    else throw WorkError("지원하지 않는 문서 작업");
}

} // namespace KestCore::Structured
