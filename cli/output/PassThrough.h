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
// On the threads of `engine` when one is given.
int64_t markChanges(Frame& output, const Frame& input, Engine* engine = nullptr);

// One side of a frame cut into windows for conversion: windows of a set size, each
// starting on a multiple of 8 samples, the last one ending at the frame's edge. A window's
// first and last PassThrough::kMargin samples are context only, except at the frame's edges.
struct Window {
    int32_t first = 0, size = 0;          // the samples converted
    int32_t validFirst = 0, validEnd = 0;  // those of them taken
    bool last = false;                     // the window that ends at the frame's edge
};

class Axis {
public:
    // `length` samples in windows of `wanted` (less for a shorter side); `block`: the
    // chroma subsampling along this side, in samples.
    Axis(int32_t length, int32_t wanted, int32_t block);
    // The window whose valid samples start at or before p and hold it.
    Window windowHolding(int32_t p) const;

private:
    int32_t length_, size_, lastStart_;
};

class PassThrough {
public:
    PassThrough() = default;
    ~PassThrough();
    PassThrough(const PassThrough&) = delete;
    PassThrough& operator=(const PassThrough&) = delete;

    // Whether the decoded picture has the very layout and colour meaning of the pictures
    // written as `format` in this range and matrix, so that its samples can stand in them.
    static bool matches(const AVFrame& picture, AVPixelFormat format, bool fullRange, int swsMatrix);

    // The output picture of `frame` (whose picture matches()): its decoded picture where no
    // block changed, else a copy of it with each changed block taken from the conversion of
    // the repaired frame. The picture is the converter's, overwritten by the next call.
    AVFrame* compose(const Frame& frame, AVPixelFormat format, bool fullRange, int swsMatrix);

    // Samples converted around changed ones, so that a window's samples equal those of the
    // whole frame's conversion (libswscale's chroma filter reaches a few samples either way);
    // and the rows and columns of one window. All multiples of 8.
    static constexpr int32_t kMargin = 32;
    static constexpr int32_t kBandRows = 256;
    static constexpr int32_t kWindowColumns = 256;

private:
    static void copyWindow(AVFrame& out, const AVFrame& converted, const Window& rows, const Window& columns,
                           const ChangedBlocks& changed);

    // The picture composed for the last frame; its buffers serve the next composed picture
    // once the encoder has let go of them (a 4K picture is 12 MB, fresh memory each time
    // otherwise).
    AVFrame* composedPicture(const AVFrame& like);
    static void copyPicture(AVFrame& to, const AVFrame& from);

    AVFrame* out_ = nullptr;       // the decoder's picture, by reference, when nothing changed
    AVFrame* composed_ = nullptr;  // else the composed copy
    // One converter per window size: [the band ends at the last row][the window at the last
    // column], each keeping its libswscale context from frame to frame. Windows are small:
    // each is converted on one thread, where slice threads would cost more than they save.
    FromBgrx converters_[2][2];
};

}  // namespace zelquin::cli
