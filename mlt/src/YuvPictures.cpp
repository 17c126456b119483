#include "YuvPictures.h"

#include <algorithm>
#include <cstring>
#include <thread>
#include <vector>

namespace zelquin::mlt {

namespace {

// A conversion's threads: one per this many pixels, this many at most.
constexpr size_t kPixelsPerBand = 512 * 1024;
constexpr size_t kMostBands = 4;

// The picture's planes: luma, then chroma (yuv420p), or one packed plane (yuv422).
struct Layout {
    uint8_t* planes[4] = {};
    int strides[4] = {};
    int chromaWidth = 0, chromaHeight = 0;  // chroma samples of a row, chroma rows
    bool packed = false;
};

Layout layoutOf(const uint8_t* picture, mlt_image_format format, int width, int height) {
    Layout l;
    mlt_image_format_planes(format, width, height, const_cast<uint8_t*>(picture), l.planes, l.strides);
    l.packed = format == mlt_image_yuv422;
    l.chromaWidth = std::max(1, width >> 1);
    l.chromaHeight = l.packed ? height : std::max(1, height >> 1);
    return l;
}

// Per-pixel arithmetic of 8-bit video into levels 0 .. 255.
struct Coefficients {
    float yOffset, yScale, cOffset;
    float rv, gu, gv, bu;
};

Coefficients toRgbOf(const YuvMatrix& m) {
    const double kg = 1.0 - m.kr - m.kb;
    const double yScale = 255.0 / (m.fullRange ? 255.0 : 219.0);
    const double cScale = 255.0 / (m.fullRange ? 255.0 : 224.0);
    Coefficients c;
    c.yOffset = m.fullRange ? 0.0f : 16.0f;
    c.yScale = float(yScale);
    c.cOffset = 128.0f;
    c.rv = float(2.0 * (1.0 - m.kr) * cScale);
    c.bu = float(2.0 * (1.0 - m.kb) * cScale);
    c.gu = float(-2.0 * m.kb * (1.0 - m.kb) / kg * cScale);
    c.gv = float(-2.0 * m.kr * (1.0 - m.kr) / kg * cScale);
    return c;
}

[[gnu::always_inline]] inline uint32_t toLevel(float v) { return uint32_t(int32_t(std::min(std::max(v + 0.5f, 0.0f), 255.0f))); }

// Chroma row of luma row y (yuv420p): its own chroma row and the one above (even rows) or
// below (odd rows), weighted 3 : 1, clamped at the picture's edges.
struct Tap {
    int first, second;
    float firstWeight, secondWeight;
};
Tap tapOf(int y, const Layout& l) {
    if (l.packed) return {y, y, 1.0f, 0.0f};
    const int last = l.chromaHeight - 1;
    const int c = std::min(y >> 1, last);
    return {c, y % 2 == 0 ? std::max(c - 1, 0) : std::min(c + 1, last), 0.75f, 0.25f};
}

// A row's chroma (less the offset) at full width: each even column its own sample, each odd
// one the mean of its own and the next (the last one its own).
[[gnu::always_inline]] inline void upsample(const float* __restrict in, float* __restrict out, int chromaWidth,
                                            int width) {
    const int pairs = std::min(chromaWidth - 1, width / 2);
    for (int i = 0; i < pairs; ++i) {
        out[2 * i] = in[i];
        out[2 * i + 1] = 0.5f * in[i] + 0.5f * in[i + 1];
    }
    for (int x = 2 * pairs; x < width; ++x) {
        const int i = std::min(x >> 1, chromaWidth - 1);
        out[x] = x % 2 == 0 ? in[i] : 0.5f * in[i] + 0.5f * in[std::min(i + 1, chromaWidth - 1)];
    }
}

// Scratch rows of one conversion.
struct Rows {
    explicit Rows(int chromaWidth, int width)
        : u(size_t(chromaWidth)), v(size_t(chromaWidth)), fullU(size_t(width)), fullV(size_t(width)), luma(size_t(width)) {}
    std::vector<float> u, v, fullU, fullV;
    std::vector<uint8_t> luma;
};

// Row y's luma and its chroma rows (less the offset), read from either layout. (Through
// local pointers that alias nothing, so that the loops become vector code.)
[[gnu::always_inline]] inline void readRow(const Layout& l, int y, int width, const Coefficients& k, Rows& r) {
    uint8_t* __restrict luma = r.luma.data();
    float* __restrict u = r.u.data();
    float* __restrict v = r.v.data();
    const float offset = k.cOffset;
    const int chromaWidth = l.chromaWidth;
    if (l.packed) {
        const uint8_t* __restrict row = l.planes[0] + ptrdiff_t(y) * l.strides[0];
        for (int x = 0; x < width; ++x) luma[x] = row[2 * x];
        for (int i = 0; i < chromaWidth; ++i) {
            u[i] = float(row[4 * i + 1]) - offset;
            v[i] = float(row[4 * i + 3]) - offset;
        }
        return;
    }
    const Tap t = tapOf(y, l);
    std::memcpy(luma, l.planes[0] + ptrdiff_t(y) * l.strides[0], size_t(width));
    const uint8_t* __restrict u0 = l.planes[1] + ptrdiff_t(t.first) * l.strides[1];
    const uint8_t* __restrict u1 = l.planes[1] + ptrdiff_t(t.second) * l.strides[1];
    const uint8_t* __restrict v0 = l.planes[2] + ptrdiff_t(t.first) * l.strides[2];
    const uint8_t* __restrict v1 = l.planes[2] + ptrdiff_t(t.second) * l.strides[2];
    const float w0 = t.firstWeight, w1 = t.secondWeight;
    for (int i = 0; i < chromaWidth; ++i) {
        u[i] = w0 * float(u0[i]) + w1 * float(u1[i]) - offset;
        v[i] = w0 * float(v0[i]) + w1 * float(v1[i]) - offset;
    }
}

// One row of pixels. Compiled for the baseline and for AVX2: the same single-precision
// operations in the same order (no fused multiply-adds), so both give the same bytes.
[[gnu::always_inline]] inline void convertRowBody(const Layout& l, int y, int width, const Coefficients& k, Rows& r,
                                                  uint32_t* out) {
    readRow(l, y, width, k, r);
    upsample(r.u.data(), r.fullU.data(), l.chromaWidth, width);
    upsample(r.v.data(), r.fullV.data(), l.chromaWidth, width);
    const float* __restrict fu = r.fullU.data();
    const float* __restrict fv = r.fullV.data();
    const uint8_t* __restrict luma = r.luma.data();
    uint32_t* __restrict pixels = out;
    const float yOffset = k.yOffset, yScale = k.yScale, bu = k.bu, gu = k.gu, gv = k.gv, rv = k.rv;
    for (int x = 0; x < width; ++x) {
        const float yv = (float(luma[x]) - yOffset) * yScale;
        const uint32_t b = toLevel(yv + bu * fu[x]);
        const uint32_t g = toLevel(yv + gu * fu[x] + gv * fv[x]);
        const uint32_t rr = toLevel(yv + rv * fv[x]);
        pixels[x] = b | g << 8 | rr << 16 | 0xff000000u;
    }
}

void convertRowPortable(const Layout& l, int y, int width, const Coefficients& k, Rows& r, uint32_t* out) {
    convertRowBody(l, y, width, k, r, out);
}

#if defined(__x86_64__)
__attribute__((target("avx2"))) void convertRowAvx2(const Layout& l, int y, int width, const Coefficients& k, Rows& r,
                                                    uint32_t* out) {
    convertRowBody(l, y, width, k, r, out);
}
#endif

using RowFunction = void (*)(const Layout&, int, int, const Coefficients&, Rows&, uint32_t*);
RowFunction rowFunction() {
#if defined(__x86_64__)
    if (__builtin_cpu_supports("avx2")) return convertRowAvx2;
#endif
    return convertRowPortable;
}

// The inverse: 8-bit levels of luma and chroma from R, G, B.
struct ToYuv {
    float kr, kg, kb, yOffset, yScale, cScale, uScale, vScale;
};
ToYuv toYuvOf(const YuvMatrix& m) {
    ToYuv t;
    t.kr = float(m.kr);
    t.kb = float(m.kb);
    t.kg = float(1.0 - m.kr - m.kb);
    t.yOffset = m.fullRange ? 0.0f : 16.0f;
    t.yScale = float((m.fullRange ? 255.0 : 219.0) / 255.0);
    t.cScale = float((m.fullRange ? 255.0 : 224.0) / 255.0);
    t.uScale = float(0.5 / (1.0 - m.kb));
    t.vScale = float(0.5 / (1.0 - m.kr));
    return t;
}
inline uint8_t lumaOf(const ToYuv& t, float b, float g, float r) {
    return uint8_t(toLevel(t.yOffset + t.yScale * (t.kr * r + t.kg * g + t.kb * b)));
}
inline void chromaOf(const ToYuv& t, float b, float g, float r, uint8_t* u, uint8_t* v) {
    const float y = t.kr * r + t.kg * g + t.kb * b;
    *u = uint8_t(toLevel(128.0f + t.cScale * t.uScale * (b - y)));
    *v = uint8_t(toLevel(128.0f + t.cScale * t.vScale * (r - y)));
}

inline bool differs(const uint8_t* a, const uint8_t* b) { return std::memcmp(a, b, 3) != 0; }

}  // namespace

bool isYuvFormat(mlt_image_format format) { return format == mlt_image_yuv420p || format == mlt_image_yuv422; }

YuvMatrix yuvMatrixOf(mlt_frame frame) {
    mlt_properties properties = MLT_FRAME_PROPERTIES(frame);
    YuvMatrix m;
    switch (mlt_properties_get_int(properties, "colorspace")) {
        case 709: m.kr = 0.2126; m.kb = 0.0722; break;
        case 240: m.kr = 0.212; m.kb = 0.087; break;
        case 2020: m.kr = 0.2627; m.kb = 0.0593; break;
        default: break;
    }
    m.fullRange = mlt_properties_get_int(properties, "full_range") != 0;
    return m;
}

size_t yuvPictureBytes(mlt_image_format format, int width, int height) {
    return size_t(mlt_image_format_size(format, width, height, nullptr));
}

void yuvToBgrx(const uint8_t* picture, mlt_image_format format, int width, int height, const YuvMatrix& matrix,
               uint8_t* bgrx) {
    const Layout l = layoutOf(picture, format, width, height);
    const Coefficients k = toRgbOf(matrix);
    const RowFunction convertRow = rowFunction();
    const auto rows = [&](int first, int end) {
        Rows r(l.chromaWidth, width);
        for (int y = first; y < end; ++y)
            convertRow(l, y, width, k, r, reinterpret_cast<uint32_t*>(bgrx + size_t(y) * size_t(width) * 4));
    };
    // The conversion is on the render thread's path to the encoder, beside the decoder's and
    // the encoder's threads: a large picture's rows are shared out on a few threads.
    const size_t pixels = size_t(width) * size_t(height);
    const int bands = int(std::clamp<size_t>(pixels / kPixelsPerBand, 1, kMostBands));
    if (bands == 1) return rows(0, height);
    std::vector<std::thread> helpers;
    helpers.reserve(size_t(bands - 1));
    for (int b = 1; b < bands; ++b)
        helpers.emplace_back(rows, int(int64_t(height) * b / bands), int(int64_t(height) * (b + 1) / bands));
    rows(0, int(height / bands));
    for (auto& helper : helpers) helper.join();
}

size_t writeChangedPixels(const uint8_t* original, const uint8_t* repaired, uint8_t* picture, mlt_image_format format,
                          int width, int height, const YuvMatrix& matrix) {
    const Layout l = layoutOf(picture, format, width, height);
    const ToYuv t = toYuvOf(matrix);
    const size_t pitch = size_t(width) * 4;
    const int blockHeight = l.packed ? 1 : 2;
    size_t changed = 0;
    // One chroma block (2 x 2 pixels, or 2 x 1 packed) at a time: its changed pixels' luma,
    // and its chroma where one changed.
    for (int cy = 0; cy < l.chromaHeight; ++cy) {
        const int y0 = cy * blockHeight;
        // The last block row and column also take the rows and columns an odd size leaves.
        const int y1 = cy == l.chromaHeight - 1 ? height : std::min(height, y0 + blockHeight);
        // Most rows are untouched: a row pair equal as a whole holds no changed block.
        if (std::memcmp(original + size_t(y0) * pitch, repaired + size_t(y0) * pitch, size_t(y1 - y0) * pitch) == 0)
            continue;
        for (int cx = 0; cx < l.chromaWidth; ++cx) {
            const int x0 = 2 * cx;
            const int x1 = cx == l.chromaWidth - 1 ? width : std::min(width, x0 + 2);
            bool any = false;
            for (int y = y0; y < y1 && !any; ++y)
                any = std::memcmp(original + size_t(y) * pitch + size_t(x0) * 4,
                                  repaired + size_t(y) * pitch + size_t(x0) * 4, size_t(x1 - x0) * 4) != 0;
            if (!any) continue;
            int count = 0, blockChanged = 0;
            float sb = 0.0f, sg = 0.0f, sr = 0.0f;
            for (int y = y0; y < y1; ++y) {
                for (int x = x0; x < x1; ++x) {
                    const size_t at = size_t(y) * pitch + size_t(x) * 4;
                    const uint8_t* p = repaired + at;
                    sb += float(p[0]);
                    sg += float(p[1]);
                    sr += float(p[2]);
                    ++count;
                    if (!differs(p, original + at)) continue;
                    ++blockChanged;
                    const uint8_t luma = lumaOf(t, float(p[0]), float(p[1]), float(p[2]));
                    if (l.packed) l.planes[0][ptrdiff_t(y) * l.strides[0] + 2 * x] = luma;
                    else l.planes[0][ptrdiff_t(y) * l.strides[0] + x] = luma;
                }
            }
            changed += size_t(blockChanged);
            const float n = float(count);
            uint8_t u, v;
            chromaOf(t, sb / n, sg / n, sr / n, &u, &v);
            if (l.packed) {
                uint8_t* row = l.planes[0] + ptrdiff_t(cy) * l.strides[0];
                row[4 * cx + 1] = u;
                row[4 * cx + 3] = v;
            } else {
                l.planes[1][ptrdiff_t(cy) * l.strides[1] + cx] = u;
                l.planes[2][ptrdiff_t(cy) * l.strides[2] + cx] = v;
            }
        }
    }
    return changed;
}

}  // namespace zelquin::mlt
