/*
 * Edits a list of metadata fields and tells how it differs from the list that was read. Fields are
 * found by id, the group name and the key joined by a dot. An edit that goes through hands the
 * whole current list to the undo history before it changes anything, so the order of check, record
 * and change matters. `typing` links live edits into one undo step; other edits that go through,
 * and undo and redo, clear it. The queries at the end compare `fields` with `original`, which no
 * method here changes after read.
 */
#include "KestCore/ToolKit/Metadata/MetadataDocument.hpp"

#include "KestCore/Platform/Text/Unicode.hpp"

#include <algorithm>

namespace KestCore {

namespace {

// Composing first makes an accented letter match whether it was stored as one code point or as
// letter plus accent. Needle and searched text must both pass through here.
std::string folded(std::string_view text) { return Unicode::foldCase(Unicode::nfc(text)); }

const MetadataField* firstWithID(const std::vector<MetadataField>& fields, const std::string& id) {
    for (const MetadataField& field : fields)
        if (field.id() == id) return &field;
    return nullptr;
}

} // namespace

const std::set<std::string>& MetadataDocument::preserved() {
    static const std::set<std::string> ids{"TIFF.Orientation"};
    return ids;
}

bool MetadataDocument::removable(const MetadataField& field) {
    return field.group != MetadataGroup::other && !preserved().count(field.id());
}

MetadataDocument MetadataDocument::read(std::vector<MetadataField> fields) {
    MetadataDocument doc;
    doc.original = fields;
    doc.fields = std::move(fields);
    return doc;
}

void MetadataDocument::record() { history.record(fields); }

void MetadataDocument::set(const std::string& id, const std::string& value, bool live) {
    const auto at = std::find_if(fields.begin(), fields.end(), [&](const MetadataField& f) { return f.id() == id; });
    if (at == fields.end() || at->value == value) return;
    // Typing "a", "ab", "abc" live into one field records only before "a": the next two calls find
    // `typing` equal to the id. One undo then brings back the value from before the run.
    if (live) {
        if (typing != id) record();
        typing = id;
    } else {
        record();
        typing.reset();
    }
    at->value = value;
}

void MetadataDocument::add(MetadataGroup group, const std::string& key, const std::string& value) {
    const std::string trimmed = Unicode::trimSpaces(key);
    if (group == MetadataGroup::other || trimmed.empty()) return;
    typing.reset();
    record();
    // A key the group already has gets the new value in place and keeps its kind and position, so
    // adding does not create a second field with the same id.
    for (MetadataField& field : fields)
        if (field.group == group && field.key == trimmed) {
            field.value = value;
            return;
        }
    // The value is judged untrimmed and must be a number as a whole: "12" becomes a number field,
    // "12 " a text field.
    const MetadataField::Kind kind =
        MetadataNumbers::parse(value) ? MetadataField::Kind::number : MetadataField::Kind::text;
    fields.push_back(MetadataField{group, trimmed, value, kind});
}

void MetadataDocument::remove(const std::string& id) {
    // Checked before recording, so that an unknown id does not leave an undo step that changes
    // nothing.
    if (!firstWithID(fields, id)) return;
    typing.reset();
    record();
    std::erase_if(fields, [&](const MetadataField& f) { return f.id() == id; });
}

void MetadataDocument::removeLocation() {
    const auto gps = [](const MetadataField& f) { return f.group == MetadataGroup::gps; };
    if (std::none_of(fields.begin(), fields.end(), gps)) return;
    typing.reset();
    record();
    std::erase_if(fields, gps);
}

void MetadataDocument::removeAll() {
    if (std::none_of(fields.begin(), fields.end(), removable)) return;
    typing.reset();
    record();
    std::erase_if(fields, removable);
}

void MetadataDocument::undo() {
    // Without this, a live edit in the same field right after an undo would count as part of the
    // old run and not be recorded.
    typing.reset();
    if (auto snapshot = history.undo(fields)) fields = std::move(*snapshot);
}

void MetadataDocument::redo() {
    typing.reset();
    if (auto snapshot = history.redo(fields)) fields = std::move(*snapshot);
}

std::vector<MetadataField> MetadataDocument::filtered(const std::string& query) const {
    const std::string trimmed = Unicode::trimSpaces(query);
    if (trimmed.empty()) return fields;
    const std::string needle = folded(trimmed);
    std::vector<MetadataField> out;
    for (const MetadataField& field : fields)
        if (folded(field.key).find(needle) != std::string::npos ||
            folded(field.value).find(needle) != std::string::npos ||
            folded(rawValue(field.group)).find(needle) != std::string::npos)
            out.push_back(field);
    return out;
}

std::vector<MetadataField> MetadataDocument::changed() const {
    std::vector<MetadataField> out;
    for (const MetadataField& field : fields) {
        if (field.group == MetadataGroup::other) continue;
        const MetadataField* before = firstWithID(original, field.id());
        // Only values are compared, so a field typed back to what was read drops out of the list.
        if (!before || before->value != field.value) out.push_back(field);
    }
    return out;
}

std::vector<MetadataField> MetadataDocument::removed() const {
    std::vector<MetadataField> out;
    for (const MetadataField& field : original)
        if (field.group != MetadataGroup::other && !firstWithID(fields, field.id())) out.push_back(field);
    return out;
}

bool MetadataDocument::isStripped() const {
    // Both halves are needed: a file that came with nothing removable would otherwise count as
    // stripped from the start.
    return std::none_of(fields.begin(), fields.end(), removable) &&
           std::any_of(original.begin(), original.end(), removable);
}

std::map<MetadataGroup, std::map<std::string, MetadataTyped>> MetadataDocument::propertyDictionary() const {
    std::map<MetadataGroup, std::map<std::string, MetadataTyped>> out;
    for (const MetadataGroup group : {MetadataGroup::exif, MetadataGroup::gps, MetadataGroup::tiff, MetadataGroup::iptc})
        for (const MetadataField& field : fields)
            if (field.group == group) out[group][field.key] = field.typedValue();
    return out;
}

} // namespace KestCore
