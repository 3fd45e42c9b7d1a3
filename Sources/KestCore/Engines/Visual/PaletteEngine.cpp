/*
 * Turns palette files of three kinds into one list of swatches and writes that list out in one of
 * six forms. The convert method picks a reader by source format; place then checks the list,
 * builds the whole output in memory and writes it in one step. Pictures take another road: convert
 * hands their request unchanged to the image module. The readers clamp numbers or take single
 * bytes, so components reach the writers within 0…255, which hex and act rely on. Between calls
 * nothing is kept but the shared engine and the edge list, each built once on first use.
 */
#include "KestCore/Engines/Visual/PaletteEngine.hpp"

#include "KestCore/Engines/Visual/Modules/ImageModule.hpp"
#include "KestCore/Engines/Visual/Raster/VisualSupport.hpp"
#include "KestCore/Platform/Files/FileIO.hpp"
#include "KestCore/Platform/Records/Json.hpp"
#include "KestCore/Platform/Text/Charset.hpp"
#include "KestCore/Platform/Text/Numbers.hpp"
#include "KestCore/Platform/Text/TextLines.hpp"
#include "KestCore/Platform/Text/TextPieces.hpp"
#include "KestCore/Platform/Text/Unicode.hpp"

#include <algorithm>
#include <array>

namespace KestCore {

namespace {

// Serves both as the sources in edgeList and as the test in convert. A name added here also needs
// its own branch in convert, where whatever is neither "gpl" nor "pal" is read as ACT.
constexpr std::array<const char*, 3> readable{"pal", "gpl", "act"};

bool isPaletteFile(const std::string& format) {
    return std::any_of(readable.begin(), readable.end(), [&](const char* f) { return format == f; });
}

// Clamps in 64 bits before narrowing, so 5000000000 gives 255 instead of wrapping to another int.
int clamped(std::int64_t value) { return int(std::clamp<std::int64_t>(value, 0, 255)); }

// The text's lines at every line break, the lines that are empty before
// trimming left out, each trimmed of blanks and tabs.
std::vector<std::string> trimmedLines(std::string_view text) {
    std::vector<std::string> lines;
    TextLines::forEach(text, [&](std::string_view line) {
        // The empty test precedes the trim, so a line of blanks stays in the list as an empty
        // string. readGPL skips it; in readPAL it still uses up one of the declared entries.
        if (!line.empty()) lines.push_back(Unicode::trimSpaces(line));
    });
    return lines;
}

std::vector<std::string> tokens(std::string_view line) {
    const std::string collapsed = Unicode::collapseWhitespace(line);
    std::vector<std::string> out;
    // The pieces are views into the local `collapsed`, so they are copied into strings before it
    // goes away.
    for (std::string_view piece : nonEmptyPieces(collapsed, ' ')) out.emplace_back(piece);
    return out;
}

std::uint32_t littleEndian32(std::string_view bytes, std::size_t at) {
    std::uint32_t value = 0;
    // Starts at the highest byte and shifts down to the lowest: hex 10 01 00 00 gives 0x110, or
    // 272. The unsigned cast stops bytes from 0x80 up from spreading their sign bit. The caller
    // must have checked that four bytes exist at `at`.
    for (int i = 3; i >= 0; --i) value = value << 8 | static_cast<unsigned char>(bytes[at + std::size_t(i)]);
    return value;
}

// Without the cast, 0xFF could come out as a negative char and turn into a huge unsigned value.
// The index is not checked here.
unsigned byteAt(std::string_view bytes, std::size_t at) { return static_cast<unsigned char>(bytes[at]); }

// UTF-8, else Latin-1 (which takes any bytes).
std::optional<std::string> decodedText(std::string_view bytes) {
    // UTF-8 has to be tried first: Latin-1 accepts any bytes and would turn the two bytes of "é"
    // into two characters.
    if (Unicode::isValidUTF8(bytes)) return std::string(bytes);
    return Charset::decode(bytes, "ISO-8859-1");
}

std::string readWhole(const fs::path& file) {
    FileIO::ReadResult read = FileIO::read(file);
    // A failed read may carry no error code; ENOENT then stands in, so the FileError never holds
    // 0.
    if (read.status != FileIO::ReadStatus::ok)
        throw FileError(FileIO::describe(file, read.error ? read.error : ENOENT), read.error ? read.error : ENOENT);
    return std::move(read.bytes);
}

void report(const ProgressAction& progress, double fraction) {
    if (progress) progress(fraction);
}

std::string rightAligned3(int value) {
    std::string digits = Numbers::decimal(value);
    // Pads with blanks on the left, 7 becoming two blanks and "7". The size test also keeps 3 -
    // size from wrapping below zero.
    if (digits.size() < 3) digits.insert(0, 3 - digits.size(), ' ');
    return digits;
}

// The value goes in unescaped, so callers pass only fixed strings, numbers and hex colours. Swatch
// names are written as element text, through xmlEscape.
std::string attribute(std::string_view name, std::string_view value) {
    return " " + std::string(name) + "=\"" + std::string(value) + "\"";
}

} // namespace

std::shared_ptr<const PaletteEngine> PaletteEngine::shared() {
    // The constructor is private, which rules out make_shared; `new` inside a member can reach it.
    static const std::shared_ptr<const PaletteEngine> engine(new PaletteEngine());
    return engine;
}

const std::vector<ConversionEdge>& PaletteEngine::edgeList() {
    static const std::vector<ConversionEdge> edges = [] {
        using IDs = std::vector<FormatID>;
        std::vector<ConversionEdge> out;
        for (const char* from : readable) {
            const std::vector<FormatID> source{FormatID(from)};
            for (ConversionEdge& e : ConversionEdge::matrix(source, IDs{"gpl", "act", "pal"}, 10))
                out.push_back(std::move(e));
            // The text list, JSON and swatch sheet are ends: nothing reads them on.
            for (ConversionEdge& e :
                 ConversionEdge::matrix(source, IDs{"txt", "json", "svg"}, 10, EdgeMode::convert, true))
                out.push_back(std::move(e));
        }
        for (ConversionEdge& e :
             ConversionEdge::matrix(VisualFormats::common(), IDs{"gpl", "act"}, 30, EdgeMode::convert, true, true))
            out.push_back(std::move(e));
        return out;
    }();
    return edges;
}

std::vector<fs::path> PaletteEngine::convert(const ConvertRequest& request, const ProgressAction& progress,
                                             CancelToken& cancel) const {
    const std::string& from = request.edge.from.raw;
    // Anything but the three palette formats is taken for a picture, and the image module does the
    // whole job, including the write.
    if (!isPaletteFile(from)) return ImageModule::engine(engineID).convert(request, progress, cancel);
    // The size limit is passed before readWhole loads the entire file into memory.
    VisualKit::guardFiles(request.input, request.output, maxInputBytes);
    const std::string bytes = readWhole(request.input);
    std::vector<Swatch> swatches;
    if (from == "gpl") {
        const std::optional<std::string> text = decodedText(bytes);
        if (!text) throw VisualError(unreadableTextText);
        swatches = readGPL(*text);
    } else if (from == "pal") {
        // This reader gets raw bytes because the RIFF form is binary; it decodes text itself once
        // that form is ruled out.
        swatches = readPAL(bytes);
    } else {
        swatches = readACT(bytes);
    }
    return place(request, swatches, progress, cancel);
}

std::vector<fs::path> PaletteEngine::place(const ConvertRequest& request, const std::vector<Swatch>& swatches,
                                           const ProgressAction& progress, CancelToken& cancel) {
    // Must come before the writers: svg divides by its column count, which is 0 for an empty list.
    if (swatches.empty()) throw VisualError(noColoursText);
    // The last point here where a cancel is looked at; nothing has been written yet.
    cancel.check();
    report(progress, 0.5);
    // The input's name without extension becomes the palette's name in the GPL and JSON forms.
    const std::string name = request.input.stem().string();
    const std::string& to = request.edge.to.raw;
    std::string bytes;
    if (to == "gpl") bytes = gpl(swatches, name);
    else if (to == "act") bytes = act(swatches);
    else if (to == "pal") bytes = jasc(swatches);
    else if (to == "txt") bytes = textList(swatches);
    else if (to == "json") bytes = json(swatches, name);
    else if (to == "svg") bytes = svg(swatches);
    else throw VisualError(unknownFormText);
    FileIO::writeAtomically(request.output, bytes, 0644, 0755, FileIO::Durability::whenPlaced);
    report(progress, 1.0);
    return {request.output};
}

std::vector<PaletteEngine::Swatch> PaletteEngine::readGPL(std::string_view text) {
    if (!text.starts_with("GIMP Palette")) throw VisualError(notGPLText);
    const std::vector<std::string> lines = trimmedLines(text);
    std::vector<Swatch> swatches;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        if (line.empty() || line.starts_with("#") || line.starts_with("Name:") || line.starts_with("Columns:"))
            continue;
        const std::vector<std::string> parts = tokens(line);
        if (parts.size() < 3) continue;
        std::array<std::optional<std::int64_t>, 3> rgb{};
        for (std::size_t c = 0; c < 3; ++c) rgb[c] = Numbers::parseInteger(parts[c]);
        // The first three tokens must all be numbers or the line is dropped. "300 128 0 Sky Blue"
        // gives 255, 128, 0 and the name "Sky Blue".
        if (!rgb[0] || !rgb[1] || !rgb[2]) continue;
        Swatch swatch{clamped(*rgb[0]), clamped(*rgb[1]), clamped(*rgb[2]), std::nullopt};
        if (parts.size() > 3) {
            std::string name = joined(std::vector<std::string>(parts.begin() + 3, parts.end()), " ");
            // "Untitled" counts as no name, so the writers fall back to the hex value or leave the
            // name out.
            if (name != "Untitled") swatch.name = std::move(name);
        }
        swatches.push_back(std::move(swatch));
    }
    return swatches;
}

std::vector<PaletteEngine::Swatch> PaletteEngine::readPAL(std::string_view bytes) {
    // The 24 bytes are the 12-byte RIFF head, an 8-byte chunk head and the 4 bytes before the
    // first entry. Anything shorter goes on to the text form.
    if (bytes.size() >= 24 && bytes.substr(0, 4) == "RIFF" && bytes.substr(8, 4) == "PAL ") {
        // Every step reads the data chunk, moves on by at least 8 bytes, or stops.
        std::uint64_t offset = 12;
        while (true) {
            // The offset is 64 bits wide, so adding a chunk size near 4 GiB cannot wrap it back
            // into the file.
            if (bytes.size() < offset + 8) throw VisualError(noRIFFDataText);
            const std::size_t at = std::size_t(offset);
            // The size leads past chunks other than "data": a size of 5 moves on by 8 + 5 + 1 = 14
            // bytes.
            const std::uint32_t size = littleEndian32(bytes, at + 4);
            if (bytes.substr(at, 4) == "data" && bytes.size() >= offset + 12) {
                // The entry count is little-endian, so hex 2C 01 means 300.
                const std::size_t count = byteAt(bytes, at + 10) | byteAt(bytes, at + 11) << 8;
                std::vector<Swatch> swatches;
                for (std::size_t i = 0; i < count; ++i) {
                    const std::size_t entry = at + 12 + 4 * i;
                    // A count larger than the file holds is no error: the complete entries are
                    // kept. Each takes four bytes, and the fourth is not used.
                    if (entry + 4 > bytes.size()) break;
                    swatches.push_back({int(byteAt(bytes, entry)), int(byteAt(bytes, entry + 1)),
                                        int(byteAt(bytes, entry + 2)), std::nullopt});
                }
                return swatches;
            }
            // RIFF pads chunks to an even length.
            offset += 8 + std::uint64_t(size) + (size % 2);
        }
    }

    const std::optional<std::string> text = decodedText(bytes);
    if (!text) throw VisualError(unreadablePALText);
    const std::vector<std::string> lines = trimmedLines(*text);
    // With fewer than three lines the count stays empty, so the check below throws before
    // `lines.size() - 3` could wrap.
    const std::optional<std::int64_t> count = lines.size() >= 3 ? Numbers::parseInteger(lines[2]) : std::nullopt;
    // A negative count is no palette header at all.
    if (lines.empty() || lines[0] != "JASC-PAL" || !count || *count < 0) throw VisualError(notPALText);
    // The end index is held to the lines present: a count of 5 with 4 colour lines gives min(5, 4)
    // + 3 = 7. Lines beyond the count are ignored.
    const std::size_t last = std::size_t(std::min<std::int64_t>(*count, std::int64_t(lines.size() - 3))) + 3;
    std::vector<Swatch> swatches;
    for (std::size_t i = 3; i < last; ++i) {
        // Tokens that are not numbers are passed over, unlike in readGPL: "10 x 20 30" still gives
        // 10, 20, 30.
        std::vector<std::int64_t> numbers;
        for (const std::string& token : tokens(lines[i]))
            if (const auto n = Numbers::parseInteger(token)) numbers.push_back(*n);
        if (numbers.size() >= 3)
            swatches.push_back({clamped(numbers[0]), clamped(numbers[1]), clamped(numbers[2]), std::nullopt});
    }
    return swatches;
}

std::vector<PaletteEngine::Swatch> PaletteEngine::readACT(std::string_view bytes) {
    if (bytes.size() != 768 && bytes.size() != 772) throw VisualError(actSizeText);
    std::size_t count = 256;
    if (bytes.size() == 772) {
        // The count is big-endian here, so hex 00 10 means 16. A stored 0, or 256 and more, leaves
        // the full table of 256.
        const std::size_t stored = byteAt(bytes, 768) << 8 | byteAt(bytes, 769);
        if (stored > 0 && stored < 256) count = stored;
    }
    std::vector<Swatch> swatches;
    for (std::size_t i = 0; i < count; ++i)
        swatches.push_back(
            {int(byteAt(bytes, 3 * i)), int(byteAt(bytes, 3 * i + 1)), int(byteAt(bytes, 3 * i + 2)), std::nullopt});
    return swatches;
}

std::string PaletteEngine::hex(const Swatch& swatch) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out = "#";
    for (int c : {swatch.r, swatch.g, swatch.b}) {
        // The high four bits give the first digit and the low four the second: 171 is 10 and 11,
        // so "ab".
        out += digits[(c >> 4) & 0xF];
        out += digits[c & 0xF];
    }
    return out;
}

std::string PaletteEngine::gpl(const std::vector<Swatch>& swatches, std::string_view name) {
    // A line break in the name would start a new line inside the header, so it becomes a blank.
    std::string out = "GIMP Palette\nName: " + replacedAll(name, "\n", " ");
    out += "\nColumns: " + Numbers::decimal(std::int64_t(std::min<std::size_t>(swatches.size(), 16))) + "\n#\n";
    for (const Swatch& s : swatches)
        out += rightAligned3(s.r) + " " + rightAligned3(s.g) + " " + rightAligned3(s.b) + "\t" +
               s.name.value_or(hex(s)) + "\n";
    return out;
}

std::string PaletteEngine::jasc(const std::vector<Swatch>& swatches) {
    std::string out = "JASC-PAL\r\n0100\r\n" + Numbers::decimal(std::int64_t(swatches.size())) + "\r\n";
    for (const Swatch& s : swatches)
        out += Numbers::decimal(s.r) + " " + Numbers::decimal(s.g) + " " + Numbers::decimal(s.b) + "\r\n";
    return out;
}

std::string PaletteEngine::act(const std::vector<Swatch>& swatches) {
    // Filled with zeros, so unused entries are black and only the stored count tells them from
    // real ones.
    std::string out(772, '\0');
    const std::size_t count = std::min<std::size_t>(swatches.size(), 256);
    for (std::size_t i = 0; i < count; ++i) {
        out[3 * i] = char(swatches[i].r);
        out[3 * i + 1] = char(swatches[i].g);
        out[3 * i + 2] = char(swatches[i].b);
    }
    // Splits the count high byte first, matching readACT: 256 is written as 01 00, 3 as 00 03.
    out[768] = char(count >> 8);
    out[769] = char(count & 0xFF);
    out[770] = char(0xFF);
    out[771] = char(0xFF);
    return out;
}

std::string PaletteEngine::svg(const std::vector<Swatch>& swatches) {
    const std::size_t count = swatches.size();
    const std::size_t columns = std::min<std::size_t>(count, 8);
    // Rounds up: 10 swatches make 8 columns and 1 + 1 = 2 rows, a sheet of 512 by 164.
    const std::size_t rows = count / columns + (count % columns ? 1 : 0);
    const auto number = [](std::size_t n) { return Numbers::decimal(std::int64_t(n)); };
    const std::string width = number(64 * columns), height = number(82 * rows);
    std::string out = "<?xml" + attribute("version", "1.0") + attribute("encoding", "UTF-8") + "?>\n";
    out += "<svg" + attribute("xmlns", "http://www.w3.org/2000/svg") + attribute("width", width) +
           attribute("height", height) + attribute("viewBox", "0 0 " + width + " " + height) +
           attribute("font-family", "sans-serif") + attribute("font-size", "10") + ">\n";
    for (std::size_t i = 0; i < count; ++i) {
        // Fills row by row. Swatch index 9 lands in row 1, column 1: its square at 64, 82 and its
        // label centred on 96 with its baseline at 159.
        const std::size_t row = i / columns, column = i % columns;
        const std::string colour = hex(swatches[i]);
        out += "<rect" + attribute("x", number(64 * column)) + attribute("y", number(82 * row)) +
               attribute("width", "64") + attribute("height", "64") + attribute("fill", colour) + "/>";
        out += "<text" + attribute("x", number(64 * column + 32)) + attribute("y", number(82 * row + 77)) +
               attribute("text-anchor", "middle") + attribute("fill", "#333") + ">" +
               VisualKit::xmlEscape(swatches[i].name.value_or(colour)) + "</text>\n";
    }
    out += "</svg>\n";
    return out;
}

std::string PaletteEngine::textList(const std::vector<Swatch>& swatches) {
    std::string out;
    for (const Swatch& s : swatches) out += hex(s) + (s.name ? " " + *s.name : std::string()) + "\n";
    return out;
}

std::string PaletteEngine::json(const std::vector<Swatch>& swatches, std::string_view name) {
    Json colours = Json::array();
    for (const Swatch& s : swatches) {
        Json colour = {{"hex", hex(s)}, {"r", s.r}, {"g", s.g}, {"b", s.b}};
        // An unnamed swatch gets no "name" key, whereas gpl writes its hex value as the name.
        if (s.name) colour["name"] = *s.name;
        colours.push_back(std::move(colour));
    }
    return JsonText::write(Json{{"name", std::string(name)}, {"colors", std::move(colours)}});
}

int PaletteEngine::colourCount(const PresetOptions& options) {
    // A count outside the range is pulled in, not refused: 1 gives 2 and 1000 gives 256.
    if (options.trace && options.trace->colors) return std::clamp(*options.trace->colors, 2, 256);
    return defaultColours;
}

} // namespace KestCore
