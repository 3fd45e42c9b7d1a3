/*
 * Prints a spreadsheet by running the office suite twice: once to get flat XML, then once per PDF
 * on an edited copy of that XML. exportSheetsPDF() parses the first result, picks the sheets to
 * print and puts them into groups, one for each PDF. For each group apply() rewrites the styles of
 * a fresh copy and hides the sheets outside the group. The helpers above it turn settings into
 * OpenDocument attributes, and setting() decides which entry a sheet follows.
 */
#include "KestCore/Engines/Docs/Tools/SheetPrinting.hpp"

#include "KestCore/Engines/Docs/Core/DocFiles.hpp"
#include "KestCore/Engines/Docs/Core/DocRun.hpp"
#include "KestCore/Engines/Docs/Core/DocTool.hpp"
#include "KestCore/Engines/Docs/Core/DocXML.hpp"
#include "KestCore/Engines/Docs/Tools/LibreOfficeEngine.hpp"
#include "KestCore/Formats/DocError.hpp"
#include "KestCore/Platform/Files/FileIO.hpp"
#include "KestCore/Platform/Text/Numbers.hpp"
#include "KestCore/Platform/Text/Regex.hpp"
#include "KestCore/Platform/Text/Unicode.hpp"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <fcntl.h>
#include <unistd.h>

namespace KestCore::SheetPrinting {

namespace {

using Attributes = std::vector<std::pair<std::string, std::string>>;

// The cap for reading the flat XML back into memory: 256 * 1024 * 1024 bytes.
constexpr std::int64_t flatCap = 268'435'456;

// One decimal and a point whatever the process locale: "210.0mm".
std::string millimetres(double value) {
    // A huge value such as 1e300 needs more digits than the buffer holds; to_chars then reports an
    // error and the length becomes "0.0mm".
    char buffer[64];
    auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 1);
    if (error != std::errc()) return "0.0mm";
    return std::string(buffer, end) + "mm";
}

// New elements take their attributes in the order of their names.
Xml::Node element(Xml::Node parent, std::string_view name, Attributes attributes,
                  std::optional<std::size_t> before = std::nullopt) {
    std::sort(attributes.begin(), attributes.end());
    return parent.addElement(name, attributes, before);
}

Attributes pageLayout(const SheetPrintSettings& s) {
    // Landscape swaps the sides: A4 becomes 297.0mm wide and 210.0mm high. The orientation
    // attribute is written beside the measures and must agree with them.
    const auto size = SheetPrintSettings::size(s.paper);
    Attributes out{
        {"fo:page-width", millimetres(s.landscape ? size.longSide : size.shortSide)},
        {"fo:page-height", millimetres(s.landscape ? size.shortSide : size.longSide)},
        {"style:print-orientation", s.landscape ? "landscape" : "portrait"},
        {"fo:margin-top", millimetres(s.marginTop.value_or(15.0))},
        {"fo:margin-bottom", millimetres(s.marginBottom.value_or(15.0))},
        {"fo:margin-left", millimetres(s.marginLeft.value_or(15.0))},
        {"fo:margin-right", millimetres(s.marginRight.value_or(15.0))},
        {"style:print-page-order", s.pageOrder == SheetPrintSettings::PageOrder::topToBottom ? "ttb" : "ltr"},
        {"style:print", std::string(s.gridlines ? "grid " : "") + "charts drawings objects zero-values"},
    };
    if (s.centerHorizontally) out.emplace_back("style:table-centering", "horizontal");
    // A fit value beats the percentage, and the two are not written together. With fitWidth 1 and
    // no fitHeight the result is X 1 and Y 0; negative values also become 0.
    if (s.fitWidth || s.fitHeight) {
        out.emplace_back("style:scale-to-X", Numbers::decimal(std::max(0, s.fitWidth.value_or(0))));
        out.emplace_back("style:scale-to-Y", Numbers::decimal(std::max(0, s.fitHeight.value_or(0))));
    } else if (s.scalePercent) {
        // Held to 10 through 400, so 5 is written as "10%" and 500 as "400%".
        out.emplace_back("style:scale-to", Numbers::decimal(std::clamp(*s.scalePercent, 10, 400)) + "%");
    }
    return out;
}

// Turns a range into an OpenDocument address with the sheet name on both ends. Sheet "It's" with
// "$b$2:f40" gives 'It''s'.B2:'It''s'.F40. Anything else than two cells with a colon gives no
// value; only the form is checked, not whether the cells exist.
std::optional<std::string> printRange(const std::string& sheet, const std::string& range) {
    static const std::optional<Regex> pattern = Regex::compile("^[A-Z]{1,3}[0-9]{1,7}:[A-Z]{1,3}[0-9]{1,7}$");
    std::string r;
    for (char c : range)
        if (c != '$') r += c;
    // Must come before the match, since the pattern takes capital letters only.
    r = Unicode::uppercase(r);
    if (!pattern || !pattern->firstMatch(r)) return std::nullopt;
    // The name stands in single quotes, so a quote inside it is doubled; otherwise it would end
    // the name early.
    std::string quoted = "'";
    for (char c : sheet) {
        quoted += c;
        if (c == '\'') quoted += '\'';
    }
    quoted += "'";
    // The pattern demands a colon, so it is found here.
    const size_t colon = r.find(':');
    return quoted + "." + r.substr(0, colon) + ":" + quoted + "." + r.substr(colon + 1);
}

// Tables without a name are left out. The order of this list gives the numbers that apply() puts
// into its style names.
std::vector<Xml::Node> sheets(Xml::Node root) {
    std::vector<Xml::Node> out;
    for (const Xml::Node& table : DocXML::descendants(root, "table"))
        if (table.attribute("table:name")) out.push_back(table);
    return out;
}

void writeFile(const fs::path& path, std::string_view bytes) {
    // Close-on-exec keeps this descriptor out of the office process started later. The mode
    // applies only when the file is new.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) throw FileError(FileIO::describe(path, errno), errno);
    int failed = FileIO::writeAll(fd, bytes);
    // A delayed write error can show up at close, so close counts too, but it does not replace an
    // earlier write error.
    if (::close(fd) != 0 && failed == 0) failed = errno;
    if (failed != 0) throw FileError(FileIO::describe(path, failed), failed);
}

} // namespace

EngineStatus status() { return DocTool::status(DocTool::office); }

SheetPrintSettings setting(const std::vector<SheetPrintSettings>& settings, const std::string& sheet) {
    // Two passes let a named entry win even when a nameless one stands before it. Of two entries
    // for the same sheet the first counts.
    for (const auto& s : settings)
        if (s.sheet == sheet) return s;
    for (const auto& s : settings)
        if (!s.sheet) return s;
    return SheetPrintSettings::forSheet(std::nullopt);
}

// The number counts printed sheets, not places in the workbook: if only the first and third sheets
// are printed one by one, the third goes to "_p2".
fs::path resultName(const fs::path& output, std::size_t k) {
    if (k == 0) return output;
    return output.parent_path() / (output.stem().string() + "_p" + Numbers::decimal(static_cast<std::int64_t>(k + 1)) +
                                   output.extension().string());
}

// Changes the document in place, and adds its styles anew on each call, so a document should go
// through it once. A document without a root is left alone.
void apply(Xml::Document& document, const Lookup& settings, const std::set<std::string>& visible) {
    Xml::Node root = document.root();
    if (!root) return;
    Xml::Node automatic;
    // When both style sections are missing they are asked for at positions 0 and 1, which puts the
    // automatic styles before the master styles that refer to them.
    if (auto found = DocXML::child(root, "automatic-styles")) automatic = *found;
    else automatic = element(root, "office:automatic-styles", {}, 0);
    Xml::Node master;
    if (auto found = DocXML::child(root, "master-styles")) master = *found;
    else master = element(root, "office:master-styles", {}, 1);

    const std::vector<Xml::Node> tables = sheets(root);
    for (std::size_t j = 0; j < tables.size(); ++j) {
        Xml::Node table = tables[j];
        const std::string name = table.attribute("table:name").value_or("");
        const SheetPrintSettings s = settings(name);
        const bool shown = visible.count(name) != 0;
        // Hidden sheets are numbered too, so each table has names of its own. The sheet with index
        // 2 points to KDta2, that to the master page KDmp2, and that to the page layout KDpl2.
        const std::string index = Numbers::decimal(static_cast<std::int64_t>(j));

        Xml::Node style = element(
            automatic, "style:style",
            {{"style:name", "KDta" + index}, {"style:family", "table"}, {"style:master-page-name", "KDmp" + index}});
        // Unselected sheets are hidden, not removed, so formulas that refer to them still have
        // their cells.
        element(style, "style:table-properties", {{"table:display", shown ? "true" : "false"}});
        Xml::Node layout = element(automatic, "style:page-layout", {{"style:name", "KDpl" + index}});
        element(layout, "style:page-layout-properties", pageLayout(s));
        element(master, "style:master-page",
                {{"style:name", "KDmp" + index}, {"style:page-layout-name", "KDpl" + index}});

        table.removeAttribute("table:style-name");
        table.setAttribute("table:style-name", "KDta" + index);
        // The workbook's own print range goes even when no new one follows. A setting with a
        // malformed range therefore prints the sheet without a range.
        table.removeAttribute("table:print-ranges");
        // soffice prints a hidden sheet that has a print range.
        if (s.range && shown)
            if (auto range = printRange(name, *s.range)) table.setAttribute("table:print-ranges", *range);
    }
}

std::vector<fs::path> exportPDF(const fs::path& input, const fs::path& output,
                                const std::vector<SheetPrintSettings>& settings, bool perSheet, const fs::path& work,
                                CancelToken& cancel) {
    // The plain form: no PDF/A option and no progress reports.
    return exportSheetsPDF(input, output, settings, perSheet, false, work, cancel);
}

std::vector<fs::path> exportSheetsPDF(const fs::path& input, const fs::path& output,
                                      const std::vector<SheetPrintSettings>& settings, bool perSheet, bool pdfA,
                                      const fs::path& work, CancelToken& cancel,
                                      const std::function<void(double)>& progress) {
    DocFiles::ensureFolder(work);
    const fs::path flat = LibreOfficeEngine::run(input, "fods", "fods", std::nullopt, work, cancel);
    if (progress) progress(0.3);
    const std::string bytes = DocFiles::read(flat, flatCap);
    std::optional<Xml::Document> parsed;
    try {
        parsed.emplace(Xml::Document::parse(bytes, {Xml::Profile::preserving}));
    } catch (const Xml::XmlError&) {
        throw DocError("XML 구조를 읽지 못했어요.");
    }
    if (!parsed->root()) throw DocError("표 문서를 읽지 못했어요.");

    // Holds the settings by reference, which is fine because it is used only within this call.
    const Lookup lookup = [&settings](const std::string& sheet) { return setting(settings, sheet); };
    std::vector<std::string> selected;
    for (const Xml::Node& table : sheets(parsed->root())) {
        std::string name = table.attribute("table:name").value_or("");
        if (lookup(name).include) selected.push_back(std::move(name));
    }
    // Checked before anything is printed, so an empty choice leaves no output behind.
    if (selected.empty()) throw DocError("인쇄할 시트를 하나 이상 선택하세요.");

    // With sheets A and C selected, printing per sheet gives the groups {A} and {C}; otherwise
    // there is one group {A, C}.
    std::vector<std::set<std::string>> groups;
    if (perSheet)
        for (const std::string& name : selected) groups.push_back({name});
    else groups.emplace_back(selected.begin(), selected.end());

    std::string filter = "pdf:calc_pdf_Export";
    if (pdfA) filter += LibreOfficeEngine::pdfAOption;
    std::vector<fs::path> results;
    for (std::size_t k = 0; k < groups.size(); ++k) {
        cancel.check();
        // Each group starts from the untouched parse. Reusing one document would add the same
        // style names a second time and keep the last group's visibility.
        Xml::Document copy = parsed->copy();
        apply(copy, lookup, groups[k]);
        const fs::path printFile = work / ("print-" + Numbers::decimal(static_cast<std::int64_t>(k)) + ".fods");
        writeFile(printFile, copy.save(Xml::SaveRules::xml));
        // The input filter is named so that the edited file is read as a flat spreadsheet.
        const fs::path pdf =
            LibreOfficeEngine::run(printFile, "pdf", filter, "OpenDocument Spreadsheet Flat XML", work, cancel);
        const fs::path placed = resultName(output, k);
        DocRun::place(pdf, placed);
        results.push_back(placed);
        // The flat export took the first 0.3; with two groups the reports are 0.65 and 1.0.
        if (progress) progress(0.3 + 0.7 * static_cast<double>(k + 1) / static_cast<double>(groups.size()));
    }
    return results;
}

} // namespace KestCore::SheetPrinting
