// The HTML parser and the document read from its tree.
#include "Fuzz/FuzzInput.hpp"
#include "KestCore/Engines/Docs/Word/DocHTMLReader.hpp"
#include "KestCore/Platform/Xml/Xml.hpp"

using namespace KestCore;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Fuzz::quietly<Xml::XmlError>([&] {
        const auto document = Xml::Document::parseHTML(Fuzz::text(data, size), Xml::HtmlMode::tidy);
        DocHTMLReader::read(document);
    });
    return 0;
}
