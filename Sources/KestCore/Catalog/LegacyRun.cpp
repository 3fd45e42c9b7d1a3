/*
 * Carries one engine call through a recipe inside a scratch folder of its own. Inputs whose names
 * the recipe does not accept are staged there under an extension it lists, the recipe writes into
 * an `out` folder beside them, and its result is moved to the requested path. Staging tries a hard
 * link, then a clone, then a copy. The scratch folder is removed when the call ends, by return or
 * by throw, so the result has to be moved out before then.
 */
#include "KestCore/Catalog/LegacyRun.hpp"
#include "KestCore/Platform/Files/SafeMove.hpp"
#include "KestCore/Platform/Text/UUID.hpp"
#include "KestCore/Recipes/RecipeStaging.hpp"

#include <algorithm>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace KestCore::LegacyRun {

namespace {

fs::path plain(const fs::path& path) { return fs::absolute(path).lexically_normal(); }

// Compares path text only, so both sides must already be absolute and normalised. Against /a/b,
// the path /a/b/c gives "c" and is inside, /a/x gives "../x" and is not, and the folder itself
// gives "." and is not.
bool isInside(const fs::path& path, const fs::path& folder) {
    auto relative = path.lexically_relative(folder);
    return !relative.empty() && *relative.begin() != ".." && relative != ".";
}

// A copy-on-write clone where the file system offers one; false leaves nothing behind.
bool reflink(const fs::path& from, const fs::path& to) {
    int in = ::open(from.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (in < 0) return false;
    struct stat info {};
    if (::fstat(in, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(in);
        return false;
    }
    // O_EXCL fails on an existing target, so the unlink below can only remove a file created here.
    int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, info.st_mode & 0777);
    if (out < 0) {
        ::close(in);
        return false;
    }
    bool cloned = ::ioctl(out, FICLONE, in) == 0;
    ::close(out);
    ::close(in);
    if (!cloned) ::unlink(to.c_str());
    return cloned;
}

struct StageCleanup {
    fs::path folder;
    ~StageCleanup() { removeTree(folder); }
};

} // namespace

void removeTree(const fs::path& folder) noexcept { RecipeStaging::remove(folder); }

fs::path jobFolder(const fs::path& work) {
    fs::path folder = plain(work);
    // With a job id U, /jobs/U/step/work climbs to /jobs/U; reaching the root without a match
    // falls back to the work folder.
    for (fs::path p = folder.parent_path(); !p.empty() && p != p.root_path(); p = p.parent_path())
        if (isUUID(p.filename().string())) return p;
    return folder;
}

void stage(const fs::path& input, const fs::path& staged, const fs::path& linkable) {
    struct stat info {};
    // lstat does not follow links, so a symbolic link skips both the hard link and the clone.
    bool regular = ::lstat(input.c_str(), &info) == 0 && S_ISREG(info.st_mode);
    if (regular && isInside(plain(input), plain(linkable)) && ::link(input.c_str(), staged.c_str()) == 0) return;
    if (regular && reflink(input, staged)) return;
    SafeMove::copy(input, staged);
}

RunOptions runOptions(const PresetOptions& options, const fs::path& destination) {
    RunOptions out;
    std::optional<int> quality;
    if (options.image && options.image->quality) quality = options.image->quality;
    else if (options.media && options.media->quality) quality = options.media->quality;
    // 140 becomes 100 and 0 becomes 1; with no quality given, the field keeps its default.
    if (quality) out.quality = std::clamp(*quality, 1, 100);
    if (options.image && options.image->longEdge) out.pixels = *options.image->longEdge;
    if (options.pdf && options.pdf->pages) out.pages = *options.pdf->pages;
    out.destination = destination;
    return out;
}

std::vector<fs::path> run(const Recipe& recipe, const std::vector<fs::path>& inputs,
                          const std::optional<FormatID>& fromHint, const fs::path& output, const PresetOptions& options,
                          const fs::path& work, const ProgressAction& progress, CancelToken& cancel) {
    const fs::path folder = plain(work) / ("legacy-" + makeUUID());
    fs::create_directories(folder);
    StageCleanup cleanup{folder};
    const fs::path linkable = jobFolder(work);

    std::vector<fs::path> staged;
    staged.reserve(inputs.size());
    for (std::size_t index = 0; index < inputs.size(); ++index) {
        fs::path input = plain(inputs[index]);
        if (recipe.inputs.empty() || recipe.accepts(input)) {
            staged.push_back(std::move(input));
            continue;
        }
        // The hint counts only if the recipe lists it. Otherwise the first listed input serves,
        // and there is one, because an empty list was handled above.
        std::string ext = fromHint && recipe.inputs.count(fromHint->raw) ? fromHint->raw : *recipe.inputs.begin();
        // A folder per input keeps equal stems apart: a.x and a.y would otherwise share one staged
        // name.
        fs::path in = folder / ("in" + std::to_string(index));
        fs::create_directory(in);
        fs::path renamed = in / (input.stem().string() + "." + ext);
        stage(input, renamed, linkable);
        staged.push_back(std::move(renamed));
    }
    const fs::path out = folder / "out";
    fs::create_directory(out);

    CancelQuery cancelled = TokenQuery{&cancel};
    ProgressSink report = [&progress](double fraction) {
        if (progress) progress(fraction);
    };
    fs::path result = recipe.run(staged, runOptions(options, out), cancelled, report);
    // Comes before the output is touched, so a cancelled run leaves what was there.
    cancel.check();

    std::error_code error;
    // Looks at a link itself, so even a dangling one counts as present and is replaced, not
    // followed.
    auto present = fs::symlink_status(output, error);
    if (fs::exists(present)) {
        if (fs::is_directory(present) && recipe.folderOutput) {
            std::vector<fs::path> entries;
            // Listed in full first, since the moves below change the folder being read.
            for (const auto& entry : fs::directory_iterator(result)) entries.push_back(entry.path());
            std::sort(entries.begin(), entries.end());
            for (const auto& entry : entries) SafeMove::move(entry, output / entry.filename());
            return {output};
        }
        fs::remove_all(output);
    }
    if (output.has_parent_path()) fs::create_directories(output.parent_path());
    SafeMove::move(result, output);
    return {output};
}

} // namespace KestCore::LegacyRun
