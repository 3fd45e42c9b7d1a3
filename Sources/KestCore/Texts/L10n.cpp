/*
 * Looks up interface texts by key and language, and keeps the tables and the current language in
 * one process-wide store behind a mutex. Public functions lock that store for themselves, and the
 * mutex is not recursive, so none of them may be called while it is held. A lookup tries the
 * requested language, then the fallback, and formats the result after unlocking. Choosing a
 * language is split into a pure resolve step and a locked store step.
 */
#include "KestCore/Texts/L10n.hpp"

#include "KestCore/Platform/Text/PreferredLanguages.hpp"

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>

namespace KestCore {

std::string AppLanguages::nativeName(AppLanguage language) {
    switch (language) {
    case AppLanguage::auto_: return L10n::t("lang.auto");
    case AppLanguage::ko: return "한국어";
    case AppLanguage::en: return "English";
    case AppLanguage::ja: return "日本語";
    }
    return {};
}

namespace L10n {
namespace {

// Tables are shared, never copied: a lookup copies only the text it found.
using SharedTable = std::shared_ptr<const TextTable>;

// Aliases an empty owner, so the pointer has no reference count and never deletes the table. That
// is sound only because built-in tables live as long as the process.
SharedTable builtIn(const TextTable& table) { return SharedTable(SharedTable{}, &table); }

// A built-in table is parsed at its first lookup: a start in one language reads neither of the others,
// and the fallback only when a key is missing from the language shown.
struct Entry {
    SharedTable table;
    const TextTable& (*builtInTable)() = nullptr;

    // Fills in the table on first use, so this writes to the entry: call it with the storage lock
    // held. Registered entries have no builtInTable and return what they were given.
    const SharedTable& get() {
        if (!table && builtInTable) table = builtIn(builtInTable());
        return table;
    }
};

// The map already iterates in ascending order, so only the fallback has to be moved to the front:
// en, ja, ko becomes ko, en, ja.
std::vector<std::string> sortedCodes(const std::map<std::string, Entry, std::less<>>& tables) {
    std::vector<std::string> codes;
    if (tables.contains(fallback)) codes.emplace_back(fallback);
    for (const auto& [code, table] : tables)
        if (code != fallback) codes.push_back(code);
    return codes;
}

struct Storage {
    std::mutex lock;
    std::string language{fallback};
    std::map<std::string, Entry, std::less<>> tables;

    Storage() {
        tables.emplace("ko", Entry{nullptr, &L10nKorean::table});
        tables.emplace("en", Entry{nullptr, &L10nEnglish::table});
        tables.emplace("ja", Entry{nullptr, &L10nJapanese::table});
        // Uses the local map instead of available(), which would call storage() again while its
        // static is still being constructed.
        language = resolve(AppLanguage::auto_, PreferredLanguages::current(), sortedCodes(tables));
    }
};

Storage& storage() {
    static Storage shared;
    return shared;
}

// Changes only A to Z, whatever the locale; the bytes of multi-byte characters pass through
// untouched.
std::string lowerASCII(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// "_EN-us" gives "en"; a tag of separators alone gives an empty string.
std::string firstPiece(std::string_view tag) {
    const std::size_t start = tag.find_first_not_of("-_");
    if (start == std::string_view::npos) return {};
    tag.remove_prefix(start);
    return lowerASCII(tag.substr(0, tag.find_first_of("-_")));
}

} // namespace

std::string text(std::string_view key, std::string_view language, std::span<const TextArgument> arguments) {
    std::string found;
    {
        Storage& shared = storage();
        std::lock_guard guard(shared.lock);
        Entry* tables[2] = {nullptr, nullptr};
        if (auto it = shared.tables.find(language); it != shared.tables.end()) tables[0] = &it->second;
        if (auto it = shared.tables.find(fallback); it != shared.tables.end()) tables[1] = &it->second;
        const std::string* hit = nullptr;
        for (Entry* entry : tables) {
            // Skipping once there is a hit also keeps the fallback from being parsed needlessly.
            if (!entry || hit) continue;
            const TextTable* table = entry->get().get();
            if (!table) continue;
            if (auto found = table->find(key); found != table->end()) hit = &found->second;
        }
        if (!hit) return std::string(key);
        // Copied under the lock, because register_ may replace the table and free this string once
        // it is released.
        found = *hit;
    }
    if (arguments.empty()) return found;
    // Our placeholders take no locale: numbers are written the same in every language.
    return L10nFormat::format(found, arguments);
}

std::string t(std::string_view key, std::span<const TextArgument> arguments) {
    return text(key, language(), arguments);
}

std::string language() {
    Storage& shared = storage();
    std::lock_guard guard(shared.lock);
    return shared.language;
}

void setLanguage(std::string_view code) {
    Storage& shared = storage();
    std::lock_guard guard(shared.lock);
    shared.language = shared.tables.contains(code) ? std::string(code) : std::string(fallback);
}

void apply(AppLanguage choice) { setLanguage(resolve(choice, PreferredLanguages::current(), available())); }

std::string resolve(AppLanguage choice, const std::vector<std::string>& preferred,
                    const std::vector<std::string>& available) {
    const auto has = [&](std::string_view code) {
        return std::find(available.begin(), available.end(), code) != available.end();
    };
    switch (choice) {
    case AppLanguage::ko: return std::string(fallback);
    case AppLanguage::en: return has("en") ? "en" : std::string(fallback);
    case AppLanguage::ja: return has("ja") ? "ja" : std::string(fallback);
    case AppLanguage::auto_: break;
    }
    // The user's order decides: with ko, en and ja available, "fr-FR" then "en_US" gives "en".
    for (const auto& tag : preferred)
        if (std::string piece = firstPiece(tag); has(piece)) return piece;
    return std::string(fallback);
}

std::vector<std::string> available() {
    Storage& shared = storage();
    std::lock_guard guard(shared.lock);
    return sortedCodes(shared.tables);
}

void register_(std::string_view code, TextTable table) {
    auto shared_table = std::make_shared<const TextTable>(std::move(table));
    Storage& shared = storage();
    std::lock_guard guard(shared.lock);
    // Replacing a built-in code also drops its builtInTable, so keys the new table lacks no longer
    // reach the built-in one.
    shared.tables.insert_or_assign(std::string(code), Entry{std::move(shared_table), nullptr});
}

TextTable table(std::string_view code) {
    SharedTable found;
    {
        Storage& shared = storage();
        std::lock_guard guard(shared.lock);
        if (auto it = shared.tables.find(code); it != shared.tables.end()) found = it->second.get();
    }
    // The large copy is made outside the lock; the shared pointer keeps a registered table alive
    // even if it is replaced meanwhile.
    return found ? *found : TextTable{};
}

} // namespace L10n
} // namespace KestCore
