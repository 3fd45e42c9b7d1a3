#pragma once
// EPUB books: read into the document model, written as EPUB 3 with an NCX,
// and the sentence spans of KEPUB added or taken off member by member.
#include "KestCore/Engines/Docs/Core/DocModel.hpp"
#include "KestCore/Platform/Processes/CancelToken.hpp"
#include "KestCore/Platform/Xml/Xml.hpp"

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace KestCore::DocEpub {

namespace fs = std::filesystem;

inline constexpr const char* noPackage = "전자책 목차(OPF)를 찾지 못했어요.";
inline constexpr const char* badXML = "XML 구조를 읽지 못했어요.";

// The chapters of the spine in order, a page break between two non-empty
// ones; images loaded from the book. Throws DocError, CancelledError between
// chapters.
DocDocument read(const fs::path& file, const CancelToken* cancel = nullptr);

// An EPUB 3 book with one XHTML file per chapter and each distinct picture
// stored once.
void write(const DocDocument& document, const fs::path& to);

// The fixed container document every book of ours carries.
std::string containerXML();
// A new book identifier: "urn:uuid:" and a random UUID in lower case.
std::string bookID();

// Copies a book member by member, adding (add) or removing the sentence
// spans in every (X)HTML member; members that do not parse keep their bytes.
void kobo(const fs::path& input, const fs::path& output, bool add, const CancelToken* cancel = nullptr);
void addSpans(Xml::Node root);
void removeSpans(Xml::Node root);
// The text cut after every sentence terminator; the pieces give back the text.
std::vector<std::string> sentences(std::string_view text);

} // namespace KestCore::DocEpub
