/*
 * Turns Markdown text into a DocDocument in two layers. Blocks cuts the text into lines and
 * handles one or more lines per step, holding an open paragraph in pending_ or an open list in
 * items_ until something ends it. Heading, list, quote, table and paragraph text goes through
 * inlines to Scan, which walks the characters from left to right and looks up closing marks in
 * position lists built beforehand. A paragraph that is nothing but a picture goes through
 * blockImage to image, which takes bytes from a data URI or from a file under the base directory.
 */
#include "KestCore/Engines/Docs/Word/DocMarkdown.hpp"

#include "KestCore/Engines/Docs/Books/DocMIME.hpp"
#include "KestCore/Engines/Docs/Core/DocFiles.hpp"
#include "KestCore/Engines/Docs/Core/DocText.hpp"
#include "KestCore/Platform/Text/Base64.hpp"
#include "KestCore/Platform/Text/Graphemes.hpp"
#include "KestCore/Platform/Text/Regex.hpp"
#include "KestCore/Platform/Text/Unicode.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

namespace KestCore::DocMarkdown {

namespace {

// At this depth a "[" is kept as literal text, which bounds the recursion between scan and
// Scan::run.
constexpr int maxLabelDepth = 32;
// Stands for "no such position or run" in the 32-bit lists, so real offsets must stay below it.
constexpr std::uint32_t none = std::numeric_limits<std::uint32_t>::max();

bool ascii(char c) { return static_cast<unsigned char>(c) < 0x80; }

// The user-perceived characters of a block as byte offsets (one past the
// last included). Pure-ASCII stretches are one byte per character, CR LF
// aside; only the stretches around other bytes go to the break iterator.
struct Chars {
    std::string_view text;
    std::vector<std::uint32_t> at;

    explicit Chars(std::string_view t) : text(t) {
        at.reserve(t.size() + 1);
        const std::size_t n = t.size();
        // A boundary is certain between two ASCII bytes other than CR LF.
        auto sure = [&](std::size_t j) {
            return j == n || (ascii(t[j - 1]) && ascii(t[j]) && !(t[j - 1] == '\r' && t[j] == '\n'));
        };
        std::size_t i = 0;
        while (i < n) {
            // An ASCII character before a non-ASCII one is not certain to stand alone, since a
            // combining mark may attach to it: for "e" followed by U+0301 the test fails at the
            // "e", and both go to the iterator in one stretch.
            if (i + 1 <= n && sure(i + 1) && ascii(t[i])) {
                at.push_back(static_cast<std::uint32_t>(i++));
                continue;
            }
            // Short ASCII gaps join the stretch so mostly non-Latin text
            // meets the iterator once per stretch, not once per word.
            std::size_t j = i + 1, plain = 0;
            for (; j < n; ++j) {
                plain = ascii(t[j]) ? plain + 1 : 0;
                // With t[j - 31] to t[j] all ASCII, the cut at j - 30 leaves one ASCII byte of the
                // gap in the stretch, so it falls between two ASCII bytes. If a CR LF sits there,
                // the next j tries again.
                if (plain >= 32 && sure(j - 30)) {
                    j -= 30;
                    break;
                }
            }
            if (j > n) j = n;
            for (std::string_view piece : Graphemes::split(t.substr(i, j - i)))
                at.push_back(static_cast<std::uint32_t>(piece.data() - t.data()));
            i = j;
        }
        at.push_back(static_cast<std::uint32_t>(n));
    }

    std::size_t size() const { return at.size() - 1; }
    std::string_view operator[](std::size_t i) const { return text.substr(at[i], at[i + 1] - at[i]); }
    // Also false when i is past the end, so callers can probe p + 1 or close + 1 without a range
    // check; operator[] has no such guard.
    bool is(std::size_t i, char c) const { return i < size() && at[i + 1] - at[i] == 1 && text[at[i]] == c; }
    std::string_view span(std::size_t from, std::size_t to) const { return text.substr(at[from], at[to] - at[from]); }

    // Decodes just the first code point, and the tests below classify the whole character by it,
    // so a letter with a combining mark still counts as a letter. Ill-formed UTF-8 yields U+FFFD.
    // i must be below size().
    UChar32 first(std::size_t i) const {
        const auto b = static_cast<unsigned char>(text[at[i]]);
        if (b < 0x80) return b;
        const char* s = text.data() + at[i];
        const auto length = static_cast<std::int32_t>(at[i + 1] - at[i]);
        std::int32_t k = 0;
        UChar32 c = 0;
        U8_NEXT(s, k, length, c);
        return c < 0 ? 0xFFFD : c;
    }
    bool space(std::size_t i) const {
        const UChar32 c = first(i);
        if (c < 0x80) return c == ' ' || (c >= 0x09 && c <= 0x0D);
        return u_isUWhiteSpace(c);
    }
    bool alnum(std::size_t i) const {
        const UChar32 c = first(i);
        if (c < 0x80) return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        return (U_GET_GC_MASK(c) & (U_GC_L_MASK | U_GC_N_MASK)) != 0;
    }
    // Decides what a backslash can escape. It goes by Unicode category, so "+" and other symbols
    // qualify, while a backslash before a letter stays in the text.
    bool punctuationOrSymbol(std::size_t i) const {
        const UChar32 c = first(i);
        return (U_GET_GC_MASK(c) & (U_GC_P_MASK | U_GC_S_MASK)) != 0;
    }
};

// Where each backtick run starts and how long it is, with a max-tree over
// the lengths to find the first later run of at least a given length.
struct BacktickRuns {
    // start and length are parallel and in text order. tree has its root at index 1 and its leaves
    // from index leaves on: lengths 1, 3, 2 give leaves = 4, tree[4..7] = 1, 3, 2, 0, then tree[2]
    // = 3, tree[3] = 2 and a root of 3.
    std::vector<std::uint32_t> start, length, tree;
    std::size_t leaves = 1;

    explicit BacktickRuns(const Chars& c) {
        for (std::size_t i = 0; i < c.size();) {
            if (!c.is(i, '`')) {
                ++i;
                continue;
            }
            std::size_t j = i;
            while (c.is(j, '`')) ++j;
            start.push_back(static_cast<std::uint32_t>(i));
            length.push_back(static_cast<std::uint32_t>(j - i));
            i = j;
        }
        while (leaves < start.size()) leaves *= 2;
        // Unused leaves stay 0, and since the wanted length is at least 1, they are never reported
        // as runs.
        tree.assign(2 * leaves, 0);
        for (std::size_t k = 0; k < length.size(); ++k) tree[leaves + k] = length[k];
        for (std::size_t k = leaves - 1; k >= 1; --k) tree[k] = std::max(tree[2 * k], tree[2 * k + 1]);
    }

    // The first run at index >= from whose length is at least n.
    std::uint32_t firstAtLeast(std::size_t from, std::uint32_t n) const { return find(1, 0, leaves, from, n); }

private:
    // Skips subtrees that end before from or whose longest run is too short, and tries left before
    // right so that the earliest run wins. from may be past the last run, which gives none.
    std::uint32_t find(std::size_t node, std::size_t lo, std::size_t hi, std::size_t from, std::uint32_t n) const {
        if (hi <= from || tree[node] < n) return none;
        if (hi - lo == 1) return static_cast<std::uint32_t>(lo);
        const std::size_t mid = (lo + hi) / 2;
        const std::uint32_t left = find(2 * node, lo, mid, from, n);
        return left != none ? left : find(2 * node + 1, mid, hi, from, n);
    }
};

// The first listed position at or after `from`.
std::uint32_t nextAt(const std::vector<std::uint32_t>& list, std::size_t from) {
    // The binary search needs an ascending list, which the Scan constructor ensures by filling the
    // lists from left to right.
    auto it = std::lower_bound(list.begin(), list.end(), static_cast<std::uint32_t>(from));
    return it == list.end() ? none : *it;
}

// Sorted positions of one character, and of where it is doubled.
struct Positions {
    // pair holds the first index of each adjacent couple, overlaps included: "***" at 0 gives
    // single 0, 1, 2 and pair 0, 1.
    std::vector<std::uint32_t> single, pair;

    // The end of the run of this character that contains `at`.
    std::size_t runEnd(std::size_t at) const {
        const auto k = static_cast<std::size_t>(
            std::lower_bound(single.begin(), single.end(), static_cast<std::uint32_t>(at)) - single.begin());
        // Within a run the position grows in step with the index, so single[k] - k is constant
        // there and rises at a gap. For single 3, 4, 5, 9 the keys are 3, 3, 3, 6; runEnd(4)
        // starts at k = 1, stops at lo = 3 and returns 4 + 2 = 6. at must itself be listed in
        // single.
        const std::int64_t key = static_cast<std::int64_t>(single[k]) - static_cast<std::int64_t>(k);
        std::size_t lo = k, hi = single.size();
        while (lo < hi) {
            const std::size_t mid = (lo + hi) / 2;
            if (static_cast<std::int64_t>(single[mid]) - static_cast<std::int64_t>(mid) == key) lo = mid + 1;
            else hi = mid;
        }
        return at + (lo - k);
    }
};

// Declared ahead because Scan::run calls it for link labels and it in turn builds a Scan.
std::vector<DocInline> scan(std::string_view text, int depth);

// Good for one run per object, since the style flags and out_ are not reset. The text must outlive
// it, as Chars and the link labels are views into that text.
class Scan {
public:
    Scan(std::string_view text, int depth) : c_(text), depth_(depth) {
        for (std::size_t i = 0; i < c_.size(); ++i) {
            // A mark counts only as a character of its own; an asterisk carrying a combining mark
            // is plain text here and in run.
            if (c_[i].size() != 1) continue;
            switch (c_[i][0]) {
            case '*': note(star_, i, '*'); break;
            case '_': note(under_, i, '_'); break;
            case ')': paren_.push_back(static_cast<std::uint32_t>(i)); break;
            case '>': angle_.push_back(static_cast<std::uint32_t>(i)); break;
            case '`': ticks_ = true; break;
            case '[': brackets_ = true; break;
            default: break;
            }
        }
        // run dereferences runs_ at a backtick and parseLink reads closeFrom_ at a "[", so each
        // must be built whenever its character occurs.
        if (ticks_) runs_.emplace(c_);
        if (brackets_) matchBrackets();
    }

    // Each branch moves p forward. A mark without a partner breaks out of the switch and is
    // appended as literal text. flush precedes each pushed run and each style change, so buffered
    // text keeps its place and the style it was read under.
    std::vector<DocInline> run() {
        const std::size_t n = c_.size();
        std::size_t p = 0, tick = 0;
        while (p < n) {
            const std::string_view ch = c_[p];
            if (ch.size() != 1) {
                buffer_ += ch;
                ++p;
                continue;
            }
            switch (ch[0]) {
            case '\\':
                if (p + 1 < n && c_.punctuationOrSymbol(p + 1)) {
                    buffer_ += c_[p + 1];
                    p += 2;
                    continue;
                }
                break;
            case '`': {
                while (runs_->start[tick] + runs_->length[tick] <= p) ++tick;
                const std::size_t end = runs_->start[tick] + runs_->length[tick];
                // p may lie inside a run, after an escaped or literal backtick, so the opener is
                // what remains of it. In "```a`" lengths 3 and 2 find no partner and leave two
                // literal backticks; then length 1 matches the last run and "a" becomes code.
                const auto length = static_cast<std::uint32_t>(end - p);
                const std::uint32_t match = runs_->firstAtLeast(tick + 1, length);
                if (match == none) break;
                const std::size_t close = runs_->start[match];
                std::string_view code = c_.span(end, close);
                // One space goes at each end, which lets code begin or end with a backtick. The
                // length test keeps content of one or two spaces whole.
                if (close - end > 2 && c_.is(end, ' ') && c_.is(close - 1, ' ')) code = c_.span(end + 1, close - 1);
                flush();
                out_.push_back({.text = std::string(code), .bold = bold_, .italic = italic_, .code = true});
                // Consumes as many backticks as opened the code; the surplus of a longer closing
                // run is scanned again.
                p = close + length;
                continue;
            }
            case '!':
            case '[': {
                const bool picture = ch[0] == '!';
                if (picture && !c_.is(p + 1, '[')) break;
                // Pictures are exempt because their label is not scanned again.
                if (!picture && depth_ >= maxLabelDepth) break;
                const auto link = parseLink(picture ? p + 1 : p);
                if (!link) break;
                flush();
                if (picture) {
                    // An inline picture leaves its label as text and drops the URL; with an empty
                    // label it leaves nothing.
                    if (!link->label.empty())
                        out_.push_back({.text = std::string(link->label), .bold = bold_, .italic = italic_});
                } else {
                    // The label is scanned with fresh styles, so the outer bold and italic are
                    // merged in here, and the outer URL replaces one found inside.
                    for (DocInline& r : scan(link->label, depth_ + 1)) {
                        out_.push_back({.text = std::move(r.text),
                                        .bold = r.bold || bold_,
                                        .italic = r.italic || italic_,
                                        .code = r.code,
                                        .link = link->url});
                    }
                }
                p = link->end;
                continue;
            }
            case '<': {
                const std::uint32_t close = nextAt(angle_, p);
                if (close == none) break;
                // Without one of these lower-case prefixes the "<" is literal and the text after
                // it is scanned as usual.
                const std::string_view inside = c_.span(p + 1, close);
                if (!inside.starts_with("http://") && !inside.starts_with("https://") && !inside.starts_with("mailto:"))
                    break;
                flush();
                out_.push_back(
                    {.text = std::string(inside), .bold = bold_, .italic = italic_, .link = std::string(inside)});
                p = close + 1;
                continue;
            }
            case '*':
            case '_': p = emphasis(p, ch[0]); continue;
            case '~':
                // A doubled tilde is dropped and the text around it kept without a style; a single
                // one stays literal.
                if (c_.is(p + 1, '~')) {
                    p += 2;
                    continue;
                }
                break;
            default: break;
            }
            buffer_ += ch;
            ++p;
        }
        flush();
        return DocText::normalize(out_);
    }

private:
    struct Link {
        std::string_view label;
        std::string url;
        std::size_t end;
    };

    static void note(Positions& list, std::size_t i, char) {
        if (!list.single.empty() && list.single.back() + 1 == i) list.pair.push_back(static_cast<std::uint32_t>(i - 1));
        list.single.push_back(static_cast<std::uint32_t>(i));
    }

    // closeFrom_[t] is the first "]" at or after t that no "[" after t
    // balances, with backslashes read from the left once; a scan that starts
    // at a "[" sees the same escapes from the next character on.
    void matchBrackets() {
        const std::size_t n = c_.size();
        std::vector<bool> escaped(n, false);
        for (std::size_t i = 0; i + 1 < n; ++i)
            if (!escaped[i] && c_.is(i, '\\')) escaped[i + 1] = true;
        // The extra entry at n stays none, so t + 1 and inner + 1 can be read at the end of the
        // text.
        closeFrom_.assign(n + 1, none);
        for (std::size_t t = n; t-- > 0;) {
            if (!escaped[t] && c_.is(t, ']')) closeFrom_[t] = static_cast<std::uint32_t>(t);
            else if (!escaped[t] && c_.is(t, '[')) {
                // A "[" is paired with the close inside it, then the search resumes behind that.
                // In "[a[b]c]" closeFrom_[3] is 4, so closeFrom_[2] takes closeFrom_[5] = 6, and
                // the link at 0 finds its end in closeFrom_[1] = 6. Going from right to left has
                // these entries ready when needed.
                const std::uint32_t inner = closeFrom_[t + 1];
                closeFrom_[t] = inner == none ? none : closeFrom_[inner + 1];
            } else closeFrom_[t] = closeFrom_[t + 1];
        }
    }

    // Needs a "(" directly after the "]". On nullopt nothing has changed, so run can go on and
    // treat the bracket as text.
    std::optional<Link> parseLink(std::size_t start) const {
        const std::size_t n = c_.size();
        if (start >= n || !c_.is(start, '[')) return std::nullopt;
        const std::uint32_t close = closeFrom_[start + 1];
        if (close == none || !c_.is(close + 1, '(') || close + 2 >= n) return std::nullopt;
        const std::uint32_t paren = nextAt(paren_, close + 2);
        if (paren == none) return std::nullopt;
        std::string url = Unicode::trimSpaces(c_.span(close + 2, paren));
        // Cuts off a title after the URL, then any angle brackets around it. An empty "()" still
        // makes a link, with an empty URL.
        if (const auto space = url.find(' '); space != std::string::npos) url.resize(space);
        const std::size_t from = url.find_first_not_of("<>");
        url = from == std::string::npos ? std::string() : url.substr(from, url.find_last_not_of("<>") + 1 - from);
        return Link{.label = c_.span(start + 1, close), .url = std::move(url), .end = paren + 1};
    }

    // Handles what is left of a run of marks at p and returns a position past p. A style opens
    // only if a later mark looks able to close it. Marks left over after a style change are looked
    // at again by run; if none was used, all become text.
    std::size_t emphasis(std::size_t p, char mark) {
        const Positions& list = mark == '*' ? star_ : under_;
        const std::size_t end = list.runEnd(p), count = end - p, n = c_.size();
        const bool hasPrev = p > 0, hasNext = end < n;
        auto literal = [&] {
            buffer_.append(count, mark);
            return end;
        };
        // Keeps names such as snake_case whole; asterisks have no such rule.
        if (mark == '_' && hasPrev && c_.alnum(p - 1) && hasNext && c_.alnum(end)) return literal();
        // Opening needs a non-space after the run and closing a non-space before it, so "a * b"
        // stays text.
        const bool canOpen = hasNext && !c_.space(end);
        const bool canClose = hasPrev && !c_.space(p - 1);
        std::size_t used = 0;
        if (count >= 2) {
            if (bold_ && canClose) {
                flush();
                bold_ = false;
                used = 2;
            } else if (!bold_ && canOpen) {
                // q must lie beyond p + 2 so that something stands between the marks. For
                // "***a***" pair is 0, 1, 4, 5 and q is 4: two marks turn bold on, the third finds
                // the single mark at 4 and turns italic on, and the run at 4 turns both off.
                const std::uint32_t q = nextAt(list.pair, p + 2);
                if (q != none && q > p + 2 && !c_.space(q - 1)) {
                    flush();
                    bold_ = true;
                    used = 2;
                }
            }
        }
        if (count > used) {
            if (!italic_ && canOpen) {
                const std::size_t from = p + used + 1;
                const std::uint32_t q = nextAt(list.single, from);
                if (q != none && q > from && !c_.space(q - 1)) {
                    flush();
                    italic_ = true;
                    ++used;
                }
            } else if (italic_ && canClose) {
                flush();
                italic_ = false;
                ++used;
            }
        }
        return used > 0 ? p + used : literal();
    }

    void flush() {
        if (buffer_.empty()) return;
        out_.push_back({.text = std::move(buffer_), .bold = bold_, .italic = italic_});
        // A moved-from string has an unspecified value, so it must be emptied before reuse.
        buffer_.clear();
    }

    Chars c_;
    int depth_;
    Positions star_, under_;
    // These hold character indices, not byte offsets, as do star_ and under_.
    std::vector<std::uint32_t> paren_, angle_, closeFrom_;
    bool ticks_ = false, brackets_ = false;
    std::optional<BacktickRuns> runs_;
    std::string buffer_;
    std::vector<DocInline> out_;
    bool bold_ = false, italic_ = false;
};

std::vector<DocInline> scan(std::string_view text, int depth) {
    // Offsets are 32-bit; the readers cap files far below that.
    if (text.size() >= none) return {DocInline{.text = std::string(text)}};
    return Scan(text, depth).run();
}

std::string trimmed(std::string_view line) { return Unicode::trimSpaces(line); }

std::size_t indentOf(std::string_view line) {
    std::size_t n = 0;
    while (n < line.size() && line[n] == ' ') ++n;
    return n;
}

// Empty for a name with no dot, a trailing dot or only a leading one, such as ".png"; "a/b.PNG"
// gives "png". The directory part goes first, so a dot in it is not mistaken for an extension.
std::string lowerExtension(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size()) return {};
    return Unicode::lowercase(name.substr(dot + 1));
}

bool imageExtension(const std::string& ext) {
    static const std::array<const char*, 9> known{"png", "jpg", "jpeg", "gif", "bmp", "webp", "svg", "tif", "tiff"};
    return std::any_of(known.begin(), known.end(), [&](const char* k) { return ext == k; });
}

std::optional<std::string> realPath(const fs::path& path) {
    // With a null buffer realpath allocates the result, hence the free below. It fails for a path
    // that does not exist.
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (!resolved) return std::nullopt;
    std::string out(resolved);
    std::free(resolved);
    return out;
}

// The bytes of a regular file, opened without following a last link that
// may have been swapped in since it was resolved, and without waiting on a
// pipe.
std::optional<std::string> readImageFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    // Closes the descriptor on each way out, and not before the read through /proc is done.
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    try {
        // The descriptor's own entry names exactly the file checked above.
        return DocFiles::read("/proc/self/fd/" + std::to_string(fd), DocFiles::markdownImageCap);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Leaves width and height as they were when there are no bytes or no size is found.
void sized(DocImage& picture) {
    if (!picture.data) return;
    if (auto size = DocText::pixelSize(*picture.data)) {
        picture.width = size->first;
        picture.height = size->second;
    }
}

// pending_ and items_ are never both filled: a list marker flushes the paragraph first, and a line
// joins pending_ only when no list is open. base_ is a reference, so the caller's optional must
// outlive the object.
class Blocks {
public:
    Blocks(std::string_view text, const std::optional<fs::path>& base) : base_(base) { split(text); }

    DocDocument run() {
        std::size_t i = frontMatter();
        while (i < lines_.size()) i = line(i);
        // Text that ends inside a paragraph or list has no further line to end it.
        flushParagraph();
        closeList();
        return DocDocument{.title = std::move(title_), .blocks = std::move(blocks_)};
    }

private:
    void split(std::string_view text) {
        std::string unified;
        unified.reserve(text.size());
        for (std::size_t k = 0; k < text.size(); ++k) {
            if (text[k] == '\r') {
                unified += '\n';
                if (k + 1 < text.size() && text[k + 1] == '\n') ++k;
            } else unified += text[k];
        }
        std::size_t from = 0;
        while (true) {
            const std::size_t cut = unified.find('\n', from);
            std::string_view piece =
                std::string_view(unified).substr(from, cut == std::string::npos ? std::string::npos : cut - from);
            std::string line;
            line.reserve(piece.size());
            for (char ch : piece) {
                // A tab becomes four spaces wherever it stands, so indents can be counted in
                // spaces alone.
                if (ch == '\t') line += "    ";
                else line += ch;
            }
            lines_.push_back(std::move(line));
            // The piece after the last LF is stored even if empty, so lines_ has at least one
            // entry.
            if (cut == std::string::npos) break;
            from = cut + 1;
        }
    }

    // Returns the index of the first content line. Without a closing "---" or "..." that is 0, and
    // the opening line is handled as ordinary content.
    std::size_t frontMatter() {
        if (lines_.size() < 2 || lines_[0] != "---") return 0;
        std::size_t close = 1;
        while (close < lines_.size() && lines_[close] != "---" && lines_[close] != "...") ++close;
        if (close == lines_.size()) return 0;
        for (std::size_t k = 1; k < close; ++k) {
            const std::string& line = lines_[k];
            if (!Unicode::lowercase(line).starts_with("title:")) continue;
            // "title:" is ASCII, so its lowercase form has the same six bytes.
            std::string value = trimmed(std::string_view(line).substr(6));
            // Strips quotes of both kinds from the ends; a value of nothing but quotes becomes
            // empty. A later title line replaces an earlier one.
            const std::size_t a = value.find_first_not_of("\"'");
            value = a == std::string::npos ? std::string() : value.substr(a, value.find_last_not_of("\"'") + 1 - a);
            title_ = value;
        }
        return close + 1;
    }

    bool blank(std::size_t k) const { return trimmed(lines_[k]).empty(); }

    // Handles the line or block at i and returns the next index to handle, which is larger than i.
    // The order of tests settles ambiguous lines: "---" below a paragraph is an underline before
    // it is a rule, and "* * *" is a rule before it is a list item.
    std::size_t line(std::size_t i) {
        const std::string& raw = lines_[i];
        const std::string t = trimmed(raw);
        const std::size_t indent = indentOf(raw);
        const bool hasNext = i + 1 < lines_.size();
        if (t.empty()) {
            flushParagraph();
            if (!items_.empty() && hasNext) {
                // The list ends only if the next line is neither a marker nor indented by two or
                // more, so items spaced by one blank line stay in one list.
                const std::string& next = lines_[i + 1];
                if (!listMarker(next) && indentOf(next) <= 1) closeList();
            }
            return i + 1;
        }
        if (t.starts_with("```") || t.starts_with("~~~")) return fenced(i, t, indent);
        // With a paragraph or list open, an indent of four does not make code, as the line may
        // continue it.
        if (indent >= 4 && pending_.empty() && items_.empty()) return indented(i);
        if (auto heading = atx(t)) {
            flushParagraph();
            closeList();
            blocks_.push_back(DocHeading{.level = heading->first, .runs = inlines(heading->second)});
            return i + 1;
        }
        // Only an open paragraph can be underlined: "Title" then "---" gives a level 2 heading,
        // while "---" after a blank line or in a list goes on to the rule test.
        if (!pending_.empty() && items_.empty() && indent <= 3 && setextLevel(t) != 0) {
            std::string text;
            for (const std::string& p : pending_) text += (text.empty() ? "" : " ") + p;
            pending_.clear();
            blocks_.push_back(DocHeading{.level = setextLevel(t), .runs = inlines(trimmed(text))});
            return i + 1;
        }
        if (isRule(t)) {
            flushParagraph();
            closeList();
            blocks_.push_back(DocRule{});
            return i + 1;
        }
        // An open paragraph rules out a table, so the header row must start its own block. It must
        // hold a "|" because a plain "---" passes isDelimiterRow too.
        if (t.find('|') != std::string::npos && hasNext && isDelimiterRow(lines_[i + 1]) && pending_.empty())
            return table(i, t);
        if (t.starts_with(">")) return quote(i);
        if (auto marker = listMarker(raw)) {
            flushParagraph();
            while (!stack_.empty() && indent < stack_.back()) stack_.pop_back();
            // The stack holds strictly rising indents, and its size gives the level. Indents 0, 4,
            // 2 give levels 0, 1, 1: the 2 pops the 4 and is pushed above the 0.
            if (stack_.empty() || stack_.back() != indent) stack_.push_back(indent);
            items_.push_back(DocListItem{.inlines = inlines(marker->text),
                                         .level = static_cast<std::int64_t>(stack_.size()) - 1,
                                         .ordered = marker->ordered});
            return i + 1;
        }
        if (!items_.empty()) {
            // A line directly below the item's text joins it at any indent; after a blank line it
            // needs two spaces or more. Each line is parsed alone, so a style opened on one line
            // cannot close on the next.
            if (indent > 1 || (i > 0 && !blank(i - 1))) {
                DocListItem& last = items_.back();
                std::vector<DocInline> runs = std::move(last.inlines);
                runs.push_back(DocInline{.text = " "});
                for (DocInline& r : inlines(t)) runs.push_back(std::move(r));
                last.inlines = DocText::normalize(runs);
                return i + 1;
            }
            closeList();
        }
        // Kept untrimmed, because flushParagraph reads a hard break from the trailing spaces.
        pending_.push_back(raw);
        return i + 1;
    }

    // t must not be empty, as an empty string would pass the first test; line has already returned
    // for blank lines.
    static int setextLevel(const std::string& t) {
        if (t.find_first_not_of('=') == std::string::npos) return 1;
        if (t.size() >= 2 && t.find_first_not_of('-') == std::string::npos) return 2;
        return 0;
    }

    // Without a closing fence the block takes the rest of the text. Words after the opening fence,
    // such as a language name, are not kept.
    std::size_t fenced(std::size_t i, const std::string& t, std::size_t indent) {
        flushParagraph();
        closeList();
        const std::string fence = t.substr(0, 3);
        std::string code;
        std::size_t k = i + 1;
        // Testing code.empty() instead would lose a blank first line.
        bool first = true;
        for (; k < lines_.size(); ++k) {
            const std::string& line = lines_[k];
            if (trimmed(line).starts_with(fence)) break;
            if (!first) code += '\n';
            first = false;
            // Removes at most the opening fence's own indent, so deeper indentation inside the
            // code remains.
            code.append(line, std::min(indentOf(line), indent));
        }
        blocks_.push_back(DocCode{.text = std::move(code)});
        return k < lines_.size() ? k + 1 : k;
    }

    // Blank lines do not end the block, since more indented code may follow; empty ones at its end
    // are consumed but left out of the text.
    std::size_t indented(std::size_t i) {
        std::vector<std::string> collected;
        std::size_t k = i;
        for (; k < lines_.size(); ++k) {
            const std::string& line = lines_[k];
            if (line.starts_with("    ")) collected.push_back(line.substr(4));
            else if (blank(k)) {
                // Blank lines may hold other spaces than U+0020; they count as characters.
                const auto chars = Graphemes::split(line);
                std::string rest;
                for (std::size_t c = 4; c < chars.size(); ++c) rest += chars[c];
                collected.push_back(std::move(rest));
            } else break;
        }
        while (!collected.empty() && collected.back().empty()) collected.pop_back();
        std::string code;
        for (std::size_t c = 0; c < collected.size(); ++c) code += (c ? "\n" : "") + collected[c];
        blocks_.push_back(DocCode{.text = std::move(code)});
        return k;
    }

    std::size_t table(std::size_t i, const std::string& t) {
        closeList();
        DocRows rows;
        auto row = [&](std::string_view line) {
            std::vector<std::string> out;
            for (const std::string& cell : cells(line)) out.push_back(DocText::plain(inlines(cell)));
            rows.push_back(std::move(out));
        };
        row(t);
        // Skips the delimiter row at i + 1. Rows keep their own cell counts and are not padded to
        // match the header.
        std::size_t k = i + 2;
        for (; k < lines_.size() && !blank(k) && lines_[k].find('|') != std::string::npos; ++k) row(lines_[k]);
        blocks_.push_back(DocTable{.rows = std::move(rows), .header = true});
        return k;
    }

    // Takes consecutive lines that start with ">" and removes one such mark from each. A line with
    // nothing else splits the quote: "> a", ">", "> b" gives two blocks. Empty groups are skipped,
    // so repeated bare marks add nothing.
    std::size_t quote(std::size_t i) {
        flushParagraph();
        closeList();
        std::vector<std::string> texts;
        std::size_t k = i;
        for (; k < lines_.size(); ++k) {
            std::string t = trimmed(lines_[k]);
            if (!t.starts_with(">")) break;
            texts.push_back(trimmed(std::string_view(t).substr(1)));
        }
        std::string group;
        auto end = [&] {
            if (!group.empty()) blocks_.push_back(DocQuote{.runs = inlines(group)});
            group.clear();
        };
        for (const std::string& text : texts) {
            if (text.empty()) end();
            else group += (group.empty() ? "" : " ") + text;
        }
        end();
        return k;
    }

    // Two trailing spaces or a trailing backslash turn into a line feed, and other lines are
    // joined by a space: "a  " then "b" gives two lines, "a" then "b" gives "a b". No break is
    // added after the last line.
    void flushParagraph() {
        if (pending_.empty()) return;
        std::string text;
        for (std::size_t k = 0; k < pending_.size(); ++k) {
            std::string t = trimmed(pending_[k]);
            if (k + 1 == pending_.size()) {
                text += t;
                break;
            }
            if (pending_[k].ends_with("  ")) text += t + "\n";
            else if (t.ends_with("\\")) text += t.substr(0, t.size() - 1) + "\n";
            else text += t + " ";
        }
        pending_.clear();
        // A paragraph that is one picture becomes an image block; in other paragraphs a picture is
        // reduced to its label.
        if (auto picture = blockImage(text, base_)) blocks_.push_back(std::move(*picture));
        else blocks_.push_back(DocParagraph{.runs = inlines(text)});
    }

    void closeList() {
        if (items_.empty()) return;
        blocks_.push_back(DocList{.items = std::move(items_)});
        items_.clear();
        // Lets the next list start at level 0 whatever its indent.
        stack_.clear();
    }

    std::vector<std::string> lines_;
    const std::optional<fs::path>& base_;
    std::vector<std::string> pending_;
    std::vector<DocListItem> items_;
    std::vector<std::size_t> stack_;
    std::optional<std::string> title_;
    std::vector<DocBlock> blocks_;
};

} // namespace

DocDocument parse(std::string_view text, const std::optional<fs::path>& base) { return Blocks(text, base).run(); }

std::vector<DocInline> inlines(std::string_view text) { return scan(text, 0); }

// When the bytes cannot be had, the result still carries src and alt, but no data. Files are
// looked up only with a base and a relative src.
DocImage image(std::string_view src, std::string_view alt, const std::optional<fs::path>& base) {
    DocImage picture{.ext = lowerExtension(src), .src = std::string(src), .alt = std::string(alt)};
    const std::size_t comma = src.find(',');
    if (src.starts_with("data:") && comma != std::string_view::npos && src.substr(0, comma).ends_with(";base64")) {
        if (auto bytes = Base64::decodeStrict(src.substr(comma + 1))) {
            picture.ext = DocText::imageExt(*bytes, "png");
            picture.src = "image." + picture.ext;
            picture.data = std::move(*bytes);
            sized(picture);
            return picture;
        }
    }
    if (!base || src.find("://") != std::string_view::npos || src.starts_with("/")) return picture;
    std::string relative = DocMIME::percentBytes(src);
    // A decoded NUL would end the path early in the C call, so in that case, or on invalid UTF-8,
    // src is used undecoded.
    if (!Unicode::isValidUTF8(relative) || relative.find('\0') != std::string::npos) relative = std::string(src);
    const auto root = realPath(*base);
    const auto file = realPath((*base / relative).lexically_normal());
    // Both paths are resolved, so links and ".." count by where they lead. The added slash keeps
    // siblings out: with root "/docs", "/docs-old/a.png" does not start with "/docs/".
    if (!root || !file || !file->starts_with(*root + "/")) return picture;
    // Taken from the resolved file, since a link may point to one with another extension.
    const std::string ext = lowerExtension(*file);
    if (!imageExtension(ext)) return picture;
    auto bytes = readImageFile(*file);
    if (!bytes) return picture;
    picture.ext = DocText::imageExt(*bytes, ext);
    picture.data = std::move(*bytes);
    sized(picture);
    return picture;
}

// Gives nullopt unless the whole text is one picture. In "![a](b) and ![c](d)" the part after the
// first "](" contains a ")", which rules it out.
std::optional<DocImage> blockImage(std::string_view text, const std::optional<fs::path>& base) {
    const std::string t = trimmed(text);
    if (!t.starts_with("![") || !t.ends_with(")")) return std::nullopt;
    const std::size_t open = t.find("](");
    if (open == std::string::npos) return std::nullopt;
    // t ends with ")", so "](" lies before it.
    const std::string_view inside = std::string_view(t).substr(open + 2, t.size() - 1 - (open + 2));
    if (inside.find(')') != std::string_view::npos) return std::nullopt;
    std::string url = trimmed(inside);
    if (const auto space = url.find(' '); space != std::string::npos) url.resize(space);
    const std::size_t from = url.find_first_not_of("<>");
    url = from == std::string::npos ? std::string() : url.substr(from, url.find_last_not_of("<>") + 1 - from);
    // t starts with "![", so open is at least 2 and open - 2 cannot wrap.
    return image(url, std::string_view(t).substr(2, open - 2), base);
}

// Needs three or more of one character, spaces ignored: "- - -" passes, "--" and "-*-" do not. The
// size test comes first, so rest[0] exists.
bool isRule(std::string_view line) {
    std::string rest;
    for (char ch : line)
        if (ch != ' ') rest += ch;
    if (rest.size() < 3 || (rest[0] != '-' && rest[0] != '*' && rest[0] != '_')) return false;
    return rest.find_first_not_of(rest[0]) == std::string::npos;
}

// Takes one to six "#" followed by a space or the end of the line, so "#tag" is rejected and a
// bare "#" is an empty heading. "## Title ##" gives level 2 and "Title".
std::optional<std::pair<int, std::string>> atx(std::string_view trimmedLine) {
    std::size_t n = 0;
    while (n < trimmedLine.size() && trimmedLine[n] == '#') ++n;
    if (n < 1 || n > 6) return std::nullopt;
    if (n < trimmedLine.size() && trimmedLine[n] != ' ') return std::nullopt;
    std::string text = trimmed(trimmedLine.substr(n));
    while (!text.empty() && text.back() == '#') text.pop_back();
    return std::pair{static_cast<int>(n), trimmed(text)};
}

std::optional<Marker> listMarker(std::string_view line) {
    std::size_t at = indentOf(line);
    if (at == line.size()) return std::nullopt;
    const char first = line[at];
    if (first == '-' || first == '*' || first == '+') {
        if (at + 1 >= line.size() || line[at + 1] != ' ') return std::nullopt;
        const std::string_view rest = line.substr(at + 1);
        // Rejects a marker whose text is itself a rule, such as "* ---".
        if (isRule(rest)) return std::nullopt;
        std::string text = trimmed(rest);
        // The box needs text after it: "[ ]" alone has lost its trailing space to the trim and
        // stays as written.
        if (text.starts_with("[ ] ")) text = "\u2610 " + text.substr(4);
        else if (text.starts_with("[x] ") || text.starts_with("[X] ")) text = "\u2611 " + text.substr(4);
        return Marker{.ordered = false, .text = std::move(text)};
    }
    std::size_t digits = 0;
    while (at + digits < line.size() && line[at + digits] >= '0' && line[at + digits] <= '9') ++digits;
    if (digits < 1 || digits > 9) return std::nullopt;
    at += digits;
    if (at >= line.size() || (line[at] != '.' && line[at] != ')')) return std::nullopt;
    if (at + 1 >= line.size() || line[at + 1] != ' ') return std::nullopt;
    // The number is checked for form but not returned, so the marker does not tell where a list
    // starts counting.
    return Marker{.ordered = true, .text = trimmed(line.substr(at + 2))};
}

bool isDelimiterRow(std::string_view line) {
    // Compiled once, on first use. Outer pipes and colons are optional, so "|---|:--:|" and "---"
    // both pass; the comparison below demands that the match covers the whole trimmed line.
    static const Regex pattern = *Regex::compile(R"(^\|?\s*:?-{1,}:?\s*(\|\s*:?-{1,}:?\s*)*\|?$)");
    const std::string t = trimmed(line);
    if (t.find('-') == std::string::npos) return false;
    const auto found = pattern.firstMatch(t);
    return found && *found == t;
}

// Outer pipes go first so that they make no empty cells, unless the last one is escaped. "| a \| b
// | c |" gives "a | b" and "c".
std::vector<std::string> cells(std::string_view line) {
    std::string t = trimmed(line);
    std::string_view rest = t;
    if (rest.starts_with("|")) rest.remove_prefix(1);
    if (rest.ends_with("|") && !rest.ends_with("\\|")) rest.remove_suffix(1);
    std::vector<std::string> out;
    std::string cell;
    bool escape = false;
    for (char ch : rest) {
        if (escape) {
            // Before other characters the backslash is kept, because inlines interprets it later.
            if (ch != '|') cell += '\\';
            cell += ch;
            escape = false;
        } else if (ch == '\\') escape = true;
        else if (ch == '|') {
            out.push_back(trimmed(cell));
            cell.clear();
        } else cell += ch;
    }
    out.push_back(trimmed(cell));
    return out;
}

} // namespace KestCore::DocMarkdown
