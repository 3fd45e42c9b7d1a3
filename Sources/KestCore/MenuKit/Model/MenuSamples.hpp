#pragma once
#include "KestCore/MenuKit/Model/MenuSlice.hpp"

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

// Fixed menus for trying the cursor-menu layouts without real files or presets.
// Nothing runs when one is chosen, and the sample files are never opened.
namespace KestCore::MenuKit::MenuSamples {

struct Sample {
    std::string id;
    std::string title;
    // A short description of the files, such as "PDF 1개".
    std::string summary;
    // Absolute paths under "/예시/"; none of them need exist.
    std::vector<std::filesystem::path> files;
    MenuFaces faces;

    bool operator==(const Sample&) const = default;
};

// Image, PDF, video, documents, in that order; built once on first use.
const std::vector<Sample>& all();

const Sample& image();
const Sample& pdf();
const Sample& video();
const Sample& documents();

// The first sample with `id`; the image sample when none has it, which is also
// where the gallery starts.
const Sample& byID(std::string_view id);

} // namespace KestCore::MenuKit::MenuSamples
