/*
 * Chooses the kind of worker for a recipe and keeps the process-wide set of worker functions. The
 * set is never changed in place: installing swaps a shared pointer under a lock, so a caller
 * holding the earlier set can finish with it.
 */
#include "KestCore/Recipes/RecipeWorkers.hpp"

#include "KestCore/Recipes/Route.hpp"

#include <mutex>
#include <string_view>

namespace KestCore {

namespace {

std::mutex slotLock;

// Callers must hold `slotLock` while they use the reference.
std::shared_ptr<const RecipeWorkers>& slot() {
    static std::shared_ptr<const RecipeWorkers> workers = std::make_shared<const RecipeWorkers>();
    return workers;
}

// If this drops the last owner of the old set, its functions are destroyed under the lock, so
// their destructors must not ask for the current set.
void put(std::shared_ptr<const RecipeWorkers> workers) {
    const std::lock_guard lock(slotLock);
    slot() = std::move(workers);
}

bool oneOf(std::string_view id, std::initializer_list<std::string_view> list) {
    for (std::string_view item : list)
        if (item == id) return true;
    return false;
}

} // namespace

// The pointer leads into this set, so the caller must keep the set alive while using it.
const RecipeWorkers::Worker* RecipeWorkers::worker(RecipeWorker kind) const {
    switch (kind) {
    case RecipeWorker::drawings: return &drawings;
    case RecipeWorker::unpack: return &unpack;
    case RecipeWorker::photosPDF: return &photosPDF;
    case RecipeWorker::renderImage: return &renderImage;
    case RecipeWorker::renderPDF: return &renderPDF;
    case RecipeWorker::structured: return &structured;
    case RecipeWorker::writeJSON: return &writeJSON;
    case RecipeWorker::route:
    case RecipeWorker::tool: return nullptr;
    }
    return nullptr;
}

std::shared_ptr<const RecipeWorkers> RecipeWorkers::current() {
    const std::lock_guard lock(slotLock);
    return slot();
}

void RecipeWorkers::install(RecipeWorkers workers) { put(std::make_shared<const RecipeWorkers>(std::move(workers))); }

// The earlier set is saved before the new one goes in. Scopes must end in reverse order, or an
// older set comes back.
RecipeWorkers::Scope::Scope(RecipeWorkers workers) : previous_(current()) { install(std::move(workers)); }

RecipeWorkers::Scope::~Scope() { put(std::move(previous_)); }

RecipeWorker workerFor(const Recipe& recipe) {
    const std::string_view id = recipe.id;
    // The first match wins, so order matters: "pdf-docx" is in the PDF group with no tool and
    // would otherwise go to the PDF renderer.
    if (Route::find(id)) return RecipeWorker::route;
    if (oneOf(id, {"dxf-svg", "gcode-svg"})) return RecipeWorker::drawings;
    if (id == "unpack") return RecipeWorker::unpack;
    if (id == "photos-pdf") return RecipeWorker::photosPDF;
    if (recipe.group == "이미지" && recipe.tool.empty()) return RecipeWorker::renderImage;
    if (recipe.group == "PDF" && recipe.tool.empty()) return RecipeWorker::renderPDF;
    if (oneOf(id, {"slides-md", "sheet-csv", "epub-text", "csv-json", "tsv-json", "json-csv", "geo-points",
                   "geo-coordinates", "mesh-stl", "mesh-ply"}))
        return RecipeWorker::structured;
    // Must follow the id list above, which claims "json-csv" from this same group.
    if (recipe.group == "데이터") return RecipeWorker::writeJSON;
    return RecipeWorker::tool;
}

} // namespace KestCore
