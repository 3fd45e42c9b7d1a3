/*
 * Turns model files into one shared form, a list of positions plus triangles that index into it,
 * and writes that form back out. A conversion checks both extensions, loads the bytes, picks a
 * reader, and hands the mesh to one of two writers. The readers share a word splitter for text,
 * and polygons of more than three corners are cut into triangles as they are read. Input that does
 * not fit leaves through a single refusal error. The writers index vertices without checking, so
 * they depend on the readers having kept every triangle index below the vertex count.
 */
#include "KestCore/Recipes/Data/Meshes.hpp"

#include "KestCore/Platform/Base/WorkError.hpp"
#include "KestCore/Platform/Text/Numbers.hpp"
#include "KestCore/Recipes/Data/DataFiles.hpp"

#include <bit>
#include <cmath>
#include <cstring>
#include <optional>

namespace KestCore::Meshes {

namespace {

[[noreturn]] void refuse() { throw WorkError(cannotConvertText); }

bool blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

// Whitespace-separated words of text, one at a time.
class Words {
public:
    explicit Words(std::string_view text) : text_(text) {}
    // Returns a view into the original text, so that text must outlive the words. At the end it
    // returns nullopt, and goes on doing so if called again.
    std::optional<std::string_view> next() {
        while (at_ < text_.size() && blank(text_[at_])) ++at_;
        if (at_ == text_.size()) return std::nullopt;
        const std::size_t start = at_;
        while (at_ < text_.size() && !blank(text_[at_])) ++at_;
        return text_.substr(start, at_ - start);
    }
    // Running out of words and meeting a word that is not a number are treated alike: both refuse
    // the file.
    double number() {
        const auto word = next();
        const auto value = word ? Numbers::parseDouble(*word) : std::nullopt;
        if (!value) refuse();
        return *value;
    }
    std::size_t offset() const { return at_; }

private:
    std::string_view text_;
    std::size_t at_ = 0;
};

// The line feed is left out of the visited line but a carriage return stays, which Words then
// skips as blank. Text ending in a line feed gets one last visit with an empty line, because start
// may equal the size: "a\n" visits "a" and then "".
template <class Visit> void eachLine(std::string_view text, Visit&& visit) {
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        visit(text.substr(start, end - start));
        start = end + 1;
    }
}

// Every triangle shares the first corner: corners 4, 5, 6, 7 give (4,5,6) and (4,6,7). Fewer than
// three corners add nothing, and writing the test as i + 1 < size keeps the unsigned size from
// wrapping on an empty list.
void addPolygon(Mesh& mesh, const std::vector<std::uint32_t>& corners) {
    for (std::size_t i = 1; i + 1 < corners.size(); ++i)
        mesh.triangles.push_back({corners[0], corners[i], corners[i + 1]});
}

Mesh readOBJ(std::string_view text) {
    Mesh mesh;
    std::vector<std::uint32_t> corners;
    eachLine(text, [&](std::string_view line) {
        Words words(line);
        const auto head = words.next();
        if (head == "v") {
            // A braced list evaluates its items left to right, so the three calls read x, y and z
            // in file order. Function call arguments would not promise that.
            mesh.vertices.push_back({words.number(), words.number(), words.number()});
        } else if (head == "f") {
            corners.clear();
            while (const auto corner = words.next()) {
                // "7", "7/2", "7//3" or "7/2/3": only the position counts; negatives count back.
                const auto index = Numbers::parseInteger(corner->substr(0, corner->find('/')));
                // This counts the vertices read so far, so a face can refer only to vertices above
                // it in the file.
                const auto count = static_cast<std::int64_t>(mesh.vertices.size());
                if (!index || *index == 0) refuse();
                // Positive indices start at 1 and negative ones count back from the newest vertex.
                // With 8 vertices read, 1 becomes 0 and -1 becomes 7, while 9 and -9 fall outside
                // the range and are refused below.
                const std::int64_t resolved = *index > 0 ? *index - 1 : count + *index;
                if (resolved < 0 || resolved >= count) refuse();
                corners.push_back(static_cast<std::uint32_t>(resolved));
            }
            addPolygon(mesh, corners);
        }
    });
    return mesh;
}

Mesh readASCIISTL(std::string_view text) {
    Mesh mesh;
    Words words(text);
    // Counts the vertices since the last "endfacet". Other words, such as "facet", "normal" and
    // the normal's numbers, match neither branch and are passed over.
    std::uint32_t inFacet = 0;
    while (const auto word = words.next()) {
        if (*word == "vertex") {
            mesh.vertices.push_back({words.number(), words.number(), words.number()});
            ++inFacet;
        } else if (*word == "endfacet") {
            if (inFacet < 3) refuse();
            const auto last = static_cast<std::uint32_t>(mesh.vertices.size());
            std::vector<std::uint32_t> corners;
            // The facet's vertices are the newest ones in the mesh, so their indices are
            // consecutive: with 6 vertices in all and 3 in this facet, the corners are 3, 4 and 5.
            for (std::uint32_t k = last - inFacet; k < last; ++k) corners.push_back(k);
            addPolygon(mesh, corners);
            inFacet = 0;
        }
    }
    return mesh;
}

// The caller must make sure that four bytes exist at this offset. The copy through memcpy allows
// offsets that are not aligned for a float, and the bytes are swapped only when the file's order
// differs from the machine's.
float floatAt(std::string_view bytes, std::size_t at, bool big) {
    std::uint32_t raw;
    std::memcpy(&raw, bytes.data() + at, 4);
    if (big != (std::endian::native == std::endian::big)) raw = __builtin_bswap32(raw);
    return std::bit_cast<float>(raw);
}

// Relies on readSTL having matched the size to the triangle count; nothing here checks bounds
// again. Vertices are not merged, so each triangle owns three of its own.
Mesh readBinarySTL(std::string_view bytes) {
    std::uint32_t count;
    std::memcpy(&count, bytes.data() + 80, 4);
    if (std::endian::native == std::endian::big) count = __builtin_bswap32(count);
    Mesh mesh;
    mesh.vertices.reserve(std::size_t{count} * 3);
    for (std::uint32_t t = 0; t < count; ++t) {
        // A record is 50 bytes: a 12-byte normal, three corners of 12 bytes, and 2 trailing bytes.
        // The normal is skipped, so triangle 1 has its first corner at 84 + 50 + 12 = 146.
        const std::size_t at = 84 + std::size_t{t} * 50 + 12;
        for (std::uint32_t k = 0; k < 3; ++k)
            mesh.vertices.push_back({floatAt(bytes, at + k * 12, false), floatAt(bytes, at + k * 12 + 4, false),
                                     floatAt(bytes, at + k * 12 + 8, false)});
        mesh.triangles.push_back({t * 3, t * 3 + 1, t * 3 + 2});
    }
    return mesh;
}

Mesh readSTL(std::string_view bytes) {
    if (bytes.size() >= 84) {
        std::uint32_t count;
        std::memcpy(&count, bytes.data() + 80, 4);
        if (std::endian::native == std::endian::big) count = __builtin_bswap32(count);
        // The exact size is tested before the word "solid", because a binary file's free-form
        // header may begin with that word too. Two triangles need exactly 184 bytes. The count is
        // widened to 64 bits first so that the product cannot wrap.
        if (bytes.size() == 84 + std::uint64_t{count} * 50) return readBinarySTL(bytes);
    }
    if (!bytes.starts_with("solid")) refuse();
    return readASCIISTL(bytes);
}

// PLY: a header of elements and their properties, then the elements' data.
struct Property {
    std::string name;
    int size = 0;      // bytes of a scalar, or of a list's items
    bool real = false; // float or double
    bool sign = false; // signed integer
    int countSize = 0; // bytes of a list's count; 0 for a scalar
};

struct Element {
    std::string name;
    std::uint64_t count = 0;
    std::vector<Property> properties;
};

// Both spellings of a type give the same Property. Its name is left empty and its countSize 0, for
// the header reader to fill in.
std::optional<Property> scalarType(std::string_view type) {
    struct Kind {
        std::string_view a, b;
        int size;
        bool real, sign;
    };
    static constexpr Kind kinds[] = {{"char", "int8", 1, false, true},    {"uchar", "uint8", 1, false, false},
                                     {"short", "int16", 2, false, true},  {"ushort", "uint16", 2, false, false},
                                     {"int", "int32", 4, false, true},    {"uint", "uint32", 4, false, false},
                                     {"float", "float32", 4, true, true}, {"double", "float64", 8, true, true}};
    for (const Kind& kind : kinds)
        if (type == kind.a || type == kind.b) return Property{{}, kind.size, kind.real, kind.sign, 0};
    return std::nullopt;
}

class BinaryValues {
public:
    BinaryValues(std::string_view bytes, std::size_t at, bool big) : bytes_(bytes), at_(at), big_(big) {}
    // Gathers the bytes from most to least significant whatever the file's order, so the machine's
    // own order plays no part. The little-endian bytes 34 12 (hex) are taken from the back and
    // become 0x1234. The position moves on by size, so values must be read in file order.
    double read(int size, bool real, bool sign) {
        if (at_ + static_cast<std::size_t>(size) > bytes_.size()) refuse();
        std::uint64_t raw = 0;
        for (int k = 0; k < size; ++k) {
            const auto byte = static_cast<unsigned char>(bytes_[at_ + (big_ ? k : size - 1 - k)]);
            raw = (raw << 8) | byte;
        }
        at_ += static_cast<std::size_t>(size);
        if (real)
            return size == 4 ? double(std::bit_cast<float>(static_cast<std::uint32_t>(raw)))
                             : std::bit_cast<double>(raw);
        if (sign) {
            // Moves the value's sign bit to the top and shifts back down to copy it. For one byte
            // FF the shift is 56 and the result is -1.
            const int shift = 64 - size * 8;
            return double(static_cast<std::int64_t>(raw << shift) >> shift);
        }
        return double(raw);
    }

private:
    std::string_view bytes_;
    std::size_t at_;
    bool big_;
};

Mesh readPLY(std::string_view bytes) {
    const std::size_t headerEnd = bytes.find("end_header");
    if (!bytes.starts_with("ply") || headerEnd == std::string_view::npos) refuse();
    // The data starts after the line feed that ends the "end_header" line. Without one there is no
    // data, and dataStart is the size of the input.
    std::size_t dataStart = bytes.find('\n', headerEnd);
    if (dataStart == std::string_view::npos) dataStart = bytes.size();
    else ++dataStart;
    std::string format;
    std::vector<Element> elements;
    eachLine(bytes.substr(0, headerEnd), [&](std::string_view line) {
        Words words(line);
        const auto head = words.next();
        if (head == "format") {
            format = std::string(words.next().value_or(""));
        } else if (head == "element") {
            Element element;
            element.name = std::string(words.next().value_or(""));
            const auto count = Numbers::parseInteger(words.next().value_or(""));
            if (!count || *count < 0) refuse();
            element.count = static_cast<std::uint64_t>(*count);
            elements.push_back(std::move(element));
        } else if (head == "property") {
            // A property belongs to the element declared last, so one that comes before the first
            // element has no owner.
            if (elements.empty()) refuse();
            const auto type = words.next().value_or("");
            std::optional<Property> property;
            if (type == "list") {
                const auto count = scalarType(words.next().value_or(""));
                property = scalarType(words.next().value_or(""));
                // A list's length has to be an integer type; its items may be any known type.
                if (!count || !property || count->real) refuse();
                property->countSize = count->size;
            } else {
                property = scalarType(type);
            }
            if (!property) refuse();
            property->name = std::string(words.next().value_or(""));
            elements.back().properties.push_back(std::move(*property));
        }
    });
    const bool ascii = format == "ascii";
    const bool big = format == "binary_big_endian";
    if (!ascii && !big && format != "binary_little_endian") refuse();

    // Every element takes at least one byte a property (two in text), so a
    // count the rest of the file cannot hold is refused before it is used.
    const std::uint64_t left = bytes.size() - dataStart;
    std::uint64_t least = 0;
    for (const Element& element : elements) {
        std::uint64_t record = 0;
        // A list is counted by its length field alone, since it may hold no items.
        for (const Property& property : element.properties)
            record += static_cast<std::uint64_t>(ascii ? 2 : property.countSize ? property.countSize : property.size);
        if (record == 0) continue;
        // Dividing instead of multiplying avoids overflow from a huge count. With 100 bytes left
        // and 12 a record, up to 8 records pass.
        if (element.count > left / record) refuse();
        least += element.count * record;
        if (least > left + 1) refuse();
    }

    Mesh mesh;
    Words text(bytes.substr(dataStart));
    BinaryValues binary(bytes, dataStart, big);
    // Hides which of the two readers is in use. Text ignores the size and type, while binary needs
    // them to know how many bytes to take.
    const auto value = [&](int size, bool real, bool sign) {
        return ascii ? text.number() : binary.read(size, real, sign);
    };
    std::vector<std::uint32_t> corners;
    for (const Element& element : elements) {
        const bool vertex = element.name == "vertex", face = element.name == "face";
        if (vertex) mesh.vertices.reserve(element.count);
        for (std::uint64_t n = 0; n < element.count; ++n) {
            std::array<double, 3> position{0, 0, 0};
            corners.clear();
            for (const Property& property : element.properties) {
                if (property.countSize) {
                    const double items = value(property.countSize, false, false);
                    // Written as a negated comparison so that NaN fails as well. An item takes at
                    // least one byte, so a length above the bytes after the header cannot be real.
                    if (!(items >= 0) || items > static_cast<double>(left)) refuse();
                    const bool indices = face && (property.name == "vertex_indices" || property.name == "vertex_index");
                    for (std::uint64_t k = 0; k < static_cast<std::uint64_t>(items); ++k) {
                        // Items are read even when the list is not wanted, because the next value
                        // starts where this one ends.
                        const double index = value(property.size, property.real, property.sign);
                        if (indices) {
                            // The range is tested before the cast, since converting a double
                            // outside the target's range is undefined in C++. Whether the vertex
                            // exists is checked after all elements are read.
                            if (!(index >= 0) || index > 4294967295.0) refuse();
                            corners.push_back(static_cast<std::uint32_t>(index));
                        }
                    }
                } else {
                    const double v = value(property.size, property.real, property.sign);
                    // Maps the names x, y and z to slots 0, 1 and 2. Other vertex properties are
                    // read and dropped, and a coordinate the header does not declare stays 0.
                    if (vertex && property.name.size() == 1 && property.name[0] >= 'x' && property.name[0] <= 'z')
                        position[static_cast<std::size_t>(property.name[0] - 'x')] = v;
                }
            }
            if (vertex) mesh.vertices.push_back(position);
            if (face) addPolygon(mesh, corners);
        }
    }
    // Done last because the header may list faces before vertices. The STL writer depends on this
    // check.
    for (const auto& triangle : mesh.triangles)
        for (std::uint32_t index : triangle)
            if (index >= mesh.vertices.size()) refuse();
    return mesh;
}

// Changes ASCII letters only, so the result does not depend on the locale.
std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// Narrows to a 4-byte float, the precision STL stores, and appends it in little-endian order.
void putFloat(std::string& out, double value) {
    auto raw = std::bit_cast<std::uint32_t>(static_cast<float>(value));
    if (std::endian::native == std::endian::big) raw = __builtin_bswap32(raw);
    out.append(reinterpret_cast<const char*>(&raw), 4);
}

} // namespace

// Takes the extension without its dot, in any letter case. The test for an empty triangle list
// covers all three readers, for example an OBJ that holds points alone.
Mesh read(std::string_view bytes, std::string_view extension) {
    const std::string ext = lower(extension);
    Mesh mesh;
    if (ext == "obj") mesh = readOBJ(bytes);
    else if (ext == "ply") mesh = readPLY(bytes);
    else if (ext == "stl") mesh = readSTL(bytes);
    else refuse();
    if (mesh.triangles.empty()) refuse();
    return mesh;
}

std::string stl(const Mesh& mesh) {
    // The header must stay exactly 80 bytes, so the label overwrites the leading zeros instead of
    // being appended.
    std::string out(80, '\0');
    const std::string label = "Kestrand binary STL";
    out.replace(0, label.size(), label);
    auto count = static_cast<std::uint32_t>(mesh.triangles.size());
    if (std::endian::native == std::endian::big) count = __builtin_bswap32(count);
    out.append(reinterpret_cast<const char*>(&count), 4);
    out.reserve(out.size() + mesh.triangles.size() * 50);
    for (const auto& triangle : mesh.triangles) {
        const auto& a = mesh.vertices[triangle[0]];
        const auto& b = mesh.vertices[triangle[1]];
        const auto& c = mesh.vertices[triangle[2]];
        std::array<double, 3> u{b[0] - a[0], b[1] - a[1], b[2] - a[2]}, v{c[0] - a[0], c[1] - a[1], c[2] - a[2]};
        // The cross product of the two edges from corner a. For (0,0,0), (1,0,0), (0,1,0) it is
        // (0,0,1), so the corner order decides which way the normal points.
        std::array<double, 3> n{u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
        const double length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        // A triangle with no area has a zero-length normal; it is written as zeros rather than
        // divided by zero.
        for (double component : n) putFloat(out, length > 0 ? component / length : 0.0);
        for (const auto* corner : {&a, &b, &c})
            for (double component : *corner) putFloat(out, component);
        // The two closing bytes bring the record to 12 + 36 + 2 = 50, the size the reader's check
        // counts on.
        out.append(2, '\0');
    }
    return out;
}

// Writes the coordinates as text declared double, so they are not narrowed to float as in STL. The
// counts in the header must match the lines that follow, and each face line starts with its corner
// count, 3.
std::string ply(const Mesh& mesh) {
    std::string out = "ply\nformat ascii 1.0\nelement vertex " + Numbers::decimal(std::int64_t(mesh.vertices.size())) +
                      "\nproperty double x\nproperty double y\nproperty double z\nelement face " +
                      Numbers::decimal(std::int64_t(mesh.triangles.size())) +
                      "\nproperty list uchar uint vertex_indices\nend_header\n";
    for (const auto& vertex : mesh.vertices)
        out += Numbers::text(vertex[0]) + ' ' + Numbers::text(vertex[1]) + ' ' + Numbers::text(vertex[2]) + '\n';
    for (const auto& triangle : mesh.triangles)
        out += "3 " + Numbers::decimal(triangle[0]) + ' ' + Numbers::decimal(triangle[1]) + ' ' +
               Numbers::decimal(triangle[2]) + '\n';
    return out;
}

void convert(const fs::path& input, const fs::path& output) {
    std::string ext = output.extension().string();
    if (!ext.empty()) ext.erase(0, 1);
    ext = lower(ext);
    // The output format is checked before the input is loaded, so an unsupported target costs no
    // reading.
    if (ext != "stl" && ext != "ply") refuse();
    std::string from = input.extension().string();
    if (!from.empty()) from.erase(0, 1);
    if (from.empty() || lower(from).starts_with("usd")) refuse();
    const Mesh mesh = read(DataFiles::read(input, inputLimit, "256MB 이하의 모델을 선택하세요."), from);
    DataFiles::write(output, ext == "stl" ? stl(mesh) : ply(mesh));
}

} // namespace KestCore::Meshes
