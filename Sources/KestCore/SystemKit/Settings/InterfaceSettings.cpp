/*
 * Holds the interface record in memory, copies each assignment to the defaults file and finds the
 * group and layout for a file. The file is read once, in the constructor; after that config_ is
 * what readers get. setConfig replaces the record, saves it and then calls the observers, and
 * togglePin goes through it too. Paths and URLs are both reduced to a lower-case extension that
 * groupOfExtension resolves, and layout looks up the resulting group in byType.
 */
#include "KestCore/SystemKit/Settings/InterfaceSettings.hpp"
#include "KestCore/Platform/Files/FileURL.hpp"
#include "KestCore/Platform/Records/Json.hpp"
#include "KestCore/Platform/Records/UserDefaults.hpp"

#include <algorithm>

namespace KestCore {

namespace {

// The text after the last dot of the last path component, in lower case.
std::string lowerExtension(std::string_view path) {
    // The directories are cut off first, so a dot in a folder name is not taken for an extension:
    // "/a.b/README" gives empty text, "/x/archive.tar.GZ" gives "gz".
    const std::size_t slash = path.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos) return {};
    std::string ext(name.substr(dot + 1));
    for (char& c : ext)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return ext;
}

// The path part of a URL: no scheme and authority, no query or fragment.
std::string_view urlPath(std::string_view url) {
    // Query and fragment go first, so a slash or a "://" inside them cannot be mistaken for part
    // of the address.
    if (const std::size_t end = url.find_first_of("?#"); end != std::string_view::npos) url = url.substr(0, end);
    if (const std::size_t scheme = url.find("://"); scheme != std::string_view::npos) {
        url = url.substr(scheme + 3);
        const std::size_t slash = url.find('/');
        // A host without a path gives empty text, which keeps the ending of a host name from
        // passing as a file extension.
        url = slash == std::string_view::npos ? std::string_view{} : url.substr(slash);
    }
    return url;
}

InterfaceConfig loaded(const std::filesystem::path& file) {
    try {
        std::optional<Json> stored = UserDefaults::value(InterfaceSettings::key, file);
        if (!stored) return {};
        if (std::optional<Json> object = storedInterfaceObject(*stored)) return InterfaceConfig::fromJson(*object);
    } catch (const std::exception&) {
        // Not there, not JSON or one bad field: the defaults, whole.
    }
    return {};
}

} // namespace

// Unwraps one level of text. A string whose JSON is again a string, an array or a number gives
// nothing.
std::optional<Json> storedInterfaceObject(const Json& stored) {
    if (stored.is_object()) return stored;
    if (!stored.is_string()) return std::nullopt;
    try {
        Json parsed = JsonText::parse(stored.get_ref<const std::string&>());
        if (parsed.is_object()) return parsed;
    } catch (const JsonError&) {}
    return std::nullopt;
}

// Members are initialised in the order of their declaration, so file_ is ready when loaded reads
// it. config_ has to stay declared after file_.
InterfaceSettings::InterfaceSettings(std::filesystem::path defaultsFile, QuickActionCatalogue catalogue)
    : file_(std::move(defaultsFile)), catalogue_(std::move(catalogue)), config_(loaded(file_)) {}

void InterfaceSettings::save(const InterfaceConfig& value) const {
    try {
        Json values = Json::object();
        // toJson can throw, and it runs before the write, so a record that cannot be encoded does
        // not reach the file.
        values[std::string(key)] = value.toJson();
        UserDefaults::write(values, file_);
    } catch (const std::exception&) {
        // A record JSON cannot hold, or a defaults file that must not be overwritten:
        // what is stored stays, the new record lives on in memory.
    }
}

void InterfaceSettings::setConfig(InterfaceConfig value) {
    InterfaceConfig before = std::exchange(config_, std::move(value));
    save(config_);
    // Observers that read config() see the new record, so they hear of it only now.
    std::vector<std::shared_ptr<const Observer>> live;
    // Locking collects strong handles and drops expired ones. The calls then run over this
    // separate list, so an observer may release its handle or register another without disturbing
    // the loop.
    std::erase_if(observers_, [&](const std::weak_ptr<const Observer>& weak) {
        auto strong = weak.lock();
        if (!strong) return true;
        live.push_back(std::move(strong));
        return false;
    });
    // A copy, because an observer may call setConfig itself. Later observers of this round still
    // get the pair that belongs to it.
    const InterfaceConfig after = config_;
    for (const auto& observer : live) (*observer)(before, after);
}

InterfaceSettings::Observation InterfaceSettings::observe(Observer observer) {
    auto held = std::make_shared<const Observer>(std::move(observer));
    // The list holds a weak pointer, so the returned handle is what keeps the observer alive.
    observers_.push_back(held);
    return held;
}

// Expects lower case. The two fixed sets come before the catalogue, so "xlsx" is "표" whatever the
// catalogue says, for web addresses too.
std::optional<std::string> InterfaceSettings::groupOfExtension(std::string_view extension, bool fileURL) const {
    static const std::set<std::string_view> sheets{"xlsx", "xls", "ods", "csv", "tsv"};
    static const std::set<std::string_view> slides{"pptx", "ppt", "odp"};
    if (sheets.count(extension)) return "표";
    if (slides.count(extension)) return "슬라이드";
    if (!fileURL || !catalogue_) return std::nullopt;
    for (const QuickActionInputs& action : catalogue_()) {
        // An action that takes any file says nothing about this one.
        if (action.inputs.empty()) continue;
        // The first match in catalogue order wins.
        if (action.inputs.count(std::string(extension))) return action.group;
    }
    return std::nullopt;
}

std::optional<std::string> InterfaceSettings::group(const std::optional<std::filesystem::path>& file) const {
    if (!file) return std::nullopt;
    return groupOfExtension(lowerExtension(file->native()), true);
}

std::optional<std::string> InterfaceSettings::groupOfURL(std::string_view url) const {
    if (std::optional<std::filesystem::path> path = FileURL::decode(url)) return group(path);
    // With false, a web address ending in .csv is still "표", while one ending in .png has no
    // group.
    return groupOfExtension(lowerExtension(urlPath(url)), false);
}

// No file, no group and no entry for the group all fall back to the general layout.
MenuKit::CursorLayout InterfaceSettings::layout(const std::optional<std::filesystem::path>& file) const {
    if (std::optional<std::string> g = group(file))
        if (auto found = config_.byType.find(*g); found != config_.byType.end()) return found->second;
    return config_.layout;
}

void InterfaceSettings::togglePin(const std::string& id) {
    // Edits a copy, so config_ still holds the old record for the observers' `before`. Toggling
    // "a" in a, b, a leaves b; toggling it again gives b, a.
    InterfaceConfig changed = config_;
    std::vector<std::string>& favorites = changed.favorites;
    if (std::find(favorites.begin(), favorites.end(), id) != favorites.end()) std::erase(favorites, id);
    else favorites.push_back(id);
    setConfig(std::move(changed));
}

} // namespace KestCore
