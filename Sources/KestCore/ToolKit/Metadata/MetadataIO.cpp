/*
 * Moves a picture's metadata between the image layer and the flat field list, and saves edits by
 * making the whole result under a hidden name beside the target before it takes its place. Reading
 * joins the stored items with values from the picture's header and sorts them. Writing turns the
 * document into a list of changes, tries the lossless path first and, for a copy of a single
 * image, falls back to encoding the picture again. The set of hidden names in use, guarded by one
 * mutex, is shared between running saves and the cleanup of leftovers.
 */
#include "KestCore/ToolKit/Metadata/MetadataIO.hpp"

#include "KestCore/Kernel/Output/ToolOutput.hpp"
#include "KestCore/Platform/Files/FileIO.hpp"
#include "KestCore/Platform/Text/NaturalOrder.hpp"
#include "KestCore/Platform/Text/UUID.hpp"
#include "KestCore/Texts/L10n.hpp"
#include "KestCore/ToolKit/Framework/ToolImageIO.hpp"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <mutex>
#include <set>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace KestCore::MetadataIO {

namespace {

using Kind = MetadataField::Kind;
using ToolPictures::MetadataValue;

// Without a format argument to_chars gives the shortest text that reads back as the same double,
// whatever the locale: 72.0 becomes "72" and 0.1 stays "0.1". That form fits well within 64
// characters; an error would give an empty text.
std::string numberText(double number) {
    char buffer[64];
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, number);
    return error == std::errc() ? std::string(buffer, end) : std::string();
}

// There is no name for the group "other": read drops items whose group is unknown here, so that
// group is filled from the header alone.
std::optional<MetadataGroup> groupOf(const std::string& name) {
    if (name == "Exif") return MetadataGroup::exif;
    if (name == "GPS") return MetadataGroup::gps;
    if (name == "TIFF") return MetadataGroup::tiff;
    if (name == "IPTC") return MetadataGroup::iptc;
    if (name == "XMP") return MetadataGroup::xmp;
    return std::nullopt;
}

// The fields the file's header gives, under their usual top-level names.
std::vector<MetadataField> otherFields(const ToolPictures::Header& header) {
    std::vector<MetadataField> out;
    const auto add = [&](const char* key, std::string value) {
        out.push_back(MetadataField{MetadataGroup::other, key, std::move(value), Kind::text});
    };
    add("PixelWidth", std::to_string(header.width));
    add("PixelHeight", std::to_string(header.height));
    // The header holds one resolution, so both directions show the same figure; without one
    // neither field appears.
    if (header.dpi) {
        add("DPIWidth", numberText(*header.dpi));
        add("DPIHeight", numberText(*header.dpi));
    }
    add("Depth", std::to_string(header.depth));
    if (!header.colourModel.empty()) add("ColorModel", header.colourModel);
    add("HasAlpha", header.hasAlpha ? "1" : "0");
    add("Orientation", std::to_string(header.orientation));
    if (header.profileName) add("ProfileName", *header.profileName);
    return out;
}

// Guards the set below. Saves on several threads add and remove names while a sweep may be asking
// about them.
std::mutex heldLock;
// Built on first use, so it does not depend on the order of static initialisation. The reference
// is to be used only with heldLock taken.
std::set<fs::path>& held() {
    static std::set<fs::path> names;
    return names;
}

// The form HiddenName gives: a dot at 0, the UUID at 1 to 36, then either the end or a dot at 37
// and an extension of 1 to 16 letters or digits. ".<UUID>" has 37 characters and ".<UUID>.jpg" has
// 41; ".<UUID>." is refused for its empty extension.
bool isHiddenName(const std::string& name) {
    if (name.size() < 37 || name[0] != '.' || !isUUID(name.substr(1, 36))) return false;
    // Has to come before the next line, as substr(38) throws on a text of 37 characters.
    if (name.size() == 37) return true;
    const std::string_view ext = std::string_view(name).substr(38);
    return name[37] == '.' && !ext.empty() && ext.size() <= 16 &&
           std::all_of(ext.begin(), ext.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)); });
}

// The hidden file a save is made in, removed on every way out.
class Temporary {
public:
    Temporary(const fs::path& folder, const std::string& ext) : name_(folder, ext) {
        // name_ is built first, so the name is already held when the file appears and a sweep does
        // not take it for a leftover. O_EXCL makes the open fail rather than use a file that is
        // there, and 0600 keeps the unfinished result private.
        const int fd = ::open(name_.path().c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) throw ToolError(notSavedText);
        ::close(fd);
    }
    const fs::path& path() const { return name_.path(); }

private:
    HiddenName name_;
};

// What a save in place must not lose: mode, owner (where we may) and the user and ACL attributes.
void carryOver(const fs::path& from, const fs::path& to) {
    struct stat info {};
    if (::stat(from.c_str(), &info) != 0) throw ToolError(notSavedText);
    if (::chmod(to.c_str(), info.st_mode & 07777) != 0) throw ToolError(notSavedText);
    if (::chown(to.c_str(), info.st_uid, info.st_gid) != 0) {
        // Another owner is the owner's or root's to give; the group may still be ours.
        [[maybe_unused]] const int ignored = ::chown(to.c_str(), static_cast<uid_t>(-1), info.st_gid);
    }
    // The first call asks for the size alone. A file without attributes, or a file system without
    // support for them, ends the work here with no failure.
    const ssize_t size = ::listxattr(from.c_str(), nullptr, 0);
    if (size <= 0) return;
    std::string names(static_cast<std::size_t>(size), '\0');
    const ssize_t got = ::listxattr(from.c_str(), names.data(), names.size());
    if (got <= 0) return;
    names.resize(static_cast<std::size_t>(got));
    // The list is names back to back, each ended by a NUL. For "user.a" and "user.b" the position
    // goes 0, 7, 14, and 14 is the end.
    for (std::size_t at = 0; at < names.size();) {
        const std::string name(names.c_str() + at);
        at += name.size() + 1;
        if (name.rfind("user.", 0) != 0 && name != "system.posix_acl_access") continue;
        const ssize_t length = ::getxattr(from.c_str(), name.c_str(), nullptr, 0);
        // An attribute that cannot be read is passed over, but one that was read and cannot be set
        // stops the save, while the photo is still untouched.
        if (length < 0) continue;
        std::string value(static_cast<std::size_t>(length), '\0');
        const ssize_t read = ::getxattr(from.c_str(), name.c_str(), value.data(), value.size());
        if (read < 0) continue;
        if (::setxattr(to.c_str(), name.c_str(), value.data(), static_cast<std::size_t>(read), 0) != 0)
            throw ToolError(notSavedText);
    }
}

// Compares the files, not the spelling of their paths, so a link to the source counts as the
// source. A path that cannot be examined counts as another file, which lets a copy go to a name
// that does not exist yet.
bool sameFile(const fs::path& a, const fs::path& b) {
    std::error_code error;
    const bool same = fs::equivalent(a, b, error);
    return !error && same;
}

// Turns the document into what the image layer is to write. A change without a value is a removal;
// one with a value carries it converted by the field's kind.
ToolPictures::MetadataWrite changesOf(const MetadataDocument& doc) {
    ToolPictures::MetadataWrite out;
    out.stripped = doc.isStripped();
    const auto change = [](const MetadataField& field, bool removal) {
        ToolPictures::MetadataChange one{std::string(rawValue(field.group)), field.key, std::nullopt};
        if (!removal) one.value = field.typedValue();
        return one;
    };
    // A stripped document sends all the fields it still holds, not just the edited ones. Those of
    // the group "other" come from the header and are no stored items.
    if (out.stripped) {
        for (const MetadataField& field : doc.fields)
            if (field.group != MetadataGroup::other) out.changes.push_back(change(field, false));
    } else {
        for (const MetadataField& field : doc.changed()) out.changes.push_back(change(field, false));
        // GPS goes as a whole below, never field by field.
        for (const MetadataField& field : doc.removed())
            if (field.group != MetadataGroup::gps) out.changes.push_back(change(field, true));
    }
    // Also true when the picture had no GPS field to begin with.
    out.dropGPS = std::none_of(doc.fields.begin(), doc.fields.end(),
                               [](const MetadataField& f) { return f.group == MetadataGroup::gps; });
    return out;
}

// The last resort for a copy: the first picture encoded once more at the
// highest quality, carrying the Exif, TIFF and GPS fields. The picture comes
// upright from the image layer, so its orientation is not carried.
void reencode(const MetadataDocument& doc, const fs::path& source, const fs::path& temporary) {
    const std::optional<ToolPictures::Header> header = ToolPictures::header(source);
    const std::optional<ToolFileType> type = ToolImageIO::sourceType(source);
    // The encoder has to give the same type as the source, so this fallback does not turn a
    // picture into another format.
    if (!header || !type || ToolImageIO::outputType(source) != *type) throw ToolError(formatNotWritableText);
    const ToolImage picture = ToolPictures::load(source, std::nullopt);
    if (!picture) throw ToolError(formatNotWritableText);
    ToolPictures::MetadataWrite carried;
    for (const auto& [group, values] : doc.propertyDictionary())
        for (const auto& [key, value] : values)
            if (!(group == MetadataGroup::tiff && key == "Orientation"))
                carried.changes.push_back({std::string(rawValue(group)), key, value});
    ToolPictures::Encoding encoding;
    encoding.ext = header->ext;
    encoding.quality = 1.0;
    // A failure here keeps its own words, since it concerns a value in the document; one in the
    // encoding below gets the general text.
    try {
        encoding.exif = ToolPictures::metadataExif(carried);
    } catch (const UserError& failure) {
        throw ToolError(failure.what());
    }
    try {
        ToolPictures::encodeFile(*picture, encoding, temporary);
    } catch (const UserError&) {
        throw ToolError(notSavedText);
    }
    // Some savers (JPEG 2000, GIF, BMP) drop Exif: a copy without the edits is no save.
    const auto written = ToolPictures::readMetadata(temporary);
    // Looks for group and key in the file just written, not for equal values. One carried item
    // that is missing, or a result that cannot be read back, refuses the format.
    for (const ToolPictures::MetadataChange& change : carried.changes) {
        const bool kept = written && std::any_of(written->items.begin(), written->items.end(), [&](const auto& item) {
                              return item.group == change.group && item.key == change.key;
                          });
        if (!kept) throw ToolError(formatNotWritableText);
    }
}

} // namespace

HiddenName::HiddenName(const fs::path& folder, const std::string& ext) {
    std::string name = ".";
    name += makeUUID();
    if (!ext.empty()) {
        name += '.';
        name += ext;
    }
    path_ = folder / name;
    // The set compares paths as text. The name goes in as folder / name, the same join that sweep
    // looks up.
    std::lock_guard guard(heldLock);
    held().insert(path_);
}

HiddenName::~HiddenName() {
    std::error_code ignored;
    // The file goes before its name is released, so no sweep meets it unheld. After a rename
    // nothing is left at this path and the removal does nothing; the error code form keeps the
    // destructor from throwing.
    fs::remove(path_, ignored);
    std::lock_guard guard(heldLock);
    held().erase(path_);
}

std::size_t sweep(const fs::path& folder) {
    return FileIO::removeLeftovers(
        folder,
        [&](const std::string& name) {
            // The form is tested first, so the lock is taken just for names that look like ours,
            // and for one name at a time.
            if (!isHiddenName(name)) return false;
            std::lock_guard guard(heldLock);
            return !held().contains(folder / name);
        },
        std::chrono::seconds(0));
}

// Works through nested values by calling itself and keeps just the text of the inner ones: a list
// of 1 and a list of 2 and 3 shows as "1, 2, 3".
std::pair<std::string, Kind> display(const MetadataValue& value) {
    switch (value.type) {
    case MetadataValue::Type::number: return {value.text, Kind::number};
    case MetadataValue::Type::text: return {value.text, Kind::text};
    case MetadataValue::Type::list: {
        std::string out;
        for (std::size_t i = 0; i < value.items.size(); ++i) out += (i ? ", " : "") + display(value.items[i]).first;
        return {out, Kind::list};
    }
    case MetadataValue::Type::dictionary: {
        std::vector<std::string> entries;
        for (std::size_t i = 0; i < value.keys.size() && i < value.items.size(); ++i)
            entries.push_back(value.keys[i] + "=" + display(value.items[i]).first);
        // Sorted so the text does not depend on the stored order: b=2 and a=1 show as "a=1; b=2".
        std::sort(entries.begin(), entries.end());
        std::string out;
        for (std::size_t i = 0; i < entries.size(); ++i) out += (i ? "; " : "") + entries[i];
        return {out, Kind::text};
    }
    }
    return {value.text, Kind::text};
}

std::optional<std::vector<MetadataField>> read(const fs::path& file) {
    const std::optional<ToolPictures::Header> header = ToolPictures::header(file);
    if (!header) return std::nullopt;
    const std::optional<ToolPictures::MetadataRead> stored = ToolPictures::readMetadata(file);
    if (!stored) return std::nullopt;
    std::vector<MetadataField> fields;
    for (const ToolPictures::MetadataItem& item : stored->items) {
        const std::optional<MetadataGroup> group = groupOf(item.group);
        if (!group) continue;
        auto [text, kind] = display(item.value);
        // XMP values are kept as text even when the stored value is a number or a list.
        fields.push_back(MetadataField{*group, item.key, std::move(text), *group == MetadataGroup::xmp ? Kind::text : kind});
    }
    for (MetadataField& field : otherFields(*header)) fields.push_back(std::move(field));
    // Groups compare by their place in the enum, which puts the header's fields last. Being
    // stable, the sort leaves equal keys in stored order.
    std::stable_sort(fields.begin(), fields.end(), [](const MetadataField& a, const MetadataField& b) {
        if (a.group != b.group) return a.group < b.group;
        return NaturalOrder::less(a.key, b.key);
    });
    return fields;
}

bool writable(const fs::path& file) {
    const auto stored = ToolPictures::readMetadata(file);
    return stored && stored->writable;
}

fs::path write(const MetadataDocument& doc, const fs::path& source, const fs::path& destination,
               const BeforePlacing& beforePlacing) {
    // Equal paths need no look at the disk; sameFile then finds the source under another name.
    const bool inPlace = destination == source || sameFile(destination, source);
    // In place, the file behind a symbolic link is the one replaced, from beside it.
    std::error_code error;
    const fs::path target = inPlace ? fs::canonical(source, error) : destination;
    if (error) throw ToolError(unreadableText);
    // A bare "photo.jpg" has an empty parent, which stands for the current folder.
    fs::path folder = target.parent_path();
    if (folder.empty()) folder = ".";
    ToolImageIO::requireWritable(folder);
    if (inPlace) {
        // Root may write anything: a file with no write bit is the user's "keep as it is".
        struct stat info {};
        // Mode 0444 has none of the bits in 0222 and is refused even where access would allow it;
        // 0644 goes on to the access test.
        if (::stat(target.c_str(), &info) != 0 || (info.st_mode & 0222) == 0 || ::access(target.c_str(), W_OK) != 0)
            throw ToolError(L10n::t(readOnlyFileText));
    }

    const std::optional<ToolPictures::MetadataRead> stored = ToolPictures::readMetadata(source);
    if (!stored || stored->images < 1) throw ToolError(unreadableText);

    std::string ext = target.extension().string();
    if (!ext.empty()) ext.erase(0, 1);
    // In the target's own folder, so the rename stays within one file system. It lives to the end
    // of the function, so a throw below removes the hidden file.
    const Temporary temporary(folder, ext);
    bool lossless = false;
    try {
        lossless = ToolPictures::writeMetadata(source, temporary.path(), changesOf(doc));
    } catch (const UserError& failure) {
        throw ToolError(failure.what());
    }
    // False means there is no lossless way for this file. Encoding again is refused in place,
    // where it would cost the original its quality, and for several images, as just the first
    // would survive.
    if (!lossless) {
        if (inPlace) throw ToolError(inPlaceNeedsCopyText);
        if (stored->images > 1) throw ToolError(severalImagesText);
        reencode(doc, source, temporary.path());
    }
    if (beforePlacing) beforePlacing();
    if (!inPlace) {
        // The mode every tool's result has; the hidden file was made private.
        ::chmod(temporary.path().c_str(), 0644);
        if (FileIO::syncFile(temporary.path()) != 0) throw ToolError(notSavedText);
        return ToolOutput::place(temporary.path(), target);
    }
    // Has to come before the rename: afterwards the old file's mode, owner and attributes can no
    // longer be read at this path.
    carryOver(target, temporary.path());
    // On disk before it replaces the photo: where the file system does not
    // order the two (xfs, btrfs, ext4 noauto_da_alloc), a power cut could leave it empty.
    if (FileIO::syncFile(temporary.path()) != 0) throw ToolError(notSavedText);
    if (::rename(temporary.path().c_str(), target.c_str()) != 0) {
        // Taken at once, since later calls may change errno.
        const int code = errno;
        throw FileError(FileIO::describe(target, code), code);
    }
    // Puts the rename itself on disk. Its result is not used, as the photo has been replaced by
    // now.
    FileIO::syncFolder(folder);
    return target;
}

} // namespace KestCore::MetadataIO
