#pragma once

// An AVFrame that lends a Frame's pixels to libswscale's frame interface (the one that runs its
// slice threads and wants a buffer reference), without a copy: the Frame keeps its buffer.

#include <cstdint>

extern "C" {
#include <libavutil/frame.h>
}

#include "frames/Frame.h"

namespace zelquin::cli {

// All the frame's rows, or `rows` rows from `firstRow` on (and `columns` columns from
// `firstColumn` on) as a picture of their own.
struct BorrowedFrame {
    AVFrame* frame = nullptr;

    explicit BorrowedFrame(const Frame& in, int32_t firstRow = 0, int32_t rows = -1, int32_t firstColumn = 0,
                           int32_t columns = -1);
    ~BorrowedFrame() { av_frame_free(&frame); }
    BorrowedFrame(const BorrowedFrame&) = delete;
    BorrowedFrame& operator=(const BorrowedFrame&) = delete;
};

}  // namespace zelquin::cli
