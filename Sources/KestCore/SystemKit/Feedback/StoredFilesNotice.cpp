#include "KestCore/SystemKit/Feedback/StoredFilesNotice.hpp"
#include "KestCore/Platform/Records/StoredFile.hpp"
#include "KestCore/Texts/L10n.hpp"

#include <algorithm>

namespace KestCore::StoredFilesNotice {

std::optional<std::string> take(std::vector<std::string>* reasons) {
    std::vector<std::string> items;
    for (const StoredFile::Notice& notice : StoredFile::takeNotices()) {
        if (reasons) reasons->push_back(notice.problem);
        // The store's own name; where it went is in the reasons and beside it in its folder.
        const std::string name = notice.file.filename().string();
        std::string item = notice.keptAs ? name : L10n::t("shell.stores.held", name);
        // A store that tried again and still could not move its file is named once.
        if (std::find(items.begin(), items.end(), item) == items.end()) items.push_back(std::move(item));
    }
    if (items.empty()) return std::nullopt;
    std::string list;
    for (const std::string& item : items) list += (list.empty() ? "" : ", ") + item;
    return L10n::t("shell.stores.setAside", list);
}

} // namespace KestCore::StoredFilesNotice
