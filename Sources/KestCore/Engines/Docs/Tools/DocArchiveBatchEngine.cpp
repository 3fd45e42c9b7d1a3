/*
 * Packs a list of files and folders into one archive or disk image. The inputs are first gathered
 * into one flat list of items under unique top-level names, with links set aside for a note. For
 * an image, that list is then copied into a stage folder from which the image is built. For other
 * kinds it is packed into a file in the work folder, which is moved to the output at the end.
 * run() is the same job with the notes dropped.
 */
#include "KestCore/Engines/Docs/Tools/DocArchiveBatchEngine.hpp"
#include "KestCore/Engines/Docs/Core/DocFiles.hpp"
#include "KestCore/Engines/Docs/Core/DocRun.hpp"
#include "KestCore/Engines/Docs/Core/DocTools.hpp"
#include "KestCore/Engines/Docs/Tools/DocArchiveKit.hpp"
#include "KestCore/Formats/DocError.hpp"
#include "KestCore/Platform/Files/FileIO.hpp"
#include "KestCore/Platform/Text/Numbers.hpp"
#include "KestCore/Platform/Text/Unicode.hpp"

#include <cerrno>
#include <set>
#include <sys/stat.h>

namespace KestCore {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void throwFileError(const fs::path& path, int error) {
    throw FileError(FileIO::describe(path, error), error);
}

// The output's extension decides; "x.tar.gz" is a gzip tar, not a lone stream.
std::string kindText(const fs::path& output) {
    // extension() sees just the last part, ".gz" for "a.tar.gz", which is why the whole path is
    // tested next. Otherwise the dots are stripped, so "A.ZIP" gives "zip".
    std::string text = Unicode::lowercase(output.extension().string());
    if (text == ".gz" && Unicode::lowercase(output.string()).ends_with(".tar.gz")) return "tgz";
    const auto first = text.find_first_not_of('.');
    if (first == std::string::npos) return "";
    return text.substr(first, text.find_last_not_of('.') - first + 1);
}

// Follows links in the part of the path that exists and keeps the rest as written, so an output
// not made yet can still be compared with the inputs. If that fails, the path is tidied as text
// alone.
fs::path resolved(const fs::path& path) {
    std::error_code error;
    fs::path out = fs::weakly_canonical(path, error);
    return error ? path.lexically_normal() : out;
}

// The first of "name.ext", "name (2).ext", ... whose lower case is not yet taken.
std::string uniqueName(const std::string& name, std::set<std::string>& taken) {
    // `taken` holds lower-case names, and insert() tests and claims a name in one step.
    if (taken.insert(Unicode::lowercase(name)).second) return name;
    const fs::path path(name);
    const std::string stem = path.stem().string();
    const std::string extension = path.extension().string();
    // Candidates are claimed in the same set, so later names avoid them too: "a.txt", "A.txt",
    // "a.txt" become "a.txt", "A (2).txt", "a (3).txt".
    for (std::int64_t n = 2;; ++n) {
        std::string candidate = stem + " (" + Numbers::decimal(n) + ")" + extension;
        if (taken.insert(Unicode::lowercase(candidate)).second) return candidate;
    }
}

// The items as plain folders and copies beneath `stage`, for the disk image.
void stage(const std::vector<DocArchiveKit::Item>& items, const fs::path& stage, const CancelToken& cancel) {
    DocFiles::ensureFolder(stage);
    for (const auto& item : items) {
        cancel.check();
        // relative_path() drops a leading "/"; joined with an absolute path, `stage` would be
        // replaced by it.
        const fs::path place = stage / fs::path(item.path).relative_path();
        std::error_code error;
        // A trailing slash marks a folder. Making it here keeps folders that have nothing in them.
        if (item.path.ends_with("/")) {
            fs::create_directories(place, error);
            if (error) throwFileError(place, error.value());
            continue;
        }
        // Parents are made for each file, so the list need not name a folder before its contents.
        fs::create_directories(place.parent_path(), error);
        if (error) throwFileError(place.parent_path(), error.value());
        // copy_file() without options refuses a place that already exists, so two items with the
        // same path end in an error and not in a silent overwrite.
        fs::copy_file(item.file, place, error);
        if (error) throwFileError(item.file, error.value());
    }
}

} // namespace

DocArchiveBatchEngine::DocArchiveBatchEngine(const DocLibArchive& library) : library_(library) {}

EngineStatus DocArchiveBatchEngine::status() const { return DocArchiveKit::writeStatus(library_); }

std::vector<fs::path> DocArchiveBatchEngine::run(const std::vector<fs::path>& inputs, const fs::path& output,
                                                 const PresetOptions& options, const fs::path& work,
                                                 const ProgressAction& progress, CancelToken& cancel) const {
    std::vector<std::string> notes;
    return runNoting(inputs, output, options, work, progress, cancel, notes);
}

std::vector<fs::path> DocArchiveBatchEngine::runNoting(const std::vector<fs::path>& inputs, const fs::path& output,
                                                       const PresetOptions& options, const fs::path& work,
                                                       const ProgressAction& progress, CancelToken& cancel,
                                                       std::vector<std::string>& notes) const {
    if (inputs.empty()) throw DocError("압축할 파일을 선택하세요.");
    DocFiles::ensureFolder(work);
    DocProgress relay(progress);
    const std::optional<ArchiveOptions>& archive = options.archive;
    const std::string kind = kindText(output);
    const std::string target = resolved(output).string();

    std::vector<DocArchiveKit::Item> items;
    DocArchiveKit::LeftOut leftOut;
    std::set<std::string> taken;
    for (const auto& input : inputs) {
        struct stat info;
        // lstat() looks at the link itself; stat() would report its target, and the link test
        // below could not succeed.
        if (::lstat(input.c_str(), &info) != 0) throwFileError(input, errno);
        if (S_ISLNK(info.st_mode)) {
            leftOut.add(input.filename().string());
            continue;
        }
        const std::string source = resolved(input).string();
        // An output equal to an input would overwrite it, and one inside an input folder would
        // become part of what is being packed. The added "/" keeps "/a/b" from matching
        // "/a/bc.zip".
        if (source == target || target.starts_with(source + "/")) throw DocError("압축할 폴더 밖에 저장하세요.");
        // Comes after the link test, so a link that is left out does not use up a name.
        const std::string name = uniqueName(DocFiles::safeName(input.filename().string(), "file"), taken);
        if (S_ISDIR(info.st_mode)) {
            auto inner = DocArchiveKit::items(input, name, &leftOut);
            items.insert(items.end(), inner.begin(), inner.end());
        } else if (S_ISREG(info.st_mode)) {
            items.push_back({name, input});
        }
    }
    if (auto note = DocArchiveKit::leftOutNote(DocArchiveKit::packLeftOutKey, leftOut))
        notes.push_back(std::move(*note));

    if (kind == "iso") {
        // makeISO() takes a single folder, while the items may come from many places, hence the
        // copies. The image is written straight to the output, with no move afterwards.
        const fs::path folder = work / "iso-stage";
        stage(items, folder, cancel);
        DocArchiveKit::makeISO(folder, output, archive ? archive->volumeLabel : std::nullopt, &cancel, library_);
        relay.report(1);
        return {output};
    }
    const auto packing = DocArchiveKit::kind(FormatID(kind));
    if (!packing) throw DocError("지원하지 않는 압축 형식이에요: " + kind);
    // Packing into the work folder means that a failed or cancelled run does not leave half an
    // archive at the output; place() runs only after pack() has returned.
    const fs::path result = work / ("batch." + kind);
    DocArchiveKit::pack(
        items, result, *packing, archive ? archive->level : std::nullopt, archive ? archive->password : std::nullopt,
        &cancel, [&](double x) { relay.report(x); }, library_);
    DocRun::place(result, output);
    relay.report(1);
    return {output};
}

} // namespace KestCore
