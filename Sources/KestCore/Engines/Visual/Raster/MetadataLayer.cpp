/*
 * Reads a picture's metadata into one exiv2-typed value, lists it as plain items, applies changes
 * and writes it back. read() leads from the file through Metadata to itemsOf(); write() leads the
 * other way, with edited() applying the changes before store() or rewriteHEIC() puts the result
 * into a temporary file. exifFor() takes back the forms exifValue() shows, so the two have to
 * change together. PNG chunks and HEIC's XMP block are handled beside exiv2, and prepare() has to
 * run before exiv2 is used for either.
 */
#include "KestCore/Engines/Visual/Raster/MetadataLayer.hpp"

#include "KestCore/Engines/Visual/Raster/ImageReaders.hpp"
#include "KestCore/Engines/Visual/Raster/ImageSource.hpp"
#include "KestCore/Engines/Visual/Raster/MetadataEngine.hpp"
#include "KestCore/Platform/Files/FileIO.hpp"
#include "KestCore/Platform/Text/UUID.hpp"

#include <libheif/heif.h>
#include <zlib.h>

#include <charconv>
#include <cmath>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <mutex>
#include <numeric>
#include <unistd.h>

namespace KestCore::MetadataLayer {

namespace {

using ToolPictures::MetadataValue;

// One lock for the whole process: the XMP toolkit inside exiv2 keeps global state and is not made
// for several threads at once.
std::mutex xmpToolkitLock;

// exiv2 calls this with true on entering the toolkit and false on leaving it. The lock spans two
// calls, so a scoped guard cannot hold it.
void lockXmpToolkit(void*, bool lock) {
    if (lock) xmpToolkitLock.lock();
    else xmpToolkitLock.unlock();
}

// vips's HEIF reader hands over Exif only; the XMP block is read here.
std::string heicXMP(const fs::path& file) {
    // Stays empty when the file cannot be read or holds no XMP; the caller cannot tell the two
    // apart.
    std::string packet;
    heif_context* context = heif_context_alloc();
    if (heif_context_read_from_file(context, file.c_str(), nullptr).code == heif_error_Ok) {
        heif_image_handle* handle = nullptr;
        if (heif_context_get_primary_image_handle(context, &handle).code == heif_error_Ok) {
            const int count = heif_image_handle_get_number_of_metadata_blocks(handle, "mime");
            // A negative count becomes an empty list here; cast as it is, it would ask for a huge
            // vector.
            std::vector<heif_item_id> ids(static_cast<std::size_t>(std::max(count, 0)));
            heif_image_handle_get_list_of_metadata_block_IDs(handle, "mime", ids.data(), count);
            for (const heif_item_id id : ids) {
                const char* type = heif_image_handle_get_metadata_content_type(handle, id);
                // "mime" blocks may hold other content as well; only this type is XMP.
                if (!type || std::string_view(type) != "application/rdf+xml") continue;
                std::string bytes(heif_image_handle_get_metadata_size(handle, id), '\0');
                if (heif_image_handle_get_metadata(handle, id, bytes.data()).code == heif_error_Ok) packet = bytes;
                // The first XMP block decides: the search ends here even when its bytes could not
                // be read.
                break;
            }
            heif_image_handle_release(handle);
        }
    }
    heif_context_free(context);
    return packet;
}

// ---- names ----

// exiv2's dataset names of the Application2 record and the field list's names for the same.
constexpr std::pair<const char*, const char*> iptcNames[] = {
    {"ObjectType", "ObjectTypeReference"},
    {"ObjectAttribute", "ObjectAttributeReference"},
    {"ObjectName", "ObjectName"},
    {"EditStatus", "EditStatus"},
    {"EditorialUpdate", "EditorialUpdate"},
    {"Urgency", "Urgency"},
    {"Subject", "SubjectReference"},
    {"Category", "Category"},
    {"SuppCategory", "SupplementalCategory"},
    {"FixtureId", "FixtureIdentifier"},
    {"Keywords", "Keywords"},
    {"LocationCode", "ContentLocationCode"},
    {"LocationName", "ContentLocationName"},
    {"ReleaseDate", "ReleaseDate"},
    {"ReleaseTime", "ReleaseTime"},
    {"ExpirationDate", "ExpirationDate"},
    {"ExpirationTime", "ExpirationTime"},
    {"SpecialInstructions", "SpecialInstructions"},
    {"ActionAdvised", "ActionAdvised"},
    {"ReferenceService", "ReferenceService"},
    {"ReferenceDate", "ReferenceDate"},
    {"ReferenceNumber", "ReferenceNumber"},
    {"DateCreated", "DateCreated"},
    {"TimeCreated", "TimeCreated"},
    {"DigitizationDate", "DigitalCreationDate"},
    {"DigitizationTime", "DigitalCreationTime"},
    {"Program", "OriginatingProgram"},
    {"ProgramVersion", "ProgramVersion"},
    {"ObjectCycle", "ObjectCycle"},
    {"Byline", "By-line"},
    {"BylineTitle", "By-lineTitle"},
    {"City", "City"},
    {"SubLocation", "SubLocation"},
    {"ProvinceState", "Province/State"},
    {"CountryCode", "Country/PrimaryLocationCode"},
    {"CountryName", "Country/PrimaryLocationName"},
    {"TransmissionReference", "OriginalTransmissionReference"},
    {"Headline", "Headline"},
    {"Credit", "Credit"},
    {"Source", "Source"},
    {"Copyright", "CopyrightNotice"},
    {"Contact", "Contact"},
    {"Caption", "Caption/Abstract"},
    {"Writer", "Writer/Editor"},
    {"ImageType", "ImageType"},
    {"ImageOrientation", "ImageOrientation"},
    {"Language", "LanguageIdentifier"},
};

// Prefixes whose items the four dictionaries show already, by namespace, as
// a file may bind any prefix to them.
const std::set<std::string>& mirroredNamespaces() {
    static const std::set<std::string> uris{
        "http://ns.adobe.com/exif/1.0/",      "http://cipa.jp/exif/1.0/",
        "http://ns.adobe.com/tiff/1.0/",      "http://ns.adobe.com/exif/1.0/aux/",
        "http://ns.adobe.com/photoshop/1.0/", "http://iptc.org/std/Iptc4xmpCore/1.0/xmlns/",
        "http://iptc.org/std/Iptc4xmpExt/2008-02-29/"};
    return uris;
}

// Image-structure entries of the TIFF directory: the picture's own layout, never metadata to edit.
const std::set<std::string>& structureTags() {
    static const std::set<std::string> names{
        "ExifTag",        "GPSTag",          "InteroperabilityTag", "XMLPacket",       "IPTCNAA",
        "InterColorProfile", "ImageWidth",   "ImageLength",         "BitsPerSample",   "Compression",
        "PhotometricInterpretation", "StripOffsets", "SamplesPerPixel", "RowsPerStrip", "StripByteCounts",
        "PlanarConfiguration", "TileWidth",  "TileLength",          "TileOffsets",     "TileByteCounts",
        "SubIFDs",        "ExtraSamples",    "SampleFormat",        "JPEGInterchangeFormat",
        "JPEGInterchangeFormatLength", "NewSubfileType", "SubfileType", "FillOrder", "Predictor",
        "ImageResources", "PrintImageMatching", "MakerNote"};
    return names;
}

std::string numberText(double number) {
    char buffer[64];
    // Without a precision, to_chars() gives the shortest text that reads back as the same double,
    // whatever the locale: 2.0 becomes "2" and 0.1 stays "0.1". The buffer is ample for that form.
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, number);
    return error == std::errc() ? std::string(buffer, end) : std::string("nan");
}

MetadataValue number(double value) { return MetadataValue{MetadataValue::Type::number, numberText(value), {}, {}}; }
MetadataValue text(std::string value) { return MetadataValue{MetadataValue::Type::text, std::move(value), {}, {}}; }
MetadataValue list(std::vector<MetadataValue> items) {
    return MetadataValue{MetadataValue::Type::list, {}, std::move(items), {}};
}

double rationalValue(const Exiv2::Rational& r) {
    // A zero denominator, as in an unknown value stored as 0/0, gives NaN, which numberText()
    // shows as "nan".
    return r.second == 0 ? std::nan("") : static_cast<double>(r.first) / static_cast<double>(r.second);
}

// Tells which types exifValue() lists as numbers; those outside it end as text unless handled
// before.
bool numericType(Exiv2::TypeId type) {
    switch (type) {
    case Exiv2::unsignedByte:
    case Exiv2::unsignedShort:
    case Exiv2::unsignedLong:
    case Exiv2::signedByte:
    case Exiv2::signedShort:
    case Exiv2::signedLong:
    case Exiv2::unsignedRational:
    case Exiv2::signedRational:
    case Exiv2::tiffFloat:
    case Exiv2::tiffDouble:
    case Exiv2::tiffIfd: return true;
    default: return false;
    }
}

// Drops padding at the end only, blanks as well as NULs; those inside the text stay.
std::string trimmedNUL(std::string text) {
    while (!text.empty() && (text.back() == '\0' || text.back() == ' ')) text.pop_back();
    return text;
}

// Turns one Exif entry into its listed form. GPS positions and times, comments and version tags
// have forms of their own and are tested first; after them the entry's stored type decides.
MetadataValue exifValue(const Exiv2::Exifdatum& datum) {
    const Exiv2::TypeId type = datum.typeId();
    const std::string tag = datum.tagName();
    if (datum.groupName() == "GPSInfo") {
        // Degrees, minutes and seconds become one decimal number: 37/1 30/1 0/1 gives 37 + 30/60 =
        // 37.5. It has no sign, as the hemisphere is an entry of its own. With another count the
        // entry is listed by its type below.
        if ((tag == "GPSLatitude" || tag == "GPSLongitude") && datum.count() == 3)
            return number(rationalValue(datum.toRational(0)) + rationalValue(datum.toRational(1)) / 60 +
                          rationalValue(datum.toRational(2)) / 3600);
        if (tag == "GPSTimeStamp" && datum.count() == 3) {
            const auto two = [](double v) {
                const long whole = std::lround(std::floor(v));
                return (whole < 10 ? "0" : "") + std::to_string(whole);
            };
            const double seconds = rationalValue(datum.toRational(2));
            // Rounded to whole hundredths before splitting, so that a carry reaches the seconds:
            // 5.999 gives 600 and then "06.00", while 5.25 gives 525 and "05.25".
            const long hundredths = std::lround(seconds * 100);
            // Adding 100 and cutting the first digit keeps a leading zero: 5 hundredths become
            // 105, then "05".
            const std::string fraction = std::to_string(100 + hundredths % 100).substr(1);
            return text(two(rationalValue(datum.toRational(0))) + ":" + two(rationalValue(datum.toRational(1))) + ":" +
                        two(static_cast<double>(hundredths / 100)) + "." + fraction);
        }
    }
    // A comment read from a file is typed "undefined" but parsed as a comment.
    if (const auto* comment = dynamic_cast<const Exiv2::CommentValue*>(&datum.value())) return text(comment->comment());
    if (type == Exiv2::undefined) {
        // Version tags are four digit characters ("0232"); the field list shows them as numbers.
        if (tag == "ExifVersion" || tag == "FlashpixVersion") {
            std::vector<MetadataValue> digits;
            for (long i = 0; i < datum.count(); ++i) {
                const long byte = datum.toLong(i);
                // Only a zero in the first place is dropped: "0232" lists as 2, 3, 2. exifFor()
                // pads the front again, so nothing is lost on the way back.
                if (i == 0 && byte == '0') continue;
                digits.push_back(number(static_cast<double>(byte - '0')));
            }
            return list(std::move(digits));
        }
        if (datum.count() == 1) return number(static_cast<double>(datum.toLong(0)));
        // Other bytes (ComponentsConfiguration 1, 2, 3, 0) as numbers, so that they go back as they came.
        std::vector<MetadataValue> bytes;
        for (long i = 0; i < datum.count(); ++i) bytes.push_back(number(static_cast<double>(datum.toLong(i))));
        return list(std::move(bytes));
    }
    if (numericType(type)) {
        // Rationals are divided as doubles from their two integers, not read through exiv2's
        // float.
        const bool rational = type == Exiv2::unsignedRational || type == Exiv2::signedRational;
        const auto one = [&](long i) {
            return number(rational ? rationalValue(datum.toRational(i)) : static_cast<double>(datum.toFloat(i)));
        };
        // One value is listed as a plain number and any other count as a list, so an entry without
        // values gives an empty list.
        if (datum.count() == 1) return one(0);
        std::vector<MetadataValue> items;
        for (long i = 0; i < datum.count(); ++i) items.push_back(one(i));
        return list(std::move(items));
    }
    return text(trimmedNUL(datum.toString()));
}

// "Xmp.prefix.name..." → "name", its top-level tag.
std::string topTag(const std::string& tagName) { return tagName.substr(0, tagName.find_first_of("/[")); }

// Arrays become lists of texts. Of a text in several languages only one is listed: the default, or
// the first in the map's order when no default is set, or an empty text when there is none.
MetadataValue xmpValue(const Exiv2::Xmpdatum& datum) {
    switch (datum.typeId()) {
    case Exiv2::xmpBag:
    case Exiv2::xmpSeq:
    case Exiv2::xmpAlt: {
        std::vector<MetadataValue> items;
        for (long i = 0; i < datum.count(); ++i) items.push_back(text(datum.toString(i)));
        return list(std::move(items));
    }
    case Exiv2::langAlt: {
        const auto& alt = dynamic_cast<const Exiv2::LangAltValue&>(datum.value());
        if (const auto found = alt.value_.find("x-default"); found != alt.value_.end()) return text(found->second);
        return text(alt.value_.empty() ? std::string() : alt.value_.begin()->second);
    }
    default: return text(datum.toString());
    }
}

// Lists the Exif entries first, then IPTC, then XMP. Within IPTC and XMP the maps gather the parts
// of one name, and the order vectors beside them keep the sequence of first appearance, which a
// sorted map would lose.
std::vector<ToolPictures::MetadataItem> itemsOf(const Metadata& metadata) {
    std::vector<ToolPictures::MetadataItem> out;
    for (const Exiv2::Exifdatum& datum : metadata.exif) {
        const std::string group = datum.groupName();
        const std::string tag = datum.tagName();
        if (tag.rfind("0x", 0) == 0) continue; // an entry exiv2 has no name for
        if (group == "Image") {
            // Hidden here and refused in applyChange() by the same set, so layout entries can be
            // neither seen nor changed.
            if (!structureTags().count(tag)) out.push_back({"TIFF", tag, exifValue(datum)});
        } else if (group == "Photo") {
            if (tag != "MakerNote" && tag != "InteroperabilityTag") out.push_back({"Exif", tag, exifValue(datum)});
        } else if (group == "GPSInfo") {
            // "GPSLatitude" is listed as "Latitude"; exifKeyOf() puts the prefix back.
            out.push_back({"GPS", tag.rfind("GPS", 0) == 0 ? tag.substr(3) : tag, exifValue(datum)});
        }
    }
    std::map<std::string, std::vector<MetadataValue>> iptc;
    std::vector<std::string> iptcOrder;
    for (const Exiv2::Iptcdatum& datum : metadata.iptc) {
        if (datum.recordName() != "Application2" || datum.tagName() == "RecordVersion") continue;
        const std::string name = iptcName(datum.tagName());
        if (!iptc.count(name)) iptcOrder.push_back(name);
        iptc[name].push_back(text(trimmedNUL(datum.toString())));
    }
    for (const std::string& name : iptcOrder) {
        std::vector<MetadataValue>& values = iptc[name];
        // A name found once gives a text and a repeated one, such as several keywords, a list.
        out.push_back({"IPTC", name, values.size() == 1 ? values.front() : list(std::move(values))});
    }
    // Top-level XMP tags; the parts of a structure become one dictionary.
    std::map<std::string, MetadataValue> xmp;
    std::vector<std::string> xmpOrder;
    for (const Exiv2::Xmpdatum& datum : metadata.xmp) {
        const std::string prefix = datum.groupName();
        std::string uri;
        try {
            uri = Exiv2::XmpProperties::ns(prefix);
        } catch (const Exiv2::AnyError&) {
        }
        // An unresolved prefix leaves the URI empty, which matches no mirrored namespace, so the
        // tag is still listed.
        if (mirroredNamespaces().count(uri)) continue;
        const std::string tagName = datum.tagName();
        const std::string key = prefix + ":" + topTag(tagName);
        if (!xmp.count(key)) xmpOrder.push_back(key);
        MetadataValue& value = xmp[key];
        // The rest after the top-level tag tells the case: none for a plain tag, "/" for a field
        // of a structure, "[" for an element of an array.
        if (tagName.size() == topTag(tagName).size()) {
            value = xmpValue(datum);
        } else if (tagName[topTag(tagName).size()] == '/') {
            // A structure's field: "Struct/ns:Field"; deeper levels stay inside it.
            std::string field = tagName.substr(topTag(tagName).size() + 1);
            // Only the first level of fields is listed; "Struct/ns:A/ns:B" is passed over.
            if (field.find_first_of("/[") != std::string::npos) continue;
            // The field loses its prefix: "ns:Field" becomes "Field". keys and items grow
            // together, one name for each value.
            field = field.substr(field.find(':') + 1);
            value.type = MetadataValue::Type::dictionary;
            value.keys.push_back(field);
            value.items.push_back(xmpValue(datum));
        } else {
            // An array of structures: one item per element's first field.
            if (value.type != MetadataValue::Type::list) value = list({});
            value.items.push_back(xmpValue(datum));
        }
    }
    for (const std::string& key : xmpOrder) out.push_back({"XMP", key, xmp[key]});
    return out;
}

// ---- writing ----

[[noreturn]] void refuse(const std::string& group, const std::string& key) {
    throw VisualError(ImageMetadataEngine::unwritableTagText + group + "." + key);
}

// Gives a single value and a list the same shape, so the writers below need only one loop. A
// single value becomes a list of one; an empty list stays empty.
std::vector<MetadataScalar> scalarsOf(const MetadataTyped& value) {
    if (const auto* items = std::get_if<std::vector<MetadataScalar>>(&value)) return *items;
    return {std::visit(
        [](auto&& one) -> MetadataScalar {
            // Not reached at run time, as lists returned above; std::visit still has to compile
            // for that alternative.
            if constexpr (std::is_same_v<std::decay_t<decltype(one)>, std::vector<MetadataScalar>>) return std::string();
            else return one;
        },
        value)};
}

std::string scalarText(const MetadataScalar& scalar) {
    if (const auto* t = std::get_if<std::string>(&scalar)) return *t;
    if (const auto* i = std::get_if<std::int64_t>(&scalar)) return std::to_string(*i);
    return numberText(std::get<double>(scalar));
}

// Text is never parsed, so "12" given as text counts as no number and a numeric entry refuses it.
std::optional<double> scalarNumber(const MetadataScalar& scalar) {
    if (const auto* i = std::get_if<std::int64_t>(&scalar)) return static_cast<double>(*i);
    if (const auto* d = std::get_if<double>(&scalar)) return *d;
    return std::nullopt;
}

// Makes one text for entries that hold only one: the items "a" and "b" become "a, b".
std::string joinedText(const MetadataTyped& value) {
    std::string out;
    for (const MetadataScalar& one : scalarsOf(value)) out += (out.empty() ? "" : ", ") + scalarText(one);
    return out;
}

// The number as "n/d", exact to six decimals; nothing when it does not fit.
std::optional<std::string> rationalText(double value, bool isSigned) {
    // Infinite and NaN values are refused, as are negative ones for the unsigned type.
    if (!std::isfinite(value) || (!isSigned && value < 0)) return std::nullopt;
    std::int64_t denominator = 1;
    // Takes the smallest power of ten that makes the value whole. 0.25 stops at 100 and is
    // shortened from 25/100 to "1/4"; a third never fits and ends at the limit as 333333/1000000.
    while (denominator < 1000000 && std::fabs(value * denominator - std::round(value * denominator)) > 1e-9)
        denominator *= 10;
    const double numerator = std::round(value * static_cast<double>(denominator));
    // The numerator has to fit 32 bits. Many decimals on a large number can break that:
    // 5000.123456 would need 5000123456 as an unsigned numerator and gives nothing.
    const double limit = isSigned ? 2147483647.0 : 4294967295.0;
    if (std::fabs(numerator) > limit) return std::nullopt;
    const std::int64_t n = static_cast<std::int64_t>(numerator);
    const std::int64_t common = std::gcd(n < 0 ? -n : n, denominator);
    return std::to_string(n / (common ? common : 1)) + "/" + std::to_string(denominator / (common ? common : 1));
}

// Tests a fixed-width number inside a text, with both bounds included. A field that reaches past
// the end is false, so the place need not be checked before the call.
bool digitsAt(const std::string& text, std::size_t at, std::size_t count, int low, int high) {
    if (at + count > text.size()) return false;
    int value = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
        value = value * 10 + (text[i] - '0');
    }
    return value >= low && value <= high;
}

// Exif dates: "YYYY:MM:DD HH:MM:SS".
bool exifDate(const std::string& value) {
    // Every digit and separator is checked, and each part against its own range. The day is not
    // compared with the month, and 60 is let through for a leap second.
    return value.size() == 19 && digitsAt(value, 0, 4, 0, 9999) && value[4] == ':' && digitsAt(value, 5, 2, 1, 12) &&
           value[7] == ':' && digitsAt(value, 8, 2, 1, 31) && value[10] == ' ' && digitsAt(value, 11, 2, 0, 23) &&
           value[13] == ':' && digitsAt(value, 14, 2, 0, 59) && value[16] == ':' && digitsAt(value, 17, 2, 0, 60);
}

// Degrees as three rationals (degrees, minutes, seconds to 1/10000).
std::optional<std::string> degreesText(double value, double limit) {
    // Negative values are refused because the rationals are unsigned and the hemisphere is an
    // entry of its own.
    if (!std::isfinite(value) || value < 0 || value > limit) return std::nullopt;
    const double degrees = std::floor(value);
    const double minutes = std::floor((value - degrees) * 60);
    // Seconds are rounded to whole ten-thousandths. 37.5125 gives 37 degrees, 30 minutes and 45
    // seconds, so "37/1 30/1 450000/10000".
    const double seconds = std::round(((value - degrees) * 60 - minutes) * 60 * 10000);
    return std::to_string(static_cast<long>(degrees)) + "/1 " + std::to_string(static_cast<long>(minutes)) + "/1 " +
           std::to_string(static_cast<long>(seconds)) + "/10000";
}

// "HH:MM:SS" or "HH:MM:SS.ss" as three rationals.
std::optional<std::string> timeStampText(const std::string& value) {
    if (value.size() < 8 || !digitsAt(value, 0, 2, 0, 23) || value[2] != ':' || !digitsAt(value, 3, 2, 0, 59) ||
        value[5] != ':')
        return std::nullopt;
    double seconds = 0;
    const auto [end, error] = std::from_chars(value.data() + 6, value.data() + value.size(), seconds);
    // The number has to fill the rest of the text, so "10:20:05x" is refused. "10:20:05.25" passes
    // and gives "10/1 20/1 525/100". Values below 61 leave room for a leap second.
    if (error != std::errc() || end != value.data() + value.size() || seconds < 0 || seconds >= 61) return std::nullopt;
    return value.substr(0, 2) + "/1 " + value.substr(3, 2) + "/1 " +
           std::to_string(std::lround(seconds * 100)) + "/100";
}

// The exiv2 value for an Exif entry of `type`, or nothing when the value does not fit it.
std::unique_ptr<Exiv2::Value> exifFor(const std::string& key, Exiv2::TypeId type, const MetadataTyped& value) {
    const std::vector<MetadataScalar> items = scalarsOf(value);
    // Collects the values in the text form exiv2 parses, parted by blanks. The numeric cases fill
    // it and share the read at the end; the text and comment cases return on their own.
    std::string words;
    const auto word = [&](const std::string& one) { words += (words.empty() ? "" : " ") + one; };
    const Exiv2::ExifKey exifKey(key);
    const std::string tag = exifKey.tagName();
    if (exifKey.groupName() == "GPSInfo") {
        if (tag == "GPSLatitude" || tag == "GPSLongitude") {
            // The inverse of the decimal degrees exifValue() lists: exactly one number, up to 90
            // for a latitude and 180 for a longitude.
            const auto n = items.size() == 1 ? scalarNumber(items[0]) : std::nullopt;
            const auto dms = n ? degreesText(*n, tag == "GPSLatitude" ? 90 : 180) : std::nullopt;
            if (!dms) return nullptr;
            words = *dms;
            type = Exiv2::unsignedRational;
        } else if (tag == "GPSTimeStamp") {
            const auto stamp = timeStampText(joinedText(value));
            if (!stamp) return nullptr;
            words = *stamp;
            type = Exiv2::unsignedRational;
        }
    }
    // GPS positions and times have filled words already and skip the switch; for the others the
    // type picks the rule.
    if (words.empty()) switch (type) {
        case Exiv2::asciiString: {
            const std::string textValue = joinedText(value);
            // A date entry takes only the fixed Exif form; other text entries take any text.
            if ((tag == "DateTime" || tag == "DateTimeOriginal" || tag == "DateTimeDigitized") && !exifDate(textValue))
                return nullptr;
            // The GPS date has no time, so midnight is added to let exifDate() check it; the
            // length test keeps longer text out.
            if (tag == "GPSDateStamp" && !(textValue.size() == 10 && exifDate(textValue + " 00:00:00")))
                return nullptr;
            auto out = Exiv2::Value::create(type);
            out->read(textValue);
            // exiv2 hands out its own pointer type; release() passes the ownership on without a
            // copy.
            return std::unique_ptr<Exiv2::Value>(out.release());
        }
        case Exiv2::comment: {
            const std::string textValue = joinedText(value);
            const bool ascii = std::all_of(textValue.begin(), textValue.end(),
                                           [](char c) { return static_cast<unsigned char>(c) < 0x80; });
            auto out = Exiv2::Value::create(type);
            out->read((ascii ? "charset=Ascii " : "charset=Unicode ") + textValue);
            return std::unique_ptr<Exiv2::Value>(out.release());
        }
        case Exiv2::undefined: {
            if (tag == "ExifVersion" || tag == "FlashpixVersion") {
                // Back from the listed digits to four digit characters.
                std::string digits;
                for (const MetadataScalar& one : items) {
                    const auto n = scalarNumber(one);
                    // A version digit is a whole number from 0 to 9; anything else refuses the
                    // entire change.
                    if (!n || *n < 0 || *n > 9 || *n != std::floor(*n)) return nullptr;
                    digits += static_cast<char>('0' + static_cast<int>(*n));
                }
                if (digits.empty() || digits.size() > 4) return nullptr;
                // Padded in front to four characters and given to exiv2 as character codes: 2, 3,
                // 2 becomes "0232" and then "48 50 51 50".
                digits.insert(0, 4 - digits.size(), '0');
                for (char c : digits) word(std::to_string(static_cast<int>(c)));
                break;
            }
            for (const MetadataScalar& one : items) {
                const auto n = scalarNumber(one);
                // Raw bytes have to be whole numbers from 0 to 255; none is rounded or cut to fit.
                if (!n || *n < 0 || *n > 255 || *n != std::floor(*n)) return nullptr;
                word(std::to_string(static_cast<int>(*n)));
            }
            break;
        }
        case Exiv2::unsignedByte:
        case Exiv2::unsignedShort:
        case Exiv2::unsignedLong:
        case Exiv2::signedByte:
        case Exiv2::signedShort:
        case Exiv2::signedLong: {
            const bool isSigned = type == Exiv2::signedByte || type == Exiv2::signedShort || type == Exiv2::signedLong;
            const double high = type == Exiv2::unsignedByte  ? 255
                                : type == Exiv2::signedByte  ? 127
                                : type == Exiv2::unsignedShort ? 65535
                                : type == Exiv2::signedShort ? 32767
                                : type == Exiv2::unsignedLong ? 4294967295.0
                                                              : 2147483647.0;
            // Two's complement reaches one further down than up: a high of 127 gives a low of
            // -128.
            const double low = isSigned ? -high - 1 : 0;
            for (const MetadataScalar& one : items) {
                const auto n = scalarNumber(one);
                // Fractions and values out of range are refused rather than rounded, so 2.5 cannot
                // turn silently into 2 or 3.
                if (!n || *n != std::floor(*n) || *n < low || *n > high) return nullptr;
                word(std::to_string(static_cast<long long>(*n)));
            }
            break;
        }
        case Exiv2::unsignedRational:
        case Exiv2::signedRational:
        case Exiv2::tiffFloat:
        case Exiv2::tiffDouble: {
            for (const MetadataScalar& one : items) {
                const auto n = scalarNumber(one);
                if (!n) return nullptr;
                if (type == Exiv2::tiffFloat || type == Exiv2::tiffDouble) {
                    // A "nan" that exifValue() listed for a zero denominator cannot be written
                    // back as a number.
                    if (!std::isfinite(*n)) return nullptr;
                    word(numberText(*n));
                    continue;
                }
                const auto r = rationalText(*n, type == Exiv2::signedRational);
                if (!r) return nullptr;
                word(*r);
            }
            break;
        }
        default: return nullptr;
        }
    // An empty list of values lands here and is refused; removing an entry is a change without a
    // value instead.
    if (words.empty()) return nullptr;
    auto out = Exiv2::Value::create(type);
    if (out->read(words) != 0) return nullptr;
    return std::unique_ptr<Exiv2::Value>(out.release());
}

std::string exifKeyOf(const std::string& group, const std::string& key) {
    if (group == "Exif") return "Exif.Photo." + key;
    if (group == "TIFF") return "Exif.Image." + key;
    // Stands for GPS without a test: applyChange() lets only the three Exif groups through to
    // here.
    return "Exif.GPSInfo.GPS" + key;
}

void eraseIptc(Exiv2::IptcData& iptc, const std::string& key) {
    // The iterator is gone after erase(), so each round searches again until no entry with this
    // key is left.
    for (auto at = iptc.findKey(Exiv2::IptcKey(key)); at != iptc.end(); at = iptc.findKey(Exiv2::IptcKey(key)))
        iptc.erase(at);
}

// A top-level XMP tag with everything inside it.
void eraseXmpTree(Exiv2::XmpData& xmp, const std::string& key) {
    for (auto at = xmp.begin(); at != xmp.end();) {
        const std::string& k = at->key();
        // The character after the key has to open a field or an element. Without that test,
        // erasing "Xmp.ns.Name" would also take "Xmp.ns.NameOther".
        if (k == key || (k.size() > key.size() && k.compare(0, key.size(), key) == 0 &&
                         (k[key.size()] == '/' || k[key.size()] == '[')))
            at = xmp.erase(at);
        else ++at;
    }
}

// Applies one change to the metadata in memory; no value means removal. Exif and IPTC throw
// through refuse() for a name or value that does not fit, while XMP changes that cannot be made
// are passed over in silence.
void applyChange(Metadata& metadata, const ToolPictures::MetadataChange& change) {
    const std::string& group = change.group;
    if (group == "Exif" || group == "TIFF" || group == "GPS") {
        if ((group == "TIFF" && structureTags().count(change.key)) || change.key.empty()) refuse(group, change.key);
        std::string key;
        try {
            key = Exiv2::ExifKey(exifKeyOf(group, change.key)).key();
        } catch (const Exiv2::AnyError&) {
            refuse(group, change.key);
        }
        const auto at = metadata.exif.findKey(Exiv2::ExifKey(key));
        if (!change.value) {
            if (at != metadata.exif.end()) metadata.exif.erase(at);
            return;
        }
        // A type already in the file wins over the tag's default, so a changed entry keeps the
        // kind it was stored with. That type also sets the range exifFor() allows.
        const Exiv2::TypeId type = at != metadata.exif.end() ? at->typeId() : Exiv2::ExifKey(key).defaultTypeId();
        const auto value = exifFor(key, type, *change.value);
        // Decided before the old entry is erased. refuse() never returns, so value is not null
        // below.
        if (!value) refuse(group, change.key);
        // add() appends, so the old entry has to go first or the tag would stand twice.
        if (at != metadata.exif.end()) metadata.exif.erase(at);
        metadata.exif.add(Exiv2::ExifKey(key), value.get());
        return;
    }
    if (group == "IPTC") {
        const std::optional<std::string> name = iptcExiv2Name(change.key);
        std::string key;
        try {
            // A name missing from the table is tried as exiv2's own; if exiv2 does not know it
            // either, the change is refused.
            key = Exiv2::IptcKey("Iptc.Application2." + name.value_or(change.key)).key();
        } catch (const Exiv2::AnyError&) {
            refuse(group, change.key);
        }
        // Clears every repeat of the data set. For a removal that is the whole work; otherwise
        // each new item is added as an entry of its own.
        eraseIptc(metadata.iptc, key);
        if (!change.value) return;
        const Exiv2::IptcKey iptcKey(key);
        for (const MetadataScalar& one : scalarsOf(*change.value)) {
            // The data set's own type decides how the text is read, so text that does not parse as
            // that type is refused.
            auto value = Exiv2::Value::create(Exiv2::IptcDataSets::dataSetType(iptcKey.tag(), iptcKey.record()));
            if (value->read(scalarText(one)) != 0) refuse(group, change.key);
            metadata.iptc.add(iptcKey, value.get());
        }
        // IPTC text is Latin-1 unless the envelope says UTF-8.
        metadata.iptc["Iptc.Envelope.CharacterSet"] = "\033%G";
        return;
    }
    if (group == "XMP") {
        // Only a tag the file already holds: plain text takes the new text, any other kind keeps its value.
        const std::size_t colon = change.key.find(':');
        if (colon == std::string::npos) return;
        std::string key;
        try {
            key = Exiv2::XmpKey(change.key.substr(0, colon), change.key.substr(colon + 1)).key();
        } catch (const Exiv2::AnyError&) {
            return;
        }
        const auto at = metadata.xmp.findKey(Exiv2::XmpKey(key));
        // True when the tag has fields or elements of its own below it. Such a tag may have no
        // entry under the bare key, so the search above alone would miss it.
        const bool nested = std::any_of(metadata.xmp.begin(), metadata.xmp.end(), [&](const Exiv2::Xmpdatum& d) {
            return d.key().size() > key.size() && d.key().compare(0, key.size(), key) == 0 &&
                   (d.key()[key.size()] == '/' || d.key()[key.size()] == '[');
        });
        if (at == metadata.xmp.end() && !nested) return;
        if (!change.value) return eraseXmpTree(metadata.xmp, key);
        if (at == metadata.xmp.end() || nested || at->typeId() != Exiv2::xmpText) return;
        // exiv2 also stores the heads of structures and arrays as text values with a mark. Setting
        // text on one of those would break the tree, so only unmarked text goes on.
        const auto& stored = dynamic_cast<const Exiv2::XmpTextValue&>(at->value());
        if (stored.xmpStruct() != Exiv2::XmpValue::xsNone || stored.xmpArrayType() != Exiv2::XmpValue::xaNone) return;
        at->setValue(joinedText(*change.value));
        return;
    }
    refuse(group, change.key);
}

// Removes the GPS directory, the entry pointing to it and the XMP copies under "exif". Place names
// in other fields stay.
void dropGPS(Metadata& metadata) {
    for (auto at = metadata.exif.begin(); at != metadata.exif.end();)
        if (at->groupName() == "GPSInfo" || at->key() == "Exif.Image.GPSTag") at = metadata.exif.erase(at);
        else ++at;
    for (auto at = metadata.xmp.begin(); at != metadata.xmp.end();)
        if (at->groupName() == "exif" && at->tagName().rfind("GPS", 0) == 0) at = metadata.xmp.erase(at);
        else ++at;
}

// The order matters: stripping comes before the changes, so these survive it, and dropping GPS
// comes after them, so a GPS change of the same request goes as well.
Metadata edited(Metadata metadata, const ToolPictures::MetadataWrite& write) {
    if (write.stripped) metadata = Metadata{};
    for (const ToolPictures::MetadataChange& change : write.changes) applyChange(metadata, change);
    if (write.dropGPS) dropGPS(metadata);
    return metadata;
}

// Copies into a file that must exist already: without O_CREAT a missing target fails, and the file
// keeps its own owner and mode. O_NOFOLLOW refuses a symbolic link in its place.
void copyBytes(const fs::path& from, const fs::path& to) {
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) throw VisualError(metadataNotSavedText);
    const int out = ::open(to.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOFOLLOW);
    bool done = out >= 0;
    char buffer[1 << 16];
    while (done) {
        const ssize_t got = ::read(in, buffer, sizeof buffer);
        // A read broken off by a signal has moved nothing and is simply tried again.
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            // 0 is the end of the file and means success; a negative result is an error.
            done = got == 0;
            break;
        }
        if (FileIO::writeAll(out, std::string_view(buffer, static_cast<std::size_t>(got))) != 0) done = false;
    }
    ::close(in);
    if (out >= 0) ::close(out);
    // Thrown only after both descriptors are closed, so no failure on the way leaks one.
    if (!done) throw VisualError(metadataNotSavedText);
}

void appendBE32(std::string& out, std::uint32_t value) {
    // PNG numbers are stored with the high byte first: 13 becomes 00 00 00 0D.
    for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((value >> shift) & 0xFF);
}

} // namespace

const char* iptcName(const std::string& exiv2Name) {
    for (const auto& [ours, theirs] : iptcNames)
        if (exiv2Name == ours) return theirs;
    return nullptr;
}

std::optional<std::string> iptcExiv2Name(const std::string& name) {
    for (const auto& [ours, theirs] : iptcNames)
        if (name == theirs) return std::string(ours);
    return std::nullopt;
}

// Leaves the PNG with exactly the given Exif set. The file is rebuilt in memory: old eXIf chunks
// and Exif kept as a text profile are left out, one new chunk is put before the picture data, and
// the other chunks are copied byte for byte.
void storePNGExif(const fs::path& file, const Exiv2::ExifData& exif) {
    std::string bytes;
    {
        std::ifstream in(file, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    std::string block;
    if (!exif.empty()) {
        Exiv2::Blob encoded;
        Exiv2::ExifParser::encode(encoded, Exiv2::bigEndian, exif);
        block.assign(encoded.begin(), encoded.end());
    }
    // The first 8 bytes are the PNG signature, which is no chunk.
    std::string out = bytes.substr(0, 8);
    // With nothing to store this starts as done, so the walk only removes the old Exif.
    bool placed = block.empty();
    const std::string profile = "Raw profile type exif";
    const bool complete = ImageBytes::forEachPngChunk(bytes, [&](std::string_view type, std::size_t at, std::uint32_t length) {
        // A chunk begins with 4 bytes of length and 4 of type, so its data starts at offset 8.
        const std::string_view data(bytes.data() + at + 8, length);
        // The compared length takes in the NUL that ends the keyword, so a longer keyword with the
        // same beginning does not match.
        const bool rawProfile = (type == "zTXt" || type == "tEXt" || type == "iTXt") &&
                                data.substr(0, profile.size() + 1) == std::string_view(profile.c_str(), profile.size() + 1);
        if (type == "eXIf" || rawProfile) return true;
        // The new chunk goes in front of the first IDAT; IEND catches a file without one.
        if (!placed && (type == "IDAT" || type == "IEND")) {
            std::string chunk;
            appendBE32(chunk, static_cast<std::uint32_t>(block.size()));
            chunk += "eXIf";
            chunk += block;
            // The checksum covers type and data but not the length, hence the 4 bytes skipped.
            const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(chunk.data() + 4), static_cast<uInt>(chunk.size() - 4));
            appendBE32(chunk, static_cast<std::uint32_t>(crc));
            out += chunk;
            placed = true;
        }
        // Length, type and checksum take 12 bytes beside the data: the 13 bytes of an IHDR make a
        // chunk of 25.
        out.append(bytes, at, length + 12);
        return true;
    });
    // Nothing has been written yet, so the file on disk is unchanged when the chunks do not add
    // up.
    if (!complete) throw VisualError(metadataNotSavedText);
    std::ofstream(file, std::ios::binary | std::ios::trunc).write(out.data(), static_cast<std::streamsize>(out.size()));
}

// Sets up exiv2 once for the process; later calls do nothing. The lock has to be handed over
// before several threads use XMP, and without enableBMFF() exiv2 would not open HEIC files.
void prepare() {
    static std::once_flag once;
    std::call_once(once, [] {
        Exiv2::XmpParser::initialize(lockXmpToolkit, nullptr);
        Exiv2::enableBMFF(true);
        Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
    });
}

// Only JPEG and PNG are tested for completeness; other types pass as whole. A file that cannot be
// opened counts as not whole.
bool whole(const fs::path& file, int type) {
    if (type != Exiv2::ImageType::jpeg && type != Exiv2::ImageType::png) return true;
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool answer = type == Exiv2::ImageType::jpeg ? ImageIntegrity::jpegIsWhole(fd) : ImageIntegrity::pngIsWhole(fd);
    ::close(fd);
    return answer;
}

// Removes each text chunk and the eXIf chunk, and with them an XMP packet, which PNG keeps in
// iTXt. The remaining chunks, colour profile included, stay in place and order.
void dropPNGText(const fs::path& file) {
    std::string bytes;
    {
        std::ifstream in(file, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    std::string out = bytes.substr(0, 8);
    const bool complete = ImageBytes::forEachPngChunk(bytes, [&](std::string_view type, std::size_t at, std::uint32_t length) {
        if (type != "tEXt" && type != "zTXt" && type != "iTXt" && type != "eXIf") out.append(bytes, at, length + 12);
        return true;
    });
    if (!complete) throw VisualError(metadataNotSavedText);
    std::ofstream(file, std::ios::binary | std::ios::trunc).write(out.data(), static_cast<std::streamsize>(out.size()));
}

// Joins two readers: Exif from the vips header and XMP from heicXMP(). IPTC stays empty, and a
// file without a header gives an empty set.
Metadata heicMetadata(const fs::path& file) {
    Metadata metadata;
    const std::optional<vips::VImage> header = ImageSource::open(file).header(0);
    if (!header) return metadata;
    const auto blob = [&](const char* field) -> std::string {
        // A missing field has type 0; asking for its blob would throw.
        if (header->get_typeof(field) == 0) return {};
        std::size_t length = 0;
        const void* bytes = header->get_blob(field, &length);
        return std::string(static_cast<const char*>(bytes), length);
    };
    std::string exif = blob("exif-data");
    // The length is given because a plain C string would end at the first NUL. exiv2 wants the
    // block to begin at the TIFF header, so the prefix is cut.
    if (exif.rfind(std::string("Exif\0\0", 6), 0) == 0) exif.erase(0, 6);
    if (!exif.empty())
        Exiv2::ExifParser::decode(metadata.exif, reinterpret_cast<const Exiv2::byte*>(exif.data()),
                                  static_cast<std::uint32_t>(exif.size()));
    const std::string xmp = heicXMP(file);
    // A packet that does not parse is an error, as going on with an empty set would erase the
    // file's XMP at the next write.
    if (!xmp.empty() && Exiv2::XmpParser::decode(metadata.xmp, xmp) != 0) throw VisualError(ImageMetadataEngine::unreadableText);
    return metadata;
}

// Replaces all three sets at once, so an empty one removes what the image held.
void store(Exiv2::Image& image, const Metadata& metadata, bool removeAll) {
    image.setExifData(metadata.exif);
    image.setIptcData(metadata.iptc);
    image.setXmpData(metadata.xmp);
    // Makes exiv2 encode the XMP set given above instead of writing back the raw packet it read.
    image.writeXmpFromPacket(false);
    if (removeAll) image.clearComment();
    image.writeMetadata();
}

// Carries the metadata to exiftool in a side file exiv2 writes, and has exiftool build the output
// from the input with its tags exchanged; the picture is not encoded again. The side file stays in
// the work folder, whose removal is left to the caller.
void rewriteHEIC(const fs::path& exiftool, const fs::path& input, const fs::path& output, const fs::path& work,
                 const Metadata& metadata, CancelToken& cancel) {
    VisualKit::ensureFolder(work);
    const fs::path side = work / "metadata.exv";
    {
        // Its own block, so that the side file is finished and closed before exiftool reads it.
        auto sidecar = Exiv2::ImageFactory::create(Exiv2::ImageType::exv, side.string());
        store(*sidecar, metadata, false);
    }
    FileIO::writeThrough(output, [&](const fs::path& temporary) {
        std::vector<std::string> args = ExifToolEngine::leadingArguments();
        // exiftool takes these in order: clear everything, then copy each tag from the side file
        // into the group it came from.
        args.insert(args.end(), {"-all=", "-tagsFromFile", fs::absolute(side).string(), "-all:all"});
        // Colour is no metadata: the profile stays whatever the caller asks.
        args.insert(args.end(), {"-tagsFromFile", "@", "-ColorSpaceTags"});
        // Absolute paths do not depend on the folder exiftool runs in, and their leading slash
        // keeps a file name from being read as an option.
        args.insert(args.end(), {"-o", fs::absolute(temporary).string(), fs::absolute(input).string()});
        VisualKit::run(exiftool, args, cancel, std::nullopt, false, std::nullopt, ExifToolEngine::runTimeout,
                       std::nullopt, std::string(ExifToolEngine::label));
        // A run that ends without an error may still have made no file, so the output itself is
        // looked for.
        if (!fs::exists(temporary)) throw VisualError(metadataNotSavedText);
    });
}

// Tells two cases apart: nullopt for a file that cannot be read or is cut off, and a result
// without items for a picture exiv2 does not know. No exception derived from std::exception leaves
// it.
std::optional<ToolPictures::MetadataRead> read(const fs::path& file) {
    try {
        ToolPictures::MetadataRead out;
        const ImageSource source = ImageSource::open(file);
        out.images = source.frameCount();
        prepare();
        Exiv2::Image::AutoPtr image;
        try {
            image = Exiv2::ImageFactory::open(file.string());
            image->readMetadata();
        } catch (const Exiv2::AnyError&) {
            return out; // a picture exiv2 does not know: nothing to list or write
        }
        const int type = image->imageType();
        if (!whole(file, type)) return std::nullopt;
        Metadata metadata;
        if (type == Exiv2::ImageType::bmff) {
            metadata = heicMetadata(file);
            // exiv2 names only the container, which other formats share, so the codec is asked
            // too. Without exiftool the items are still listed.
            out.writable = source.codec() == ImageCodec::heif && VisualKit::tool({"exiftool"}).has_value();
        } else {
            metadata.exif = image->exifData();
            metadata.iptc = image->iptcData();
            metadata.xmp = image->xmpData();
            out.writable =
                type == Exiv2::ImageType::jpeg || type == Exiv2::ImageType::png || type == Exiv2::ImageType::tiff;
        }
        out.items = itemsOf(metadata);
        return out;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Answers false when the format or the tools do not allow a write, or the source is not whole, and
// throws when a write was begun and failed. In both cases the temporary file may be changed or
// gone, so only true makes it usable.
bool write(const fs::path& source, const fs::path& temporary, const ToolPictures::MetadataWrite& write) {
    prepare();
    int type = Exiv2::ImageType::none;
    try {
        auto image = Exiv2::ImageFactory::open(source.string());
        image->readMetadata();
        type = image->imageType();
    } catch (const Exiv2::AnyError&) {
        return false;
    }
    if (!whole(source, type)) return false;
    try {
        if (type == Exiv2::ImageType::bmff) {
            // The same container holds JPEG XL and others, which exiftool's rewrite is not made for.
            const auto exiftool = VisualKit::tool({"exiftool"});
            if (!exiftool || ImageSource::open(source).codec() != ImageCodec::heif) return false;
            const Metadata metadata = edited(heicMetadata(source), write);
            // Placed beside the temporary file under a random name, so that two writes in one
            // folder do not share a side file.
            const fs::path work = temporary.parent_path() / ("." + makeUUID() + ".work");
            // Nobody else holds this token, so the run ends by itself or at exiftool's time limit.
            CancelToken cancel;
            // exiftool makes its output itself, so our empty file gives way to it under the same name.
            fs::remove(temporary);
            try {
                rewriteHEIC(*exiftool, source, temporary, work, metadata, cancel);
            } catch (...) {
                // The folder goes on failure too. The error_code form keeps a failed removal from
                // replacing the error being passed on.
                std::error_code ignored;
                fs::remove_all(work, ignored);
                throw;
            }
            std::error_code ignored;
            fs::remove_all(work, ignored);
            return true;
        }
        if (type != Exiv2::ImageType::jpeg && type != Exiv2::ImageType::png && type != Exiv2::ImageType::tiff)
            return false;
        copyBytes(source, temporary);
        // Comes before exiv2 opens the copy, so the text chunks are gone from what it reads and
        // writes.
        if (write.stripped && type == Exiv2::ImageType::png) dropPNGText(temporary);
        auto copy = Exiv2::ImageFactory::open(temporary.string());
        copy->readMetadata();
        Metadata metadata;
        metadata.exif = copy->exifData();
        metadata.iptc = copy->iptcData();
        metadata.xmp = copy->xmpData();
        const Metadata result = edited(std::move(metadata), write);
        store(*copy, result, write.stripped);
        // The exiv2 object goes before the PNG's bytes are rewritten, and the check below opens
        // the finished file afresh.
        copy.reset();
        if (type == Exiv2::ImageType::png) storePNGExif(temporary, result.exif);
        // exiv2 drops large Exif entries without a word when the block would pass 64 KB.
        auto check = Exiv2::ImageFactory::open(temporary.string());
        check->readMetadata();
        // Each entry meant to be written has to be found again by its key; one missing fails the
        // whole write. Only presence is checked, not the value.
        for (const Exiv2::Exifdatum& datum : result.exif)
            if (check->exifData().findKey(Exiv2::ExifKey(datum.key())) == check->exifData().end())
                throw VisualError(metadataNotSavedText);
        return true;
    } catch (const Exiv2::AnyError&) {
        throw VisualError(metadataNotSavedText);
    } catch (const fs::filesystem_error&) {
        throw VisualError(metadataNotSavedText);
    }
}

// Builds an Exif block from the changes alone, with no file to start from, so each entry takes its
// tag's default type. IPTC and XMP changes are left out, and so are the strip and GPS switches.
// Without any entry the result is an empty string.
std::string exifBlock(const ToolPictures::MetadataWrite& write) {
    prepare();
    ToolPictures::MetadataWrite exifOnly;
    for (const ToolPictures::MetadataChange& change : write.changes)
        if (change.group == "Exif" || change.group == "TIFF" || change.group == "GPS") exifOnly.changes.push_back(change);
    const Metadata metadata = edited(Metadata{}, exifOnly);
    if (metadata.exif.empty()) return {};
    try {
        Exiv2::Blob bytes;
        Exiv2::ExifParser::encode(bytes, Exiv2::littleEndian, metadata.exif);
        // The length is given because the header ends in two NULs, which a plain C string would
        // lose.
        return std::string("Exif\0\0", 6) + std::string(bytes.begin(), bytes.end());
    } catch (const Exiv2::AnyError&) {
        throw VisualError(metadataNotSavedText);
    }
}

} // namespace KestCore::MetadataLayer
