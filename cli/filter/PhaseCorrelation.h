#pragma once

// Phase correlation of two equally sized float images with FFTW: the shift that best carries
// one onto the other, whatever their brightness, from the peak of the inverse transform of
// their normalised cross-power spectrum. A spectrum is kept per image, so an image compared
// with several others is transformed once.

#include <cstdint>
#include <memory>
#include <vector>

namespace zelquin::cli {

// The spectrum of one image, mean removed and Hann-windowed (so that the image's edges do
// not correlate with themselves), width x height.
class Spectrum {
public:
    // pixels: width * height values, row y at y * width.
    Spectrum(const float* pixels, int32_t width, int32_t height);
    ~Spectrum();
    Spectrum(const Spectrum&) = delete;
    Spectrum& operator=(const Spectrum&) = delete;

    int32_t width() const { return width_; }
    int32_t height() const { return height_; }

private:
    friend std::vector<struct PhaseShift> correlatePeaks(const Spectrum&, const Spectrum&, size_t);

// The `count` highest peaks of the correlation (local maxima), highest first: where a few
// high-contrast objects (birds) line up across the frames, the scene's own peak may be a
// lower one.
std::vector<PhaseShift> correlatePeaks(const Spectrum& reference, const Spectrum& other, size_t count);
    int32_t width_, height_;
    float* bins_ = nullptr;  // height x (width / 2 + 1) complex values (FFTW's r2c layout)
};

// Where `other` holds what `reference` holds at (x, y): at (x + dx, y + dy), to a fraction of
// a pixel (a parabola through the peak and its neighbours); |dx| < width / 2, |dy| < height / 2.
// peak: the correlation's height there, 1 for images that are shifted copies, near 0 for
// images that share nothing (or are flat).
struct PhaseShift {
    float dx = 0.0f, dy = 0.0f;
    float peak = 0.0f;
};

PhaseShift correlate(const Spectrum& reference, const Spectrum& other);

// The `count` highest peaks of the correlation (local maxima), highest first: where a few
// high-contrast objects (birds) line up across the frames, the scene's own peak may be a
// lower one.
std::vector<PhaseShift> correlatePeaks(const Spectrum& reference, const Spectrum& other, size_t count);

}  // namespace zelquin::cli
