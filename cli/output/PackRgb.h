#pragma once

// BGRX frames packed into RGB24 in their own buffer, for image encoders that take RGB24.

#include <cstdint>

#include "frames/Frame.h"

struct AVFrame;

namespace zelquin::cli {

// Rewrites every row of an 8-bit `frame` as R, G, B bytes at the row's start; the row pitch
// stays 4 * width. The same bytes as libswscale's BGR0 -> RGB24 conversion, without a second
// picture's memory (a frame on its way out is written once and dropped).
void packRgb24InPlace(Frame& frame);

// An AVFrame of format RGB24 that lends the packed rows of `frame` (the frame keeps them).
class PackedRgbPicture {
public:
    explicit PackedRgbPicture(Frame& frame);
    ~PackedRgbPicture();
    PackedRgbPicture(const PackedRgbPicture&) = delete;
    PackedRgbPicture& operator=(const PackedRgbPicture&) = delete;

    AVFrame* get() const { return picture_; }

private:
    AVFrame* picture_ = nullptr;
};

}  // namespace zelquin::cli
