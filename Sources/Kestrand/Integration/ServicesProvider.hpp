#pragma once
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class QMimeData;

namespace Kestrand {

// The file-manager actions: "convert", "choose" and "collect" on the files a
// file manager hands over (its action files run `Kestrand -service ACTION
// FILE...`, which reaches the running instance over the bus). The provider
// only routes; its owner, the hub, fills the closures. Main thread only.
class ServicesProvider {
public:
    using Files = std::vector<std::filesystem::path>;

    // Whether the conversion action may run.
    std::function<bool()> isEnabled = [] { return true; };
    std::function<void(const Files&)> convert = [](const Files&) {};
    // Absent: the action goes to `convert`.
    std::function<void(const Files&)> chooseAction;
    std::function<void(const Files&)> collect;

    // The local files of a clipboard or a drop, in their order; see Pasteboard::fileURLs.
    static Files fileURLs(const QMimeData& data);

    // Each returns the text to show the user when the action did not run, and
    // runs nothing then. Only the conversion action checks `isEnabled` and
    // complains of an empty list ("clipboard.empty"); the other two do nothing
    // silently on one.
    std::optional<std::string> convertWithKestrand(const Files& files) const;
    std::optional<std::string> chooseFileAction(const Files& files) const;
    std::optional<std::string> collectFiles(const Files& files) const;

    // The action by its request name; an unknown name does nothing.
    std::optional<std::string> perform(const std::string& action, const Files& files) const;
};

} // namespace Kestrand
