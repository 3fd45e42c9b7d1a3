#pragma once
#include "KestCore/Engines/Docs/Core/DocModel.hpp"

#include <optional>
#include <string>
#include <vector>

namespace KestCore {

// What a rich-text importer reports for a file it cannot read.
inline constexpr const char* docUnreadableText = "문서를 읽지 못했어요. 손상됐거나 지원하지 않는 버전이에요.";

// Rich text as the importers hand it on: per paragraph its attribute runs and
// its text lists, the way a platform text system reports them, so that one
// mapping onto blocks serves every rich-text format. Tables that a reader
// keeps stand between the paragraphs.
struct DocAttributedRun {
    // The run's characters; a line break inside a paragraph is U+2028 and an
    // attachment is the one character U+FFFC.
    std::string text;
    std::optional<double> pointSize; // absent: the run has no font
    bool bold = false;
    bool italic = false;
    bool monospace = false;
    std::optional<std::string> link;
    bool attachment = false; // an embedded picture or object

    bool operator==(const DocAttributedRun&) const = default;
    bool sameAttributes(const DocAttributedRun& other) const;
};

// The text lists a paragraph sits in: how many (its level plus one) and the
// marker format of the innermost one ("{disc}", "{decimal}", ...).
struct DocTextLists {
    int count = 0;
    std::string markerFormat;

    bool operator==(const DocTextLists&) const = default;
};

struct DocAttributedParagraph {
    // Without the paragraph's terminator. A list item's text begins with
    // "\t" + marker + "\t", in the first run.
    std::vector<DocAttributedRun> runs{};
    std::optional<DocTextLists> lists{};
    // Set for a table standing in the text flow: the paragraph has no runs
    // and no lists and holds the table's cell texts.
    std::optional<DocTable> table{};

    bool operator==(const DocAttributedParagraph&) const = default;
    std::string text() const;
    // Appends text with the given attributes, joining it to the last run
    // when the attributes are the same.
    void append(std::string text, const DocAttributedRun& attributes);
};

struct DocAttributed {
    std::vector<DocAttributedParagraph> paragraphs;

    bool operator==(const DocAttributed&) const = default;
};

// The plain text of a table cell made of these paragraphs: one line each,
// attachments and list markers left out, line separators as line feeds, a
// nested table's rows as lines of cells joined by " | "; trimmed of white
// space at both ends.
std::string docCellText(const std::vector<DocAttributedParagraph>& paragraphs);

// The marker a list item shows for its format and 1-based number: a bullet
// glyph for the bullet formats, else the number in the format and a full stop.
std::string docListMarker(const std::string& markerFormat, int number);

// Puts "\t" + marker + "\t" before the paragraph's text, as the platform reader
// delivers list items: into its first text run, or as a run of its own
// (with the first text run's attributes) when an attachment comes first.
void prependListMarker(DocAttributedParagraph& paragraph, const std::string& markerFormat, int number);

} // namespace KestCore
