#include "output/PassThrough.h"

#include <algorithm>
#include <cstring>
#include <new>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixdesc.h>
}

#include "frames/ColourTags.h"
#include "support/FfmpegSupport.h"

namespace zelquin::cli {

namespace {

// Planar YUV with whole bytes per sample (8 to 16 bits): each plane a plain array of
// samples, so a block's samples are one span per row.
bool isPlainPlanarYuv(AVPixelFormat format) {
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(format);
    if (!d || !isYuv(format)) return false;
    if (!(d->flags & AV_PIX_FMT_FLAG_PLANAR) || (d->flags & (AV_PIX_FMT_FLAG_BITSTREAM | AV_PIX_FMT_FLAG_PAL | AV_PIX_FMT_FLAG_HWACCEL)))
        return false;
    for (int c = 0; c < d->nb_components; ++c)
        if (d->comp[c].shift != 0 || d->comp[c].offset != 0 || d->comp[c].step < 1) return false;
    return true;
}

int32_t alignDown(int32_t value, int32_t step) { return value / step * step; }

}  // namespace

int64_t markChanges(Frame& output, const Frame& input) {
    if (!output.picture) {
        output.changed = {};
        return countChangedPixels(output, input);
    }
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(AVPixelFormat(output.picture->format));
    const int shiftX = d ? d->log2_chroma_w : 0, shiftY = d ? d->log2_chroma_h : 0;
    return markChangedBlocks(output, input, shiftX, shiftY, output.changed);
}

PassThrough::~PassThrough() {
    av_frame_free(&out_);
    av_frame_free(&composed_);
}

void PassThrough::setThreads(int threads) {
    middle_.setThreads(threads);
    bottom_.setThreads(threads);
}

bool PassThrough::matches(const AVFrame& picture, AVPixelFormat format, bool fullRange, int swsMatrix) {
    const auto pictureFormat = AVPixelFormat(picture.format);
    if (pictureFormat != format || !isPlainPlanarYuv(format)) return false;
    // The range and matrix the reader converted this picture with.
    const bool pictureFull =
        isFullRange(pictureFormat, knownColourValue(picture.color_range, AVCOL_RANGE_NB, AVCOL_RANGE_UNSPECIFIED));
    const int pictureMatrix = swsMatrixOf(knownColourValue(picture.colorspace, AVCOL_SPC_NB, AVCOL_SPC_UNSPECIFIED),
                                          pictureFull, picture.height);
    return pictureFull == fullRange && pictureMatrix == swsMatrix;
}

AVFrame* PassThrough::compose(const Frame& frame, AVPixelFormat format, bool fullRange, int swsMatrix) {
    const AVFrame& picture = *frame.picture;
    if (!out_) {
        out_ = av_frame_alloc();
        if (!out_) throw std::bad_alloc();
    }
    av_frame_unref(out_);
    const ChangedBlocks& changed = frame.changed;
    if (!changed.any) {
        // Nothing changed: the decoder's picture itself, by reference.
        if (av_frame_ref(out_, &picture) < 0) throw std::bad_alloc();
        return out_;
    }
    AVFrame* out = composedPicture(picture);
    if (av_frame_copy(out, &picture) < 0) throw std::bad_alloc();

    // Bands of converted rows over the changed block rows. A band's own first and last
    // kMargin rows only serve as context, except where they are the frame's edges.
    const int32_t height = frame.height;
    const int32_t blockRows = int32_t(1) << changed.shiftY;
    // A height the subsampling does not divide scales chroma by another ratio than 2: its
    // bands would not reproduce the whole frame's chroma, so it is converted in one piece.
    const bool evenBlocks = height % blockRows == 0;
    const int32_t bandRows = evenBlocks ? std::min(kBandRows, height) : height;
    const int32_t lastBandStart = alignDown(height - bandRows, 8);
    int32_t row = 0;
    for (;;) {
        int32_t r = row / blockRows;
        while (r < changed.rows && !changed.rowFlags[size_t(r)]) ++r;
        if (r >= changed.rows) break;
        const int32_t needed = r * blockRows;
        int32_t first = alignDown(std::max(needed - kMargin, 0), 8);
        const bool last = first >= lastBandStart;
        if (last) first = lastBandStart;
        const int32_t rows = last ? height - first : bandRows;
        FromBgrx& converter = last ? bottom_ : middle_;
        const AVFrame* band = converter.convertRows(frame, first, rows, format, fullRange, swsMatrix);
        const int32_t validFirst = first == 0 ? 0 : first + kMargin;
        const int32_t validEnd = first + rows == height ? height : first + rows - kMargin;
        copyBand(*out, *band, first, validFirst, validEnd, changed);
        row = validEnd;
        if (row >= height) break;
    }
    return out;
}

AVFrame* PassThrough::composedPicture(const AVFrame& like) {
    if (!composed_) {
        composed_ = av_frame_alloc();
        if (!composed_) throw std::bad_alloc();
    }
    const bool reusable = composed_->buf[0] && composed_->format == like.format && composed_->width == like.width &&
                          composed_->height == like.height && av_frame_is_writable(composed_);
    if (reusable) return composed_;  // the writer sets its stamp and tags for each frame
    av_frame_unref(composed_);
    composed_->format = like.format;
    composed_->width = like.width;
    composed_->height = like.height;
    if (av_frame_get_buffer(composed_, 0) < 0) throw std::bad_alloc();
    return composed_;
}

// Copies the samples of the changed blocks whose rows lie in [firstRow, endRow) (multiples
// of the block height, or the frame's end) from the band into the output picture.
void PassThrough::copyBand(AVFrame& out, const AVFrame& band, int32_t bandFirstRow, int32_t firstRow, int32_t endRow,
                           const ChangedBlocks& changed) {
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(AVPixelFormat(out.format));
    const int32_t blockRows = int32_t(1) << changed.shiftY;
    for (int plane = 0; plane < 4 && out.data[plane]; ++plane) {
        // Luma (and alpha) planes hold a block's 2^shiftX x 2^shiftY samples, chroma one.
        const bool chroma = plane == 1 || plane == 2;
        const int sx = chroma ? 0 : changed.shiftX;
        const int sy = chroma ? 0 : changed.shiftY;
        int bytes = 1;
        for (int c = 0; c < d->nb_components; ++c)
            if (d->comp[c].plane == plane) bytes = d->comp[c].step;
        const int32_t planeWidth = chroma ? AV_CEIL_RSHIFT(out.width, d->log2_chroma_w) : out.width;
        const int32_t planeHeight = chroma ? AV_CEIL_RSHIFT(out.height, d->log2_chroma_h) : out.height;
        for (int32_t r = firstRow / blockRows; r < changed.rows && r * blockRows < endRow; ++r) {
            if (!changed.rowFlags[size_t(r)]) continue;
            const uint8_t* flags = changed.flags.data() + size_t(r) * size_t(changed.columns);
            for (int32_t c = 0; c < changed.columns;) {
                if (!flags[c]) {
                    ++c;
                    continue;
                }
                int32_t end = c;
                while (end < changed.columns && flags[end]) ++end;
                const int32_t x0 = c << sx, x1 = std::min(end << sx, planeWidth);
                const int32_t y0 = r << sy, y1 = std::min((r + 1) << sy, planeHeight);
                const int32_t bandY = chroma ? (bandFirstRow >> changed.shiftY) : bandFirstRow;
                for (int32_t y = y0; y < y1; ++y) {
                    std::memcpy(out.data[plane] + ptrdiff_t(y) * out.linesize[plane] + x0 * bytes,
                                band.data[plane] + ptrdiff_t(y - bandY) * band.linesize[plane] + x0 * bytes,
                                size_t(x1 - x0) * size_t(bytes));
                }
                c = end;
            }
        }
    }
}

}  // namespace zelquin::cli
