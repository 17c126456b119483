#include "output/PackRgb.h"

#include <cstring>
#include <new>

extern "C" {
#include <libavutil/buffer.h>
#include <libavutil/frame.h>
}

namespace zelquin::cli {

namespace {

void keepBuffer(void*, uint8_t*) {}

// Pixel x is read from bytes 4x..4x+3 before bytes 3x..3x+2 are written, and 3x + 2 < 4x + 4:
// no write reaches a pixel not yet read.
void packRow(uint8_t* row, int32_t width) {
    for (int32_t x = 0; x < width; ++x) {
        uint32_t bgrx;
        std::memcpy(&bgrx, row + 4 * size_t(x), 4);
        uint8_t* out = row + 3 * size_t(x);
        out[0] = uint8_t(bgrx >> 16);
        out[1] = uint8_t(bgrx >> 8);
        out[2] = uint8_t(bgrx);
    }
}

}  // namespace

void packRgb24InPlace(Frame& frame) {
    for (int32_t y = 0; y < frame.height; ++y) packRow(frame.pixels.data() + y * frame.pitch(), frame.width);
}

PackedRgbPicture::PackedRgbPicture(Frame& frame) : picture_(av_frame_alloc()) {
    if (!picture_) throw std::bad_alloc();
    picture_->buf[0] = av_buffer_create(frame.pixels.data(), frame.pixels.size(), keepBuffer, nullptr, 0);
    if (!picture_->buf[0]) {
        av_frame_free(&picture_);
        throw std::bad_alloc();
    }
    picture_->data[0] = frame.pixels.data();
    picture_->linesize[0] = int(frame.pitch());
    picture_->width = frame.width;
    picture_->height = frame.height;
    picture_->format = AV_PIX_FMT_RGB24;
}

PackedRgbPicture::~PackedRgbPicture() { av_frame_free(&picture_); }

}  // namespace zelquin::cli
