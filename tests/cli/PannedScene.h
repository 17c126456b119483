#pragma once

// A made-up landscape for the tests of --align, seen through a moving camera: frames of any
// sub-pixel camera position, exactly (each pixel integrates the scene over its area), and
// dark birds to paint into them.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "frames/Frame.h"

namespace zelquin::clitest {

// A landscape of soft blobs of every size (seeded), seen through a camera at (cx, cy): pixel
// (x, y) shows the scene at (x + cx, y + cy), so a frame from a camera moved by (dx, dy)
// shows at (x - dx, y - dy) what the first shows at (x, y). brightness scales it (a flash).
struct Scene {
    struct Blob {
        float x, y, radius, amount[3];
    };
    std::vector<Blob> blobs;
    // Hard-edged boxes (roofs, windows), each pixel the box's share of its area.
    struct Box {
        float x0, y0, x1, y1, amount[3];
    };
    std::vector<Box> boxes;

    explicit Scene(unsigned seed) {
        std::mt19937 random(seed);
        std::uniform_real_distribution<float> where(-40.0f, 400.0f), size(1.5f, 14.0f), amount(-70.0f, 70.0f);
        for (int i = 0; i < 700; ++i) {
            const float a = amount(random);
            blobs.push_back({where(random), where(random) * 0.8f, size(random), {a, 0.8f * a + amount(random) * 0.2f, -0.5f * a}});
        }
        std::uniform_real_distribution<float> side(2.0f, 30.0f);
        for (int i = 0; i < 250; ++i) {
            const float x = where(random), y = where(random) * 0.8f, a = amount(random);
            boxes.push_back({x, y, x + side(random), y + side(random), {a, -0.6f * a, 0.3f * a}});
        }
    }

    cli::Frame frame(int32_t width, int32_t height, float cx, float cy, bool deep = false, float brightness = 1.0f) const {
        std::vector<float> sum(size_t(width) * size_t(height) * 3, 0.0f);
        addBlobs(sum, width, height, blobs, cx, cy);
        // The part of [a, b] within the pixel [p, p + 1).
        auto overlap = [](float a, float b, int32_t p) {
            return std::max(0.0f, std::min(b, float(p) + 1.0f) - std::max(a, float(p)));
        };
        for (const Box& b : boxes) {
            const int32_t x0 = std::max(0, int32_t(std::floor(b.x0 - cx))), x1 = std::min(width - 1, int32_t(b.x1 - cx));
            const int32_t y0 = std::max(0, int32_t(std::floor(b.y0 - cy))), y1 = std::min(height - 1, int32_t(b.y1 - cy));
            for (int32_t y = y0; y <= y1; ++y)
                for (int32_t x = x0; x <= x1; ++x) {
                    const float share = overlap(b.x0 - cx, b.x1 - cx, x) * overlap(b.y0 - cy, b.y1 - cy, y);
                    for (int c = 0; c < 3; ++c) sum[(size_t(y) * size_t(width) + size_t(x)) * 3 + size_t(c)] += share * b.amount[c];
                }
        }
        return toFrame(sum, width, height, deep, brightness);
    }

    // The frame of a camera turned by `degrees` about the frame's centre (clockwise in the
    // picture, y down) from the one at (0, 0): pixel (x, y) shows the scene at
    // centre + R(degrees) ((x, y) - centre). Blobs exactly, boxes from 4 x 4 samples a pixel.
    cli::Frame turnedFrame(int32_t width, int32_t height, float degrees, bool deep = false) const {
        const double t = double(degrees) * 3.14159265358979323846 / 180.0, c = std::cos(t), s = std::sin(t);
        const double mx = 0.5 * double(width - 1), my = 0.5 * double(height - 1);
        // Scene to frame: R(-degrees) about the centre.
        auto placeOf = [&](double x, double y, double& fx, double& fy) {
            fx = mx + c * (x - mx) + s * (y - my);
            fy = my - s * (x - mx) + c * (y - my);
        };
        std::vector<Blob> placed = blobs;
        for (Blob& b : placed) {
            double fx, fy;
            placeOf(b.x, b.y, fx, fy);
            b.x = float(fx), b.y = float(fy);
        }
        std::vector<float> sum(size_t(width) * size_t(height) * 3, 0.0f);
        addBlobs(sum, width, height, placed, 0.0f, 0.0f);
        for (const Box& b : boxes) {
            double x0 = 1e9, y0 = 1e9, x1 = -1e9, y1 = -1e9;
            for (const auto& [px, py] : {std::pair{b.x0, b.y0}, std::pair{b.x1, b.y0}, std::pair{b.x0, b.y1}, std::pair{b.x1, b.y1}}) {
                double fx, fy;
                placeOf(px, py, fx, fy);
                x0 = std::min(x0, fx), y0 = std::min(y0, fy), x1 = std::max(x1, fx), y1 = std::max(y1, fy);
            }
            for (int32_t y = std::max(0, int32_t(std::floor(y0))); y <= std::min(height - 1, int32_t(y1)); ++y)
                for (int32_t x = std::max(0, int32_t(std::floor(x0))); x <= std::min(width - 1, int32_t(x1)); ++x) {
                    int inside = 0;
                    for (int j = 0; j < 4; ++j)
                        for (int i = 0; i < 4; ++i) {
                            // The sample's scene position: R(degrees) about the centre.
                            const double px = double(x) + (i + 0.5) / 4.0 - mx, py = double(y) + (j + 0.5) / 4.0 - my;
                            const double qx = mx + c * px - s * py, qy = my + s * px + c * py;
                            inside += qx >= b.x0 && qx < b.x1 && qy >= b.y0 && qy < b.y1;
                        }
                    for (int k = 0; k < 3; ++k)
                        sum[(size_t(y) * size_t(width) + size_t(x)) * 3 + size_t(k)] += float(inside) / 16.0f * b.amount[k];
                }
        }
        return toFrame(sum, width, height, deep, 1.0f);
    }

private:
    static void addBlobs(std::vector<float>& sum, int32_t width, int32_t height, const std::vector<Blob>& blobs, float cx,
                         float cy) {
        for (const Blob& b : blobs) {
            const float reach = b.radius * 3.0f;
            const int32_t x0 = std::max(0, int32_t(std::floor(b.x - cx - reach)));
            const int32_t x1 = std::min(width - 1, int32_t(std::ceil(b.x - cx + reach)));
            const int32_t y0 = std::max(0, int32_t(std::floor(b.y - cy - reach)));
            const int32_t y1 = std::min(height - 1, int32_t(std::ceil(b.y - cy + reach)));
            for (int32_t y = y0; y <= y1; ++y)
                for (int32_t x = x0; x <= x1; ++x) {
                    const float ex = float(x) + cx - b.x, ey = float(y) + cy - b.y;
                    const float weight = std::exp(-(ex * ex + ey * ey) / (2.0f * b.radius * b.radius));
                    for (int c = 0; c < 3; ++c) sum[(size_t(y) * size_t(width) + size_t(x)) * 3 + size_t(c)] += weight * b.amount[c];
                }
        }
    }

    static cli::Frame toFrame(const std::vector<float>& sum, int32_t width, int32_t height, bool deep, float brightness) {
        cli::Frame f;
        f.deep = deep;
        f.resize(width, height);
        for (size_t i = 0; i < size_t(width) * size_t(height); ++i)
            for (size_t c = 0; c < 4; ++c) {
                const float level = c == 3 ? 255.0f : std::clamp((128.0f + sum[i * 3 + c]) * brightness, 0.0f, 255.0f);
                if (deep) f.samples()[i * 4 + c] = uint16_t(level * 257.0f + 0.5f);
                else f.pixels[i * 4 + c] = uint8_t(level + 0.5f);
            }
        return f;
    }
};

// Paints a dark bird (a disc) into a frame.
inline void paintBird(cli::Frame& f, int32_t cx, int32_t cy, int32_t radius) {
    for (int32_t y = cy - radius; y <= cy + radius; ++y)
        for (int32_t x = cx - radius; x <= cx + radius; ++x) {
            if ((x - cx) * (x - cx) + (y - cy) * (y - cy) > radius * radius) continue;
            const size_t i = (size_t(y) * size_t(f.width) + size_t(x)) * 4;
            for (size_t c = 0; c < 3; ++c) {
                if (f.deep) f.samples()[i + c] = 20 * 257;
                else f.pixels[i + c] = 20;
            }
        }
}

}  // namespace zelquin::clitest
