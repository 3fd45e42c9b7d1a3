// What it measures: DocRTF::read over an RTF file, as bytes per second.
// The file is KEST_BENCH_RTF when set (for a side-by-side run against
// `pandoc -f rtf -t plain` on the same file), else a 20 MB document made here
// of formatted paragraphs, lists, links, Hangul in \u form and pictures.
// Run: build/bench-DocRTFBench
#include "KestCore/Engines/Docs/Core/DocRTF.hpp"
#include "KestCore/Platform/Files/FileIO.hpp"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

using namespace KestCore;

namespace {

std::string madeDocument() {
    std::string rtf = "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\froman Times;}{\\f1\\fmodern Courier;}}"
                      "{\\*\\listtable{\\list{\\listlevel\\levelnfc23}{\\listlevel\\levelnfc0}\\listid1}}"
                      "{\\listoverridetable{\\listoverride\\listid1\\ls1}}\n";
    const std::string page =
        "\\pard{\\fs48\\b Heading of a page}\\par\n"
        "\\pard Plain words with {\\b bold}, {\\i italic} and {\\f1 mono} parts and a "
        "{\\field{\\*\\fldinst HYPERLINK \"https://example.org/\"}{\\fldrslt link}}. \\u54620?\\u44544? text.\\par\n"
        "\\pard{\\listtext \\u8226\\'95\\tab}\\ls1\\ilvl0 first item\\par{\\listtext x\\tab}\\ls1\\ilvl1 inner "
        "item\\par\n"
        "\\pard Picture {\\*\\shppict{\\pict\\pngblip 89504e470d0a1a0a0000000d49484452}} after.\\par\n";
    while (rtf.size() < (20u << 20)) rtf += page;
    return rtf + "}";
}

void ReadRTF(benchmark::State& state) {
    const char* path = std::getenv("KEST_BENCH_RTF");
    const std::string bytes = path ? FileIO::read(path).bytes : madeDocument();
    for (auto _ : state) benchmark::DoNotOptimize(DocRTF::read(bytes));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(ReadRTF)->Unit(benchmark::kMillisecond);

} // namespace
