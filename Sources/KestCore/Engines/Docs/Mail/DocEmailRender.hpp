#pragma once
#include "KestCore/Engines/Docs/Mail/DocEmailMessage.hpp"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

// A message as something to read: one self-contained page or a text file.
namespace KestCore::DocEmailRender {

// HTML without active content: script-like elements, event attributes and
// script, or non-image data, URLs. Fails with DocError rather than handing
// back HTML it could not finish cleaning.
std::string sanitize(std::string_view html);

// (label, value) in fixed order, empty values left out.
std::vector<std::pair<std::string, std::string>> headerLines(const DocEmailMessage& message);

// The plain text, or the HTML read as a document and rendered as text.
std::string bodyText(const DocEmailMessage& message);

std::string text(const DocEmailMessage& message);
// Throws DocError when the HTML cannot be sanitized or grows too large.
std::string html(const DocEmailMessage& message);

} // namespace KestCore::DocEmailRender
