/*
 * Builds two kinds of Office file in memory as zip archives: a workbook from tables of text, and a
 * slide show whose slides are one full-size picture each. The workbook's parts come from
 * DocSheetIO, and this code only reshapes the rows and collects the parts. The slide show is put
 * together here from XML strings: one master, one blank layout, one theme, and three parts a
 * slide. Its parts find each other by relationship ids written in separate functions, so the
 * numbering in the presentation, the slides and their relationship lists must change together.
 * Both paths end in VisualZip::data, which gives the bytes returned.
 */
#include "KestCore/Engines/Visual/OOXMLWriter.hpp"

#include "KestCore/Engines/Visual/VisualError.hpp"
#include "KestCore/Engines/Visual/VisualZip.hpp"
#include "KestCore/Formats/Packages/OOXMLNames.hpp"
#include "KestCore/Formats/Sheets/ColumnLetters.hpp"
#include "KestCore/Formats/Sheets/SheetNames.hpp"
#include "KestCore/Formats/Sheets/WorkbookWriter.hpp"
#include "KestCore/Platform/Text/Numbers.hpp"

#include <algorithm>
#include <cmath>

namespace KestCore::OOXMLWriter {

namespace {

using OOXMLNames::declaration;
using OOXMLNames::drawingNS;
using OOXMLNames::packageRelNS;
using OOXMLNames::presentationNS;
using OOXMLNames::relNS;
constexpr std::string_view typesNS = OOXMLNames::contentTypesNS;
// Each use appends the end of the type, such as "slide+xml", so the final dot belongs here.
constexpr std::string_view pmlType = "application/vnd.openxmlformats-officedocument.presentationml.";

// An inch is 914,400 EMU and 72 points, which gives 914,400 ÷ 72 = 12,700.
constexpr std::int64_t emuPerPoint = 12'700;
// The two ends of the slide size PresentationML allows, 72 and 4,032 points; emu() keeps both
// sides of a slide between them.
constexpr std::int64_t smallestSide = 914'400;  // 1 inch
constexpr std::int64_t largestSide = 51'206'400; // 56 inches

std::string number(std::int64_t value) { return Numbers::decimal(value); }

// The three namespaces of every presentation root, in their order.
std::string namespaces() {
    // The leading space lets a caller put this straight after the element's name.
    std::string out = " xmlns:a=\"";
    out += drawingNS;
    out += "\" xmlns:r=\"";
    out += relNS;
    out += "\" xmlns:p=\"";
    out += presentationNS;
    out += "\"";
    return out;
}

// The group of the master, the layout and every slide; a slide's picture goes before `closing`.
constexpr std::string_view treeOpening =
    "<p:spTree><p:nvGrpSpPr><p:cNvPr id=\"1\" name=\"\"/><p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr>"
    "<p:grpSpPr><a:xfrm><a:off x=\"0\" y=\"0\"/><a:ext cx=\"0\" cy=\"0\"/><a:chOff x=\"0\" y=\"0\"/>"
    "<a:chExt cx=\"0\" cy=\"0\"/></a:xfrm></p:grpSpPr>";
constexpr std::string_view treeClosing = "</p:spTree>";

// One link from a part to another. The id is unique only within its own list, so rId1 means
// something different in each part. The target is relative to the folder of the part that owns the
// list: from ppt/slides/slide1.xml, "../media/image1.png" is ppt/media/image1.png.
struct Relation {
    std::string id, type, target;
};

// `type` is only the last segment, put after the common namespace and a slash. The values go into
// the attributes unescaped, so they must hold no character that XML reserves.
std::string relationships(const std::vector<Relation>& list) {
    std::string out(declaration);
    out += "<Relationships xmlns=\"";
    out += packageRelNS;
    out += "\">";
    for (const Relation& r : list) {
        out += "<Relationship Id=\"" + r.id + "\" Type=\"";
        out += relNS;
        out += "/" + r.type + "\" Target=\"" + r.target + "\"/>";
    }
    out += "</Relationships>";
    return out;
}

std::string contentTypes(const std::vector<Slide>& slides) {
    // A set, because an extension may have only one Default entry however many slides share it.
    std::set<std::string> extensions;
    for (const Slide& slide : slides) extensions.insert(slide.ext);
    std::string out(declaration);
    out += "<Types xmlns=\"";
    out += typesNS;
    out += "\"><Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
           "<Default Extension=\"xml\" ContentType=\"application/xml\"/>";
    // Anything but exactly "png" is declared as JPEG.
    for (const std::string& ext : extensions)
        out += "<Default Extension=\"" + ext + "\" ContentType=\"" + (ext == "png" ? "image/png" : "image/jpeg") +
               "\"/>";
    // Part names here are absolute, with a leading slash, while the zip entries in pptx() have
    // none. Without its override a part would count as plain application/xml, the default for its
    // extension.
    const auto override_ = [&](std::string_view part, std::string_view type) {
        out += "<Override PartName=\"";
        out += part;
        out += "\" ContentType=\"";
        out += type;
        out += "\"/>";
    };
    override_("/ppt/presentation.xml", std::string(pmlType) + "presentation.main+xml");
    override_("/ppt/slideMasters/slideMaster1.xml", std::string(pmlType) + "slideMaster+xml");
    override_("/ppt/slideLayouts/slideLayout1.xml", std::string(pmlType) + "slideLayout+xml");
    override_("/ppt/theme/theme1.xml", "application/vnd.openxmlformats-officedocument.theme+xml");
    for (std::size_t i = 1; i <= slides.size(); ++i)
        override_("/ppt/slides/slide" + number(std::int64_t(i)) + ".xml", std::string(pmlType) + "slide+xml");
    out += "</Types>";
    return out;
}

std::string presentation(std::size_t count, std::int64_t cx, std::int64_t cy) {
    std::string out(declaration);
    out += "<p:presentation" + namespaces() +
           " saveSubsetFonts=\"1\"><p:sldMasterIdLst><p:sldMasterId id=\"2147483648\" r:id=\"rId1\"/>"
           "</p:sldMasterIdLst><p:sldIdLst>";
    // Slide ids start at 256, the lowest the format allows. The relationship ids start at 3, as
    // pptx() gives rId1 to the master and rId2 to the theme: two slides get 256 with rId3 and 257
    // with rId4.
    for (std::size_t k = 0; k < count; ++k)
        out += "<p:sldId id=\"" + number(256 + std::int64_t(k)) + "\" r:id=\"rId" + number(std::int64_t(k) + 3) +
               "\"/>";
    // The notes page stays at 7.5 × 10 inches whatever the slide's size.
    out += "</p:sldIdLst><p:sldSz cx=\"" + number(cx) + "\" cy=\"" + number(cy) +
           "\"/><p:notesSz cx=\"6858000\" cy=\"9144000\"/></p:presentation>";
    return out;
}

std::string master() {
    std::string out(declaration);
    // Index 1001 is the first entry of the theme's background fills. That fill takes the colour
    // given here, and bg1 leads through the map below to lt1, the window colour, so slides are
    // white by default.
    out += "<p:sldMaster" + namespaces() +
           "><p:cSld><p:bg><p:bgRef idx=\"1001\"><a:schemeClr val=\"bg1\"/></p:bgRef></p:bg>";
    out += treeOpening;
    out += treeClosing;
    // The layout's id is one above the master's in presentation(), since masters and layouts share
    // one range of ids, which starts at 2147483648. Text sizes are in hundredths of a point: 4400
    // is 44 pt.
    out += "</p:cSld><p:clrMap bg1=\"lt1\" tx1=\"dk1\" bg2=\"lt2\" tx2=\"dk2\" accent1=\"accent1\" "
           "accent2=\"accent2\" accent3=\"accent3\" accent4=\"accent4\" accent5=\"accent5\" accent6=\"accent6\" "
           "hlink=\"hlink\" folHlink=\"folHlink\"/><p:sldLayoutIdLst><p:sldLayoutId id=\"2147483649\" "
           "r:id=\"rId1\"/></p:sldLayoutIdLst><p:txStyles>"
           "<p:titleStyle><a:lvl1pPr><a:defRPr sz=\"4400\"/></a:lvl1pPr></p:titleStyle>"
           "<p:bodyStyle><a:lvl1pPr><a:defRPr sz=\"2800\"/></a:lvl1pPr></p:bodyStyle>"
           "<p:otherStyle><a:lvl1pPr><a:defRPr sz=\"1800\"/></a:lvl1pPr></p:otherStyle>"
           "</p:txStyles></p:sldMaster>";
    return out;
}

std::string layout() {
    std::string out(declaration);
    out += "<p:sldLayout" + namespaces() + " type=\"blank\" preserve=\"1\"><p:cSld name=\"Blank\">";
    out += treeOpening;
    out += treeClosing;
    out += "</p:cSld><p:clrMapOvr><a:masterClrMapping/></p:clrMapOvr></p:sldLayout>";
    return out;
}

// `i` counts from 1 and only names the picture "Page 1", "Page 2" and so on; the slide's file name
// is set in pptx().
std::string slide(std::size_t i, std::int64_t cx, std::int64_t cy) {
    std::string out(declaration);
    out += "<p:sld" + namespaces() + "><p:cSld>";
    out += treeOpening;
    // Id 2, because the group in treeOpening already has 1. The picture is rId2 in the slide's own
    // list, after the layout. It is stretched over the whole slide, so one whose shape differs
    // from cx × cy is distorted.
    out += "<p:pic><p:nvPicPr><p:cNvPr id=\"2\" name=\"Page " + number(std::int64_t(i)) +
           "\"/><p:cNvPicPr><a:picLocks noChangeAspect=\"1\"/></p:cNvPicPr><p:nvPr/></p:nvPicPr>"
           "<p:blipFill><a:blip r:embed=\"rId2\"/><a:stretch><a:fillRect/></a:stretch></p:blipFill>"
           "<p:spPr><a:xfrm><a:off x=\"0\" y=\"0\"/><a:ext cx=\"" +
           number(cx) + "\" cy=\"" + number(cy) +
           "\"/></a:xfrm><a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom></p:spPr></p:pic>";
    out += treeClosing;
    out += "</p:cSld><p:clrMapOvr><a:masterClrMapping/></p:clrMapOvr></p:sld>";
    return out;
}

std::string buildTheme() {
    const std::string fill = "<a:solidFill><a:schemeClr val=\"phClr\"/></a:solidFill>";
    // The schema asks for at least three entries in each of the theme's style lists, so one plain
    // entry is repeated.
    const auto thrice = [](const std::string& item) { return item + item + item; };
    std::string out = "<a:theme xmlns:a=\"";
    out += drawingNS;
    out += "\" name=\"Kestrand\"><a:themeElements><a:clrScheme name=\"Kestrand\">"
           "<a:dk1><a:sysClr val=\"windowText\" lastClr=\"000000\"/></a:dk1>"
           "<a:lt1><a:sysClr val=\"window\" lastClr=\"FFFFFF\"/></a:lt1>";
    // The schema fixes the order of the colours: these must follow dk1 and lt1 exactly as listed.
    static constexpr std::pair<const char*, const char*> colours[] = {
        {"dk2", "44546A"},     {"lt2", "E7E6E6"},     {"accent1", "4472C4"}, {"accent2", "ED7D31"},
        {"accent3", "A5A5A5"}, {"accent4", "FFC000"}, {"accent5", "5B9BD5"}, {"accent6", "70AD47"},
        {"hlink", "0563C1"},   {"folHlink", "954F72"},
    };
    for (const auto& [name, hex] : colours)
        out += std::string("<a:") + name + "><a:srgbClr val=\"" + hex + "\"/></a:" + name + ">";
    const std::string fonts = "<a:latin typeface=\"Calibri\"/><a:ea typeface=\"\"/><a:cs typeface=\"\"/>";
    out += "</a:clrScheme><a:fontScheme name=\"Kestrand\"><a:majorFont>" + fonts + "</a:majorFont><a:minorFont>" +
           fonts + "</a:minorFont></a:fontScheme><a:fmtScheme name=\"Kestrand\"><a:fillStyleLst>" + thrice(fill) +
           "</a:fillStyleLst><a:lnStyleLst>" + thrice("<a:ln w=\"9525\">" + fill + "</a:ln>") +
           "</a:lnStyleLst><a:effectStyleLst>" + thrice("<a:effectStyle><a:effectLst/></a:effectStyle>") +
           "</a:effectStyleLst><a:bgFillStyleLst>" + thrice(fill) +
           "</a:bgFillStyleLst></a:fmtScheme></a:themeElements><a:objectDefaults/><a:extraClrSchemeLst/></a:theme>";
    return out;
}

} // namespace

std::string columnName(std::int64_t index) { return ColumnLetters::letters(index); }

std::string sheetName(std::string_view wanted, std::set<std::string>& used) {
    return SheetNames::next(wanted, used, "Sheet");
}

// Takes the sheets by value so that every name and cell text can be moved on rather than copied.
// Rows keep their own lengths; short ones are not padded.
std::string xlsx(std::vector<Sheet> sheets) {
    std::vector<DocSheet> tables;
    tables.reserve(sheets.size());
    for (Sheet& sheet : sheets) {
        DocSheet table{std::move(sheet.name), {}};
        table.rows.reserve(sheet.rows.size());
        for (auto& row : sheet.rows) {
            DocCellRow cells;
            cells.reserve(row.size());
            for (std::string& text : row) cells.push_back(DocCell{std::move(text), DocCell::Kind::string});
            table.rows.push_back(std::move(cells));
        }
        tables.push_back(std::move(table));
    }
    DocSheetIO::WorkbookOptions options;
    options.numbers = DocSheetIO::WorkbookOptions::Numbers::byPattern;
    options.fallbackName = "Sheet";
    options.numberFallback = false;
    options.cutOverLimits = true;
    // The most characters Excel holds in one cell.
    options.maxTextUnits = 32'767;
    VisualZip zip;
    // The entries are copied into strings, since the archive is only made after the writer has
    // returned.
    DocSheetIO::xlsxEntries(tables, options, [&](std::string_view name, std::string_view data, bool) {
        zip.entries.push_back({std::string(name), std::string(data)});
    });
    return zip.data();
}

// Points to EMU, cut to a whole number and held within the slide limits: 720 points give
// 9,144,000, while 10 points give 127,000 and so become 914,400. Both limits are compared as
// doubles before the cast, because casting an infinite or far too large value to an integer is
// undefined.
std::int64_t emu(double points) {
    const double value = std::trunc(points * static_cast<double>(emuPerPoint));
    // Not a number lands on the smallest side.
    if (!(value > static_cast<double>(smallestSide))) return smallestSide;
    if (value > static_cast<double>(largestSide)) return largestSide;
    return static_cast<std::int64_t>(value);
}

const std::string& theme() {
    // Built at the first call and kept; the language makes that first call safe between threads.
    // The text has no XML declaration, so pptx() adds one.
    static const std::string text = buildTheme();
    return text;
}

// All slides share one size, and a deck without slides is refused, as it would have no page to
// show.
std::string pptx(std::vector<Slide> slides, double widthPt, double heightPt) {
    if (slides.empty()) throw VisualError(noSlidesText);
    const std::int64_t cx = emu(widthPt), cy = emu(heightPt);
    VisualZip zip;
    auto& e = zip.entries;
    e.push_back({"[Content_Types].xml", contentTypes(slides)});
    e.push_back({"_rels/.rels", relationships({{"rId1", "officeDocument", "ppt/presentation.xml"}})});
    e.push_back({"ppt/presentation.xml", presentation(slides.size(), cx, cy)});
    // These two fixed ids push the slides to k + 3: the first slide is rId3 with the file
    // slide1.xml. presentation() counts the same way.
    std::vector<Relation> deck{{"rId1", "slideMaster", "slideMasters/slideMaster1.xml"},
                               {"rId2", "theme", "theme/theme1.xml"}};
    for (std::size_t k = 0; k < slides.size(); ++k)
        deck.push_back({"rId" + number(std::int64_t(k) + 3), "slide", "slides/slide" + number(std::int64_t(k) + 1) + ".xml"});
    e.push_back({"ppt/_rels/presentation.xml.rels", relationships(deck)});
    e.push_back({"ppt/slideMasters/slideMaster1.xml", master()});
    e.push_back({"ppt/slideMasters/_rels/slideMaster1.xml.rels",
                 relationships({{"rId1", "slideLayout", "../slideLayouts/slideLayout1.xml"},
                                {"rId2", "theme", "../theme/theme1.xml"}})});
    e.push_back({"ppt/slideLayouts/slideLayout1.xml", layout()});
    e.push_back({"ppt/slideLayouts/_rels/slideLayout1.xml.rels",
                 relationships({{"rId1", "slideMaster", "../slideMasters/slideMaster1.xml"}})});
    e.push_back({"ppt/theme/theme1.xml", std::string(declaration) + theme()});
    for (std::size_t k = 0; k < slides.size(); ++k) {
        const std::string i = number(std::int64_t(k) + 1);
        const std::string picture = "image" + i + "." + slides[k].ext;
        // The image is moved out, so its bytes are gone from `slides` after this line; the
        // extension was read before and stays intact.
        e.push_back({"ppt/media/" + picture, std::move(slides[k].image)});
        e.push_back({"ppt/slides/slide" + i + ".xml", slide(k + 1, cx, cy)});
        // The order matters to slide(), which embeds rId2 as its picture.
        e.push_back({"ppt/slides/_rels/slide" + i + ".xml.rels",
                     relationships({{"rId1", "slideLayout", "../slideLayouts/slideLayout1.xml"},
                                    {"rId2", "image", "../media/" + picture}})});
    }
    return zip.data();
}

} // namespace KestCore::OOXMLWriter
