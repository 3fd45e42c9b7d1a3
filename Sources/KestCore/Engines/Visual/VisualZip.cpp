/*
 * Packs named byte blocks into a ZIP archive in memory. The data method feeds the entries in order
 * to a ZipPackage writer configured by profile, whose refuse hook turns the writer's refusals into
 * VisualError.
 */
#include "KestCore/Engines/Visual/VisualZip.hpp"

#include "KestCore/Engines/Visual/VisualError.hpp"

#include <zlib.h>

#include <type_traits>

namespace KestCore {

static_assert(sizeof(z_crc_t) == sizeof(std::uint32_t) && std::is_unsigned_v<z_crc_t>);

ZipPackage::Profile VisualZip::profile() {
    ZipPackage::Profile profile;
    profile.madeBy = 20;
    profile.externalAttributes = 0;
    // The DOS date 0x0021 is year 0 (1980), month 1 in the bits from 5 up, and day 1.
    profile.stamp = ZipPackage::DosStamp{0, 0x0021};
    profile.names = ZipPackage::NameRule::asGiven;
    profile.storeUpTo = 64;
    profile.deflateLevel = Deflate::zlibDefaultLevel;
    profile.sizeLimit = 0xFFFFFFFFu;
    profile.maxEntries = 65535;
    profile.maxNameBytes = 65535;
    profile.tooLarge = profile.tooManyEntries = profile.nameTooLong = tooLargeText;
    profile.refuse = [](const std::string& message) { throw VisualError(message); };
    return profile;
}

const std::uint32_t* VisualZip::crcTable() { return reinterpret_cast<const std::uint32_t*>(get_crc_table()); }

std::string VisualZip::data() const {
    auto sink = std::make_unique<ZipPackage::MemorySink>();
    // The writer takes over the sink, so this reference holds only while the writer lives.
    ZipPackage::MemorySink& bytes = *sink;
    // Deflating only ever makes an entry smaller, so the stored sizes bound the archive.
    std::size_t bound = 22;
    // A 100-byte entry named a.xml adds 100 + 30 + 46 + 2 * 5 = 186 bytes to the 22 of the end
    // record.
    for (const Entry& entry : entries) bound += entry.data.size() + 30 + 46 + 2 * entry.name.size();
    bytes.reserve(bound);
    ZipPackage::Writer writer(profile(), std::move(sink));
    for (const Entry& entry : entries) writer.add(entry.name, entry.data, true);
    writer.close();
    return bytes.take();
}

} // namespace KestCore
