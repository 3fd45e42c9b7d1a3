// Sequence alignments: FASTA, PHYLIP and NEXUS read, then written in each form.
#include "Fuzz/FuzzInput.hpp"
#include "KestCore/Engines/Docs/Data/DocSequence.hpp"

using namespace KestCore;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto text = Fuzz::text(data, size);
    for (const char* from : {"fasta", "phy", "nex"})
        Fuzz::quietly([&] {
            const auto records = DocSequence::read(text, from);
            for (const char* to : {"fasta", "phy", "nex"}) DocSequence::write(records, to);
        });
    return 0;
}
