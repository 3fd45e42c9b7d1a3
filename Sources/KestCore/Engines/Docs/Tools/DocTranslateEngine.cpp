/*
 * Translates documents by cutting them into text segments, sending these to a translator and
 * putting the answers back in the same places. convert() picks the path by source format: plain
 * text, Markdown and subtitles are handled as strings, HTML as a parsed tree, and DOCX, HWPX and
 * EPUB as packages with selected members. The result is first written to the work folder and is
 * placed at the output only after a last cancel check. Answers are matched to segments by
 * position, so segments must be read back in the order they were collected.
 */
#include "KestCore/Engines/Docs/Tools/DocTranslateEngine.hpp"

#include "KestCore/Engines/Docs/Core/DocFiles.hpp"
#include "KestCore/Engines/Docs/Core/DocRun.hpp"
#include "KestCore/Engines/Docs/Core/DocTools.hpp"
#include "KestCore/Engines/Docs/Core/DocXML.hpp"
#include "KestCore/Engines/Docs/Word/DocMarkdown.hpp"
#include "KestCore/Formats/DocError.hpp"
#include "KestCore/Platform/Files/FileIO.hpp"
#include "KestCore/Platform/Text/Regex.hpp"
#include "KestCore/Platform/Text/TextPieces.hpp"
#include "KestCore/Platform/Text/Unicode.hpp"

namespace KestCore {

namespace fs = std::filesystem;

namespace {

constexpr const char* formats = "docx hwpx epub md txt html srt vtt";

// Maps a translator's own 0 to 1 onto 0 to `top`: with 0.95, a share of 0.5 is reported as 0.475.
// The relay is captured by value, so the returned function does not depend on the argument's
// lifetime, and an empty relay is tolerated.
DocTranslateEngine::Relay scaled(const DocTranslateEngine::Relay& relay, double top) {
    return [relay, top](double f) {
        if (relay) relay(f * top);
    };
}

void writeText(const fs::path& file, std::string_view text) {
    FileIO::writeAtomically(file, text, 0644, 0700, FileIO::Durability::whenPlaced);
}

std::string translateHTML(std::string_view bytes, const DocTranslator& translator, CancelToken& cancel,
                          const DocTranslateEngine::Relay& relay) {
    Xml::Document document = DocXML::parseHTML(bytes);
    DocTranslateEngine::translateXML(document, DocTranslateEngine::htmlBlocks(), std::nullopt, translator, cancel,
                                     relay);
    std::string text;
    try {
        text = document.saveHTML();
    } catch (const Xml::XmlError& error) {
        throw DocError(error.what());
    }
    // Removed before the doctype test, which looks only at the very start of the text.
    static const std::optional<Regex> declaration = Regex::compile(R"(^<\?xml[^>]*>\s*)");
    if (declaration)
        if (auto stripped = declaration->replaceAll(text, "")) text = std::move(*stripped);
    if (!text.starts_with("<!DOCTYPE")) text = "<!DOCTYPE html>\n" + text;
    return text;
}

} // namespace

const std::set<std::string>& DocTranslateEngine::htmlBlocks() {
    static const std::set<std::string> names{"p",          "h1",         "h2",      "h3",    "h4",      "h5",
                                             "h6",         "li",         "td",      "th",    "dt",      "dd",
                                             "figcaption", "blockquote", "caption", "title", "summary", "div"};
    return names;
}

DocTranslateEngine::DocTranslateEngine(std::optional<DocTranslator> translator, DocOllama::Link link)
    : TableEngine("doc.translate", "번역 (Ollama)", &edgeList, 1), translator_(std::move(translator)),
      link_(std::move(link)) {}

// Each edge leads from a format to itself, docx to docx for example, and the list is built once,
// on the first call.
const std::vector<ConversionEdge>& DocTranslateEngine::edgeList() {
    static const std::vector<ConversionEdge> list = [] {
        std::vector<ConversionEdge> out;
        for (const FormatID& format : DocEdges::f(formats)) {
            ConversionEdge edge;
            edge.from = format;
            edge.to = format;
            edge.cost = 10;
            edge.mode = EdgeMode::translate;
            out.push_back(std::move(edge));
        }
        return out;
    }();
    return list;
}

EngineStatus DocTranslateEngine::status() const {
    // A translator given at construction makes the server irrelevant, so it is not asked.
    if (translator_) return EngineStatus::ready();
    return DocOllama::status(link_);
}

EngineStatus DocTranslateEngine::listedStatus() const {
    if (translator_) return EngineStatus::ready();
    return DocOllama::listedStatus(link_);
}

std::vector<fs::path> DocTranslateEngine::convert(const ConvertRequest& request, const ProgressAction& progress,
                                                  CancelToken& cancel) const {
    DocRun::check(request, false);
    const DocTranslator translator =
        translator_ ? *translator_
                    : DocTranslator::ollama(request.options.translate.value_or(TranslateOptions{}), cancel, link_);
    // Calling an empty std::function throws, so a missing progress action is replaced by one that
    // does nothing.
    DocProgress relay(progress ? progress : ProgressAction([](double) {}));
    const Relay report = [&relay](double f) { relay.report(f); };
    const fs::path produced = fs::absolute(request.work) / ("translated." + request.edge.to.raw);
    const std::string from = request.edge.from.raw;

    const auto readText = [&] { return DocFiles::decode(DocFiles::read(request.input, DocFiles::documentCap)); };
    if (from == "txt") {
        // Paragraphs are split and joined on the same separator, so "a\n\nb" goes out as two
        // segments and keeps its blank line.
        const std::vector<std::string> paragraphs = allPieces(readText(), "\n\n");
        writeText(produced, joined(translator.translate(paragraphs, cancel, scaled(report, 0.95)), "\n\n"));
    } else if (from == "md") {
        writeText(produced, translateMarkdown(readText(), translator, cancel, scaled(report, 0.95)));
    } else if (from == "srt" || from == "vtt") {
        writeText(produced, translateSubtitles(readText(), translator, cancel, scaled(report, 0.95)));
    } else if (from == "html") {
        // The parser gets the bytes undecoded, unlike the text formats above. The relay is passed
        // unscaled because translateXML already limits its share to 0.9.
        writeText(produced,
                  translateHTML(DocFiles::read(request.input, DocFiles::documentCap), translator, cancel, report));
    } else if (from == "docx") {
        // Matches word/document.xml, word/header.xml and word/footer2.xml, but not
        // word/styles.xml; members that do not match are copied unchanged.
        translatePackage(request.input, produced,
                         R"(^word/(document|header[0-9]*|footer[0-9]*|footnotes|endnotes)\.xml$)", {"p"},
                         std::string("t"), translator, cancel, report);
    } else if (from == "hwpx") {
        translatePackage(request.input, produced, R"(^Contents/section[0-9]+\.xml$)", {"p"}, std::string("t"),
                         translator, cancel, report);
    } else if (from == "epub") {
        // The pattern is tied only to the end of the name, so chapters are found in whatever
        // folder the book keeps them.
        translatePackage(request.input, produced, R"(\.(xhtml|html|htm)$)", htmlBlocks(), std::nullopt, translator,
                         cancel, report);
    } else {
        throw DocError(unknownFormatMessage);
    }
    // Last chance to stop before the output is touched; a cancelled run leaves only the file in
    // the work folder.
    cancel.check();
    DocRun::place(produced, request.output);
    relay.report(1);
    return {request.output};
}

// Works in two passes over a plan with one entry per line. The first pass classifies lines and
// collects segments, one for a plain line and one per cell for a table row; the second walks the
// plan in the same order and takes the answers through `next`. This relies on the translator
// returning exactly one string per segment. Lines go out singly, so a paragraph wrapped over three
// lines makes three segments.
std::string DocTranslateEngine::translateMarkdown(std::string_view text, const DocTranslator& translator,
                                                  CancelToken& cancel, const Relay& relay) {
    // Matches a run of heading, list, task and quote markers, nested ones included: "> ## Title"
    // splits into "> ## " and "Title", "  - [x] Milk" into "  - [x] " and "Milk". Without a marker
    // the match is empty, and any indentation goes out with the text.
    static const std::optional<Regex> prefixPattern =
        Regex::compile(R"(^(\s*(#{1,6}\s+|[-*+]\s+(\[[ xX]\]\s+)?|\d+[.)]\s+|>\s*))*)");
    enum class Kind { kept, row, line };
    struct Line {
        Kind kind = Kind::kept;
        std::string prefix;
        std::size_t cells = 0;
    };
    std::vector<std::string> lines = allPieces(text, "\n");
    std::vector<Line> plan(lines.size());
    std::vector<std::string> segments;
    bool fence = false;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string trimmed = Unicode::trimSpaces(lines[i]);
        // Fence lines and the code between them keep the default Kind::kept, so the second pass
        // does not touch them.
        if (trimmed.starts_with("```") || trimmed.starts_with("~~~")) {
            fence = !fence;
            continue;
        }
        if (fence || trimmed.empty() || DocMarkdown::isRule(trimmed)) continue;
        if (DocMarkdown::isDelimiterRow(trimmed)) continue;
        if (trimmed.starts_with("|")) {
            const std::vector<std::string> cells = DocMarkdown::cells(trimmed);
            // The cell count is stored because the second pass must take exactly as many answers
            // as this row sent out.
            plan[i] = {Kind::row, {}, cells.size()};
            segments.insert(segments.end(), cells.begin(), cells.end());
            continue;
        }
        std::string prefix;
        if (prefixPattern)
            if (auto found = prefixPattern->firstMatch(lines[i])) prefix = *found;
        plan[i] = {Kind::line, prefix, 1};
        segments.push_back(lines[i].substr(prefix.size()));
    }
    const std::vector<std::string> done = translator.translate(segments, cancel, relay);
    std::size_t next = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (plan[i].kind == Kind::row) {
            std::vector<std::string> cells;
            // A bare pipe in an answer would start a new cell, so "a|b" is written as "a\|b".
            for (std::size_t c = 0; c < plan[i].cells; ++c) cells.push_back(replacedAll(done[next++], "|", "\\|"));
            // The row is rebuilt from its cells alone: original indentation and column padding are
            // not kept.
            lines[i] = "| " + joined(cells, " | ") + " |";
        } else if (plan[i].kind == Kind::line) {
            lines[i] = plan[i].prefix + done[next++];
        }
    }
    return joined(lines, "\n");
}

// Collects the line numbers of each cue's text, translates each cue as one segment, then rebuilds
// the file around the answers. For the lines "1", "00:01 --> 00:02", "Hello", "there" and a blank
// one, the group is {2, 3} and the segment "Hello\nthere".
std::string DocTranslateEngine::translateSubtitles(std::string_view text, const DocTranslator& translator,
                                                   CancelToken& cancel, const Relay& relay) {
    std::vector<std::string> lines = allPieces(replacedAll(text, "\r\n", "\n"), "\n");
    std::vector<std::vector<std::size_t>> groups;
    std::vector<std::size_t> current;
    bool cue = false;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // Text counts only after a timing line, so cue numbers, the WEBVTT header and notes
        // between cues stay as they are.
        if (lines[i].find("-->") != std::string::npos) {
            cue = true;
            current.clear();
        } else if (Unicode::trimSpaces(lines[i]).empty()) {
            if (cue && !current.empty()) groups.push_back(current);
            cue = false;
            current.clear();
        } else if (cue) {
            current.push_back(i);
        }
    }
    // The last cue may end with the file instead of a blank line.
    if (!current.empty()) groups.push_back(current);

    std::vector<std::string> segments;
    for (const auto& group : groups) {
        std::vector<std::string> texts;
        for (std::size_t i : group) texts.push_back(lines[i]);
        // Joined so that a sentence broken over two lines reaches the translator whole.
        segments.push_back(joined(texts, "\n"));
    }
    const std::vector<std::string> done = translator.translate(segments, cancel, relay);
    // Each cue's lines are consecutive; its translation may have another number of lines.
    std::vector<std::string> out;
    out.reserve(lines.size());
    std::size_t g = 0;
    for (std::size_t i = 0; i < lines.size();) {
        // Groups are never empty and lie in ascending order, so front() and back() are valid and
        // one index is enough. With group {2, 3} and a one-line answer, that line replaces both
        // and i moves on to 4.
        if (g < groups.size() && groups[g].front() == i) {
            for (std::string& line : allPieces(done[g], "\n")) out.push_back(std::move(line));
            i = groups[g].back() + 1;
            ++g;
        } else {
            out.push_back(std::move(lines[i++]));
        }
    }
    lines = std::move(out);
    return joined(lines, "\n");
}

} // namespace KestCore
