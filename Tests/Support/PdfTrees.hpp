#pragma once
// PDFs whose page trees are written by hand: one letter page, reached
// through whatever tree of /Pages nodes a test asks for.
#include "Support/TestSupport.hpp"

#include <string>
#include <vector>

namespace KestTest::PdfTrees {

// Objects 1 to n in order, with a cross-reference table; object 1 is the catalogue.
inline std::string written(const std::vector<std::string>& objects) {
    std::string out = "%PDF-1.4\n";
    std::vector<std::size_t> offsets;
    for (std::size_t i = 0; i < objects.size(); ++i) {
        offsets.push_back(out.size());
        out += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const std::size_t xref = out.size();
    out += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (const std::size_t offset : offsets) {
        std::string number = std::to_string(offset);
        out += std::string(10 - number.size(), '0') + number + " 00000 n \n";
    }
    out += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
           std::to_string(xref) + "\n%%EOF\n";
    return out;
}

// Objects 1 to 3: the catalogue (its tree rooted at `root`), the content and
// the font; page objects and nodes follow from 4.
inline std::vector<std::string> start(int root) {
    const std::string content = "BT /F1 24 Tf 72 720 Td (Tree) Tj ET";
    return {"<< /Type /Catalog /Pages " + std::to_string(root) + " 0 R >>",
            "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
            "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"};
}

inline std::string page(int parent) {
    return "<< /Type /Page /Parent " + std::to_string(parent) +
           " 0 R /MediaBox [0 0 612 792] /Contents 2 0 R /Resources << /Font << /F1 3 0 R >> >> >>";
}

inline std::string node(const std::vector<int>& kids, int count, int parent = 0) {
    std::string list;
    for (const int kid : kids) list += (list.empty() ? "" : " ") + std::to_string(kid) + " 0 R";
    return "<< /Type /Pages " + (parent ? "/Parent " + std::to_string(parent) + " 0 R " : std::string()) + "/Kids [" +
           list + "] /Count " + std::to_string(count) + " >>";
}

// One page object (5) listed `times` times by the root (4).
inline std::string repeated(int times) {
    std::vector<std::string> objects = start(4);
    objects.push_back(node(std::vector<int>(std::size_t(times), 5), times));
    objects.push_back(page(4));
    return written(objects);
}

// `pages` distinct pages under one root.
inline std::string flat(int pages) {
    std::vector<std::string> objects = start(4);
    std::vector<int> kids;
    for (int i = 0; i < pages; ++i) kids.push_back(5 + i);
    objects.push_back(node(kids, pages));
    for (int i = 0; i < pages; ++i) objects.push_back(page(4));
    return written(objects);
}

// A chain of `levels` nodes (4, 5, ...) above the one page.
inline std::string deep(int levels) {
    std::vector<std::string> objects = start(4);
    const int leaf = 4 + levels;
    for (int i = 0; i < levels; ++i) {
        const int number = 4 + i;
        objects.push_back(node({i + 1 < levels ? number + 1 : leaf}, 1, i ? number - 1 : 0));
    }
    objects.push_back(page(leaf - 1));
    return written(objects);
}

// The root (4) holds the page (5) and a node (6) whose one kid is the root again.
inline std::string looped() {
    std::vector<std::string> objects = start(4);
    objects.push_back(node({5, 6}, 2));
    objects.push_back(page(4));
    objects.push_back(node({4}, 1, 4));
    return written(objects);
}

// The root (4) lists one subtree (5) of two pages (6, 7) twice.
inline std::string sharedSubtree() {
    std::vector<std::string> objects = start(4);
    objects.push_back(node({5, 5}, 4));
    objects.push_back(node({6, 7}, 2, 4));
    objects.push_back(page(5));
    objects.push_back(page(5));
    return written(objects);
}

} // namespace KestTest::PdfTrees
