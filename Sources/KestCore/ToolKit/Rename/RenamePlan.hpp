#pragma once
#include "KestCore/Kernel/Output/Rename.hpp"
#include "KestCore/Platform/Records/JsonFwd.hpp"

#include <array>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace KestCore {

namespace fs = std::filesystem;

// One rule of the batch rename tool. Kept apart from RenameStep, the output
// rules' stem edit: the titles, the copy-number and bracket patterns, the
// regex letter case, {time}, {index} padding, the 255-byte fit and rules that
// run after the tokens all differ.
struct RenameRule {
    // The same twelve kinds in the same order; their titles here are this tool's own.
    using Kind = RenameStep::Kind;

    std::string id; // a UUID in its text form
    Kind kind = Kind::replace;
    bool enabled = true;
    std::string find;
    std::string text;
    bool caseSensitive = false;

    // A new enabled rule with a fresh id and empty texts.
    static RenameRule make(Kind kind);

    // Never fails: a rule that cannot run leaves the text as it is.
    std::string apply(std::string_view text) const;

    bool operator==(const RenameRule&) const = default;

    Json toJson() const;
    // Strict: every key, a UUID id and a known kind.
    static RenameRule fromJson(const Json& value, const std::string& path);
};

struct RenameRuleKindInfo {
    RenameRule::Kind kind;
    std::string_view titleKey;
    std::string_view symbol;
    bool usesFind;
    bool usesText;
};
// The twelve kinds in their menu order (raw texts: renameStepKinds).
extern const std::array<RenameRuleKindInfo, 12> renameRuleKinds;
const RenameRuleKindInfo& kindInfo(RenameRule::Kind kind);
std::string title(RenameRule::Kind kind);

struct RenameRecipe;

struct RenamePlan {
    std::string pattern = "{name}";
    std::vector<RenameRule> rules;
    int indexStart = 1;
    int indexPadding = 2;
    bool lowercaseExtension = false;

    // The whole new name of the file at `to`, extension included; `index` is
    // its 0-based place in the batch. Computes only.
    std::string apply(const fs::path& to, int index, std::chrono::system_clock::time_point date,
                      const std::optional<std::string>& preset) const;

    // The stem cut on a character boundary so that stem, dot and extension
    // take at most `limit` bytes; unchanged when it fits or the extension
    // alone leaves no room.
    static std::string fit(std::string_view stem, std::string_view ext, std::size_t limit);

    // A file name's stem and extension (after the last dot; a leading dot
    // or a trailing one starts no extension).
    static std::pair<std::string, std::string> split(const std::string& name);

    // The ready-made plans, in their order; every call gives rules new ids.
    static std::vector<RenameRecipe> recipes();

    struct Token {
        std::string_view token;
        std::string label;
    };
    static std::vector<Token> tokens();

    bool operator==(const RenamePlan&) const = default;

    Json toJson() const;
    static RenamePlan fromJson(const Json& value, const std::string& path);
};

// A ready-made plan; the window shows `detail` under `title`.
struct RenameRecipe {
    std::string title;
    std::string detail;
    RenamePlan plan;
};

} // namespace KestCore
