#include "frames/BorrowedFrame.h"

#include <new>

extern "C" {
#include <libavutil/buffer.h>
}

namespace zelquin::cli {

namespace {

void keepBuffer(void*, uint8_t*) {}

}  // namespace

BorrowedFrame::BorrowedFrame(const Frame& in, int32_t firstRow, int32_t rows, int32_t firstColumn, int32_t columns)
    : frame(av_frame_alloc()) {
    if (!frame) throw std::bad_alloc();
    if (rows < 0) rows = in.height;
    if (columns < 0) columns = in.width;
    const size_t pixelBytes = in.deep ? 8 : 4;
    auto* pixels = const_cast<uint8_t*>(in.pixels.data()) + size_t(firstRow) * size_t(in.pitch()) +
                   size_t(firstColumn) * pixelBytes;
    frame->buf[0] = av_buffer_create(pixels, size_t(rows - 1) * size_t(in.pitch()) + size_t(columns) * pixelBytes,
                                     keepBuffer, nullptr, AV_BUFFER_FLAG_READONLY);
    if (!frame->buf[0]) {
        av_frame_free(&frame);
        throw std::bad_alloc();
    }
    frame->data[0] = pixels;
    frame->linesize[0] = int(in.pitch());
    frame->width = columns;
    frame->height = rows;
    frame->format = in.deep ? AV_PIX_FMT_BGRA64 : AV_PIX_FMT_BGR0;
}

}  // namespace zelquin::cli
