// test-label: archives
#include "KestCore/Platform/Archives/ArchiveWriter.hpp"

#include <gtest/gtest.h>

#include <cstring>

#include <string>
#include <vector>

using namespace KestCore;

namespace {

// Checks when a table of libarchive function pointers counts as able to write, and how the writer
// and entry wrappers behave when pointers are null. The first test takes a fresh copy of the
// linked table for each slot and clears just that one, so every answer depends on a single missing
// function. The second test passes tables straight to the wrappers: first one with no functions at
// all, then a working one that lacks two optional slots.
struct Slot {
    const char* name;
    void (*empty)(DocLibArchive&);
    bool essential; // packing cannot do without it
};

// The field is used twice, as text through # and as the member to clear, so the name in a failure
// message cannot differ from the slot tested.
#define KEST_SLOT(field, essential)                                                                                    \
    {                                                                                                                  \
#field, [](DocLibArchive & t) { t.field = nullptr; }, essential                                                \
    }

const std::vector<Slot> slots = {
    KEST_SLOT(writeNew, true),        KEST_SLOT(writeFree, false),
    KEST_SLOT(writeClose, false),     KEST_SLOT(setFormatZip, true),
    KEST_SLOT(setFormat7zip, true),   KEST_SLOT(setFormatPax, true),
    KEST_SLOT(setFormatRaw, false),   KEST_SLOT(addGzip, false),
    KEST_SLOT(addBzip2, false),       KEST_SLOT(addXz, false),
    KEST_SLOT(setOptions, false),     KEST_SLOT(setPassphrase, false),
    KEST_SLOT(openFilename, true),    KEST_SLOT(writeHeader, true),
    KEST_SLOT(writeData, true),       KEST_SLOT(finishEntry, false),
    KEST_SLOT(entryNew, true),        KEST_SLOT(entryFree, false),
    KEST_SLOT(entrySetPath, true),    KEST_SLOT(entrySetSize, false),
    KEST_SLOT(entrySetType, false),   KEST_SLOT(entrySetPerm, false),
    KEST_SLOT(entrySetMtime, false),  KEST_SLOT(errorString, false),
    KEST_SLOT(readSupportRaw, false), KEST_SLOT(readAddPassphrase, false),
    KEST_SLOT(entryPathUTF8, false),  KEST_SLOT(setFormatIso9660, false),
    KEST_SLOT(entryCopyStat, false),  KEST_SLOT(entrySetSymlink, false),
};

#undef KEST_SLOT

} // namespace

TEST(DocLibArchive, OnlyTheNineEssentialSlotsDecideAvailability) {
    EXPECT_TRUE(DocLibArchive::linked().writeAvailable());
    for (const auto& slot : slots) {
        DocLibArchive table = DocLibArchive::linked();
        slot.empty(table);
        // Equal bytes would mean the slot was null in the linked table too, and the next check
        // would prove nothing about it.
        EXPECT_NE(std::memcmp(&table, &DocLibArchive::linked(), sizeof table), 0) << slot.name << " was already empty";
        // Clearing writeNew must turn the answer to false, while clearing addGzip must leave it
        // true.
        EXPECT_EQ(table.writeAvailable(), !slot.essential) << slot.name;
    }
}

TEST(ArchiveWriter, EmptySlotsAreNeverCalled) {
    // The empty braces set every pointer to null, unlike a plain declaration, which would leave
    // them undefined.
    DocLibArchive none{};
    ArchiveWriter writer(none);
    EXPECT_EQ(writer.get(), nullptr);
    EXPECT_FALSE(writer.setFormat(ArchiveWriter::Format::zip));
    EXPECT_FALSE(writer.addFilter(ArchiveWriter::Filter::gzip));
    EXPECT_EQ(writer.setOptions("zip:compression-level=1"), std::nullopt);
    EXPECT_EQ(writer.setPassphrase("x"), std::nullopt);
    EXPECT_FALSE(writer.open("/nonexistent/a.zip"));
    EXPECT_FALSE(writer.close());
    EXPECT_EQ(writer.errorText(), "");
    ArchiveEntry entry(none);
    EXPECT_EQ(entry.get(), nullptr);
    entry.setPath("a");
    entry.setSize(1);
    EXPECT_LT(writer.writeHeader(entry), 0);

    // A handle whose optional slots are empty: the calls are skipped, not failed.
    DocLibArchive bare = DocLibArchive::linked();
    bare.addGzip = nullptr;
    bare.setOptions = nullptr;
    ArchiveWriter partial(bare);
    ASSERT_NE(partial.get(), nullptr);
    EXPECT_TRUE(partial.setFormat(ArchiveWriter::Format::pax));
    // With no handle the same call gave false above; with a handle, a missing filter function
    // still counts as success.
    EXPECT_TRUE(partial.addFilter(ArchiveWriter::Filter::gzip));
    EXPECT_EQ(partial.setOptions("gzip:compression-level=1"), std::nullopt);
}
