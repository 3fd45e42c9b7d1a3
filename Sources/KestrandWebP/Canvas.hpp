#pragma once
// The one full-size buffer of kestrand-webp: straight RGBA in sRGB, upright,
// rows of exactly 4 × width bytes, as WebPEncodeRGBA takes it. Decoders hand
// it their rows in stored order and layout; each row is turned to sRGB RGBA
// and set where the stored orientation puts it.
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

namespace KestrandWebP {

// What a decoder's rows hold, 8 bits a channel.
enum class Layout { gray, grayAlpha, rgba, cmyk, cmykInverted };

// A colour transform of rows into sRGB RGBA.
class ToSRGB {
public:
    // Nothing when no conversion applies: no profile, an sRGB one, one that
    // cannot be read or that describes another colour model than the rows
    // (those rows are taken as plain values).
    static std::unique_ptr<ToSRGB> make(std::string_view profile, Layout layout);
    ~ToSRGB();
    void row(const std::uint8_t* in, std::uint8_t* out, int width) const;

private:
    ToSRGB(void* transform, bool hasAlpha) : transform_(transform), hasAlpha_(hasAlpha) {}
    void* transform_;
    bool hasAlpha_;
};

// The largest side the encoder takes, and the image layer's pixel limit.
bool withinLimits(std::int64_t width, std::int64_t height);

class Canvas {
public:
    // For an image stored as width × height with EXIF orientation 1…8;
    // false when the size is out of the limits or the memory is not there.
    bool start(int storedWidth, int storedHeight, int orientation, Layout layout, std::unique_ptr<ToSRGB> colour);

    int width() const { return width_; }
    int height() const { return height_; }
    const std::uint8_t* pixels() const { return pixels_.get(); }
    void release() { pixels_.reset(); }

    // Where the decoder writes stored row y: straight into the canvas where
    // nothing is left to do, else into a row of its own; then done(y).
    std::uint8_t* rowFor(int y);
    void done(int y);
    // A stored row from elsewhere (a whole-image decoder's own buffer).
    void take(int y, const std::uint8_t* row);
    // Whether a whole-image decoder may write its RGBA rows straight into
    // mutablePixels(), handing each to take() afterwards.
    bool acceptsWholeRGBA() const { return layout_ == Layout::rgba && orientation_ == 1; }
    std::uint8_t* mutablePixels() { return pixels_.get(); }

private:
    struct Free {
        void operator()(std::uint8_t* p) const;
    };
    std::uint8_t* direct(int y);
    void place(int y, const std::uint8_t* rgba);

    std::unique_ptr<std::uint8_t, Free> pixels_;
    int storedWidth_ = 0, storedHeight_ = 0, width_ = 0, height_ = 0, orientation_ = 1;
    Layout layout_ = Layout::rgba;
    std::unique_ptr<ToSRGB> colour_;
    std::vector<std::uint8_t> native_, scratch_;
};

int channels(Layout layout);

} // namespace KestrandWebP
