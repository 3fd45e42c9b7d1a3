#pragma once
// Documents as text: one compact HTML5 or XHTML page, Markdown and plain
// text. None of these fails.
#include "KestCore/Engines/Docs/Core/DocModel.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace KestCore::DocRender {

// Where a picture points in a page; packaging writers pass one so that
// pictures point at files inside their package. Without one an image with
// bytes becomes a data URI and one without keeps its `src`.
using ImageSource = std::function<std::string(const DocImage&)>;
// The path of the n-th image block (counted from 1) in Markdown; nothing
// keeps the image's `src`.
using ImagePath = std::function<std::optional<std::string>(const DocImage&, std::int64_t number)>;

// The whole page, ending with a line feed. The page language is the
// document's when it is a language tag (letters, digits and hyphens, at most
// 35 characters), else "ko".
std::string htmlPage(const DocDocument& document, const ImageSource& imageSrc = {}, bool xhtml = false);
// The blocks' markup, one line feed between blocks.
std::string htmlBody(const std::vector<DocBlock>& blocks, const ImageSource& imageSrc = {});
// One list block with its nesting rebuilt from the item levels; no line feeds.
std::string htmlList(const std::vector<DocListItem>& items);

// Blocks with one empty line between them and a line feed at the end.
std::string markdown(const DocDocument& document, const ImagePath& imagePath = {});
std::string markdownInline(const std::vector<DocInline>& runs);

// Plain text, laid out like the Markdown: one empty line between blocks, a
// line feed at the end; a page break is a form feed.
std::string text(const DocDocument& document);

} // namespace KestCore::DocRender
