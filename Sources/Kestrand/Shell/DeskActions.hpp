#pragma once
#include "KestCore/Desk/Desk.hpp"
#include "KestCore/Desk/DropAction.hpp"
#include "KestCore/Recipes/Recipe.hpp"

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace Kestrand {

// What the file chooser offers: name patterns ("*.jpg"; none: any file),
// whether folders may be chosen too, and the accept button's text.
struct FileChoice {
    std::vector<std::string> patterns;
    bool folders = false;
    std::string prompt;
    bool operator==(const FileChoice&) const = default;
};

// Quick mode filters by the desk's current recipe and runs what is chosen;
// collect mode takes any file and adds it to the desk.
FileChoice fileChoice(const KestCore::Recipe& recipe, bool quick);

// The shell's ways of putting work on the desk: the file chooser, a recipe
// picked on a fixed surface and an action run on files. Main thread only.
class DeskActions {
public:
    using Files = std::vector<std::filesystem::path>;
    // Opens a chooser that does not block and calls `chosen` once if the user
    // accepts; declining calls nothing.
    using Chooser = std::function<void(const FileChoice& choice, std::function<void(const Files&)> chosen)>;
    // The desk jobs a drop started, for the receipt at the pointer.
    using Receipt = std::function<void(const std::vector<KestCore::Job>& jobs)>;

    DeskActions(KestCore::Desk& desk, Chooser chooser, Receipt receipt = {});
    ~DeskActions();
    DeskActions(const DeskActions&) = delete;
    DeskActions& operator=(const DeskActions&) = delete;

    void pickFiles(bool quick);
    // The recipe becomes the desk's; collected files it takes all of run at
    // once, else the chooser asks for files to run it on.
    void chooseRecipe(const KestCore::Recipe& recipe);
    // Runs the action on the files and shows the receipt for exactly the jobs it added.
    void runDrop(const KestCore::DropAction& action, const Files& files);

    // The application's picker (FilePicker), shown without a parent window.
    static Chooser picker();

private:
    KestCore::Desk& desk_;
    Chooser chooser_;
    Receipt receipt_;
    // A chooser still open when the actions go answers nothing.
    std::shared_ptr<DeskActions*> self_;
};

} // namespace Kestrand
