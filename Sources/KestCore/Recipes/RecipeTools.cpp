/*
 * Carries out a recipe that names an outside program: finds the program, prepares one launch in
 * the staging folder and picks the arguments by tool name. Some tools are handed to a front
 * instead, which does the run or first prepares the input. Cancelling reaches a program as a token
 * when the query has one and as a polled query otherwise; fronts that need a token get one from
 * QueryToken, which polls on a thread of its own. The result may lie at the planned output or
 * elsewhere in the staging folder, so callers must use the returned path.
 */
#include "KestCore/Recipes/RecipeTools.hpp"

#include "KestCore/Platform/Files/SafeMove.hpp"
#include "KestCore/Platform/Base/WorkError.hpp"

#include <chrono>
#include <map>
#include <sys/stat.h>

namespace KestCore::RecipeTools {

namespace {

const std::string unsupportedText = "지원하지 않는 엔진이에요.";
const std::string svgTooBigText = "압축 데이터 오류 또는 해제 크기 초과(2GB)";

// Maps a recipe's extension to the format name ogr2ogr expects after "-f".
const std::map<std::string, std::string>& geoDrivers() {
    static const std::map<std::string, std::string> table{
        {"geojson", "GeoJSON"}, {"kml", "KML"}, {"gpx", "GPX"}, {"csv", "CSV"}};
    return table;
}

// ffmpeg's image-sequence writer reads "%" in its output name as a frame
// number pattern; doubled, it stands for itself.
std::string literalPattern(const std::string& path) {
    std::string out;
    for (char c : path) {
        out += c;
        if (c == '%') out += '%';
    }
    return out;
}

// Order matters to ffmpeg: options before "-i" apply to the input, those after it to the output,
// whose path comes last. The protocol list keeps an input that refers to other media, such as a
// playlist, from opening network addresses.
std::vector<std::string> ffmpegArguments(const Recipe& recipe, const fs::path& input, const fs::path& output) {
    std::vector<std::string> a{"-nostdin", "-v", "error", "-protocol_whitelist", "file,pipe", "-i", input.string()};
    const auto add = [&a](std::initializer_list<const char*> more) { a.insert(a.end(), more.begin(), more.end()); };
    const std::string& id = recipe.id;
    // Without a closing "?" the mapping is required, so a file with no audio stream fails. "-vn"
    // leaves out video such as cover art.
    if (recipe.group == "오디오") add({"-map", "0:a:0", "-vn"});
    if (recipe.group == "자막") add({"-map", "0:s:0"});
    if (recipe.group == "영상") {
        // The "?" in "0:a?" makes sound optional, so a silent video still converts. The frame,
        // muted, gif and apng recipes map no audio.
        add({"-map", "0:v:0"});
        if (id == "video-frame") add({"-frames:v", "1"});
        else if (id == "video-muted") add({"-an"});
        else if (recipe.ext != "gif" && recipe.ext != "apng") add({"-map", "0:a?"});

        if (id == "video-720" || id == "video-1080") {
            a.push_back("-vf");
            // Never enlarges, and keeps the height even: with 720, a height of 1080 gives 720 and
            // 481 gives 480. "-2" derives an even width in proportion. The inner quotes keep the
            // comma of min() from ending the filter.
            a.push_back("scale=-2:'trunc(min(" + std::string(id == "video-720" ? "720" : "1080") + ",ih)/2)*2'");
        } else if (id == "video-hevc") {
            // The "hvc1" tag is the form of HEVC in MP4 that Apple's players accept.
            add({"-c:v", "libx265", "-preset", "medium", "-crf", "27", "-tag:v", "hvc1", "-c:a", "aac"});
        } else if (id == "video-av1") {
            // A video bit rate of 0 lets the CRF value alone govern quality.
            add({"-c:v", "libaom-av1", "-cpu-used", "6", "-crf", "36", "-b:v", "0", "-c:a", "libopus"});
        }
    }
    if (id == "mp3-small") add({"-b:a", "128k"});
    if (id == "mp3-high") add({"-b:a", "320k"});
    if (recipe.ext == "m4r") add({"-c:a", "aac", "-f", "ipod"});
    a.push_back(id == "video-frame" ? literalPattern(output.string()) : output.string());
    return a;
}

// The two "text-" recipes name their filter and UTF-8 outright; for the rest the bare extension
// leaves the choice to soffice.
std::string officeFilter(const Recipe& recipe) {
    if (recipe.id == "text-txt") return "txt:Text (encoded):UTF8";
    if (recipe.id == "text-html") return "html:XHTML Writer File:UTF8";
    return recipe.ext;
}

// A file that does not exist yet counts as within the limit, as does one of exactly `limit` bytes.
bool passes(const fs::path& file, std::uintmax_t limit) {
    struct stat info {};
    return ::stat(file.c_str(), &info) == 0 && static_cast<std::uintmax_t>(info.st_size) > limit;
}

} // namespace

// An empty query starts no thread, and its token is never cancelled from here. Otherwise the query
// is called on the watcher thread, so it must be fit to run there.
QueryToken::QueryToken(CancelQuery query) : linked_(tokenOf(query)) {
    if (!query || linked_) return;
    watcher_ = std::jthread([this, query = std::move(query)](std::stop_token stop) {
        std::unique_lock hold(lock_);
        while (!stop.stop_requested()) {
            if (query()) {
                token_.cancel();
                return;
            }
            // The predicate is always false, so the wait ends after 50 ms or at once on a stop
            // request.
            wake_.wait_for(hold, stop, std::chrono::milliseconds(50), [] { return false; });
        }
    });
}

// The thread uses the token, lock and condition, so it must have ended before they are destroyed.
QueryToken::~QueryToken() {
    if (watcher_.joinable()) {
        watcher_.request_stop();
        watcher_.join();
    }
}

// Needs at least one input; apart from the archive front, which gets the whole call, only the
// first is used.
fs::path runTool(const WorkerCall& call, const Fronts& fronts, const Settings& settings) {
    const Recipe& recipe = call.recipe;
    const std::string& tool = recipe.tool;
    // Archives are read and written in process, with no program to find.
    if (tool == "bsdtar") {
        if (!fronts.archive) throw WorkError(unsupportedText);
        return fronts.archive(call);
    }
    const std::optional<fs::path> program = ExternalTools::executable(tool, settings.locator);
    if (!program) throw WorkError("이 작업에는 " + tool + " 엔진이 필요해요.");

    const fs::path& input = call.inputs.front();
    const std::string in = input.string();
    const fs::path& output = call.output;
    const std::string out = output.string();
    const fs::path& work = call.staging;
    const CancelQuery& cancelled = call.cancelled;

    ExternalTools::ToolLaunch launch;
    launch.program = *program;
    launch.workFolder = work;
    launch.tool = tool;
    // With a token to wait on, the program needs no looks at the query.
    launch.token = tokenOf(cancelled);
    if (!launch.token) launch.cancelled = [&cancelled] { return cancelled && cancelled(); };
    launch.limits = settings.limits;

    if (tool == "qpdf") {
        launch.run({"--stream-data=compress", "--recompress-flate", "--object-streams=generate", in, out});
    } else if (tool == "gzip") {
        if (recipe.id == "svgz") {
            launch.run({"-c", in}, output);
            return output;
        }
        bool tooBig = false;
        // Replaces the query with one that also watches the size of the growing output. `tooBig`
        // then tells the catch below whether the limit or the user stopped the run.
        launch.cancelled = [&] {
            if (cancelled && cancelled()) return true;
            tooBig = passes(output, settings.svgLimit);
            return tooBig;
        };
        try {
            launch.run({"-dc", in}, output);
        } catch (const CancelledError&) {
            if (tooBig) throw WorkError(svgTooBigText);
            throw;
        }
        // A program too quick for the watch is caught here.
        if (passes(output, settings.svgLimit)) throw WorkError(svgTooBigText);
    } else if (tool == "ogr2ogr") {
        auto driver = geoDrivers().find(recipe.ext);
        if (driver == geoDrivers().end()) throw WorkError(unsupportedText);
        // ogr2ogr takes the destination before the source. The coordinates are converted to WGS 84
        // longitude and latitude.
        launch.run({"-f", driver->second, "-t_srs", "EPSG:4326", out, in});
    } else if (tool == "assimp") {
        launch.run({"export", in, out});
    } else if (tool == "dwg2dxf") {
        launch.run({"-o", out, in});
    } else if (tool == "rsvg-convert") {
        if (!fronts.markup) throw WorkError(unsupportedText);
        launch.run({"-f", "png", "-o", out, fronts.markup(input, work).string()});
    } else if (tool == "ebook-convert") {
        // calibre follows a page's pictures, style sheets and links.
        if (!fronts.markup) throw WorkError(unsupportedText);
        launch.environment = calibreEnvironment(work);
        launch.run({fronts.markup(input, work).string(), out});
    } else if (tool == "ffmpeg") {
        launch.run(ffmpegArguments(recipe, input, output));
    } else if (tool == "rhwp") {
        // Drops "rhwp-", so "rhwp-export-svg" gives "export-svg". The min keeps substr from
        // throwing on a shorter id.
        const std::string sub = recipe.id.substr(std::min<std::size_t>(5, recipe.id.size()));
        if (sub == "import-pdf" || sub == "convert" || sub == "export-hwpx") launch.run({sub, in, out});
        else launch.run({sub, in, "-o", out});
    } else if (tool == "woff2_compress" || tool == "woff2_decompress") {
        // These programs write next to their input under a swapped extension, so a copy keeps the
        // result in the staging folder: "font.ttf" becomes "font.woff2".
        const fs::path copy = work / ("font" + input.extension().string());
        SafeMove::copy(input, copy);
        launch.run({copy.string()});
        return work / ("font." + recipe.ext);
    } else if (tool == "cwebp") {
        const std::string quality = std::to_string(call.options.quality);
        if (program->filename() == "kestrand-webp") {
            launch.run({in, out, quality});
        } else {
            const Recipe* png = Recipe::find("image-png");
            if (!png) throw WorkError("PNG 디코더가 필요해요.");
            RunOptions options = call.options;
            // The nested PNG run must leave its file in the staging folder, not in the user's
            // destination, hence the changed copy of the options.
            options.destination = work;
            const fs::path made = png->run({input}, options, cancelled);
            launch.run({"-quiet", "-q", quality, made.string(), "-o", out});
        }
    } else if (tool == "soffice") {
        if (!fronts.office) throw WorkError(unsupportedText);
        QueryToken watch(cancelled);
        const fs::path made = fronts.office(input, recipe.ext, officeFilter(recipe), work, watch.token());
        // The result takes the input's stem whatever name the front chose: "report.docx" to pdf
        // gives "report.pdf".
        const fs::path result = work / (input.stem().string() + "." + recipe.ext);
        if (made != result) fs::rename(made, result);
        return result;
    } else if (tool == "pandoc") {
        if (!fronts.pandoc) throw WorkError(unsupportedText);
        QueryToken watch(cancelled);
        fronts.pandoc(*program, input, output, work, watch.token());
    } else {
        throw WorkError(unsupportedText);
    }
    return output;
}

} // namespace KestCore::RecipeTools
