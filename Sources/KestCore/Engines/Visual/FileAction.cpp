/*
 * Hands each file action to the image recipe that does it; a value outside the enum ends in
 * std::logic_error.
 */
#include "KestCore/Engines/Visual/FileAction.hpp"

#include "KestCore/Engines/Visual/Modules/ImageRecipes.hpp"

namespace KestCore {

std::filesystem::path FileActions::run(FileAction action, const std::filesystem::path& input) {
    switch (action) {
    case FileAction::pngToJPEG: return ImageRecipes::pngToJPEG(input);
    }
    throw std::logic_error("unknown file action");
}

} // namespace KestCore
