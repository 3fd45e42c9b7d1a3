/*
 * Reads RTF bytes in a single pass and builds a DocAttributed of styled paragraphs, list markers,
 * links, attachments and tables. Reader::run splits the input into groups, control sequences and
 * plain bytes; groups push and pop a GroupState whose destination decides where text goes, while
 * paragraph formatting and open tables live outside that stack. Bytes wait in pendingBytes_ until
 * a control word or group boundary makes flush decode them with the code page then in force and
 * pass them to text(). Fonts, lists and field instructions are looked up as gathered so far, so
 * they must precede the text that uses them. endParagraph then numbers the paragraph and files it
 * in the document or in a table's cell.
 */
#include "KestCore/Engines/Docs/Core/DocRTF.hpp"

#include "KestCore/Engines/Docs/Core/DocLimits.hpp"
#include "KestCore/Formats/DocError.hpp"
#include "KestCore/Formats/DocumentSniffer.hpp"
#include "KestCore/Platform/Text/Charset.hpp"
#include "KestCore/Platform/Text/Unicode.hpp"

#include <algorithm>
#include <climits>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace KestCore::DocRTF {

namespace {

const char* const lineSeparator = "\u2028";
const char* const attachmentCharacter = "\uFFFC";

// Where the text of a group goes.
enum class Dest {
    text,          // the document
    skip,          // nowhere
    fontTable,     // font entries
    listTable,     // list definitions
    listOverrides, // \ls numbers to lists
    fieldInst,     // a field's instruction
    levelMarker,   // a list level's marker format
    upr,           // the ANSI half of \upr; its \ud half is read
    pn,            // old-style list properties: words only
};

// One entry of the font table. The name is needed only until finishFont has tested it for a
// monospace face; an empty codePage means the document's own page applies.
struct Font {
    bool monospace = false;
    std::string name;
    std::string bytes; // the name before decoding
    std::optional<int> codePage;
};

struct ListLevel {
    std::string format = "{decimal}";
};

// The position in `levels` is the level number that \ilvl selects, so levels must be appended in
// file order. \ls numbers reach a list through its id, not through its index in lists_.
struct List {
    int id = INT_MIN;
    std::vector<ListLevel> levels;
};

struct Field {
    std::string instruction;
};

// Character formatting and destination: scoped by groups.
struct GroupState {
    Dest dest = Dest::text;
    int font = -1;
    // Counted in half points, as \fs gives them: 24 becomes 12.0 in attributes().
    int halfPoints = 24;
    bool bold = false;
    bool italic = false;
    int unicodeSkip = 1;
    int field = -1; // index into the fields being read
    std::optional<std::string> link;
};

// Paragraph formatting: kept until \pard, whatever the groups.
struct ParagraphState {
    int listOverride = 0; // \ls; 0 none
    int listLevel = 0;    // \ilvl
    int outlineLevel = 0; // \pn lists: 1-based; 0 none
    std::string outlineFormat;
    bool inTable = false; // \intbl
    int nesting = 0;      // \itap: 1 in a table's cell, 2 in a table inside one …
};

// Tables deeper than this are read as if at this depth: every paragraph may
// open that many, so the bound keeps a hostile file's cost linear.
constexpr int maxTableNesting = 64;

// A table being read: its finished rows, the row and the cell being filled.
struct TableBuild {
    // Paragraphs gather in `cell` until finishCell flattens them to one string in `row`; endRow
    // then moves the row into `rows`.
    DocRows rows;
    std::vector<std::string> row;
    std::vector<DocAttributedParagraph> cell;
};

bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Appends c as UTF-8. Surrogates and values above 0x10FFFF have no valid encoding and become
// U+FFFD. For example, U+2014 takes the three-byte branch: 0xE0 | 2, 0x80 | 0, 0x80 | 0x14, giving
// E2 80 94.
void appendCodePoint(std::string& out, char32_t c) {
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// The Windows code page of a font's \fcharset; none for "the document's".
std::optional<int> charsetCodePage(int charset) {
    static const std::map<int, int> pages = {
        {77, 10000}, {128, 932},  {129, 949},  {134, 936},  {136, 950}, {161, 1253}, {162, 1254}, {163, 1258},
        {177, 1255}, {178, 1256}, {186, 1257}, {204, 1251}, {222, 874}, {238, 1250}, {255, 437},
    };
    // A charset that is not in the map, such as 0, yields nothing, and codePage() then falls back
    // to the document's page; 204 yields 1251.
    auto it = pages.find(charset);
    if (it == pages.end()) return std::nullopt;
    return it->second;
}

bool monospaceName(const std::string& name) {
    const std::string lower = Unicode::lowercase(name);
    for (const char* part : {"mono", "courier", "consolas", "menlo", "monaco", "lucida console", "fixedsys"})
        if (lower.find(part) != std::string::npos) return true;
    return false;
}

// Turns a \levelnfc number into the marker format used by prependListMarker: 23 gives "{disc}",
// and any number not listed, 0 included, counts in decimal.
std::string levelFormat(int nfc) {
    switch (nfc) {
    case 1: return "{upper-roman}";
    case 2: return "{lower-roman}";
    case 3: return "{upper-alpha}";
    case 4: return "{lower-alpha}";
    case 23: return "{disc}";
    default: return "{decimal}";
    }
}

// The target of a HYPERLINK field instruction: its first quoted (or bare)
// argument; a bookmark (\l) becomes "#name".
std::optional<std::string> hyperlinkTarget(const std::string& instruction) {
    // The field name must come first and in capitals. Switches are noticed only before the
    // argument, because the first argument ends the search: `HYPERLINK \l "top"` sets bookmark,
    // then returns "#top".
    size_t at = instruction.find_first_not_of(" \t\r\n");
    if (at == std::string::npos || instruction.compare(at, 9, "HYPERLINK") != 0) return std::nullopt;
    at += 9;
    bool bookmark = false;
    while (at < instruction.size()) {
        char c = instruction[at];
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
            ++at;
        } else if (c == '\\') {
            if (at + 1 < instruction.size() && instruction[at + 1] == 'l') bookmark = true;
            // Steps over the backslash and the switch letter. This may pass the end of the string,
            // which the loop condition catches.
            at += 2;
        } else {
            std::string target;
            if (c == '"') {
                // Without a closing quote, the rest of the instruction is the target.
                size_t end = instruction.find('"', at + 1);
                target = instruction.substr(at + 1, end == std::string::npos ? std::string::npos : end - at - 1);
            } else {
                size_t end = instruction.find_first_of(" \t\r\n", at);
                target = instruction.substr(at, end == std::string::npos ? std::string::npos : end - at);
            }
            if (target.empty()) return std::nullopt;
            return bookmark ? "#" + target : target;
        }
    }
    return std::nullopt;
}

class Reader {
public:
    explicit Reader(std::string_view bytes) : in_(bytes) {}

    // Returns as soon as the outermost group closes, so bytes after it are never read. The last
    // paragraph may lack a \par and a table may still be open, hence endParagraph(true) before
    // closeTables(0): the paragraph has to reach its cell before the table is finished.
    DocAttributed run() {
        if (DocumentSniffer::sniff(in_) != DocumentSniffer::Container::rtf) fail();
        while (pos_ < in_.size()) {
            char c = in_[pos_];
            if (c == '{') {
                ++pos_;
                openGroup();
            } else if (c == '}') {
                ++pos_;
                if (closeGroup()) {
                    endParagraph(true);
                    closeTables(0);
                    return std::move(doc_);
                }
            } else if (c == '\\') {
                ++pos_;
                controlSequence();
            } else if (c == '\r' || c == '\n') {
                ++pos_;
            } else {
                ++pos_;
                groupStart_ = false;
                // skipping() is asked first because a fallback byte must be counted even where its
                // text would be dropped anyway.
                if (skipping() || stack_.empty() || state().dest == Dest::skip) continue;
                pendingBytes_ += c;
            }
        }
        fail(); // the outermost group never closed
    }

private:
    [[noreturn]] static void fail() { throw DocError(docUnreadableText); }

    GroupState& state() { return stack_.back(); }

    // The fallback of a \u character is being skipped: one unit is used up.
    bool skipping() {
        if (skip_ == 0) return false;
        --skip_;
        return true;
    }

    // Pending bytes belong to the outer group and are decoded before the new state exists. The
    // inner group starts as a copy of the outer one, which is how formatting, destination, field
    // and link carry inward. The depth check comes before the push, so nesting cannot grow the
    // stack past maxDepth.
    void openGroup() {
        flush();
        skip_ = 0;
        if (stack_.size() >= maxDepth) fail();
        if (stack_.empty()) stack_.emplace_back();
        else stack_.push_back(stack_.back());
        groupStart_ = true;
        ignorable_ = false;
    }

    // True when the outermost group ends.
    bool closeGroup() {
        // Must run before the pop: the bytes need the closing group's font and destination.
        flush();
        skip_ = 0;
        groupStart_ = false;
        if (stack_.empty()) fail();
        const Dest closing = stack_.back().dest;
        stack_.pop_back();
        // A font entry's group inherits Dest::fontTable, so closing it completes the font. A
        // nested group that switched to Dest::skip does not, and the entry around it stays open.
        if (closing == Dest::fontTable) finishFont();
        return stack_.empty();
    }

    void controlSequence() {
        if (pos_ >= in_.size()) fail();
        char c = in_[pos_];
        if (!isLetter(c)) {
            ++pos_;
            controlSymbol(c);
            return;
        }
        size_t start = pos_;
        while (pos_ < in_.size() && isLetter(in_[pos_]) && pos_ - start < 32) ++pos_;
        std::string_view word = in_.substr(start, pos_ - start);
        std::optional<int> parameter;
        bool negative = false;
        // A minus belongs to the parameter only when a digit follows; otherwise it stays in the
        // input and is read as text.
        if (pos_ < in_.size() && in_[pos_] == '-' && pos_ + 1 < in_.size() && isDigit(in_[pos_ + 1])) {
            negative = true;
            ++pos_;
        }
        if (pos_ < in_.size() && isDigit(in_[pos_])) {
            long long value = 0;
            size_t digits = 0;
            while (pos_ < in_.size() && isDigit(in_[pos_])) {
                // Only the first ten digits count, which fits a long long with room to spare; the
                // rest are consumed but ignored. The value is then capped at INT_MAX, so negating
                // it cannot overflow an int either.
                if (digits++ < 10) value = value * 10 + (in_[pos_] - '0');
                ++pos_;
            }
            value = std::min<long long>(value, INT_MAX);
            parameter = static_cast<int>(negative ? -value : value);
        }
        // One space after a control word is its delimiter, not text; a second space is kept.
        if (pos_ < in_.size() && in_[pos_] == ' ') ++pos_;
        if (word == "bin") { // raw bytes follow; never text
            // The count is clamped to zero and to the bytes left, so a negative or oversized \bin
            // cannot move pos_ backwards or past the end. The word together with its data uses up
            // one fallback unit.
            size_t n = static_cast<size_t>(std::max(0, parameter.value_or(0)));
            pos_ += std::min(n, in_.size() - pos_);
            skipping();
            return;
        }
        if (skipping()) return;
        controlWord(word, parameter);
    }

    void controlSymbol(char c) {
        if (c == '\'') {
            if (pos_ + 2 > in_.size()) fail();
            int high = hexValue(in_[pos_]), low = hexValue(in_[pos_ + 1]);
            pos_ += 2;
            // Both digits are consumed whatever they hold, and the escape counts as one fallback
            // unit. Valid bytes are queued instead of decoded, because a double-byte character
            // arrives as two escapes: \'82\'a0 in page 932 is one character.
            if (skipping() || high < 0 || low < 0) return;
            pendingBytes_ += static_cast<char>(high * 16 + low);
            return;
        }
        if (c == '*') {
            // Leaves groupStart_ set, so the word after \* still counts as the group's first and
            // destination() learns that it is ignorable.
            ignorable_ = true;
            return;
        }
        if (skipping()) return;
        switch (c) {
        case '\\':
        case '{':
        case '}': pendingBytes_ += c; return;
        case '~': text("\u00A0"); return;
        case '_': text("\u2011"); return;
        case '\r':
        case '\n': endParagraph(false); return;
        default: return; // \- optional hyphen, \: index entry, \| formula
        }
    }

    void controlWord(std::string_view word, std::optional<int> parameter) {
        // Text before the word must be decoded and appended under the formatting it was written
        // with, so this comes before any state changes.
        flush();
        const bool first = groupStart_;
        const bool ignorable = ignorable_;
        groupStart_ = false;
        ignorable_ = false;
        GroupState& s = state();
        // A missing parameter means "on" for toggles: \b gives 1 and sets bold, \b0 clears it.
        // Font and list words take the optional itself, as their default is 0.
        const int value = parameter.value_or(1);

        // From here on the order matters: a destination word may change s.dest, and each special
        // destination then takes its words before the general ones below can touch formatting.
        // Words that destination() declines, such as the \f opening a font entry, fall through to
        // these branches.
        if (first && destination(word, ignorable)) return;
        if (s.dest == Dest::skip || s.dest == Dest::upr) return;
        if (s.dest == Dest::fontTable) {
            fontWord(word, parameter);
            return;
        }
        if (s.dest == Dest::listTable) {
            listWord(word, parameter);
            return;
        }
        if (s.dest == Dest::listOverrides) {
            // An entry's \listid is remembered until its \ls arrives, so the pair is read in that
            // order.
            if (word == "listid") overrideList_ = value;
            else if (word == "ls") overrides_[value] = overrideList_;
            return;
        }
        if (s.dest == Dest::pn) {
            paragraphWord(word, value);
            return;
        }
        if (word == "u") {
            unicode(value);
            return;
        }
        if (word == "uc") {
            s.unicodeSkip = std::max(0, value);
            return;
        }
        // A field's instruction and a list marker take text, not layout.
        if (s.dest != Dest::text || paragraphWord(word, value)) return;

        if (word == "par") endParagraph(false);
        else if (word == "cell") {
            // The minimum depth of 1 puts the text into a cell even if the paragraph never said
            // \intbl. endCell(1) then closes nested tables, whose content belongs to this cell.
            endParagraph(false, 1);
            endCell(1);
        } else if (word == "nestcell") {
            // A nested cell is at least two tables deep, even when \itap is missing or smaller.
            const std::size_t depth = std::max<std::size_t>(tableDepth(), 2);
            endParagraph(false, depth);
            endCell(depth);
        } else if (word == "row") endRow(1);
        else if (word == "nestrow") endRow(std::max<std::size_t>(tableDepth(), 2));
        else if (word == "line") text(lineSeparator);
        else if (word == "tab") text("\t");
        else if (word == "b") s.bold = value != 0;
        else if (word == "i") s.italic = value != 0;
        else if (word == "fs") {
            if (value > 0) s.halfPoints = value;
        } else if (word == "f") s.font = value;
        else if (word == "plain") {
            s.font = defaultFont_;
            s.halfPoints = 24;
            s.bold = s.italic = false;
        } else if (word == "deff") {
            defaultFont_ = value;
            s.font = value;
        } else if (word == "ansicpg") {
            if (value > 0) documentPage_ = value;
        } else if (word == "mac") documentPage_ = 10000;
        else if (word == "pc") documentPage_ = 437;
        else if (word == "pca") documentPage_ = 850;
        else if (word == "emdash") text("\u2014");
        else if (word == "endash") text("\u2013");
        else if (word == "bullet") text("\u2022");
        else if (word == "lquote") text("\u2018");
        else if (word == "rquote") text("\u2019");
        else if (word == "ldblquote") text("\u201C");
        else if (word == "rdblquote") text("\u201D");
        else if (word == "emspace") text("\u2003");
        else if (word == "enspace") text("\u2002");
    }

    // The words of a paragraph's list; true when the word was one.
    bool paragraphWord(std::string_view word, int value) {
        // Also drops list and table membership, so a paragraph after \pard is outside any list or
        // table until \ls, \intbl or similar words say otherwise.
        if (word == "pard") paragraph_ = ParagraphState{};
        else if (word == "ls") paragraph_.listOverride = value;
        else if (word == "ilvl") paragraph_.listLevel = std::clamp(value, 0, 8);
        else if (word == "pnlvl") paragraph_.outlineLevel = std::clamp(value, 1, 9);
        else if (word == "pnlvlblt") {
            paragraph_.outlineLevel = 1;
            paragraph_.outlineFormat = "{disc}";
        } else if (word == "pnlvlbody") {
            paragraph_.outlineLevel = 1;
            // Keeps a format that an earlier word such as \pnucrm has set, while \pnlvlblt above
            // always forces a disc.
            if (paragraph_.outlineFormat.empty()) paragraph_.outlineFormat = "{decimal}";
        } else if (word == "pnlvlcont") paragraph_.outlineLevel = 0;
        else if (word == "intbl") paragraph_.inTable = true;
        else if (word == "itap") paragraph_.nesting = std::clamp(value, 0, maxTableNesting);
        else if (word == "pndec" || word == "pnord" || word == "pncard") paragraph_.outlineFormat = "{decimal}";
        else if (word == "pnucrm") paragraph_.outlineFormat = "{upper-roman}";
        else if (word == "pnlcrm") paragraph_.outlineFormat = "{lower-roman}";
        else if (word == "pnucltr") paragraph_.outlineFormat = "{upper-alpha}";
        else if (word == "pnlcltr") paragraph_.outlineFormat = "{lower-alpha}";
        else return false;
        return true;
    }

    // A word that opens a destination, as the group's first word. True when
    // the word was taken as one.
    bool destination(std::string_view word, bool ignorable) {
        GroupState& s = state();
        const Dest outer = s.dest;
        if (outer == Dest::skip) return true;
        if (outer == Dest::upr) {
            s.dest = word == "ud" ? Dest::text : Dest::skip;
            return true;
        }
        if (outer == Dest::listTable) {
            if (word == "list") {
                lists_.emplace_back();
                return true;
            }
            if (word == "listlevel") {
                if (!lists_.empty()) lists_.back().levels.emplace_back();
                return true;
            }
            if (word == "levelmarker") {
                s.dest = Dest::levelMarker;
                marker_.clear();
                return true;
            }
            if (word == "listname" || word == "leveltext" || word == "levelnumbers" || ignorable) {
                s.dest = Dest::skip;
                return true;
            }
            return false;
        }
        if (outer == Dest::fontTable || outer == Dest::pn) {
            // Only groups to be skipped are taken here. Other first words return false so that
            // fontWord or paragraphWord gets them: in a group starting with \f0, that word opens
            // the font.
            if (ignorable || word == "pntxta" || word == "pntxtb") s.dest = Dest::skip;
            return s.dest == Dest::skip;
        }
        if (word == "fonttbl") s.dest = Dest::fontTable;
        else if (word == "listtable") s.dest = Dest::listTable;
        else if (word == "listoverridetable") s.dest = Dest::listOverrides;
        else if (word == "field") {
            // Groups hold an index, not a pointer, because a nested field may make fields_
            // reallocate. The \fldinst and \fldrslt groups inherit the index from the \field group
            // and so find the same entry.
            fields_.emplace_back();
            s.field = static_cast<int>(fields_.size()) - 1;
        } else if (word == "fldinst") s.dest = s.field >= 0 ? Dest::fieldInst : Dest::skip;
        else if (word == "fldrslt") {
            // The instruction is complete by now, since closing the \fldinst group flushed its
            // text. The link is set on this group's state, so it covers the nested groups and ends
            // with the result.
            if (s.field >= 0)
                if (auto target = hyperlinkTarget(fields_[static_cast<size_t>(s.field)].instruction)) s.link = target;
        } else if (word == "pict" || word == "object") {
            // The picture's data is skipped and one attachment character stands in for it.
            // \shppict is read and \nonshppict skipped, so a picture stored in both forms appears
            // once.
            if (outer == Dest::text) attachment();
            s.dest = Dest::skip;
        } else if (word == "shppict" || word == "ud") {
            // read as text: the picture in it, or the Unicode half of \upr
        } else if (word == "nesttableprops") {
            // read as text: its \nestrow ends a row of a nested table
        } else if (word == "upr") s.dest = Dest::upr;
        else if (word == "pn") s.dest = Dest::pn;
        else if (word == "colortbl" || word == "stylesheet" || word == "info" || word == "listtext" ||
                 word == "pntext" || word == "nonshppict" || word == "header" || word == "headerl" ||
                 word == "headerr" || word == "headerf" || word == "footer" || word == "footerl" || word == "footerr" ||
                 word == "footerf" || word == "footnote" || word == "xe" || word == "tc" || word == "txe" ||
                 word == "rxe" || word == "filetbl" || word == "revtbl" || word == "author" || word == "title" ||
                 word == "subject" || word == "comment" || word == "keywords" || word == "operator" ||
                 word == "private" || word == "nonesttables" || ignorable) {
            s.dest = Dest::skip;
        } else {
            // An unknown word without \* is no destination: it is handled as an ordinary word, and
            // the group's text goes where the outer group's did.
            return false;
        }
        return true;
    }

    void fontWord(std::string_view word, std::optional<int> parameter) {
        const int value = parameter.value_or(0);
        if (word == "f") {
            fontID_ = value;
            // A repeated font number replaces the earlier entry. fontID_ stays set until
            // finishFont, and the following words and name text apply to that font.
            fonts_[value] = Font{};
        }
        if (!fontID_) return;
        Font& font = fonts_[*fontID_];
        if (word == "fmodern") font.monospace = true;
        else if (word == "fprq" && value == 1) font.monospace = true;
        else if (word == "fcharset") font.codePage = charsetCodePage(value);
        else if (word == "cpg" && value > 0) font.codePage = value;
    }

    void listWord(std::string_view word, std::optional<int> parameter) {
        // Words apply to the list and level opened last. Both \levelnfc and a level marker write
        // the same format, so the later one in the file wins.
        if (lists_.empty()) return;
        List& list = lists_.back();
        if (word == "listid") list.id = parameter.value_or(0);
        else if ((word == "levelnfc" || word == "levelnfcn") && !list.levels.empty())
            list.levels.back().format = levelFormat(parameter.value_or(0));
    }

    // A font entry ends at its ';' or with its group.
    void finishFont() {
        // May be called twice for one entry, by ';' and by the closing group; the reset fontID_
        // makes the second call do nothing.
        if (!fontID_) return;
        Font& font = fonts_[*fontID_];
        if (monospaceName(Unicode::trimWhitespace(font.name))) font.monospace = true;
        font.name.clear();
        fontID_.reset();
    }

    void unicode(int value) {
        char32_t c = static_cast<char32_t>(value < 0 ? value + 65536 : value);
        std::string out;
        if (c >= 0xD800 && c <= 0xDBFF) {
            highSurrogate_ = c;
        } else if (c >= 0xDC00 && c <= 0xDFFF && highSurrogate_) {
            appendCodePoint(out, 0x10000 + ((*highSurrogate_ - 0xD800) << 10) + (c - 0xDC00));
            highSurrogate_.reset();
        } else {
            appendCodePoint(out, c);
        }
        if (!out.empty()) text(out);
        skip_ = state().unicodeSkip;
    }

    int codePage() {
        const GroupState& s = state();
        // A font's name is decoded with the charset of its own entry, not with the font of the
        // surrounding text.
        if (s.dest == Dest::fontTable && fontID_) {
            if (auto page = fonts_[*fontID_].codePage) return *page;
        } else if (auto it = fonts_.find(s.font); it != fonts_.end() && it->second.codePage) {
            return *it->second.codePage;
        }
        return documentPage_;
    }

    const std::string& charsetName(int page) {
        // The name is resolved once per page and kept, the windows-1252 fallback for unrecognized
        // pages included. The returned reference stays valid, as map nodes do not move.
        auto [it, added] = charsetNames_.try_emplace(page);
        if (added) {
            for (std::string name :
                 {"windows-" + std::to_string(page), "cp" + std::to_string(page), "ibm-" + std::to_string(page)}) {
                if (Charset::canonical(name)) {
                    it->second = name;
                    break;
                }
            }
            if (it->second.empty()) it->second = "windows-1252";
        }
        return it->second;
    }

    // Decodes the bytes gathered since the last control word.
    void flush() {
        if (pendingBytes_.empty()) return;
        highSurrogate_.reset();
        std::string bytes;
        // Emptied before text() is called, so no byte can be decoded twice.
        bytes.swap(pendingBytes_);
        if (state().dest == Dest::skip || state().dest == Dest::upr) return;
        bool ascii =
            std::all_of(bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
        if (ascii) {
            text(bytes);
            return;
        }
        const std::string& charset = charsetName(codePage());
        if (auto decoded = Charset::decode(bytes, charset)) {
            text(*decoded);
            return;
        }
        // Bytes the code page does not hold become replacement characters one by one.
        std::string out;
        for (size_t i = 0; i < bytes.size(); ++i) {
            if (auto one = Charset::decode(bytes.substr(i, 1), charset)) {
                out += *one;
            } else if (auto two = i + 1 < bytes.size() ? Charset::decode(bytes.substr(i, 2), charset) : std::nullopt) {
                out += *two;
                ++i;
            } else {
                out += "\uFFFD";
            }
        }
        text(out);
    }

    void text(const std::string& utf8) {
        GroupState& s = state();
        switch (s.dest) {
        case Dest::text: break;
        case Dest::fieldInst:
            if (s.field >= 0) fields_[static_cast<size_t>(s.field)].instruction += utf8;
            return;
        case Dest::fontTable: fontName(utf8); return;
        case Dest::levelMarker:
            // The marker may arrive in several pieces, so the whole text so far is stored again
            // each time. Only the copy loses its ';'; "{disc};" becomes "{disc}".
            marker_ += utf8;
            if (!lists_.empty() && !lists_.back().levels.empty()) {
                std::string format = marker_;
                // "\{disc\}" arrives with its braces as text; a trailing ';' ends it.
                if (!format.empty() && format.back() == ';') format.pop_back();
                lists_.back().levels.back().format = format;
            }
            return;
        default: return;
        }
        // The list is fixed when the paragraph gets its first run; a \pard or \ls read later in
        // the same paragraph does not change its marker.
        if (current_.runs.empty()) paragraphLists_ = listsNow();
        current_.append(utf8, attributes(s));
    }

    void fontName(const std::string& utf8) {
        if (!fontID_) return;
        Font& font = fonts_[*fontID_];
        for (char c : utf8) {
            if (c == ';') {
                finishFont();
                return;
            }
            font.name += c;
        }
    }

    DocAttributedRun attributes(const GroupState& s) const {
        DocAttributedRun run;
        run.pointSize = s.halfPoints / 2.0;
        run.bold = s.bold;
        run.italic = s.italic;
        auto font = fonts_.find(s.font);
        run.monospace = font != fonts_.end() && font->second.monospace;
        run.link = s.link;
        return run;
    }

    void attachment() {
        flush();
        DocAttributedRun run = attributes(state());
        run.attachment = true;
        if (current_.runs.empty()) paragraphLists_ = listsNow();
        current_.append(attachmentCharacter, run);
    }

    // The lists of the paragraph as its formatting stands now, with the key
    // its numbering is counted under.
    struct Lists {
        DocTextLists lists;
        std::string key;
    };
    std::optional<Lists> listsNow() const {
        if (paragraph_.listOverride > 0) {
            auto override = overrides_.find(paragraph_.listOverride);
            // An \ls number without an override, or an override without a list, means no list at
            // all; old-style \pn properties are not consulted instead.
            if (override == overrides_.end()) return std::nullopt;
            auto list =
                std::find_if(lists_.begin(), lists_.end(), [&](const List& l) { return l.id == override->second; });
            if (list == lists_.end()) return std::nullopt;
            const int level = paragraph_.listLevel;
            std::string format = static_cast<size_t>(level) < list->levels.size()
                                     ? list->levels[static_cast<size_t>(level)].format
                                     : std::string("{decimal}");
            // \ilvl counts from 0 and the list count from 1, so \ilvl1 gives 2. The key uses the
            // \ls number, so two overrides of the same list are numbered separately.
            return Lists{DocTextLists{level + 1, format}, "ls" + std::to_string(paragraph_.listOverride)};
        }
        if (paragraph_.outlineLevel > 0) {
            std::string format = paragraph_.outlineFormat.empty() ? "{decimal}" : paragraph_.outlineFormat;
            return Lists{DocTextLists{paragraph_.outlineLevel, format}, "pn" + format};
        }
        return std::nullopt;
    }

    // How deep in tables the paragraph's formatting puts it.
    std::size_t tableDepth() const {
        return static_cast<std::size_t>(paragraph_.inTable ? std::max(paragraph_.nesting, 1) : paragraph_.nesting);
    }

    // Tables deeper than `depth` have ended: each becomes a cell's paragraph
    // of the table around it, the outermost one a paragraph of the document.
    void closeTables(std::size_t depth) {
        while (tables_.size() > depth) {
            TableBuild done = std::move(tables_.back());
            // Popped before it is filed, so that tables_.back() below is the table around it.
            tables_.pop_back();
            if (!docCellText(done.cell).empty()) finishCell(done); // a file cut inside a cell
            if (!done.row.empty()) done.rows.push_back(std::move(done.row));
            // A table that never got a cell leaves no trace.
            if (done.rows.empty()) continue;
            DocAttributedParagraph table{.table = DocTable{.rows = std::move(done.rows), .header = true}};
            if (tables_.empty()) doc_.paragraphs.push_back(std::move(table));
            else tables_.back().cell.push_back(std::move(table));
        }
    }

    // Makes exactly `depth` tables open, closing deeper ones and opening missing ones: with two
    // open, depth 1 folds the inner table into the outer one's cell. The depth must be at least 1,
    // or back() would have no table to return; the callers ensure that.
    TableBuild& tableAt(std::size_t depth) {
        closeTables(depth);
        while (tables_.size() < depth) tables_.emplace_back();
        return tables_.back();
    }

    void finishCell(TableBuild& table) {
        // cells_ counts over the whole document, nested tables included, so many small tables
        // exhaust the budget just as one large table does.
        if (++cells_ > docCellBudget) throw DocError(docTableTooLargeText);
        table.row.push_back(docCellText(table.cell));
        table.cell.clear();
    }

    void endCell(std::size_t depth) { finishCell(tableAt(depth)); }

    // A row mark outside any table is left alone.
    void endRow(std::size_t depth) {
        if (tables_.size() < depth) return;
        TableBuild& table = tableAt(depth);
        // Keeps text that no cell mark has closed as the row's last cell; blank leftovers are
        // dropped.
        if (!docCellText(table.cell).empty()) finishCell(table);
        table.cell.clear();
        if (!table.row.empty()) table.rows.push_back(std::move(table.row));
        // A moved-from vector has unspecified content, so it is cleared before the next row uses
        // it.
        table.row.clear();
    }

    // A paragraph inside a table goes into the cell being read, at least
    // `minDepth` tables deep.
    void endParagraph(bool atEnd, std::size_t minDepth = 0) {
        flush();
        // Only the end of the file drops an empty paragraph; an empty \par still adds one. After
        // the outermost group closes, flush() above finds nothing pending and so does not touch
        // the empty stack.
        if (atEnd && current_.runs.empty()) return;
        if (const std::size_t depth = std::max(tableDepth(), minDepth); depth > 0) {
            tableAt(depth).cell.push_back(std::move(current_));
            current_ = DocAttributedParagraph{};
            paragraphLists_.reset();
            return;
        }
        // A paragraph outside tables ends the open ones, which must be filed first to keep
        // document order.
        closeTables(0);
        std::optional<Lists> lists = current_.runs.empty() ? listsNow() : paragraphLists_;
        const std::string plain = current_.text();
        // Blank paragraphs and those holding only attachments get no marker and do not advance the
        // numbering.
        const bool visible = plain.find_first_not_of(" \t\n\r\f\v") != std::string::npos &&
                             !std::all_of(current_.runs.begin(), current_.runs.end(),
                                          [](const DocAttributedRun& r) { return r.attachment; });
        if (lists && visible) {
            current_.lists = lists->lists;
            // One counter per level. After items at levels 1, 2, 2 the counters are {1, 2}; the
            // next level 1 item shrinks them to {1} and gets 2, and a level 2 item after it grows
            // them to {2, 0} and gets 1.
            std::vector<int>& counters = counters_[lists->key];
            const size_t level = static_cast<size_t>(lists->lists.count - 1);
            counters.resize(level + 1, 0); // deeper levels start again
            const int number = ++counters[level];
            prependListMarker(current_, lists->lists.markerFormat, number);
        }
        doc_.paragraphs.push_back(std::move(current_));
        current_ = DocAttributedParagraph{};
        paragraphLists_.reset();
    }

    std::string_view in_;
    size_t pos_ = 0;
    std::vector<GroupState> stack_;
    bool groupStart_ = false;
    bool ignorable_ = false;
    int skip_ = 0;
    std::string pendingBytes_;
    std::optional<char32_t> highSurrogate_;

    int defaultFont_ = -1;
    int documentPage_ = 1252;
    std::map<int, Font> fonts_;
    std::optional<int> fontID_;
    std::map<int, std::string> charsetNames_;
    std::vector<List> lists_;
    std::map<int, int> overrides_;
    int overrideList_ = INT_MIN;
    std::string marker_;
    std::vector<Field> fields_;

    ParagraphState paragraph_;
    std::optional<Lists> paragraphLists_;
    std::map<std::string, std::vector<int>> counters_;
    DocAttributedParagraph current_;
    DocAttributed doc_;
    // tables_[0] is the outermost table, so the size is the current depth.
    std::vector<TableBuild> tables_; // innermost last
    std::int64_t cells_ = 0;
};

} // namespace

DocAttributed read(std::string_view bytes) { return Reader(bytes).run(); }

} // namespace KestCore::DocRTF
