/*
 * Supplies the status, the shared instances and the descriptive facts of the drawing, map and mesh
 * engines. Each engine's facts() feeds its constructor, and ListedEngine::status later searches
 * for the programs named there. Conversion is refused for all of them in one place.
 */
#include "KestCore/Engines/Visual/CAD/CADEngines.hpp"

#include "KestCore/Engines/Visual/VisualError.hpp"
#include "KestCore/Engines/Visual/Raster/VisualSupport.hpp"

namespace KestCore {

EngineStatus ListedEngine::status() const {
    // Searches anew on every call and stops at the first program not found. An engine with an
    // empty list needs none and is ready.
    for (const std::string& program : facts_.programs)
        if (!VisualKit::tool({program}, locator_)) return EngineStatus::missing(facts_.package, facts_.missingText);
    return EngineStatus::ready();
}

// Ignores the request and throws, so a direct call fails visibly instead of returning an empty
// result.
std::vector<fs::path> ListedEngine::convert(const ConvertRequest&, const ProgressAction&, CancelToken&) const {
    throw VisualError(noConversionText);
}

// The static local is built once, on the first call and safely across threads, with the default
// ProgramLocator; later calls share that object.
#define KEST_SHARED(Type)                                                                                              \
    std::shared_ptr<const Type> Type::shared() {                                                                       \
        static const std::shared_ptr<const Type> engine = std::make_shared<const Type>();                              \
        return engine;                                                                                                 \
    }

KEST_SHARED(DXFEngine)
KEST_SHARED(DWGEngine)
KEST_SHARED(DXFToDWGEngine)
KEST_SHARED(GCodeEngine)
KEST_SHARED(GeoEngine)
KEST_SHARED(OGREngine)
KEST_SHARED(MeshEngine)
KEST_SHARED(ReliefEngine)
KEST_SHARED(AssimpMeshEngine)

#undef KEST_SHARED

ListedEngine::Facts DXFEngine::facts() { return {"visual.cad.dxf", "도면 (DXF)", {}}; }

// LibreDWG has no Debian package; its programs are placed in the Engines folder.
ListedEngine::Facts DWGEngine::facts() {
    // In the order of Facts: id, name, programs, install-hint key, text shown when a program is
    // missing.
    return {"visual.cad.dwg", "도면 (DWG)", {"dwg2dxf"}, "libredwg", "설치 필요: LibreDWG의 dwg2dxf가 없어요."};
}

ListedEngine::Facts DXFToDWGEngine::facts() {
    return {
        "visual.cad.dxf2dwg", "도면 (DXF → DWG)", {"dxf2dwg"}, "libredwg", "설치 필요: LibreDWG의 dxf2dwg가 없어요."};
}

// Package and text stay null here, which is fine as long as the program list is empty: status()
// reads them only for a missing program.
ListedEngine::Facts GCodeEngine::facts() { return {"visual.gcode", "G코드 미리보기", {}}; }

ListedEngine::Facts GeoEngine::facts() { return {"visual.geo", "지도 (기본)", {}}; }

ListedEngine::Facts OGREngine::facts() {
    return {"visual.geo.ogr", "지도 (GDAL)", {"ogr2ogr"}, "gdal", "설치 필요: GDAL(ogr2ogr)이 설치되어 있지 않아요."};
}

ListedEngine::Facts MeshEngine::facts() { return {"visual.mesh", "3D 모델", {}}; }

ListedEngine::Facts ReliefEngine::facts() { return {"visual.relief", "이미지 → 3D 부조", {}}; }

ListedEngine::Facts AssimpMeshEngine::facts() {
    return {
        "visual.mesh.assimp", "3D 모델 (Assimp)", {"assimp"}, "assimp", "설치 필요: Assimp가 설치되어 있지 않아요."};
}

} // namespace KestCore
