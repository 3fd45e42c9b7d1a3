/*
 * Carries out the archive actions by recipe id: listing and HWPX text directly, packing through a
 * function installed from outside. A listing gathers entry names in memory while the archive is
 * read and writes them out at the end. The installed packer is process-wide state behind a mutex,
 * and it must be in place before a pack recipe runs.
 */
#include "KestCore/Recipes/ArchiveRows.hpp"
#include "KestCore/Platform/Archives/ArchiveReader.hpp"
#include "KestCore/Platform/Files/FileIO.hpp"
#include "KestCore/Platform/Base/UserError.hpp"
#include "KestCore/Platform/Base/WorkError.hpp"
#include "KestCore/Recipes/HwpxText.hpp"
#include "KestCore/Recipes/Unpack.hpp"

#include <memory>
#include <mutex>

namespace KestCore::ArchiveRows {

namespace {

std::mutex packerLock;
std::shared_ptr<const Packer> packerInForce;

// Hands out a shared owner, so the packer can run without the lock and stays alive even if another
// is installed meanwhile.
std::shared_ptr<const Packer> currentPacker() {
    std::lock_guard guard(packerLock);
    return packerInForce;
}

class Listing : public ArchiveReader::Sink {
public:
    explicit Listing(const CancelQuery& cancelled) : cancelled_(cancelled) {}
    bool begin(const ArchiveReader::Entry& entry) override {
        if (cancelled_ && cancelled_()) throw CancelledError();
        text.append(entry.name).push_back('\n');
        return false;
    }
    void write(std::string_view) override {}
    bool end() override { return false; }
    std::string text;

private:
    // Held by reference, so the query must outlive the listing.
    const CancelQuery& cancelled_;
};

} // namespace

std::optional<PackKind> packKind(std::string_view id) {
    if (id == "pack-zip") return PackKind::zip;
    if (id == "pack-tar") return PackKind::tar;
    if (id == "pack-tgz") return PackKind::tgz;
    return std::nullopt;
}

void installPacker(Packer packer) {
    // An empty function becomes a null pointer, which lets run report a missing packer instead of
    // calling an empty one.
    auto next = packer ? std::make_shared<const Packer>(std::move(packer)) : nullptr;
    std::lock_guard guard(packerLock);
    packerInForce = std::move(next);
}

bool handles(const Recipe& recipe) {
    return recipe.id == "archive-list" || recipe.id == "hwpx-text" || packKind(recipe.id).has_value();
}

void list(const fs::path& archive, const fs::path& output, const CancelQuery& cancelled) {
    Listing listing(cancelled);
    try {
        ArchiveReader::read(archive, {}, listing);
    } catch (const ArchiveReader::Error& error) {
        throw Unpack::failure(error);
    }
    // Reached only after a complete read, so a failed or cancelled listing writes no output.
    FileIO::writeAtomically(output, listing.text, 0600, 0700, FileIO::Durability::whenPlaced);
}

fs::path run(const WorkerCall& call) {
    const std::string& id = call.recipe.id;
    if (id == "archive-list") {
        list(call.inputs.at(0), call.output, call.cancelled);
    } else if (id == "hwpx-text") {
        HwpxText::write(call.inputs.at(0), call.output, call.cancelled);
    } else if (std::optional<PackKind> kind = packKind(id)) {
        const std::shared_ptr<const Packer> packer = currentPacker();
        // A known pack id is not enough: handles accepts it even while no packer is installed.
        if (!packer) throw WorkError("지원하지 않는 엔진이에요.");
        (*packer)(PackCall{call.inputs, call.output, *kind, call.cancelled, call.options.notice});
    } else {
        throw WorkError("지원하지 않는 엔진이에요.");
    }
    return call.output;
}

} // namespace KestCore::ArchiveRows
