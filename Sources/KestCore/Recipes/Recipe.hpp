#pragma once
#include "KestCore/Platform/Processes/CancelToken.hpp"
#include "KestCore/Recipes/RunOptions.hpp"

#include <cstddef>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace KestCore {

namespace fs = std::filesystem;

struct Route;

// Polled, never waited on: true once the user has cancelled.
using CancelQuery = std::function<bool()>;

// A query answered by a token. Those who wait (a program, a front taking a
// token) take the token itself with `tokenOf`, so a cancel reaches them at
// once instead of at their next look.
struct TokenQuery {
    CancelToken* token;
    bool operator()() const { return token->isCancelled(); }
};
// None for a query that is not a TokenQuery.
CancelToken* tokenOf(const CancelQuery& query);
// A fraction from 0 to 1.
using ProgressSink = std::function<void(double)>;

// A recipe's lower-case input extensions. The recipes made from one list
// hold the very same one, so copying a recipe copies no names.
class InputSet {
public:
    using Names = std::set<std::string>;
    using const_iterator = Names::const_iterator;
    using iterator = const_iterator;
    using value_type = std::string;

    InputSet() = default;
    InputSet(Names names);
    InputSet(std::initializer_list<std::string> names) : InputSet(Names(names)) {}

    const Names& names() const;
    operator const Names&() const { return names(); }
    const_iterator begin() const { return names().begin(); }
    const_iterator end() const { return names().end(); }
    bool empty() const { return !names_; }
    std::size_t size() const { return names().size(); }
    std::size_t count(const std::string& name) const { return names().count(name); }
    const_iterator find(const std::string& name) const { return names().find(name); }
    // Only this recipe's list changes; the others keep the one they share.
    void insert(std::string name);

    // The shared list itself, null when empty: the same for every copy.
    const std::shared_ptr<const Names>& shared() const { return names_; }

    bool operator==(const InputSet& other) const { return names_ == other.names_ || names() == other.names(); }

private:
    std::shared_ptr<const Names> names_;
};

// One quick action: one input (several when grouped) into one file or one
// folder of files, by a built-in worker or one outside program.
struct Recipe {
    std::string id;
    std::string name;
    std::string group;
    InputSet inputs;              // empty: any file
    std::string ext;              // "" for a folder result
    std::string tool;             // "" when the work is built in
    bool grouped = false;
    bool folderOutput = false;

    bool operator==(const Recipe&) const = default;

    // The inputs set of a text of blank-separated extensions; empty pieces are dropped.
    static std::set<std::string> inputSet(std::string_view text);

    // Every recipe in its fixed order, the route recipes last; built once.
    static const std::vector<Recipe>& catalog();
    // The first recipe with exactly this id, or null.
    static const Recipe* find(std::string_view id);

    // Whether the file's extension, lower-cased, is one of `inputs` (any file
    // when `inputs` is empty). The URL form refuses anything but a file URL.
    bool accepts(const fs::path& file) const;
    bool acceptsURL(std::string_view url) const;

    // Whether it can run on this machine now; each call looks again.
    bool available() const;
    // Whether the worker it dispatches to is built in (or, for a route, in
    // every step): a recipe whose worker has not landed is never available.
    bool hasWorker() const;

    // Runs the recipe on its inputs and returns the placed result in the
    // destination (options.destination, else the first input's folder).
    // Inputs are made absolute and lexically normal first. Throws WorkError,
    // CancelledError, std::system_error (a POSIX error of the final rename),
    // FileError, or a worker's error unchanged.
    fs::path run(const std::vector<fs::path>& inputs, const RunOptions& options, const CancelQuery& cancelled = {},
                 const ProgressSink& progress = {}) const;

    // The route's steps on the first input, each a nested run placed in the
    // staging folder; the last result is moved to `output`.
    static void follow(const Route& route, const fs::path& input, const fs::path& output, const fs::path& staging,
                       const RunOptions& options, const CancelQuery& cancelled, const ProgressSink& progress);
};

} // namespace KestCore

template <> struct std::hash<KestCore::Recipe> {
    std::size_t operator()(const KestCore::Recipe& recipe) const noexcept;
};
