#pragma once
// The PDF pages of the thumbnail benchmarks, made once in /tmp with
// rsvg-convert: a letter page of fifty lines of text.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace KestBench {

// Runs a command that makes a fixture; a failure ends the benchmark.
inline void make(const std::string& command) {
    if (std::system(command.c_str()) != 0) std::abort();
}

inline const std::filesystem::path& textPage() {
    static const std::filesystem::path path = [] {
        const std::filesystem::path pdf = "/tmp/kest-bench-thumb-text.pdf";
        if (std::filesystem::exists(pdf)) return pdf;
        std::string svg = "<svg xmlns='http://www.w3.org/2000/svg' width='612pt' height='792pt' viewBox='0 0 612 792'>";
        for (int line = 0; line < 50; ++line)
            svg += "<text x='54' y='" + std::to_string(60 + line * 14) +
                   "' font-size='11' font-family='DejaVu Serif'>Line " + std::to_string(line) +
                   ": the quick brown fox jumps over the lazy dog, again and again and again.</text>";
        svg += "</svg>";
        std::ofstream("/tmp/kest-bench-thumb-text.svg") << svg;
        make("rsvg-convert -f pdf -o " + pdf.string() + " /tmp/kest-bench-thumb-text.svg");
        return pdf;
    }();
    return path;
}

} // namespace KestBench
