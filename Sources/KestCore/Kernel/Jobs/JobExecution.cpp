/*
 * Runs one queued job from opening its work folder to closing it. execute sends the inputs either
 * through the per-file path or through one batch engine, may pack the results into a single
 * archive, and turns whatever was thrown into file states and messages. On the per-file path a
 * route is planned for each input, its engines are run hop by hop inside the work folder, and the
 * last hop's files are placed under reserved names; a batch places its result through the same
 * step. Work items on several threads share the job, so its leases, reserved names and created
 * folders are touched under the queue's bookkeeping lock. Results stay in the work folder until
 * they are placed, and that folder is removed before the job closes.
 */
#include "KestCore/Kernel/Jobs/JobExecution.hpp"

#include "KestCore/Kernel/Library/PresetAvailability.hpp"
#include "KestCore/Kernel/Model/FormatRegistry.hpp"
#include "KestCore/Kernel/Options/MergeOptions.hpp"
#include "KestCore/Platform/Files/FileIO.hpp"
#include "KestCore/Platform/Files/SafeMove.hpp"
#include "KestCore/Platform/Base/WorkError.hpp"
#include "KestCore/Platform/Text/UUID.hpp"
#include "KestCore/Platform/Text/Unicode.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace KestCore {

namespace {

// This text and the next are set as a placement's message rather than thrown, so a file left
// without outputs ends as skipped and not as failed.
constexpr const char* notSmallerText = "원본보다 작아지지 않아 건너뛰었어요";
constexpr const char* nameTakenText = "같은 이름의 파일이 있어 건너뛰었어요";
constexpr const char* noResultText = "엔진이 결과 파일을 만들지 못했어요.";
// Names taken by other processes while placing one result, before it fails.
constexpr int maxPlaceAttempts = 64;
constexpr const char* notForThisText = "이 파일에는 쓸 수 없어요.";

// An empty result sends codeText to the system's own description of the code, so a code without a
// case here still gives a readable message.
std::optional<std::string> platformText(int code) {
    switch (code) {
    case ENOENT: return "파일을 찾을 수 없어요.";
    case EACCES:
    case EPERM: return "폴더 접근 권한이 없어요.";
    case ENOSPC:
    case EDQUOT: return "저장 공간이 부족해요.";
    case EROFS: return "읽기 전용 위치라 저장할 수 없어요.";
    default: return std::nullopt;
    }
}

std::string fallbackText(const std::string& description) { return "변환하지 못했어요. (" + description + ")"; }

std::string codeText(int code) {
    if (auto text = platformText(code)) return *text;
    return fallbackText(std::generic_category().message(code));
}

// Rethrowing is the way to learn the type behind an exception_ptr. The pointer must hold an
// exception, since rethrowing a null one is undefined.
bool isCancellation(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const CancelledError&) {
        return true;
    } catch (...) {
        return false;
    }
}

// The last path component without its extension; a folder given with a
// trailing separator counts by its own name.
std::string baseName(const fs::path& path) {
    fs::path p = path;
    // "/a/b/" has no filename part; its parent path is "/a/b", which gives "b".
    if (!p.has_filename() && p.has_parent_path()) p = p.parent_path();
    return p.stem().string();
}

// A folder unpacked from "slip.tar.gz" is "slip": a two-part extension the
// formats know goes whole.
std::string unpackedName(const fs::path& path) {
    const std::string stem = baseName(path);
    const fs::path inner(stem);
    if (!inner.has_extension()) return stem;
    // For "slip.tar.gz" the stem is "slip.tar" and the pair is "tar.gz"; if the registry knows
    // that pair, "slip" is returned. For "notes.v2.zip" the pair is "v2.zip", and unless that is a
    // known extension the name stays "notes.v2".
    const std::string pair = inner.extension().string().substr(1) + path.extension().string();
    const auto& known = FormatRegistry::shared().byExtension();
    return known.contains(Unicode::lowercase(pair)) ? inner.stem().string() : stem;
}

// The notes of one file's result, one sentence after another.
std::string joinedNotes(const std::vector<std::string>& notes) {
    std::string text;
    for (const std::string& note : notes) text += (text.empty() ? "" : " ") + note;
    return text;
}

std::string extensionText(const fs::path& path) {
    std::string ext = path.extension().string();
    // The extension comes with its dot, which is cut off here. The test for empty is needed
    // because a file without an extension would otherwise lose the first character of its own
    // absence: substr(1) throws on an empty string.
    return ext.empty() ? ext : ext.substr(1);
}

// A signed file's inner name already carries the result's extension
// (Contract.pdf.p7m to pdf); it is not given that extension twice. Other
// inputs keep their whole base name, which name patterns rely on. A plain
// folder has no extension: "v1.2" packs to "v1.2.zip", not "v1.zip".
std::string resultName(const fs::path& input, std::string_view ext) {
    // symlink_status does not follow links, so a link to a folder is named like a file. A
    // directory that the registry knows as some other format also goes on to the code below.
    if (std::error_code error; fs::is_directory(fs::symlink_status(input, error)) &&
                               FormatRegistry::shared().formatFor(input) == FormatID::folder) {
        const fs::path named = input.has_filename() ? input : input.parent_path();
        return named.filename().string();
    }
    std::string name = baseName(input);
    const std::string wanted = Unicode::lowercase(ext);
    // The length test leaves at least one character before the dot, so the name cannot become
    // empty and the index below cannot wrap around.
    if (wanted.empty() || Unicode::lowercase(extensionText(input)) != "p7m" || name.size() <= wanted.size() + 1)
        return name;
    // With "Contract.pdf" and "pdf" the dot is looked for at 12 - 3 - 1 = 8, and cutting there
    // leaves "Contract".
    const std::size_t dot = name.size() - wanted.size() - 1;
    if (name[dot] == '.' && Unicode::lowercase(std::string_view(name).substr(dot + 1)) == wanted) name.resize(dot);
    return name;
}

// A copy can be named by the preset's kind or by its batch value. Either way no engine runs and
// the input itself is handed to place.
bool isCopyAction(const Preset& preset) {
    return preset.kind == PresetKind::copyToFolder || preset.batch == BatchKind::copyToFolder;
}

bool isFolder(const fs::path& path) {
    std::error_code error;
    // A link to a folder is not a folder here, and neither is a path that cannot be looked at.
    return fs::is_directory(fs::symlink_status(path, error));
}

// An engine's list of outputs is not taken at its word: paths with nothing behind them are
// dropped, and the order of the rest is kept.
std::vector<fs::path> existing(const std::vector<fs::path>& paths) {
    std::vector<fs::path> kept;
    for (const auto& path : paths)
        if (SafeMove::exists(path)) kept.push_back(path);
    return kept;
}

// Results are written without fsync; each is made durable once, where it is
// placed. Moved within its volume a result is only renamed, so its data is
// synced first; a copy (across volumes, too) is synced as it is written.
bool renamedInto(const fs::path& result, dev_t folderDevice) {
    struct stat from {};
    // A result that cannot be looked at, or is a folder, counts as not renamed, so no sync is
    // tried and no error is raised here.
    if (::lstat(result.c_str(), &from) != 0 || S_ISDIR(from.st_mode)) return false;
    // For a link it is the device of the file it points to that is compared, and a dangling link
    // gives false.
    if (S_ISLNK(from.st_mode) && ::stat(result.c_str(), &from) != 0) return false;
    return from.st_dev == folderDevice;
}

bool renamedInto(const fs::path& result, const fs::path& folder) {
    struct stat to {};
    // stat follows links, so a destination folder that is itself a link counts by the volume it
    // leads to.
    return ::stat(folder.c_str(), &to) == 0 && renamedInto(result, to.st_dev);
}

void syncBeforeMove(const fs::path& result, const fs::path& folder) {
    if (!renamedInto(result, folder)) return;
    // The error number travels in the FileError, which lets message choose its text by code, such
    // as the one for a full disk.
    if (const int error = FileIO::syncFile(result); error != 0) throw FileError(FileIO::describe(result, error), error);
}

// The results of one file that are renamed into their folders, synced all at
// once before the first is renamed: still nothing half-written under a final
// name after a crash, for one journal commit instead of one a result.
void syncBeforeMoving(const std::vector<std::pair<fs::path, fs::path>>& moves) {
    std::vector<fs::path> files;
    // Each folder is looked at once, however many results go there.
    std::map<fs::path, std::optional<dev_t>> devices;
    for (const auto& [result, folder] : moves) {
        // The entry is first made without a device, and fresh is true only for that first visit. A
        // folder that could not be looked at keeps its empty entry, and results bound for it are
        // left out of the sync.
        const auto [at, fresh] = devices.try_emplace(folder);
        if (struct stat to {}; fresh && ::stat(folder.c_str(), &to) == 0) at->second = to.st_dev;
        if (at->second && renamedInto(result, *at->second)) files.push_back(result);
    }
    fs::path failed;
    if (const int error = FileIO::syncFiles(files, &failed); error != 0)
        throw FileError(FileIO::describe(failed, error), error);
}

void removeQuietly(const fs::path& path) {
    std::error_code ignored;
    fs::remove_all(path, ignored);
}

// Work items of one job still running; waited for without limit.
class Group {
public:
    void enter() {
        // Must be called before the item is handed to a worker. Counted inside the item instead,
        // wait could see zero and return while items were still queued.
        std::lock_guard hold(lock_);
        ++count_;
    }
    void leave() {
        std::lock_guard hold(lock_);
        // Notified with the lock still held: the waiter has this object on its stack and cannot
        // return and destroy it before notify_all is done.
        if (--count_ == 0) done_.notify_all();
    }
    void wait() {
        std::unique_lock hold(lock_);
        done_.wait(hold, [&] { return count_ == 0; });
    }

private:
    std::mutex lock_;
    std::condition_variable done_;
    int count_ = 0;
};

// Removes everything in `folder` but the entry named `kept`; false on any failure.
bool clearFolder(const fs::path& folder, const char* kept) {
    std::error_code error;
    // The entries are gathered first and removed afterwards, because deleting from a folder during
    // its listing leaves open what the iterator still shows. With a null `kept` everything goes.
    std::vector<fs::path> entries;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
        if (!kept || it->path().filename() != kept) entries.push_back(it->path());
    if (error) return false;
    for (const auto& entry : entries)
        if (fs::remove_all(entry, error) == static_cast<std::uintmax_t>(-1) || error) return false;
    return true;
}

} // namespace

// ---- Spare file folders ----

bool JobExecution::SpareFolders::take(const fs::path& folder) {
    // Hands over an emptied folder by renaming it to the wanted path. False means that the caller
    // must create the folder itself.
    fs::path spare;
    {
        std::lock_guard hold(lock_);
        if (spare_.empty()) return false;
        // Only the list is changed under the lock; the rename runs outside it, and no other thread
        // can get the same spare once it has been taken off.
        spare = std::move(spare_.back());
        spare_.pop_back();
    }
    if (::rename(spare.c_str(), folder.c_str()) == 0) return true;
    removeQuietly(spare);
    return false;
}

void JobExecution::SpareFolders::keep(const fs::path& folder) {
    bool room = false;
    {
        std::lock_guard hold(lock_);
        // Folders still being emptied count against the limit, since several items may be here at
        // once. With a limit of 8, six spares and one being emptied there is room for one more,
        // and the next caller finds 6 + 2 = 8 and none. A limit of 0 keeps nothing.
        room = spare_.size() + emptying_ < limit_;
        if (room) ++emptying_;
    }
    // Renamed once emptied, so that no finished file's folder stays under its name.
    const fs::path hop = folder / "s0-0", scratch = hop / ".work";
    // "f12" becomes "spare-f12". Each index is used for one file of the job, so two spares cannot
    // meet under one name.
    const fs::path spare = folder.parent_path() / ("spare-" + folder.filename().string());
    // What survives is the skeleton "s0-0/.work", which the first hop of the next file needs
    // anyway. The rename comes last in the chain, so a folder that could be cleared only in part
    // is not offered for reuse.
    const bool kept = room && isFolder(hop) && isFolder(scratch) && clearFolder(folder, "s0-0") &&
                      clearFolder(hop, ".work") && clearFolder(scratch, nullptr) &&
                      ::rename(folder.c_str(), spare.c_str()) == 0;
    // The place taken above is given back whether or not the clearing worked, or the limit would
    // shrink with each failure.
    if (room) {
        std::lock_guard hold(lock_);
        --emptying_;
        if (kept) spare_.push_back(spare);
    }
    if (!kept) removeQuietly(folder);
}

// ---- Texts for errors ----

std::string JobExecution::message(const std::exception& error) {
    // The cases are tried in turn and the first match wins; what() is used only when none gives a
    // text of its own.
    if (dynamic_cast<const CancelledError*>(&error)) return "취소됨";
    if (auto* file = dynamic_cast<const FileError*>(&error)) return codeText(file->code);
    if (auto* user = dynamic_cast<const UserError*>(&error)) return user->message();
    if (auto* system = dynamic_cast<const std::system_error*>(&error)) {
        const auto& category = system->code().category();
        // Numbers from other categories are not errno values: a 2 there would be shown as a
        // missing file if it went through codeText.
        if (category == std::generic_category() || category == std::system_category())
            return codeText(system->code().value());
    }
    return fallbackText(error.what());
}

std::string JobExecution::message(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& known) {
        return message(known);
    } catch (...) {
        // Reached by thrown objects that do not derive from std::exception and so have no what().
        return fallbackText("알 수 없는 오류");
    }
}

// ---- The job ----

void JobExecution::execute(const JobRef& job) {
    const Preset& preset = job->request.preset;
    try {
        // Opened inside the try block, so that a failure here also ends in a message and in the
        // closing steps below.
        fs::path work = queue_.openWorkFolder(job);
        if (preset.kind == PresetKind::group) throw WorkError("그룹 칸은 바로 실행할 수 없어요.");
        if (preset.kind == PresetKind::tool) throw WorkError("도구 창에서 실행하세요.");
        if (job->request.files.empty()) throw WorkError("파일이 없어요.");
        // Copying to a folder is a batch kind by name, but needs no common engine and so is done
        // file by file.
        if (!preset.batch || *preset.batch == BatchKind::copyToFolder) runPerFile(job, work);
        else runBatch(job, *preset.batch, work);
        // Reached only when the path above did not throw. A single failed file does not prevent
        // it, because processFile keeps its errors to itself.
        if (preset.output.zipResult && !job->token->isCancelled()) zipResults(job, work);
    } catch (...) {
        auto error = std::current_exception();
        std::string text = message(error);
        // Work stopped by a cancel may end in some other error, so the token is asked as well as
        // the exception type.
        bool cancelled = isCancellation(error) || job->token->isCancelled();
        queue_.change(job, [&](JobSnapshot& s) {
            if (!cancelled) s.message = text;
            for (auto& file : s.files) {
                // Files that had already ended keep their state and their message; only the rest
                // take on the job's error.
                if (isFinished(file.state)) continue;
                file.state = cancelled ? FileState::cancelled : FileState::failed;
                file.message = text;
            }
        });
    }
    // These steps run after success and failure alike. runPerFile waits for its items before it
    // returns, so none of them is still writing to the work folder.
    queue_.removeWorkFolder(job);
    removeEmptyDirectories(job);
    queue_.close(job, false);
}

OutputContext JobExecution::contextFor(const JobRequest& request, std::int64_t resultCount) const {
    // Without a root in the request, the common parent of its files stands in for it. The per-file
    // path passes the number of files as the count, a batch passes 1.
    auto root = request.root ? request.root : commonParent(request.files);
    return OutputContext(queue_.appDefault(), resultCount, root, request.askedFolder);
}

void JobExecution::runPerFile(const JobRef& job, const fs::path& work) {
    const JobRequest& request = job->request;
    const auto& registry = *queue_.registry();
    // Taken once: engines that change later do not change a running job.
    const RoutePlanner planner = job->engines ? job->engines->planner : registry.planner();
    const EngineSnapshot engines = job->engines ? job->engines->snapshot : registry.onDemand();
    const OutputContext context = contextFor(request, static_cast<std::int64_t>(request.files.size()));

    // A file holds a conversion permit only while it converts: placing its
    // result is mostly waiting for the disk, and the next file's conversion
    // runs meanwhile. At most as many files again wait for or do placement.
    const int parallel = queue_.configuration().maxFileParallel;
    // Gates of their own: a cancel wakes the dispatcher waiting for one.
    const auto converting = Gate::make(parallel);
    // With 4 files converting at a time, up to 8 are in flight, counting those that place their
    // results.
    const auto inFlight = Gate::make(2 * parallel);
    // A job of one file gets the limit 0, since no later file could use its folder. Otherwise the
    // limit equals the number of files that can be in flight.
    SpareFolders spares(request.files.size() > 1 ? 2 * static_cast<std::size_t>(parallel) : 0);
    Group group;
    for (std::size_t index = 0; index < request.files.size(); ++index) {
        // Files never started stay pending; close marks them cancelled.
        LeaseRef place, conversion;
        try {
            // The place is taken first, so that a conversion permit is not held idle while waiting
            // for one. A cancel during the second wait must give the first lease back, which the
            // handler does.
            place = inFlight->acquire(*job->token);
            conversion = converting->acquire(*job->token);
        } catch (const CancelledError&) {
            if (place) place->release();
            break;
        }
        // Counted before the hand-over; the matching leave is the last step of the item.
        group.enter();
        // The item refers to locals of this function, which stay alive because of the wait at its
        // end. The index and the leases are copied, since they belong to one turn of the loop.
        auto item = [&, job, index, place, conversion] {
            const fs::path folder = work / ("f" + std::to_string(index));
            auto giveBack = [&] { conversion->release(); };
            try {
                processFile(job, static_cast<int>(index), folder, planner, engines, queue_.names(), context, giveBack,
                            &spares);
            } catch (...) {}
            // After a finished conversion giveBack has already released this lease; here the files
            // that were skipped or failed earlier are covered. Releasing it twice must therefore
            // stay harmless.
            conversion->release();
            place->release();
            // The file has ended; the next one starts while its folder is
            // emptied. Kept to the job's end, a large batch's folders would go
            // one after another while the processors wait.
            if (job->token->isCancelled()) removeQuietly(folder);
            else spares.keep(folder);
            // Nothing of the enclosing function may be used after this: the wait can end at once
            // and take the group and the spares with it.
            group.leave();
        };
        // A job of one file runs it on its own thread (which has the engines'
        // stack size): a hand-over to a pool thread would only add a thread
        // start and a wake-up to a short conversion.
        if (request.files.size() == 1) {
            item();
            continue;
        }
        try {
            queue_.workers().post(item);
        } catch (const std::system_error&) {
            // When the pool cannot start a thread the item runs on the dispatcher, so its leases
            // and its count in the group are still given back.
            item();
        }
    }
    group.wait();
}

void JobExecution::processFile(const JobRef& job, int index, const fs::path& folder, const RoutePlanner& planner,
                               const EngineSnapshot& engines, NameReserver& reserver, const OutputContext& context,
                               const std::function<void()>& converted, SpareFolders* spares) {
    const Preset& preset = job->request.preset;
    const fs::path input = job->request.files[static_cast<std::size_t>(index)];
    // The job may have been cancelled while this item waited for a worker; then nothing is
    // started.
    if (job->token->isCancelled()) {
        queue_.changeFile(job, index, [](FileSnapshot& f) { f.state = FileState::cancelled; });
        return;
    }
    queue_.changeFile(job, index, [](FileSnapshot& f) { f.state = FileState::running; });

    // Filled by place as it goes, so that the handler below knows what to remove even if place
    // throws halfway through several results.
    std::vector<fs::path> placed;
    auto notes = std::make_shared<std::vector<std::string>>();
    try {
        if (!SafeMove::exists(input)) throw WorkError("원본 파일을 찾을 수 없어요.");
        std::vector<fs::path> produced;
        if (isCopyAction(preset)) {
            // The input stands as its own result, so place works with the user's file directly and
            // copies or moves it from there.
            produced = {input};
        } else {
            auto planned = route(input, preset, planner, engines);
            // No route means that the file already is what was asked for. It ends as skipped,
            // before any folder is made for it.
            if (!planned) {
                queue_.changeFile(job, index, [](FileSnapshot& f) {
                    f.state = FileState::skipped;
                    f.message = "이미 같은 형식이에요";
                    f.progress = 1;
                });
                return;
            }
            // Without a spare the folder is made new. Either way run finds an existing folder to
            // put its hops in.
            if (!spares || !spares->take(folder)) fs::create_directories(folder);
            produced = run(
                *planned, input, plannerTarget(preset, formatOf(input)).options, folder, *job->token, job,
                [&](double fraction) { queue_.report(job, index, 0.95 * fraction); }, notes);
        }
        // The conversion permit goes back before the placing starts, which lets the next file
        // convert while this one waits for the disk.
        if (converted) converted();
        job->token->check();
        Placement placement = place(produced, input, index, job, reserver, context, placed);
        queue_.changeFile(job, index, [&](FileSnapshot& f) {
            f.outputs = placement.outputs;
            f.state = placement.outputs.empty() ? FileState::skipped : FileState::done;
            f.message = placement.message;
            // Notes from the engines are shown only with a result. They follow the placement's own
            // message, which exists beside outputs when an original's name could not be taken
            // again.
            if (!placement.outputs.empty() && !notes->empty())
                f.message = f.message ? *f.message + " " + joinedNotes(*notes) : joinedNotes(*notes);
            f.progress = 1;
        });
    } catch (...) {
        auto error = std::current_exception();
        // A file is placed whole or not at all: if the third of five results fails, the first two
        // are removed and their names are free again.
        for (const auto& url : placed) {
            removeQuietly(url);
            reserver.release(url);
        }
        bool cancelled = isCancellation(error) || job->token->isCancelled();
        std::string text = message(error);
        queue_.changeFile(job, index, [&](FileSnapshot& f) {
            f.state = cancelled ? FileState::cancelled : FileState::failed;
            f.message = text;
        });
    }
}

FormatID JobExecution::formatOf(const fs::path& input) const {
    const auto& formats = queue_.formats();
    // The registry's answer for the file comes first; a file it cannot place goes by its
    // normalized extension.
    if (auto known = formats.formatFor(input)) return *known;
    return formats.normalize(input.extension().string());
}

std::optional<ConversionRoute> JobExecution::route(const fs::path& input, const Preset& preset,
                                                   const RoutePlanner& planner, const EngineSnapshot& engines) const {
    FormatID source = formatOf(input);
    if (preset.recipe) {
        // A recipe brings its own check, so the planner is not asked. The check must yield a
        // route; if that is not usable as it stands, the state of its tool decides whether it runs
        // or which reason is shown.
        auto check = checkRecipe(*preset.recipe, source);
        if (!check || !check->route) throw WorkError(notForThisText);
        if (check->usable) return check->route;
        if (!check->toolStatus) throw WorkError("이 컴퓨터에서 쓸 수 없어요");
        if (check->toolStatus->available) return check->route;
        throw WorkError(check->toolStatus->reason.value_or("필요한 엔진이 없어요."));
    }
    const PlannerTarget asked = plannerTarget(preset, source);
    const FormatID& target = asked.format;
    // All three conditions are needed for there to be nothing to do: with any option changed,
    // converting a format to itself is still real work.
    if (target == source && asked.mode == EdgeMode::convert && preset.options == PresetOptions()) return std::nullopt;
    if (auto found = planner.planByStatus(source, target, asked.mode, engines.lookup())) return found;
    // Planned a second time as if all engines were installed, only to explain the failure. A route
    // found this way leads to the name of what is missing; none at all means that the file does
    // not fit.
    auto assumed = planner.planAssumingInstalledByStatus(source, target, asked.mode, engines.lookup());
    if (!assumed) throw WorkError(notForThisText);
    if (auto reason = missingEngineReason(assumed->route, engines)) throw WorkError(*reason);
    throw WorkError(notForThisText);
}

// ---- The route runner ----

LeaseRef JobExecution::lease(Gate& gate, const JobRef& job, CancelToken& token) {
    // Waits for the engine's permit and records a way to release it with the job. Without a job
    // the permit is simply returned, unrecorded.
    LeaseRef held = gate.acquire(token);
    if (!job) return held;
    bool closed;
    {
        std::lock_guard hold(queue_.bookkeepingLock());
        // The test and the entry share one hold of the lock, so the job cannot be marked closed
        // under it between the two. The key is the lease's address, which stays unique because the
        // stored function keeps the lease alive.
        closed = job->closed;
        if (!closed) job->leases[reinterpret_cast<std::uintptr_t>(held.get())] = [held] { held->release(); };
    }
    if (closed) {
        // A permit that arrives after the job has closed is not recorded anywhere, so it has to be
        // given back here before the throw.
        held->release();
        throw CancelledError();
    }
    return held;
}

void JobExecution::releaseLease(const JobRef& job, const LeaseRef& held) {
    if (job) {
        std::lock_guard hold(queue_.bookkeepingLock());
        // Taken off the job's list first and released after the lock is free. The caller's
        // reference keeps the lease alive when the stored function goes, and erasing a key that is
        // no longer there does nothing.
        job->leases.erase(reinterpret_cast<std::uintptr_t>(held.get()));
    }
    held->release();
}

std::vector<fs::path> JobExecution::run(const ConversionRoute& route, const fs::path& input,
                                        const PresetOptions& options, const fs::path& work, CancelToken& token,
                                        const JobRef& job, const std::function<void(double)>& progress,
                                        const std::shared_ptr<std::vector<std::string>>& notes) {
    const FormatID original = route.from();
    const std::string stem = baseName(input);
    const double hops = static_cast<double>(route.steps.size());
    // Holds the input of the coming step. A route without steps returns the input path itself.
    std::vector<fs::path> current{input};
    for (std::size_t i = 0; i < route.steps.size(); ++i) {
        const RouteStep& step = route.steps[i];
        token.check();
        std::vector<fs::path> outputs;
        const std::size_t n = current.size();
        for (std::size_t j = 0; j < n; ++j) {
            const fs::path& source = current[j];
            // Each source has its own folder in each step, so equal names do not collide. The
            // first is "s0-0", the one that SpareFolders keeps, and making it again when it
            // already exists is no error.
            fs::path hop = work / ("s" + std::to_string(i) + "-" + std::to_string(j));
            fs::create_directories(hop / ".work");
            // Cut as the result's name will be: a stem that fills a whole file
            // name would leave no room for another extension here.
            std::string base = NamePattern::shortened(n < 2 ? stem : baseName(source));
            fs::path planned;
            // An engine that unpacks is given a folder that already exists, named without the
            // archive's extension. While a single file runs through the route, names come from the
            // original input; once there are several, each source gives its own.
            if (step.edge.to == FormatID::folder) {
                planned = hop / NamePattern::shortened(n < 2 ? unpackedName(input) : unpackedName(source));
                fs::create_directory(planned);
            } else {
                planned = hop / (base + "." + step.edge.to.raw);
            }
            ConvertRequest request{source, planned, step.edge, original, options, hop / ".work", nullptr, notes};
            auto gate = queue_.gate(*step.engine);
            // The permit belongs to this one engine and is held for one conversion, so each way
            // out below has to release it.
            LeaseRef held = lease(*gate, job, token);
            std::vector<fs::path> produced;
            try {
                produced = step.engine->convert(
                    request,
                    [&, i, j, n](double p) {
                        double limited = p > 0 ? std::min(p, 1.0) : 0.0; // NaN counts as 0
                        // Steps count equally, and so do the sources within a step. In the second
                        // of two steps, halfway through the second of two sources, this gives (1 +
                        // (1 + 0.5) / 2) / 2 = 0.875.
                        if (progress)
                            progress((static_cast<double>(i) + (static_cast<double>(j) + limited) / n) / hops);
                    },
                    token);
            } catch (...) {
                releaseLease(job, held);
                throw;
            }
            // An engine may return normally although a cancel came in; its output is then not
            // used.
            if (token.isCancelled()) {
                releaseLease(job, held);
                throw CancelledError();
            }
            auto kept = existing(produced);
            releaseLease(job, held);
            // One source without a result fails the whole route, even if the others produced
            // files.
            if (kept.empty()) throw WorkError(noResultText);
            outputs.insert(outputs.end(), kept.begin(), kept.end());
        }
        // All outputs of a step become sources of the next: an input split into three files is
        // converted three times there.
        current = std::move(outputs);
        if (progress) progress(static_cast<double>(i + 1) / hops);
    }
    return current;
}

// ---- Placing results ----

void JobExecution::makeDirectory(const fs::path& folder, const JobRef& job) {
    fs::path target = folder.lexically_normal();
    // "out/" would otherwise end in an empty component and count as one level too many.
    if (target.has_parent_path() && !target.has_filename()) target = target.parent_path();
    if (SafeMove::exists(target)) return;
    std::vector<fs::path> missing;
    // The missing levels are noted before they are made, since afterwards they look like any other
    // folder. For "/a/b/c" where only "/a" exists these are "/a/b/c" and "/a/b". The walk stops
    // before the root or a lone first component.
    for (fs::path at = target; std::distance(at.begin(), at.end()) >= 2 && !SafeMove::exists(at); at = at.parent_path())
        missing.push_back(at);
    fs::create_directories(target);
    // Two files may both note the same folder; removeEmptyDirectories copes with duplicates.
    std::lock_guard hold(queue_.bookkeepingLock());
    job->createdDirectories.insert(job->createdDirectories.end(), missing.begin(), missing.end());
}

// Gives results their final names, either in the input's own place or one by one in the rule's
// folder. Outputs are empty when everything was skipped. Paths also go into `placed`, except when
// the input is replaced, so that a caller's cleanup cannot touch the file that took its place.
JobExecution::Placement JobExecution::place(const std::vector<fs::path>& results, const fs::path& input, int index,
                                            const JobRef& job, NameReserver& reserver, const OutputContext& context,
                                            std::vector<fs::path>& placed) {
    const Preset& preset = job->request.preset;
    const OutputRule& rule = preset.output;
    const bool copyAction = isCopyAction(preset);
    const bool keepDates = queue_.keepDatesAlways() || rule.keepDates;
    const auto& trash = queue_.configuration().fileOps.trash;
    // Names are noted with the job as soon as they are reserved, before anything is written to
    // them.
    auto reserved = [&](const fs::path& url) {
        std::lock_guard hold(queue_.bookkeepingLock());
        job->reservedNames.push_back(url);
    };

    if (!copyAction && results.size() == 1 && rule.canReplace(input, results.front().extension().string())) {
        const fs::path& result = results.front();
        if (rule.onlyIfSmaller && FileOps::size(result) >= FileOps::size(input)) return {{}, notSmallerText};
        // The result waits beside the input, on its volume, before the input
        // goes: once the input is in the Trash, only a rename remains, and a
        // failed rename still leaves the result in the user's folder.
        const fs::path folder = input.parent_path();
        // The UUID keeps the waiting name apart from those of other files, and the input's
        // extension is already the one it will end with.
        const fs::path hidden = folder / (".kestrand-" + makeUUID() + input.extension().string());
        syncBeforeMove(result, folder);
        SafeMove::move(result, hidden);
        try {
            trash(input);
        } catch (...) {
            // The input is still in its place at this point, so the waiting result can go and the
            // error is passed on.
            removeQuietly(hidden);
            throw;
        }
        if (SafeMove::rename(hidden, input) == 0) {
            FileIO::syncFolder(folder);
            return {{input}, std::nullopt};
        }
        // If no attempt below succeeds, the result is reported under its waiting name, because the
        // original is already in the Trash and this file must not be lost.
        fs::path kept = hidden;
        for (int attempt = 1; attempt <= maxPlaceAttempts; ++attempt) {
            auto outcome = reserver.reserve(folder, baseName(input), extensionText(input), ConflictPolicy::rename);
            if (outcome.kind != NameReserver::Outcome::Kind::use) break;
            reserved(outcome.url);
            const int error = SafeMove::rename(hidden, outcome.url);
            if (error == 0) {
                kept = outcome.url;
                reserver.placed(kept);
            }
            // Only a name taken in the meantime is worth another try. The folder's listing is then
            // out of date and is dropped before the next name is reserved.
            if (error != EEXIST) break;
            reserver.forget(folder);
        }
        FileIO::syncFolder(folder);
        return {{kept}, "원본 자리에 놓지 못해 다른 이름으로 저장했어요: " + kept.filename().string()};
    }

    // Converted files are moved out of the work folder. For a copy action the source is the user's
    // own file, which is moved only if the rule says so.
    const bool move = !copyAction || rule.moveInsteadOfCopy;
    const bool copyDates = !copyAction && keepDates;
    // A copy is as large as its input, so the test would skip every copied file.
    const bool sizeTest = !copyAction && rule.onlyIfSmaller;
    const std::int64_t count = static_cast<std::int64_t>(job->request.files.size());
    Placement placement;
    // Each placed file is synced as it goes; each folder's new names once,
    // when the last is placed or a failure ends the loop.
    struct FolderSync {
        std::vector<fs::path> folders;
        void flush() {
            // Clearing the list lets the destructor run after the regular flush without syncing
            // the folders again.
            for (const fs::path& folder : folders) FileIO::syncFolder(folder);
            folders.clear();
        }
        ~FolderSync() { flush(); }
    } synced;
    if (move && results.size() > 1) {
        // All of one file's results go to one folder, made here once.
        const fs::path directory = rule.directory(input, context);
        std::vector<std::pair<fs::path, fs::path>> moves;
        for (const auto& result : results) {
            // The same test as in the loop below, so that results about to be skipped are not
            // synced.
            if (sizeTest && !isFolder(result) && FileOps::size(result) >= FileOps::size(input)) continue;
            moves.emplace_back(result, directory);
        }
        // The folder has to exist before the sync, which compares its volume with that of each
        // result.
        if (!moves.empty()) makeDirectory(directory, job);
        syncBeforeMoving(moves);
    }
    for (const auto& result : results) {
        // A cancel between two results throws, and the caller then removes those already placed.
        job->token->check();
        const bool folderResult = isFolder(result);
        if (sizeTest && !folderResult && FileOps::size(result) >= FileOps::size(input)) {
            placement.message = notSmallerText;
            continue;
        }
        fs::path directory = rule.directory(input, context);
        makeDirectory(directory, job);
        NameTokens tokens;
        tokens.ext = folderResult ? std::string() : extensionText(result);
        // A single result is named after the input; with several, each keeps the name its engine
        // gave it, which tells them apart.
        if (folderResult) tokens.name = unpackedName(results.size() == 1 ? input : result);
        else tokens.name = results.size() == 1 ? resultName(input, tokens.ext) : baseName(result);
        tokens.preset = preset.shortName;
        tokens.date = std::chrono::system_clock::now();
        tokens.index = index + 1;
        tokens.count = count;
        std::string stem = NamePattern::render(rule.pattern, tokens, rule.renameSteps);
        ConflictPolicy conflict = rule.conflict;
        std::optional<fs::path> target;
        for (int attempt = 1; !target; ++attempt) {
            auto outcome = reserver.reserve(directory, stem, tokens.ext, conflict);
            // Leaves the target empty, which is read below as a name that was taken.
            if (outcome.kind == NameReserver::Outcome::Kind::skip) break;
            reserved(outcome.url);
            // Only the overwrite policy hands out a taken name; what held it goes
            // to the Trash. Under the others, a file there now is another
            // process's result of a moment ago, and stays.
            if (conflict == ConflictPolicy::overwrite && SafeMove::exists(outcome.url)) trash(outcome.url);
            try {
                if (move) {
                    // With several results this was done for all of them before the loop.
                    if (results.size() == 1) syncBeforeMove(result, outcome.url.parent_path());
                    SafeMove::move(result, outcome.url);
                } else {
                    SafeMove::copy(result, outcome.url);
                }
                target = outcome.url;
                reserver.placed(*target);
            } catch (const FileError& error) {
                // Another process took the name after the folder was listed:
                // its file stays, and this result takes the next name.
                if (error.code != EEXIST || attempt >= maxPlaceAttempts) throw;
                reserver.forget(directory);
                // The name has been cleared once already. Under the overwrite policy the next turn
                // would send the other process's new file to the Trash.
                if (conflict == ConflictPolicy::overwrite) conflict = ConflictPolicy::rename;
            }
        }
        if (!target) {
            placement.message = nameTakenText;
            continue;
        }
        if (std::find(synced.folders.begin(), synced.folders.end(), target->parent_path()) == synced.folders.end())
            synced.folders.push_back(target->parent_path());
        // Recorded before the dates are copied, so that a failure there still lets the caller
        // remove the file.
        placed.push_back(*target);
        if (copyDates) FileOps::copyDates(input, *target);
        placement.outputs.push_back(*target);
    }
    // The results are durable before the input goes.
    synced.flush();
    if (!copyAction && rule.trashOriginal && !placement.outputs.empty()) trash(input);
    // A reason for skipping is kept only when nothing was placed; if some of several results were
    // skipped, the file simply counts as done.
    if (!placement.outputs.empty()) placement.message.reset();
    return placement;
}

// ---- Batches and zipped results ----

void JobExecution::runBatch(const JobRef& job, BatchKind kind, const fs::path& work) {
    const JobRequest& request = job->request;
    const Preset& preset = request.preset;
    // The first file in this order gives the result its name and its folder, so the sorting
    // matters even to engines that do not care about order.
    const std::vector<fs::path> sorted =
        preset.options.merge ? MergeRules::order(preset.options.merge->sort, request.files) : request.files;
    for (std::size_t i = 0; i < request.files.size(); ++i)
        queue_.changeFile(job, static_cast<int>(i), [](FileSnapshot& f) { f.state = FileState::running; });

    std::vector<FormatID> formats;
    for (const auto& input : sorted) formats.push_back(formatOf(input));
    const auto& registry = *queue_.registry();
    BatchEngineRef engine = registry.batchEngine(kind, formats);
    std::vector<fs::path> inputs = sorted;
    // When no engine takes this mix of formats, one for the kind's natural input is looked up, and
    // each file it does not accept is converted to that format first. An empty set of accepted
    // formats means here that nothing needs converting.
    if (!engine) {
        if (auto natural = batchNaturalInput(kind)) {
            engine = registry.batchEngine(kind, {*natural});
            if (engine) {
                const RoutePlanner planner = registry.planner();
                const EngineSnapshot engines = registry.onDemand();
                const auto accepts = engine->accepts();
                for (std::size_t k = 0; k < sorted.size(); ++k) {
                    if (accepts.empty() || accepts.count(formats[k])) continue;
                    auto route = planner.planByStatus(formats[k], *natural, EdgeMode::convert, engines.lookup());
                    if (!route) throw WorkError(sorted[k].filename().string() + ": 이 파일은 함께 처리할 수 없어요.");
                    // One folder for each file, because run begins with "s0-0" every time.
                    fs::path pre = work / ("pre" + std::to_string(k));
                    fs::create_directories(pre);
                    // run throws rather than return an empty list, so front is valid. Only the
                    // first output goes into the batch.
                    inputs[k] = run(*route, sorted[k], PresetOptions(), pre, *job->token, job, nullptr).front();
                }
            }
        }
    }
    if (!engine) throw WorkError("이 파일들을 함께 처리할 엔진이 없어요.");

    // The preset's target comes first, then the default of the batch kind, then the format of the
    // first file in sorted order.
    FormatID output = preset.target ? *preset.target : batchDefaultOutput(kind).value_or(formats.front());
    // The name of the result is built from this text: it must stay one file name.
    if (!FormatRegistry::isSafeExtension(output.raw)) throw WorkError("결과 형식의 이름을 쓸 수 없어요.");
    fs::create_directories(work / "batch");
    fs::create_directories(work / "batch-work");
    fs::path planned = work / "batch" / (baseName(sorted.front()) + "." + output.raw);
    const std::size_t files = request.files.size();
    std::vector<std::string> notes;
    auto produced = engine->runNoting(
        inputs, planned, preset.options, work / "batch-work",
        [&](double fraction) {
            // The files share one run, so each shows the progress of the whole.
            for (std::size_t i = 0; i < files; ++i) queue_.report(job, static_cast<int>(i), 0.95 * fraction);
        },
        *job->token, notes);
    auto kept = existing(produced);
    // Asked before the test for an empty list, so that an engine stopped by a cancel without
    // writing anything ends as cancelled and not as failed.
    job->token->check();
    if (kept.empty()) throw WorkError(noResultText);

    std::vector<fs::path> placed;
    Placement placement;
    try {
        placement = place(kept, sorted.front(), 0, job, queue_.names(), contextFor(request, 1), placed);
    } catch (...) {
        // Their names stay reserved until the job closes.
        for (const auto& url : placed) removeQuietly(url);
        throw;
    }
    queue_.change(job, [&](JobSnapshot& s) {
        // The result belongs to all files together, so it is recorded once for the job, and the
        // files get only their state.
        s.sharedOutputs = placement.outputs;
        for (auto& file : s.files) {
            file.state = placement.outputs.empty() ? FileState::skipped : FileState::done;
            file.message = placement.message;
            file.progress = 1;
        }
        // Said once, by the file the result is named after.
        if (!notes.empty() && !placement.outputs.empty())
            for (auto& file : s.files)
                if (file.input == sorted.front()) {
                    file.message = joinedNotes(notes);
                    break;
                }
    });
}

// Packs the job's placed results into one archive and removes the single files afterwards. If
// packing fails they stay as they are and the job carries the error text, because nothing is
// removed before the archive stands.
void JobExecution::zipResults(const JobRef& job, const fs::path& work) {
    const JobRequest& request = job->request;
    const Preset& preset = request.preset;
    std::vector<fs::path> outputs;
    {
        std::lock_guard hold(queue_.bookkeepingLock());
        outputs = job->snapshot.outputs();
    }
    if (outputs.empty()) return;
    // The archive goes beside the first output, even if others lie in different folders.
    const fs::path folder = outputs.front().parent_path();
    NameTokens tokens;
    tokens.name = "결과";
    tokens.ext = "zip";
    tokens.preset = preset.shortName;
    tokens.date = std::chrono::system_clock::now();
    std::string stem = NamePattern::render("{preset} {date} {time}", tokens, {});
    // Skipping would leave the user without the archive, so that policy picks a free name instead.
    auto conflict = preset.output.conflict == ConflictPolicy::skip ? ConflictPolicy::rename : preset.output.conflict;
    fs::path archive;
    try {
        for (int attempt = 1; archive.empty(); ++attempt) {
            auto outcome = queue_.names().reserve(folder, stem, "zip", conflict);
            if (outcome.kind == NameReserver::Outcome::Kind::skip) return;
            {
                std::lock_guard hold(queue_.bookkeepingLock());
                job->reservedNames.push_back(outcome.url);
            }
            // Only the overwrite policy hands out a taken name; what held it goes
            // to the Trash, and the archive is written beside it and renamed in.
            if (conflict == ConflictPolicy::overwrite && SafeMove::exists(outcome.url))
                queue_.configuration().fileOps.trash(outcome.url);
            try {
                // Each attempt packs in a folder of its own, so leftovers of one that lost its
                // name do not get in the way.
                FileOps::zip(outputs, outcome.url, work / ("zip-" + std::to_string(attempt)), job->token.get());
                archive = outcome.url;
                queue_.names().placed(archive);
            } catch (const FileError& error) {
                // Taken by another process while packing: the next name.
                if (error.code != EEXIST || attempt >= maxPlaceAttempts) throw;
                queue_.names().forget(folder);
                if (conflict == ConflictPolicy::overwrite) conflict = ConflictPolicy::rename;
            }
        }
    } catch (...) {
        auto error = std::current_exception();
        // After a cancel the results already placed remain, and no error text is shown.
        if (isCancellation(error) || job->token->isCancelled()) return;
        std::string text = message(error);
        queue_.change(job, [&](JobSnapshot& s) { s.message = text; });
        return;
    }
    {
        // A job cancelled or closed while packing keeps its results as recorded.
        std::unique_lock hold(queue_.bookkeepingLock());
        if (job->closed || job->token->isCancelled()) {
            // The lock is let go before the file is deleted, so that other threads do not wait for
            // the disk.
            hold.unlock();
            removeQuietly(archive);
            return;
        }
    }
    // Moved originals are the user's only copies: they go to the Trash, never away.
    const bool movedInputs = isCopyAction(preset) && preset.output.moveInsteadOfCopy;
    for (const auto& output : outputs) {
        // An output that replaced its input has a path from the request; it now stands in the
        // user's original place and is left there.
        if (std::find(request.files.begin(), request.files.end(), output) != request.files.end()) continue;
        if (movedInputs) {
            try {
                queue_.configuration().fileOps.trash(output);
            } catch (...) {}
        } else {
            removeQuietly(output);
        }
    }
    queue_.change(job, [&](JobSnapshot& s) {
        for (auto& file : s.files)
            if (!file.outputs.empty()) file.outputs = {archive};
        s.sharedOutputs = {archive};
    });
}

void JobExecution::removeEmptyDirectories(const JobRef& job) {
    std::vector<fs::path> folders;
    {
        std::lock_guard hold(queue_.bookkeepingLock());
        folders = job->createdDirectories;
    }
    auto depth = [](const fs::path& path) { return std::distance(path.begin(), path.end()); };
    // Deepest first: "/a/b/c" must be gone before "/a/b" can be found empty.
    std::stable_sort(folders.begin(), folders.end(),
                     [&](const fs::path& a, const fs::path& b) { return depth(a) > depth(b); });
    for (const auto& folder : folders) {
        std::error_code error;
        std::vector<fs::path> litter;
        bool onlyLitter = true;
        for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
            if (it->path().filename() != ".DS_Store") {
                onlyLitter = false;
                break;
            }
            litter.push_back(it->path());
        }
        // A folder listed twice fails to open the second time and is passed over here, as is one
        // that holds anything besides the litter.
        if (error || !onlyLitter) continue;
        // Entry by entry: whatever appeared since the listing makes rmdir fail and stays.
        for (const auto& entry : litter) ::unlink(entry.c_str());
        ::rmdir(folder.c_str());
    }
}

// The queue's own execute body.
void JobQueue::runJob(const JobRef& job) { JobExecution(*this).execute(job); }

} // namespace KestCore
