/*
 * Reduces the catalogue to one row per distinct tool, then turns a row into the texts, symbols and
 * button state of its card. An available tool gets neither button nor hint, and a missing one gets
 * at most one of the two.
 */
#include "KestCore/Desk/StudioEnginesModel.hpp"

#include "KestCore/Kernel/Model/InstallGuide.hpp"

#include <algorithm>
#include <map>

namespace KestCore::StudioEnginesModel {

std::vector<Row> rows(const StudioModel::Catalogue& catalogue) {
    // std::string's order is the plain byte order; the first recipe of a tool decides.
    std::map<std::string, bool> first;
    const auto& recipes = catalogue.recipes();
    // try_emplace leaves an existing entry alone: if the first recipe of a tool is unavailable, a
    // later available one does not change the row.
    for (std::size_t at = 0; at < recipes.size(); ++at) first.try_emplace(recipes[at].tool, catalogue.available(at));
    std::vector<Row> out;
    out.reserve(first.size());
    for (const auto& [tool, available] : first) out.push_back({tool, available});
    return out;
}

Card card(const Row& row, const std::optional<std::string>& installing,
          const std::function<bool(const std::string&)>& installs) {
    Card card;
    card.symbol = row.tool.empty() ? "macmini" : "terminal";
    card.name = row.tool.empty() ? "기본 제공 기능" : row.tool;
    card.ready = row.available;
    card.status = row.available ? "사용 가능" : "설치 필요";
    card.statusSymbol = row.available ? "checkmark.circle.fill" : "exclamationmark.circle";
    const bool listed = std::find(installable.begin(), installable.end(), row.tool) != installable.end();
    if (row.available || !listed) return card;
    if (installs && installs(row.tool)) {
        card.button = installing == row.tool ? "설치 중…" : "설치";
        // While any installation runs, this button is disabled on every card, but just the card of
        // the tool being installed changes its title.
        card.buttonEnabled = !installing;
    } else {
        card.hint = InstallGuide::how(row.tool);
    }
    return card;
}

std::string question(std::string_view tool) { return std::string(tool) + " 엔진을 설치할까요?"; }

std::string outcome(std::string_view tool, bool worked) {
    return worked ? std::string(tool) + " 설치 완료" : std::string("설치 실패 · 네트워크와 저장 공간을 확인하세요.");
}

} // namespace KestCore::StudioEnginesModel
