#pragma once

// MLT's 8-bit YUV pictures (yuv420p planar, yuv422 packed Y0 U Y1 V) and the engine's 32-bit
// B, G, R, X pixels: the conversion of a picture to pixels, and the write-back of the pixels
// a repair changed into the picture, so that every other sample keeps the decoder's bytes.
// The arithmetic is the tool's conversion of video input, in single precision in the same
// order: chroma between its rows at the vertical centre of two luma rows, on the even
// columns (H.264's and MPEG-2's siting), the luma weights of the picture's colour space.

#include <cstddef>
#include <cstdint>

#include <framework/mlt.h>

namespace zelquin::mlt {

// Whether the YUV path takes pictures of this format.
bool isYuvFormat(mlt_image_format format);

// The matrix and range of a picture, from its frame's properties as MLT's decode and colour
// normaliser set them: `colorspace` (601, 709, 240, 2020; MLT's 601 where it names none or
// another) and `full_range`.
struct YuvMatrix {
    double kr = 0.299, kb = 0.114;
    bool fullRange = false;
};
YuvMatrix yuvMatrixOf(mlt_frame frame);

// The bytes of a width x height picture of `format`.
size_t yuvPictureBytes(mlt_image_format format, int width, int height);

// `picture` (format, width x height) as width * height B, G, R, X pixels (X = 255) in `bgrx`.
void yuvToBgrx(const uint8_t* picture, mlt_image_format format, int width, int height, const YuvMatrix& matrix,
               uint8_t* bgrx);

// Writes into `picture` the pixels where `repaired` differs from `original` (both width *
// height B, G, R, X pixels, `original` the conversion of `picture`): the luma of each such
// pixel, and the chroma of each subsampled block holding one, from the mean of the block's
// repaired pixels. Returns how many pixels differed.
size_t writeChangedPixels(const uint8_t* original, const uint8_t* repaired, uint8_t* picture, mlt_image_format format,
                          int width, int height, const YuvMatrix& matrix);

}  // namespace zelquin::mlt
