/*
 * Turns the arguments of the `--` command line into runs of one recipe and returns the exit
 * status. Listing and usage answers leave early. A conversion reads all its arguments first, so a
 * bad option ends with 2 before any recipe has started. The files are then split into runs that
 * share one set of options and one cancel token, and each result's path is printed as its run
 * ends. A run that throws is reported and the next one still starts, while a cancel ends the loop.
 */
#include "Kestrand/Start/CommandLineMode.hpp"

#include "KestCore/Platform/Processes/CancelToken.hpp"
#include "KestCore/Platform/Text/Numbers.hpp"
#include "KestCore/Recipes/Recipe.hpp"
#include "KestCore/SystemKit/CLI/CLIInterrupt.hpp"

#include <exception>
#include <optional>

namespace Kestrand::CommandLineMode {

using namespace KestCore;

namespace {

void usage(CLIOutput& output) {
    output.out("Kestrand --list");
    output.out("Kestrand --convert ACTION [--output DIRECTORY] [--pages 1-3,5] [--pixels 1600] [--quality 90] "
               "[--crop x,y,width,height] -- FILE ...");
}

// Both bounds are inclusive and nothing is clamped: with 1 and 100, "100" passes while "0" and
// "101" give nullopt, as does text that does not parse.
std::optional<int64_t> wholeNumber(const std::string& text, int64_t low, int64_t high) {
    auto value = Numbers::parseInteger(text);
    if (!value || *value < low || *value > high) return std::nullopt;
    return value;
}

// Cuts the text at its commas. "10,20,300,400" finds commas at 2, 5 and 9, so the pieces start at
// 0, 3, 6 and 10, and the last one has no comma after it and ends the loop.
std::optional<CropRegion> cropRegion(const std::string& text) {
    std::vector<double> parts;
    std::size_t start = 0;
    for (;;) {
        std::size_t comma = text.find(',', start);
        // With no comma left the count is npos, which makes substr take the rest. After a trailing
        // comma start equals the text's length, which substr still accepts.
        auto value = Numbers::parseDouble(text.substr(start, comma == std::string::npos ? comma : comma - start));
        if (!value) return std::nullopt;
        parts.push_back(*value);
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    // The count is checked only after the loop, so "1,2,3" and "1,2,3,4,5" are both refused here.
    if (parts.size() != 4) return std::nullopt;
    return CropRegion{parts[0], parts[1], parts[2], parts[3]};
}

// A file named on the command line, absolute and lexically normal, so that
// a name such as "-o.mp4" can never reach a program as an option.
fs::path fileArgument(const std::string& text) { return fs::absolute(fs::path(text)).lexically_normal(); }

} // namespace

int run(const std::vector<std::string>& arguments, CLIOutput& output) {
    if (arguments.size() == 1 && arguments.front() == "--list") {
        for (const auto& recipe : Recipe::catalog()) {
            std::string state = recipe.available() ? "ready" : "needs " + recipe.tool;
            // One line per recipe with four columns parted by tabs, the id that `--convert` takes
            // being the first.
            output.out(recipe.id + "\t" + recipe.group + "\t" + recipe.name + "\t" + state);
        }
        return 0;
    }
    // The size is tested first, so front() is never called on an empty list. A conversion needs at
    // least three arguments: `--convert`, the action and a file.
    if (arguments.size() < 3 || arguments.front() != "--convert") {
        usage(output);
        // A lone `--help` asked for the usage and counts as success; whatever else lands here is a
        // usage error.
        return arguments.size() == 1 && arguments.front() == "--help" ? 0 : 2;
    }
    const Recipe* recipe = Recipe::find(arguments[1]);
    if (!recipe) {
        usage(output);
        return 2;
    }

    RunOptions options;
    // Said before the result's path, so that the path stays the last line of its run.
    options.notice = [&output](const std::string& note) { output.err(note); };
    std::vector<fs::path> files;
    bool onlyFiles = false;
    for (std::size_t i = 2; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        // rfind at position 0 is a prefix test, so "-o.mp4" with its single dash is a file. This
        // comes before the test for "--", so once that has been seen, a second "--" or a "--crop"
        // is a file name too.
        if (onlyFiles || argument.rfind("--", 0) != 0) {
            files.push_back(fileArgument(argument));
            continue;
        }
        if (argument == "--") {
            onlyFiles = true;
            continue;
        }
        // Each option from here on takes a value. Without this test the ++i below would read past
        // the end when an option comes last.
        if (i + 1 >= arguments.size()) return 2;
        const std::string& value = arguments[++i];
        if (argument == "--output") {
            options.destination = fileArgument(value);
        } else if (argument == "--crop") {
            auto crop = cropRegion(value);
            if (!crop) return 2;
            options.crop = *crop;
        } else if (argument == "--pages") {
            // Kept as text; unlike the numbers and the crop, it is not parsed here.
            options.pages = value;
        } else if (argument == "--pixels") {
            auto pixels = wholeNumber(value, 1, 8192);
            if (!pixels) return 2;
            options.pixels = *pixels;
        } else if (argument == "--quality") {
            auto quality = wholeNumber(value, 1, 100);
            if (!quality) return 2;
            options.quality = *quality;
        } else {
            return 2;
        }
    }
    // Three arguments can still hold no file, as in `--convert ACTION --`.
    if (files.empty()) return 2;

    // With files a, b and c, a grouped recipe gets the single run {a, b, c}, any other the three
    // runs {a}, {b} and {c}.
    std::vector<std::vector<fs::path>> runs;
    if (recipe->grouped) runs.push_back(files);
    else
        for (const auto& file : files) runs.push_back({file});

    // An interrupt cancels the running recipe, which then stops its program
    // and removes its staging before the process ends by the signal.
    auto token = std::make_shared<CancelToken>();
    CLIInterrupt::Scope scope(token);
    // The query holds a bare pointer. The shared token declared above lives until run() returns,
    // so it outlasts every recipe call that asks it.
    CancelQuery cancelled = TokenQuery{token.get()};
    bool failed = false;
    for (const auto& inputs : runs) {
        // Asked before each run, so a cancel that arrives between two files starts no further one.
        // Paths already printed stay printed.
        if (token->isCancelled()) return 1;
        try {
            output.out(recipe->run(inputs, options, cancelled, [](double) {}).string());
        } catch (const std::exception& error) {
            output.err(error.what());
            // Remembered rather than returned: if the second of three runs throws, the third still
            // runs and the status is 1.
            failed = true;
        }
    }
    return failed ? 1 : 0;
}

} // namespace Kestrand::CommandLineMode
