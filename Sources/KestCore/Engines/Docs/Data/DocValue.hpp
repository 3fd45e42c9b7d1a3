#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

// The one in-memory tree of every structured-data format: JSON, YAML, TOML
// and XML read into it and are written from it.
namespace KestCore {

class DocValue;

// A mapping that keeps the order in which keys were first added. Keys are
// stored as read and compared after canonical composition, so two spellings
// of "é" are one key.
class DocObject {
public:
    using Member = std::pair<std::string, DocValue>;

    DocObject();
    // A repeated key keeps its first position and takes its last value.
    explicit DocObject(std::vector<Member> pairs);
    DocObject(const DocObject& other);
    DocObject(DocObject&&) noexcept;
    DocObject& operator=(const DocObject& other);
    DocObject& operator=(DocObject&&) noexcept;
    ~DocObject();

    const DocValue* find(std::string_view key) const;
    DocValue* find(std::string_view key);
    // Appends a new key, or replaces the value of a present one in place.
    DocValue& set(std::string_view key, DocValue value);
    // Removes the key; nothing happens for an absent one.
    void remove(std::string_view key);

    const std::vector<Member>& pairs() const { return members_; }
    std::vector<Member>& pairs() { return members_; }
    // Defined below DocValue, which they need whole.
    std::size_t size() const;
    bool empty() const;

    friend bool operator==(const DocObject& a, const DocObject& b);

private:
    std::optional<std::size_t> position(std::string_view key) const;
    void dropIndex();

    std::vector<Member> members_;
    // Open-addressed member positions, built once an object grows past a few
    // keys; it holds no key text of its own.
    mutable std::unique_ptr<std::vector<std::uint32_t>> slots_;
};

// A double that may carry the token it was read from (see Numbers::Decimal).
// Few doubles carry one, so it is held apart and shared by copies.
struct DocReal {
    DocReal() = default;
    DocReal(double value, std::string lexeme = {})
        : value(value), kept(lexeme.empty() ? nullptr : std::make_shared<const std::string>(std::move(lexeme))) {}
    const std::string& lexeme() const {
        static const std::string none;
        return kept ? *kept : none;
    }

    double value = 0;
    std::shared_ptr<const std::string> kept;
};

using DocArray = std::vector<DocValue>;

// A node of a property list as its reader hands it over.
struct DocPlist {
    struct Date {
        // Whole seconds since 1970-01-01 00:00:00 UTC.
        std::int64_t seconds = 0;
    };
    struct Data {
        std::string bytes;
    };
    // A key and its value; a pair of its own (not std::pair), which the
    // variant below can hold while DocPlist is still incomplete.
    struct Entry;
    using Dictionary = std::vector<Entry>;
    std::variant<std::monostate, bool, std::int64_t, double, std::string, Date, Data, std::vector<DocPlist>, Dictionary>
        node;
};

struct DocPlist::Entry {
    std::string first;
    DocPlist second;
};

class DocValue {
public:
    enum class Kind { boolean, integer, real, string, array, object, null };

    DocValue() = default;
    DocValue(std::nullptr_t) {}
    DocValue(bool value) : value_(value) {}
    DocValue(int value) : value_(std::int64_t(value)) {}
    DocValue(std::int64_t value) : value_(value) {}
    DocValue(double value) : value_(DocReal{value, {}}) {}
    DocValue(DocReal value) : value_(std::move(value)) {}
    DocValue(std::string value) : value_(std::move(value)) {}
    DocValue(const char* value) : value_(std::string(value)) {}
    DocValue(DocArray value) : value_(std::move(value)) {}
    DocValue(DocObject value) : value_(std::move(value)) {}

    Kind kind() const { return static_cast<Kind>(value_.index()); }
    bool isNull() const { return kind() == Kind::null; }

    const bool* boolean() const { return std::get_if<bool>(&value_); }
    const std::int64_t* integer() const { return std::get_if<std::int64_t>(&value_); }
    const DocReal* real() const { return std::get_if<DocReal>(&value_); }
    const std::string* string() const { return std::get_if<std::string>(&value_); }
    const DocArray* array() const { return std::get_if<DocArray>(&value_); }
    DocArray* array() { return std::get_if<DocArray>(&value_); }
    const DocObject* object() const { return std::get_if<DocObject>(&value_); }
    DocObject* object() { return std::get_if<DocObject>(&value_); }

    // A platform property list as a tree: dates in ISO 8601 UTC with "Z",
    // data in Base64, dictionary keys sorted by code point.
    static DocValue from(const DocPlist& plist);
    // The same, taking the list apart as it goes, so that the two trees are
    // never held whole at once.
    static DocValue from(DocPlist&& plist);
    // One bare text cell typed: short integers, decimals, true/TRUE/false/FALSE.
    static DocValue infer(std::string_view text);

    // The text that fills one cell or attribute; containers give compact JSON.
    std::string scalarText() const;

    friend bool operator==(const DocValue& a, const DocValue& b);

private:
    std::variant<bool, std::int64_t, DocReal, std::string, DocArray, DocObject, std::monostate> value_{
        std::monostate{}};
};

inline std::size_t DocObject::size() const { return members_.size(); }
inline bool DocObject::empty() const { return members_.empty(); }

namespace DocKeys {
// Whether two keys are the same text after canonical composition.
bool same(std::string_view a, std::string_view b);
} // namespace DocKeys

} // namespace KestCore
