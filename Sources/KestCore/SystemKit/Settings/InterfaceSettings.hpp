#pragma once
#include "KestCore/SystemKit/Settings/InterfaceConfig.hpp"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace KestCore {

// What the store needs of one quick action of the catalogue: its file group and
// the lower-case extensions it takes (empty: any file).
struct QuickActionInputs {
    std::string group;
    std::set<std::string> inputs;
};
// The catalogue in its order. The application hands it in, since the recipes are
// no layer this one may include.
using QuickActionCatalogue = std::function<const std::vector<QuickActionInputs>&()>;

// The one store of the interface configuration, on the main thread. It reads the
// record once and writes it back to the user defaults after every assignment.
class InterfaceSettings {
public:
    static constexpr std::string_view key = "interface.v1";

    // Told of each assignment once it is stored, with the record before and after.
    using Observer = std::function<void(const InterfaceConfig& before, const InterfaceConfig& after)>;
    // Heard while the handle lives.
    using Observation = std::shared_ptr<const Observer>;

    // Reads the record under `key` of the defaults file: an object, or its JSON text.
    // Anything unreadable gives the default record whole, and nothing is written.
    InterfaceSettings(std::filesystem::path defaultsFile, QuickActionCatalogue catalogue);

    const InterfaceConfig& config() const { return config_; }
    // Stores the record (also an unchanged one), writes it, then tells the observers.
    // When it cannot be encoded or written, the stored value stays as it was and the
    // new record lives in memory only.
    void setConfig(InterfaceConfig value);

    [[nodiscard]] Observation observe(Observer observer);

    // The file group of a file: "표", "슬라이드", or the group of the first
    // catalogue action that takes its extension. Reads nothing of the store.
    std::optional<std::string> group(const std::optional<std::filesystem::path>& file) const;
    // The same for a URL's text; only a file URL reaches the catalogue.
    std::optional<std::string> groupOfURL(std::string_view url) const;
    // The layout of the group's entry in `byType`, else `layout`.
    MenuKit::CursorLayout layout(const std::optional<std::filesystem::path>& file) const;
    // Removes every occurrence of the id from the favourites, or appends it once.
    void togglePin(const std::string& id);

private:
    std::optional<std::string> groupOfExtension(std::string_view extension, bool fileURL) const;
    void save(const InterfaceConfig& value) const;

    std::filesystem::path file_;
    QuickActionCatalogue catalogue_;
    InterfaceConfig config_;
    std::vector<std::weak_ptr<const Observer>> observers_;
};

// The interface record as stored under "interface.v1": the object itself, or the
// JSON text of one (what a migrated defaults file may hold). Nothing otherwise.
std::optional<Json> storedInterfaceObject(const Json& stored);

} // namespace KestCore
