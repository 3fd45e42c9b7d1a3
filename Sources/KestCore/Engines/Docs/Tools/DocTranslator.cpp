/*
 * Turns a list of segments into requests for a batch function and puts the replies back at the
 * same positions. Segments with letters are packed into batches limited by count and size, their
 * line feeds are swapped for a visible mark, and the mark is turned back after the reply. The
 * Ollama variant supplies a batch function that numbers the segments as [[1]], [[2]] and so on,
 * and uses parse to split the reply by those markers. If a marker is missing, that function asks
 * again for one segment at a time.
 */
#include "KestCore/Engines/Docs/Tools/DocTranslator.hpp"

#include "KestCore/Formats/DocError.hpp"
#include "KestCore/Platform/Text/Graphemes.hpp"
#include "KestCore/Platform/Text/Regex.hpp"
#include "KestCore/Platform/Text/TextPieces.hpp"
#include "KestCore/Platform/Text/Unicode.hpp"

#include <map>

namespace KestCore {

namespace {

// A line feed travels as this, so that every segment is one line of the request.
constexpr std::string_view lineMark = " \u23CE ";
// Catches marks that came back without one or both of the spaces sent around them.
constexpr std::string_view bareMark = "\u23CE";

bool hasLetter(std::string_view text) {
    for (std::size_t pos = 0; pos < text.size();) {
        const auto at = Unicode::scalarAt(text, pos);
        if (Unicode::isLetter(at.scalar)) return true;
        pos += at.length;
    }
    return false;
}

// Numbers, punctuation and blank segments have no letter, so they cost no request and come back as
// they were.
bool translatable(const std::string& segment) {
    return !Unicode::trimWhitespace(segment).empty() && hasLetter(segment);
}

// Only ASCII digits make a number; anything else, or too many, reads as 0.
std::size_t markerNumber(std::string_view digits) {
    std::size_t value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return 0;
        // Above this bound value * 10 + 9 could overflow. Reading such a number as 0 is harmless
        // because parse looks up markers from 1.
        if (value > (SIZE_MAX - 9) / 10) return 0;
        value = value * 10 + static_cast<std::size_t>(c - '0');
    }
    return value;
}

} // namespace

std::string DocTranslator::languageName(const std::string& code) { return TranslateRules::languageName(code); }

std::string DocTranslator::systemText(const TranslateOptions& options) {
    std::string text = "You are a professional translator. Translate each numbered segment ";
    if (options.source) text += "from " + languageName(*options.source) + " ";
    text += "into " + languageName(options.target);
    text += ".\nKeep the numbering markers like [[1]] exactly, one per segment, in the same order. Preserve Markdown, "
            "inline code, URLs, numbers and placeholders.\nOutput only the translated segments with their markers, no "
            "explanations.";
    return text;
}

// The batch function keeps copies of the model, the instruction and the link, but only a pointer
// to the cancel token. The token must therefore outlive the translator returned here.
DocTranslator DocTranslator::ollama(const TranslateOptions& options, CancelToken& cancel, const DocOllama::Link& link) {
    const std::string model = DocOllama::pickModel(options.model, link);
    const std::string system = systemText(options);
    CancelToken* token = &cancel;
    return DocTranslator([model, system, token, link](const std::vector<std::string>& segments) {
        std::string user;
        for (std::size_t k = 0; k < segments.size(); ++k) {
            if (k) user += '\n';
            // Two segments go out as "[[1]] Hello" and "[[2]] Bye" on separate lines. Markers
            // start at 1 in each batch, which is what parse expects.
            user += "[[" + std::to_string(k + 1) + "]] " + segments[k];
        }
        const std::string reply = DocOllama::chat(model, system, user, *token, link);
        if (auto all = parse(reply, segments.size())) return *all;
        std::vector<std::string> out;
        for (const std::string& segment : segments) {
            token->check();
            const std::string one = DocOllama::chat(model, system, "[[1]] " + segment, *token, link);
            // A lone segment needs no marker to be matched up, so a reply without one is taken
            // whole.
            if (auto found = parse(one, 1)) out.push_back(found->front());
            else out.push_back(Unicode::trimWhitespace(one));
        }
        return out;
    });
}

std::vector<std::string> DocTranslator::translate(std::vector<std::string> segments, CancelToken& cancel,
                                                  const std::function<void(double)>& progress) const {
    std::vector<std::size_t> chosen;
    for (std::size_t i = 0; i < segments.size(); ++i)
        if (translatable(segments[i])) chosen.push_back(i);
    if (chosen.empty()) return segments;

    std::size_t next = 0;
    while (next < chosen.size()) {
        cancel.check();
        std::vector<std::size_t> batch;
        std::size_t characters = 0;
        while (next < chosen.size() && batch.size() < batchSegments) {
            const std::size_t count = Graphemes::count(segments[chosen[next]]);
            // The first segment goes in whatever its length, so the loop always advances. After
            // that the sum must stay below the limit: 1000 characters followed by 800 make 1800
            // and start a new batch.
            if (!batch.empty() && characters + count >= batchCharacters) break;
            batch.push_back(chosen[next]);
            characters += count;
            ++next;
        }
        std::vector<std::string> encoded;
        encoded.reserve(batch.size());
        for (std::size_t index : batch) encoded.push_back(replacedAll(segments[index], "\n", lineMark));
        const std::vector<std::string> done = translateBatch(encoded);
        // Checked before the write-back, which indexes the reply by batch position.
        if (done.size() != batch.size()) throw DocError(countMessage);
        // The spaced mark is replaced first so that its spaces vanish with it; replacing the bare
        // mark first would leave a space on both sides of the line feed.
        for (std::size_t k = 0; k < batch.size(); ++k)
            segments[batch[k]] = replacedAll(replacedAll(done[k], lineMark, "\n"), bareMark, "\n");
        if (progress) progress(static_cast<double>(next) / static_cast<double>(chosen.size()));
    }
    return segments;
}

std::optional<std::vector<std::string>> DocTranslator::parse(std::string_view reply, std::size_t count) {
    static const std::optional<Regex> pattern = Regex::compile(R"(\[\[(\d+)\]\]\s?)");
    if (!pattern) return std::nullopt;
    const auto matches = pattern->findAll(reply);
    if (!matches) return std::nullopt;
    std::map<std::size_t, std::string> texts;
    for (std::size_t m = 0; m < matches->size(); ++m) {
        const std::string_view whole = *(*matches)[m].groups[0];
        // The group views point into the reply, so the pointer difference is the marker's offset.
        // In "[[1]] Hallo [[2]] Welt" the first text runs from offset 6 to the second marker at 12
        // and is trimmed to "Hallo".
        const std::size_t start = static_cast<std::size_t>(whole.data() - reply.data()) + whole.size();
        const std::size_t end = m + 1 < matches->size()
                                    ? static_cast<std::size_t>((*(*matches)[m + 1].groups[0]).data() - reply.data())
                                    : reply.size();
        // If a marker is repeated, the last text wins. Markers outside 1 to count are stored too
        // but not read below, and the order of markers in the reply does not matter.
        texts[markerNumber(*(*matches)[m].groups[1])] = Unicode::trimWhitespace(reply.substr(start, end - start));
    }
    std::vector<std::string> out;
    for (std::size_t k = 1; k <= count; ++k) {
        const auto found = texts.find(k);
        if (found == texts.end()) return std::nullopt;
        out.push_back(found->second);
    }
    return out;
}

} // namespace KestCore
