#include "frames/ColourConversion.h"

#include <new>

extern "C" {
#include <libavutil/buffer.h>
#include <libavutil/frame.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include "frames/BorrowedFrame.h"
#include "frames/ColourTags.h"
#include "frames/DeepPixels.h"
#include "frames/YuvToBgrx.h"
#include "support/FfmpegSupport.h"

namespace zelquin::cli {

Scaler::~Scaler() { sws_freeContext(sws_); }

// Source and destination share one size, so only the format changes. setThreads touches threads_
// alone; comparing it with contextThreads_ is what brings a new context after the count changes. A
// pointer returned earlier is dead once the context is remade.
SwsContext* Scaler::get(int width, int height, AVPixelFormat from, AVPixelFormat to, int flags) {
    if (sws_ && width == width_ && height == height_ && from == from_ && to == to_ && flags == flags_ &&
        threads_ == contextThreads_)
        return sws_;
    sws_freeContext(sws_);
    // Allocated and initialised in two steps because the thread count has to be set before
    // sws_init_context.
    sws_ = sws_alloc_context();
    if (!sws_) throw std::bad_alloc();
    av_opt_set_int(sws_, "srcw", width, 0);
    av_opt_set_int(sws_, "srch", height, 0);
    av_opt_set_int(sws_, "src_format", from, 0);
    av_opt_set_int(sws_, "dstw", width, 0);
    av_opt_set_int(sws_, "dsth", height, 0);
    av_opt_set_int(sws_, "dst_format", to, 0);
    av_opt_set_int(sws_, "sws_flags", flags, 0);
    av_opt_set_int(sws_, "threads", threads_, 0);
    if (sws_init_context(sws_, nullptr, nullptr) < 0) {
        sws_freeContext(sws_);
        // With sws_ null the next call tries again instead of matching the old fields.
        sws_ = nullptr;
        return nullptr;
    }
    width_ = width;
    height_ = height;
    from_ = from;
    to_ = to;
    flags_ = flags;
    contextThreads_ = threads_;
    return sws_;
}

void Scaler::scale(const AVFrame& from, AVFrame& to) {
    if (threads_ > 1) {
        // The frame interface is the one that runs libswscale's slice threads.
        const int rc = sws_scale_frame(sws_, &to, &from);
        if (rc < 0) throw Error("cannot convert a picture (" + avError(rc) + ")");
        return;
    }
    sws_scale(sws_, from.data, from.linesize, 0, from.height, to.data, to.linesize);
}

void ToBgrx::convert(const AVFrame& in, Frame& out, const std::string& what, bool deep) {
    const auto format = AVPixelFormat(in.format);
    if (sourceBitDepth(format) <= 8) {
        if (!deep) {
            out.deep = false;
            scale(in, out, AV_PIX_FMT_BGR0, what);
            return;
        }
        // Set before scaling, since the depth decides both the row pitch in resize and the pixel
        // format in BorrowedFrame.
        scratch_.deep = false;
        scale(in, scratch_, AV_PIX_FMT_BGR0, what);
        widenToDeep(scratch_, out);
        return;
    }
    // A 10-bit source for an 8-bit frame goes through scratch_ at 16 bits; for a deep frame it is
    // written straight to out.
    Frame& full = deep ? out : scratch_;
    full.deep = true;
    if (isPackedDeepRgb(format)) unpackDeepRgb(in, full);
    else scale(in, full, AV_PIX_FMT_BGRA64, what);
    if (!deep) narrowToHighBytes(full, out);
}

void ToBgrx::scale(const AVFrame& in, Frame& out, AVPixelFormat target, const std::string& what) {
    const auto format = AVPixelFormat(in.format);
    const bool fullRange =
        isFullRange(format, knownColourValue(in.color_range, AVCOL_RANGE_NB, AVCOL_RANGE_UNSPECIFIED));
    const int space =
        swsMatrixOf(knownColourValue(in.colorspace, AVCOL_SPC_NB, AVCOL_SPC_UNSPECIFIED), fullRange, in.height);
    // The fast conversion gives 8-bit frames of 8-bit pictures and deep ones of deeper pictures.
    const bool deepTarget = target == AV_PIX_FMT_BGRA64;
    if (fastYuv_ && isFastYuvFormat(format) && (deepTarget || target == AV_PIX_FMT_BGR0) &&
        deepTarget == (sourceBitDepth(format) > 8)) {
        convertYuvToBgrx(in, out, space, fullRange, threads_);
        return;
    }
    SwsContext* sws = scaler_.get(in.width, in.height, format, target, SWS_BICUBIC | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT);
    if (!sws) throw Error(what + ": cannot convert its pixel format to RGB");
    if (isYuv(format)) {
        // Set for each picture, as a kept context may still hold another picture's matrix or
        // range. The BGRX side is full range; 1 << 16 is 1.0 in 16.16 fixed point, which leaves
        // contrast and saturation unchanged.
        sws_setColorspaceDetails(sws, sws_getCoefficients(space), fullRange ? 1 : 0, sws_getCoefficients(space), 1, 0,
                                 1 << 16, 1 << 16);
    }
    // Resized before it is borrowed, because growing the vector moves the pixels.
    out.resize(in.width, in.height);
    BorrowedFrame to(out);
    scaler_.scale(in, *to.frame);
}

FromBgrx::~FromBgrx() { av_frame_free(&frame_); }

AVFrame* FromBgrx::convert(const Frame& in, AVPixelFormat format, bool fullRange, int space) {
    return convertRows(in, 0, in.height, format, fullRange, space);
}

AVFrame* FromBgrx::convertRows(const Frame& in, int32_t firstRow, int32_t rows, AVPixelFormat format, bool fullRange,
                               int space) {
    return convertWindow(in, firstRow, rows, 0, in.width, format, fullRange, space);
}

AVFrame* FromBgrx::convertWindow(const Frame& in, int32_t firstRow, int32_t rows, int32_t firstColumn, int32_t columns,
                                 AVPixelFormat format, bool fullRange, int space) {
    if (!frame_) {
        frame_ = av_frame_alloc();
        if (!frame_) throw std::bad_alloc();
    }
    if (frame_->width != columns || frame_->height != rows || frame_->format != format) {
        av_frame_unref(frame_);
        frame_->width = columns;
        frame_->height = rows;
        frame_->format = format;
        if (av_frame_get_buffer(frame_, 0) < 0) throw std::bad_alloc();
    }
    // If someone still holds a reference to the last picture's buffer, this gives frame_ a new one
    // rather than overwriting theirs.
    if (av_frame_make_writable(frame_) < 0) throw std::bad_alloc();
    if (in.deep && (format == AV_PIX_FMT_RGB48LE || format == AV_PIX_FMT_RGB48BE)) {
        // packRgb48 walks the whole frame from its first pixel and takes no window.
        if (firstRow != 0 || rows != in.height || firstColumn != 0 || columns != in.width)
            throw Error("internal error: RGB48 is packed whole");
        packRgb48(in, *frame_);
        return frame_;
    }
    const AVPixelFormat source = in.deep ? AV_PIX_FMT_BGRA64 : AV_PIX_FMT_BGR0;
    SwsContext* sws = scaler_.get(columns, rows, source, format, SWS_BICUBIC | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INP);
    if (!sws) throw Error("cannot convert frames to the encoder's pixel format");
    if (isYuv(format)) {
        sws_setColorspaceDetails(sws, sws_getCoefficients(space), 1, sws_getCoefficients(space), fullRange ? 1 : 0,
                                 0, 1 << 16, 1 << 16);
    }
    BorrowedFrame from(in, firstRow, rows, firstColumn, columns);
    scaler_.scale(*from.frame, *frame_);
    return frame_;
}

}  // namespace zelquin::cli
