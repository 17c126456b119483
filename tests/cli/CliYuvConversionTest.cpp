// The fast conversion of 8-bit YUV video pictures into BGRX frames against an exact one in
// double precision with bilinear chroma at the picture's siting: within one level per
// channel for every matrix, range, subsampling, siting and size, the same bytes whatever
// the thread count and instruction set.

#include <gtest/gtest.h>

#include "../TestRng.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include "frames/ColourConversion.h"
#include "frames/YuvToBgrx.h"

namespace zelquin::cli {
namespace {

using Draws = test::Rng;

// Fills each plane with random codes over the full bit depth, so limited-range pictures also hold
// values below black and above white and the clamping gets exercised. The caller owns the frame
// and releases it with av_frame_free.
AVFrame* randomPicture(AVPixelFormat format, int width, int height, AVChromaLocation location, Draws& draws) {
    AVFrame* f = av_frame_alloc();
    f->format = format;
    f->width = width;
    f->height = height;
    f->chroma_location = location;
    // Format, width and height must be set before this call, which sizes the planes from them.
    // Rows may be padded, so samples are addressed through linesize, not width.
    EXPECT_GE(av_frame_get_buffer(f, 0), 0);
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(format);
    const int depth = d->comp[0].depth;
    for (int p = 0; p < 3; ++p) {
        // Chroma sizes round up: a width of 37 at shift 1 gives 19 samples. A plain shift would
        // give 18 and leave the last column unfilled.
        const int w = p ? AV_CEIL_RSHIFT(width, d->log2_chroma_w) : width;
        const int h = p ? AV_CEIL_RSHIFT(height, d->log2_chroma_h) : height;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const uint32_t v = draws.below(1u << depth);
                // linesize counts bytes, so the row offset is added before the cast to 16-bit
                // samples.
                if (depth > 8) reinterpret_cast<uint16_t*>(f->data[p] + y * f->linesize[p])[x] = uint16_t(v);
                else f->data[p][y * f->linesize[p] + x] = uint8_t(v);
            }
    }
    return f;
}

// Reads one raw code, with x counted in samples at either depth. Nothing is bounds-checked here;
// chromaAt clamps its coordinates first.
double sampleAt(const AVFrame& f, int plane, int x, int y) {
    const uint8_t* row = f.data[plane] + y * f.linesize[plane];
    return av_pix_fmt_desc_get(AVPixelFormat(f.format))->comp[0].depth > 8 ? reinterpret_cast<const uint16_t*>(row)[x]
                                                                           : row[x];
}

// One chroma plane at luma position (x, y), bilinearly between the chroma samples.
double chromaAt(const AVFrame& f, int plane, int x, int y, bool centredX, bool centredY) {
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(AVPixelFormat(f.format));
    const int sx = d->log2_chroma_w, sy = d->log2_chroma_h;
    const int w = AV_CEIL_RSHIFT(f.width, sx), h = AV_CEIL_RSHIFT(f.height, sy);
    auto position = [](int i, int shift, bool centred, int size) {
        const double scale = double(1 << shift);
        // At shift 1, luma column 1 maps to chroma 0.25 when centred and 0.5 when cosited. At
        // shift 0 both give i, so siting has no effect on an axis without subsampling.
        const double p = centred && shift ? (i + 0.5) / scale - 0.5 : i / scale;
        // The clamp repeats the edge sample: centred column 0 would land at -0.25 and becomes 0.
        return std::clamp(p, 0.0, double(size - 1));
    };
    const double cx = position(x, sx, centredX, w), cy = position(y, sy, centredY, h);
    // Positions are never negative after the clamp, so int() rounds down. On the last sample x1
    // equals x0, which keeps the read inside the plane, even for a 1x1 picture.
    const int x0 = int(cx), y0 = int(cy), x1 = std::min(x0 + 1, w - 1), y1 = std::min(y0 + 1, h - 1);
    const double fx = cx - x0, fy = cy - y0;
    auto at = [&](int xx, int yy) { return sampleAt(f, plane, xx, yy); };
    // With both axes centred at shift 1, pixel (1, 1) has fx = fy = 0.25, so the four samples
    // weigh 9/16, 3/16, 3/16 and 1/16.
    return (at(x0, y0) * (1 - fx) + at(x1, y0) * fx) * (1 - fy) + (at(x0, y1) * (1 - fx) + at(x1, y1) * fx) * fy;
}

struct Case {
    AVPixelFormat format;
    int width, height;
    AVChromaLocation location;
};

TEST(FastYuvConversion, WithinOneLevelOfTheExactConversion) {
    const Case cases[] = {
        {AV_PIX_FMT_YUV420P, 64, 48, AVCHROMA_LOC_LEFT},
        {AV_PIX_FMT_YUV420P, 37, 29, AVCHROMA_LOC_UNSPECIFIED},
        {AV_PIX_FMT_YUV420P, 33, 18, AVCHROMA_LOC_CENTER},
        {AV_PIX_FMT_YUV420P, 20, 17, AVCHROMA_LOC_TOPLEFT},
        {AV_PIX_FMT_YUVJ420P, 31, 9, AVCHROMA_LOC_CENTER},
        {AV_PIX_FMT_YUV422P, 35, 12, AVCHROMA_LOC_LEFT},
        {AV_PIX_FMT_YUV444P, 17, 13, AVCHROMA_LOC_LEFT},
        {AV_PIX_FMT_YUV420P, 1, 1, AVCHROMA_LOC_LEFT},
        {AV_PIX_FMT_YUV420P, 2, 3, AVCHROMA_LOC_CENTER},
        {AV_PIX_FMT_YUV420P, 203, 3, AVCHROMA_LOC_CENTER},  // rows wide enough for whole vectors and a tail
        {AV_PIX_FMT_YUV422P, 198, 2, AVCHROMA_LOC_LEFT},
        {AV_PIX_FMT_YUV420P10LE, 37, 29, AVCHROMA_LOC_LEFT},
        {AV_PIX_FMT_YUV420P10LE, 203, 3, AVCHROMA_LOC_CENTER},
        {AV_PIX_FMT_YUV422P10LE, 35, 12, AVCHROMA_LOC_LEFT},
        {AV_PIX_FMT_YUV444P10LE, 17, 13, AVCHROMA_LOC_TOPLEFT},
        {AV_PIX_FMT_YUV420P12LE, 33, 18, AVCHROMA_LOC_LEFT},
        {AV_PIX_FMT_YUV420P10LE, 1, 1, AVCHROMA_LOC_LEFT},
    };
    // One seeded stream feeds the cases in order, so failures repeat, but adding or moving a case
    // changes the pictures after it.
    Draws draws{2024};
    for (const Case& c : cases)
        for (const int matrix : {SWS_CS_ITU601, SWS_CS_ITU709, SWS_CS_BT2020})
            for (const bool full : {false, true}) {
                SCOPED_TRACE(std::string(av_get_pix_fmt_name(c.format)) + " " + std::to_string(c.width) + "x" +
                             std::to_string(c.height) + " matrix " + std::to_string(matrix) +
                             (full ? " full" : " limited") + " siting " + std::to_string(c.location));
                AVFrame* picture = randomPicture(c.format, c.width, c.height, c.location, draws);
                // Every instruction-set level and thread count gives the same bytes.
                Frame one, many, portable;
                const EngineLevel ran = convertYuvToBgrx(*picture, one, matrix, full, 1, kHighestEngineLevel);
                // Seven threads exceed the row count of the smallest pictures, so the split must
                // also cope with more threads than rows.
                convertYuvToBgrx(*picture, many, matrix, full, 7, kHighestEngineLevel);
                EXPECT_EQ(convertYuvToBgrx(*picture, portable, matrix, full, 1, EngineLevel::Scalar), EngineLevel::Scalar);
                // Equality is exact because a tolerance of one level would hide differences
                // between threads or instruction sets.
                EXPECT_EQ(one.pixels, many.pixels);
                EXPECT_EQ(one.pixels, portable.pixels);
                // The vector rows ran wherever the CPU has them.
                EXPECT_EQ(ran, cpuEngineLevel() >= EngineLevel::Avx2 ? EngineLevel::Avx2 : EngineLevel::Scalar);

                const LumaWeights k = lumaWeightsOf(matrix);
                // Unspecified siting is expected to behave as left: cosited horizontally, centred
                // vertically.
                const bool centredX = c.location == AVCHROMA_LOC_CENTER;
                const bool centredY = c.location != AVCHROMA_LOC_TOPLEFT;
                // Levels of `depth` bits: 8-bit video's levels times `step`; the frame's
                // levels: 8-bit, or 16-bit for deep pictures.
                const int depth = av_pix_fmt_desc_get(c.format)->comp[0].depth;
                // At 10 bits step is 4, so limited black is 64 and white 940, while fullScale is
                // 1023.
                const double step = double(1 << (depth - 8)), fullScale = double((1 << depth) - 1);
                const double centre = double(1 << (depth - 1)), outMax = depth > 8 ? 65535.0 : 255.0;
                ASSERT_EQ(one.deep, depth > 8);
                int worst = 0;
                for (int y = 0; y < c.height; ++y)
                    for (int x = 0; x < c.width; ++x) {
                        const double luma = sampleAt(*picture, 0, x, y);
                        // Limited luma outside black to white gives yn below 0 or above 1, and
                        // stays unclamped until the final rounding.
                        const double yn = full ? luma / fullScale : (luma - 16 * step) / (219 * step);
                        const double cScale = full ? fullScale : 224.0 * step;
                        const double u = (chromaAt(*picture, 1, x, y, centredX, centredY) - centre) / cScale;
                        const double v = (chromaAt(*picture, 2, x, y, centredX, centredY) - centre) / cScale;
                        const double r = yn + 2 * (1 - k.kr) * v, b = yn + 2 * (1 - k.kb) * u;
                        // Green is solved from luma = kr * r + kg * g + kb * b with kg = 1 - kr -
                        // kb. It needs the unclamped r and b; clamping them first would shift
                        // green.
                        const double g = (yn - k.kr * r - k.kb * b) / (1 - k.kr - k.kb);
                        const double want[3] = {b, g, r};
                        for (int ch = 0; ch < 3; ++ch) {
                            // For neutral chroma, 8-bit limited luma 126 gives 110 / 219 * 255 =
                            // 128.08, so 128 in each channel.
                            const long exact = std::lround(std::clamp(want[ch] * outMax, 0.0, outMax));
                            // The index counts samples, four to a pixel with no row padding, so it
                            // serves both depths. The fourth sample is not compared here.
                            const size_t at = size_t(y * c.width + x) * 4 + size_t(ch);
                            const int got = one.deep ? one.samples()[at] : one.pixels[at];
                            worst = std::max(worst, int(std::labs(exact - got)));
                        }
                    }
                // The tolerance is one level of the output depth, so for deep frames it is 1 in
                // 65535.
                EXPECT_LE(worst, 1);
                av_frame_free(&picture);
            }
}

// Video frames take the fast conversion; photos and deep frames keep libswscale's, and the
// fourth byte is the one libswscale writes.
TEST(FastYuvConversion, VideoFramesAloneTakeIt) {
    Draws draws{7};
    for (const AVPixelFormat format : {AV_PIX_FMT_YUV420P, AV_PIX_FMT_YUV420P10LE}) {
        SCOPED_TRACE(av_get_pix_fmt_name(format));
        const bool deep = format != AV_PIX_FMT_YUV420P;
        AVFrame* picture = randomPicture(format, 40, 30, AVCHROMA_LOC_LEFT, draws);
        ToBgrx photo, video;
        video.setFastYuv(true);
        Frame a, b, exact;
        photo.convert(*picture, a, "photo", deep);
        video.convert(*picture, b, "video", deep);
        // The picture carries no colour tags, so this pins what the converter picks for untagged
        // video: BT.601 weights and limited range.
        convertYuvToBgrx(*picture, exact, SWS_CS_ITU601, false, 1);
        EXPECT_EQ(b.pixels, exact.pixels);
        // Without this check the test would still pass if photos took the fast path too.
        EXPECT_NE(a.pixels, b.pixels);
        const size_t sample = deep ? 2 : 1;
        // Visits only the fourth sample of each pixel: bytes 3, 7, 11 at 8 bits, and byte pairs
        // from 6, 14, 22 when deep.
        for (size_t i = 3 * sample; i < a.pixels.size(); i += 4 * sample)
            ASSERT_EQ(std::memcmp(&a.pixels[i], &b.pixels[i], sample), 0) << i;
        if (deep) {
            // A deep picture into 8-bit frames (--depth 8): the high bytes of the fast result.
            Frame narrow;
            // The same converter is reused with another output depth, so state kept from the deep
            // call must not leak into this one.
            video.convert(*picture, narrow, "video", false);
            ASSERT_FALSE(narrow.deep);
            ASSERT_EQ(narrow.pixels.size(), b.pixels.size() / 2);
            for (size_t i = 0; i < narrow.pixels.size(); ++i)
                ASSERT_EQ(narrow.pixels[i], uint8_t(b.samples()[i] >> 8)) << i;
        }
        av_frame_free(&picture);
    }
}

}  // namespace
}  // namespace zelquin::cli
