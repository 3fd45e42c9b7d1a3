/*
 * Implements the value tree shared by the document formats, and the conversions into and out of
 * it. An object is a vector of members in insertion order; lookups, replacements and removals all
 * go through position, which scans small objects and builds a hash index for larger ones on first
 * need. The index holds positions in that vector, so whatever moves members must drop it. Even a
 * const lookup may build it. Values come from property lists or from text cells and go back to
 * text through scalarText.
 */
#include "KestCore/Engines/Docs/Data/DocValue.hpp"

#include "KestCore/Engines/Docs/Data/DocJSON.hpp"
#include "KestCore/Platform/Text/Base64.hpp"
#include "KestCore/Platform/Text/Numbers.hpp"
#include "KestCore/Platform/Text/Unicode.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>

namespace KestCore {

namespace {

bool ascii(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Keys that DocKeys::same treats as equal must hash alike, hence the normalized form for non-ASCII
// text. The standard gives a string and a string_view of the same characters the same hash, so
// both branches agree.
std::size_t keyHash(std::string_view key) {
    if (ascii(key)) return std::hash<std::string_view>{}(key);
    return std::hash<std::string>{}(Unicode::nfc(key));
}

// Small objects are searched from the front; an index pays off only beyond this.
constexpr std::size_t indexFrom = 12;

} // namespace

bool DocKeys::same(std::string_view a, std::string_view b) {
    if (a == b) return true;
    // Normalization leaves ASCII unchanged, so two different ASCII keys need no further work.
    // Otherwise an accented letter equals its base letter plus combining accent.
    if (ascii(a) && ascii(b)) return false;
    return Unicode::nfc(a) == Unicode::nfc(b);
}

DocObject::DocObject() = default;
// Only the members are copied; the copy builds its own index when a lookup needs one.
DocObject::DocObject(const DocObject& other) : members_(other.members_) {}
DocObject::DocObject(DocObject&&) noexcept = default;
DocObject& DocObject::operator=(const DocObject& other) {
    if (this != &other) {
        members_ = other.members_;
        // The old index describes the replaced members and would point at wrong positions.
        dropIndex();
    }
    return *this;
}
DocObject& DocObject::operator=(DocObject&&) noexcept = default;
DocObject::~DocObject() = default;

DocObject::DocObject(std::vector<Member> pairs) {
    // Going through set removes duplicates: a repeated key keeps its first place but takes the
    // last value.
    for (auto& [key, value] : pairs) set(key, std::move(value));
}

void DocObject::dropIndex() { slots_.reset(); }

std::optional<std::size_t> DocObject::position(std::string_view key) const {
    if (members_.size() < indexFrom) {
        for (std::size_t i = 0; i < members_.size(); ++i)
            if (DocKeys::same(members_[i].first, key)) return i;
        return std::nullopt;
    }
    if (!slots_ || slots_->size() < members_.size() * 2) {
        // The capacity is a power of two, so that the mask can replace a modulo, and at least four
        // times the member count: 12 members need 48 and get 64.
        std::size_t capacity = 32;
        while (capacity < members_.size() * 4) capacity *= 2;
        slots_ = std::make_unique<std::vector<std::uint32_t>>(capacity, 0);
        auto& slots = *slots_;
        for (std::size_t i = 0; i < members_.size(); ++i) {
            std::size_t slot = keyHash(members_[i].first) & (capacity - 1);
            while (slots[slot] != 0) slot = (slot + 1) & (capacity - 1);
            // A slot holds the position plus one, which leaves 0 to mean an empty slot.
            slots[slot] = static_cast<std::uint32_t>(i + 1);
        }
    }
    const auto& slots = *slots_;
    const std::size_t mask = slots.size() - 1;
    // Linear probing ends at the first empty slot. There is one, because the table has at least
    // twice as many slots as members.
    for (std::size_t slot = keyHash(key) & mask; slots[slot] != 0; slot = (slot + 1) & mask)
        if (DocKeys::same(members_[slots[slot] - 1].first, key)) return slots[slot] - 1;
    return std::nullopt;
}

const DocValue* DocObject::find(std::string_view key) const {
    auto at = position(key);
    return at ? &members_[*at].second : nullptr;
}

DocValue* DocObject::find(std::string_view key) {
    auto at = position(key);
    return at ? &members_[*at].second : nullptr;
}

// A known key keeps its place and its first spelling; a new one is appended. The returned
// reference can dangle once another member is added, because the vector may reallocate.
DocValue& DocObject::set(std::string_view key, DocValue value) {
    if (auto at = position(key)) return members_[*at].second = std::move(value);
    members_.emplace_back(std::string(key), std::move(value));
    if (slots_) {
        auto& slots = *slots_;
        // With 64 slots the 33rd member crosses the limit. The index is dropped here and the next
        // lookup rebuilds it with 256.
        if (slots.size() < members_.size() * 2) {
            dropIndex();
        } else {
            const std::size_t mask = slots.size() - 1;
            std::size_t slot = keyHash(key) & mask;
            while (slots[slot] != 0) slot = (slot + 1) & mask;
            // The size after appending is the new position plus one, the form that slots use.
            slots[slot] = static_cast<std::uint32_t>(members_.size());
        }
    }
    return members_.back().second;
}

void DocObject::remove(std::string_view key) {
    auto at = position(key);
    if (!at) return;
    members_.erase(members_.begin() + static_cast<std::ptrdiff_t>(*at));
    // Every member behind the erased one has moved up by one, so the stored positions no longer
    // fit.
    dropIndex();
}

// Order counts: objects with the same members in a different order are not equal.
bool operator==(const DocObject& a, const DocObject& b) {
    if (a.members_.size() != b.members_.size()) return false;
    for (std::size_t i = 0; i < a.members_.size(); ++i)
        if (!DocKeys::same(a.members_[i].first, b.members_[i].first) || !(a.members_[i].second == b.members_[i].second))
            return false;
    return true;
}

bool operator==(const DocValue& a, const DocValue& b) {
    // An integer 1 and a real 1.0 therefore differ. Equal kinds also make the dereferences below
    // valid.
    if (a.kind() != b.kind()) return false;
    switch (a.kind()) {
    case DocValue::Kind::boolean: return *a.boolean() == *b.boolean();
    case DocValue::Kind::integer: return *a.integer() == *b.integer();
    // The lexeme is ignored, so 1.0 and 1.00 are equal.
    case DocValue::Kind::real: return a.real()->value == b.real()->value;
    case DocValue::Kind::string: return *a.string() == *b.string();
    case DocValue::Kind::array: return *a.array() == *b.array();
    case DocValue::Kind::object: return *a.object() == *b.object();
    case DocValue::Kind::null: return true;
    }
    return false;
}

namespace {

std::string isoDate(std::int64_t seconds) {
    using namespace std::chrono;
    const sys_seconds moment{std::chrono::seconds(seconds)};
    // Rounds down rather than toward zero, so times before 1970 keep a positive time of day: -1
    // gives 1969-12-31T23:59:59Z.
    const auto day = floor<days>(moment);
    const year_month_day date{day};
    const hh_mm_ss<std::chrono::seconds> time{moment - day};
    auto two = [](long n) { return std::string(n < 10 ? "0" : "") + Numbers::decimal(n); };
    std::string year = Numbers::decimal(int(date.year()));
    while (year.size() < 4) year.insert(year.begin(), '0');
    return year + "-" + two(unsigned(date.month())) + "-" + two(unsigned(date.day())) + "T" +
           two(time.hours().count()) + ":" + two(time.minutes().count()) + ":" + two(time.seconds().count()) + "Z";
}

bool digitsOnly(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// "-?(0|[1-9][0-9]*)" followed by an optional fraction and exponent.
bool decimalCell(std::string_view text) {
    if (!text.empty() && text.front() == '-') text.remove_prefix(1);
    std::size_t i = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
    // Rejects a missing integer part and leading zeros, so ".5" and "00.5" stay text while "0.5"
    // goes on.
    if (i == 0 || (text[0] == '0' && i > 1)) return false;
    if (i < text.size() && text[i] == '.') {
        std::size_t start = ++i;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
        if (i == start) return false;
    }
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
        std::size_t start = i;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
        if (i == start) return false;
    }
    return i == text.size();
}

} // namespace

DocValue DocValue::from(const DocPlist& plist) { return from(DocPlist(plist)); }

// Consumes the source: each child is cleared as soon as it is converted, so a large document does
// not exist twice in full. The const overload pays for a copy first.
DocValue DocValue::from(DocPlist&& plist) {
    return std::visit(
        [](auto& node) -> DocValue {
            using T = std::decay_t<decltype(node)>;
            if constexpr (std::is_same_v<T, bool>) return node;
            else if constexpr (std::is_same_v<T, double>) return node;
            else if constexpr (std::is_same_v<T, std::int64_t>) return node;
            else if constexpr (std::is_same_v<T, std::string>) return std::move(node);
            else if constexpr (std::is_same_v<T, DocPlist::Date>) return isoDate(node.seconds);
            else if constexpr (std::is_same_v<T, DocPlist::Data>) return Base64::encode(node.bytes);
            else if constexpr (std::is_same_v<T, std::vector<DocPlist>>) {
                DocArray out;
                out.reserve(node.size());
                for (auto& item : node) {
                    out.push_back(from(std::move(item)));
                    item = DocPlist{};
                }
                // Swapping with an empty vector releases the storage itself, which clear() would
                // keep.
                std::vector<DocPlist>().swap(node);
                return out;
            } else if constexpr (std::is_same_v<T, DocPlist::Dictionary>) {
                // Byte order of UTF-8 is code-point order.
                std::stable_sort(node.begin(), node.end(),
                                 [](const auto& a, const auto& b) { return a.first < b.first; });
                // The sort is stable, so entries with the same key keep their relative order and
                // set lets the last one win.
                DocObject out;
                out.pairs().reserve(node.size());
                for (auto& member : node) {
                    out.set(member.first, from(std::move(member.second)));
                    member = {};
                }
                DocPlist::Dictionary().swap(node);
                return out;
            } else return nullptr;
        },
        plist.node);
}

// Types a cell only when its form is plain. Leading zeros keep a code such as "007" as text, and
// "True" stays text because only the all-lower and all-upper spellings count.
DocValue DocValue::infer(std::string_view text) {
    if (text.empty()) return std::string();
    std::string_view digits = text.front() == '-' ? text.substr(1) : text;
    // Up to 18 digits always fit in 64 bits, so the parse result is used directly. Longer runs of
    // digits are tried as reals below.
    if (digitsOnly(digits) && digits.size() <= 18 && (digits[0] != '0' || digits.size() == 1))
        return *Numbers::parseInteger(text);
    if (decimalCell(text))
        if (auto number = Numbers::parseDecimal(text)) return DocReal{number->value, std::move(number->lexeme)};
    if (text == "true" || text == "TRUE") return true;
    if (text == "false" || text == "FALSE") return false;
    return std::string(text);
}

std::string DocValue::scalarText() const {
    switch (kind()) {
    case Kind::boolean: return *boolean() ? "true" : "false";
    case Kind::integer: return Numbers::decimal(*integer());
    case Kind::real:
        // The lexeme comes first, so a number that was read with one is written back in the same
        // notation.
        if (!real()->lexeme().empty()) return real()->lexeme();
        return std::isfinite(real()->value) ? Numbers::dataText(real()->value) : "null";
    case Kind::string: return *string();
    case Kind::null: return {};
    case Kind::array:
    // A nested value still has to fit in one cell, so it is written as JSON text.
    case Kind::object: return DocJSON::write(*this, false, 0);
    }
    return {};
}

} // namespace KestCore
