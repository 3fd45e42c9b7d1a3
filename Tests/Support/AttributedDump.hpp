#pragma once
#include "KestCore/Engines/Docs/Core/DocAttributed.hpp"

#include <sstream>
#include <string>
#include <vector>

namespace KestTest {

// One line per paragraph of rich text: its list, then each run as
// [text|size|flags|link]; a table as T and its rows, each as [cell|cell…].
inline std::vector<std::string> attributedLines(const KestCore::DocAttributed& doc) {
    std::vector<std::string> lines;
    for (const KestCore::DocAttributedParagraph& p : doc.paragraphs) {
        std::ostringstream out;
        if (p.table) {
            out << "T" << (p.table->header ? "h" : "");
            for (const std::vector<std::string>& row : p.table->rows) {
                out << "[";
                for (std::size_t c = 0; c < row.size(); ++c) out << (c > 0 ? "|" : "") << row[c];
                out << "]";
            }
        }
        if (p.lists) out << "L" << p.lists->count << p.lists->markerFormat << " ";
        for (const KestCore::DocAttributedRun& r : p.runs) {
            out << "[" << r.text << "|" << (r.pointSize ? std::to_string(static_cast<int>(*r.pointSize)) : "-") << "|"
                << (r.bold ? "b" : "") << (r.italic ? "i" : "") << (r.monospace ? "m" : "")
                << (r.attachment ? "@" : "");
            if (r.link) out << "|" << *r.link;
            out << "]";
        }
        lines.push_back(out.str());
    }
    return lines;
}

} // namespace KestTest
