/*
 * Converts Office packages within one family by rewriting the main part's content type, and sends
 * presentations bound for Markdown to the slide readers. convert opens the input as a ZIP package
 * and branches on the edge's target. A family swap edits "[Content_Types].xml" as text, works out
 * which VBA parts must go, copies the remaining parts into a new archive in the work folder and
 * places that on the output last. The table of main types is both the list of types to look for
 * and the source of the new one.
 */
#include "KestCore/Engines/Docs/Word/DocOOXMLEngine.hpp"

#include "KestCore/Engines/Docs/Core/DocFiles.hpp"
#include "KestCore/Engines/Docs/Core/DocRun.hpp"
#include "KestCore/Engines/Docs/Core/DocTools.hpp"
#include "KestCore/Formats/DocError.hpp"
#include "KestCore/Formats/Packages/DocZipWriter.hpp"
#include "KestCore/Platform/Files/FileIO.hpp"
#include "KestCore/Platform/Text/Regex.hpp"
#include "KestCore/Platform/Text/Unicode.hpp"

#include <algorithm>
#include <set>

namespace KestCore {

namespace fs = std::filesystem;

namespace {

constexpr const char* noPackageText = "Office 문서 구조를 찾지 못했어요.";
constexpr const char* noMainPartText = "본문 파트를 찾지 못했어요.";

std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

// The search resumes behind the inserted text, so a replacement that contains `from` is not
// replaced again. `from` must not be empty, or the loop would never end.
std::string replacedAll(std::string text, std::string_view from, std::string_view to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// A part name matched as itself, whatever characters it holds.
std::string literal(std::string_view text) {
    // A "\E" inside the name would end the quoting early, so each one closes the quote, is matched
    // by an escaped backslash and an E, and opens the quote again: a\Eb becomes \Qa\E\\E\Qb\E.
    return "\\Q" + replacedAll(std::string(text), "\\E", "\\E\\\\E\\Q") + "\\E";
}

// Deletes every match of the pattern. If the pattern does not compile or the replacement yields no
// value, the text comes back unchanged.
std::string removed(const std::string& text, const std::string& pattern) {
    const std::optional<Regex> regex = Regex::compile(pattern);
    if (!regex) return text;
    return regex->replaceAll(text, "").value_or(text);
}

// Goes by the last letter alone, which is enough for the keys of mainTypes: docm, dotm, xlsm, pptm
// and potm end in m, the others in x.
bool macroEnabled(std::string_view target) { return !target.empty() && target.back() == 'm'; }

// The VBA project, its signatures and the relationship parts that belong to them.
std::set<std::string> vbaParts(const DocZipReader& package) {
    std::set<std::string> out;
    for (const std::string& name : package.names()) {
        // Names are folded only for the comparison; the set keeps the package's own spelling,
        // which swapFamily needs to match entries and skip parts.
        const std::string folded = lower(name);
        if (folded.ends_with("vbaproject.bin") || folded.ends_with("vbadata.xml") ||
            folded.find("vbaprojectsignature") != std::string::npos)
            out.insert(name);
    }
    // Gathered apart, so that the set being walked does not grow under the loop.
    std::set<std::string> rels;
    for (const std::string& part : out) {
        const std::size_t slash = part.rfind('/');
        const std::string folder = slash == std::string::npos ? "" : part.substr(0, slash + 1);
        const std::string file = slash == std::string::npos ? part : part.substr(slash + 1);
        // Relationships of a part lie in a _rels folder beside it: word/vbaProject.bin has
        // word/_rels/vbaProject.bin.rels. The name is added only if the package has such a part.
        const std::string relsName = folder + "_rels/" + file + ".rels";
        if (package.data(relsName)) rels.insert(relsName);
    }
    out.insert(rels.begin(), rels.end());
    return out;
}

} // namespace

const std::map<std::string, std::string>& DocOOXMLEngine::mainTypes() {
    static const std::map<std::string, std::string> types{
        {"docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"},
        {"docm", "application/vnd.ms-word.document.macroEnabled.main+xml"},
        {"dotx", "application/vnd.openxmlformats-officedocument.wordprocessingml.template.main+xml"},
        {"dotm", "application/vnd.ms-word.template.macroEnabledTemplate.main+xml"},
        {"xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"},
        {"xlsm", "application/vnd.ms-excel.sheet.macroEnabled.main+xml"},
        {"xltx", "application/vnd.openxmlformats-officedocument.spreadsheetml.template.main+xml"},
        {"pptx", "application/vnd.openxmlformats-officedocument.presentationml.presentation.main+xml"},
        {"pptm", "application/vnd.ms-powerpoint.presentation.macroEnabled.main+xml"},
        {"potx", "application/vnd.openxmlformats-officedocument.presentationml.template.main+xml"},
        {"potm", "application/vnd.ms-powerpoint.template.macroEnabled.main+xml"},
        {"ppsx", "application/vnd.openxmlformats-officedocument.presentationml.slideshow.main+xml"},
    };
    return types;
}

const std::vector<ConversionEdge>& DocOOXMLEngine::edgeList() {
    static const std::vector<ConversionEdge> list = [] {
        std::vector<ConversionEdge> out;
        // One matrix per family, so no edge crosses from, say, docx to xlsx; swapFamily changes
        // the main type and would not turn one kind of content into another.
        for (const char* family : {"docx docm dotx dotm", "xlsx xlsm xltx", "pptx pptm potx potm ppsx"}) {
            const auto formats = DocEdges::f(family);
            const auto edges = ConversionEdge::matrix(formats, formats, 4);
            out.insert(out.end(), edges.begin(), edges.end());
        }
        // odp appears only as a source here, and only towards md, so it never reaches swapFamily.
        const auto slides = ConversionEdge::matrix(DocEdges::f("pptx pptm potx potm ppsx odp"), {"md"}, 12);
        out.insert(out.end(), slides.begin(), slides.end());
        return out;
    }();
    return list;
}

std::vector<fs::path> DocOOXMLEngine::convert(const ConvertRequest& request, const ProgressAction& progress,
                                              CancelToken& cancel) const {
    DocRun::check(request, false);
    const DocZipReader package(request.input, &cancel, static_cast<std::int64_t>(DocZipReader::packageTotal));
    if (progress) progress(0.3);
    if (request.edge.to == "md") {
        const std::string text = request.edge.from == "odp" ? odpMarkdown(package) : slidesMarkdown(package);
        FileIO::writeAtomically(request.output, text, 0644, 0700, FileIO::Durability::whenPlaced);
    } else {
        swapFamily(package, request.edge.to.raw, request.output, request.work);
    }
    if (progress) progress(1.0);
    return {request.output};
}

void DocOOXMLEngine::swapFamily(const DocZipReader& package, const std::string& target, const fs::path& output,
                                const fs::path& work) {
    const auto found = mainTypes().find(target);
    // Checked before anything is written: a target outside the table has no content type to swap
    // in.
    if (found == mainTypes().end()) throw DocError(noPackageText);
    const std::string& newType = found->second;
    const std::optional<std::string_view> typesPart = package.data("[Content_Types].xml");
    if (!typesPart) throw DocError(noPackageText);
    std::string types = DocFiles::decode(*typesPart);
    // The quotes let only a whole attribute value match. For docx to dotm, the docx main type is
    // replaced by the dotm one, while types of styles, images and other parts stay as they are.
    for (const auto& [ext, type] : mainTypes()) types = replacedAll(types, '"' + type + '"', '"' + newType + '"');
    // If the new type is still absent, none of the known main types was declared, so the package
    // has no main part to convert.
    if (types.find(newType) == std::string::npos) throw DocError(noMainPartText);

    const bool keepMacros = macroEnabled(target);
    const std::set<std::string> dropped = keepMacros ? std::set<std::string>{} : vbaParts(package);
    // An Override must not name a part the new archive lacks. PartName starts with a slash, which
    // the package's names do not have, so it is added here.
    for (const std::string& name : dropped)
        types = removed(types, "(?i)<Override[^>]*PartName=\"/" + literal(name) + "\"[^>]*/>");
    // Only a "bin" default that mentions vbaProject goes; a default giving the extension another
    // type stays, since other .bin parts may rely on it.
    if (!keepMacros) types = removed(types, "(?i)<Default[^>]*Extension=\"bin\"[^>]*vbaProject[^>]*/>");

    const fs::path swap = work / ("swap." + target);
    {
        DocZipWriter zip(swap);
        // Written first from the edited text; the loop then skips the original, or the archive
        // would hold two entries of that name.
        zip.add("[Content_Types].xml", types, true);
        for (const std::string& name : package.names()) {
            if (name == "[Content_Types].xml" || dropped.contains(name)) continue;
            const std::optional<std::string_view> bytes = package.data(name);
            if (!bytes) continue;
            // Relationship parts are rewritten only when they mention the VBA project and are
            // valid UTF-8, as the pattern works on text. Other parts are copied with their bytes
            // unchanged.
            if (!keepMacros && name.ends_with(".rels") && Unicode::isValidUTF8(*bytes) &&
                lower(std::string(*bytes)).find("vbaproject") != std::string::npos) {
                // [^>]* cannot run past the end of a tag, so a match stays within one element and
                // the opening Relationships tag survives.
                zip.add(name, removed(std::string(*bytes), "<Relationship[^>]*[Vv]ba[Pp]roject[^>]*/>"), true);
                continue;
            }
            zip.add(name, *bytes, true);
        }
        // Closed before placing, so what reaches the output is the finished archive.
        zip.close();
    }
    DocRun::place(swap, output);
}

} // namespace KestCore
