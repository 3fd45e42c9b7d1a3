#pragma once
#include "KestCore/Desk/DeskProfile.hpp"
#include "KestCore/Desk/DropAction.hpp"
#include "KestCore/Recipes/Recipe.hpp"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace KestCore {

namespace fs = std::filesystem;

// The command palette's list: the actions for the desk's files, the query that
// filters them and the selected row. Keys come as macOS key codes, so the
// palette answers the same keys on every keyboard layout.
class CommandMenuModel {
public:
    // Saved presets and chains that can take every file first, then the quick
    // actions for the files (every available action when there are none).
    static std::vector<DropAction> actionsFor(const std::vector<fs::path>& files, const std::vector<Profile>& profiles);
    // The same over a given catalogue and availability.
    static std::vector<DropAction> actionsFor(const std::vector<fs::path>& files, const std::vector<Profile>& profiles,
                                              const std::vector<Recipe>& catalogue,
                                              const std::function<bool(const Recipe&)>& available);

    // "a.pdf", or "a.pdf 외 2개" for three files; none without files.
    static std::optional<std::string> header(const std::vector<fs::path>& files);
    // The profile's name, else the recipe's.
    static const std::string& name(const DropAction& action);
    // The recipe's group, or "프리셋" for a saved preset or chain.
    static std::string group(const DropAction& action);

    explicit CommandMenuModel(std::vector<DropAction> actions);

    const std::vector<DropAction>& actions() const { return actions_; }
    const std::string& query() const { return query_; }
    // Any change of the query selects the first row again.
    void setQuery(std::string query);
    // Indices into actions() of the rows the query lets through, in order.
    const std::vector<std::size_t>& matches() const { return matches_; }
    std::size_t selection() const { return selection_; }

    // An input method is composing: every key belongs to the composition.
    void setComposing(bool composing) { composing_ = composing; }
    bool composing() const { return composing_; }

    struct Outcome {
        bool handled = false; // false: the key goes on to the search field
        std::optional<DropAction> choose;
        bool cancel = false;
    };
    Outcome key(std::uint16_t code);
    // A click on a row of matches(); the selection stays where it is.
    std::optional<DropAction> click(std::size_t row) const;

private:
    std::vector<DropAction> actions_;
    std::vector<std::string> searchTexts_; // folded "name id group"
    std::string query_;
    std::vector<std::size_t> matches_;
    std::size_t selection_ = 0;
    bool composing_ = false;
};

} // namespace KestCore
