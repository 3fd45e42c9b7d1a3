/*
 * Reads the whole input, reshapes it in memory as parsed JSON, and writes the output as the last
 * step, so a parse error or a value of the wrong shape throws before the output is written.
 */
#include "KestCore/Recipes/Data/JsonReshape.hpp"

#include "KestCore/Platform/Base/WorkError.hpp"
#include "KestCore/Platform/Records/Json.hpp"
#include "KestCore/Platform/Text/TextLines.hpp"
#include "KestCore/Recipes/Data/DataFiles.hpp"

namespace KestCore::JsonReshape {

void write(std::string_view id, const fs::path& input, const fs::path& output) {
    const JsonText::WriteOptions pretty{2, true}, compact{-1, true};
    const char* tooLarge = "64MB 이하의 데이터를 선택하세요.";
    std::string out;
    if (id == "lines-json") {
        // One less than inputLimit is passed because inputs must be smaller than the limit, so
        // 63,999,999 goes to the reader.
        const std::string text = DataFiles::readText(input, inputLimit - 1, tooLarge);
        Json values = Json::array();
        TextLines::forEach(text, [&](std::string_view line) {
            // Empty lines are skipped, which covers a trailing line feed; a line of spaces still
            // goes to the parser.
            if (!line.empty()) values.push_back(JsonText::parseKeepingNumbers(line));
        });
        out = JsonText::write(values, pretty);
    } else {
        const Json value = JsonText::parseKeepingNumbers(DataFiles::read(input, inputLimit - 1, tooLarge));
        if (id == "json-lines") {
            if (!value.is_array()) throw WorkError("JSON 배열을 선택하세요.");
            for (const Json& element : value) {
                out += JsonText::write(element, compact);
                out += '\n';
            }
        } else {
            out = JsonText::write(value, pretty);
        }
    }
    DataFiles::write(output, out);
}

} // namespace KestCore::JsonReshape
