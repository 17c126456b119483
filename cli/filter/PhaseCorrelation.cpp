#include "filter/PhaseCorrelation.h"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <new>
#include <utility>

namespace zelquin::cli {

namespace {

// FFTW's planner is not thread-safe: plans are made once per size under a lock and kept for
// the program's life; executing a plan on other arrays of the same alignment (fftwf_malloc's)
// is safe from any thread.
struct Plans {
    fftwf_plan forward = nullptr;
    fftwf_plan inverse = nullptr;
    std::vector<float> weights;  // the frequency weight of each bin (see correlatePeaks)
    double weightSum = 0.0;      // the inverse's value at the peak for shifted copies
};

std::mutex planLock;

// The frequency weight's spread: exp(-f^2 / (2 * 0.15^2)), f in cycles per pixel.
constexpr float kInverseSpread = 1.0f / (2.0f * 0.15f * 0.15f);

const Plans& plansFor(int32_t width, int32_t height) {
    // Never destroyed: threads may still correlate while the program exits, and the plans
    // stay reachable (not a leak) to the end.
    static auto* const plans = new std::map<std::pair<int32_t, int32_t>, Plans>;
    std::lock_guard lock(planLock);
    Plans& p = (*plans)[{width, height}];
    if (!p.forward) {
        const size_t real = size_t(width) * size_t(height);
        const size_t complex = size_t(height) * size_t(width / 2 + 1);
        float* in = fftwf_alloc_real(real);
        fftwf_complex* out = fftwf_alloc_complex(complex);
        if (!in || !out) throw std::bad_alloc();
        p.forward = fftwf_plan_dft_r2c_2d(height, width, in, out, FFTW_ESTIMATE);
        p.inverse = fftwf_plan_dft_c2r_2d(height, width, out, in, FFTW_ESTIMATE);
        fftwf_free(in);
        fftwf_free(out);
        if (!p.forward || !p.inverse) throw std::bad_alloc();
        // A Gaussian of the frequency: the finest detail is mostly noise and compression, and
        // without it the peak is a smooth hill whose top a parabola finds.
        const int32_t columns = width / 2 + 1;
        p.weights.resize(complex);
        for (size_t i = 0; i < complex; ++i) {
            const int32_t kx = int32_t(i % size_t(columns)), ky = int32_t(i / size_t(columns));
            const float fy = float(ky <= height / 2 ? ky : ky - height) / float(height), fx = float(kx) / float(width);
            p.weights[i] = std::exp(-(fx * fx + fy * fy) * kInverseSpread);
            p.weightSum += double(p.weights[i]) * ((kx == 0 || (width % 2 == 0 && kx == width / 2)) ? 1.0 : 2.0);
        }
    }
    return p;
}

// The Hann window's weight at i of n.
float hann(int32_t i, int32_t n) {
    constexpr double kPi = 3.14159265358979323846;
    return float(0.5 - 0.5 * std::cos(2.0 * kPi * (double(i) + 0.5) / double(n)));
}

struct RealBuffer {
    explicit RealBuffer(size_t n) : data(fftwf_alloc_real(n)) {
        if (!data) throw std::bad_alloc();
    }
    ~RealBuffer() { fftwf_free(data); }
    RealBuffer(const RealBuffer&) = delete;
    RealBuffer& operator=(const RealBuffer&) = delete;
    float* data;
};

// The sub-pixel offset of a peak from the three values across it (a parabola's vertex).
float vertex(float before, float at, float after) {
    const float curve = before - 2.0f * at + after;
    if (curve >= 0.0f) return 0.0f;
    const float offset = 0.5f * (before - after) / curve;
    return std::fmax(-0.5f, std::fmin(0.5f, offset));
}

}  // namespace

Spectrum::Spectrum(const float* pixels, int32_t width, int32_t height) : width_(width), height_(height) {
    const size_t count = size_t(width) * size_t(height);
    double sum = 0.0;
    for (size_t i = 0; i < count; ++i) sum += pixels[i];
    const float mean = float(sum / double(count));
    std::vector<float> columnWeights(static_cast<size_t>(width));
    for (int32_t x = 0; x < width; ++x) columnWeights[size_t(x)] = hann(x, width);
    RealBuffer windowed(count);
    for (int32_t y = 0; y < height; ++y) {
        const float rowWeight = hann(y, height);
        const float* in = pixels + size_t(y) * size_t(width);
        float* out = windowed.data + size_t(y) * size_t(width);
        for (int32_t x = 0; x < width; ++x) out[x] = (in[x] - mean) * rowWeight * columnWeights[size_t(x)];
    }
    const Plans& plans = plansFor(width, height);
    bins_ = reinterpret_cast<float*>(fftwf_alloc_complex(size_t(height) * size_t(width / 2 + 1)));
    if (!bins_) throw std::bad_alloc();
    fftwf_execute_dft_r2c(plans.forward, windowed.data, reinterpret_cast<fftwf_complex*>(bins_));
}

Spectrum::~Spectrum() { fftwf_free(bins_); }

std::vector<PhaseShift> correlatePeaks(const Spectrum& reference, const Spectrum& other, size_t count) {
    const int32_t w = reference.width_, h = reference.height_;
    if (other.width_ != w || other.height_ != h || count == 0) return {};
    const size_t bins = size_t(h) * size_t(w / 2 + 1);
    fftwf_complex* cross = fftwf_alloc_complex(bins);
    if (!cross) throw std::bad_alloc();
    // other * conj(reference), normalised and weighted: its inverse peaks at the shift from
    // reference to other.
    const Plans& plans = plansFor(w, h);
    const double weightSum = plans.weightSum;
    for (size_t i = 0; i < bins; ++i) {
        const float weight = plans.weights[i];
        const float ar = reference.bins_[2 * i], ai = reference.bins_[2 * i + 1];
        const float br = other.bins_[2 * i], bi = other.bins_[2 * i + 1];
        const float re = br * ar + bi * ai;
        const float im = bi * ar - br * ai;
        const float magnitude = std::sqrt(re * re + im * im);
        const float scale = magnitude > 1e-20f ? weight / magnitude : 0.0f;
        cross[i][0] = re * scale;
        cross[i][1] = im * scale;
    }
    RealBuffer surface(size_t(w) * size_t(h));
    fftwf_execute_dft_c2r(plans.inverse, cross, surface.data);
    fftwf_free(cross);
    auto at = [&](int32_t x, int32_t y) {
        x = (x + w) % w;
        y = (y + h) % h;
        return surface.data[size_t(y) * size_t(w) + size_t(x)];
    };
    // The local maxima (no neighbour higher, the first of equals), the highest `count` kept.
    std::vector<std::pair<float, size_t>> tops;
    if (count == 1) {
        // The highest value is a local maximum.
        size_t best = 0;
        for (size_t i = 1; i < size_t(w) * size_t(h); ++i)
            if (surface.data[i] > surface.data[best]) best = i;
        if (surface.data[best] > 0.0f) tops.emplace_back(surface.data[best], best);
    }
    for (int32_t y = 0; y < h && count > 1; ++y)
        for (int32_t x = 0; x < w; ++x) {
            const float v = surface.data[size_t(y) * size_t(w) + size_t(x)];
            if (v <= 0.0f || (tops.size() == count && v <= tops.back().first)) continue;
            bool top = true;
            for (int32_t j = -1; j <= 1 && top; ++j)
                for (int32_t i = -1; i <= 1 && top; ++i) {
                    if (i == 0 && j == 0) continue;
                    const float u = at(x + i, y + j);
                    const bool earlier = j < 0 || (j == 0 && i < 0);
                    top = earlier ? u < v : u <= v;
                }
            if (!top) continue;
            const auto place = std::upper_bound(tops.begin(), tops.end(), v,
                                                [](float value, const std::pair<float, size_t>& e) { return value > e.first; });
            tops.insert(place, {v, size_t(y) * size_t(w) + size_t(x)});
            if (tops.size() > count) tops.pop_back();
        }
    std::vector<PhaseShift> peaks;
    for (const auto& [top, index] : tops) {
        const int32_t px = int32_t(index % size_t(w)), py = int32_t(index / size_t(w));
        PhaseShift shift;
        shift.dx = float(px > w / 2 ? px - w : px) + vertex(at(px - 1, py), top, at(px + 1, py));
        shift.dy = float(py > h / 2 ? py - h : py) + vertex(at(px, py - 1), top, at(px, py + 1));
        shift.peak = float(double(top) / weightSum);
        peaks.push_back(shift);
    }
    return peaks;
}

PhaseShift correlate(const Spectrum& reference, const Spectrum& other) {
    const std::vector<PhaseShift> peaks = correlatePeaks(reference, other, 1);
    return peaks.empty() ? PhaseShift{} : peaks.front();
}

}  // namespace zelquin::cli
