/*
 * Routes a file manager's request to the closures its owner filled in. perform() picks the method
 * by name, and a returned text means that nothing ran.
 */
#include "Kestrand/Integration/ServicesProvider.hpp"

#include "Kestrand/Integration/Pasteboard.hpp"

#include "KestCore/Texts/L10n.hpp"

namespace Kestrand {

ServicesProvider::Files ServicesProvider::fileURLs(const QMimeData& data) { return Pasteboard(data).fileURLs(); }

std::optional<std::string> ServicesProvider::convertWithKestrand(const Files& files) const {
    // Asked before the list is looked at: a disabled action with no files reports
    // "services.disabled".
    if (isEnabled && !isEnabled()) return KestCore::L10n::t("services.disabled");
    if (files.empty()) return KestCore::L10n::t("clipboard.empty");
    if (convert) convert(files);
    return std::nullopt;
}

std::optional<std::string> ServicesProvider::chooseFileAction(const Files& files) const {
    if (files.empty()) return std::nullopt;
    // The fallback calls the closure itself and not convertWithKestrand(), so `isEnabled` is not
    // asked.
    if (chooseAction) chooseAction(files);
    else if (convert) convert(files);
    return std::nullopt;
}

std::optional<std::string> ServicesProvider::collectFiles(const Files& files) const {
    if (files.empty()) return std::nullopt;
    if (collect) collect(files);
    else if (convert) convert(files);
    return std::nullopt;
}

std::optional<std::string> ServicesProvider::perform(const std::string& action, const Files& files) const {
    if (action == "convert") return convertWithKestrand(files);
    if (action == "choose") return chooseFileAction(files);
    if (action == "collect") return collectFiles(files);
    // An unknown name returns the same as a success, so the caller cannot tell them apart.
    return std::nullopt;
}

} // namespace Kestrand
