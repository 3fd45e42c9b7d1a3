#pragma once
// The engines section's rules without a display: one row per outside program
// the catalogue names, what its card says, and the installation's texts.
#include "KestCore/Desk/StudioModel.hpp"

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace KestCore::StudioEnginesModel {

struct Row {
    std::string tool; // "" for the built-in work
    bool available = false;
    bool operator==(const Row&) const = default;
};

// Each tool once, in plain byte order (so the built-in work comes first), with the
// availability of the first recipe in catalogue order that names it.
std::vector<Row> rows(const StudioModel::Catalogue& catalogue);

// The programs the section offers to install.
inline constexpr std::array<std::string_view, 4> installable{"soffice", "ebook-convert", "rhwp", "pandoc"};

struct Card {
    std::string symbol;
    std::string name;
    // The install button's title, when there is a button.
    std::optional<std::string> button;
    bool buttonEnabled = false;
    std::string status;
    std::string statusSymbol;
    // Drawn in the success colours; else the warning colours.
    bool ready = false;
    // How to get a missing program that cannot be installed from here.
    std::optional<std::string> hint;
    bool operator==(const Card&) const = default;
};

// `installs`: whether the system's installer has a package for the tool.
Card card(const Row& row, const std::optional<std::string>& installing,
          const std::function<bool(const std::string&)>& installs);

// The confirmation before an installation.
std::string question(std::string_view tool);
inline constexpr std::string_view explanation = "Debian 패키지로 설치해요. 관리자 암호를 물을 수 있어요.";
inline constexpr std::string_view confirmButton = "설치";
inline constexpr std::string_view cancelButton = "취소";
inline constexpr std::string_view scriptMissing = "설치 스크립트를 찾지 못했어요.";
// The status line once the installation ended.
std::string outcome(std::string_view tool, bool worked);

} // namespace KestCore::StudioEnginesModel
