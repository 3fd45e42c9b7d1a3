#pragma once
// The menu tests' way to run menukit-render and read back its pictures, which stay under
// build/test-artefacts/menukit/ to be looked at. Needs KEST_MENUKIT_RENDER from the build.
#include "KestCore/Platform/Base/Geometry.hpp"
#include "KestCore/Platform/Processes/ProcessRunner.hpp"
#include "Support/TestSupport.hpp"

#include <QColor>
#include <QImage>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace MenuRenderRun {

inline std::filesystem::path artefact(const std::string& name) {
    return KestTest::artefact("menukit", name);
}

inline KestCore::ProcessResult render(const std::vector<std::string>& arguments) {
    KestCore::ProcessRequest request;
    request.program = KEST_MENUKIT_RENDER;
    request.arguments = arguments;
    request.standardOutput = KestCore::ProcessStream::captured();
    request.standardError = KestCore::ProcessStream::captured();
    request.timeout = KestCore::Milliseconds{60000};
    return KestCore::runProcess(request);
}

// The picture's pixel at a point of menu space, given the box the tool drew (its summary
// line), its 12-point margin and its scale.
inline QColor pixelAt(const QImage& image, const KestCore::Rect& box, double scale,
                      KestCore::Point p) {
    return image.pixelColor(int((p.x - box.minX() + 12) * scale), int((p.y - box.minY() + 12) * scale));
}

// The box in the tool's summary line ("…, bounds X Y W H").
inline std::optional<KestCore::Rect> summaryBounds(const std::string& out) {
    const auto at = out.find("bounds ");
    double x, y, w, h;
    if (at == std::string::npos || std::sscanf(out.c_str() + at, "bounds %lf %lf %lf %lf", &x, &y, &w, &h) != 4)
        return std::nullopt;
    return KestCore::Rect(x, y, w, h);
}

inline bool isFill(QColor c) { return c.blue() > 150 && c.red() < 140; } // the items' blue

} // namespace MenuRenderRun
