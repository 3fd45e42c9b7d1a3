/*
 * Ties the general action-file code to this program, giving it the program's path and the
 * translated title.
 */
#include "Kestrand/Integration/ServiceFiles.hpp"

#include "KestCore/Platform/Files/Paths.hpp"
#include "KestCore/Texts/L10n.hpp"

namespace Kestrand::ServiceFiles {

namespace {

std::filesystem::path program() { return KestCore::Paths::executableFolder() / "Kestrand"; }

} // namespace

std::vector<ActionFiles::Outcome> install() { return ActionFiles::install(program(), KestCore::L10n::t("services.title")); }

std::vector<std::filesystem::path> remove() { return ActionFiles::remove(); }

void apply(bool on) {
    if (on) install();
    else remove();
}

void refresh() {
    // Without this check a refresh would install the files for a user who has none.
    if (ActionFiles::installed()) install();
}

} // namespace Kestrand::ServiceFiles
