#pragma once
// Small PDFs made at test time: pages drawn by cairo (rsvg-convert), put
// together, turned and protected by qpdf.
#include "Support/TestSupport.hpp"

#include <string>
#include <vector>

namespace KestTest::Pdf {

inline bool ready() { return findProgram("rsvg-convert") && findProgram("qpdf"); }

#define KEST_REQUIRE_PDF_TOOLS()                                                                                       \
    do {                                                                                                               \
        KEST_REQUIRE_PROGRAM("rsvg-convert");                                                                          \
        KEST_REQUIRE_PROGRAM("qpdf");                                                                                  \
    } while (0)

inline void run(const std::string& command) {
    const CommandResult result = runShell(command);
    ASSERT_EQ(result.status, 0) << command;
}

// One page of width × height points: a red box 200 × 100 points at (50, 50)
// from the top left, and `text` (when not empty) below it.
inline fs::path page(const TempFolder& folder, const std::string& name, const std::string& text = "", int width = 612,
                     int height = 792) {
    const std::string w = std::to_string(width), h = std::to_string(height);
    std::string svg = "<svg xmlns='http://www.w3.org/2000/svg' width='" + w + "pt' height='" + h + "pt' viewBox='0 0 " +
                      w + " " + h + "'><rect x='50' y='50' width='200' height='100' fill='#ff0000'/>";
    if (!text.empty()) svg += "<text x='60' y='260' font-size='36' font-family='DejaVu Sans'>" + text + "</text>";
    svg += "</svg>";
    const fs::path source = folder.write(name + ".svg", svg);
    const fs::path out = folder / name;
    run("rsvg-convert -f pdf -o " + quoted(out) + " " + quoted(source));
    return out;
}

// A picture-only letter page, as a scanner makes them: `png` drawn
// `width` × `height` points large, half an inch from the top left.
inline fs::path scanned(const TempFolder& folder, const std::string& name, const fs::path& png, int width, int height) {
    const std::string svg = "<svg xmlns='http://www.w3.org/2000/svg' xmlns:xlink='http://www.w3.org/1999/xlink' "
                            "width='612pt' height='792pt' viewBox='0 0 612 792'><image x='36' y='36' width='" +
                            std::to_string(width) + "' height='" + std::to_string(height) +
                            "' preserveAspectRatio='none' xlink:href='" + png.filename().string() + "'/></svg>";
    const fs::path source = folder.write(name + ".svg", svg);
    const fs::path out = folder / name;
    run("cd " + quoted(folder.path()) + " && rsvg-convert -f pdf -o " + quoted(out) + " " + quoted(source));
    return out;
}

// The pages of `from`, one after another, in a new file.
inline fs::path joined(const TempFolder& folder, const std::string& name, const std::vector<fs::path>& from) {
    std::string command = "qpdf --empty --pages";
    for (const fs::path& file : from) command += " " + quoted(file);
    const fs::path out = folder / name;
    run(command + " -- " + quoted(out));
    return out;
}

// `count` copies of one page.
inline fs::path repeated(const TempFolder& folder, const std::string& name, const fs::path& page, int count) {
    return joined(folder, name, std::vector<fs::path>(std::size_t(count), page));
}

// qpdf with `arguments` between the input and the output.
inline fs::path changed(const TempFolder& folder, const std::string& name, const fs::path& from,
                        const std::string& arguments) {
    const fs::path out = folder / name;
    run("qpdf " + arguments + " " + quoted(from) + " " + quoted(out));
    return out;
}

// Opens only with the password "u".
inline fs::path locked(const TempFolder& folder, const std::string& name, const fs::path& from) {
    const fs::path out = folder / name;
    run("qpdf --encrypt u o 256 -- " + quoted(from) + " " + quoted(out));
    return out;
}

// Opens without a password; its permissions forbid copying the content.
inline fs::path copyForbidden(const TempFolder& folder, const std::string& name, const fs::path& from) {
    const fs::path out = folder / name;
    run("qpdf --encrypt '' o 256 --extract=n -- " + quoted(from) + " " + quoted(out));
    return out;
}

inline int pageCount(const fs::path& pdf) {
    const CommandResult result = runShell("qpdf --show-npages " + quoted(pdf));
    return result.status == 0 ? std::stoi(result.out) : -1;
}

} // namespace KestTest::Pdf
