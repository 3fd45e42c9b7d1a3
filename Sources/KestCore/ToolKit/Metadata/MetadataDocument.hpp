#pragma once
#include "KestCore/ToolKit/Framework/UndoStack.hpp"
#include "KestCore/ToolKit/Metadata/MetadataField.hpp"

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace KestCore {

// The edited metadata of one image: the fields as they are now, as they
// were read, and the undo history of whole field lists. A plain value.
struct MetadataDocument {
    std::vector<MetadataField> fields;
    UndoStack<std::vector<MetadataField>> history;
    std::vector<MetadataField> original;
    // The field that live edits go into, so that a run of keystrokes is one undo step.
    std::optional<std::string> typing;

    // Ids that survive removeAll and are never removable.
    static const std::set<std::string>& preserved();
    static bool removable(const MetadataField& field);

    // A document as read: fields and original alike, no history.
    static MetadataDocument read(std::vector<MetadataField> fields);

    void set(const std::string& id, const std::string& value, bool live);
    void add(MetadataGroup group, const std::string& key, const std::string& value);
    void remove(const std::string& id);
    void removeLocation();
    void removeAll();
    void undo();
    void redo();

    // The fields whose key, value or group name holds the query, ignoring case.
    std::vector<MetadataField> filtered(const std::string& query) const;

    // New or edited fields (not `other`), in the order of `fields`.
    std::vector<MetadataField> changed() const;
    // Fields of `original` (not `other`) whose id is gone, in the order of `original`.
    std::vector<MetadataField> removed() const;
    // Nothing removable is left of a file that had something removable.
    bool isStripped() const;

    // Exif, GPS, TIFF and IPTC, each key to its typed value; a group without
    // fields is absent.
    std::map<MetadataGroup, std::map<std::string, MetadataTyped>> propertyDictionary() const;

    bool operator==(const MetadataDocument&) const = default;

private:
    void record();
};

} // namespace KestCore
