#include "frames/YuvToBgrx.h"

#include <algorithm>
#include <vector>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

namespace zelquin::cli {

namespace {

// The per-pixel arithmetic: out = clamp(yScale * (Y - yOffset) + coefficients * (C - 128)),
// rounded to the nearest level.
struct Coefficients {
    float yOffset, yScale;
    float rv, gu, gv, bu;
};

Coefficients coefficientsOf(int swsMatrix, bool fullRange) {
    const LumaWeights w = lumaWeightsOf(swsMatrix);
    const double kg = 1.0 - w.kr - w.kb;
    const double yScale = fullRange ? 1.0 : 255.0 / 219.0;
    const double cScale = fullRange ? 1.0 : 255.0 / 224.0;
    Coefficients c;
    c.yOffset = fullRange ? 0.0f : 16.0f;
    c.yScale = float(yScale);
    c.rv = float(2.0 * (1.0 - w.kr) * cScale);
    c.bu = float(2.0 * (1.0 - w.kb) * cScale);
    c.gu = float(-2.0 * w.kb * (1.0 - w.kb) / kg * cScale);
    c.gv = float(-2.0 * w.kr * (1.0 - w.kr) / kg * cScale);
    return c;
}

// Where output sample i takes its chroma from along one direction: two chroma samples and
// their weights.
struct Tap {
    int32_t first, second;
    float firstWeight, secondWeight;
};

// Taps for `size` output samples from `chromaSize` chroma samples subsampled by 2^shift;
// `centred`: chroma sits between two luma samples (else on the even ones).
std::vector<Tap> tapsOf(int32_t size, int32_t chromaSize, int shift, bool centred) {
    std::vector<Tap> taps(static_cast<size_t>(size));
    const int32_t last = chromaSize - 1;
    for (int32_t i = 0; i < size; ++i) {
        Tap& t = taps[size_t(i)];
        if (shift == 0) {
            t = {i, i, 1.0f, 0.0f};
        } else if (!centred) {
            const int32_t c = i >> 1;
            t = i % 2 == 0 ? Tap{c, c, 1.0f, 0.0f} : Tap{c, std::min(c + 1, last), 0.5f, 0.5f};
        } else {
            const int32_t c = i >> 1;
            const int32_t other = i % 2 == 0 ? std::max(c - 1, 0) : std::min(c + 1, last);
            t = {c, other, 0.75f, 0.25f};
        }
    }
    return taps;
}

uint8_t toLevel(float v) { return uint8_t(std::min(std::max(v + 0.5f, 0.0f), 255.0f)); }

}  // namespace

LumaWeights lumaWeightsOf(int swsMatrix) {
    switch (swsMatrix) {
        case SWS_CS_ITU709: return {0.2126, 0.0722};
        case SWS_CS_FCC: return {0.30, 0.11};
        case SWS_CS_SMPTE240M: return {0.212, 0.087};
        case SWS_CS_BT2020: return {0.2627, 0.0593};
        default: return {0.299, 0.114};
    }
}

bool isFastYuvFormat(int pixelFormat) {
    switch (pixelFormat) {
        case AV_PIX_FMT_YUV420P:
        case AV_PIX_FMT_YUVJ420P:
        case AV_PIX_FMT_YUV422P:
        case AV_PIX_FMT_YUVJ422P:
        case AV_PIX_FMT_YUV444P:
        case AV_PIX_FMT_YUVJ444P: return true;
        default: return false;
    }
}

void convertYuvToBgrx(const AVFrame& in, Frame& out, int swsMatrix, bool fullRange, int threads) {
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(AVPixelFormat(in.format));
    const int sx = d->log2_chroma_w, sy = d->log2_chroma_h;
    const int32_t width = in.width, height = in.height;
    const int32_t chromaWidth = AV_CEIL_RSHIFT(width, sx), chromaHeight = AV_CEIL_RSHIFT(height, sy);
    // H.264's and MPEG-2's default siting (left): horizontally on the even luma samples,
    // vertically between the rows; JPEG's (centre) between in both; top-left on both.
    const AVChromaLocation location = in.chroma_location;
    const bool centredX = location == AVCHROMA_LOC_CENTER;
    const bool centredY = location != AVCHROMA_LOC_TOPLEFT && location != AVCHROMA_LOC_TOP;
    const std::vector<Tap> columns = tapsOf(width, chromaWidth, sx, centredX);
    const std::vector<Tap> rows = tapsOf(height, chromaHeight, sy, centredY);
    const Coefficients k = coefficientsOf(swsMatrix, fullRange);
    out.deep = false;
    out.resize(width, height);
    const int teams = std::max(1, std::min(threads, int(height / 16 + 1)));

#pragma omp parallel num_threads(teams)
    {
        std::vector<float> u(static_cast<size_t>(chromaWidth)), v(static_cast<size_t>(chromaWidth));
#pragma omp for schedule(static)
        for (int32_t y = 0; y < height; ++y) {
            // The chroma of this row, between its two chroma rows.
            const Tap& r = rows[size_t(y)];
            const uint8_t* u0 = in.data[1] + ptrdiff_t(r.first) * in.linesize[1];
            const uint8_t* u1 = in.data[1] + ptrdiff_t(r.second) * in.linesize[1];
            const uint8_t* v0 = in.data[2] + ptrdiff_t(r.first) * in.linesize[2];
            const uint8_t* v1 = in.data[2] + ptrdiff_t(r.second) * in.linesize[2];
            for (int32_t i = 0; i < chromaWidth; ++i) {
                u[size_t(i)] = r.firstWeight * float(u0[i]) + r.secondWeight * float(u1[i]) - 128.0f;
                v[size_t(i)] = r.firstWeight * float(v0[i]) + r.secondWeight * float(v1[i]) - 128.0f;
            }
            const uint8_t* luma = in.data[0] + ptrdiff_t(y) * in.linesize[0];
            uint8_t* bgrx = out.pixels.data() + ptrdiff_t(y) * out.pitch();
            for (int32_t x = 0; x < width; ++x) {
                const Tap& c = columns[size_t(x)];
                const float cu = c.firstWeight * u[size_t(c.first)] + c.secondWeight * u[size_t(c.second)];
                const float cv = c.firstWeight * v[size_t(c.first)] + c.secondWeight * v[size_t(c.second)];
                const float yv = (float(luma[x]) - k.yOffset) * k.yScale;
                bgrx[4 * x + 0] = toLevel(yv + k.bu * cu);
                bgrx[4 * x + 1] = toLevel(yv + k.gu * cu + k.gv * cv);
                bgrx[4 * x + 2] = toLevel(yv + k.rv * cv);
                bgrx[4 * x + 3] = 255;
            }
        }
    }
}

}  // namespace zelquin::cli
