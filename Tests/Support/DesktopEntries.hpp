#pragma once
// Application entries of the desktop made in a test home: each entry's program is a
// small script that appends the words it was started with to a log, so a test sees
// what the desktop launched and with which files.
#include "Support/TestSupport.hpp"

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <utility>

namespace KestTest {

struct DesktopEntries {
    explicit DesktopEntries(std::filesystem::path home) : home(std::move(home)) {}
    std::filesystem::path home;
    std::filesystem::path folder() const { return home / ".local/share/applications"; }
    std::filesystem::path log() const { return home / "launched.log"; }

    // <id>.desktop, named `name`, opening `mimeTypes` ("image/png;inode/directory;"). The
    // folder's mimeinfo.cache, which the desktop's database tool keeps and GIO reads for
    // the applications of a type, lists it too.
    std::filesystem::path add(const std::string& id, const std::string& name, const std::string& mimeTypes,
                              const std::string& extraLines = "") {
        std::filesystem::create_directories(folder());
        const std::filesystem::path script = home / ("bin/" + id);
        std::filesystem::create_directories(script.parent_path());
        std::ofstream(script) << "#!/bin/sh\nprintf '" << id << " %s\\n' \"$@\" >> " << quoted(log()) << "\n";
        std::filesystem::permissions(script, std::filesystem::perms::owner_all);
        const std::filesystem::path entry = folder() / (id + ".desktop");
        std::ofstream(entry) << "[Desktop Entry]\nType=Application\nName=" << name << "\nExec=" << script.string()
                             << " %f\nMimeType=" << mimeTypes << "\n"
                             << extraLines;
        std::stringstream types(mimeTypes);
        for (std::string type; std::getline(types, type, ';');)
            if (!type.empty()) byType[type] += id + ".desktop;";
        std::ofstream cache(folder() / "mimeinfo.cache");
        cache << "[MIME Cache]\n";
        for (const auto& [type, ids] : byType) cache << type << "=" << ids << "\n";
        return entry;
    }
    // The default application of each type, as the user's mimeapps.list names it.
    void setDefault(const std::string& mimeType, const std::string& id) const {
        std::filesystem::create_directories(home / ".config");
        std::ofstream(home / ".config/mimeapps.list", std::ios::app)
            << "[Default Applications]\n" << mimeType << "=" << id << ".desktop\n";
    }
    std::string launched() const { return readText(log()); }

    std::map<std::string, std::string> byType;
};

} // namespace KestTest
