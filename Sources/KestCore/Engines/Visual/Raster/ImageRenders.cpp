/*
 * Carries out the single-image actions in two separate paths. renderHere checks and decodes the
 * input, applies the edit named by the render's id, and writes to the path it was given, as text,
 * SVG, PDF or an encoded image. pngToJPEGHere makes its own checks, writes a temporary file next
 * to the input and renames it to the first free name. Both use flattened to get opaque pixels, but
 * they report failures differently: the first mainly as WorkError with a text for the user, the
 * second mainly as ConversionError with a kind.
 */
#include "KestCore/Engines/Visual/Raster/ImageRenders.hpp"

#include "KestCore/Engines/Visual/FileAction.hpp"
#include "KestCore/Engines/Visual/Raster/BackgroundRemoval.hpp"
#include "KestCore/Engines/Visual/Raster/ImageReaders.hpp"
#include "KestCore/Engines/Visual/Raster/ImageRecipes.hpp"
#include "KestCore/Engines/Visual/Raster/ImageWriter.hpp"
#include "KestCore/Engines/Visual/Raster/VisualSupport.hpp"
#include "KestCore/Formats/Fronts/TextRecognition.hpp"
#include "KestCore/Platform/Files/FileIO.hpp"
#include "KestCore/Platform/Files/SafeMove.hpp"
#include "KestCore/Platform/Base/WorkError.hpp"
#include "KestCore/Platform/Text/Base64.hpp"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace KestCore::ImageRecipes {

namespace {

// Lets x + width pass 1 by a rounding error: 1.0000005 is accepted, and the overshoot is cut off
// at the picture's edge.
constexpr double edgeTolerance = 1.000001;
constexpr int printDPI = 300;

const char* const regionText = "자를 영역을 선택하세요.";
const char* const cannotSaveText = "이 컴퓨터에서 이 형식을 저장할 수 없어요.";

// Written in place, not through a temporary: the staging folder is the runner's.
void writeText(const fs::path& file, const std::string& text) {
    // The mode applies only when the file is created here; an existing file is emptied and keeps
    // its permissions.
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) throw FileError(FileIO::describe(file, errno), errno);
    const int error = FileIO::writeAll(fd, text);
    // A failed close can be the first sign of lost data, so it counts as a failed write. An
    // earlier write error takes precedence and is thrown below, after the descriptor is closed.
    if (::close(fd) != 0 && error == 0) throw FileError(FileIO::describe(file, errno), errno);
    if (error != 0) throw FileError(FileIO::describe(file, error), error);
}

// vips failures and allocation failures of one step, as that step's message.
template <typename Step> vips::VImage step(const char* message, Step work) {
    // vips computes pixels lazily, so this catches failures in building the operation, and pixel
    // failures only when `work` ends in copy_memory. Otherwise they surface in whichever later
    // step reads the pixels.
    try {
        return work();
    } catch (const vips::VError&) {
        throw WorkError(message);
    } catch (const std::bad_alloc&) {
        throw WorkError(message);
    }
}

vips::VImage cropRegion(const vips::VImage& image, const std::optional<Region>& crop) {
    if (!crop) throw WorkError(regionText);
    const Region& r = *crop;
    // Must come before the range checks: a NaN in x or y makes each comparison there false and
    // would slip through.
    for (double v : {r.x, r.y, r.width, r.height})
        if (!std::isfinite(v)) throw WorkError(regionText);
    if (!(r.width > 0) || !(r.height > 0) || r.x < 0 || r.y < 0 || r.x + r.width > edgeTolerance ||
        r.y + r.height > edgeTolerance)
        throw WorkError(regionText);
    const double W = image.width(), H = image.height();
    // Rounded outwards to whole pixels, then kept inside the picture.
    const double left = std::max(0.0, std::floor(r.x * W)), top = std::max(0.0, std::floor(r.y * H));
    const double right = std::min(W, std::ceil((r.x + r.width) * W));
    const double bottom = std::min(H, std::ceil((r.y + r.height) * H));
    // The tolerance allows an empty result: x = 1 with width 0.0000005 passes the checks, yet left
    // and right both land on W.
    if (right <= left || bottom <= top) throw WorkError("선택 영역을 자를 수 없어요.");
    return step("선택 영역을 자를 수 없어요.",
                [&] { return image.extract_area(int(left), int(top), int(right - left), int(bottom - top)); });
}

// Takes the centre. For 1001 x 600 the side is 600 and the left offset 401 / 2 = 200, so the odd
// column is lost on the right.
vips::VImage square(const vips::VImage& image) {
    const int side = std::min(image.width(), image.height());
    return step("자르기 실패", [&] {
        return image.extract_area((image.width() - side) / 2, (image.height() - side) / 2, side, side);
    });
}

std::string pngBytes(const vips::VImage& image) {
    ImageOptions plain;
    plain.stripMetadata = true;
    try {
        return ImageWriter::encode(image, "png", 1.0, plain, {});
    } catch (const VisualError&) {
        throw WorkError("PNG 인코딩 실패");
    }
}

// The PNG is embedded in the text, so the SVG needs no second file, though Base64 makes it a third
// larger: 3 MB become 4 MB. Only numbers and Base64 are inserted, so nothing needs XML escaping.
void writeSVG(const vips::VImage& image, const fs::path& output) {
    const std::string text = "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
                             "width=\"" +
                             std::to_string(image.width()) + "\" height=\"" + std::to_string(image.height()) +
                             "\"><image width=\"100%\" height=\"100%\" xlink:href=\"data:image/png;base64," +
                             Base64::encode(pngBytes(image)) + "\"/></svg>";
    writeText(output, text);
}

// vips turns clockwise, so a left turn is 270 degrees. Other ids give nothing, and renderHere then
// skips the step.
std::optional<VipsAngle> quarterTurn(const std::string& id) {
    if (id == "rotate-right") return VIPS_ANGLE_D90;
    if (id == "rotate-left") return VIPS_ANGLE_D270;
    return std::nullopt;
}

std::optional<VipsDirection> mirror(const std::string& id) {
    if (id == "flip-h") return VIPS_DIRECTION_HORIZONTAL;
    if (id == "flip-v") return VIPS_DIRECTION_VERTICAL;
    return std::nullopt;
}

// Opaque 8-bit sRGB, transparent parts white; one grey band when asked.
vips::VImage flattened(const vips::VImage& image, bool grey) {
    try {
        // Conversion comes first so that 255 means white on the 8-bit scale, and alpha is blended
        // before the grey step, so that transparent parts turn white there too.
        vips::VImage x = ImageLayer::toSRGB8(image);
        if (x.has_alpha()) x = x.flatten(vips::VImage::option()->set("background", 255));
        if (grey) x = x.colourspace(VIPS_INTERPRETATION_B_W);
        if (x.bands() > (grey ? 1 : 3)) x = x.extract_band(0, vips::VImage::option()->set("n", grey ? 1 : 3));
        // Forces the whole computation inside this try, so decode errors are caught here and later
        // steps read finished pixels.
        return x.cast(VIPS_FORMAT_UCHAR).copy_memory();
    } catch (const std::bad_alloc&) {
        throw WorkError("메모리가 부족해요.");
    } catch (const vips::VError& error) {
        if (VisualKit::isOutOfMemory(error)) throw WorkError("메모리가 부족해요.");
        throw WorkError("이미지 변환 실패");
    }
}

void recognise(const vips::VImage& image, const fs::path& input, const fs::path& output) {
    const vips::VImage rgb = flattened(image, false);
    std::size_t length = 0;
    std::unique_ptr<void, decltype(&g_free)> data(rgb.write_to_memory(&length), g_free);
    TextRecognition::Image picture;
    picture.pixels = static_cast<const unsigned char*>(data.get());
    picture.width = rgb.width();
    picture.height = rgb.height();
    picture.bytesPerPixel = 3;
    picture.bytesPerLine = 3 * rgb.width();
    // The engine refuses resolutions below 70 and guesses on its own without one.
    if (const auto dpi = ImageWriter::source(input, 0).sourceDPI; dpi && *dpi >= 70 && *dpi <= 2400)
        picture.dpi = static_cast<int>(std::lround(*dpi));
    std::string text;
    // Empty lines are dropped and no newline ends the text: "A", "", "B" become "A\nB". When
    // nothing remains, the action fails instead of leaving an empty file.
    for (const std::string& line : TextRecognition::lines(picture)) {
        if (line.empty()) continue;
        if (!text.empty()) text += '\n';
        text += line;
    }
    if (text.empty()) throw WorkError("인식된 글자가 없어요.");
    writeText(output, text);
}

void writeOnePagePDF(const vips::VImage& image, const fs::path& output) {
    ImageWriter::PageFeed pages;
    pages.count = 1;
    // No JPEG callback is passed, unlike in the PDF of photos: the page must show the edited
    // pixels, not the input's bytes.
    pages.page = [&](int) { return image; };
    CancelToken never;
    try {
        ImageWriter::writePDF(pages, std::nullopt, output, never);
    } catch (const UserError&) {
        throw WorkError("PDF 생성 실패");
    } catch (const vips::VError&) {
        throw WorkError("PDF 생성 실패");
    }
}

// The plain backdrop cut away: there is no subject mask on this system.
vips::VImage cutout(const vips::VImage& image) {
    try {
        return BackgroundRemovalEngine::backdropCutout(image);
    } catch (const VisualError& error) {
        // Both cases arrive as VisualError, so only the message tells a missing backdrop from a
        // real failure.
        if (error.message() == BackgroundRemovalEngine::noBackdropText) throw WorkError("피사체를 찾지 못했어요.");
        throw WorkError("배경 제거 실패");
    } catch (const vips::VError&) {
        throw WorkError("배경 제거 실패");
    }
}

void encode(const vips::VImage& image, const fs::path& output, const Render& render) {
    const std::string& ext = render.ext;
    if (!VisualKit::utType(ext) || !VisualKit::canWrite(ext)) throw WorkError(cannotSaveText);
    // Only the stated resolution changes; renderHere does not resample for this id. At 300 dpi,
    // 3000 pixels print 10 inches wide.
    const std::optional<int> dpi = render.id == "print-dpi" ? std::optional<int>(printDPI) : std::nullopt;
    try {
        ImageWriter::encodeBare(image, ext, static_cast<double>(render.quality) / 100.0, dpi, output);
    } catch (const UserError&) {
        throw WorkError("이미지 저장 실패");
    } catch (const vips::VError&) {
        throw WorkError("이미지 저장 실패");
    }
}

} // namespace

// The id picks the edit and the extension the output, except that "image-svg" and "ocr" return
// before the extension is looked at. An id that matches no edit leaves a plain conversion to the
// requested format.
void renderHere(const fs::path& input, const fs::path& output, const Render& render) {
    const std::string& id = render.id;
    const CheckedImage checked = checkImage(input);
    std::optional<std::int64_t> longEdge;
    if (id == "resize") longEdge = render.pixels;
    vips::VImage image = readImage(checked, longEdge);

    if (id == "crop-region") image = cropRegion(image, render.crop);
    if (id == "cutout") image = cutout(image);
    if (id == "square") image = square(image);
    if (id == "image-svg") return writeSVG(image, output);
    // copy_memory makes the turn happen inside `step`, so a failure gets this message and not the
    // one for saving.
    if (const auto angle = quarterTurn(id)) image = step("회전 실패", [&] { return image.rot(*angle).copy_memory(); });
    if (const auto direction = mirror(id))
        image = step("회전 실패", [&] { return image.flip(*direction).copy_memory(); });
    if (id == "ocr") return recognise(image, input, output);
    if (render.ext == "pdf") return writeOnePagePDF(image, output);
    if (render.ext == "jpg" || id == "gray") image = flattened(image, id == "gray");
    encode(image, output, render);
}

} // namespace KestCore::ImageRecipes

namespace KestCore::ImageRecipes {

namespace {

using Failure = ConversionError::Kind;

constexpr std::int64_t pngByteLimit = 256'000'000;
constexpr int jpegQuality = 90;

// An error that is zero or negative is reported as EIO, so the exception does not carry a success
// code.
[[noreturn]] void systemError(int error) { throw std::system_error(error > 0 ? error : EIO, std::generic_category()); }

// The temporary file beside the input, removed on every way out unless it was placed.
class Temporary {
public:
    explicit Temporary(const fs::path& folder) {
        // mkstemp replaces the X's with a unique name and creates the file. It sits in the
        // target's folder so that the final rename stays within one file system.
        std::string name = (folder / ".kestrand-XXXXXX").string();
        const int fd = ::mkstemp(name.data());
        if (fd < 0) systemError(errno);
        ::close(fd);
        path_ = name;
    }
    ~Temporary() {
        if (!path_.empty()) ::unlink(path_.c_str());
    }
    // Two copies would both unlink the same path.
    Temporary(const Temporary&) = delete;
    Temporary& operator=(const Temporary&) = delete;
    const fs::path& path() const { return path_; }
    void placed() { path_.clear(); }

private:
    fs::path path_;
};

// The PNG's metadata goes; only an orientation it states is written again.
vips::VImage withOrientationOnly(const vips::VImage& image, int orientation) {
    // The copy has its own header, so removing fields leaves the shared image untouched. The field
    // list is a separate array that the caller frees, so fields can be removed while walking it.
    vips::VImage x = image.copy();
    if (gchar** fields = vips_image_get_fields(x.get_image())) {
        for (gchar** f = fields; *f; ++f) {
            const std::string name = *f;
            if (name.rfind("exif-", 0) == 0 || name.rfind("png-", 0) == 0 || name == VIPS_META_XMP_NAME ||
                name == VIPS_META_IPTC_NAME || name == VIPS_META_ICC_NAME || name == VIPS_META_PHOTOSHOP_NAME ||
                name == VIPS_META_ORIENTATION || name == VIPS_META_RESOLUTION_UNIT)
                vips_image_remove(x.get_image(), *f);
        }
        g_strfreev(fields);
    }
    // 1 means upright and needs no tag; values outside 1 to 8 are dropped.
    if (orientation >= 2 && orientation <= 8) x.set(VIPS_META_ORIENTATION, orientation);
    return x;
}

} // namespace

fs::path pngToJPEGHere(const fs::path& input) {
    struct stat info {};
    // lstat does not follow links, so a symbolic link is refused below as not being a regular
    // file.
    if (::lstat(input.c_str(), &info) != 0) throw FileError(FileIO::describe(input, errno), errno);
    if (!S_ISREG(info.st_mode)) throw ConversionError(Failure::unsupported);
    if (info.st_size > pngByteLimit) throw ConversionError(Failure::tooLarge);

    std::optional<ImageSource> source;
    try {
        source.emplace(ImageSource::open(input));
    } catch (const UserError&) {
        throw ConversionError(Failure::unsupported);
    }
    // Animated PNGs pass here so that the frame count can refuse them as animated, not as
    // unsupported.
    if (source->codec() != ImageCodec::png && source->codec() != ImageCodec::apng)
        throw ConversionError(Failure::unsupported);
    if (source->frameCount() != 1) throw ConversionError(Failure::animated);
    std::optional<std::pair<std::int64_t, std::int64_t>> size;
    try {
        size = source->declaredSize();
    } catch (const UserError&) {
        throw ConversionError(Failure::invalid);
    }
    if (!size || size->first < 1 || size->second < 1) throw ConversionError(Failure::invalid);
    if (size->first > recipePixelLimit / size->second) throw ConversionError(Failure::tooLarge);

    // As stored: the orientation travels as a tag, the pixels are not turned.
    // The sequential decode may not notice a cut file: it is read to its end first.
    {
        const int fd = ::open(input.c_str(), O_RDONLY | O_CLOEXEC);
        // A file that cannot be opened here counts as not whole.
        const bool whole = fd >= 0 && ImageIntegrity::pngIsWhole(fd);
        if (fd >= 0) ::close(fd);
        if (!whole) throw ConversionError(Failure::invalid);
    }
    // Kept until the picture is written.
    const MemoryBudget::HoldRef hold = VisualKit::reserveDecode(*source, 0);
    vips::VImage flat;
    int orientation = 1;
    try {
        // Read once, in order, straight into the flattened picture: one RGB copy in memory.
        const vips::VImage stored = vips::VImage::pngload(
            input.c_str(),
            vips::VImage::option()->set("fail_on", VIPS_FAIL_ON_TRUNCATED)->set("access", VIPS_ACCESS_SEQUENTIAL));
        // Read now because the flattened picture is stripped of its metadata before saving;
        // withOrientationOnly writes this value back.
        if (stored.get_typeof(VIPS_META_ORIENTATION)) orientation = stored.get_int(VIPS_META_ORIENTATION);
        flat = flattened(stored, false);
    } catch (const vips::VError&) {
        throw ConversionError(Failure::invalid);
    } catch (const WorkError&) {
        throw ConversionError(Failure::invalid);
    } catch (const std::bad_alloc&) {
        throw ConversionError(Failure::invalid);
    }

    // For a bare file name this is empty, and both the temporary and the result land in the
    // working directory.
    const fs::path folder = input.parent_path();
    Temporary temporary(folder);
    try {
        withOrientationOnly(flat, orientation)
            .jpegsave(temporary.path().c_str(), vips::VImage::option()->set("Q", jpegQuality));
    } catch (const vips::VError&) {
        throw ConversionError(Failure::encoding);
    }
    // Set before the rename, so the file already has owner-only access when it appears under its
    // final name.
    if (::chmod(temporary.path().c_str(), 0600) != 0) throw ConversionError(Failure::encoding);

    const std::string stem = input.stem().string();
    // For photo.png this tries photo.jpg, then photo (2).jpg, then photo (3).jpg. The rename
    // itself reports a taken name as EEXIST, so there is no gap between a check and the move. Any
    // other error ends the loop, and the temporary is removed.
    for (std::uint64_t n = 1;; ++n) {
        const fs::path target = folder / (n == 1 ? stem + ".jpg" : stem + " (" + std::to_string(n) + ").jpg");
        const int error = SafeMove::rename(temporary.path(), target);
        if (error == 0) {
            // The old path is no longer ours after the rename; without this call the destructor
            // would still unlink it.
            temporary.placed();
            return target;
        }
        if (error != EEXIST) systemError(error);
    }
}

} // namespace KestCore::ImageRecipes
