#pragma once
// The one place that reads and writes image metadata through exiv2 (and
// exiftool for HEIC): the metadata engine and the metadata tool both use it.
#include "KestCore/Engines/Visual/Modules/ToolPictures.hpp"
#include "KestCore/Platform/Processes/CancelToken.hpp"

#include <exiv2/exiv2.hpp>

#include <filesystem>
#include <optional>

namespace KestCore::MetadataLayer {

namespace fs = std::filesystem;

struct Metadata {
    Exiv2::ExifData exif;
    Exiv2::IptcData iptc;
    Exiv2::XmpData xmp;
};

// Before any other exiv2 call: the XMP toolkit under exiv2 is not thread-safe on its own.
void prepare();
// False for a cut JPEG or PNG, which copied with new metadata would pass for a whole one.
bool whole(const fs::path& file, int exiv2Type);
// Takes out PNG's own text chunks (and eXIf); the other chunks stay byte for byte.
// Fails with VisualError(metadataNotSavedText) for a broken chunk list.
void dropPNGText(const fs::path& file);
// exiv2 reads HEIC only in part; vips hands over the Exif block and libheif the XMP.
// Fails with VisualError or Exiv2::AnyError.
Metadata heicMetadata(const fs::path& file);
// exiv2 0.27 keeps a PNG's Exif in a "Raw profile type exif" text chunk,
// which the image layer (and most viewers) never read: this puts the block
// back into an eXIf chunk before the image data. Fails with VisualError.
void storePNGExif(const fs::path& file, const Exiv2::ExifData& exif);
// Puts the metadata into the image and writes it (exiv2 rewrites that file).
void store(Exiv2::Image& image, const Metadata& metadata, bool removeAll);
// `output` (not yet there) as `input` with `metadata` in place of its own,
// the coded pictures kept, through exiftool; `work` holds the side file.
void rewriteHEIC(const fs::path& exiftool, const fs::path& input, const fs::path& output, const fs::path& work,
                 const Metadata& metadata, CancelToken& cancel);

// The field list's names of the IPTC items, by exiv2's (Application2 record).
const char* iptcName(const std::string& exiv2Name);
std::optional<std::string> iptcExiv2Name(const std::string& name);

std::optional<ToolPictures::MetadataRead> read(const fs::path& file);
bool write(const fs::path& source, const fs::path& temporary, const ToolPictures::MetadataWrite& write);
std::string exifBlock(const ToolPictures::MetadataWrite& write);

} // namespace KestCore::MetadataLayer
