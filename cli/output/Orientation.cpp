#include "output/Orientation.h"

#include <cstring>

#include <exiv2/exiv2.hpp>

namespace zelquin::cli {

int exifOrientation(const std::string& photo) {
    try {
        Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(photo);
        image->readMetadata();
        const Exiv2::ExifData& exif = image->exifData();
        const auto found = exif.findKey(Exiv2::ExifKey("Exif.Image.Orientation"));
        if (found == exif.end() || found->count() < 1) return 1;
        const long value = found->toLong();
        // Values outside the standard's range, such as 0 or 9, count as 1, the same as a missing
        // tag.
        return value >= 1 && value <= 8 ? int(value) : 1;
    } catch (const Exiv2::AnyError&) {
        return 1;  // unreadable metadata: the pixels as stored
    }
}

// `shown` must be a different frame from `frame`: it is resized before the stored pixels are read.
void orientFrame(const Frame& frame, int orientation, Frame& shown) {
    const int32_t w = frame.width;
    const int32_t h = frame.height;
    shown.deep = frame.deep;
    shown.pts = frame.pts;
    shown.source = frame.source;
    if (swapsSides(orientation)) shown.resize(h, w);
    else shown.resize(w, h);
    // Bytes in a pixel. Pixels are moved whole, so the order of their samples does not matter
    // here.
    const size_t bytes = frame.deep ? 8 : 4;
    // Where shown pixel (u, v) comes from in the stored picture: x = x0 + u * dxu + v * dxv,
    // and y likewise.
    int64_t x0 = 0, dxu = 1, dxv = 0, y0 = 0, dyu = 0, dyv = 1;
    // Example for 6, stored 4 wide and 3 high, shown 3 wide and 4 high: y0 is 2, so shown (0, 0)
    // comes from stored (0, 2), the bottom left corner, and shown (2, 0) from stored (0, 0).
    // Moving down one shown row adds 1 to x.
    switch (orientation) {
        case 2: x0 = w - 1, dxu = -1; break;                              // mirrored left to right
        case 3: x0 = w - 1, dxu = -1, y0 = h - 1, dyv = -1; break;        // turned half
        case 4: y0 = h - 1, dyv = -1; break;                              // mirrored top to bottom
        case 5: dxu = 0, dxv = 1, dyu = 1, dyv = 0; break;                // transposed
        case 6: dxu = 0, dxv = 1, y0 = h - 1, dyu = -1, dyv = 0; break;   // turned a quarter clockwise
        case 7: x0 = w - 1, dxu = 0, dxv = -1, y0 = h - 1, dyu = -1, dyv = 0; break;  // transversed
        case 8: x0 = w - 1, dxu = 0, dxv = -1, dyu = 1, dyv = 0; break;   // turned a quarter anticlockwise
        default: break;
    }
    const uint8_t* in = frame.pixels.data();
    uint8_t* out = shown.pixels.data();
    const int64_t inPitch = frame.pitch();
    for (int32_t v = 0; v < shown.height; ++v) {
        uint8_t* row = out + int64_t(v) * shown.pitch();
        int64_t x = x0 + v * dxv;
        int64_t y = y0 + v * dyv;
        // The step after the last pixel may take x or y to -1 or past the edge, but the loop ends
        // before that position is read. Signed 64-bit values keep the backward steps valid.
        for (int32_t u = 0; u < shown.width; ++u, x += dxu, y += dyu)
            std::memcpy(row + size_t(u) * bytes, in + y * inPitch + x * int64_t(bytes), bytes);
    }
}

namespace {

class OrientedSink final : public FrameSink {
public:
    OrientedSink(std::unique_ptr<FrameSink> sink, int orientation) : sink_(std::move(sink)), orientation_(orientation) {}

    void write(Frame& frame) override {
        orientFrame(frame, orientation_, shown_);
        sink_->write(shown_);
    }
    void finish() override { sink_->finish(); }
    void endBefore(int64_t pts) override { sink_->endBefore(pts); }
    int bitDepth() const override { return sink_->bitDepth(); }
    int64_t framesWritten() const override { return sink_->framesWritten(); }

private:
    std::unique_ptr<FrameSink> sink_;
    int orientation_;
    Frame shown_;
};

}  // namespace

std::unique_ptr<FrameSink> orientedSink(std::unique_ptr<FrameSink> sink, int orientation) {
    if (!turnsFrames(orientation)) return sink;
    return std::make_unique<OrientedSink>(std::move(sink), orientation);
}

}  // namespace zelquin::cli
