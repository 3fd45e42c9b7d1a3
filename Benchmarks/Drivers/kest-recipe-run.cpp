// The recipe runner for the benchmark scripts:
//   kest-recipe-run run RECIPE DESTINATION FILE...   runs a recipe, prints the placed path
//   kest-recipe-run overhead RUNS FILE                 µs a run adds to a worker that writes one byte
//   kest-recipe-run availability PASSES                µs one availability pass over the catalogue takes
#include "KestCore/Catalog/RecipeSetup.hpp"
#include "KestCore/Recipes/ArchiveRows.hpp"
#include "KestCore/Recipes/Recipe.hpp"
#include "KestCore/Recipes/RecipeWorkers.hpp"

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <unistd.h>

using namespace KestCore;
using Clock = std::chrono::steady_clock;

namespace {

// Keeps the fraction, so dividing a total by the number of runs does not round short times down to
// zero.
double microseconds(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

// Returns the exit code 2, so a caller can print the text and leave main in one statement.
int usage() {
    std::cerr << "usage: kest-recipe-run run RECIPE DESTINATION FILE... | overhead RUNS FILE | availability PASSES\n";
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) return usage();
    const std::string mode = argv[1];
    // Comes before the runTool test and the recipe lookups below, which both see the state it
    // leaves.
    RecipeSetup::install();
    // Without the outside-program dispatch, the archive rows are run directly.
    std::optional<RecipeWorkers::Scope> archiveRows;
    // Only a missing runTool is filled in. The current workers are copied first, so the others
    // stay as they were, and the scope sits in an optional outside this block so that it lives
    // until main ends.
    if (!RecipeWorkers::current()->runTool) {
        RecipeWorkers workers = *RecipeWorkers::current();
        workers.runTool = [](const WorkerCall& call) { return ArchiveRows::run(call); };
        archiveRows.emplace(std::move(workers));
    }
    try {
        if (mode == "run" && argc >= 5) {
            const Recipe* recipe = Recipe::find(argv[2]);
            if (!recipe) return usage();
            RunOptions options;
            options.destination = fs::path(argv[3]);
            // At least five arguments means at least one input here; with argc 6 the vector holds
            // two paths.
            std::vector<fs::path> inputs(argv + 4, argv + argc);
            std::cout << recipe->run(inputs, options).string() << "\n";
            return 0;
        }
        if (mode == "overhead" && argc == 4) {
            const int runs = std::stoi(argv[2]);
            const fs::path input = argv[3];
            const auto write = [](const fs::path& to) { std::ofstream(to, std::ios::binary) << 'x'; };
            // Starts from a fresh set rather than the current one, with an image worker that
            // writes a single byte, so nearly all the time measured is the run's own.
            RecipeWorkers workers;
            workers.renderImage = [&](const WorkerCall& call) { write(call.output); };
            const RecipeWorkers::Scope scope(workers);
            const Recipe& recipe = *Recipe::find("image-png");
            // The process id keeps two benchmarks running at once out of each other's folder.
            const fs::path out = fs::temp_directory_path() / ("kest-recipe-overhead-" + std::to_string(::getpid()));
            fs::create_directories(out);
            RunOptions options;
            options.destination = out;
            auto start = Clock::now();
            // Each result is removed inside the timed loop, and the bare loop below removes its
            // file too, so that cost largely cancels out in the difference. With 250 us here and
            // 40 us bare, the overhead is 210 us.
            for (int i = 0; i < runs; ++i) fs::remove(recipe.run({input}, options));
            const double viaRunner = microseconds(Clock::now() - start) / runs;
            start = Clock::now();
            for (int i = 0; i < runs; ++i) {
                write(out / "bare.png");
                fs::remove(out / "bare.png");
            }
            const double bare = microseconds(Clock::now() - start) / runs;
            fs::remove_all(out);
            std::printf("run %.1f us, worker alone %.1f us, overhead %.1f us a run\n", viaRunner, bare,
                        viaRunner - bare);
            return 0;
        }
        if (mode == "availability" && argc == 3) {
            const int passes = std::stoi(argv[2]);
            int ready = 0;
            const auto start = Clock::now();
            // Adds up over all passes, hence the division when printing: 3 passes with 40
            // available recipes each give 120, printed as 40.
            for (int i = 0; i < passes; ++i)
                for (const Recipe& recipe : Recipe::catalog()) ready += recipe.available();
            std::printf("%zu recipes, %d available, %.1f us a pass\n", Recipe::catalog().size(), ready / passes,
                        microseconds(Clock::now() - start) / passes);
            return 0;
        }
    } catch (const std::exception& error) {
        // A count that std::stoi cannot read also ends here, with exit code 1 instead of the usage
        // code 2.
        std::cerr << error.what() << "\n";
        return 1;
    }
    // Reached by an unknown mode and by a known one with the wrong number of arguments, such as
    // run without a file.
    return usage();
}
