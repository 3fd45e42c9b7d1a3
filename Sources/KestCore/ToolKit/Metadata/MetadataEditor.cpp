/*
 * Backs the metadata window: reads a file's fields, holds the edited document, and writes either
 * an edited copy or, through exiftool, a cleaned one. load() passes the services' read job to the
 * base editor, and arrived() takes over its result in one go; clean() and save() both go through
 * saveFile() with a job that returns the written path. MetadataFallback decides what can be
 * offered for a file whose fields cannot be read, and does the cleaning in a private work folder.
 * The jobs capture copies of what they need, not the editor.
 */
#include "KestCore/ToolKit/Metadata/MetadataEditor.hpp"

#include "KestCore/Engines/Visual/Modules/PdfModule.hpp"
#include "KestCore/Kernel/Model/FormatRegistry.hpp"
#include "KestCore/Kernel/Model/InstallGuide.hpp"
#include "KestCore/Kernel/Output/ToolOutput.hpp"
#include "KestCore/Platform/Files/FileIO.hpp"
#include "KestCore/Platform/Files/MimeLookup.hpp"
#include "KestCore/Platform/Files/Paths.hpp"
#include "KestCore/Platform/Files/SafeMove.hpp"
#include "KestCore/Platform/Processes/CancelToken.hpp"
#include "KestCore/Platform/Text/UUID.hpp"
#include "KestCore/Texts/L10n.hpp"
#include "KestCore/ToolKit/Metadata/MetadataIO.hpp"

#include <cerrno>
#include <cstdlib>
#include <system_error>

#include <sys/stat.h>

namespace KestCore {

namespace fs = std::filesystem;

namespace {

// The registry's answer for the file comes first; otherwise the extension without its dot is
// normalized, so "scan.XYZ" passes on "XYZ" and a name without an extension passes on an empty
// text.
FormatID formatOf(const fs::path& file) {
    const FormatRegistry& registry = FormatRegistry::shared();
    if (std::optional<FormatID> known = registry.formatFor(file)) return *known;
    std::string ext = file.extension().string();
    if (!ext.empty()) ext.erase(0, 1);
    return registry.normalize(ext);
}

// A folder of our own, made here and now: a name someone planted before us
// fails the mkdir instead of being written into.
fs::path makeWorkFolder() {
    const fs::path root = MetadataFallback::workRoot();
    FileIO::makeFolders(root);
    const fs::path folder = root / (std::string(MetadataFallback::workPrefix) + makeUUID());
    if (::mkdir(folder.c_str(), 0700) != 0) {
        // Kept at once, since later calls may change errno before the error is built.
        const int error = errno;
        throw FileError(FileIO::describe(folder, error), error);
    }
    return folder;
}

// Empties and deletes the work folder on every way out of clean(), a throw included. Errors are
// ignored because an exception leaving a destructor would end the program.
struct RemoveOnExit {
    fs::path folder;
    ~RemoveOnExit() {
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }
};

// The engine's result beside the source under `target`, or the next free
// name: moved (copied across file systems) to a hidden name in that folder,
// then renamed without ever replacing a file.
fs::path placeBeside(const fs::path& made, const fs::path& target) {
    std::string ext = target.extension().string();
    if (!ext.empty()) ext.erase(0, 1);
    const MetadataIO::HiddenName hidden(target.parent_path(), ext);
    SafeMove::move(made, hidden.path());
    return ToolOutput::place(hidden.path(), target);
}

} // namespace

fs::path MetadataFallback::workRoot() {
    // Used only when set, not empty and absolute; a relative path would depend on the current
    // directory.
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && *runtime && fs::path(runtime).is_absolute()) return runtime;
    return Paths::cacheFolder();
}

// The order of the checks decides the answer. An empty file counts as an unreadable image whatever
// its type, a format exiftool does not handle is split into images and the rest, and only a
// handled format asks for the engine's status. The engine's own reason wins over the general
// install text.
MetadataFallback MetadataFallback::for_(const fs::path& file, const ExifToolEngine& engine) {
    if (FileIO::fileSize(file) <= 0) return {Kind::unreadableImage, {}};
    const FormatID format = formatOf(file);
    const bool handled = ExifToolEngine::handles(format);
    if (!handled && MimeLookup::isImage(file)) return {Kind::unreadableImage, {}};
    if (!handled) return {Kind::unsupported, {}};
    const EngineStatus status = engine.status();
    if (status.available) return {Kind::exifTool, {}};
    if (status.reason) return {Kind::needsExifTool, *status.reason};
    return {Kind::needsExifTool, InstallGuide::decorate(neededText, "exiftool")};
}

fs::path MetadataFallback::clean(const fs::path& file, bool removeAll, const ExifToolEngine& engine) {
    const FormatID format = formatOf(file);
    const fs::path target = ToolOutput::next(file, std::nullopt);
    // Declared before anything is put into the folder and destroyed only after the return value is
    // made, so placeBeside() has moved the result out by the time the folder goes.
    const RemoveOnExit work{makeWorkFolder()};

    MetadataOptions metadata;
    // Exactly one of the two flags is set: true removes all metadata, false only the location.
    metadata.removeAll = removeAll;
    metadata.removeLocation = !removeAll;
    ConvertRequest request;
    request.input = file;
    // The engine is told to write into the work folder, under the final file name, so a failed run
    // leaves no half-made copy beside the source.
    request.output = work.folder / target.filename();
    request.edge.from = format;
    request.edge.to = format;
    request.edge.cost = 10;
    request.edge.mode = EdgeMode::metadata;
    request.original = format;
    request.options.metadata = metadata;
    request.work = work.folder;

    CancelToken cancel;
    std::vector<fs::path> made;
    try {
        made = engine.convert(request, [](double) {}, cancel);
    } catch (const UserError& error) {
        // The engine's word for a run that wrote nothing is this tool's own.
        if (std::string(error.what()) == metadataNotSavedText) throw ToolError(notCleanedText);
        // Other errors pass on with their own type and message.
        throw;
    }
    // A run that reports no file, or one that is not there, fails with the same text; only the
    // first path is used.
    if (made.empty() || !SafeMove::exists(made.front())) throw ToolError(notCleanedText);
    if (format.raw != "pdf") return placeBeside(made.front(), target);
    // exiftool appends its changes to a PDF as an update, behind which the
    // removed entries stay readable: only a rewrite really drops them.
    const fs::path whole = work.folder / ("whole" + target.extension().string());
    PdfModule::rewritePdf(made.front(), whole);
    return placeBeside(whole, target);
}

// Collects all that the window needs in one result. The fallback is worked out even when the
// fields were read; arrived() drops it then.
MetadataEditor::Loaded MetadataEditor::readFile(const fs::path& file) {
    Loaded out;
    out.fields = MetadataIO::read(file);
    out.writable = MetadataIO::writable(file);
    try {
        out.thumbnail = ToolImageIO::load(file, thumbnailPixels);
    } catch (...) {
        // A picture that cannot be decoded costs only the thumbnail, not the fields.
        out.thumbnail = nullptr;
    }
    out.fallback = MetadataFallback::for_(file);
    return out;
}

// Fills in the standard read, clean and write for those the caller left empty, so a test can
// replace just one. The shared_ptr is needed because clean() calls weak_from_this().
std::shared_ptr<MetadataEditor> MetadataEditor::make(Services services, std::shared_ptr<MainQueue> queue) {
    if (!services.read) services.read = readFile;
    if (!services.clean)
        services.clean = [](const fs::path& file, bool removeAll) { return MetadataFallback::clean(file, removeAll); };
    if (!services.write)
        services.write = [](const MetadataDocument& doc, const fs::path& source, const fs::path& destination) {
            return MetadataIO::write(doc, source, destination);
        };
    return std::shared_ptr<MetadataEditor>(new MetadataEditor(std::move(services), std::move(queue)));
}

// The base is built before the members, so services.background is read before services is moved
// from.
MetadataEditor::MetadataEditor(Services services, std::shared_ptr<MainQueue> queue)
    : ToolEditor(std::move(queue), services.background), services_(std::move(services)) {}

// Runs the change at once on the live document and calls changed() a single time, however many
// steps the change makes.
void MetadataEditor::edit(const std::function<void(MetadataDocument& doc)>& change) {
    change(doc_);
    changed();
}

// Only stores the text; like the setters below, it calls changed() for an equal value too.
void MetadataEditor::setQuery(std::string query) {
    query_ = std::move(query);
    changed();
}

void MetadataEditor::setInPlace(bool on) {
    inPlace_ = on;
    changed();
}

void MetadataEditor::setAdding(bool on) {
    adding_ = on;
    changed();
}

void MetadataEditor::setNewGroup(MetadataGroup group) {
    newGroup_ = group;
    changed();
}

void MetadataEditor::setNewKey(std::string key) {
    newKey_ = std::move(key);
    changed();
}

void MetadataEditor::setNewValue(std::string value) {
    newValue_ = std::move(value);
    changed();
}

// Does nothing when startLoad() refuses. Otherwise the old notice and thumbnail go at once, while
// the document is replaced in arrived().
void MetadataEditor::load(const fs::path& file) {
    if (!startLoad(file)) return;
    notice_.reset();
    thumbnail_ = nullptr;
    changed();
    // Carries no fields, so arrived() treats it as unreadable and takes over the fallback kind set
    // here.
    Loaded failed;
    failed.fallback = {MetadataFallback::Kind::unreadableImage, {}};
    read(
        [read = services_.read, file] {
            // What a save or clean killed midway left beside the photos goes when their folder is opened again.
            MetadataIO::sweep(file.parent_path());
            return read(file);
        },
        failed, [](MetadataEditor& self, Loaded result) { self.arrived(std::move(result)); });
}

void MetadataEditor::arrived(Loaded result) {
    landed(true);
    // Absent fields mean unreadable, while an empty list is a readable file without metadata; both
    // give an empty document, so readable_ is what tells them apart.
    readable_ = result.fields.has_value();
    writable_ = result.writable;
    doc_ = MetadataDocument::read(result.fields.value_or(std::vector<MetadataField>{}));
    thumbnail_ = std::move(result.thumbnail);
    fallback_ = readable_ ? MetadataFallback{} : std::move(result.fallback);
    // Called once, after all the members are set, so that nobody sees the new fields with the old
    // thumbnail or fallback.
    changed();
}

// Writes a cleaned copy and then names it in the notice. The old notice is cleared first, so it
// cannot be taken for the result of this run. `done` runs last, and not at all when the editor is
// gone or nothing was written.
void MetadataEditor::clean(const fs::path& file, bool removeAll, std::function<void(const fs::path& copy)> done) {
    notice_.reset();
    saveFile(file, nullptr, [run = services_.clean, file, removeAll] { return std::vector<fs::path>{run(file, removeAll)}; },
             {nullptr, nullptr, MetadataFallback::notCleanedText},
             [weak = weak_from_this(), done = std::move(done)](const std::vector<fs::path>& written) {
                 const auto self = weak.lock();
                 if (!self || written.empty()) return;
                 self->notice_ = L10n::t("tool.metadata.cleaned", written.front().filename().string());
                 self->changed();
                 if (done) done(written.front());
             });
}

// Without a context or a current file nothing happens. The job holds a copy of the document as it
// is now, so edits made while it runs are not in the written file.
void MetadataEditor::save(const std::shared_ptr<ToolContext>& context, const fs::path& destination) {
    const auto source = context ? context->current() : std::nullopt;
    if (!source) return;
    saveFile(*source, context,
             [run = services_.write, doc = doc_, source = *source, destination] {
                 return std::vector<fs::path>{run(doc, source, destination)};
             },
             {nullptr, nullptr, MetadataIO::notSavedText});
}

} // namespace KestCore
