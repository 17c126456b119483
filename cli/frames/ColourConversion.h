#pragma once

// Colour conversion between decoded or encoded pictures and the filter's BGRX frames
// (32-bit, or 64-bit when deep), on libswscale. With more than one thread, libswscale's own
// slice threads share each picture by output rows: every row is computed as in one piece, so
// the bytes do not depend on the thread count.

#include <string>

#include "frames/Frame.h"

struct AVFrame;
struct SwsContext;

extern "C" {
#include <libavutil/pixfmt.h>
}

namespace zelquin::cli {

// One libswscale context, made again when the picture's size or formats change.
class Scaler {
public:
    Scaler() = default;
    ~Scaler();
    Scaler(const Scaler&) = delete;
    Scaler& operator=(const Scaler&) = delete;

    void setThreads(int threads) { threads_ = threads < 1 ? 1 : threads; }
    // The context for these pictures; nullptr when libswscale cannot convert them.
    SwsContext* get(int width, int height, AVPixelFormat from, AVPixelFormat to, int flags);
    // Converts the whole picture on the context get() returned last.
    void scale(const AVFrame& from, AVFrame& to);

private:
    SwsContext* sws_ = nullptr;
    int threads_ = 1;
    int contextThreads_ = 0;
    int width_ = 0, height_ = 0, flags_ = 0;
    AVPixelFormat from_ = AV_PIX_FMT_NONE, to_ = AV_PIX_FMT_NONE;
};

// Decoded pictures (any pixel format) into BGRX frames, 8-bit or deep.
class ToBgrx {
public:
    void setThreads(int threads) {
        scaler_.setThreads(threads);
        threads_ = threads < 1 ? 1 : threads;
    }
    // Planar YUV (8-bit into 8-bit frames, 10- and 12-bit into deep ones) by the fast
    // bilinear conversion (YuvToBgrx.h) instead of libswscale's bicubic one: for video,
    // whose every frame is converted.
    void setFastYuv(bool fast) { fastYuv_ = fast; }
    // `what` names the source in messages. deep: a frame of 16-bit samples (8-bit sources
    // widened, v * 257). Sources deeper than 8 bits are first read at 16 bits (the packed RGB
    // formats sample for sample), so an 8-bit frame of them holds their high bytes.
    void convert(const AVFrame& in, Frame& out, const std::string& what, bool deep = false);

private:
    void scale(const AVFrame& in, Frame& out, AVPixelFormat format, const std::string& what);

    Scaler scaler_;
    Frame scratch_;
    int threads_ = 1;
    bool fastYuv_ = false;
};

// BGRX frames (8-bit or deep) into an encoder's pixel format; deep frames into RGB48 sample
// for sample.
class FromBgrx {
public:
    FromBgrx() = default;
    ~FromBgrx();
    FromBgrx(const FromBgrx&) = delete;
    FromBgrx& operator=(const FromBgrx&) = delete;

    void setThreads(int threads) { scaler_.setThreads(threads); }
    // The picture stays owned by the converter and is overwritten by the next call.
    // space: the SWS_CS_* colour space for YUV formats.
    AVFrame* convert(const Frame& in, AVPixelFormat format, bool fullRange, int space);
    // The same for `rows` rows of `in` from `firstRow` on, converted as a picture of their own.
    AVFrame* convertRows(const Frame& in, int32_t firstRow, int32_t rows, AVPixelFormat format, bool fullRange,
                         int space);
    // The same for the window of `rows` x `columns` pixels from (firstColumn, firstRow) on.
    AVFrame* convertWindow(const Frame& in, int32_t firstRow, int32_t rows, int32_t firstColumn, int32_t columns,
                           AVPixelFormat format, bool fullRange, int space);

private:
    Scaler scaler_;
    AVFrame* frame_ = nullptr;
};

}  // namespace zelquin::cli
