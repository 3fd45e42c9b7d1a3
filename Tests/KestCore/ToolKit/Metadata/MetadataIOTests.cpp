// test-label: metadata
#include "KestCore/Platform/Files/FileIO.hpp"
#include "KestCore/ToolKit/Framework/ToolImageIO.hpp"
#include "KestCore/ToolKit/Metadata/MetadataIO.hpp"

#include "Support/TestSupport.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>

#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

using namespace KestCore;
using KestTest::quoted;
using KestTest::runShell;

namespace {

using Kind = MetadataField::Kind;

// One string of shell arguments, so the date is quoted for its space. Giving Keywords and Subject
// twice makes lists of two values, and the two DerivedFrom parts make one structure. The tests
// below compare against these exact values.
const char* const tagged = "-Artist=Kim '-DateTimeOriginal=2024:05:01 10:00:00' -GPSLatitude=37.5665 -GPSLatitudeRef=N "
                           "-GPSLongitude=126.978 -GPSLongitudeRef=E -GPSAltitude=12.5 -Keywords=alpha -Keywords=beta "
                           "-XMP-xmp:Rating=4 -XMP-xmp:Label=old -XMP-photoshop:City=Seoul "
                           "-XMP-xmpMM:DerivedFromInstanceID=i1 -XMP-xmpMM:DerivedFromDocumentID=d1 "
                           "-XMP-dc:Subject=x -XMP-dc:Subject=y";

// One tagged picture per format, made once by vips and exiftool.
class MetadataIOTest : public ::testing::Test {
protected:
    // Runs once before the first test, since making and tagging the pictures takes several program
    // starts. If a program is missing it leaves made_ null, which is the signal SetUp reads.
    static void SetUpTestSuite() {
        if (!KestTest::findProgram("vips") || !KestTest::findProgram("exiftool")) return;
        made_ = new KestTest::TempFolder;
        const fs::path noise = *made_ / "noise.v";
        // gaussnoise produces floating-point samples, so they are cast to 8 bits before the
        // picture formats see them. Noise makes the pixel comparison sensitive, where a flat
        // picture could hide a shift or a re-encoding.
        runShell("vips gaussnoise " + quoted(*made_ / "n.v") + " 64 48 && vips cast " + quoted(*made_ / "n.v") + " " +
                 quoted(noise) + " uchar");
        for (const char* ext : {"jpg", "png", "tif", "heic"}) {
            const fs::path file = *made_ / (std::string("photo.") + ext);
            const std::string n = quoted(noise);
            // bandjoin takes its inputs as one argument with names separated by spaces, hence the
            // single pair of quotes around all three. The same band three times gives an RGB-like
            // picture. If vips can't save a format, that photo is simply not there and photo()
            // returns an empty path for it.
            if (runShell("vips bandjoin \"" + noise.string() + " " + noise.string() + " " + noise.string() + "\" " +
                         quoted(file) + " 2>/dev/null")
                        .status != 0)
                continue;
            runShell("exiftool -m -q -overwrite_original " + std::string(tagged) + " " + quoted(file));
        }
    }
    static void TearDownTestSuite() {
        // Deleting null does nothing, so this also works when the suite was skipped.
        delete made_;
        made_ = nullptr;
    }
    void SetUp() override {
        // A skip raised in SetUp keeps the test body from running, so the bodies may use made_
        // without checking it.
        if (!made_) GTEST_SKIP() << "needs the programs vips and exiftool";
    }

    // A fresh copy of the format's photo in this test's folder.
    fs::path photo(const std::string& ext, const std::string& name = "photo") {
        const fs::path from = *made_ / ("photo." + ext);
        // The empty path tells the caller that this format couldn't be made. The read test reports
        // that as a failure, and the other loops over the formats pass over it, so it is reported
        // once.
        if (!fs::exists(from)) return {};
        const fs::path to = folder_ / (name + "." + ext);
        // Fails if the target exists, so a test that needs two copies of one format has to give
        // them different names.
        fs::copy_file(from, to);
        return to;
    }

    // Returns the bare value as exiftool, an independent reader, sees it. A tag that isn't there
    // gives an empty string, which is how the tests check for a removal.
    static std::string tag(const fs::path& file, const std::string& name) {
        std::string out = runShell("exiftool -m -s -s -s " + name + " " + quoted(file)).out;
        while (!out.empty() && out.back() == '\n') out.pop_back();
        return out;
    }
    // Includes duplicate tags and prints each tag's group in brackets. The System and ExifTool
    // groups are left out because file names, times and the tool's version say nothing about the
    // picture's own tags.
    static std::string allTags(const fs::path& file) {
        return runShell("exiftool -m -a -G1 -s -x System:all -x ExifTool:all " + quoted(file)).out;
    }
    // Decodes the picture and returns a checksum of the raw samples, so two files compare equal
    // when their pixels do, whatever their tags. md5sum reads from standard input because it would
    // otherwise print the file name, which differs between a source and its copy.
    static std::string pixels(const fs::path& file) {
        const fs::path raw = file.string() + ".raw";
        runShell("vips rawsave " + quoted(file) + " " + quoted(raw));
        std::string sum = runShell("md5sum < " + quoted(raw)).out;
        fs::remove(raw);
        return sum;
    }
    // Names that start with a dot are where an unfinished write would show, so the tests expect
    // this list to be empty after success and failure alike.
    std::vector<std::string> hidden() const {
        std::vector<std::string> out;
        for (const std::string& name : KestTest::fileNames(folder_.path()))
            if (name.front() == '.') out.push_back(name);
        return out;
    }

    static MetadataDocument docOf(const fs::path& file) {
        auto fields = MetadataIO::read(file);
        // A failed read is recorded here and the test goes on with an empty document, so the
        // caller needs no check of its own.
        EXPECT_TRUE(fields) << file;
        return MetadataDocument::read(fields.value_or(std::vector<MetadataField>{}));
    }

    // The pointer leads into the caller's vector and is valid for as long as that vector is; null
    // means there is no such id.
    static const MetadataField* find(const std::vector<MetadataField>& fields, const std::string& id) {
        for (const MetadataField& f : fields)
            if (f.id() == id) return &f;
        return nullptr;
    }

    // Shared by the whole suite and treated as read-only: tests work on copies in folder_, which
    // is new for each test.
    static inline KestTest::TempFolder* made_ = nullptr;
    KestTest::TempFolder folder_;
};

const std::vector<std::string> formats{"jpg", "png", "tif", "heic"};

} // namespace

TEST(MetadataIODisplay, FormatsValuesAsTheFieldListShowsThem) {
    using V = ToolPictures::MetadataValue;
    const V n{V::Type::number, "2.8", {}, {}};
    const V t{V::Type::text, "x", {}, {}};
    // The nested list is flattened into its parent, so 2.8, x and the inner x, x become "2.8, x,
    // x, x". The dictionary comes in as b=x, a=2.8 and is shown sorted by key, as text. An empty
    // list shows nothing but keeps its list kind.
    struct Case {
        V value;
        std::string text;
        Kind kind;
    } cases[] = {
        {n, "2.8", Kind::number},
        {t, "x", Kind::text},
        {V{V::Type::list, {}, {n, t, V{V::Type::list, {}, {t, t}, {}}}, {}}, "2.8, x, x, x", Kind::list},
        {V{V::Type::dictionary, {}, {t, n}, {"b", "a"}}, "a=2.8; b=x", Kind::text},
        {V{V::Type::list, {}, {}, {}}, "", Kind::list},
    };
    for (const Case& c : cases) EXPECT_EQ(MetadataIO::display(c.value), std::make_pair(c.text, c.kind)) << c.text;
}

TEST_F(MetadataIOTest, ReadsGroupsInOrderUnderTheFieldListsNames) {
    for (const std::string& ext : formats) {
        const fs::path file = photo(ext);
        if (file.empty()) {
            // Here a format that couldn't be made counts as a failure, so a vips built without it
            // doesn't go unnoticed.
            ADD_FAILURE() << "vips could not make a ." << ext;
            continue;
        }
        SCOPED_TRACE(ext);
        const auto fields = MetadataIO::read(file);
        ASSERT_TRUE(fields);
        // Groups in order, keys in natural order within each.
        for (std::size_t i = 1; i < fields->size(); ++i) {
            const MetadataField& a = (*fields)[i - 1];
            const MetadataField& b = (*fields)[i];
            // The last alternative allows for natural order: "Tag2" before "Tag10" is right there,
            // though plain comparison puts "Tag10" first. Keys of different length are therefore
            // accepted in either order, and keys of equal length must be ascending.
            EXPECT_TRUE(a.group < b.group || (a.group == b.group && a.key < b.key) ||
                        (a.group == b.group && a.key.size() != b.key.size()))
                << a.id() << " then " << b.id();
        }
        // A missing field gives a visible marker, so the comparison fails with a clear message
        // where a null pointer would end the run.
        const auto value = [&](const std::string& id) -> std::string {
            const MetadataField* f = find(*fields, id);
            return f ? f->value : "<absent>";
        };
        EXPECT_EQ(value("TIFF.Artist"), "Kim");
        EXPECT_EQ(value("Exif.DateTimeOriginal"), "2024:05:01 10:00:00");
        ASSERT_TRUE(find(*fields, "GPS.Latitude"));
        EXPECT_EQ(find(*fields, "GPS.Latitude")->kind, Kind::number);
        // Exif stores coordinates as fractions for degrees, minutes and seconds, so the decimal
        // value is compared within a tolerance and not as text.
        EXPECT_NEAR(std::stod(value("GPS.Latitude")), 37.5665, 1e-6);
        EXPECT_NEAR(std::stod(value("GPS.Longitude")), 126.978, 1e-6);
        EXPECT_EQ(value("GPS.LatitudeRef"), "N");
        EXPECT_EQ(value("GPS.Altitude"), "12.5");
        // The HEIC picture is not expected to carry IPTC, so the keyword checks leave it out.
        if (ext != "heic") {
            EXPECT_EQ(value("IPTC.Keywords"), "alpha, beta");
            EXPECT_EQ(find(*fields, "IPTC.Keywords")->kind, Kind::list);
        }
        EXPECT_EQ(value("XMP.xmp:Rating"), "4");
        // XMP stores its values as text, so even a rating of 4 is not given the number kind.
        EXPECT_EQ(find(*fields, "XMP.xmp:Rating")->kind, Kind::text);
        // The instance ID was written first, yet the document ID is shown first: structure members
        // are sorted by key.
        EXPECT_EQ(value("XMP.xmpMM:DerivedFrom"), "documentID=d1; instanceID=i1");
        EXPECT_EQ(value("XMP.dc:subject"), "x, y");
        EXPECT_EQ(find(*fields, "XMP.photoshop:City"), nullptr);
        EXPECT_EQ(value("기타.PixelWidth"), "64");
        const auto at = [&](const std::string& id) {
            return std::find_if(fields->begin(), fields->end(), [&](const MetadataField& f) { return f.id() == id; });
        };
        // Both come from the picture itself, not from a tag, and sit in the last group, sorted by
        // key.
        EXPECT_LT(at("기타.PixelHeight"), at("기타.PixelWidth"));
        // Where there is no IPTC group, the XMP rating takes over as the later field. Comparing
        // with the end of the list would hold for whatever position the artist had.
        EXPECT_LT(at("TIFF.Artist"), at("IPTC.Keywords") == fields->end() ? at("XMP.xmp:Rating") : at("IPTC.Keywords"));
    }
}

TEST_F(MetadataIOTest, BadInputsReadAsNone) {
    const fs::path whole = photo("jpg", "whole");
    const std::string bytes = KestTest::readText(whole);
    // From nothing at all to a file that starts correctly: half a JPEG still has a valid beginning
    // and perhaps complete tags, but it must not count as readable.
    const struct {
        std::string name, bytes;
    } cases[] = {
        {"empty.jpg", ""},
        {"cut.jpg", bytes.substr(0, bytes.size() / 2)},
        {"text.jpg", "hello, this is no picture\n"},
        {"header.jpg", bytes.substr(0, 4)},
    };
    for (const auto& c : cases) {
        const fs::path file = folder_.write(c.name, c.bytes);
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(MetadataIO::read(file), std::nullopt) << c.name;
        // Damaged input must also fail promptly; a reader that searches or waits for the missing
        // rest would pass the value check but not this one.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5)) << c.name;
        EXPECT_FALSE(MetadataIO::writable(file)) << c.name;
    }
}

TEST_F(MetadataIOTest, EditsAreStoredAndThePixelsKept) {
    for (const std::string& ext : formats) {
        const fs::path file = photo(ext);
        if (file.empty()) continue;
        SCOPED_TRACE(ext);
        ASSERT_TRUE(MetadataIO::writable(file));
        // Pixels and tags are recorded before the write: the pixels are compared with the copy's
        // and the tags with the source's own afterwards.
        const std::string before = pixels(file);
        const std::string tagsBefore = allTags(file);
        MetadataDocument doc = docOf(file);
        doc.set("TIFF.Artist", "이영희", false);
        doc.set("Exif.DateTimeOriginal", "2025:01:02 03:04:05", false);
        doc.set("XMP.xmp:Label", "new", false);
        doc.set("XMP.dc:subject", "changed", false);   // an array keeps its value
        doc.add(MetadataGroup::xmp, "xmp:Nickname", "n"); // the source has none: not stored
        doc.add(MetadataGroup::tiff, "Copyright", "© 2025");
        doc.remove("XMP.xmp:Rating");
        const fs::path copy = MetadataIO::write(doc, file, folder_ / ("photo (2)." + ext));
        EXPECT_EQ(copy, folder_ / ("photo (2)." + ext));
        // The copy gets the ordinary mode of a new file, not a private one that a temporary file
        // might have had.
        EXPECT_EQ(fs::status(copy).permissions(), fs::perms(0644));
        EXPECT_EQ(allTags(file), tagsBefore); // the source is untouched
        EXPECT_EQ(pixels(copy), before);
        EXPECT_EQ(tag(copy, "-IFD0:Artist"), "이영희");
        EXPECT_EQ(tag(copy, "-ExifIFD:DateTimeOriginal"), "2025:01:02 03:04:05");
        EXPECT_EQ(tag(copy, "-IFD0:Copyright"), "© 2025");
        // The image layer reads the new block too (a PNG's eXIf, not a text chunk only exiftool reads);
        // its TIFF reader reads no Exif at all.
        if (ext != "tif") {
            EXPECT_NE(runShell("vipsheader -f exif-ifd0-Copyright " + quoted(copy) + " 2>/dev/null").out.find("2025"),
                      std::string::npos);
        }
        EXPECT_EQ(tag(copy, "-XMP-xmp:Label"), "new");
        // The attempt to set the whole array to "changed" leaves both of its values as they were.
        EXPECT_EQ(tag(copy, "-XMP-dc:Subject"), "x, y");
        EXPECT_EQ(tag(copy, "-XMP-xmp:Rating"), "");
        EXPECT_EQ(tag(copy, "-XMP-xmp:Nickname"), "");
        // The trailing # asks for the unformatted number, so rounding for display can't hide a
        // changed coordinate.
        EXPECT_EQ(tag(copy, "-GPSLatitude#"), tag(file, "-GPSLatitude#"));
        if (ext != "heic") {
            EXPECT_EQ(tag(copy, "-IPTC:Keywords"), "alpha, beta");
        }
        // What was read back is what was written.
        const auto reread = MetadataIO::read(copy);
        ASSERT_TRUE(reread);
        EXPECT_EQ(find(*reread, "TIFF.Artist")->value, "이영희");
        EXPECT_TRUE(hidden().empty());
    }
}

TEST_F(MetadataIOTest, AnUnchangedCopyHoldsTheSameTags) {
    for (const std::string& ext : formats) {
        const fs::path file = photo(ext);
        if (file.empty()) continue;
        SCOPED_TRACE(ext);
        const fs::path copy = MetadataIO::write(docOf(file), file, folder_ / ("same." + ext));
        EXPECT_EQ(pixels(copy), pixels(file));
        // Two failed reads would compare equal as well, but docOf has already reported a source
        // that can't be read.
        EXPECT_EQ(MetadataIO::read(copy), MetadataIO::read(file));
    }
}

TEST_F(MetadataIOTest, RemovingEverythingKeepsOnlyTheOrientation) {
    for (const std::string& ext : formats) {
        const fs::path file = photo(ext);
        if (file.empty()) continue;
        SCOPED_TRACE(ext);
        // The # makes exiftool take 6 as the stored number, not as a description. It is set before
        // the pixels are recorded, so both decodings work under the same orientation.
        runShell("exiftool -m -q -overwrite_original -IFD0:Orientation#=6 " + quoted(file));
        const std::string before = pixels(file);
        MetadataDocument doc = docOf(file);
        doc.removeAll();
        ASSERT_TRUE(doc.isStripped());
        const fs::path copy = MetadataIO::write(doc, file, folder_ / ("clean." + ext));
        EXPECT_EQ(pixels(copy), before);
        // Orientation is the exception because it changes how the picture is shown: without it a
        // rotated photo would appear on its side.
        EXPECT_EQ(tag(copy, "-Orientation#"), "6");
        const std::string tags = allTags(copy);
        for (const char* gone : {"Artist", "DateTimeOriginal", "GPSLatitude", "Keywords", "Rating", "Label", "Subject",
                                 "City", "DerivedFrom"})
            EXPECT_EQ(tags.find(gone), std::string::npos) << gone << " in\n" << tags;
        const auto reread = MetadataIO::read(copy);
        ASSERT_TRUE(reread);
        std::vector<std::string> left;
        // The last group describes the picture itself, such as its size, and is there even with no
        // tags left, so it is not counted.
        for (const MetadataField& f : *reread)
            if (f.group != MetadataGroup::other) left.push_back(f.id());
        // TIFF keeps the resolution among its own image entries; exiftool, which writes HEIC, adds
        // the entries an Exif block must hold.
        const std::map<std::string, std::vector<std::string>> expected{
            {"jpg", {"TIFF.Orientation"}},
            {"png", {"TIFF.Orientation"}},
            {"tif", {"TIFF.Orientation", "TIFF.ResolutionUnit", "TIFF.XResolution", "TIFF.YResolution"}},
            {"heic",
             {"Exif.ColorSpace", "Exif.ComponentsConfiguration", "Exif.ExifVersion", "Exif.FlashpixVersion",
              "TIFF.Orientation", "TIFF.ResolutionUnit", "TIFF.XResolution", "TIFF.YCbCrPositioning", "TIFF.YResolution"}},
        };
        // The comparison includes order, so the expected ids are listed as the reader returns
        // them, with the Exif group ahead of TIFF.
        EXPECT_EQ(left, expected.at(ext));
    }
}

TEST_F(MetadataIOTest, GPSGoesAsAWholeOrNotAtAll) {
    for (const std::string& ext : formats) {
        const fs::path file = photo(ext);
        if (file.empty()) continue;
        SCOPED_TRACE(ext);
        MetadataDocument all = docOf(file);
        all.removeLocation();
        const fs::path none = MetadataIO::write(all, file, folder_ / ("nogps." + ext));
        // The group name in brackets appears for any tag left in the GPS block, so this also
        // catches the small ones such as the version and the reference letters.
        EXPECT_EQ(allTags(none).find("[GPS]"), std::string::npos) << allTags(none);
        EXPECT_EQ(tag(none, "-IFD0:Artist"), "Kim");

        MetadataDocument some = docOf(file);
        // Removing a single GPS field must leave the coordinates in the copy, unlike
        // removeLocation above.
        some.remove("GPS.Altitude");
        const fs::path kept = MetadataIO::write(some, file, folder_ / ("somegps." + ext));
        EXPECT_NE(tag(kept, "-GPS:GPSLatitude"), "");
        EXPECT_NE(tag(kept, "-GPS:GPSLongitude"), "");
    }
}

TEST_F(MetadataIOTest, InPlaceKeepsModeAttributesAndTheLinkedFile) {
    for (const std::string& ext : {std::string("jpg"), std::string("heic")}) {
        const fs::path file = photo(ext);
        if (file.empty()) continue;
        SCOPED_TRACE(ext);
        // 0640 is neither the mode a new copy gets nor a private one, so it can survive only if it
        // is carried over from the old file.
        ASSERT_EQ(::chmod(file.c_str(), 0640), 0);
        // Not each file system takes user attributes, so a refusal here drops that check and
        // doesn't fail the test.
        const bool xattrs = ::setxattr(file.c_str(), "user.test", "kept", 4, 0) == 0;
        const fs::path link = folder_ / ("link." + ext);
        fs::create_symlink(file, link);
        const std::string before = pixels(file);
        MetadataDocument doc = docOf(link);
        doc.set("TIFF.Artist", "Park", false);
        // Given a link as both source and target, the write follows it: the real file gets the new
        // tags, its path is returned, and the link is not replaced by a regular file.
        EXPECT_EQ(MetadataIO::write(doc, link, link), file);
        EXPECT_TRUE(fs::is_symlink(link));
        EXPECT_EQ(tag(file, "-IFD0:Artist"), "Park");
        EXPECT_EQ(pixels(file), before);
        struct stat info {};
        ASSERT_EQ(::stat(file.c_str(), &info), 0);
        // The mask keeps the permission and special mode bits and drops the file type, which
        // st_mode also holds.
        EXPECT_EQ(info.st_mode & 07777, 0640u);
        if (xattrs) {
            // The attribute was stored as four bytes without a terminator; the zeroed buffer
            // supplies one for the string comparison.
            char value[16] = {};
            EXPECT_EQ(::getxattr(file.c_str(), "user.test", value, sizeof value), 4);
            EXPECT_STREQ(value, "kept");
        } else {
            std::cout << "the temporary folder takes no user attributes; their check is left out\n";
        }
        EXPECT_TRUE(hidden().empty());
    }
}

TEST_F(MetadataIOTest, ACopyNeverReplacesAFileThatAppearedAtItsName) {
    const fs::path file = photo("jpg");
    MetadataDocument doc = docOf(file);
    doc.set("TIFF.Artist", "Choi", false);
    const fs::path wanted = folder_ / "photo (2).jpg";
    // The callback puts someone else's file at the wanted name while the write is under way. A
    // check for a free name made earlier is then outdated, so the final step itself must refuse to
    // overwrite and go on to the next number.
    const fs::path placed = MetadataIO::write(doc, file, wanted, [&] { folder_.write("photo (2).jpg", "theirs"); });
    EXPECT_EQ(placed, folder_ / "photo (3).jpg");
    EXPECT_EQ(KestTest::readText(wanted), "theirs");
    EXPECT_EQ(tag(placed, "-IFD0:Artist"), "Choi");
    EXPECT_TRUE(hidden().empty());
}

TEST_F(MetadataIOTest, FailuresLeaveTheSourceAndNoHiddenFile) {
    const fs::path jpeg = photo("jpg");
    const fs::path webp = folder_ / "still.webp";
    const fs::path gif = folder_ / "moving.gif";
    runShell("vips copy " + quoted(jpeg) + " " + quoted(webp));
    const fs::path tall = folder_ / "tall.png", pages = folder_ / "pages.tif";
    // Builds a GIF of two frames: two 64 by 48 pictures are stacked to 64 by 96, saved as a TIFF
    // cut into pages of 48 rows, and loaded with n=-1, which takes every page.
    runShell("vips arrayjoin \"" + jpeg.string() + " " + jpeg.string() + "\" " + quoted(tall) + " --across 1 && vips tiffsave " +
             quoted(tall) + " " + quoted(pages) + " --page-height 48 && vips copy " + quoted(fs::path(pages.string() + "[n=-1]")) +
             " " + quoted(gif));
    fs::remove(tall);
    fs::remove(pages);
    ASSERT_TRUE(fs::exists(webp));
    const fs::path jp2 = folder_ / "still.jp2";
    runShell("vips copy " + quoted(jpeg) + " " + quoted(jp2));
    ASSERT_TRUE(fs::exists(jp2));
    ASSERT_TRUE(fs::exists(gif));
    // WebP is the case between: its tags can be read, but they can't be changed in the file.
    EXPECT_FALSE(MetadataIO::writable(webp));
    ASSERT_TRUE(MetadataIO::read(webp));

    const auto failure = [&](const MetadataDocument& doc, const fs::path& source, const fs::path& to) {
        const std::string before = KestTest::readText(source);
        std::string message = "<none>";
        try {
            MetadataIO::write(doc, source, to);
        } catch (const ToolError& e) {
            message = e.what();
        }
        EXPECT_EQ(KestTest::readText(source), before);
        // For a write in place the target is the source and has to exist, so it is exempt.
        EXPECT_FALSE(fs::exists(to) && to != source);
        EXPECT_TRUE(hidden().empty()) << hidden().front();
        return message;
    };
    MetadataDocument edited = docOf(jpeg);
    edited.set("TIFF.Artist", "x", false);
    const MetadataDocument still = docOf(webp);
    // Returns a function that reads the file and applies the change when the loop gets to it. The
    // path and the change are captured by value because they are parameters that end with this
    // call.
    const auto edit = [&](const fs::path& file, std::function<void(MetadataDocument&)> change) {
        return [&, file, change] {
            MetadataDocument d = docOf(file);
            change(d);
            return d;
        };
    };
    // The GPS cases go just past a limit: 95 is above 90 degrees, and a longitude of -1 carries a
    // sign that belongs in its reference letter. The 70000 letters can't fit a JPEG segment, whose
    // 16-bit length allows at most 65535 bytes. The picture that is no picture borrows another
    // file's document, since it has none to read.
    const struct {
        std::string name;
        std::function<MetadataDocument()> doc;
        fs::path source, to;
        std::string message;
    } cases[] = {
        {"in place, no lossless copy", [&] { return still; }, webp, webp, MetadataIO::inPlaceNeedsCopyText},
        {"copy of several images", [&] { return docOf(gif); }, gif, folder_ / "moving (2).gif",
         MetadataIO::severalImagesText},
        {"copy of a format the image layer does not save", [&] { return still; }, webp, folder_ / "still (2).webp",
         MetadataIO::formatNotWritableText},
        {"copy whose new encoding drops the Exif block",
         edit(jp2, [](MetadataDocument& d) { d.add(MetadataGroup::tiff, "Artist", "Jung"); }),
         jp2, folder_ / "still (2).jp2", MetadataIO::formatNotWritableText},
        {"a source that is no picture", [&] { return edited; }, folder_.write("text.jpg", "no picture"),
         folder_ / "text (2).jpg", MetadataIO::unreadableText},
        {"latitude past the pole",
         edit(jpeg, [](MetadataDocument& d) { d.set("GPS.Latitude", "95", false); }),
         jpeg, folder_ / "a.jpg", "태그를 쓸 수 없어요: GPS.Latitude"},
        {"negative longitude",
         edit(jpeg, [](MetadataDocument& d) { d.set("GPS.Longitude", "-1", false); }),
         jpeg, folder_ / "a.jpg", "태그를 쓸 수 없어요: GPS.Longitude"},
        {"a date that is no date",
         edit(jpeg, [](MetadataDocument& d) { d.set("Exif.DateTimeOriginal", "2024-13-01", false); }),
         jpeg, folder_ / "a.jpg", "태그를 쓸 수 없어요: Exif.DateTimeOriginal"},
        {"a time stamp past midnight",
         edit(jpeg, [](MetadataDocument& d) { d.add(MetadataGroup::gps, "TimeStamp", "25:00:00"); }),
         jpeg, folder_ / "a.jpg", "태그를 쓸 수 없어요: GPS.TimeStamp"},
        {"text in a number",
         edit(jpeg, [](MetadataDocument& d) { d.add(MetadataGroup::exif, "ISOSpeedRatings", "fast"); }),
         jpeg, folder_ / "a.jpg", "태그를 쓸 수 없어요: Exif.ISOSpeedRatings"},
        {"a tag exiv2 has no name for",
         edit(jpeg, [](MetadataDocument& d) { d.add(MetadataGroup::exif, "NoSuchTag", "1"); }),
         jpeg, folder_ / "a.jpg", "태그를 쓸 수 없어요: Exif.NoSuchTag"},
        {"the picture's own layout",
         edit(jpeg, [](MetadataDocument& d) { d.add(MetadataGroup::tiff, "StripOffsets", "1"); }),
         jpeg, folder_ / "a.jpg", "태그를 쓸 수 없어요: TIFF.StripOffsets"},
        {"more text than a JPEG's Exif block holds",
         edit(jpeg, [](MetadataDocument& d) { d.set("TIFF.Artist", std::string(70000, 'a'), false); }),
         jpeg, folder_ / "a.jpg", MetadataIO::notSavedText},
    };
    // The exact text is compared, so a case that fails for some other reason than the one it is
    // named for doesn't pass.
    for (const auto& c : cases) EXPECT_EQ(failure(c.doc(), c.source, c.to), c.message) << c.name;

    // Root ignores the permission bits, so the write below would succeed and the check would fail
    // for no reason in the code.
    if (::geteuid() == 0) {
        std::cout << "running as root, every folder is writable; the folder check is left out\n";
        return;
    }
    const fs::path locked = folder_ / "locked";
    fs::create_directory(locked);
    ::chmod(locked.c_str(), 0500);
    // Mode 0500 lets the owner list and enter the folder but create nothing in it. The message is
    // the fixed text followed by the folder's name, not its full path.
    EXPECT_EQ(failure(edited, jpeg, locked / "photo.jpg"), std::string(ToolImageIO::folderNotWritableText) + "locked");
    EXPECT_TRUE(KestTest::fileNames(locked).empty());
    ::chmod(locked.c_str(), 0700);
}

TEST_F(MetadataIOTest, KoreanAndLongTextRoundTrip) {
    const fs::path file = photo("jpg");
    MetadataDocument doc = docOf(file);
    // The caption takes 1014 bytes in UTF-8, 14 for the Korean part with its spaces and 1000 for
    // the rest, so a length counted in characters or a short fixed limit would cut it.
    const std::string caption = "서울의 봄 " + std::string(1000, 'x');
    doc.add(MetadataGroup::iptc, "Caption/Abstract", caption);
    // Exif puts a character code in front of a user comment; the reader has to return the text
    // without it.
    doc.add(MetadataGroup::exif, "UserComment", "안녕하세요");
    // The field is a list, edited as one comma-separated line.
    doc.set("IPTC.Keywords", "봄, 꽃", false);
    const fs::path copy = MetadataIO::write(doc, file, folder_ / "k.jpg");
    const auto reread = MetadataIO::read(copy);
    ASSERT_TRUE(reread);
    EXPECT_EQ(find(*reread, "IPTC.Caption/Abstract")->value, caption);
    EXPECT_EQ(find(*reread, "Exif.UserComment")->value, "안녕하세요");
    EXPECT_EQ(find(*reread, "IPTC.Keywords")->value, "봄, 꽃");
    // exiftool also joins list items with a comma and a space, so both readers give the same line.
    EXPECT_EQ(tag(copy, "-IPTC:Keywords"), "봄, 꽃");
}
