/*
 * Runs the mail conversions: picks a reader by source format and a writer by target, writes the
 * result in the request's work folder and then places it at the output path. An EML going to ZIP
 * is streamed attachment by attachment, while the other mail routes load a whole message first.
 * Both ZIP routes share the same naming rule, so they choose and name entries alike. Nothing is
 * placed until the result has been written, so a failure before that leaves the output path
 * untouched by this code.
 */
#include "KestCore/Engines/Docs/Mail/DocEmailEngine.hpp"

#include "KestCore/Engines/Docs/Books/DocMIME.hpp"
#include "KestCore/Engines/Docs/Core/DocFiles.hpp"
#include "KestCore/Engines/Docs/Core/DocRun.hpp"
#include "KestCore/Engines/Docs/Core/DocTools.hpp"
#include "KestCore/Engines/Docs/Mail/DocEmailRender.hpp"
#include "KestCore/Engines/Docs/Mail/DocMSG.hpp"
#include "KestCore/Formats/DocError.hpp"
#include "KestCore/Formats/Packages/DocZipWriter.hpp"
#include "KestCore/Platform/Files/FileIO.hpp"
#include "KestCore/Platform/Text/Unicode.hpp"


namespace KestCore {

// Keeps state between calls, so one object must serve one archive and see the attachments in
// order. A skipped picture returns before its name is recorded and so does not take it from a
// later attachment.
std::optional<std::string> DocEmailZip::Names::next(const DocEmailMessage::Attachment& attachment, bool hasHTML) {
    if (attachment.isInline && attachment.contentID && hasHTML) return std::nullopt;
    std::string name = attachment.name;
    const auto dot = name.rfind('.');
    const std::string stem = dot == std::string::npos ? name : name.substr(0, dot);
    const std::string ext = dot == std::string::npos ? "" : name.substr(dot + 1);
    // The stem and extension come from the original name, so suffixes do not pile up. After
    // "a.pdf", the name "A.pdf" becomes "A (2).pdf" and another "a.pdf" becomes "a (3).pdf", since
    // the comparison is made in lower case.
    for (int counter = 2; used_.contains(Unicode::lowercase(name)); ++counter)
        name = stem + " (" + std::to_string(counter) + ")." + ext;
    used_.insert(Unicode::lowercase(name));
    return name;
}

// The index points into message.attachments and can differ from the position in the result,
// because skipped pictures leave gaps. It stays valid only while that vector is unchanged.
std::vector<std::pair<std::string, std::size_t>> DocEmailZip::entries(const DocEmailMessage& message) {
    std::vector<std::pair<std::string, std::size_t>> out;
    Names names;
    for (std::size_t i = 0; i < message.attachments.size(); ++i)
        if (auto name = names.next(message.attachments[i], message.html.has_value()))
            out.emplace_back(std::move(*name), i);
    if (out.empty()) throw DocError(nothingAttached);
    return out;
}

// Built once, on the first call, and then shared; the static local makes that first call safe
// between threads.
const std::vector<ConversionEdge>& DocEmailEngine::edgeList() {
    static const std::vector<ConversionEdge> list = [] {
        std::vector<ConversionEdge> edges;
        for (const auto& [from, targets] : {std::pair<const char*, const char*>{"eml", "html txt zip"},
                                            {"msg", "eml html txt zip"},
                                            {"mhtml", "html"}}) {
            const auto more = ConversionEdge::matrix(DocEdges::f(from), DocEdges::f(targets), 10);
            edges.insert(edges.end(), more.begin(), more.end());
        }
        return edges;
    }();
    return list;
}

std::vector<std::filesystem::path> DocEmailEngine::convert(const ConvertRequest& request,
                                                           const ProgressAction& progress, CancelToken& cancel) const {
    DocRun::check(request, false);
    const std::string& from = request.edge.from.raw;
    const std::string& to = request.edge.to.raw;
    // Both writers end here, so progress reaches 1.0 only after the result has been placed. The
    // progress callback may be empty and is tested before each use.
    const auto finish = [&](const std::filesystem::path& produced) {
        DocRun::place(produced, request.output);
        if (progress) progress(1.0);
        return std::vector<std::filesystem::path>{request.output};
    };
    const auto written = [&](std::string_view bytes) {
        const std::filesystem::path produced = request.work / ("message." + to);
        // The job makes the placed result durable.
        FileIO::writeAtomically(produced, bytes, 0644, 0700, FileIO::Durability::whenPlaced);
        return finish(produced);
    };
    // MHTML goes first because it is not read as a message: it is turned straight into HTML.
    if (from == "mhtml") return written(DocMIME::mhtmlToHTML(request.input));
    if (from == "eml" && to == "zip") {
        // Each attachment goes into the archive as soon as it is decoded, so a
        // big message is held one attachment at a time.
        const std::filesystem::path produced = request.work / "attachments.zip";
        const DocFiles::Opened file(request.input, DocFiles::mailCap);
        // Attachments are mostly compressed already: each is deflated only when a sample says it pays.
        DocZipWriter zip(produced, {}, true);
        DocEmailZip::Names names;
        std::size_t added = 0;
        DocMIME::message(file, [&](DocEmailMessage::Attachment&& attachment, const DocEmailMessage& message) {
            cancel.check();
            if (const auto name = names.next(attachment, message.html.has_value())) {
                zip.add(*name, attachment.data, true);
                ++added;
            }
        });
        // Whether anything was kept is known only after the whole message has been read, by which
        // time the archive is already begun in the work folder. Throwing here skips finish, so it
        // is never placed.
        if (added == 0) throw DocError(DocEmailZip::nothingAttached);
        zip.close();
        return finish(produced);
    }
    // From here on the message and all its attachments are in memory at once.
    const DocEmailMessage message = from == "msg" ? DocMSG::message(request.input)
                                                  : DocMIME::message(DocFiles::read(request.input, DocFiles::mailCap));
    if (progress) progress(0.5);
    cancel.check();
    if (to == "eml") return written(DocMSG::eml(message));
    if (to == "html") return written(DocEmailRender::html(message));
    if (to == "txt") return written(DocEmailRender::text(message));
    if (to != "zip") throw DocError("지원하지 않는 메일 변환이에요.");
    // Names are settled before the writer is created, so a message with nothing to pack fails
    // without starting an archive.
    const auto entries = DocEmailZip::entries(message);
    const std::filesystem::path produced = request.work / "attachments.zip";
    DocZipWriter zip(produced, {}, true);
    for (const auto& [name, index] : entries) zip.add(name, message.attachments[index].data, true);
    // The archive must be closed before finish hands its path on for placing.
    zip.close();
    return finish(produced);
}

} // namespace KestCore
