#pragma once
// The workflow editor's state and rules without a view: the chain being
// built, its name, which saved chain is under edit, what may be appended and
// whether it may be saved. Saved chains live in the desk's profiles.
#include "KestCore/Desk/DeskProfile.hpp"
#include "KestCore/Recipes/Recipe.hpp"

#include <optional>
#include <string>
#include <vector>

namespace KestCore {

class Desk;

class WorkflowEditorModel {
public:
    // One submenu of the step menu: a group and its candidates in catalogue order.
    struct Group {
        std::string name;
        std::vector<const Recipe*> recipes;
    };

    static constexpr const char* firstStepTitle = "첫 작업 선택…";
    static constexpr const char* nextStepTitle = "연결할 작업 추가…";
    static constexpr const char* saveNewTitle = "워크플로 저장";
    static constexpr const char* saveEditedTitle = "변경 저장";
    static constexpr const char* folderText = "폴더";

    const std::vector<Recipe>& nodes() const { return nodes_; }
    const std::string& name() const { return name_; }
    void setName(std::string name) { name_ = std::move(name); }
    const std::optional<std::string>& editing() const { return editing_; }

    // Every catalogue recipe for the first step; afterwards those that can follow the last.
    std::vector<const Recipe*> candidates() const;
    std::string menuTitle() const;
    // The candidates' groups, names in plain byte order.
    std::vector<Group> menu() const;
    bool menuEnabled() const;
    void append(const Recipe& recipe);
    // By position; later steps move up and nothing is checked again.
    void remove(std::size_t index);

    // A trimmed name that is not empty and a chain that resolves.
    bool canSave() const;
    std::string saveTitle() const;
    // "새 워크플로" is offered only while a saved chain is under edit.
    bool offersNewChain() const { return editing_.has_value(); }
    // Stores the chain with the desk's current options: in place of the chain
    // under edit, else at the end; then starts afresh. False when it may not be saved.
    bool save(Desk& desk);
    void reset();
    // Loads a saved chain: its name, and its steps when they resolve.
    void edit(const Profile& chain);

    // The desk's profiles that carry steps (an empty list included), in order.
    static std::vector<Profile> savedChains(const std::vector<Profile>& profiles);
    // The chain's recipe names joined by " → "; empty when it does not resolve.
    static std::string summary(const Profile& profile);
    // "group · EXT", or the folder word for a folder result.
    static std::string stepDetail(const Recipe& recipe);

private:
    std::vector<Recipe> nodes_;
    std::string name_;
    std::optional<std::string> editing_;
};

} // namespace KestCore
