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

// Where output row y takes its chroma from: two chroma rows and their weights.
struct Tap {
    int32_t first, second;
    float firstWeight, secondWeight;
};

// Taps for `size` output rows from `chromaSize` chroma rows subsampled by 2^shift;
// `centred`: chroma sits between two luma rows (else on the even ones).
std::vector<Tap> tapsOf(int32_t size, int32_t chromaSize, int shift, bool centred) {
    std::vector<Tap> taps(static_cast<size_t>(size));
    const int32_t last = chromaSize - 1;
    for (int32_t i = 0; i < size; ++i) {
        Tap& t = taps[size_t(i)];
        const int32_t c = i >> shift;
        if (shift == 0) t = {i, i, 1.0f, 0.0f};
        else if (!centred) t = i % 2 == 0 ? Tap{c, c, 1.0f, 0.0f} : Tap{c, std::min(c + 1, last), 0.5f, 0.5f};
        else t = {c, i % 2 == 0 ? std::max(c - 1, 0) : std::min(c + 1, last), 0.75f, 0.25f};
    }
    return taps;
}

// One chroma row at full width: between chroma samples as the taps of the columns say,
// in the same weights as the rows (the even column takes its own sample and its left or no
// neighbour, the odd one its own and its right one).
void upsampleRow(const float* in, float* out, int32_t chromaWidth, int32_t width, int shift, bool centred) {
    if (shift == 0) {
        std::copy(in, in + width, out);
        return;
    }
    const float ownEven = centred ? 0.75f : 1.0f, otherEven = centred ? 0.25f : 0.0f;
    const float ownOdd = centred ? 0.75f : 0.5f, otherOdd = centred ? 0.25f : 0.5f;
    const int32_t last = chromaWidth - 1;
    for (int32_t i = 0; i < chromaWidth; ++i) {
        const float own = in[i];
        const float left = centred ? in[std::max(i - 1, 0)] : own;
        const float right = in[std::min(i + 1, last)];
        out[2 * i] = ownEven * own + otherEven * left;
        if (2 * i + 1 < width) out[2 * i + 1] = ownOdd * own + otherOdd * right;
    }
}

uint32_t toLevel(float v) { return uint32_t(int32_t(std::min(std::max(v + 0.5f, 0.0f), 255.0f))); }

// One row of pixels from luma and full-width chroma, as 32-bit B, G, R, X words.
void pixelRow(const uint8_t* luma, const float* u, const float* v, uint32_t* out, int32_t width,
              const Coefficients& k) {
    for (int32_t x = 0; x < width; ++x) {
        const float yv = (float(luma[x]) - k.yOffset) * k.yScale;
        const uint32_t b = toLevel(yv + k.bu * u[x]);
        const uint32_t g = toLevel(yv + k.gu * u[x] + k.gv * v[x]);
        const uint32_t r = toLevel(yv + k.rv * v[x]);
        out[x] = b | g << 8 | r << 16 | 0xff000000u;
    }
}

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
    const std::vector<Tap> rows = tapsOf(height, chromaHeight, sy, centredY);
    const Coefficients k = coefficientsOf(swsMatrix, fullRange);
    out.deep = false;
    out.resize(width, height);
    const int teams = std::max(1, std::min(threads, int(height / 16 + 1)));

#pragma omp parallel num_threads(teams)
    {
        std::vector<float> u(static_cast<size_t>(chromaWidth)), v(static_cast<size_t>(chromaWidth));
        std::vector<float> fullU(static_cast<size_t>(width)), fullV(static_cast<size_t>(width));
#pragma omp for schedule(static)
        for (int32_t y = 0; y < height; ++y) {
            // The chroma of this row, between its two chroma rows, then across the columns.
            const Tap& r = rows[size_t(y)];
            const uint8_t* u0 = in.data[1] + ptrdiff_t(r.first) * in.linesize[1];
            const uint8_t* u1 = in.data[1] + ptrdiff_t(r.second) * in.linesize[1];
            const uint8_t* v0 = in.data[2] + ptrdiff_t(r.first) * in.linesize[2];
            const uint8_t* v1 = in.data[2] + ptrdiff_t(r.second) * in.linesize[2];
            for (int32_t i = 0; i < chromaWidth; ++i) {
                u[size_t(i)] = r.firstWeight * float(u0[i]) + r.secondWeight * float(u1[i]) - 128.0f;
                v[size_t(i)] = r.firstWeight * float(v0[i]) + r.secondWeight * float(v1[i]) - 128.0f;
            }
            upsampleRow(u.data(), fullU.data(), chromaWidth, width, sx, centredX);
            upsampleRow(v.data(), fullV.data(), chromaWidth, width, sx, centredX);
            const uint8_t* luma = in.data[0] + ptrdiff_t(y) * in.linesize[0];
            auto* bgrx = reinterpret_cast<uint32_t*>(out.pixels.data() + ptrdiff_t(y) * out.pitch());
            pixelRow(luma, fullU.data(), fullV.data(), bgrx, width, k);
        }
    }
}

}  // namespace zelquin::cli
