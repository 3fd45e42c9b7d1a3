/*
 * Turns command-line words into calls on a CLIBackend and an exit status. run parses the words,
 * answers version and help itself and hands the rest to execute, which picks a handler by the type
 * of the parsed command. Results go through output.out, while messages, progress and JSON event
 * lines go through output.err, so the two streams can be read apart. Handlers turn backend
 * exceptions into one refusal and a status; run catches those that a handler lets through. convert
 * does one batch and serves both the convert command and the watch loop.
 */
#include "KestCore/SystemKit/CLI/CLIRunner.hpp"
#include "KestCore/Platform/Records/Json.hpp"

#include "KestCore/Platform/Text/Numbers.hpp"
#include "KestCore/Platform/Text/Unicode.hpp"
#include "KestCore/SystemKit/CLI/CLIInterrupt.hpp"
#include "KestCore/SystemKit/CLI/CLIParser.hpp"
#include "KestCore/Texts/L10n.hpp"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace KestCore::CLIRunner {

namespace {

// Joins lambdas into one object that has the call operator of each, so std::visit picks the one
// for the active alternative. An alternative that no lambda accepts is a compile error, which is
// how a newly added command or event shows up.
template <class... F> struct Overloaded : F... { using F::operator()...; };
// Deduction guide that lets Overloaded{...} take its base types from the lambdas in the braces.
template <class... F> Overloaded(F...) -> Overloaded<F...>;

// Whole values go out as integers: the JSON writer would give 1.0 a ".0".
OrderedJson fractionValue(double value) {
    if (auto whole = Numbers::exactInteger(value)) return *whole;
    return value;
}

// A family that matches nothing gives an empty listing and still CLIExit::ok. In text mode each
// line is id, family and two access flags, so a format that can be read but not written ends in
// "r-".
std::int32_t listFormats(const CLICommand::Formats& command, const CLIBackend& backend, CLIOutput& output) {
    std::vector<CLIFormatInfo> infos;
    // Only the backend's spelling is lowercased before the comparison, so command.family has to
    // arrive in lowercase to match.
    for (auto& info : backend.formats())
        if (!command.family || Unicode::lowercase(info.family) == *command.family) infos.push_back(std::move(info));
    if (command.json) {
        // Started as an array on purpose: a default JSON value is null, and an empty listing would
        // then print "null" instead of "[]".
        OrderedJson list = OrderedJson::array();
        for (const auto& info : infos)
            list.push_back(
                {{"family", info.family}, {"id", info.id}, {"read", info.readable}, {"write", info.writable}});
        output.out(jsonString(list));
    } else {
        for (const auto& info : infos)
            output.out(info.id + "\t" + info.family + "\t" + (info.readable ? "r" : "-") + (info.writable ? "w" : "-"));
    }
    return CLIExit::ok;
}

std::int32_t listPresets(const CLICommand::Presets& command, const CLIBackend& backend, CLIOutput& output) {
    auto infos = backend.presets();
    if (command.json) {
        OrderedJson list = OrderedJson::array();
        for (const auto& info : infos) list.push_back({{"id", info.id}, {"name", info.name}, {"target", info.target}});
        output.out(jsonString(list));
    } else {
        for (const auto& info : infos) output.out(info.id + "\t" + info.name + "\t" + info.target);
    }
    return CLIExit::ok;
}

// The version wins over "ready" when the engine is installed; installable is looked at only for an
// engine that is not.
std::string statusWord(const CLIEngineInfo& info) {
    if (info.installed) return info.version ? *info.version : "ready";
    return info.installable ? "installable" : "missing";
}

// Two commands in one: with a package it installs and returns, otherwise it lists the engines. A
// failed install gives engineMissing only for that error kind and someFailed for everything else.
std::int32_t engines(const CLICommand::Engines& command, const CLIBackend& backend, CLIOutput& output) {
    if (command.install) {
        const std::string package = *command.install;
        const bool json = command.json;
        try {
            // Copies json and package but holds output by reference, so output must outlive every
            // call of the callback. Progress is written only with json; in text mode the install
            // stays silent until it ends.
            backend.install(package, [json, &output, package](double fraction) {
                if (json) output.err(installLine(package, fraction));
            });
        } catch (const CLIBackendError& error) {
            refuse(output, json, describe(error));
            return error.kind == CLIBackendError::Kind::engineMissing ? CLIExit::engineMissing : CLIExit::someFailed;
        } catch (const std::exception& error) {
            refuse(output, json, describe(error));
            return CLIExit::someFailed;
        }
        output.out(L10n::t("cli.installed", package));
        return CLIExit::ok;
    }
    auto infos = backend.engines();
    if (command.json) {
        OrderedJson list = OrderedJson::array();
        for (const auto& info : infos) {
            OrderedJson entry = OrderedJson::object();
            // Keys appear in the order they are assigned, so moving these lines changes the
            // format. The hint key is left out when the engine is installed or has no hint,
            // whereas version is always present and is null when unknown.
            if (!info.installed && info.hint) entry["hint"] = *info.hint;
            entry["id"] = info.id;
            entry["installable"] = info.installable;
            entry["installed"] = info.installed;
            entry["name"] = info.name;
            entry["version"] = info.version ? OrderedJson(*info.version) : OrderedJson(nullptr);
            list.push_back(std::move(entry));
        }
        output.out(jsonString(list));
    } else {
        // The lines keep their three fields for scripts; what would make a
        // missing engine work goes to standard error, for the person reading.
        for (const auto& info : infos) {
            output.out(info.id + "\t" + statusWord(info) + "\t" + info.name);
            if (!info.installed && info.hint) {
                std::string hint = *info.hint;
                // Line feeds become spaces so that each engine's hint stays on one line behind its
                // id.
                std::replace(hint.begin(), hint.end(), '\n', ' ');
                output.err(info.id + ": " + hint);
            }
        }
    }
    return CLIExit::ok;
}

// Checks the output folder first, then each input, and converts whatever passed. One bad input
// does not stop the others; it is reported, counted in refused and makes the final status a
// failure.
std::int32_t convertCommand(const CLICommand::Convert& command, const CLIBackend& backend, CLIOutput& output) {
    // An interrupt ends the process once no scope is open: this one stays
    // until the output folder is tidied.
    CLIInterrupt::Scope holding(std::make_shared<CancelToken>());
    // Declared after the scope because locals are destroyed in reverse order: the empty folders
    // are removed while the scope is still open.
    OutputFolder outputFolder;
    if (!outputFolder.prepare(command.options, command.json, output)) return CLIExit::usage;
    std::vector<fs::path> accepted;
    int refused = 0;
    for (const auto& input : command.files) {
        struct stat st {};
        std::string message;
        // stat follows symbolic links, so a link to a folder counts as a folder and needs the
        // recursive option too, and a link that leads nowhere is reported as missing.
        if (::stat(input.c_str(), &st) != 0) message = L10n::t("cli.err.missingFile", input.string());
        else if (S_ISDIR(st.st_mode) && !command.options.recursive)
            message = L10n::t("cli.err.recursiveFolder", input.string());
        if (message.empty()) {
            accepted.push_back(input);
            continue;
        }
        ++refused;
        output.err(command.json ? jsonLine({CLIProgressEvent::Failed{input, message}}) : message);
    }
    if (accepted.empty()) {
        // convert is not reached on this path, so its closing line is written here; two inputs
        // that are both refused give total 2 and failed 2.
        if (command.json) output.err(summaryLine(refused, refused));
        return CLIExit::someFailed;
    }
    return convert(accepted, command.target, command.options, command.json, backend, output, refused);
}

} // namespace

std::string version() { return KEST_VERSION; }

// For engineMissing and unknownTarget the payload is a value put into a translated sentence; for
// other it is already the whole message. Any other exception gives its what() text.
std::string describe(const std::exception& error) {
    if (const auto* backend = dynamic_cast<const CLIBackendError*>(&error)) {
        switch (backend->kind) {
        case CLIBackendError::Kind::engineMissing: return L10n::t("cli.err.engineMissing", backend->payload);
        case CLIBackendError::Kind::unknownTarget: return L10n::t("cli.err.unknownTarget", backend->payload);
        case CLIBackendError::Kind::other: return backend->payload;
        }
    }
    return error.what();
}

// The path reaches only the JSON line. In text mode it is dropped, so the message itself has to
// name the path if the reader needs it.
void refuse(CLIOutput& output, bool json, const std::string& message, const std::optional<fs::path>& file) {
    output.err(json ? refusalLine(message, file) : message);
}

OutputFolder::~OutputFolder() {
    // rmdir takes only an empty folder: whatever landed in one keeps it.
    for (auto it = made_.rbegin(); it != made_.rend(); ++it) ::rmdir(it->c_str());
}

// Works in three steps: climb to the nearest existing ancestor, create the missing levels from
// there down, then test access. Folders made before a later step fails are already in made_, so
// the destructor removes them as well.
bool OutputFolder::prepare(const CLIConvertOptions& options, bool json, CLIOutput& output) {
    if (!options.output) return true;
    const fs::path& folder = *options.output;
    auto refused = [&](const fs::path& at, int error) {
        std::string message;
        switch (error) {
        case ENOTDIR:
        case EEXIST: message = L10n::t("cli.err.notFolder", at.string()); break;
        case EACCES:
        case EPERM: message = L10n::t("cli.err.outputDenied", at.string()); break;
        case EROFS: message = L10n::t("cli.err.outputReadOnly", at.string()); break;
        default: message = L10n::t("cli.err.outputFolder", at.string(), std::generic_category().message(error)); break;
        }
        refuse(output, json, message, folder);
        return false;
    };
    // Up to the nearest thing that is there; a file on the way is named as
    // the obstacle it is.
    std::vector<fs::path> missing;
    fs::path at = folder;
    struct stat st {};
    while (::stat(at.c_str(), &st) != 0) {
        // Both codes mean the climb has to go on. For /a/file/x, where file is a regular file,
        // stat gives ENOTDIR; one level up it succeeds on /a/file, which is then refused by name.
        if (errno != ENOENT && errno != ENOTDIR) return refused(at, errno);
        missing.push_back(at);
        // A path with nothing after its root has no parent to climb to, and without this stop the
        // loop would not end.
        if (!at.has_relative_path()) break;
        at = at.parent_path();
    }
    // After that stop the last missing entry equals at and st was never filled in, so the type is
    // tested only when the loop ended with a successful stat.
    if (missing.empty() || missing.back() != at) {
        if (!S_ISDIR(st.st_mode)) return refused(at, ENOTDIR);
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        if (::mkdir(it->c_str(), 0777) == 0) {
            made_.push_back(*it);
            continue;
        }
        // Taken meanwhile, or a link that leads nowhere; a refusal to write
        // is the parent's.
        const int error = errno;
        // Saved before the stat below, which can overwrite errno. A level that exists by now and
        // is a folder is accepted but not added to made_, so a folder somebody else created is not
        // removed at the end.
        if (error == EACCES || error == EPERM || error == EROFS) return refused(it->parent_path(), error);
        if (error != EEXIST || ::stat(it->c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return refused(*it, error);
    }
    // Creating entries in a folder takes both write and search permission. This also covers a
    // folder that existed all along, for which no mkdir was tried.
    if (::access(folder.c_str(), W_OK | X_OK) != 0) return refused(folder, errno);
    return true;
}

std::int32_t run(const std::vector<std::string>& arguments, const std::shared_ptr<const CLIBackend>& backend,
                 CLIOutput& output) {
    std::error_code ec;
    fs::path cwd = fs::current_path(ec);
    // The current folder can be unreadable or already deleted; relative paths then resolve against
    // the root instead of ending the run.
    if (ec) cwd = "/";
    // Asked before parsing, because after a usage error there is no parsed command to read the
    // choice from.
    const bool json = CLIParser::wantsJSON(arguments);
    // Only a starting value, since command must exist outside the try block. Each parse failure
    // returns, so this Version is not mistaken for a request.
    CLICommand command{CLICommand::Version{}};
    try {
        command = CLIParser::parse(arguments, cwd);
    } catch (const CLIUsageError& error) {
        if (json) {
            output.err(refusalLine(error.message()));
            return CLIExit::usage;
        }
        output.err("Kestrand: " + error.message());
        output.err(CLIParser::help(error.topic));
        return CLIExit::usage;
    } catch (...) {
        return CLIExit::usage;
    }
    if (std::holds_alternative<CLICommand::Version>(command.value)) {
        output.out("Kestrand " + version());
        return CLIExit::ok;
    }
    if (const auto* help = std::get_if<CLICommand::Help>(&command.value)) {
        output.out(CLIParser::help(help->topic));
        return CLIExit::ok;
    }
    // Comes after version and help, which therefore work without a backend.
    if (!backend) {
        refuse(output, json, L10n::t("cli.err.noBackend"));
        return CLIExit::engineMissing;
    }
    // Starts as a failure, so an exception from execute leaves that status in place.
    std::int32_t status = CLIExit::someFailed;
    try {
        status = execute(command, *backend, output);
    } catch (const std::exception& error) {
        // Listings are not supposed to fail; a backend that does still gets a message.
        refuse(output, json, describe(error));
    }
    // A listing whose reader has seen enough (`formats | head -1`) ends quietly;
    // converted paths that never reached their reader, or a listing that a full
    // disk or a broken device swallowed, are no success.
    const bool listing = std::holds_alternative<CLICommand::Formats>(command.value) ||
                         std::holds_alternative<CLICommand::Presets>(command.value) ||
                         (std::holds_alternative<CLICommand::Engines>(command.value) &&
                          !std::get<CLICommand::Engines>(command.value).install);
    // Only ok is replaced, so a more telling status such as engineMissing survives lost output. An
    // install is not a listing: if its closing line is lost, the run fails even when the reader
    // simply left.
    if (status == CLIExit::ok && output.lostOutput() && !(listing && output.readerLeft())) {
        refuse(output, json, L10n::t("cli.err.outputLost"));
        status = CLIExit::someFailed;
    }
    return status;
}

// Expects a command that still needs the backend. Help and Version are answered in run and are
// listed because the visit must cover every alternative; reaching them here gives a usage status.
std::int32_t execute(const CLICommand& command, const CLIBackend& backend, CLIOutput& output) {
    return std::visit(Overloaded{
                          [&](const CLICommand::Convert& c) { return convertCommand(c, backend, output); },
                          [&](const CLICommand::Watch& c) {
                              return watch(c.folder, c.target, c.options, c.json, c.interval, backend, output);
                          },
                          [&](const CLICommand::Formats& c) { return listFormats(c, backend, output); },
                          [&](const CLICommand::Presets& c) { return listPresets(c, backend, output); },
                          [&](const CLICommand::Engines& c) { return engines(c, backend, output); },
                          [&](const CLICommand::Help&) { return CLIExit::usage; },
                          [&](const CLICommand::Version&) { return CLIExit::usage; },
                      },
                      command.value);
}

// Prints the outputs of each result, including those of a result that also carries an error, and
// appends them to producedOutputs without clearing it. When the backend throws, only the refusal
// is written, with no summary line.
std::int32_t convert(const std::vector<fs::path>& files, const CLITarget& target, const CLIConvertOptions& options,
                     bool json, const CLIBackend& backend, CLIOutput& output, int rejected,
                     std::vector<fs::path>* producedOutputs) {
    // The same token goes to CLIInterrupt and to the backend, which is how an interrupt can reach
    // a running conversion.
    auto token = std::make_shared<CancelToken>();
    CLIInterrupt::Scope scope(token);
    // In JSON mode each event becomes a line. In text mode start and progress are silent, and a
    // finished file is mentioned only when it has a note.
    auto progress = [json, &output](const CLIProgressEvent& event) {
        if (json) {
            output.err(jsonLine(event));
        } else if (const auto* failed = std::get_if<CLIProgressEvent::Failed>(&event.value)) {
            output.err(failed->file.filename().string() + ": " + failed->message);
        } else if (const auto* finished = std::get_if<CLIProgressEvent::Finished>(&event.value);
                   finished && finished->note) {
            output.err(finished->file.filename().string() + ": " + *finished->note);
        } else if (const auto* skipped = std::get_if<CLIProgressEvent::Skipped>(&event.value)) {
            // Said in text mode too: a file left out without a word looks lost.
            output.err(skipped->file.filename().string() + ": " + skipped->reason);
        }
    };
    std::vector<CLIFileResult> results;
    try {
        results = backend.convert(files, target, options, progress, token);
    } catch (const CLIBackendError& error) {
        refuse(output, json, describe(error));
        if (error.kind == CLIBackendError::Kind::engineMissing) return CLIExit::engineMissing;
        if (error.kind == CLIBackendError::Kind::unknownTarget) return CLIExit::usage;
        return CLIExit::someFailed;
    } catch (const std::exception& error) {
        refuse(output, json, describe(error));
        return CLIExit::someFailed;
    }
    std::int64_t failed = 0;
    for (const auto& result : results) {
        for (const auto& path : result.outputs) {
            output.out(path.string());
            if (producedOutputs) producedOutputs->push_back(path);
        }
        if (result.error) ++failed;
    }
    if (json) output.err(summaryLine(rejected + static_cast<std::int64_t>(results.size()), rejected + failed));
    // The condition covers the whole "or", and an empty result list counts as failure. With 3
    // inputs, 1 refused earlier and 1 of the other 2 failing, the summary says total 3 and failed
    // 2, and the status is someFailed.
    return results.empty() || rejected + failed > 0 ? CLIExit::someFailed : CLIExit::ok;
}

double roundedProgress(double fraction) {
    // Written as a negation because every comparison with not-a-number is false; "fraction <= 0"
    // would let it through.
    if (!(fraction > 0)) return 0; // also not-a-number
    if (fraction > 1) return 1;
    // 0.0625 becomes 62.5, rounds to 63 and gives 0.063. 0.9996 rounds up to 1, so a progress of 1
    // can appear before the file is done.
    return std::round(fraction * 1000) / 1000;
}

std::string jsonString(const OrderedJson& value) {
    try {
        // File names can hold bytes that are not UTF-8, and the library's default handler throws
        // on them; replace writes the replacement character and keeps the rest of the line.
        return value.dump(-1, ' ', false, OrderedJson::error_handler_t::replace);
    } catch (...) {
        return "{}";
    }
}

// Every lambda returns an OrderedJson because std::visit needs one common return type. The
// optional note is added last, so the keys before it keep their places.
std::string jsonLine(const CLIProgressEvent& event) {
    OrderedJson object =
        std::visit(Overloaded{
                       [](const CLIProgressEvent::Started& e) {
                           return OrderedJson{{"event", "start"}, {"file", e.file.string()}};
                       },
                       [](const CLIProgressEvent::Progress& e) {
                           return OrderedJson{{"event", "progress"},
                                              {"file", e.file.string()},
                                              {"progress", fractionValue(roundedProgress(e.fraction))}};
                       },
                       [](const CLIProgressEvent::Finished& e) {
                           OrderedJson outputs = OrderedJson::array();
                           for (const auto& path : e.outputs) outputs.push_back(path.string());
                           OrderedJson line{{"event", "done"}, {"file", e.file.string()}, {"outputs", outputs}};
                           if (e.note) line["note"] = *e.note;
                           return line;
                       },
                       [](const CLIProgressEvent::Failed& e) {
                           return OrderedJson{{"event", "error"}, {"file", e.file.string()}, {"message", e.message}};
                       },
                       [](const CLIProgressEvent::Skipped& e) {
                           return OrderedJson{{"event", "skip"}, {"file", e.file.string()}, {"reason", e.reason}};
                       },
                   },
                   event.value);
    return jsonString(object);
}

// The file is inserted between event and message, matching the key order of the error event in
// jsonLine.
std::string refusalLine(const std::string& message, const std::optional<fs::path>& file) {
    OrderedJson object{{"event", "error"}};
    if (file) object["file"] = file->string();
    object["message"] = message;
    return jsonString(object);
}

// total includes the failed inputs, so one failure among three gives failed 1 and total 3.
std::string summaryLine(std::int64_t total, std::int64_t failed) {
    return jsonString(OrderedJson{{"event", "summary"}, {"failed", failed}, {"total", total}});
}

std::string installLine(const std::string& package, double fraction) {
    // Not limited to 0..1; a value that is no finite number is written as null.
    double rounded = std::isfinite(fraction) ? std::round(fraction * 1000) / 1000 : fraction;
    return jsonString(OrderedJson{{"event", "install"}, {"package", package}, {"progress", fractionValue(rounded)}});
}

} // namespace KestCore::CLIRunner
