#pragma once
// The one full-size buffer of kestrand-webp: straight RGBA in sRGB, upright,
// rows of exactly 4 × width bytes, as WebPEncodeRGBA takes it; RGB, 3 bytes a
// pixel, for an image without alpha (the encoder writes the same file from
// either, and the buffer is a quarter smaller). Decoders hand
// it their rows in stored order and layout; each row is turned to sRGB RGBA
// and set where the stored orientation puts it.
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

namespace KestrandWebP {

// What a decoder's rows hold, 8 bits a channel.
enum class Layout { gray, grayAlpha, rgb, rgba, cmyk, cmykInverted };

// A colour transform of rows into sRGB, RGB or RGBA.
class ToSRGB {
public:
    // Nothing when no conversion applies: no profile, an sRGB one, one that
    // cannot be read or that describes another colour model than the rows
    // (those rows are taken as plain values).
    static std::unique_ptr<ToSRGB> make(std::string_view profile, Layout layout, bool opaque);
    ~ToSRGB();
    void row(const std::uint8_t* in, std::uint8_t* out, int width) const;

private:
    ToSRGB(void* transform, bool fillAlpha) : transform_(transform), fillAlpha_(fillAlpha) {}
    void* transform_;
    bool fillAlpha_;
};

// The largest side the encoder takes, and the image layer's pixel limit.
bool withinLimits(std::int64_t width, std::int64_t height);

class Canvas {
public:
    // For an image stored as width × height with EXIF orientation 1…8, RGB
    // when opaque, else RGBA; false when the size is out of the limits or the
    // memory is not there.
    bool start(int storedWidth, int storedHeight, int orientation, Layout layout, std::unique_ptr<ToSRGB> colour,
               bool opaque);

    int width() const { return width_; }
    int height() const { return height_; }
    bool opaque() const { return pixelBytes_ == 3; }
    int stride() const { return width_ * pixelBytes_; }
    const std::uint8_t* pixels() const { return pixels_.get(); }
    void release() { pixels_.reset(); }

    // Where the decoder writes stored row y: straight into the canvas where
    // nothing is left to do, else into a row of its own; then done(y).
    std::uint8_t* rowFor(int y);
    void done(int y);
    // A stored row from elsewhere (a whole-image decoder's own buffer).
    void take(int y, const std::uint8_t* row);
    // Whether a whole-image decoder may write its RGB or RGBA rows (as
    // opaque() says) straight into mutablePixels(), handing each to take()
    // afterwards.
    bool acceptsWhole() const { return straight() && orientation_ == 1; }
    std::uint8_t* mutablePixels() { return pixels_.get(); }

private:
    struct Free {
        void operator()(std::uint8_t* p) const;
    };
    std::uint8_t* direct(int y);
    bool straight() const { return layout_ == (pixelBytes_ == 3 ? Layout::rgb : Layout::rgba); }
    void place(int y, const std::uint8_t* pixels);

    std::unique_ptr<std::uint8_t, Free> pixels_;
    int storedWidth_ = 0, storedHeight_ = 0, width_ = 0, height_ = 0, orientation_ = 1, pixelBytes_ = 4;
    Layout layout_ = Layout::rgba;
    std::unique_ptr<ToSRGB> colour_;
    std::vector<std::uint8_t> native_, scratch_;
};

int channels(Layout layout);

} // namespace KestrandWebP
