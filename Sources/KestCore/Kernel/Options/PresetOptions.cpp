/*
 * Clears PDF and archive passwords from an option bundle, keeping a mark that one was needed.
 */
#include "KestCore/Kernel/Options/PresetOptions.hpp"
#include "KestCore/Platform/Records/RecordCodec.hpp"

namespace KestCore {

KEST_DEFINE_OPTION_RECORD(PresetOptions)

namespace {
template <class R> void forget(std::optional<R>& record) {
    if (!record) return;
    // Must precede the reset, which erases the evidence; an empty password sets no mark.
    record->needsPassword = record->needsPassword || (record->password && !record->password->empty());
    record->password.reset();
}
} // namespace

void PresetOptions::forgetPasswords() {
    forget(pdf);
    forget(archive);
}

} // namespace KestCore
