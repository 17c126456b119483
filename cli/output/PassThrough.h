#pragma once

// Output pictures that keep the decoder's own samples wherever the filter left the pixels
// alone: a YUV frame converted to RGB and back changes samples by a level or more even where
// nothing was repaired, so only the blocks that hold a changed pixel come from the conversion
// of the repaired frame, and only the rows around them are converted.

#include <cstdint>

extern "C" {
#include <libavutil/pixfmt.h>
}

#include "frames/ColourConversion.h"
#include "frames/Frame.h"

struct AVFrame;

namespace zelquin::cli {

// The pixels `output` changed against `input`; where output carries the decoded picture of
// its input, also marks the blocks of that picture's chroma subsampling the change touches.
int64_t markChanges(Frame& output, const Frame& input);

class PassThrough {
public:
    PassThrough() = default;
    ~PassThrough();
    PassThrough(const PassThrough&) = delete;
    PassThrough& operator=(const PassThrough&) = delete;

    void setThreads(int threads);

    // Whether the decoded picture has the very layout and colour meaning of the pictures
    // written as `format` in this range and matrix, so that its samples can stand in them.
    static bool matches(const AVFrame& picture, AVPixelFormat format, bool fullRange, int swsMatrix);

    // The output picture of `frame` (whose picture matches()): its decoded picture where no
    // block changed, else a copy of it with each changed block taken from the conversion of
    // the repaired frame. The picture is the converter's, overwritten by the next call.
    AVFrame* compose(const Frame& frame, AVPixelFormat format, bool fullRange, int swsMatrix);

    // Rows converted around changed rows, so that a band's samples equal those of the whole
    // frame's conversion (libswscale's chroma filter reaches a few rows); and the rows of one
    // band. Both multiples of 8.
    static constexpr int32_t kMargin = 32;
    static constexpr int32_t kBandRows = 256;

private:
    static void copyBand(AVFrame& out, const AVFrame& band, int32_t bandFirstRow, int32_t firstRow, int32_t endRow,
                  const ChangedBlocks& changed);

    // The picture composed for the last frame; its buffers serve the next composed picture
    // once the encoder has let go of them (a 4K picture is 12 MB, fresh memory each time
    // otherwise).
    AVFrame* composedPicture(const AVFrame& like);

    AVFrame* out_ = nullptr;       // the decoder's picture, by reference, when nothing changed
    AVFrame* composed_ = nullptr;  // else the composed copy
    FromBgrx middle_;  // bands of kBandRows rows
    FromBgrx bottom_;  // the band that ends at the frame's last row
};

}  // namespace zelquin::cli
