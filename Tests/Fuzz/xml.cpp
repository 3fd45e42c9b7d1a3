// The safe XML profile, with and without a document type.
#include "KestCore/Platform/Xml/Xml.hpp"
#include "Fuzz/FuzzInput.hpp"

using namespace KestCore;

// Parses the same bytes three times: with default options, with the internal subset refused and
// huge text allowed, and with external entities left unread, naming XmlError for each.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto bytes = Fuzz::text(data, size);
    Fuzz::quietly<Xml::XmlError>([&] { Xml::Document::parse(bytes); });
    Fuzz::quietly<Xml::XmlError>([&] { Xml::Document::parse(bytes, {.refuseInternalSubset = true, .hugeText = true}); });
    Fuzz::quietly<Xml::XmlError>([&] { Xml::Document::parse(bytes, {.leaveExternalEntitiesUnread = true}); });
    return 0;
}
