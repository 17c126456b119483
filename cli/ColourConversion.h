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

// Decoded pictures (any pixel format) into BGRX frames.
class ToBgrx {
public:
    ToBgrx() = default;
    ~ToBgrx();
    ToBgrx(const ToBgrx&) = delete;
    ToBgrx& operator=(const ToBgrx&) = delete;

    // `what` names the source in messages.
    void convert(const AVFrame& in, Frame& out, const std::string& what);

private:
    SwsContext* sws_ = nullptr;
};

// BGRX frames into an encoder's pixel format.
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
