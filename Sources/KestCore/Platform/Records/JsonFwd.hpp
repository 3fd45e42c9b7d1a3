#pragma once
// What a record's header needs to declare its JSON codec; the codec itself
// lives in the record's .cpp (Platform/Records/RecordCodec.hpp).
#include "KestCore/Platform/Base/UserError.hpp"

#include <nlohmann/json_fwd.hpp>

#include <cstddef>
#include <string>
#include <utility>

namespace KestCore {

// Objects keep their keys sorted (std::map), so every file we write has sorted keys.
using Json = nlohmann::json;

// A document or record that does not decode. `path` names the offending key
// ("options.image.quality", "presets[3].id").
class JsonError : public UserError {
public:
    JsonError(const std::string& message, std::string path)
        : UserError(path.empty() ? message : path + ": " + message), path(std::move(path)) {}
    std::string path;
};

class JsonReader;

} // namespace KestCore

// Declares the members a record with a field list gets; KEST_DEFINE_OPTION_RECORD
// in its .cpp defines them.
#define KEST_OPTION_RECORD(Name)                                                                                       \
    bool operator==(const Name&) const = default;                                                                      \
    ::KestCore::Json toJson() const;                                                                                   \
    static Name fromJson(const ::KestCore::Json& json, const std::string& path);                                       \
    std::size_t hash() const;
