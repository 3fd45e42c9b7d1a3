#pragma once
// The drawing, geodata and 3-D mesh engines. They stand in the engine list
// with a true status, but offer no conversions yet: the quick actions carry
// the CAD, map and mesh work, so the planner never picks one of these.
#include "KestCore/Kernel/Model/TableEngine.hpp"
#include "KestCore/Platform/Processes/ProgramLocator.hpp"

#include <memory>
#include <string>
#include <vector>

namespace KestCore {

// An engine without edges: id, name and the outside programs it would run
// (none for a built-in one). Its convert() refuses, since no route leads here.
class ListedEngine : public TableEngine {
public:
    struct Facts {
        const char* id;
        const char* name;
        std::vector<std::string> programs; // every one must be found; empty: built in
        const char* package = nullptr;     // install-hint key
        const char* missingText = nullptr;
    };

    ListedEngine(Facts facts, ProgramLocator locator)
        : TableEngine(facts.id, facts.name), facts_(std::move(facts)), locator_(std::move(locator)) {}

    EngineStatus status() const override;
    std::vector<fs::path> convert(const ConvertRequest& request, const ProgressAction& progress,
                                  CancelToken& cancel) const override;

    static constexpr const char* noConversionText = "이 엔진은 아직 변환을 제공하지 않아요.";

private:
    Facts facts_;
    ProgramLocator locator_;
};

// One class per engine, each with its one shared value; `facts()` also serves
// tests that look for the programs somewhere else.
#define KEST_LISTED_ENGINE(Type)                                                                                       \
    class Type : public ListedEngine {                                                                                 \
    public:                                                                                                            \
        static ListedEngine::Facts facts();                                                                            \
        static std::shared_ptr<const Type> shared();                                                                   \
        explicit Type(ProgramLocator locator = ProgramLocator()) : ListedEngine(facts(), std::move(locator)) {}        \
    };

KEST_LISTED_ENGINE(DXFEngine)
KEST_LISTED_ENGINE(DWGEngine)
KEST_LISTED_ENGINE(DXFToDWGEngine)
KEST_LISTED_ENGINE(GCodeEngine)
KEST_LISTED_ENGINE(GeoEngine)
KEST_LISTED_ENGINE(OGREngine)
KEST_LISTED_ENGINE(MeshEngine)
KEST_LISTED_ENGINE(ReliefEngine)
KEST_LISTED_ENGINE(AssimpMeshEngine)

#undef KEST_LISTED_ENGINE

} // namespace KestCore
