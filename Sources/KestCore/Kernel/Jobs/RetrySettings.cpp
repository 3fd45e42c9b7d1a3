/*
 * Freezes a submitted job into settings that can be stored and later turned back into a request.
 * The constructor drops the passwords and settles the output place and the root from the original
 * file list; request() then puts passwords and a new file list into a copy. One field table serves
 * both JSON directions.
 */
#include "KestCore/Kernel/Jobs/RetrySettings.hpp"
#include "KestCore/Platform/Records/RecordCodec.hpp"

namespace KestCore {

namespace {

bool given(const std::optional<std::string>& password) { return password && !password->empty(); }

// Decides now what the queue would decide when placing: the application
// default, and whether a many-results subfolder applies.
OutputLocation fixed(const OutputLocation& location, const OutputLocation& appDefault, std::size_t fileCount,
                     bool batch) {
    using Kind = OutputLocation::Kind;
    switch (location.kind) {
    case Kind::default_:
        if (appDefault.kind == Kind::default_) return OutputLocation::same();
        // appDefault is not default_ here, so this goes one level deep at most, and an application
        // default with onlyWhenMany gets settled as well.
        return fixed(appDefault, OutputLocation::same(), fileCount, batch);
    case Kind::subfolder:
        if (!location.onlyWhenMany) return location;
        // The count is that of the original job: five files without a batch keep the subfolder
        // even when just one is retried, while a single file or a batch gets same().
        if (fileCount >= 2 && !batch) return OutputLocation::subfolder(location.name, false);
        return OutputLocation::same();
    case Kind::same:
    case Kind::custom:
    case Kind::askEveryTime: return location;
    }
    return location;
}

// A field left out of this table is lost between toJson and fromJson, though operator== still
// compares it.
constexpr auto retryFields() {
    using R = RetrySettings;
    using namespace Record;
    return std::tuple{
        required("preset", &R::preset),
        optional("root", &R::root).via<FileURLValue<true>>(),
        optional("askedFolder", &R::askedFolder).via<FileURLValue<true>>(),
        required("needsPDFPassword", &R::needsPDFPassword),
        required("needsArchivePassword", &R::needsArchivePassword),
    };
}

} // namespace

RetrySettings::RetrySettings(const JobRequest& request, const OutputLocation& appDefault, bool keepDates)
    : preset(request.preset), root(request.root), askedFolder(request.askedFolder) {
    // A record read back from a file may have lost its password already; it still needs one.
    preset.options.forgetPasswords();
    // Read after forgetPasswords, from the options as they will be kept; a preset without PDF
    // options needs no PDF password.
    needsPDFPassword = preset.options.pdf && preset.options.pdf->needsPassword;
    needsArchivePassword = preset.options.archive && preset.options.archive->needsPassword;
    preset.output.location = fixed(preset.output.location, appDefault, request.files.size(), preset.batch.has_value());
    preset.output.keepDates = preset.output.keepDates || keepDates;
    // Taken from all the original files: /a/b/x and /a/c/y keep /a as the root, while a retry of x
    // alone would find /a/b.
    if (!root) root = commonParent(request.files);
}

std::optional<JobRequest> RetrySettings::request(const std::vector<fs::path>& files, const std::string& title,
                                                 const std::optional<std::string>& pdfPassword,
                                                 const std::optional<std::string>& archivePassword) const {
    if (files.empty()) return std::nullopt;
    if (needsPDFPassword && !given(pdfPassword)) return std::nullopt;
    if (needsArchivePassword && !given(archivePassword)) return std::nullopt;
    JobRequest out;
    out.preset = preset;
    // With the password back, the record is whole again and no longer marked.
    if (auto& pdf = out.preset.options.pdf; needsPDFPassword && pdf) {
        // Goes into the copy only; the kept preset is not touched. A password passed in when none
        // is needed is ignored.
        pdf->password = pdfPassword;
        pdf->needsPassword = false;
    }
    if (auto& archive = out.preset.options.archive; needsArchivePassword && archive) {
        archive->password = archivePassword;
        archive->needsPassword = false;
    }
    out.files = files;
    out.title = title;
    out.root = root;
    out.askedFolder = askedFolder;
    return out;
}

Json RetrySettings::toJson() const { return Record::encode(*this, retryFields()); }

RetrySettings RetrySettings::fromJson(const Json& value, const std::string& path) {
    return Record::decode<RetrySettings>(value, path, retryFields(), {Record::Mode::strict, Record::Wording::reader});
}

} // namespace KestCore
