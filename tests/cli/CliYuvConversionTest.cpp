// The fast conversion of 8-bit YUV video pictures into BGRX frames against an exact one in
// double precision with bilinear chroma at the picture's siting: within one level per
// channel for every matrix, range, subsampling, siting and size, the same bytes whatever
// the thread count and instruction set.

#include <gtest/gtest.h>

#include "../TestRng.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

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

AVFrame* randomPicture(AVPixelFormat format, int width, int height, AVChromaLocation location, Draws& draws) {
    AVFrame* f = av_frame_alloc();
    f->format = format;
    f->width = width;
    f->height = height;
    f->chroma_location = location;
    EXPECT_GE(av_frame_get_buffer(f, 0), 0);
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(format);
    for (int p = 0; p < 3; ++p) {
        const int w = p ? AV_CEIL_RSHIFT(width, d->log2_chroma_w) : width;
        const int h = p ? AV_CEIL_RSHIFT(height, d->log2_chroma_h) : height;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) f->data[p][y * f->linesize[p] + x] = uint8_t(draws.below(256));
    }
    return f;
}

// One chroma plane at luma position (x, y), bilinearly between the chroma samples.
double chromaAt(const AVFrame& f, int plane, int x, int y, bool centredX, bool centredY) {
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(AVPixelFormat(f.format));
    const int sx = d->log2_chroma_w, sy = d->log2_chroma_h;
    const int w = AV_CEIL_RSHIFT(f.width, sx), h = AV_CEIL_RSHIFT(f.height, sy);
    auto position = [](int i, int shift, bool centred, int size) {
        const double scale = double(1 << shift);
        const double p = centred && shift ? (i + 0.5) / scale - 0.5 : i / scale;
        return std::clamp(p, 0.0, double(size - 1));
    };
    const double cx = position(x, sx, centredX, w), cy = position(y, sy, centredY, h);
    const int x0 = int(cx), y0 = int(cy), x1 = std::min(x0 + 1, w - 1), y1 = std::min(y0 + 1, h - 1);
    const double fx = cx - x0, fy = cy - y0;
    auto at = [&](int xx, int yy) { return double(f.data[plane][yy * f.linesize[plane] + xx]); };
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
    };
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
                convertYuvToBgrx(*picture, many, matrix, full, 7, kHighestEngineLevel);
                EXPECT_EQ(convertYuvToBgrx(*picture, portable, matrix, full, 1, EngineLevel::Scalar), EngineLevel::Scalar);
                EXPECT_EQ(one.pixels, many.pixels);
                EXPECT_EQ(one.pixels, portable.pixels);
                // The vector rows ran wherever the CPU has them.
                EXPECT_EQ(ran, cpuEngineLevel() >= EngineLevel::Avx2 ? EngineLevel::Avx2 : EngineLevel::Scalar);

                const LumaWeights k = lumaWeightsOf(matrix);
                const bool centredX = c.location == AVCHROMA_LOC_CENTER;
                const bool centredY = c.location != AVCHROMA_LOC_TOPLEFT;
                int worst = 0;
                for (int y = 0; y < c.height; ++y)
                    for (int x = 0; x < c.width; ++x) {
                        const double luma = picture->data[0][y * picture->linesize[0] + x];
                        const double yn = full ? luma / 255 : (luma - 16) / 219;
                        const double cScale = full ? 255.0 : 224.0;
                        const double u = (chromaAt(*picture, 1, x, y, centredX, centredY) - 128) / cScale;
                        const double v = (chromaAt(*picture, 2, x, y, centredX, centredY) - 128) / cScale;
                        const double r = yn + 2 * (1 - k.kr) * v, b = yn + 2 * (1 - k.kb) * u;
                        const double g = (yn - k.kr * r - k.kb * b) / (1 - k.kr - k.kb);
                        const double want[3] = {b, g, r};
                        for (int ch = 0; ch < 3; ++ch) {
                            const long exact = std::lround(std::clamp(want[ch] * 255, 0.0, 255.0));
                            const int got = one.pixels[size_t(y * c.width + x) * 4 + ch];
                            worst = std::max(worst, int(std::labs(exact - got)));
                        }
                    }
                EXPECT_LE(worst, 1);
                av_frame_free(&picture);
            }
}

// Video frames take the fast conversion; photos and deep frames keep libswscale's, and the
// fourth byte is the one libswscale writes.
TEST(FastYuvConversion, VideoFramesAloneTakeIt) {
    Draws draws{7};
    AVFrame* picture = randomPicture(AV_PIX_FMT_YUV420P, 40, 30, AVCHROMA_LOC_LEFT, draws);
    ToBgrx photo, video;
    video.setFastYuv(true);
    Frame a, b, exact;
    photo.convert(*picture, a, "photo");
    video.convert(*picture, b, "video");
    convertYuvToBgrx(*picture, exact, SWS_CS_ITU601, false, 1);
    EXPECT_EQ(b.pixels, exact.pixels);
    EXPECT_NE(a.pixels, b.pixels);
    for (size_t i = 3; i < a.pixels.size(); i += 4) ASSERT_EQ(a.pixels[i], b.pixels[i]) << i;
    av_frame_free(&picture);
}

}  // namespace
}  // namespace zelquin::cli
