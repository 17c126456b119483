#include "tune/FittedImage.h"

#include <algorithm>
#include <cmath>
#include <memory>

extern "C" {
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include "frames/BorrowedFrame.h"

namespace zelquin::cli {

namespace {

struct SwsFree {
    void operator()(SwsContext* context) const { sws_freeContext(context); }
};

}  // namespace

ImageSize fittedSize(int32_t width, int32_t height, int32_t maxWidth, int32_t maxHeight) {
    maxWidth = std::max(maxWidth, 1);
    maxHeight = std::max(maxHeight, 1);
    if (width <= maxWidth && height <= maxHeight) return {width, height};
    const double scale = std::min(double(maxWidth) / width, double(maxHeight) / height);
    const auto side = [&](int32_t full, int32_t most) {
        return std::clamp(int32_t(std::lround(full * scale)), int32_t(1), std::min(full, most));
    };
    return {side(width, maxWidth), side(height, maxHeight)};
}

Frame reducedFrame(const Frame& frame, ImageSize size, int threads) {
    Frame out;
    out.deep = frame.deep;
    out.pts = frame.pts;
    out.resize(size.width, size.height);
    const AVPixelFormat format = frame.deep ? AV_PIX_FMT_BGRA64 : AV_PIX_FMT_BGR0;
    std::unique_ptr<SwsContext, SwsFree> sws(sws_alloc_context());
    if (!sws) throw std::bad_alloc();
    av_opt_set_int(sws.get(), "srcw", frame.width, 0);
    av_opt_set_int(sws.get(), "srch", frame.height, 0);
    av_opt_set_int(sws.get(), "src_format", format, 0);
    av_opt_set_int(sws.get(), "dstw", size.width, 0);
    av_opt_set_int(sws.get(), "dsth", size.height, 0);
    av_opt_set_int(sws.get(), "dst_format", format, 0);
    // Full-resolution chroma on input and output: the picture stays RGB throughout (no
    // subsampled intermediate that would smear the detected view's red), and is faster.
    av_opt_set_int(sws.get(), "sws_flags", SWS_AREA | SWS_FULL_CHR_H_INT | SWS_FULL_CHR_H_INP, 0);
    av_opt_set_int(sws.get(), "threads", std::max(threads, 1), 0);
    if (sws_init_context(sws.get(), nullptr, nullptr) < 0) throw Error("cannot reduce the frame for the page");
    const BorrowedFrame from(frame);
    const BorrowedFrame to(out);
    if (sws_scale_frame(sws.get(), to.frame, from.frame) < 0) throw Error("cannot reduce the frame for the page");
    return out;
}

}  // namespace zelquin::cli
