#pragma once

// Colour conversion between decoded or encoded pictures and the filter's 32-bit BGRX
// frames, on libswscale.

#include "Frame.h"

struct AVFrame;
struct SwsContext;

extern "C" {
#include <libavutil/pixfmt.h>
}

namespace zelquin::cli {

// Decoded pictures (any pixel format) into BGRX frames, 8-bit or deep.
class ToBgrx {
public:
    ToBgrx() = default;
    ~ToBgrx();
    ToBgrx(const ToBgrx&) = delete;
    ToBgrx& operator=(const ToBgrx&) = delete;

    // `what` names the source in messages. deep: a frame of 16-bit samples (8-bit sources
    // widened, v * 257). Sources deeper than 8 bits are first read at 16 bits (the packed RGB
    // formats sample for sample), so an 8-bit frame of them holds their high bytes.
    void convert(const AVFrame& in, Frame& out, const std::string& what, bool deep = false);

private:
    void scale(const AVFrame& in, Frame& out, AVPixelFormat format, const std::string& what);

    SwsContext* sws_ = nullptr;
    Frame scratch_;
};

// BGRX frames (8-bit or deep) into an encoder's pixel format; deep frames into RGB48 sample
// for sample.
class FromBgrx {
public:
    FromBgrx() = default;
    ~FromBgrx();
    FromBgrx(const FromBgrx&) = delete;
    FromBgrx& operator=(const FromBgrx&) = delete;

    // The picture stays owned by the converter and is overwritten by the next call.
    // space: the SWS_CS_* colour space for YUV formats.
    AVFrame* convert(const Frame& in, AVPixelFormat format, bool fullRange, int space);

private:
    SwsContext* sws_ = nullptr;
    AVFrame* frame_ = nullptr;
};

}  // namespace zelquin::cli
