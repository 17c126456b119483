/*
 * Small helpers around libav types: shared ownership of a frame, error texts, and questions about
 * pixel formats.
 */
#include "support/FfmpegSupport.h"

#include "support/MediaLog.h"

#include <new>

extern "C" {
#include <libavutil/error.h>
#include <libavutil/frame.h>
#include <libavutil/log.h>
#include <libavutil/pixdesc.h>
}

namespace zelquin::cli {

// The clone refers to the same reference-counted buffers, so pixels aren't copied and outlive the
// caller's own reference.
std::shared_ptr<const AVFrame> sharePicture(const AVFrame& picture) {
    AVFrame* copy = av_frame_clone(&picture);
    if (!copy) throw std::bad_alloc();
    return std::shared_ptr<const AVFrame>(copy, [](const AVFrame* frame) {
        AVFrame* owned = const_cast<AVFrame*>(frame);
        av_frame_free(&owned);
    });
}

std::string avError(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

// The YUVJ formats imply full range by themselves, even where the range field is unspecified.
bool isFullRange(AVPixelFormat format, AVColorRange range) {
    return range == AVCOL_RANGE_JPEG || format == AV_PIX_FMT_YUVJ420P || format == AV_PIX_FMT_YUVJ422P ||
           format == AV_PIX_FMT_YUVJ444P;
}

bool isYuv(AVPixelFormat format) {
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(format);
    // Unknown formats have no descriptor and grey ones too few components, so both give false.
    return desc && !(desc->flags & AV_PIX_FMT_FLAG_RGB) && desc->nb_components >= 3;
}

void setMediaLogVerbose(bool verbose) { installMediaLog(verbose); }

}  // namespace zelquin::cli
