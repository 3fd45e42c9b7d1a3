#pragma once
#include "KestCore/Kernel/Options/EngineOptions.hpp"
#include "KestCore/Kernel/Options/PresetOptions.hpp"
#include "KestCore/Platform/Base/Geometry.hpp"
#include "KestCore/Platform/Processes/CancelToken.hpp"
#include "KestCore/ToolKit/Framework/ToolWindowKind.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace KestCore {

namespace fs = std::filesystem;

struct SheetPrintJob;

// One model a tool offers for enlarging.
struct UpscaleModel {
    std::string id;
    std::string name;
    std::string detail; // a line under the name: what it is, or how to install it
    bool installed = false;
    std::vector<int> scales;
    bool operator==(const UpscaleModel&) const = default;
};

// The services the application hands to tool windows; every callback absent
// until the kernel fills them in. The upscaler and the sheet renderer may be
// called from any thread and fail by throwing.
struct ToolEnvironment {
    using Progress = std::function<void(double fraction)>;
    std::function<fs::path(const fs::path& source, const UpscaleOptions& options, const Progress& progress,
                           CancelToken& cancel)>
        upscaler;
    std::vector<UpscaleModel> upscaleModels;
    std::function<fs::path(const SheetPrintJob& job)> sheetRenderer;
    // Present only for option dialogs opened for a preset: keeps the answer in it.
    std::function<void(ToolWindowKind kind, const PresetOptions& options)> savePreset;
};

// The one value a window delivers when it ends.
namespace ToolResults {
struct Saved {
    std::vector<fs::path> files; // in the order written
    bool operator==(const Saved&) const = default;
};
struct Options {
    PresetOptions options;
    // The window's files these options are for; absent: every one of them.
    std::optional<std::vector<fs::path>> files = std::nullopt;
    bool operator==(const Options&) const = default;
    // The window's `files` these options are for, in the window's order: a
    // tool can narrow its batch, never add to it.
    std::vector<fs::path> filesOf(const std::vector<fs::path>& window) const;
};
struct Ordered {
    std::vector<fs::path> files;
    PresetOptions options;
    bool operator==(const Ordered&) const = default;
};
struct Cancelled {
    bool operator==(const Cancelled&) const = default;
};
} // namespace ToolResults
using ToolResult = std::variant<ToolResults::Saved, ToolResults::Options, ToolResults::Ordered, ToolResults::Cancelled>;

// A key press as tools see it: stored shortcuts keep macOS virtual key codes
// (Platform/Base/KeyCodes.hpp), which the application maps the X server's
// keys onto.
struct ToolKey {
    enum Modifier : std::uint8_t { shift = 1, control = 2, alt = 4, super = 8 };
    std::uint16_t keyCode = 0;
    std::uint8_t modifiers = 0;
    std::string characters; // as typed without the modifiers
    bool has(Modifier modifier) const { return (modifiers & modifier) != 0; }
    bool operator==(const ToolKey&) const = default;
    // Return, Enter, Escape and Control chords: the window's keys (save, close, the menu's),
    // which a tool busy saving lets through while it swallows its own.
    bool isWindowKey() const;
};

// A trackpad pinch: the change of scale since the last event.
struct ToolMagnify {
    double magnification = 0;
};

// What the context needs of its window; the application implements it over
// its window controller.
class ToolWindowHandle {
public:
    virtual ~ToolWindowHandle() = default;
    virtual bool exists() const = 0;
    // Runs the controller's close handling (which calls closed() below).
    virtual void close() = 0;
};

// The modal question before unsaved work is thrown away: true when the
// second button was chosen.
struct DiscardQuestion {
    std::string message, informative, firstButton, secondButton;
    bool operator==(const DiscardQuestion&) const = default;
};
using DiscardPrompt = std::function<bool(const DiscardQuestion& question)>;

// The state of one open tool window, shared by its controller and its view.
// Main thread only. Observers subscribe through the change callbacks.
class ToolContext {
public:
    ToolContext(ToolWindowKind kind, std::vector<fs::path> files, std::optional<PresetOptions> initial = std::nullopt,
                ToolEnvironment environment = {}, DiscardPrompt prompt = {});

    const ToolWindowKind kind;
    const std::vector<fs::path> files;
    const std::optional<PresetOptions> initial;
    const ToolEnvironment environment;
    std::weak_ptr<ToolWindowHandle> window;

    int index() const { return index_; }
    void setIndex(int index);
    std::function<void()> onIndexChange;

    std::vector<fs::path> saved;
    std::function<bool(const ToolKey& key)> keyHandler;
    std::function<bool(const ToolMagnify& event)> magnifyHandler;
    std::function<void(const ToolResult& result)> completion;
    // Set only when the crop tool is asked for rectangles (normalised to the
    // image) instead of writing files.
    std::function<void(const fs::path& file, const Rect& rect)> cropSink;
    std::shared_ptr<void> editor; // the tool's own model, kept alive here
    std::function<bool()> hasUnsavedChanges = [] { return false; };
    std::function<void()> onWindowClose;

    std::optional<fs::path> current() const;
    // "2 / 5"; empty below two files.
    std::string counter() const;
    std::string saveTitle() const;

    void advance();
    // Ends the window with `result`, or with what `saved` holds.
    void finish(std::optional<ToolResult> result = std::nullopt);
    // The controller's close handling: the close callback once, then the
    // completion if nothing took it yet.
    void closed();
    bool confirmDiscard();

private:
    int index_ = 0;
    DiscardPrompt prompt_;
    bool closing_ = false;
    bool closeRan_ = false;
    void deliver(const ToolResult& result);
};

} // namespace KestCore
