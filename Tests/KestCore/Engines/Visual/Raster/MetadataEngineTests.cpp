// test-label: visual-tools
#include "KestCore/Engines/Visual/Raster/MetadataEngine.hpp"
#include "KestCore/Engines/Visual/VisualEngines.hpp"
#include "KestCore/Engines/Visual/VisualError.hpp"

#include "Support/TestSupport.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>

using namespace KestCore;
using KestTest::quoted;
using KestTest::runShell;
using KestTest::TempFolder;

namespace {

using Target = ImageMetadataEngine::Target;

// Tests two metadata engines, one for images with its own table of tag aliases and one that runs
// exiftool on other formats. Most tests build a job with request and edits, pass it to convert,
// and then read the output back with exiftool for its tags and, for images, with vips for its
// pixels. Refusals go through failure, which returns the message of a UserError and lets other
// exceptions escape into the test. To control which exiftool is found, some tests use a locator
// whose places all lie in the temporary folder.
std::string failure(const std::function<void()>& action) {
    try {
        action();
    } catch (const UserError& error) {
        return error.message();
    }
    return "(no failure)";
}

// A metadata job keeps the format, so both ends of the edge and the original come from the input's
// extension, leading dot included. The output's name plays no part in it.
ConvertRequest request(const fs::path& input, const fs::path& output, const fs::path& work,
                       std::optional<MetadataOptions> options) {
    ConvertRequest r;
    r.input = input;
    r.output = output;
    r.edge.from = FormatID(input.extension().string());
    r.edge.to = r.edge.from;
    r.edge.mode = EdgeMode::metadata;
    r.original = r.edge.from;
    r.options.metadata = std::move(options);
    r.work = work;
    return r;
}

// Both removals are off by default, so a bare list asks for edits only. An edit whose value is
// std::nullopt asks for the tag to be cleared.
MetadataOptions edits(std::vector<MetadataEdit> list, bool removeAll = false, bool removeLocation = false) {
    MetadataOptions options;
    options.removeAll = removeAll;
    options.removeLocation = removeLocation;
    options.edits = std::move(list);
    return options;
}

// Engines that find only what the test put in `engines`, if anything.
ProgramLocator placedIn(const TempFolder& t, const fs::path& engines) {
    // The executable folder, root and home all point into the temporary folder, so a program
    // installed on the machine does not stand in for one the test left out.
    ProgramLocator::Places places;
    places.engines = engines;
    places.executableFolder = t / "no-programs";
    places.root = t / "no-root";
    places.home = t / "no-home";
    return ProgramLocator(places);
}

// Nothing here creates the engines folder, so an engine built with this locator finds no program.
ProgramLocator nowhere(const TempFolder& t) { return placedIn(t, t / "no-engines"); }

// Takes only the body of the script, as the shebang line is added here. The file needs its execute
// bits before a locator can offer it as a program.
ProgramLocator enginesFolder(const TempFolder& t, const std::string& name, const std::string& script) {
    const fs::path file = t.write("engines/" + name, "#!/bin/sh\n" + script);
    ::chmod((t / "engines").c_str(), 0755);
    ::chmod(file.c_str(), 0755);
    return placedIn(t, t / "engines");
}

// The expected lines in the tests depend on these switches: -s pads the tag names to a fixed
// column, -G1 puts the group in front, and -a also lists duplicate tags. Changing one of them
// breaks the comparisons.
std::string tags(const fs::path& file) { return runShell("exiftool -a -G1 -s " + quoted(file)).out; }

// A plain substring search, so a short text such as "GPS" matches a group, a tag name or a value
// anywhere in the listing.
bool has(const std::string& listing, const std::string& line) { return listing.find(line) != std::string::npos; }

// The ASSERT returns from this helper only. The calling test is marked as failed but carries on
// with its next line.
void shell(const std::string& command) {
    const auto result = runShell(command + " 2>&1");
    ASSERT_EQ(result.status, 0) << command << "\n" << result.out;
}

// The decoded pixels of a file, as vips gives them.
std::string rawPixels(const fs::path& file, const fs::path& work) {
    // The full file name, extension included, goes into the raw file's name, so an input and an
    // output in the same work folder do not overwrite each other.
    const fs::path raw = work / (file.filename().string() + ".raw");
    runShell("vips rawsave " + quoted(file) + " " + quoted(raw));
    return KestTest::readText(raw);
}

// A photo with the tags a camera and an editor leave: GPS, places, a headline, a turn.
fs::path taggedPhoto(const TempFolder& t, const std::string& name) {
    const fs::path file = t / name;
    runShell("vips gaussnoise " + quoted(t / "noise.v") + " 64 48");
    runShell("vips copy " + quoted(t / "noise.v") + " " + quoted(file));
    // The # after Orientation writes the bare number, and 6 is what exiftool later prints as
    // "Rotate 90 CW". The latitude is written both as EXIF and as XMP, so removing the location
    // has to clear both.
    runShell("exiftool -q -overwrite_original -Artist=Old -Orientation#=6 -GPSLatitude=37.5 -GPSLatitudeRef=N "
             "-GPSLongitude=127 -GPSLongitudeRef=E -XMP-photoshop:City=Seoul -XMP-photoshop:Headline=Keep "
             "-XMP-exif:GPSLatitude=37.5 " +
             quoted(file));
    return file;
}

} // namespace

// Aliases are found whatever their letter case and spacing, so " date \t taken " still matches. A
// name with a prefix that is no alias becomes a path, trimmed at its ends but otherwise left as
// typed.
TEST(ImageMetadataTags, ResolvesAliasesAndPrefixedPaths) {
    EXPECT_EQ(ImageMetadataEngine::aliases().size(), 28u);
    const struct {
        const char* tag;
        Target::Kind kind;
        const char* key;
    } cases[] = {
        {"Artist", Target::Kind::property, "Exif.Image.Artist"},
        {" date \t taken ", Target::Kind::property, "Exif.Photo.DateTimeOriginal"},
        {"KEYWORDS", Target::Kind::property, "Iptc.Application2.Keywords"},
        {"Title", Target::Kind::property, "Iptc.Application2.ObjectName"},
        {"Rating", Target::Kind::path, "xmp:Rating"},
        {"xmp:rating", Target::Kind::path, "xmp:rating"}, // no alias: the path keeps its letter case
        {"  exif:GPSLatitude ", Target::Kind::path, "exif:GPSLatitude"},
    };
    for (const auto& c : cases) {
        const Target target = ImageMetadataEngine::target(c.tag);
        EXPECT_EQ(target.kind, c.kind) << c.tag;
        EXPECT_EQ(target.key, c.key) << c.tag;
    }
    // Outer spaces are forgiven but a trailing newline is not. The message repeats the tag exactly
    // as it was given, newline included.
    for (const char* bad : {"Nonsense", "a:b:c", "xmp:", "1x:y", "xmp:Rating\n", "xmp :Rating"})
        EXPECT_EQ(failure([&] { ImageMetadataEngine::target(bad); }),
                  std::string("지원하지 않는 메타데이터 태그예요: ") + bad);
}

TEST(ImageMetadataTags, SplitsKeywordsAtCommasAndSemicolons) {
    using List = std::vector<std::string>;
    EXPECT_EQ(ImageMetadataEngine::keywordList("sea; sky,,sand"), (List{"sea", "sky", "sand"}));
    // An empty piece between two separators is dropped, but a piece made only of blanks stays as
    // an empty keyword. The drop is therefore decided before the piece is trimmed.
    EXPECT_EQ(ImageMetadataEngine::keywordList("a,  ,b"), (List{"a", "", "b"}));
    EXPECT_EQ(ImageMetadataEngine::keywordList(",;"), List{});
}

TEST(ExifToolArguments, BuildsSwitchesThenEdits) {
    // The order matters: everything is cleared first, then colour and orientation are copied back
    // from the file, then the location goes, and the edits come last so that their values survive.
    // In a value a newline becomes a space while a carriage return stays.
    const std::vector<std::string> both = ExifToolEngine::arguments(
        edits({{"XMP-dc:Title", "one\ntwo\r"}, {" Artist ", std::nullopt}}, true, true));
    const std::vector<std::string> expected{"-all=",       "-tagsFromFile", "@",           "-ColorSpaceTags",
                                            "-Orientation", "-gps*=",       "-xmp:City=",  "-xmp:State=",
                                            "-xmp:Country=", "-xmp:Location=", "-XMP-dc:Title=one two\r", "-Artist="};
    EXPECT_EQ(both, expected);
    EXPECT_TRUE(ExifToolEngine::arguments(MetadataOptions{}).empty());
    // 64 characters is the longest name accepted; the next test has one of 65 refused.
    EXPECT_EQ(ExifToolEngine::arguments(edits({{std::string(64, 'a'), "x"}})).size(), 1u);
}

TEST(ExifToolArguments, RefusesTagsOutsideTheRuleAndTagsThatMoveTheFile) {
    // The groups File, System, Composite and File1 are refused whatever tag follows them, as
    // "System:Anything" shows, and "directory" is caught in lower case too. A valid Artist edit
    // stands before each bad one, so one bad name is enough to refuse the whole list.
    for (const std::string& bad :
         {std::string("two words"), std::string("1Artist"), std::string(65, 'a'), std::string("Artist\n"),
          std::string("FileName"), std::string("directory"), std::string("File:FileName"),
          std::string("System:Directory"), std::string("HardLink"), std::string("SymLink"), std::string("TestName"),
          std::string("FilePermissions"), std::string("FileUserID"), std::string("FileGroupID"),
          std::string("FileCreateDate"), std::string("XMP:FileModifyDate"), std::string("File:Comment"),
          std::string("System:Anything"), std::string("Composite:GPSPosition"), std::string("File1:MIMEType")})
        EXPECT_EQ(failure([&] { ExifToolEngine::arguments(edits({{"Artist", "x"}, {bad, "/tmp/elsewhere"}})); }),
                  "태그 이름이 올바르지 않아요: " + bad)
            << bad;
    // Names that only contain those words stay editable.
    EXPECT_EQ(ExifToolEngine::arguments(edits({{"XMP-dc:Subject", "x"}, {"Profile:Directorys", "x"}})).size(), 2u);
}

TEST(ExifToolEngineFacts, FormatsEdgesAndPlaceInTheList) {
    EXPECT_EQ(ExifToolEngine::formats().size(), 41u);
    EXPECT_TRUE(ExifToolEngine::handles(FormatID("webp")));
    EXPECT_TRUE(ExifToolEngine::handles(FormatID("mp4")));
    EXPECT_TRUE(ExifToolEngine::handles(FormatID("indd")));
    // jpg is left out here; the image metadata engine is the one tested on it further down.
    EXPECT_FALSE(ExifToolEngine::handles(FormatID("jpg")));
    EXPECT_FALSE(ExifToolEngine::handles(FormatID::folder));
    const auto& edges = ExifToolEngine::edgeList();
    EXPECT_EQ(edges.size(), 39u);
    // There are two edges fewer than formats, 39 against 41. The loop makes sure that neither xmp
    // nor indd has one, although indd is handled.
    for (const ConversionEdge& edge : edges) {
        EXPECT_EQ(edge.from, edge.to);
        EXPECT_EQ(edge.cost, 12);
        EXPECT_EQ(edge.mode, EdgeMode::metadata);
        EXPECT_NE(edge.from.raw, "xmp");
        EXPECT_NE(edge.from.raw, "indd");
    }
    EXPECT_EQ(ExifToolEngine::shared()->maxParallel(), 2);

    std::vector<std::string> ids;
    for (const auto& engine : VisualEngines::all()) ids.push_back(engine->id());
    const auto imageio = std::find(ids.begin(), ids.end(), "visual.metadata.imageio");
    ASSERT_NE(imageio, ids.end());
    // Checked before the next line reads the entry after imageio, which would otherwise be past
    // the end of the list.
    ASSERT_NE(imageio + 1, ids.end());
    EXPECT_EQ(*(imageio + 1), "visual.metadata.exiftool");
    // After the vector and palette engines, whatever of them is there.
    EXPECT_LT(std::find(ids.begin(), ids.end(), "visual.postscript"), imageio);
}

TEST(ExifToolEngine, WithoutTheProgramFailsWithTheInstallMessageFirst) {
    TempFolder t;
    const ExifToolEngine engine(nowhere(t));
    EXPECT_FALSE(engine.status().available);
    CancelToken cancel;
    // The input does not exist either, so the message also shows that the missing program is
    // reported ahead of the missing file.
    const std::string message =
        failure([&] { engine.convert(request(t / "missing.webp", t / "out.webp", t / "work", std::nullopt), {}, cancel); });
    // Finding the text at position 0 makes this a test of the beginning only; whatever follows the
    // sentence is free to change.
    EXPECT_EQ(message.rfind("설치 필요: ExifTool이 설치되어 있지 않아요.", 0), 0u) << message;
}

TEST(ExifToolEngine, NothingWrittenIsACopyOnlyWhenNothingWasAsked) {
    TempFolder t;
    // Ends well and writes nothing, as exiftool does when it finds nothing to change.
    const ExifToolEngine engine(enginesFolder(t, "exiftool", "exit 0\n"));
    const fs::path input = t.write("in.webp", "RIFF....WEBP");
    const fs::path output = t / "out.webp";
    CancelToken cancel;
    // No options at all means nothing was asked, so the engine falls back to a byte-for-byte copy
    // and returns the output's path.
    EXPECT_EQ(engine.convert(request(input, output, t / "work", std::nullopt), {}, cancel),
              std::vector<fs::path>{output});
    EXPECT_EQ(KestTest::readText(output), "RIFF....WEBP");
    // The copy has to go first, or the check below would find this file and not one left by the
    // failing runs.
    fs::remove(output);
    // A removal without edits and an edit without removals each count as something asked, so
    // neither may end in a silent copy.
    for (const MetadataOptions& asked : {edits({}, false, true), edits({{"Artist", "x"}})}) {
        EXPECT_EQ(failure([&] { engine.convert(request(input, output, t / "work", asked), {}, cancel); }),
                  "메타데이터를 저장하지 못했어요.");
        EXPECT_FALSE(fs::exists(output));
    }
}

TEST(ExifToolEngine, CleansRealFilesAndRefusesFileTagsBeforeRunning) {
    KEST_REQUIRE_PROGRAM("exiftool");
    KEST_REQUIRE_PROGRAM("ffmpeg");
    KEST_REQUIRE_PROGRAM("vips");
    TempFolder t;
    shell("vips black " + quoted(t / "in.webp") + " 32 32");
    shell("ffmpeg -v error -f lavfi -i testsrc=size=64x48:rate=5 -t 1 " + quoted(t / "in.mp4"));
    shell("vips black " + quoted(t / "page.png") + " 32 32 && img2pdf -o " + quoted(t / "in.pdf") + " " +
          quoted(t / "page.png"));
    CancelToken cancel;
    for (const char* name : {"in.webp", "in.mp4", "in.pdf"}) {
        const fs::path input = t / name;
        shell("exiftool -q -m -overwrite_original -GPSLatitude=37.5 -GPSLatitudeRef=N -XMP:GPSLatitude=37.5 "
              "-XMP:GPSLongitude=127 -XMP:City=Seoul " +
              quoted(input));
        // Proves that the location tags really went in. Without this, an empty listing after the
        // conversion would say nothing.
        ASSERT_FALSE(runShell("exiftool -s -gps:all -xmp:gps* " + quoted(input)).out.empty()) << name;
        const fs::path output = t / ("out-" + std::string(name));
        // A file already stands where the result goes, so the conversion has to replace it.
        t.write(output.filename().string(), "an older result");
        ExifToolEngine::shared()->convert(
            request(input, output, t / "work", edits({{"XMP-dc:Title", "first\nsecond"}}, false, true)), {}, cancel);
        EXPECT_EQ(runShell("exiftool -s -gps:all -xmp:gps* " + quoted(output)).out, "") << name;
        // The newline in the title arrives as a space, as the argument test expects.
        EXPECT_TRUE(has(tags(output), "Title                           : first second")) << name << tags(output);
    }

    // The pseudo-tag would have put the file into another folder.
    const fs::path elsewhere = t / "escaped";
    // The folder and the output must both be missing afterwards, which shows that the name was
    // refused before exiftool could act on it.
    EXPECT_EQ(failure([&] {
                  ExifToolEngine::shared()->convert(
                      request(t / "in.webp", t / "moved.webp", t / "work", edits({{"Directory", elsewhere.string()}})),
                      {}, cancel);
              }),
              "태그 이름이 올바르지 않아요: Directory");
    EXPECT_FALSE(fs::exists(elsewhere));
    EXPECT_FALSE(fs::exists(t / "moved.webp"));

    // exiftool cannot write Matroska: its own failure, with the runner's message.
    shell("ffmpeg -v error -f lavfi -i testsrc=size=64x48:rate=5 -t 1 " + quoted(t / "in.mkv"));
    const std::string message = failure([&] {
        ExifToolEngine::shared()->convert(request(t / "in.mkv", t / "out.mkv", t / "work", edits({{"Title", "x"}})),
                                          {}, cancel);
    });
    // Only the start of the message is fixed, as the rest depends on what the program reports.
    EXPECT_EQ(message.rfind("ExifTool", 0), 0u) << message;
    EXPECT_FALSE(fs::exists(t / "out.mkv"));
}

// ---- the image metadata engine on real files ----

class ImageMetadataFiles : public ::testing::TestWithParam<const char*> {
protected:
    // A skip raised in SetUp also keeps the test's body from running, so the tests below need no
    // check of their own for these two programs.
    void SetUp() override {
        if (!KestTest::findProgram("exiftool") || !KestTest::findProgram("vips"))
            GTEST_SKIP() << "needs the programs exiftool and vips";
    }
};

TEST_P(ImageMetadataFiles, EditsAndRemovesLocationWithoutTouchingPixels) {
    TempFolder t;
    const fs::path input = taggedPhoto(t, std::string("photo.") + GetParam());
    const fs::path output = t / (std::string("out.") + GetParam());
    CancelToken cancel;
    std::vector<double> seen;
    // One Artist edit has to reach both Artist and Creator, and one Keywords edit both the IPTC
    // keywords and the XMP subject. Title and xmp:Label are cleared although the photo has
    // neither, which must not count as an error.
    ImageMetadataEngine::shared()->convert(
        request(input, output, t / "work",
                edits({{"Artist", "Kim"}, {" date taken ", "2024:05:06 07:08:09"}, {"Keywords", "sea; sky,,sand"},
                       {"Rating", "4"}, {"Title", std::nullopt}, {"xmp:Label", std::nullopt}},
                      false, true)),
        [&](double p) { seen.push_back(p); }, cancel);
    const std::string after = tags(output);
    EXPECT_TRUE(has(after, "Artist                          : Kim")) << after;
    EXPECT_TRUE(has(after, "Creator                         : Kim")) << after;
    EXPECT_TRUE(has(after, "DateTimeOriginal                : 2024:05:06 07:08:09")) << after;
    EXPECT_TRUE(has(after, "[IPTC]          Keywords                        : sea, sky, sand")) << after;
    EXPECT_TRUE(has(after, "Subject                         : sea, sky, sand")) << after;
    EXPECT_TRUE(has(after, "Rating                          : 4")) << after;
    EXPECT_TRUE(has(after, "Headline                        : Keep")) << after;
    EXPECT_TRUE(has(after, "Orientation                     : Rotate 90 CW")) << after;
    // The search covers the whole listing, so a position left in either EXIF or XMP would fail
    // here.
    EXPECT_FALSE(has(after, "GPS")) << after;
    // The city counts as location and goes with the coordinates, while the headline from the same
    // XMP group stays.
    EXPECT_FALSE(has(after, "Seoul")) << after;
    // Equal decoded pixels show that the picture was not compressed again, which for a jpg would
    // change them.
    EXPECT_EQ(rawPixels(input, t.path()), rawPixels(output, t.path()));
    // Exactly two reports are expected, half way and done, so an additional progress step in the
    // engine would fail this test.
    EXPECT_EQ(seen, (std::vector<double>{0.5, 1.0}));
}

TEST_P(ImageMetadataFiles, RemoveAllKeepsOrientationAndProfile) {
    TempFolder t;
    const fs::path input = taggedPhoto(t, std::string("photo.") + GetParam());
    // A profile of its own, which is colour and must stay.
    const fs::path profile = "/usr/share/color/icc/ghostscript/srgb.icc";
    // The profile is embedded only where this file is installed. The later check compares input
    // and output with each other, so it holds in both cases.
    if (fs::exists(profile))
        shell("exiftool -q -overwrite_original \"-icc_profile<=" + profile.string() + "\" " + quoted(input));
    const fs::path output = t / (std::string("out.") + GetParam());
    CancelToken cancel;
    ImageMetadataEngine::shared()->convert(request(input, output, t / "work", edits({}, true)), {}, cancel);
    const std::string after = tags(output);
    // The orientation outlives a full removal because the pixels are not turned: without the tag
    // the photo would be shown on its side.
    EXPECT_TRUE(has(after, "Orientation                     : Rotate 90 CW")) << after;
    EXPECT_FALSE(has(after, "Artist")) << after;
    EXPECT_FALSE(has(after, "Headline")) << after;
    EXPECT_FALSE(has(after, "GPS")) << after;
    EXPECT_EQ(has(tags(input), "[ICC_Profile]"), has(after, "[ICC_Profile]")) << after;
    EXPECT_EQ(rawPixels(input, t.path()), rawPixels(output, t.path()));
}

TEST_P(ImageMetadataFiles, ABadEditWritesNothing) {
    TempFolder t;
    const fs::path input = taggedPhoto(t, std::string("photo.") + GetParam());
    const fs::path output = t.write(std::string("out.") + GetParam(), "an older result");
    CancelToken cancel;
    // The first edit is valid and the second is not. The older output must still be there
    // afterwards, so the good edit may not be written on its own.
    EXPECT_EQ(failure([&] {
                  ImageMetadataEngine::shared()->convert(
                      request(input, output, t / "work", edits({{"Artist", "Kim"}, {"no such tag", "x"}})), {},
                      cancel);
              }),
              "지원하지 않는 메타데이터 태그예요: no such tag");
    EXPECT_EQ(KestTest::readText(output), "an older result");
}

// Each value serves as the file extension through GetParam, so every TEST_P above runs once for
// each of the three formats.
INSTANTIATE_TEST_SUITE_P(Formats, ImageMetadataFiles, ::testing::Values("jpg", "png", "tif"));

TEST(ImageMetadataEngine, KeepsThePagesOfAMultipageTIFF) {
    KEST_REQUIRE_PROGRAM("convert");
    KEST_REQUIRE_PROGRAM("exiftool");
    TempFolder t;
    const fs::path input = t / "pages.tif";
    shell("convert -size 40x30 xc:red xc:green xc:blue " + quoted(input));
    CancelToken cancel;
    // Runs once with an edit alone and once with everything removed as well, since both ways have
    // to keep all three pages.
    for (const bool all : {false, true}) {
        const fs::path output = t / (all ? "all.tif" : "edit.tif");
        ImageMetadataEngine::shared()->convert(request(input, output, t / "work", edits({{"Title", "x"}}, all)), {},
                                               cancel);
        // identify prints one line for each page, so the line count is the page count.
        EXPECT_EQ(runShell("identify " + quoted(output) + " | wc -l").out, "3\n") << output;
        // The raw RGB output holds the pages one after another, so equal sums cover both their
        // pixels and their order.
        EXPECT_EQ(runShell("convert " + quoted(input) + " rgb:- | md5sum").out,
                  runShell("convert " + quoted(output) + " rgb:- | md5sum").out);
    }
}

TEST(ImageMetadataEngine, RefusesFilesItCannotRead) {
    KEST_REQUIRE_PROGRAM("vips");
    TempFolder t;
    CancelToken cancel;
    shell("vips gaussnoise " + quoted(t / "whole.jpg") + " 300 200");
    const std::string whole = KestTest::readText(t / "whole.jpg");
    // Three quarters of the bytes leave the beginning of the JPEG intact, so the damage shows only
    // when the rest of the picture is read. The text file fails at its very start, and both have
    // to give the same message.
    const fs::path truncated = t.write("cut.jpg", whole.substr(0, whole.size() * 3 / 4));
    const fs::path text = t.write("text.jpg", "not an image at all");
    for (const fs::path& input : {truncated, text}) {
        const fs::path output = t / "out.jpg";
        // No options are given, and still the input has to be readable: a damaged file is not
        // simply copied.
        const std::string message = failure(
            [&] { ImageMetadataEngine::shared()->convert(request(input, output, t / "work", std::nullopt), {}, cancel); });
        EXPECT_EQ(message, "이미지를 읽을 수 없어요.") << input;
        EXPECT_FALSE(fs::exists(output)) << input;
    }
}

TEST(ImageMetadataEngine, HEICThroughExifToolOrOneFrameReencoded) {
    KEST_REQUIRE_PROGRAM("vips");
    KEST_REQUIRE_PROGRAM("exiftool");
    TempFolder t;
    const fs::path input = t / "photo.heic";
    shell("vips gaussnoise " + quoted(t / "noise.v") + " 64 48 && vips copy " + quoted(t / "noise.v") + " " +
          quoted(input));
    shell("exiftool -q -overwrite_original -Artist=Old -Orientation#=6 -XMP-exif:GPSLatitude=37.5 "
          "-XMP-photoshop:Headline=Keep " +
          quoted(input));
    CancelToken cancel;
    const MetadataOptions options = edits({{"Artist", "Kim"}}, false, true);

    // What the file held stays but for what was asked.
    const fs::path stripped = t / "stripped.heic";
    // This engine can find exiftool, so even a full removal keeps the turn.
    ImageMetadataEngine::shared()->convert(request(input, stripped, t / "work", edits({}, true)), {}, cancel);
    EXPECT_TRUE(has(tags(stripped), "Orientation                     : Rotate 90 CW")) << tags(stripped);
    EXPECT_FALSE(has(tags(stripped), "Artist")) << tags(stripped);

    const fs::path lossless = t / "lossless.heic";
    ImageMetadataEngine::shared()->convert(request(input, lossless, t / "work", options), {}, cancel);
    EXPECT_TRUE(has(tags(lossless), "Artist                          : Kim")) << tags(lossless);
    EXPECT_TRUE(has(tags(lossless), "Orientation                     : Rotate 90 CW")) << tags(lossless);
    EXPECT_TRUE(has(tags(lossless), "Headline                        : Keep")) << tags(lossless);
    EXPECT_FALSE(has(tags(lossless), "GPS")) << tags(lossless);
    // With exiftool at hand only the tags change, so the decoded pixels have to match exactly.
    EXPECT_EQ(rawPixels(input, t.path()), rawPixels(lossless, t.path()));

    // This engine finds no exiftool and has to encode the picture again. The tags are checked as
    // before, but the pixels are not compared, since they may change.
    const ImageMetadataEngine without(nowhere(t));
    const fs::path reencoded = t / "reencoded.heic";
    without.convert(request(input, reencoded, t / "work", options), {}, cancel);
    EXPECT_TRUE(has(tags(reencoded), "Artist                          : Kim")) << tags(reencoded);
    EXPECT_TRUE(has(tags(reencoded), "Headline                        : Keep")) << tags(reencoded);
    EXPECT_FALSE(has(tags(reencoded), "GPS")) << tags(reencoded);

    // Two pictures: the re-encode would keep only the first.
    const fs::path two = t / "two.heic";
    const vips::VImage noise = vips::VImage::gaussnoise(64, 48).cast(VIPS_FORMAT_UCHAR);
    // The copy gives this image metadata of its own before page-height is set on it.
    vips::VImage tall = noise.join(noise, VIPS_DIRECTION_VERTICAL).copy();
    // The joined picture is 96 pixels high, and 96 / 48 makes two pages.
    tall.set("page-height", 48);
    tall.heifsave(two.c_str(), vips::VImage::option()->set("compression", VIPS_FOREIGN_HEIF_COMPRESSION_HEVC));
    // If only one picture was stored there is nothing for the engine to refuse, so the rest is
    // skipped.
    if (runShell("vipsheader -f n-pages " + quoted(two)).out != "2\n") GTEST_SKIP() << "vips wrote one picture";
    EXPECT_EQ(failure([&] { without.convert(request(two, t / "two-out.heic", t / "work", options), {}, cancel); }),
              "메타데이터를 저장하지 못했어요.");
    EXPECT_FALSE(fs::exists(t / "two-out.heic"));
}
