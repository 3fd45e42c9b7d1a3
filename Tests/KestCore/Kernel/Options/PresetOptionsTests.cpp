// test-label: options
#include "KestCore/Kernel/Options/PresetOptions.hpp"
#include "KestCore/Platform/Records/Json.hpp"

#include "Support/ErrorMessage.hpp"

#include <gtest/gtest.h>

#include <unordered_set>

using namespace KestCore;

namespace {

// Pins how preset records travel to JSON and back, and what decoding refuses. A PresetOptions
// bundle holds one optional record per kind; toJson writes only the records and fields that are
// set, and fromJson demands the required keys, reporting the path of the one that fails. Values
// are stored as given, since limits belong to the rule classes that read them later. Passwords are
// the exception: they are accepted on reading but written only as a marker. Equality and hashing
// are tested here as well, because bundles serve as keys in unordered containers.
Json parse(const std::string& text) { return JsonText::parse(text); }

// Decodes the text under the root name "options" and returns where it failed. Success gives
// "(decoded)", which matches no expected path, so input that is wrongly accepted shows up as a
// mismatch. Only JsonError is caught; another exception type fails the test.
std::string failurePath(const std::string& text) {
    try {
        PresetOptions::fromJson(parse(text), "options");
    } catch (const JsonError& error) {
        return error.path;
    }
    return "(decoded)";
}

} // namespace

TEST(PresetOptions, DefaultRecordsEncodeExactlyTheirRequiredKeys) {
    struct Case {
        const char* name;
        Json encoded;
        Json expected;
    };
    // Fields that always have a value are always written, and unset optional ones are left out,
    // not written as null. That is why the archive, G-code and bundle rows are empty objects. A
    // new required field changes its row here and also makes presets saved without it fail to
    // decode.
    const Case cases[] = {
        {"bundle", PresetOptions{}.toJson(), Json::object()},
        {"image", ImageOptions{}.toJson(),
         parse(R"({"resize":"none","unit":"px","rotate":0,"flipH":false,"flipV":false,"grayscale":false,
                   "trimTransparent":false,"removeBackground":false,"stripMetadata":false,
                   "keepColorProfile":true,"pngMaxCompression":false,"losslessWebP":false})")},
        {"pdf", PDFOptions{}.toJson(),
         parse(R"({"askPages":false,"split":"none","rotate":0,"stripMetadata":false,"trimMargins":false,
                   "pageNumbers":false,"pdfA":false})")},
        {"document", DocumentOptions{}.toJson(),
         parse(R"({"preferLibreOffice":false,"pdfA":false,"withoutPictures":false})")},
        {"media", MediaOptions{}.toJson(),
         parse(R"({"hardware":true,"removeAudio":false,"copyAudio":false,"stripMetadata":false,"crop":"none",
                   "target":"none","closeGaps":true,"loopMusic":false,"removeSilence":false,"askRingtone":false})")},
        {"archive", ArchiveOptions{}.toJson(), Json::object()},
        {"trace", TraceOptions{}.toJson(), parse(R"({"lineArt":false})")},
        {"cad", CADOptions{}.toJson(), parse(R"({"monochrome":false})")},
        {"gcode", GCodeOptions{}.toJson(), Json::object()},
        {"translate", TranslateOptions{}.toJson(), parse(R"({"target":"en"})")},
        {"upscale", UpscaleOptions{}.toJson(), parse(R"({"scale":4})")},
        {"metadata", MetadataOptions{}.toJson(), parse(R"({"removeAll":false,"removeLocation":false,"edits":[]})")},
        {"merge", MergeOptions{}.toJson(),
         parse(R"({"sort":"asGiven","layout":"vertical","sameWidth":true,"gap":0,"bookmarks":true,"fitPaper":false})")},
        {"clip part", ClipPart{2, 5}.toJson(), parse(R"({"start":2.0,"end":5.0,"speed":1.0,"volume":1.0})")},
        {"metadata edit", MetadataEdit{"artist", std::nullopt}.toJson(), parse(R"({"tag":"artist"})")},
    };
    for (const Case& c : cases) EXPECT_EQ(c.encoded, c.expected) << c.name;
}

TEST(PresetOptions, EveryRecordRoundTripsThroughItsDefaults) {
    PresetOptions all;
    all.image = ImageOptions{};
    all.pdf = PDFOptions{};
    all.document = DocumentOptions{};
    all.media = MediaOptions{};
    all.archive = ArchiveOptions{};
    all.trace = TraceOptions{};
    all.cad = CADOptions{};
    all.gcode = GCodeOptions{};
    all.translate = TranslateOptions{};
    all.upscale = UpscaleOptions{};
    all.metadata = MetadataOptions{};
    all.merge = MergeOptions{};
    Json encoded = all.toJson();
    // Each record appears although it holds only defaults. A record that toJson forgets would
    // lower this count.
    EXPECT_EQ(encoded.size(), 12u);
    // Equality covers presence as well, so a record that came back absent would not match one
    // filled with defaults.
    EXPECT_EQ(PresetOptions::fromJson(encoded, ""), all);
    // Written text, read back: numbers and enumerations survive the trip too.
    EXPECT_EQ(PresetOptions::fromJson(JsonText::parse(JsonText::write(encoded)), ""), all);
}

TEST(PresetOptions, FilledRecordsRoundTrip) {
    PresetOptions o;
    ImageOptions image;
    // Zero lies below the lowest quality that ImageRules uses, but the record keeps it. Raising it
    // to 1 happens only when the rule reads it.
    image.quality = 0;
    image.resize = ResizeMode::exact;
    image.width = 10.5;
    image.unit = LengthUnit::cm;
    image.icoSizes = std::vector<int>{16, 32};
    // Larger than 32 bits can hold, so a narrower type on the way would change it.
    image.maxBytes = 5'000'000'000;
    o.image = image;
    MediaOptions media;
    // The first part sets speed 2 and volume 0, the second leaves both at 1. Volume 0 must not be
    // mistaken for unset.
    media.parts = std::vector<ClipPart>{{0, 5, 2, 0}, {8, 10}};
    media.crop = MediaCrop::auto_;
    media.target = MediaTarget::instagram;
    media.captionLanguage = "ko";
    o.media = media;
    MetadataOptions metadata;
    // An edit without a value must stay distinct from one with a value after the trip.
    metadata.edits = {{"artist", "Kim"}, {"gps", std::nullopt}};
    o.metadata = metadata;
    MergeOptions merge;
    merge.sort = MergeSort::name;
    merge.background = "#FFFFFF";
    o.merge = merge;
    Json encoded = o.toJson();
    EXPECT_EQ(encoded["image"]["quality"], 0);
    // The trailing underscore exists only in C++, where auto is a keyword; the written form is
    // plain "auto".
    EXPECT_EQ(encoded["media"]["crop"], "auto");
    EXPECT_EQ(PresetOptions::fromJson(JsonText::parse(JsonText::write(encoded)), ""), o);
}

TEST(PresetOptions, AbsentNullAndDefaultRecordsAreToldApart) {
    PresetOptions empty;
    // A null record reads as absent, and the unknown key "other" is ignored.
    PresetOptions fromNull = PresetOptions::fromJson(parse(R"({"image":null,"merge":null,"other":1})"), "");
    EXPECT_EQ(fromNull, empty);
    EXPECT_TRUE(fromNull.isEmpty());

    PresetOptions withDefaults;
    withDefaults.image = ImageOptions{};
    // A record filled with defaults is not the same as no record, so a bundle holding one is not
    // empty.
    EXPECT_NE(withDefaults, empty);
    EXPECT_FALSE(withDefaults.isEmpty());
    // Unequal values may in general share a hash. This line asks for more: the presence of a
    // record has to enter the hash.
    EXPECT_NE(std::hash<PresetOptions>{}(withDefaults), std::hash<PresetOptions>{}(empty));

    MergeOptions white;
    white.background = "#FFFFFF";
    // An explicit white background is kept as a setting of its own and does not collapse into "not
    // set".
    EXPECT_NE(white, MergeOptions{});

    // Unknown keys inside a record are ignored, and defaults are never filled in.
    Json trace = parse(R"({"lineArt":true,"extra":"x"})");
    TraceOptions decoded = TraceOptions::fromJson(trace, "");
    EXPECT_TRUE(decoded.lineArt);
    // The count stays unset in the record; the default of 8 is supplied by TraceRules at the time
    // of use.
    EXPECT_FALSE(decoded.colors);
}

TEST(PresetOptions, StrictDecodingFailsWithTheKeyPath) {
    struct Case {
        const char* json;
        const char* path;
    };
    // For an empty record the error names the first key that is read, so changing the reading
    // order changes these paths. Null for a required key fails like a missing one. Types are
    // strict: the text "90" is no number, true is no scale, 2.5 is no whole number and [] is no
    // record. Enumeration names must match exactly, including case, so "Percent" and "16:9" fail.
    // List positions count from 0, and a clip part must name its speed in JSON although C++ gives
    // it a default.
    const Case cases[] = {
        {R"({"image":{}})", "options.image.resize"},
        {R"({"media":{}})", "options.media.hardware"},
        {R"({"trace":{}})", "options.trace.lineArt"},
        {R"({"translate":{}})", "options.translate.target"},
        {R"({"translate":{"target":null}})", "options.translate.target"},
        {R"({"merge":{"gap":3}})", "options.merge.sort"},
        {R"({"metadata":{"removeAll":false,"removeLocation":false}})", "options.metadata.edits"},
        {R"({"metadata":{"removeAll":false,"removeLocation":false,"edits":[{"value":"x"}]}})",
         "options.metadata.edits[0].tag"},
        {R"({"image":{"resize":"Percent","unit":"px","rotate":0,"flipH":false,"flipV":false,"grayscale":false,
             "trimTransparent":false,"removeBackground":false,"stripMetadata":false,"keepColorProfile":true,
             "pngMaxCompression":false,"losslessWebP":false}})",
         "options.image.resize"},
        {R"({"image":{"quality":"90","resize":"none","unit":"px","rotate":0,"flipH":false,"flipV":false,
             "grayscale":false,"trimTransparent":false,"removeBackground":false,"stripMetadata":false,
             "keepColorProfile":true,"pngMaxCompression":false,"losslessWebP":false}})",
         "options.image.quality"},
        {R"({"pdf":{"askPages":false,"split":"none","splitN":2.5,"rotate":0,"stripMetadata":false,
             "trimMargins":false,"pageNumbers":false,"pdfA":false}})",
         "options.pdf.splitN"},
        {R"({"pdf":{"askPages":false,"split":"halves","rotate":0,"stripMetadata":false,
             "trimMargins":false,"pageNumbers":false,"pdfA":false}})",
         "options.pdf.split"},
        {R"({"pdf":{"askPages":false,"split":"none","stripMetadata":false,
             "trimMargins":false,"pageNumbers":false,"pdfA":false}})",
         "options.pdf.rotate"},
        {R"({"media":{"hardware":true,"removeAudio":false,"copyAudio":false,"stripMetadata":false,"crop":"16:9",
             "target":"none","closeGaps":true,"loopMusic":false,"removeSilence":false,"askRingtone":false}})",
         "options.media.crop"},
        {R"({"media":{"hardware":true,"removeAudio":false,"copyAudio":false,"stripMetadata":false,"crop":"none",
             "target":"none","closeGaps":true,"loopMusic":false,"removeSilence":false,"askRingtone":false,
             "parts":[{"start":0,"end":3,"volume":1}]}})",
         "options.media.parts[0].speed"},
        {R"({"merge":{"sort":"Name","layout":"vertical","sameWidth":true,"gap":0,"bookmarks":true,
             "fitPaper":false}})",
         "options.merge.sort"},
        {R"({"merge":{"sort":"name","layout":"vertical","sameWidth":true,"gap":0,"bookmarks":true}})",
         "options.merge.fitPaper"},
        {R"({"upscale":{"scale":true}})", "options.upscale.scale"},
        {R"({"archive":[]})", "options.archive"},
        {R"({"archive":{"needsPassword":"yes"}})", "options.archive.needsPassword"},
    };
    for (const Case& c : cases) EXPECT_EQ(failurePath(c.json), c.path) << c.json;
}

// The counterpart of the strict cases: unusual input that has to decode.
TEST(PresetOptions, AcceptedEdgeValues) {
    // Seven required keys alone make the default PDF record; the archive and G-code records need none.
    auto o = PresetOptions::fromJson(parse(R"({
        "pdf":{"askPages":false,"split":"none","rotate":0,"stripMetadata":false,"trimMargins":false,
               "pageNumbers":false,"pdfA":false},
        "archive":{}, "gcode":{},
        "media":{"hardware":true,"removeAudio":false,"copyAudio":false,"stripMetadata":false,"crop":"r16x9",
                 "target":"none","closeGaps":true,"loopMusic":false,"removeSilence":false,"askRingtone":false},
        "metadata":{"removeAll":false,"removeLocation":false,"edits":[{"tag":"artist","value":null}]},
        "merge":{"sort":"asGiven","layout":"vertical","sameWidth":true,"gap":-4,"background":null,
                 "bookmarks":true,"fitPaper":false},
        "upscale":{"scale":3.0}})"),
                                     "");
    EXPECT_EQ(o.pdf, PDFOptions{});
    // An empty object still creates the record; only a missing key or null leaves it absent.
    EXPECT_EQ(o.archive, ArchiveOptions{});
    EXPECT_EQ(o.gcode, GCodeOptions{});
    EXPECT_EQ(o.media->crop, MediaCrop::r16x9);
    // A null value in an edit means the same as leaving the value out.
    EXPECT_EQ(o.metadata->edits.at(0), (MetadataEdit{"artist", std::nullopt}));
    // The negative gap is stored as it is; MergeRules::gap turns negatives into 0 later.
    EXPECT_EQ(o.merge->gap, -4);
    EXPECT_FALSE(o.merge->background);
    // The null that was read is not written back: an unset optional field disappears from the
    // output.
    EXPECT_FALSE(o.merge->toJson().contains("background"));
    // 3.0 is accepted for a whole-number field because it has no fraction, unlike the 2.5 refused
    // for splitN.
    EXPECT_EQ(o.upscale->scale, 3);
}

TEST(PresetOptions, PasswordsStayInMemoryAndLeaveAMarker) {
    // PDF password
    Json pdfJson = parse(R"({"askPages":false,"split":"none","rotate":0,"stripMetadata":false,
                             "trimMargins":false,"pageNumbers":false,"pdfA":false,"password":"s3cret"})");
    // Reading accepts a password, so a record that contains one in plain text still loads.
    PDFOptions pdf = PDFOptions::fromJson(pdfJson, "");
    EXPECT_EQ(pdf.password, "s3cret");
    EXPECT_NE(pdf, PDFOptions{});
    EXPECT_EQ(PDFRules::password(pdf), "s3cret");
    Json written = pdf.toJson();
    EXPECT_FALSE(written.contains("password"));
    EXPECT_EQ(written["needsPassword"], true);
    // Searches the full text and not just the key, so the password may not turn up under another
    // name either.
    EXPECT_EQ(JsonText::write(written).find("s3cret"), std::string::npos);

    // After the trip only the marker is left. PDFRules::password sees a needed but absent password
    // and throws instead of carrying on without one.
    PDFOptions reloaded = PDFOptions::fromJson(written, "");
    EXPECT_FALSE(reloaded.password);
    EXPECT_TRUE(reloaded.needsPassword);
    // The marker is written again although no password is held, so saving repeatedly does not lose
    // it.
    EXPECT_EQ(reloaded.toJson(), written);
    EXPECT_EQ(KestTest::errorMessage([&] { PDFRules::password(reloaded); }), PDFRules::passwordAgainMessage);
    reloaded.password = "typed again";
    // A password typed in takes effect although needsPassword is still set; the marker matters
    // only while the password is absent.
    EXPECT_EQ(PDFRules::password(reloaded), "typed again");

    // Archive password: an empty one counts as none and leaves no marker.
    ArchiveOptions archive = ArchiveOptions::fromJson(parse(R"({"password":"pw"})"), "");
    EXPECT_EQ(archive.password, "pw");
    // For the archive record the marker is the only key, since its other fields are optional and
    // unset.
    EXPECT_EQ(archive.toJson(), parse(R"({"needsPassword":true})"));
    ArchiveOptions empty;
    empty.password = "";
    EXPECT_EQ(empty.toJson(), Json::object());
    // 7z refuses a password, yet an empty one passes because it is treated as none before the
    // format matters.
    EXPECT_EQ(ArchiveRules::password(empty, ArchiveFormat::sevenZip), std::nullopt);
}

TEST(PresetOptions, HashFollowsEquality) {
    std::unordered_set<PresetOptions> set;
    PresetOptions a;
    a.media = MediaOptions{};
    a.media->parts = std::vector<ClipPart>{{0, 1}};
    // A copy must own its nested list. If both shared it, the change to b below would alter a too
    // and the comparison would fail.
    PresetOptions b = a;
    set.insert(a);
    EXPECT_TRUE(set.count(b));
    b.media->parts->at(0).volume = 0;
    EXPECT_NE(a, b);
    // The changed volume lies two levels down, inside a list in an optional record, and must still
    // count in the comparison for the lookup to miss.
    EXPECT_FALSE(set.count(b));
}

TEST(OptionEnums, RawValuesAreExactAndOrdered) {
    // The stored text is the raw value and matches exactly: neither another case nor the C++ name
    // is accepted.
    EXPECT_EQ(fromRawValue<ArchiveFormat>("7z"), ArchiveFormat::sevenZip);
    EXPECT_EQ(fromRawValue<ArchiveFormat>("7Z"), std::nullopt);
    EXPECT_EQ(fromRawValue<ArchiveFormat>("sevenZip"), std::nullopt);
    // Takes each listed format to text and back, so two formats with the same raw text would be
    // caught here.
    for (ArchiveFormat f : allCases<ArchiveFormat>()) EXPECT_EQ(fromRawValue<ArchiveFormat>(rawValue(f)), f);
    // Pins one end of the listed order for two enumerations, so moving these enumerators fails the
    // test.
    EXPECT_EQ(allCases<MergeSort>().front(), MergeSort::asGiven);
    EXPECT_EQ(rawValue(MediaCrop::auto_), "auto");
    EXPECT_EQ(allCases<LengthUnit>().back(), LengthUnit::inch);
}
