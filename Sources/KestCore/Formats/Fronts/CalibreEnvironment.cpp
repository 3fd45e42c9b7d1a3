/*
 * Keeps the e-book converter inside its scratch folder by redirecting three environment variables;
 * failing to create the configuration folder throws std::filesystem::filesystem_error.
 */
#include "KestCore/Formats/Fronts/CalibreEnvironment.hpp"

namespace KestCore {

std::vector<std::pair<std::string, std::string>> calibreEnvironment(const std::filesystem::path& scratch) {
    const std::filesystem::path config = scratch / "calibre-config";
    std::filesystem::create_directories(config);
    return {{"CALIBRE_CONFIG_DIRECTORY", config.string()},
            {"CALIBRE_TEMP_DIR", scratch.string()},
            {"HOME", scratch.string()}};
}

} // namespace KestCore
