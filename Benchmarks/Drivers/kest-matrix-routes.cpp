// What it drives: the conversion matrix script asks it which conversions the
// planner offers, so the script tries exactly what the application would.
//   kest-matrix-routes            one line per readable format and target:
//                                 FROM FAMILY TARGET TARGET-FAMILY HOPS READY ROUTE (tab-separated)
// READY is 1 when every engine of the route is available now; ROUTE names the
// formats and engines of each hop. Targets the planner finds only with a
// missing engine are listed too, with READY 0.
#include "KestCore/Catalog/EngineCatalog.hpp"
#include "KestCore/Kernel/Library/Preset.hpp"

#include <cstdio>
#include <exception>
#include <set>
#include <string>

using namespace KestCore;

int main(int argc, char**) {
    if (argc != 1) {
        std::fprintf(stderr, "usage: kest-matrix-routes\n");
        return 2;
    }
    try {
        auto registry = EngineCatalog::standard();
        const RoutePlanner planner = registry->planner();
        const std::set<std::string> available = registry->snapshot().availableIDs();
        for (const auto& format : FormatRegistry::shared().formats()) {
            const std::string family(FormatFamilies::raw(format.family));
            for (const auto& target : planner.targets(format.id, EdgeMode::convert)) {
                // Asked as `Kestrand convert --to TARGET` asks: a picture's text is recognised.
                Preset preset;
                preset.target = target;
                const PlannerTarget asked = plannerTarget(preset, format.id);
                auto ready = planner.plan(format.id, asked.format, asked.mode, available);
                auto route = ready ? ready : planner.plan(format.id, asked.format, asked.mode);
                if (!route) continue;
                std::string steps;
                for (const auto& step : route->steps)
                    steps += (steps.empty() ? "" : " ") + step.edge.from.raw + ">" + step.edge.to.raw + "@" +
                             step.engineID();
                auto targetFamily = FormatRegistry::shared().familyOf(target);
                std::printf("%s\t%s\t%s\t%s\t%d\t%d\t%s\n", format.id.raw.c_str(), family.c_str(), target.raw.c_str(),
                            targetFamily ? std::string(FormatFamilies::raw(*targetFamily)).c_str() : "-",
                            route->hops(), ready ? 1 : 0, steps.c_str());
            }
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "kest-matrix-routes: %s\n", error.what());
        return 1;
    }
    return 0;
}
