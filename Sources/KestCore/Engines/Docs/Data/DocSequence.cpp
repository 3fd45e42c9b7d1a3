/*
 * Converts sequence records between FASTA, PHYLIP and NEXUS. DocSequence::read cuts the text into
 * lines once and gives them to the reader for the format, which returns names with sequences free
 * of white space; DocSequence::write lays such records out again. Lengths and column widths count
 * user-perceived characters, while the output cap counts bytes, so the two must not be mixed. The
 * engine's convert ties this together: check the request, decode, read, write in memory, then
 * place the file.
 */
#include "KestCore/Engines/Docs/Data/DocSequence.hpp"

#include "KestCore/Engines/Docs/Core/DocFiles.hpp"
#include "KestCore/Engines/Docs/Core/DocRun.hpp"
#include "KestCore/Engines/Docs/Core/DocTools.hpp"
#include "KestCore/Formats/DocError.hpp"
#include "KestCore/Platform/Files/FileIO.hpp"
#include "KestCore/Platform/Text/Graphemes.hpp"
#include "KestCore/Platform/Text/Numbers.hpp"
#include "KestCore/Platform/Text/TextPieces.hpp"
#include "KestCore/Platform/Text/Unicode.hpp"

#include <algorithm>
#include <array>
#include <deque>
#include <set>
#include <unordered_map>

namespace KestCore {

namespace {

constexpr const char* noSequences = "서열을 찾지 못했어요.";
constexpr const char* noHeader = "PHYLIP 머리줄(서열 수, 길이)이 없어요.";
constexpr const char* tooLarge = "결과가 너무 커요 (최대 1GB).";

bool ascii(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Lengths are user-perceived characters; sequences are nearly always ASCII.
std::int64_t characters(std::string_view text) {
    // For ASCII the byte count serves as the length, which spares splitting long sequences into
    // pieces.
    if (ascii(text)) return static_cast<std::int64_t>(text.size());
    return static_cast<std::int64_t>(Graphemes::split(text).size());
}

// The first `count` characters as a byte length.
std::size_t prefixOfCharacters(std::string_view text, std::size_t count) {
    // Text shorter than count gives its full size, so the result is always a valid place to cut.
    if (ascii(text)) return std::min(count, text.size());
    std::size_t bytes = 0, seen = 0;
    for (std::string_view piece : Graphemes::split(text)) {
        // Stops before adding piece number count, so a count of 0 gives 0 bytes.
        if (seen++ == count) break;
        bytes += piece.size();
    }
    return bytes;
}

// The views point into text or into storage, so both must outlive the result and storage must not
// change meanwhile. "a\r\nb\rc" gives a, b and c. A final line end gives one more, empty line.
std::vector<std::string_view> lines(std::string_view text, std::string& storage) {
    storage.clear();
    // Only CR line ends need a copy of the text; the views point into `text` otherwise.
    std::string_view rest = text;
    if (text.find('\r') != std::string_view::npos) {
        storage.reserve(text.size());
        for (std::size_t i = 0; i < text.size(); ++i) {
            if (text[i] == '\r') {
                storage += '\n';
                // Passes the LF of a CRLF pair, which would otherwise count as a second line end.
                if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
            } else {
                storage += text[i];
            }
        }
        rest = storage;
    }
    std::vector<std::string_view> out;
    for (;;) {
        const auto end = rest.find('\n');
        out.push_back(rest.substr(0, end));
        if (end == std::string_view::npos) break;
        rest.remove_prefix(end + 1);
    }
    return out;
}

// Split at the first run of spaces, leading spaces giving no piece; the
// second piece is whatever follows that first space, when anything does.
struct Pieces {
    std::string_view first;
    std::optional<std::string_view> second;
};
// For "  s1  ACGT" first is "s1" and second is " ACGT", with its other leading space. Tabs do not
// split. Both pieces are views into the caller's line.
Pieces splitOnce(std::string_view line) {
    const auto start = line.find_first_not_of(' ');
    if (start == std::string_view::npos) return {};
    line.remove_prefix(start);
    const auto space = line.find(' ');
    if (space == std::string_view::npos) return {line, std::nullopt};
    Pieces pieces{line.substr(0, space), std::nullopt};
    if (space + 1 < line.size()) pieces.second = line.substr(space + 1);
    return pieces;
}

// A ">" line opens a record and the lines after it add to that record's sequence. Lines starting
// with ";" are comments, and text before the first header is dropped.
std::vector<DocSequenceRecord> readFASTA(const std::vector<std::string_view>& all) {
    std::vector<DocSequenceRecord> records;
    for (std::string_view line : all) {
        if (!line.empty() && line.front() == '>') {
            // The whole header line becomes the name, description included.
            records.push_back({std::string(trimmedSpacesAndTabs(line.substr(1))), {}});
        } else if (!line.empty() && line.front() == ';') {
            continue;
        } else if (!records.empty()) {
            records.back().seq += Unicode::withoutWhitespace(line);
        }
    }
    if (records.empty()) throw DocError(noSequences);
    return records;
}

std::vector<DocSequenceRecord> readPHYLIP(const std::vector<std::string_view>& all) {
    // Blank lines go first, so the gaps between interleaved blocks do not matter later and the
    // header is at index 0.
    std::vector<std::string_view> kept;
    for (std::string_view line : all)
        if (!trimmedSpacesAndTabs(line).empty()) kept.push_back(line);
    if (kept.empty()) throw DocError(noSequences);

    std::vector<std::int64_t> numbers;
    std::string_view header = kept.front();
    while (!header.empty()) {
        const auto start = header.find_first_not_of(' ');
        if (start == std::string_view::npos) break;
        header.remove_prefix(start);
        const auto end = header.find(' ');
        // Words that are not integers are passed over, so a header like "5 42 I" still gives 5 and
        // 42.
        if (auto n = Numbers::parseInteger(header.substr(0, end))) numbers.push_back(*n);
        header.remove_prefix(end == std::string_view::npos ? header.size() : end);
    }
    if (numbers.size() < 2 || numbers[0] < 1) throw DocError(noHeader);
    const std::int64_t count = numbers[0], length = numbers[1];

    std::vector<DocSequenceRecord> records;
    std::vector<std::int64_t> lengths;
    // Shared by both loops: the first takes one line per record, and the second carries on from
    // where it stopped.
    std::size_t next = 1;
    for (; next < kept.size() && static_cast<std::int64_t>(records.size()) < count; ++next) {
        const std::string_view line = kept[next];
        const Pieces pieces = splitOnce(line);
        // The strict form gives the name the first ten characters, spaces or not. A space within
        // those ten means the name ends there instead. "Sequence01ACGT" splits into Sequence01 and
        // ACGT, while "s1 ACGT" splits at the space.
        const std::size_t ten = prefixOfCharacters(line, 10);
        const bool relaxed =
            pieces.second && (line.substr(0, ten).find(' ') != std::string_view::npos || characters(line) <= 10);
        DocSequenceRecord record;
        if (relaxed) {
            record.name = std::string(pieces.first);
            record.seq = Unicode::withoutWhitespace(*pieces.second);
        } else {
            record.name = std::string(trimmedSpacesAndTabs(line.substr(0, ten)));
            // On a line shorter than ten characters ten equals its size, so the sequence is empty
            // and later blocks can fill it.
            record.seq = Unicode::withoutWhitespace(line.substr(ten));
        }
        // Kept beside the records so that adding a piece means counting that piece alone, not the
        // whole sequence again.
        lengths.push_back(characters(record.seq));
        records.push_back(std::move(record));
    }
    if (records.empty()) throw DocError(noSequences);

    // Interleaved blocks go to the records still short of the length, in
    // turn from where the last one went.
    std::deque<std::size_t> waiting;
    for (std::size_t i = 0; i < records.size(); ++i)
        if (lengths[i] < length) waiting.push_back(i);
    // With two records of length 8 and lines of 4, the third line fills record 0, which leaves the
    // queue, and the fourth fills record 1. Lines after the queue empties are ignored, and records
    // still short at the end are kept as they are.
    for (; next < kept.size() && !waiting.empty(); ++next) {
        const std::size_t i = waiting.front();
        waiting.pop_front();
        const std::string piece = Unicode::withoutWhitespace(kept[next]);
        records[i].seq += piece;
        lengths[i] += characters(piece);
        if (lengths[i] < length) waiting.push_back(i);
    }
    return records;
}

// Removes bracketed comments that open and close on one line: "AC[x]GT" becomes "ACGT". The first
// "]" closes, so comments do not nest, and a "[" without one stays as text.
std::string withoutComments(std::string_view line) {
    std::string out;
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '[') {
            const auto close = line.find(']', i + 1);
            if (close != std::string_view::npos) {
                i = close;
                continue;
            }
        }
        out += line[i];
    }
    return out;
}

std::vector<DocSequenceRecord> readNEXUS(const std::vector<std::string_view>& all) {
    std::vector<DocSequenceRecord> records;
    // Maps a name to its record's index, so rows that repeat a name in later interleaved blocks
    // extend that record.
    std::unordered_map<std::string, std::size_t> byName;
    bool inMatrix = false;
    for (std::string_view raw : all) {
        const std::string cleaned = withoutComments(raw);
        std::string_view line = trimmedSpacesAndTabs(cleaned);
        std::string rest;
        if (!inMatrix) {
            // Lines are skipped until one starts with MATRIX in any letter case. Looking at 64
            // bytes at most avoids uppercasing long lines.
            if (Unicode::uppercase(line.substr(0, std::min<std::size_t>(line.size(), 64))).rfind("MATRIX", 0) != 0)
                continue;
            inMatrix = true;
            // Rows may begin on the MATRIX line itself. line then views rest, which is why rest is
            // declared outside this block.
            rest = std::string(trimmedSpacesAndTabs(line.substr(prefixOfCharacters(line, 6))));
            if (rest.empty()) continue;
            line = rest;
        }
        bool last = false;
        // The semicolon ends the matrix, either after a row or on a line of its own. The row
        // before it is still added, and everything later in the file is ignored.
        if (!line.empty() && line.back() == ';') {
            line.remove_suffix(1);
            last = true;
        }
        if (!line.empty()) {
            std::string name;
            std::string_view part;
            bool quoted = false;
            // In a quoted name two quotes stand for one, so 'it''s' is read as it's. The sequence
            // starts after the closing quote.
            if (line.front() == '\'') {
                std::string inner;
                for (std::size_t i = 1; i < line.size(); ++i) {
                    if (line[i] != '\'') {
                        inner += line[i];
                    } else if (i + 1 < line.size() && line[i + 1] == '\'') {
                        inner += '\'';
                        ++i;
                    } else {
                        name = std::move(inner);
                        part = line.substr(i + 1);
                        quoted = true;
                        break;
                    }
                }
            }
            // Also reached when the opening quote is never closed; the name then ends at the first
            // space and keeps its quote.
            if (!quoted) {
                const Pieces pieces = splitOnce(line);
                name = std::string(pieces.first);
                part = pieces.second.value_or(std::string_view());
            }
            // records.size() is the index a new record is about to get. For a known name the map
            // keeps the old index and nothing is pushed.
            auto [at, fresh] = byName.try_emplace(name, records.size());
            if (fresh) records.push_back({name, {}});
            records[at->second].seq += Unicode::withoutWhitespace(part);
        }
        if (last) break;
    }
    if (records.empty()) throw DocError(noSequences);
    return records;
}

// Pads every sequence to the longest and checks the text stays within the cap.
struct Padded {
    std::int64_t longest = 0;
    std::vector<std::int64_t> lengths;
};
// Adds up the output size before the writer builds anything. nameBytes brings the names with their
// padding, and perRecord the fixed bytes of a row. Fill characters are one byte each, so missing
// characters count directly as bytes.
Padded measure(const std::vector<DocSequenceRecord>& records, std::int64_t nameBytes, std::int64_t perRecord) {
    Padded padded;
    std::int64_t seqBytes = 0;
    for (const DocSequenceRecord& record : records) {
        padded.lengths.push_back(characters(record.seq));
        padded.longest = std::max(padded.longest, padded.lengths.back());
        seqBytes += static_cast<std::int64_t>(record.seq.size());
    }
    std::int64_t total = nameBytes + seqBytes + perRecord * static_cast<std::int64_t>(records.size());
    for (std::int64_t length : padded.lengths) {
        total += padded.longest - length;
        // Checked inside the loop, so the sum stops growing soon after it passes the cap.
        if (total > DocSequence::maxOutputBytes) throw DocError(tooLarge);
    }
    // Covers an empty record list, for which the loop never runs.
    if (total > DocSequence::maxOutputBytes) throw DocError(tooLarge);
    return padded;
}

// have and want are in characters. The caller passes the known length, so the text is not measured
// again.
void appendPadded(std::string& out, std::string_view text, std::int64_t have, std::int64_t want, char fill) {
    out += text;
    if (want > have) out.append(static_cast<std::size_t>(want - have), fill);
}

// Breaks sequences after 60 characters: 130 give lines of 60, 60 and 10. Nothing is padded here,
// so measure is not needed.
std::string writeFASTA(const std::vector<DocSequenceRecord>& records) {
    std::string out;
    for (std::size_t r = 0; r < records.size(); ++r) {
        // Line ends go before records and wrapped lines, not after them, so the single one at the
        // end closes the file.
        if (r) out += '\n';
        out += '>';
        out += records[r].name;
        out += '\n';
        std::string_view seq = records[r].seq;
        if (ascii(seq)) {
            for (std::size_t i = 0; i < seq.size(); i += 60) {
                if (i) out += '\n';
                out += seq.substr(i, 60);
            }
        } else {
            // Counts whole characters, so a line break never falls inside one made of several
            // bytes.
            std::size_t inLine = 0;
            for (std::string_view piece : Graphemes::split(seq)) {
                if (inLine == 60) {
                    out += '\n';
                    inLine = 0;
                }
                out += piece;
                ++inLine;
            }
        }
    }
    out += '\n';
    return out;
}

std::string writePHYLIP(const std::vector<DocSequenceRecord>& records) {
    std::vector<std::string> names;
    std::vector<std::int64_t> nameLengths;
    std::int64_t width = 0, nameBytes = 0;
    for (const DocSequenceRecord& record : records) {
        std::string name = record.name;
        // A space would end the name when the file is read back, so underscores take its place.
        std::replace(name.begin(), name.end(), ' ', '_');
        nameLengths.push_back(characters(name));
        // The extra column keeps at least one space between the longest name and its sequence: a
        // name of 12 characters gives a width of 13.
        width = std::max(width, nameLengths.back() + 1);
        nameBytes += static_cast<std::int64_t>(name.size());
        names.push_back(std::move(name));
    }
    // Short names still fill the ten columns of the strict form, so sequences never start earlier
    // than that.
    width = std::max<std::int64_t>(width, 10);
    std::int64_t padding = 0;
    for (std::int64_t length : nameLengths) padding += width - length;
    // The 1 is the line end of each row.
    const Padded padded = measure(records, nameBytes + padding, 1);

    std::string out;
    out.append(" ").append(Numbers::decimal(static_cast<std::int64_t>(records.size())));
    out.append(" ").append(Numbers::decimal(padded.longest)).append("\n");
    for (std::size_t r = 0; r < records.size(); ++r) {
        if (r) out += '\n';
        appendPadded(out, names[r], nameLengths[r], width, ' ');
        appendPadded(out, records[r].seq, padded.lengths[r], padded.longest, '-');
    }
    out += '\n';
    return out;
}

// Names that may stand in NEXUS without quotes. An empty name is not plain, so it is written as a
// pair of quotes and keeps its place in the row.
bool plainName(std::string_view name) {
    return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '.' ||
               c == '-';
    });
}

// Guesses the type from the distinct residues, ignoring letter case. DNA is tried first, so
// records with just A, C and G, or with no residues at all, are DNA; T and U together give
// PROTEIN.
std::string dataType(const std::vector<DocSequenceRecord>& records) {
    std::set<std::string> seen;
    // Bytes are marked first: a set insertion per residue costs more than the whole write.
    std::array<bool, 128> byte{};
    for (const DocSequenceRecord& record : records) {
        if (ascii(record.seq)) {
            // ascii has been checked, so the value stays below 128 and within the array.
            for (char c : record.seq)
                byte[static_cast<unsigned char>((c >= 'a' && c <= 'z') ? char(c - 32) : c)] = true;
        } else {
            for (std::string_view piece : Graphemes::split(record.seq)) seen.insert(Unicode::uppercase(piece));
        }
    }
    for (std::size_t c = 0; c < byte.size(); ++c)
        if (byte[c]) seen.insert(std::string(1, static_cast<char>(c)));
    // Gaps, unknown residues and similar marks appear in every type and must not decide it.
    for (const char* skip : {"-", "?", "N", "."}) seen.erase(skip);
    auto within = [&](std::initializer_list<const char*> allowed) {
        return std::all_of(seen.begin(), seen.end(), [&](const std::string& c) {
            return std::any_of(allowed.begin(), allowed.end(), [&](const char* a) { return c == a; });
        });
    };
    if (within({"A", "C", "G", "T"})) return "DNA";
    if (within({"A", "C", "G", "U"})) return "RNA";
    return "PROTEIN";
}

std::string writeNEXUS(const std::vector<DocSequenceRecord>& records) {
    std::vector<std::string> names;
    std::vector<std::int64_t> nameLengths;
    std::int64_t width = 0, nameBytes = 0;
    for (const DocSequenceRecord& record : records) {
        std::string name;
        if (plainName(record.name)) {
            name = record.name;
        } else {
            name = "'";
            // Doubles the quotes inside a name, which readNEXUS undoes.
            for (char c : record.name) name += c == '\'' ? std::string("''") : std::string(1, c);
            name += "'";
        }
        nameLengths.push_back(characters(name));
        // Leaves at least two spaces after the longest name.
        width = std::max(width, nameLengths.back() + 2);
        nameBytes += static_cast<std::int64_t>(name.size());
        names.push_back(std::move(name));
    }
    std::int64_t padding = 0;
    for (std::int64_t length : nameLengths) padding += width - length;
    // The 5 per record is four spaces of indent and a line end.
    const Padded padded = measure(records, nameBytes + padding + 128, 5);

    std::string out =
        "#NEXUS\n\nBEGIN DATA;\n  DIMENSIONS NTAX=" + Numbers::decimal(static_cast<std::int64_t>(records.size())) +
        " NCHAR=" + Numbers::decimal(padded.longest) + ";\n  FORMAT DATATYPE=" + dataType(records) +
        " MISSING=? GAP=-;\n  MATRIX\n";
    for (std::size_t r = 0; r < records.size(); ++r) {
        if (r) out += '\n';
        out += "    ";
        appendPadded(out, names[r], nameLengths[r], width, ' ');
        appendPadded(out, records[r].seq, padded.lengths[r], padded.longest, '-');
    }
    // The closing semicolon gets its own line, so it cannot be taken as part of the last sequence.
    out += "\n  ;\nEND;\n";
    return out;
}

} // namespace

std::vector<DocSequenceRecord> DocSequence::read(std::string_view text, std::string_view format) {
    // Must live as long as the line views, which point into it when the text has CR line ends. The
    // records copy what they need, so both can go on return.
    std::string storage;
    const std::vector<std::string_view> all = lines(text, storage);
    if (format == "fasta") return readFASTA(all);
    if (format == "phy") return readPHYLIP(all);
    if (format == "nex") return readNEXUS(all);
    throw DocError(noSequences);
}

// Formats other than "fasta" and "phy" are written as NEXUS without an error, so callers must pass
// a known one.
std::string DocSequence::write(const std::vector<DocSequenceRecord>& records, std::string_view format) {
    if (format == "fasta") return writeFASTA(records);
    if (format == "phy") return writePHYLIP(records);
    return writeNEXUS(records);
}

const std::vector<ConversionEdge>& DocSequenceEngine::edgeList() {
    // Built on the first call and kept for the life of the program, so the returned reference
    // stays valid.
    static const std::vector<ConversionEdge> list = [] {
        const std::vector<FormatID> formats = DocEdges::f("fasta phy nex");
        return ConversionEdge::matrix(formats, formats, 10);
    }();
    return list;
}

std::vector<std::filesystem::path> DocSequenceEngine::convert(const ConvertRequest& request,
                                                              const ProgressAction& progress, CancelToken&) const {
    DocRun::check(request, false);
    std::vector<DocSequenceRecord> records;
    {
        // The text goes before the output is made: each is as big as the records.
        const std::string text = DocFiles::decode(DocFiles::read(request.input, DocFiles::documentCap));
        // The records own their strings, so the decoded text can be freed at the end of this
        // block.
        records = DocSequence::read(text, request.edge.from.raw);
    }
    // The whole result is made in memory first, so a parse error or a result over the cap throws
    // before the output file is touched.
    const std::string out = DocSequence::write(records, request.edge.to.raw);
    // The job makes the placed result durable.
    FileIO::writeAtomically(request.output, out, 0644, 0700, FileIO::Durability::whenPlaced);
    // The callback may be empty, so it is tested first. Progress is reported once, when the file
    // is in place.
    if (progress) progress(1.0);
    return {request.output};
}

} // namespace KestCore
