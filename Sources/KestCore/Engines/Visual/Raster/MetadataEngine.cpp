/*
 * Rewrites the metadata of a JPEG, PNG, TIFF or HEIC picture into a new output file. convert()
 * reads the stored Exif, IPTC and XMP, working() turns them into the wanted set, and the last step
 * puts that set into the output. A property edit changes an Exif or IPTC entry together with its
 * XMP counterpart, while a path edit touches XMP alone. The first three formats get a copy of the
 * input with new metadata; HEIC goes through exiftool, or is encoded afresh when that program is
 * not found. Exiv2 errors in the first read, the edits and the copy step come out as VisualError.
 */
#include "KestCore/Engines/Visual/Raster/MetadataEngine.hpp"

#include "KestCore/Engines/Visual/Raster/ImageSource.hpp"
#include "KestCore/Engines/Visual/Raster/MetadataLayer.hpp"
#include "KestCore/Platform/Files/FileIO.hpp"
#include "KestCore/Platform/Text/Unicode.hpp"

#include <exiv2/exiv2.hpp>

#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <mutex>
#include <unistd.h>

namespace KestCore {

namespace {

using Target = ImageMetadataEngine::Target;
using MetadataLayer::Metadata;

// Release callback for the blocks handed to image.set(): they come from g_memdup2, so g_free has
// to release them.
int freeBytes(void* bytes, void*) {
    g_free(bytes);
    return 0;
}

void report(const ProgressAction& progress, double value) {
    if (progress) progress(value);
}

// "Xmp.prefix.name" of "prefix:name"; fails with Exiv2's error for a prefix it does not know.
Exiv2::XmpKey xmpKey(const std::string& path) {
    // Cuts at the first colon, so "dc:title" gives "dc" and "title" and the key "Xmp.dc.title".
    // The path must hold a colon.
    const std::size_t colon = path.find(':');
    return Exiv2::XmpKey(path.substr(0, colon), path.substr(colon + 1));
}

void eraseXmp(Exiv2::XmpData& xmp, const std::string& key) {
    // Searches afresh after each erase, since erasing invalidates the iterator; this also takes
    // out repeated entries of one key. A key that is absent changes nothing.
    for (auto at = xmp.findKey(Exiv2::XmpKey(key)); at != xmp.end(); at = xmp.findKey(Exiv2::XmpKey(key)))
        xmp.erase(at);
}

void eraseIptc(Exiv2::IptcData& iptc, const std::string& key) {
    for (auto at = iptc.findKey(Exiv2::IptcKey(key)); at != iptc.end(); at = iptc.findKey(Exiv2::IptcKey(key)))
        iptc.erase(at);
}

void eraseExif(Exiv2::ExifData& exif, const std::string& key) {
    if (auto at = exif.findKey(Exiv2::ExifKey(key)); at != exif.end()) exif.erase(at);
}

bool isAscii(const std::string& text) {
    // The cast matters where char is signed: a UTF-8 byte such as 0xED would be negative there and
    // pass the comparison.
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Exif dates are "YYYY:MM:DD HH:MM:SS"; their XMP form is ISO 8601.
std::string xmpDate(const std::string& value) {
    // The size test comes first, so the indexing stays inside the text. "2024:05:01 10:20:30"
    // becomes "2024-05-01T10:20:30"; a value of another shape is returned unchanged.
    if (value.size() != 19 || value[4] != ':' || value[7] != ':' || value[10] != ' ') return value;
    std::string out = value;
    out[4] = '-';
    out[7] = '-';
    out[10] = 'T';
    return out;
}

// Sets an Exif or IPTC entry and its XMP counterpart to the same value, so that readers of either
// block agree. Exiv2 errors are left to apply(), which adds the tag's name.
void setProperty(Metadata& metadata, const Target& target, const std::string& value) {
    const bool keywords = target.key == "Iptc.Application2.Keywords";
    if (target.key.rfind("Iptc.", 0) == 0) {
        eraseIptc(metadata.iptc, target.key);
        const std::vector<std::string> values =
            keywords ? ImageMetadataEngine::keywordList(value) : std::vector<std::string>{value};
        // One IPTC entry per keyword: "sea, sky" adds two entries under the same key. The old ones
        // were erased above, because add() puts new entries beside those already there.
        for (const std::string& one : values) {
            Exiv2::StringValue text(one);
            metadata.iptc.add(Exiv2::IptcKey(target.key), &text);
        }
        // IPTC text is Latin-1 unless the envelope says UTF-8.
        metadata.iptc["Iptc.Envelope.CharacterSet"] = "\033%G";
    } else if (target.key == "Exif.Photo.UserComment") {
        // Exiv2 takes the "charset=" prefix as the comment's character code and does not store it
        // as text.
        metadata.exif[target.key] = (isAscii(value) ? "charset=Ascii " : "charset=Unicode ") + value;
    } else {
        metadata.exif[target.key] = value;
    }
    // The old XMP entry must go first: add() would put a second one beside it, and assigning to an
    // existing list would append to that list instead of replacing it.
    eraseXmp(metadata.xmp, target.xmp);
    if (keywords) {
        Exiv2::XmpArrayValue bag(Exiv2::xmpBag);
        // Each read() appends one item to the bag, so all the keywords end up in a single XMP
        // property.
        for (const std::string& one : ImageMetadataEngine::keywordList(value)) bag.read(one);
        metadata.xmp.add(Exiv2::XmpKey(target.xmp), &bag);
    } else {
        const bool date = target.key == "Exif.Image.DateTime" || target.key == "Exif.Photo.DateTimeOriginal";
        metadata.xmp[target.xmp] = date ? xmpDate(value) : value;
    }
}

// Carries out one edit: a value writes, no value removes. The tag is resolved outside the try
// block, so its own VisualError for an unknown tag passes through as it is.
void apply(const MetadataEdit& edit, Metadata& metadata) {
    const Target target = ImageMetadataEngine::target(edit.tag);
    try {
        if (target.kind == Target::Kind::path) {
            if (edit.value) {
                // Building the key throws for an unregistered prefix; when writing, that reaches
                // the outer handler and names the tag in the error.
                const Exiv2::XmpKey key = xmpKey(target.key);
                metadata.xmp[key.key()] = *edit.value;
            } else {
                try {
                    eraseXmp(metadata.xmp, xmpKey(target.key).key());
                } catch (const Exiv2::AnyError&) {
                    // An unknown namespace holds nothing to remove.
                }
            }
            return;
        }
        if (edit.value) return setProperty(metadata, target, *edit.value);
        // Removal clears both copies, since a leftover XMP counterpart would still show the value.
        if (target.key.rfind("Iptc.", 0) == 0) eraseIptc(metadata.iptc, target.key);
        else eraseExif(metadata.exif, target.key);
        eraseXmp(metadata.xmp, target.xmp);
    } catch (const Exiv2::AnyError&) {
        throw VisualError(ImageMetadataEngine::unwritableTagText + edit.tag);
    }
}

// Strips the place from all three blocks: the GPS group and its pointer tag in Exif, the matching
// XMP properties, and the IPTC place names.
void removeLocation(Metadata& metadata) {
    for (auto at = metadata.exif.begin(); at != metadata.exif.end();)
        if (at->groupName() == "GPSInfo" || at->key() == "Exif.Image.GPSTag") at = metadata.exif.erase(at);
        else ++at;
    // Keys are gathered first and erased after the loop, because erasing inside it would
    // invalidate the iteration. A property such as "exif:GPSLatitude" matches ":gps" once
    // lowercased; the fixed location paths are added to the same list.
    std::vector<std::string> paths;
    for (const Exiv2::Xmpdatum& datum : metadata.xmp) {
        const std::string path = datum.groupName() + ":" + datum.tagName();
        if (Unicode::lowercase(path).find(":gps") != std::string::npos) paths.push_back(datum.key());
    }
    for (const std::string& path : ImageMetadataEngine::locationPaths()) paths.push_back(xmpKey(path).key());
    for (const std::string& key : paths) eraseXmp(metadata.xmp, key);
    // The IPTC copies of the same places.
    for (const char* key : {"Iptc.Application2.City", "Iptc.Application2.ProvinceState", "Iptc.Application2.CountryName",
                            "Iptc.Application2.SubLocation", "Iptc.Application2.CountryCode"})
        eraseIptc(metadata.iptc, key);
}

// Builds the set to be written without touching `source`. Edits run after the removals, so an edit
// can put back a field that a removal has just cleared.
Metadata working(const Metadata& source, const MetadataOptions& options) {
    Metadata metadata;
    if (options.removeAll) {
        // Orientation outlives a full removal because the pixels are normally not turned: a
        // picture stored with 6 would otherwise show on its side. The value 1 means upright and
        // can be left out. An entry without values is skipped before toLong() reads it.
        const auto orientation = source.exif.findKey(Exiv2::ExifKey("Exif.Image.Orientation"));
        if (orientation != source.exif.end() && orientation->count() > 0) {
            const long value = orientation->toLong();
            if (value != 1) {
                metadata.exif["Exif.Image.Orientation"] = static_cast<std::uint16_t>(value);
                metadata.xmp["Xmp.tiff.Orientation"] = std::to_string(value);
            }
        }
    } else {
        metadata = source;
    }
    if (options.removeLocation || options.removeAll) removeLocation(metadata);
    for (const MetadataEdit& edit : options.edits) apply(edit, metadata);
    return metadata;
}

// The last resort: frame 0 encoded once more at quality 95, never for a
// file of several pictures, which would lose all but the first.
void reencodeHEIC(const ConvertRequest& request, Metadata metadata, CancelToken& cancel) {
    // The decoded picture is upright already.
    eraseExif(metadata.exif, "Exif.Image.Orientation");
    // With the picture already turned, a remaining orientation in either block would make a viewer
    // turn it a second time.
    eraseXmp(metadata.xmp, "Xmp.tiff.Orientation");
    VisualKit::perFile([&] {
        const ImageSource source = ImageSource::open(request.input);
        if (source.frameCount() != 1) throw VisualError(metadataNotSavedText);
        // The copy gives an image whose metadata may be changed, as vips images can be shared. The
        // source's blocks are then removed, so none survives when the new set is empty.
        vips::VImage image = VisualKit::loadImage(source, 0, std::nullopt, &cancel).copy();
        image.remove("exif-data");
        image.remove("xmp-data");
        image.remove("orientation");
        Exiv2::Blob exif;
        Exiv2::ExifParser::encode(exif, Exiv2::littleEndian, metadata.exif);
        if (!exif.empty()) {
            // The Exif block needs the six bytes "Exif", zero, zero in front. The length is given
            // by hand because the array has one more byte, the literal's own terminator.
            static const char header[] = "Exif\0\0";
            exif.insert(exif.begin(), header, header + 6);
            void* bytes = g_memdup2(exif.data(), exif.size());
            image.set("exif-data", freeBytes, bytes, exif.size());
        }
        std::string packet;
        if (!metadata.xmp.empty() && Exiv2::XmpParser::encode(packet, metadata.xmp) == 0 && !packet.empty()) {
            // The image takes over this heap copy and frees it through freeBytes; `packet` itself
            // ends with the lambda.
            void* bytes = g_memdup2(packet.data(), packet.size());
            image.set("xmp-data", freeBytes, bytes, packet.size());
        }
        ImageLayer::useModule("heif");
        FileIO::writeThrough(request.output, [&](const fs::path& temporary) {
            image.heifsave(temporary.c_str(), vips::VImage::option()->set("Q", 95)->set("compression",
                                                                                        VIPS_FOREIGN_HEIF_COMPRESSION_HEVC));
        });
        return 0;
    });
}

} // namespace

std::shared_ptr<const ImageMetadataEngine> ImageMetadataEngine::shared() {
    static const std::shared_ptr<const ImageMetadataEngine> engine =
        std::make_shared<const ImageMetadataEngine>(ProgramLocator());
    return engine;
}

std::vector<fs::path> ImageMetadataEngine::convert(const ConvertRequest& request, const ProgressAction& progress,
                                                   CancelToken& cancel) const {
    VisualKit::guardFiles(request.input, request.output);
    const MetadataOptions options = request.options.metadata.value_or(MetadataOptions{});
    MetadataLayer::prepare();

    Exiv2::Image::AutoPtr source;
    int type = Exiv2::ImageType::none;
    try {
        source = Exiv2::ImageFactory::open(request.input.string());
        source->readMetadata();
        type = source->imageType();
    } catch (const Exiv2::AnyError&) {
        throw VisualError(unreadableText);
    }
    if (type != Exiv2::ImageType::jpeg && type != Exiv2::ImageType::png && type != Exiv2::ImageType::tiff &&
        type != Exiv2::ImageType::bmff)
        throw VisualError(noDestinationText);
    if (!MetadataLayer::whole(request.input, type)) throw VisualError(unreadableText);
    Metadata stored;
    if (type == Exiv2::ImageType::bmff) {
        try {
            stored = MetadataLayer::heicMetadata(request.input);
        } catch (const Exiv2::AnyError&) {
            throw VisualError(unreadableText);
        } catch (const vips::VError&) {
            throw VisualError(unreadableText);
        }
    } else {
        stored.exif = source->exifData();
        stored.iptc = source->iptcData();
        stored.xmp = source->xmpData();
    }
    // `stored` holds copies by now, so the opened image can be let go before the output is made.
    source.reset();
    const Metadata metadata = working(stored, options);
    // The last look at `cancel` for JPEG, PNG and TIFF; only the HEIC branch passes it further.
    cancel.check();
    report(progress, 0.5);

    if (type == Exiv2::ImageType::bmff) {
        if (const auto program = VisualKit::tool({"exiftool"}, locator_))
            MetadataLayer::rewriteHEIC(*program, request.input, request.output, request.work, metadata, cancel);
        else reencodeHEIC(request, metadata, cancel);
        report(progress, 1.0);
        return {request.output};
    }

    try {
        // The order counts: text chunks leave the copy before exiv2 reads it, or a full removal
        // would leave them in place. store() then writes the file, and the image is closed before
        // storePNGExif() reworks the same file, which has to come last because exiv2 writes PNG
        // Exif as a text chunk.
        FileIO::writeThrough(request.output, [&](const fs::path& temporary) {
            fs::copy_file(request.input, temporary);
            if (options.removeAll && type == Exiv2::ImageType::png) MetadataLayer::dropPNGText(temporary);
            auto copy = Exiv2::ImageFactory::open(temporary.string());
            copy->readMetadata();
            MetadataLayer::store(*copy, metadata, options.removeAll);
            copy.reset();
            if (type == Exiv2::ImageType::png) MetadataLayer::storePNGExif(temporary, metadata.exif);
        });
    } catch (const Exiv2::AnyError&) {
        throw VisualError(metadataNotSavedText);
    } catch (const fs::filesystem_error&) {
        throw VisualError(metadataNotSavedText);
    }
    report(progress, 1.0);
    return {request.output};
}

} // namespace KestCore
