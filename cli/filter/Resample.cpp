#include "filter/Resample.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "EngineLevel.h"
#include "support/ParallelRows.h"

namespace zelquin::cli {

namespace {

// The Catmull-Rom weights (see cubicWeights), inlined where the taps change at every pixel.
[[gnu::always_inline]] inline std::array<float, 4> weightsOf(float f) {
    const float f2 = f * f, f3 = f2 * f;
    return {0.5f * (-f3 + 2.0f * f2 - f), 0.5f * (3.0f * f3 - 5.0f * f2 + 2.0f), 0.5f * (-3.0f * f3 + 4.0f * f2 + f),
            0.5f * (f3 - f2)};
}

// A move split into its whole part and the taps of its fraction.
struct Taps {
    int32_t whole = 0;
    std::array<float, 4> weights{};
};

[[gnu::always_inline]] inline Taps tapsOf(float offset) {
    const float whole = std::floor(offset);
    return {int32_t(whole), weightsOf(offset - whole)};
}

float clampTo(float v, float a, float b) { return std::clamp(v, std::min(a, b), std::max(a, b)); }

// The vertical pass of one row from sample `from` on: column[i] = the four rows' samples i
// weighed, clamped to the two nearest. __restrict: the stores would otherwise make the
// compiler reload every row.
template <typename In>
[[gnu::always_inline]] inline void verticalPass(const In* __restrict r0, const In* __restrict r1, const In* __restrict r2,
                         const In* __restrict r3, size_t from, size_t count, const std::array<float, 4>& w,
                         float* __restrict column) {
    const float w0 = w[0], w1 = w[1], w2 = w[2], w3 = w[3];
    for (size_t i = from; i < count; ++i) {
        // The bounds taken on the samples themselves: compared as floats, the compiler
        // compares the samples and widens the masks, several times slower.
        const float lo = float(std::min(r1[i], r2[i])), hi = float(std::max(r1[i], r2[i]));
        const float v = w0 * float(r0[i]) + w1 * float(r1[i]) + w2 * float(r2[i]) + w3 * float(r3[i]);
        column[i] = std::min(std::max(v, lo), hi);
    }
}

// The horizontal pass over samples [from, to) whose four taps lie inside the row: tap k of
// sample i is column[i + shift + (k - 1) * C].
template <int C, typename Out, typename Store>
[[gnu::always_inline]] inline void horizontalPass(const float* __restrict column, ptrdiff_t shift, size_t from, size_t to,
                           const std::array<float, 4>& w, Out* __restrict out, const Store& store) {
    const float w0 = w[0], w1 = w[1], w2 = w[2], w3 = w[3];
    const float* __restrict t = column + shift;
    for (size_t i = from; i < to; ++i) {
        const float a = t[i], b = t[i + C];
        const float v = w0 * t[i - C] + w1 * a + w2 * b + w3 * t[i + 2 * C];
        store(out[i], std::min(std::max(v, std::min(a, b)), std::max(a, b)));
    }
}

// One output row of C-sample pixels: the vertical pass into `column` (floats, the whole
// row), then the horizontal one, each clamped to its two nearest samples. `vector` (a
// PlainPasses or a PassesAvx2) does what it can of each pass first and says where it
// stopped; the plain loops do the rest.
template <int C, typename In, typename Out, typename Store, typename Vertical>
[[gnu::always_inline]] inline void moveRowBody(const In* in, int32_t width, int32_t height, int32_t y, const Taps& tx, const Taps& ty,
                        float* column, Out* out, const Store& store, const Vertical& vector) {
    const In* rows[4];
    for (int k = 0; k < 4; ++k) {
        const int32_t r = std::clamp(y + ty.whole + k - 1, 0, height - 1);
        rows[k] = in + size_t(r) * size_t(width) * size_t(C);
    }
    const size_t count = size_t(width) * size_t(C);
    const size_t done = vector(rows, count, ty.weights, column);
    verticalPass(rows[0], rows[1], rows[2], rows[3], done, count, ty.weights, column);
    // The columns whose four taps all lie inside the row, then the edges with clamped taps.
    const int32_t first = std::clamp(1 - tx.whole, 0, width);
    const int32_t last = std::clamp(width - 2 - tx.whole, first, width);
    const float h0 = tx.weights[0], h1 = tx.weights[1], h2 = tx.weights[2], h3 = tx.weights[3];
    auto edge = [&](int32_t x) {
        for (int c = 0; c < C; ++c) {
            float t[4];
            for (int k = 0; k < 4; ++k)
                t[k] = column[size_t(std::clamp(x + tx.whole + k - 1, 0, width - 1)) * size_t(C) + size_t(c)];
            const float v = h0 * t[0] + h1 * t[1] + h2 * t[2] + h3 * t[3];
            store(out[size_t(x) * size_t(C) + size_t(c)], clampTo(v, t[1], t[2]));
        }
    };
    for (int32_t x = 0; x < first; ++x) edge(x);
    const size_t from = size_t(first) * C, to = size_t(last) * C;
    const size_t rest = vector.horizontal(column, ptrdiff_t(tx.whole) * C, from, to, tx.weights, out);
    horizontalPass<C>(column, ptrdiff_t(tx.whole) * C, rest, to, tx.weights, out, store);
    for (int32_t x = last; x < width; ++x) edge(x);
}

// A frame's sample rounded to the nearest level (the value is within the sample's range).
template <typename Sample>
struct RoundTo {
    void operator()(Sample& to, float v) const { to = Sample(int32_t(v + 0.5f)); }
};

// Passes that leave every sample to the plain loops.
struct PlainPasses {
    template <typename In>
    size_t operator()(const In* const*, size_t, const std::array<float, 4>&, float*) const {
        return 0;
    }
    template <typename Out>
    size_t horizontal(const float*, ptrdiff_t, size_t from, size_t, const std::array<float, 4>&, Out*) const {
        return from;
    }
};

template <typename Sample>
void moveFrameRowPortable(const Sample* in, int32_t width, int32_t height, int32_t y, const Taps& tx, const Taps& ty,
                          float* column, Sample* out) {
    moveRowBody<4>(in, width, height, y, tx, ty, column, out, RoundTo<Sample>{}, PlainPasses{});
}

#if defined(__x86_64__)
// The vertical pass of 8-bit rows, eight samples at a time: the same operations in the same
// order as verticalPass (the compiler's own vector code for it compares the bytes and widens
// the masks, several times slower). Returns the samples done.
struct PassesAvx2 {
    // Eight samples as floats.
    __attribute__((target("avx2"))) static __m256 load(const uint8_t* p) {
        return _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p))));
    }

    __attribute__((target("avx2"))) size_t operator()(const uint8_t* const* rows, size_t count,
                                                      const std::array<float, 4>& w, float* column) const {
        const __m256 w0 = _mm256_set1_ps(w[0]), w1 = _mm256_set1_ps(w[1]), w2 = _mm256_set1_ps(w[2]),
                     w3 = _mm256_set1_ps(w[3]);
        size_t i = 0;
        for (; i + 8 <= count; i += 8) {
            const __m256 a = load(rows[0] + i), b = load(rows[1] + i), c = load(rows[2] + i), d = load(rows[3] + i);
            const __m256 v = _mm256_add_ps(
                _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(w0, a), _mm256_mul_ps(w1, b)), _mm256_mul_ps(w2, c)),
                _mm256_mul_ps(w3, d));
            const __m256 lo = _mm256_min_ps(b, c), hi = _mm256_max_ps(b, c);
            _mm256_storeu_ps(column + i, _mm256_min_ps(_mm256_max_ps(v, lo), hi));
        }
        return i;
    }
    template <typename In>
    size_t operator()(const In* const*, size_t, const std::array<float, 4>&, float*) const {
        return 0;
    }

    // The horizontal pass into 8-bit samples, as horizontalPass with RoundTo: returns where
    // it stopped.
    __attribute__((target("avx2"))) size_t horizontal(const float* column, ptrdiff_t shift, size_t from, size_t to,
                                                      const std::array<float, 4>& w, uint8_t* out) const {
        constexpr ptrdiff_t C = 4;
        const __m256 w0 = _mm256_set1_ps(w[0]), w1 = _mm256_set1_ps(w[1]), w2 = _mm256_set1_ps(w[2]),
                     w3 = _mm256_set1_ps(w[3]), half = _mm256_set1_ps(0.5f);
        const float* t = column + shift - C;
        size_t i = from;
        for (; i + 8 <= to; i += 8) {
            const __m256 a = _mm256_loadu_ps(t + i), b = _mm256_loadu_ps(t + i + C),
                         c = _mm256_loadu_ps(t + i + 2 * C), d = _mm256_loadu_ps(t + i + 3 * C);
            const __m256 v = _mm256_add_ps(
                _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(w0, a), _mm256_mul_ps(w1, b)), _mm256_mul_ps(w2, c)),
                _mm256_mul_ps(w3, d));
            const __m256 clamped = _mm256_min_ps(_mm256_max_ps(v, _mm256_min_ps(b, c)), _mm256_max_ps(b, c));
            // Within 0 to 255: the saturating packs keep the values.
            const __m256i whole = _mm256_cvttps_epi32(_mm256_add_ps(clamped, half));
            const __m128i words = _mm_packus_epi32(_mm256_castsi256_si128(whole), _mm256_extracti128_si256(whole, 1));
            _mm_storel_epi64(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(words, words));
        }
        return i;
    }
    template <typename Out>
    size_t horizontal(const float*, ptrdiff_t, size_t from, size_t, const std::array<float, 4>&, Out*) const {
        return from;
    }
};

template <typename Sample>
__attribute__((target("avx2"))) void moveFrameRowAvx2(const Sample* in, int32_t width, int32_t height, int32_t y,
                                                      const Taps& tx, const Taps& ty, float* column, Sample* out) {
    moveRowBody<4>(in, width, height, y, tx, ty, column, out, RoundTo<Sample>{}, PassesAvx2{});
}
#endif

template <typename Sample>
void moveFrame(const Sample* in, Sample* out, int32_t width, int32_t height, Translation move, int32_t threads,
               EngineLevel level) {
    const Taps tx = tapsOf(move.dx), ty = tapsOf(move.dy);
    const size_t rowSamples = size_t(width) * 4;
    // The same operations in the same order on both paths (no fused multiply-adds): the
    // same bytes on every CPU.
    auto row = moveFrameRowPortable<Sample>;
#if defined(__x86_64__)
    if (level >= EngineLevel::Avx2 && cpuEngineLevel() >= EngineLevel::Avx2) row = moveFrameRowAvx2<Sample>;
#endif
    forEachRowInParallel(threads, height, [&](int32_t y) {
        thread_local std::vector<float> column;
        column.resize(rowSamples);
        row(in, width, height, y, tx, ty, column.data(), out + size_t(y) * rowSamples);
    });
}

// One pixel's C samples from its source position (sx, sy): down the four columns, each
// clamped to its two nearest rows, then along them, clamped to the two nearest columns; the
// operations of the separable passes in their order.
template <typename Sample>
struct PixelTaps {
    Taps tx, ty;
    const Sample* rows[4];  // the four rows' starts
    size_t columns[4];      // the four columns' first samples
};

// The taps of source position (sx, sy), rows and columns clamped to the frame.
template <typename Sample>
[[gnu::always_inline]] inline PixelTaps<Sample> pixelTaps(const Sample* in, int32_t width, int32_t height, float sx,
                                                          float sy) {
    // Far outside, every tap reads the edge: kept in range so that floor's whole part fits.
    sx = std::clamp(sx, -2.0f, float(width) + 1.0f);
    sy = std::clamp(sy, -2.0f, float(height) + 1.0f);
    PixelTaps<Sample> p{tapsOf(sx), tapsOf(sy), {}, {}};
    for (int k = 0; k < 4; ++k) {
        p.rows[k] = in + size_t(std::clamp(p.ty.whole + k - 1, 0, height - 1)) * size_t(width) * 4;
        p.columns[k] = size_t(std::clamp(p.tx.whole + k - 1, 0, width - 1)) * 4;
    }
    return p;
}

template <typename Sample>
void warpPixel(const Sample* in, int32_t width, int32_t height, float sx, float sy, Sample* out) {
    const PixelTaps<Sample> p = pixelTaps(in, width, height, sx, sy);
    const Taps &tx = p.tx, &ty = p.ty;
    const Sample* const* rows = p.rows;
    const size_t* columns = p.columns;
    const float v0 = ty.weights[0], v1 = ty.weights[1], v2 = ty.weights[2], v3 = ty.weights[3];
    const float h0 = tx.weights[0], h1 = tx.weights[1], h2 = tx.weights[2], h3 = tx.weights[3];
    for (size_t c = 0; c < 4; ++c) {
        float t[4];
        for (int k = 0; k < 4; ++k) {
            const size_t i = columns[k] + c;
            const Sample s1 = rows[1][i], s2 = rows[2][i];
            const float v = v0 * float(rows[0][i]) + v1 * float(s1) + v2 * float(s2) + v3 * float(rows[3][i]);
            t[k] = std::min(std::max(v, float(std::min(s1, s2))), float(std::max(s1, s2)));
        }
        const float v = h0 * t[0] + h1 * t[1] + h2 * t[2] + h3 * t[3];
        out[c] = Sample(int32_t(std::min(std::max(v, std::min(t[1], t[2])), std::max(t[1], t[2])) + 0.5f));
    }
}

#if defined(__x86_64__)
// warpPixel with a pixel's four samples in the lanes of one vector: the same operations in
// the same order, so the same bytes.
__attribute__((target("avx2"))) inline __m128 samplesAt(const uint8_t* p) {
    int32_t word;
    std::memcpy(&word, p, 4);
    return _mm_cvtepi32_ps(_mm_cvtepu8_epi32(_mm_cvtsi32_si128(word)));
}
__attribute__((target("avx2"))) inline __m128 samplesAt(const uint16_t* p) {
    return _mm_cvtepi32_ps(_mm_cvtepu16_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p))));
}
// Within the sample's range: the saturating packs keep the values.
__attribute__((target("avx2"))) inline void store(uint8_t* out, __m128i whole) {
    const __m128i words = _mm_packus_epi32(whole, whole);
    const int32_t word = _mm_cvtsi128_si32(_mm_packus_epi16(words, words));
    std::memcpy(out, &word, 4);
}
__attribute__((target("avx2"))) inline void store(uint16_t* out, __m128i whole) {
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_packus_epi32(whole, whole));
}

template <typename Sample>
__attribute__((target("avx2"))) void warpPixelAvx2(const Sample* in, int32_t width, int32_t height, float sx, float sy,
                                                   Sample* out) {
    const PixelTaps<Sample> p = pixelTaps(in, width, height, sx, sy);
    const Taps &tx = p.tx, &ty = p.ty;
    const Sample* const* rows = p.rows;
    const size_t* columns = p.columns;
    const __m128 v0 = _mm_set1_ps(ty.weights[0]), v1 = _mm_set1_ps(ty.weights[1]), v2 = _mm_set1_ps(ty.weights[2]),
                 v3 = _mm_set1_ps(ty.weights[3]);
    __m128 t[4];
    for (int k = 0; k < 4; ++k) {
        const __m128 a = samplesAt(rows[0] + columns[k]), b = samplesAt(rows[1] + columns[k]),
                     c = samplesAt(rows[2] + columns[k]), d = samplesAt(rows[3] + columns[k]);
        const __m128 v =
            _mm_add_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(v0, a), _mm_mul_ps(v1, b)), _mm_mul_ps(v2, c)), _mm_mul_ps(v3, d));
        t[k] = _mm_min_ps(_mm_max_ps(v, _mm_min_ps(b, c)), _mm_max_ps(b, c));
    }
    const __m128 h =
        _mm_add_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_set1_ps(tx.weights[0]), t[0]), _mm_mul_ps(_mm_set1_ps(tx.weights[1]), t[1])),
                              _mm_mul_ps(_mm_set1_ps(tx.weights[2]), t[2])),
                   _mm_mul_ps(_mm_set1_ps(tx.weights[3]), t[3]));
    const __m128 clamped = _mm_min_ps(_mm_max_ps(h, _mm_min_ps(t[1], t[2])), _mm_max_ps(t[1], t[2]));
    store(out, _mm_cvttps_epi32(_mm_add_ps(clamped, _mm_set1_ps(0.5f))));
}

#endif

// One row of a turned frame, each pixel from `pixel` (warpPixel or warpPixelAvx2).
template <typename Sample, typename Pixel>
[[gnu::always_inline]] inline void warpRowBody(const Sample* in, int32_t width, int32_t height, int32_t y,
                                               const Motion& move, Sample* to, const Pixel& pixel) {
    for (int32_t x = 0; x < width; ++x) {
        float sx, sy;
        move.sourceOf(float(x), float(y), sx, sy);
        pixel(in, width, height, sx, sy, to + size_t(x) * 4);
    }
}

template <typename Sample>
void warpRowPortable(const Sample* in, int32_t width, int32_t height, int32_t y, const Motion& move, Sample* to) {
    warpRowBody(in, width, height, y, move, to, warpPixel<Sample>);
}

#if defined(__x86_64__)
template <typename Sample>
__attribute__((target("avx2"))) void warpRowAvx2(const Sample* in, int32_t width, int32_t height, int32_t y,
                                                 const Motion& move, Sample* to) {
    warpRowBody(in, width, height, y, move, to, warpPixelAvx2<Sample>);
}
#endif

template <typename Sample>
void warpRows(const Sample* in, Sample* out, int32_t width, int32_t height, const Motion& move, int32_t threads,
              EngineLevel level) {
    auto row = warpRowPortable<Sample>;
#if defined(__x86_64__)
    if (level >= EngineLevel::Avx2 && cpuEngineLevel() >= EngineLevel::Avx2) row = warpRowAvx2<Sample>;
#endif
    forEachRowInParallel(threads, height,
                         [&](int32_t y) { row(in, width, height, y, move, out + size_t(y) * size_t(width) * 4); });
}

}  // namespace

Motion inverse(const Motion& m) {
    if (m.isTranslation()) return Translation{m.dx == 0.0f ? 0.0f : -m.dx, m.dy == 0.0f ? 0.0f : -m.dy};
    // The source is S p + t with S = [[1 + a, -b], [b, 1 + a]]: p = S^-1 (p' - t).
    const double sa = 1.0 + double(m.a), sb = double(m.b), d = sa * sa + sb * sb;
    const double tx = double(m.dx), ty = double(m.dy);
    return {float(-(sa * tx + sb * ty) / d), float(-(sa * ty - sb * tx) / d), float(sa / d - 1.0), float(-sb / d)};
}

void warpFrame(const Frame& in, const Motion& move, Frame& out, int32_t threads, EngineLevel level) {
    out.deep = in.deep;
    out.resize(in.width, in.height);
    out.pts = in.pts;
    out.source = in.source;
    if (in.width < 1 || in.height < 1) return;
    if (in.deep) warpRows(in.samples(), out.samples(), in.width, in.height, move, threads, level);
    else warpRows(in.pixels.data(), out.pixels.data(), in.width, in.height, move, threads, level);
}

bool Covered::coversAll(int32_t w, int32_t h) const {
    // A turned frame's covered pixels form a convex shape: its corners tell.
    if (turned) return contains(0, 0) && contains(w - 1, 0) && contains(0, h - 1) && contains(w - 1, h - 1);
    return x0 == 0 && y0 == 0 && x1 == w && y1 == h;
}

Covered coveredBy(int32_t width, int32_t height, const Motion& move) {
    if (move.isTranslation()) return coveredBy(width, height, move.translation());
    Covered c;
    c.turned = true;
    c.move = move;
    c.width = width;
    c.height = height;
    return c;
}

std::array<float, 4> cubicWeights(float f) { return weightsOf(f); }

void translateFrame(const Frame& in, Translation move, Frame& out, int32_t threads, EngineLevel level) {
    out.deep = in.deep;
    out.resize(in.width, in.height);
    out.pts = in.pts;
    out.source = in.source;
    if (in.width < 1 || in.height < 1) return;
    if (in.deep) moveFrame(in.samples(), out.samples(), in.width, in.height, move, threads, level);
    else moveFrame(in.pixels.data(), out.pixels.data(), in.width, in.height, move, threads, level);
}

Covered coveredBy(int32_t width, int32_t height, Translation move) {
    // x + dx within [0, width - 1]: x from ceil(-dx) to floor(width - 1 - dx).
    auto span = [](int32_t size, float d, int32_t& from, int32_t& to) {
        from = std::clamp(int32_t(std::ceil(-d)), 0, size);
        to = std::clamp(int32_t(std::floor(float(size - 1) - d)) + 1, from, size);
    };
    Covered c;
    span(width, move.dx, c.x0, c.x1);
    span(height, move.dy, c.y0, c.y1);
    return c;
}

void translatePlane(const float* in, int32_t width, int32_t height, Translation move, float* out) {
    if (width < 1 || height < 1) return;
    const Taps tx = tapsOf(move.dx), ty = tapsOf(move.dy);
    std::vector<float> column(static_cast<size_t>(width));
    for (int32_t y = 0; y < height; ++y)
        moveRowBody<1>(in, width, height, y, tx, ty, column.data(), out + size_t(y) * size_t(width),
                       [](float& to, float v) { to = v; }, PlainPasses{});
}

}  // namespace zelquin::cli
