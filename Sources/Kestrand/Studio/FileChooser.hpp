#pragma once
// Where the studio asks the user for a folder or a JSON file. The standard
// chooser is Qt's own dialog, shown without blocking; tests put their own
// chooser in its place.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class QWidget;

namespace Kestrand {

class FileChooser {
public:
    // Told once: the folder, or none when the user cancelled.
    using Chosen = std::function<void(std::optional<std::filesystem::path>)>;

    virtual ~FileChooser() = default;
    // Folders only; files cannot be chosen.
    virtual void folder(QWidget* parent, Chosen chosen) = 0;
    // An existing JSON file to read. A chooser without it answers as if cancelled.
    virtual void openJSON(QWidget* parent, Chosen chosen);
    // Where to write a JSON file, proposing `name`. A chooser without it answers as if cancelled.
    virtual void saveJSON(QWidget* parent, const std::string& name, Chosen chosen);

    static std::shared_ptr<FileChooser> standard();
};

} // namespace Kestrand
