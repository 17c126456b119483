/*
 * Converts pictures both ways between FFmpeg's pixel formats and BGRX frames, going through
 * libswscale except for packed deep RGB, which has its own sample-wise routines. Each converter
 * keeps its scaling context between calls, so a run of frames with the same size and format sets
 * it up once. Intermediate and output pictures are kept for reuse too, so one converter must not
 * serve two calls at the same time.
 */
#include "ColourConversion.h"

#include <new>

extern "C" {
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

#include "ColourTags.h"
#include "DeepPixels.h"
#include "FfmpegSupport.h"

namespace zelquin::cli {

ToBgrx::~ToBgrx() { sws_freeContext(sws_); }

void ToBgrx::convert(const AVFrame& in, Frame& out, const std::string& what, bool deep) {
    const auto format = AVPixelFormat(in.format);
    if (sourceBitDepth(format) <= 8) {
        if (!deep) {
            out.deep = false;
            scale(in, out, AV_PIX_FMT_BGR0, what);
            return;
        }
        // Sources of up to 8 bits are converted at 8 bits and widened afterwards: a sample of 200
        // becomes 200 * 257 = 51400.
        scratch_.deep = false;
        scale(in, scratch_, AV_PIX_FMT_BGR0, what);
        widenToDeep(scratch_, out);
        return;
    }
    Frame& full = deep ? out : scratch_;
    // scale passes only width and height to resize, so the flag must be set beforehand for the
    // buffer to have room for 16-bit samples.
    full.deep = true;
    if (isPackedDeepRgb(format)) unpackDeepRgb(in, full);
    else scale(in, full, AV_PIX_FMT_BGRA64, what);
    if (!deep) narrowToHighBytes(full, out);
}

void ToBgrx::scale(const AVFrame& in, Frame& out, AVPixelFormat target, const std::string& what) {
    const auto format = AVPixelFormat(in.format);
    sws_ = sws_getCachedContext(sws_, in.width, in.height, format, in.width, in.height, target,
                                SWS_BICUBIC | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT, nullptr, nullptr, nullptr);
    if (!sws_) throw Error(what + ": cannot convert its pixel format to RGB");
    if (isYuv(format)) {
        // The details are set again for every picture, because the cached context is matched on
        // size, format and flags and not on colour tags. The source range follows the picture,
        // while the RGB side is always full range.
        const bool fullRange = isFullRange(format, in.color_range);
        const int space = swsMatrixOf(in.colorspace, fullRange, in.height);
        sws_setColorspaceDetails(sws_, sws_getCoefficients(space), fullRange ? 1 : 0, sws_getCoefficients(space), 1, 0,
                                 1 << 16, 1 << 16);
    }
    out.resize(in.width, in.height);
    uint8_t* dst[4] = {out.pixels.data(), nullptr, nullptr, nullptr};
    int dstStride[4] = {int(out.pitch()), 0, 0, 0};
    sws_scale(sws_, in.data, in.linesize, 0, in.height, dst, dstStride);
}

FromBgrx::~FromBgrx() {
    sws_freeContext(sws_);
    av_frame_free(&frame_);
}

AVFrame* FromBgrx::convert(const Frame& in, AVPixelFormat format, bool fullRange, int space) {
    if (!frame_) {
        frame_ = av_frame_alloc();
        if (!frame_) throw std::bad_alloc();
    }
    // A change of size or format drops the old buffer; otherwise it is reused.
    if (frame_->width != in.width || frame_->height != in.height || frame_->format != format) {
        av_frame_unref(frame_);
        frame_->width = in.width;
        frame_->height = in.height;
        frame_->format = format;
        if (av_frame_get_buffer(frame_, 0) < 0) throw std::bad_alloc();
    }
    // An encoder may still hold a reference to the picture from the last call. In that case this
    // gives the frame a buffer of its own, so the new pixels don't overwrite the ones still in
    // use.
    if (av_frame_make_writable(frame_) < 0) throw std::bad_alloc();
    if (in.deep && (format == AV_PIX_FMT_RGB48LE || format == AV_PIX_FMT_RGB48BE)) {
        packRgb48(in, *frame_);
        return frame_;
    }
    const AVPixelFormat source = in.deep ? AV_PIX_FMT_BGRA64 : AV_PIX_FMT_BGR0;
    sws_ = sws_getCachedContext(sws_, in.width, in.height, source, in.width, in.height, format,
                                SWS_BICUBIC | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INP, nullptr, nullptr, nullptr);
    if (!sws_) throw Error("cannot convert frames to the encoder's pixel format");
    if (isYuv(format)) {
        sws_setColorspaceDetails(sws_, sws_getCoefficients(space), 1, sws_getCoefficients(space), fullRange ? 1 : 0,
                                 0, 1 << 16, 1 << 16);
    }
    const uint8_t* src[4] = {in.pixels.data(), nullptr, nullptr, nullptr};
    int srcStride[4] = {int(in.pitch()), 0, 0, 0};
    sws_scale(sws_, src, srcStride, 0, in.height, frame_->data, frame_->linesize);
    return frame_;
}

}  // namespace zelquin::cli
