#include "frames/YuvToBgrx.h"

#include <algorithm>
#include <vector>

#include "EngineLevel.h"

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

namespace zelquin::cli {

namespace {

// The per-pixel arithmetic: out = clamp(yScale * (Y - yOffset) + coefficients * (C - cOffset)),
// rounded to the nearest level of `outMax`.
struct Coefficients {
    float yOffset, yScale, cOffset, outMax;
    float rv, gu, gv, bu;
};

// For pictures of `depth`-bit samples into levels 0 .. outMax (255, or 65535 for deep frames).
Coefficients coefficientsOf(int swsMatrix, bool fullRange, int depth, double outMax) {
    const LumaWeights w = lumaWeightsOf(swsMatrix);
    const double kg = 1.0 - w.kr - w.kb;
    const double step = double(1 << (depth - 8));  // a level of 8-bit video in this depth
    const double full = double((1 << depth) - 1);
    const double yScale = outMax / (fullRange ? full : 219.0 * step);
    const double cScale = outMax / (fullRange ? full : 224.0 * step);
    Coefficients c;
    c.yOffset = fullRange ? 0.0f : float(16.0 * step);
    c.yScale = float(yScale);
    c.cOffset = float(1 << (depth - 1));
    c.outMax = float(outMax);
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
[[gnu::always_inline]] inline void upsampleRow(const float* in, float* out, int32_t chromaWidth, int32_t width, int shift, bool centred) {
    if (shift == 0) {
        std::copy(in, in + width, out);
        return;
    }
    const float ownEven = centred ? 0.75f : 1.0f, otherEven = centred ? 0.25f : 0.0f;
    const float ownOdd = centred ? 0.75f : 0.5f, otherOdd = centred ? 0.25f : 0.5f;
    const int32_t last = chromaWidth - 1;
    // The edges clamp their neighbours; the samples between take both as they are, in a
    // loop without branches that the compiler turns into vector code.
    auto pair = [&](int32_t i, float left, float right) {
        const float own = in[i];
        out[2 * i] = ownEven * own + otherEven * (centred ? left : own);
        if (2 * i + 1 < width) out[2 * i + 1] = ownOdd * own + otherOdd * right;
    };
    pair(0, in[0], in[std::min(1, last)]);
    for (int32_t i = 1; i < last; ++i) {
        const float own = in[i];
        const float left = centred ? in[i - 1] : own;
        out[2 * i] = ownEven * own + otherEven * left;
        out[2 * i + 1] = ownOdd * own + otherOdd * in[i + 1];
    }
    if (last > 0) pair(last, in[last - 1], in[last]);
}

[[gnu::always_inline]] inline uint32_t toLevel(float v, float outMax) {
    return uint32_t(int32_t(std::min(std::max(v + 0.5f, 0.0f), outMax)));
}

// Pixel words: 32-bit B, G, R, X of 8-bit samples, or 64-bit ones of 16-bit samples.
template <typename Pixel>
[[gnu::always_inline]] inline Pixel packPixel(uint32_t b, uint32_t g, uint32_t r) {
    if constexpr (sizeof(Pixel) == 4) return b | g << 8 | r << 16 | 0xff000000u;
    else return Pixel(b) | Pixel(g) << 16 | Pixel(r) << 32 | Pixel(0xffff) << 48;
}

// One row of pixels from luma and full-width chroma.
template <typename Sample, typename Pixel>
[[gnu::always_inline]] inline void pixelRow(const Sample* luma, const float* u, const float* v, Pixel* out,
                                            int32_t width, const Coefficients& k) {
    for (int32_t x = 0; x < width; ++x) {
        const float yv = (float(luma[x]) - k.yOffset) * k.yScale;
        const uint32_t b = toLevel(yv + k.bu * u[x], k.outMax);
        const uint32_t g = toLevel(yv + k.gu * u[x] + k.gv * v[x], k.outMax);
        const uint32_t r = toLevel(yv + k.rv * v[x], k.outMax);
        out[x] = packPixel<Pixel>(b, g, r);
    }
}

// The sizes and siting every row of a picture shares.
struct RowGeometry {
    int32_t width, chromaWidth;
    int shiftX;
    bool centredX;
};

// The two chroma rows of an output row (of 8-bit or 16-bit samples) and their weights.
struct ChromaRows {
    const void *u0, *u1, *v0, *v1;
    float firstWeight, secondWeight;
};

// A thread's row buffers: chroma between its rows, then across the columns.
struct RowScratch {
    explicit RowScratch(const RowGeometry& g)
        : u(size_t(g.chromaWidth)), v(size_t(g.chromaWidth)), fullU(size_t(g.width)), fullV(size_t(g.width)) {}
    std::vector<float> u, v, fullU, fullV;
};

// One output row. Compiled twice, for the baseline and for AVX2: the same single-precision
// operations in the same order (no contraction into fused multiply-adds), so both give the
// same bytes; the wider vectors only take more pixels at a time.
template <typename Sample, typename Pixel>
[[gnu::always_inline]] inline void convertRowBody(const RowGeometry& g, const ChromaRows& c, const void* lumaRow,
                                                  void* outRow, const Coefficients& k, RowScratch& s) {
    const auto* u0 = static_cast<const Sample*>(c.u0);
    const auto* u1 = static_cast<const Sample*>(c.u1);
    const auto* v0 = static_cast<const Sample*>(c.v0);
    const auto* v1 = static_cast<const Sample*>(c.v1);
    // The weights in locals and the rows unaliased: the loops then run in vector code (with
    // the scratch rows' stores the compiler would otherwise reload the weights per sample).
    const float first = c.firstWeight, second = c.secondWeight, offset = k.cOffset;
    float* __restrict u = s.u.data();
    float* __restrict v = s.v.data();
    for (int32_t i = 0; i < g.chromaWidth; ++i) u[i] = first * float(u0[i]) + second * float(u1[i]) - offset;
    for (int32_t i = 0; i < g.chromaWidth; ++i) v[i] = first * float(v0[i]) + second * float(v1[i]) - offset;
    upsampleRow(s.u.data(), s.fullU.data(), g.chromaWidth, g.width, g.shiftX, g.centredX);
    upsampleRow(s.v.data(), s.fullV.data(), g.chromaWidth, g.width, g.shiftX, g.centredX);
    pixelRow(static_cast<const Sample*>(lumaRow), s.fullU.data(), s.fullV.data(), static_cast<Pixel*>(outRow), g.width,
             k);
}

using RowFunction = void (*)(const RowGeometry&, const ChromaRows&, const void*, void*, const Coefficients&,
                             RowScratch&);

template <typename Sample, typename Pixel>
void convertRowPortable(const RowGeometry& g, const ChromaRows& c, const void* luma, void* out, const Coefficients& k,
                        RowScratch& s) {
    convertRowBody<Sample, Pixel>(g, c, luma, out, k, s);
}

#if defined(__x86_64__)
template <typename Sample, typename Pixel>
__attribute__((target("avx2"))) void convertRowAvx2(const RowGeometry& g, const ChromaRows& c, const void* luma,
                                                    void* out, const Coefficients& k, RowScratch& s) {
    convertRowBody<Sample, Pixel>(g, c, luma, out, k, s);
}
#endif

// The row function of a level for these samples and pixels, and the level it is (lowered
// where this build or the CPU lacks the asked one).
template <typename Sample, typename Pixel>
RowFunction rowFunctionAt(EngineLevel& level) {
#if defined(__x86_64__)
    if (level >= EngineLevel::Avx2 && cpuEngineLevel() >= EngineLevel::Avx2) {
        level = EngineLevel::Avx2;
        return convertRowAvx2<Sample, Pixel>;
    }
#endif
    level = EngineLevel::Scalar;
    return convertRowPortable<Sample, Pixel>;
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
        case AV_PIX_FMT_YUVJ444P:
        case AV_PIX_FMT_YUV420P10LE:
        case AV_PIX_FMT_YUV422P10LE:
        case AV_PIX_FMT_YUV444P10LE:
        case AV_PIX_FMT_YUV420P12LE:
        case AV_PIX_FMT_YUV422P12LE:
        case AV_PIX_FMT_YUV444P12LE: return true;
        default: return false;
    }
}

EngineLevel convertYuvToBgrx(const AVFrame& in, Frame& out, int swsMatrix, bool fullRange, int threads,
                             EngineLevel level) {
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(AVPixelFormat(in.format));
    const int depth = d->comp[0].depth;
    const bool deep = depth > 8;
    const RowFunction convertRow =
        deep ? rowFunctionAt<uint16_t, uint64_t>(level) : rowFunctionAt<uint8_t, uint32_t>(level);
    const int sx = d->log2_chroma_w, sy = d->log2_chroma_h;
    const int32_t width = in.width, height = in.height;
    const int32_t chromaWidth = AV_CEIL_RSHIFT(width, sx), chromaHeight = AV_CEIL_RSHIFT(height, sy);
    // H.264's and MPEG-2's default siting (left): horizontally on the even luma samples,
    // vertically between the rows; JPEG's (centre) between in both; top-left on both.
    const AVChromaLocation location = in.chroma_location;
    const bool centredX = location == AVCHROMA_LOC_CENTER;
    const bool centredY = location != AVCHROMA_LOC_TOPLEFT && location != AVCHROMA_LOC_TOP;
    const std::vector<Tap> rows = tapsOf(height, chromaHeight, sy, centredY);
    const Coefficients k = coefficientsOf(swsMatrix, fullRange, depth, deep ? 65535.0 : 255.0);
    out.deep = deep;
    out.resize(width, height);
    const int teams = std::max(1, std::min(threads, int(height / 16 + 1)));

    const RowGeometry g{width, chromaWidth, sx, centredX};
#pragma omp parallel num_threads(teams)
    {
        RowScratch scratch(g);
#pragma omp for schedule(dynamic, 16)
        for (int32_t y = 0; y < height; ++y) {
            const Tap& r = rows[size_t(y)];
            const ChromaRows chroma{in.data[1] + ptrdiff_t(r.first) * in.linesize[1],
                                    in.data[1] + ptrdiff_t(r.second) * in.linesize[1],
                                    in.data[2] + ptrdiff_t(r.first) * in.linesize[2],
                                    in.data[2] + ptrdiff_t(r.second) * in.linesize[2], r.firstWeight, r.secondWeight};
            const uint8_t* luma = in.data[0] + ptrdiff_t(y) * in.linesize[0];
            convertRow(g, chroma, luma, out.pixels.data() + ptrdiff_t(y) * out.pitch(), k, scratch);
        }
    }
    return level;
}

}  // namespace zelquin::cli
