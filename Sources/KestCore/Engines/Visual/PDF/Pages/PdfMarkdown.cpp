/*
 * Turns one page's text into Markdown by judging its lines against the page's usual font size. The
 * text is cut at newlines, and each line takes the largest size among the font runs that touch it,
 * while those runs also feed a list of size samples whose median stands for body text. Lines well
 * above that size become headings, lines led by a bullet become list items, and other lines are
 * written trimmed. A page without text or font runs is returned as read.
 */
#include "KestCore/Engines/Visual/PDF/PdfEngine.hpp"

#include "KestCore/Platform/Pdf/PdfDocument.hpp"

#include <algorithm>

namespace KestCore::PdfExtract {

namespace {

// Code points of UTF-8 text, each with its length in UTF-16 units.
std::vector<std::pair<std::size_t, int>> codePoints(const std::string& text) {
    std::vector<std::pair<std::size_t, int>> out; // byte offset, UTF-16 units
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        out.emplace_back(i, length == 4 ? 2 : 1);
        i += length;
    }
    return out;
}

std::string trimBlanks(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return std::string(s);
}

std::size_t characterCount(const std::string& text) { return codePoints(text).size(); }

} // namespace

std::string markdown(const PdfDocument& document, int index) {
    const std::string text = document.text(index);
    const std::vector<PdfFontRun> runs = document.fontRuns(index);
    if (text.empty() || runs.empty()) return text;

    const auto points = codePoints(text);
    struct Line {
        std::string text;
        double size = 0;
    };
    std::vector<Line> lines;
    std::vector<double> samples;
    // The first run that can still reach the current line. close moves it forward and never back,
    // so the runs have to come in text order.
    std::size_t run = 0;
    std::size_t start = 0; // code point where the line begins
    const auto close = [&](std::size_t end) {
        const std::size_t from = start < points.size() ? points[start].first : text.size();
        const std::size_t to = end < points.size() ? points[end].first : text.size();
        Line line{text.substr(from, to - from), 0};
        while (run < runs.size() && std::size_t(runs[run].end) <= start) ++run;
        for (std::size_t r = run; r < runs.size() && std::size_t(runs[r].start) < end; ++r) {
            // Run bounds count code points, like start and end, so the overlap can be taken
            // directly; a negative bound is held to 0.
            const std::size_t a = std::max<std::size_t>(start, std::size_t(std::max(0, runs[r].start)));
            const std::size_t b = std::min<std::size_t>(end, std::size_t(std::max(0, runs[r].end)));
            if (a >= b) continue;
            int units = 0;
            for (std::size_t i = a; i < b && i < points.size(); ++i) units += points[i].second;
            line.size = std::max(line.size, runs[r].size);
            // Long runs weigh more in the median: 40 units add ten samples, while 3 units still
            // add one.
            samples.insert(samples.end(), std::size_t(std::max(1, units / 4)), runs[r].size);
        }
        if (!line.text.empty() && line.text.back() == '\r') line.text.pop_back();
        lines.push_back(std::move(line));
    };
    for (std::size_t i = 0; i < points.size(); ++i) {
        if (text[points[i].first] == '\n') {
            close(i);
            start = i + 1;
        }
    }
    // Text ending in a newline has no remainder here, so "a\n" gives one line, not two.
    if (start < points.size()) close(points.size());

    std::sort(samples.begin(), samples.end());
    const double body = samples.empty() ? 12 : samples[samples.size() / 2];
    std::string out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i) out += "\n";
        const std::string t = trimBlanks(lines[i].text);
        const double s = lines[i].size;
        if (t.empty()) continue;
        // With a body size of 12, a line of 20 passes 19.2 and becomes "#", and one of 16 passes
        // 15 and becomes "##". From 120 characters on, large text stays a paragraph.
        if (s >= 1.6 * body && characterCount(t) < 120) out += "# " + t;
        else if (s >= 1.25 * body && characterCount(t) < 120) out += "## " + t;
        else if (t.rfind("\u2022", 0) == 0 || t.rfind("\u00B7", 0) == 0 || t.rfind("\u25E6", 0) == 0) {
            // The middle dot takes two bytes in UTF-8, the other two bullets three.
            const std::size_t lead = static_cast<unsigned char>(t[0]) == 0xC2 ? 2 : 3;
            out += "- " + trimBlanks(std::string_view(t).substr(lead));
        } else out += t;
    }
    return out;
}

} // namespace KestCore::PdfExtract
