#pragma once
#include "KestCore/Recipes/RecipeWorkers.hpp"

#include <fstream>

namespace KestTest {

namespace fs = std::filesystem;

inline void writeFile(const fs::path& path, const std::string& bytes = "x") {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// Every worker writes its recipe's id into the planned output (a folder
// recipe one file "1.txt"); tools make "out.<ext>" in the staging folder.
// Every image format is writable, every outside program present.
inline KestCore::RecipeWorkers writingWorkers() {
    using namespace KestCore;
    RecipeWorkers w;
    const auto work = [](const WorkerCall& call) {
        if (call.recipe.folderOutput) writeFile(call.output / "1.txt");
        else writeFile(call.output, call.recipe.id);
    };
    w.drawings = w.unpack = w.photosPDF = w.renderImage = w.renderPDF = w.structured = w.writeJSON = work;
    w.runTool = [](const WorkerCall& call) {
        const fs::path out = call.staging / ("out." + call.recipe.ext);
        writeFile(out, call.recipe.id);
        return out;
    };
    w.imageWritable = [](const std::string&) { return true; };
    w.toolPresent = [](const std::string&) { return true; };
    return w;
}

} // namespace KestTest
