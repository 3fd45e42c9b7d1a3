// test-label: history
#include "KestCore/Kernel/Jobs/RetrySettings.hpp"
#include "KestCore/Platform/Records/Json.hpp"
#include "Support/TestSupport.hpp"

using namespace KestCore;

namespace {

// Checks what RetrySettings keeps from a JobRequest so that the job can be started again later.
// The constructor settles the output location and strips the passwords, leaving only marks that
// they are needed; toJson and fromJson carry the result as text, and request() joins it with new
// files, a title and passwords into a fresh JobRequest. The tests start from requestOf, whose
// files are 0.png, 1.png and so on in one folder, so the file count and common folder are known in
// advance.
JobRequest requestOf(OutputLocation location, std::size_t fileCount, std::optional<BatchKind> batch = {}) {
    JobRequest r;
    r.preset.id = "to-pdf";
    r.preset.name = "PDF로";
    r.preset.target = FormatID("pdf");
    r.preset.batch = batch;
    r.preset.output.location = std::move(location);
    for (std::size_t i = 0; i < fileCount; ++i) r.files.push_back("/home/me/in/" + std::to_string(i) + ".png");
    return r;
}

} // namespace

// The location is decided from the original job's file count and the app default given at that
// moment, so that neither is needed again when the job is retried.
TEST(RetrySettings, FixesTheOutputLocationInAdvance) {
    using L = OutputLocation;
    // The flag is onlyWhenMany: the subfolder applies only to a job with several files, so this
    // one value ends up as different locations below.
    const L many = L::subfolder("묶음", true);
    struct Case {
        const char* what;
        L preset;
        L appDefault;
        std::size_t files;
        std::optional<BatchKind> batch;
        L kept;
    };
    // Resolution runs in two steps: a default preset first takes the app default, then an
    // onlyWhenMany subfolder is settled by the file count. With the app default set to many, one
    // file gives same() and three files give the subfolder with its flag cleared. Three files
    // under mergePDF still give same(), so the batch kind counts as well as the number of files.
    const Case cases[] = {
        {"default takes the app default", L::default_(), L::custom("~/Out", true), 1, {}, L::custom("~/Out", true)},
        {"default of default is same", L::default_(), L::default_(), 3, {}, L::same()},
        {"default to a many-subfolder, one file", L::default_(), many, 1, {}, L::same()},
        {"default to a many-subfolder, three files", L::default_(), many, 3, {}, L::subfolder("묶음", false)},
        {"default to ask", L::default_(), L::askEveryTime(), 1, {}, L::askEveryTime()},
        {"same", L::same(), L::custom("/x", false), 3, {}, L::same()},
        {"ask", L::askEveryTime(), L::same(), 1, {}, L::askEveryTime()},
        {"custom", L::custom("/srv/out", false), L::same(), 2, {}, L::custom("/srv/out", false)},
        {"fixed subfolder", L::subfolder("s", false), L::same(), 1, {}, L::subfolder("s", false)},
        {"many-subfolder, one file", many, L::same(), 1, {}, L::same()},
        {"many-subfolder, no files", many, L::same(), 0, {}, L::same()},
        {"many-subfolder, two files", many, L::same(), 2, {}, L::subfolder("묶음", false)},
        {"many-subfolder, three files merged", many, L::same(), 3, BatchKind::mergePDF, L::same()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RetrySettings settings(requestOf(c.preset, c.files, c.batch), c.appDefault, false);
        EXPECT_EQ(settings.preset.output.location, c.kept);
        // These two checks hold for each row whatever it expects: no location may be kept that
        // still depends on the app default or on a file count.
        EXPECT_NE(settings.preset.output.location.kind, L::Kind::default_);
        EXPECT_FALSE(settings.preset.output.location.kind == L::Kind::subfolder &&
                     settings.preset.output.location.onlyWhenMany);
    }

    // Dates are kept if either the preset or the queue asks for it; of the four combinations only
    // false with false gives false.
    for (bool presetKeeps : {false, true})
        for (bool queueKeeps : {false, true}) {
            JobRequest r = requestOf(L::same(), 1);
            r.preset.output.keepDates = presetKeeps;
            EXPECT_EQ(RetrySettings(r, L::same(), queueKeeps).preset.output.keepDates, presetKeeps || queueKeeps);
        }
}

TEST(RetrySettings, KeepsFoldersButNeverPasswords) {
    JobRequest r = requestOf(OutputLocation::same(), 2);
    r.title = "처음 제목";
    r.timeout = 30;
    r.askedFolder = fs::path("/home/me/picked");
    RetrySettings plain(r, OutputLocation::same(), false);
    // No root was set on the request, so it comes from the files: 0.png and 1.png both lie in
    // /home/me/in.
    EXPECT_EQ(plain.root, fs::path("/home/me/in"));
    EXPECT_EQ(plain.askedFolder, fs::path("/home/me/picked"));
    EXPECT_FALSE(plain.needsPDFPassword);
    EXPECT_FALSE(plain.needsArchivePassword);
    // A root given explicitly wins over the one worked out from the files, and with neither root
    // nor files there is none at all.
    r.root = fs::path("/home/me");
    EXPECT_EQ(RetrySettings(r, OutputLocation::same(), false).root, fs::path("/home/me"));
    EXPECT_EQ(RetrySettings(requestOf(OutputLocation::same(), 0), OutputLocation::same(), false).root, std::nullopt);

    struct Case {
        std::optional<std::string> pdf;
        std::optional<std::string> archive;
        bool markedPDF; // read back from a file that had lost the password already
        bool needsPDF;
        bool needsArchive;
    };
    // The last row has no password but carries the mark, as settings do after a round through
    // JSON. The need must survive, or a second retry would no longer ask for the password.
    const Case cases[] = {
        {"", std::nullopt, false, false, false},
        {std::nullopt, "zip-s3cret", false, false, true},
        {"pdf-s3cret", "", false, true, false},
        {std::nullopt, std::nullopt, true, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pdf.value_or("-") + " / " + c.archive.value_or("-"));
        JobRequest withSecrets = requestOf(OutputLocation::same(), 1);
        withSecrets.preset.options.pdf = PDFOptions{};
        withSecrets.preset.options.pdf->password = c.pdf;
        withSecrets.preset.options.pdf->needsPassword = c.markedPDF;
        withSecrets.preset.options.archive = ArchiveOptions{};
        withSecrets.preset.options.archive->password = c.archive;
        RetrySettings settings(withSecrets, OutputLocation::same(), false);
        EXPECT_EQ(settings.needsPDFPassword, c.needsPDF);
        EXPECT_EQ(settings.needsArchivePassword, c.needsArchive);
        EXPECT_EQ(settings.preset.options.pdf->password, std::nullopt);
        EXPECT_EQ(settings.preset.options.archive->password, std::nullopt);
        std::string text = JsonText::write(settings.toJson());
        // Both test passwords contain s3cret, so one search covers them. The key is searched with
        // its quotes so that longer names such as needsPassword do not match.
        EXPECT_EQ(text.find("s3cret"), std::string::npos);
        EXPECT_EQ(text.find("\"password\""), std::string::npos);
        // Equality after the round trip shows that the need marks reach the text even though the
        // passwords do not.
        EXPECT_EQ(RetrySettings::fromJson(JsonText::parse(text), ""), settings);

        // Asked again, the passwords go back where they were.
        auto again = settings.request({"/x.png"}, "다시", c.needsPDF ? "new-pdf" : "ignored",
                                      c.needsArchive ? "new-zip" : "ignored");
        ASSERT_TRUE(again);
        // A password nobody asked for is dropped, not stored: in the second row the PDF side gets
        // "ignored" and must stay empty, while the archive side takes "new-zip".
        EXPECT_EQ(again->preset.options.pdf->password,
                  c.needsPDF ? std::optional<std::string>("new-pdf") : std::nullopt);
        EXPECT_EQ(again->preset.options.archive->password,
                  c.needsArchive ? std::optional<std::string>("new-zip") : std::nullopt);
        EXPECT_NO_THROW(PDFRules::password(again->preset.options.pdf.value()));
    }
}

// A request that cannot be built comes back as an empty optional, not as an exception.
TEST(RetrySettings, RequestRefusesWhatCannotRun) {
    JobRequest r = requestOf(OutputLocation::same(), 2);
    // Both passwords are set here so that both are needed later, and leaving out either one is
    // enough for a refusal.
    r.preset.options.pdf = PDFOptions{};
    r.preset.options.pdf->password = "pdf";
    r.preset.options.archive = ArchiveOptions{};
    r.preset.options.archive->password = "zip";
    r.timeout = 5;
    r.title = "원래";
    r.askedFolder = fs::path("/picked");
    RetrySettings settings(r, OutputLocation::same(), false);
    using P = std::optional<std::string>;
    struct Case {
        std::vector<fs::path> files;
        P pdf;
        P archive;
        bool built;
    };
    const Case cases[] = {
        {{}, "a", "b", false},        {{"/a.png"}, std::nullopt, "b", false},
        {{"/a.png"}, "", "b", false}, {{"/a.png"}, "a", std::nullopt, false},
        {{"/a.png"}, "a", "", false}, {{"/a.png", "/b.png"}, "a", "b", true},
    };
    for (const auto& c : cases) {
        auto built = settings.request(c.files, "다시 실행", c.pdf, c.archive);
        ASSERT_EQ(built.has_value(), c.built);
        if (!built) continue;
        EXPECT_EQ(built->files, c.files);
        EXPECT_EQ(built->title, "다시 실행");
        // The timeout of 5 seconds is not carried over and the title comes from the call, whereas
        // the folders are those of the first job.
        EXPECT_EQ(built->timeout, std::nullopt);
        EXPECT_EQ(built->root, fs::path("/home/me/in"));
        EXPECT_EQ(built->askedFolder, fs::path("/picked"));
        // Apart from the two new passwords the whole preset has to equal the original, so a preset
        // field lost on the way shows up here.
        JobRequest expected = r;
        expected.preset.options.pdf->password = "a";
        expected.preset.options.archive->password = "b";
        EXPECT_EQ(built->preset, expected.preset);
    }
    // Without needs, given passwords are ignored.
    RetrySettings none(requestOf(OutputLocation::same(), 1), OutputLocation::same(), false);
    auto built = none.request({"/a.png"}, "t", "x", "y");
    ASSERT_TRUE(built);
    EXPECT_EQ(built->preset, requestOf(OutputLocation::same(), 1).preset);
}
