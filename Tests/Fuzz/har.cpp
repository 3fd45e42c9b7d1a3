// HTTP archive logs: the request table as the data engine writes it into CSV.
#include "Fuzz/FuzzInput.hpp"
#include "KestCore/Engines/Docs/Data/DocDataEngine.hpp"

using namespace KestCore;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto file = Fuzz::asFile(data, size, "input.har");
    ConvertRequest request;
    request.input = file;
    request.output = file.parent_path() / "out.csv";
    request.edge.from = FormatID("har");
    request.edge.to = FormatID("csv");
    request.original = request.edge.from;
    request.work = file.parent_path() / "work";
    CancelToken cancel;
    Fuzz::quietly([&] { DocDataEngine().convert(request, {}, cancel); });
    return 0;
}
