#pragma once
// The tests' xdnd-source in the background (Tests/Tools/XdndSource.cpp), and what it has printed
// so far: "ready" once its window shows, "drag copy" or "drag none" when its drag ends. A test
// names KEST_XDND_SOURCE in its own file, so that the build hands it the program's path.
#include "QtSupport/X11Desktop.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace KestTest {

struct DragSource {
    Background program;
    std::string printed;

    DragSource(const std::string& path, std::vector<std::string> arguments)
        : program(
              [&] {
                  arguments.insert(arguments.begin(), path);
                  return arguments;
              }(),
              {}, {}, true) {
        if (program.out >= 0) ::fcntl(program.out, F_SETFL, O_NONBLOCK);
    }
    // Whether `line` has been printed as a whole line.
    bool said(const std::string& line) {
        char buffer[256];
        for (ssize_t n; program.out >= 0 && (n = ::read(program.out, buffer, sizeof buffer)) > 0;)
            printed.append(buffer, std::size_t(n));
        return printed.find(line + "\n") != std::string::npos;
    }
    bool ended() { return said("drag copy") || said("drag none"); }
};

} // namespace KestTest
