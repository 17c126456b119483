#include "output/PassThrough.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

extern "C" {
#include <libavutil/dict.h>
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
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

int64_t markChanges(Frame& output, const Frame& input, Engine* engine) {
    if (!output.picture) {
        output.changed = {};
        return countChangedPixels(output, input, engine);
    }
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(AVPixelFormat(output.picture->format));
    const int shiftX = d ? d->log2_chroma_w : 0, shiftY = d ? d->log2_chroma_h : 0;
    return markChangedBlocks(output, input, shiftX, shiftY, output.changed, engine);
}

PassThrough::~PassThrough() {
    av_frame_free(&out_);
    av_frame_free(&composed_);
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
        // Nothing changed: the decoder's picture itself, by reference; its samples alone,
        // like a composed picture: the side data the decoder attached (captions, say) would
        // otherwise reach the encoder for untouched frames only.
        if (av_frame_ref(out_, &picture) < 0) throw std::bad_alloc();
        while (out_->nb_side_data > 0) av_frame_remove_side_data(out_, out_->side_data[0]->type);
        av_dict_free(&out_->metadata);
        return out_;
    }
    AVFrame* out = composedPicture(picture);
    copyPicture(*out, picture);

    // Windows of converted pixels over the changed blocks: bands of rows, and in each band
    // the stretches of columns that hold a changed block.
    const int32_t blockRows = int32_t(1) << changed.shiftY, blockColumns = int32_t(1) << changed.shiftX;
    const Axis rowAxis(frame.height, kBandRows, blockRows);
    const Axis columnAxis(frame.width, kWindowColumns, blockColumns);
    std::vector<uint8_t> bandColumns(size_t(changed.columns));
    int32_t row = 0;
    while (row < frame.height) {
        int32_t r = row / blockRows;
        while (r < changed.rows && !changed.rowFlags[size_t(r)]) ++r;
        if (r >= changed.rows) break;
        const Window band = rowAxis.windowHolding(r * blockRows);
        // The block columns changed anywhere in the band's own rows.
        const int32_t firstBlockRow = band.validFirst / blockRows;
        const int32_t endBlockRow = std::min(changed.rows, (band.validEnd + blockRows - 1) / blockRows);
        std::fill(bandColumns.begin(), bandColumns.end(), uint8_t(0));
        for (int32_t br = firstBlockRow; br < endBlockRow; ++br) {
            if (!changed.rowFlags[size_t(br)]) continue;
            const uint8_t* flags = changed.flags.data() + size_t(br) * size_t(changed.columns);
            for (int32_t c = 0; c < changed.columns; ++c) bandColumns[size_t(c)] |= flags[c];
        }
        int32_t column = 0;
        while (column < frame.width) {
            int32_t c = column / blockColumns;
            while (c < changed.columns && !bandColumns[size_t(c)]) ++c;
            if (c >= changed.columns) break;
            const Window stretch = columnAxis.windowHolding(c * blockColumns);
            FromBgrx& converter = converters_[band.last ? 1 : 0][stretch.last ? 1 : 0];
            const AVFrame* converted = converter.convertWindow(frame, band.first, band.size, stretch.first,
                                                               stretch.size, format, fullRange, swsMatrix);
            copyWindow(*out, *converted, band, stretch, changed);
            column = stretch.validEnd;
        }
        row = band.validEnd;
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

// Copies the samples of the changed blocks inside the valid part of a converted window
// (whose rows and columns are multiples of the block size, or the frame's ends) into the
// output picture.
void PassThrough::copyWindow(AVFrame& out, const AVFrame& converted, const Window& rows, const Window& columns,
                             const ChangedBlocks& changed) {
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(AVPixelFormat(out.format));
    const int32_t blockRows = int32_t(1) << changed.shiftY, blockColumns = int32_t(1) << changed.shiftX;
    const int32_t firstBlockColumn = columns.validFirst / blockColumns;
    const int32_t endBlockColumn = std::min(changed.columns, (columns.validEnd + blockColumns - 1) / blockColumns);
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
        // Where the window starts in this plane's samples.
        const int32_t windowX = chroma ? (columns.first >> changed.shiftX) : columns.first;
        const int32_t windowY = chroma ? (rows.first >> changed.shiftY) : rows.first;
        for (int32_t r = rows.validFirst / blockRows; r < changed.rows && r * blockRows < rows.validEnd; ++r) {
            if (!changed.rowFlags[size_t(r)]) continue;
            const uint8_t* flags = changed.flags.data() + size_t(r) * size_t(changed.columns);
            for (int32_t c = firstBlockColumn; c < endBlockColumn;) {
                if (!flags[c]) {
                    ++c;
                    continue;
                }
                int32_t end = c;
                while (end < endBlockColumn && flags[end]) ++end;
                const int32_t x0 = c << sx, x1 = std::min(end << sx, planeWidth);
                const int32_t y0 = r << sy, y1 = std::min((r + 1) << sy, planeHeight);
                for (int32_t y = y0; y < y1; ++y) {
                    std::memcpy(out.data[plane] + ptrdiff_t(y) * out.linesize[plane] + x0 * bytes,
                                converted.data[plane] + ptrdiff_t(y - windowY) * converted.linesize[plane] +
                                    (x0 - windowX) * bytes,
                                size_t(x1 - x0) * size_t(bytes));
                }
                c = end;
            }
        }
    }
}

// The samples of `from` into `to` (same format and size), plane by plane on the writing
// thread: one pass costs less CPU there than a team of threads woken for 12 MB (a 4K
// picture), and the encoder's threads keep the other cores.
void PassThrough::copyPicture(AVFrame& to, const AVFrame& from) {
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(AVPixelFormat(from.format));
    for (int plane = 0; plane < 4 && from.data[plane]; ++plane) {
        const bool chroma = plane == 1 || plane == 2;
        const int32_t rows = chroma ? AV_CEIL_RSHIFT(from.height, d->log2_chroma_h) : from.height;
        const int bytes = av_image_get_linesize(AVPixelFormat(from.format), from.width, plane);
        if (bytes < 0) throw Error("cannot copy a picture of this format");
        av_image_copy_plane(to.data[plane], to.linesize[plane], from.data[plane], from.linesize[plane], bytes, rows);
    }
}

Axis::Axis(int32_t length, int32_t wanted, int32_t block)
    // A length the subsampling does not divide scales chroma by another ratio than 2 at its
    // end: windows would not reproduce the whole frame's chroma, so it is taken whole.
    : length_(length), size_(length % block == 0 ? std::min(wanted, length) : length),
      lastStart_(alignDown(length - size_, 8)) {}

Window Axis::windowHolding(int32_t p) const {
    Window w;
    w.first = alignDown(std::max(p - PassThrough::kMargin, 0), 8);
    w.last = w.first >= lastStart_;
    if (w.last) w.first = lastStart_;
    w.size = w.last ? length_ - w.first : size_;
    w.validFirst = w.first == 0 ? 0 : w.first + PassThrough::kMargin;
    w.validEnd = w.first + w.size == length_ ? length_ : w.first + w.size - PassThrough::kMargin;
    return w;
}

}  // namespace zelquin::cli
