#include "filter/MotionEstimate.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <optional>

#include "support/ParallelRows.h"

namespace zelquin::cli {

namespace {

// The coarse image is about this many pixels across its longer side.
constexpr int32_t kCoarseSide = 320;
// Tiles are at most this wide, and a frame's shorter side holds three of them.
constexpr int32_t kLargestTile = 128;
constexpr int32_t kSmallestTile = 16;
// A correlation peak below this height is no match (unrelated images give about 0.02).
constexpr float kClearPeak = 0.06f;
// The coarse correlation's peaks tried, highest first, before no motion at all.
constexpr size_t kCoarsePeaks = 3;
// The margin around a tile the refinement reads, in pixels.
constexpr int32_t kMargin = 4;
constexpr int kSteps = 3;
// Tiles further than this from the tiles' median are left out of the mean.
constexpr float kAgreement = 0.3f;
// Fewer tiles than this that agree leave the frames unmoved: one tile may be a bird or a cloud.
constexpr size_t kFewestTiles = 2;
// Components below this are zero.
constexpr float kStill = 0.05f;
// A turn is fitted to at least this many tiles (of nine), each within kTurnInlier pixels of
// it, and is used where it moves the frame's corners by kTurnReach pixels or more (relative
// to its centre) and the tiles' distance from it (root mean square) is at most 1 /
// kTurnExplains of their distance from their mean shift. Measured: a roll of 0.05 degrees a
// frame at 1280x720 reaches 0.62 to 0.73 pixel with ratios of 4.7 to 21; pans reach at most
// 0.1; a soft sky's scattered tiles fit a false turn of 0.3 pixel with a ratio of 1.8.
constexpr size_t kFewestTurnTiles = 6;
constexpr double kTurnInlier = 0.15;
constexpr double kTurnReach = 0.2;
constexpr double kTurnExplains = 3.0;

// Samples near black or white may be clipped, where brightness is no longer linear (a flash).
constexpr int kDarkest = 3, kBrightest = 250;

// The luma of pixel (x, y), clamped to the frame, in 8-bit levels; *clipped (when given)
// tells whether a sample of it may be clipped.
float lumaAt(const Frame& f, int32_t x, int32_t y, bool* clipped = nullptr) {
    x = std::clamp(x, 0, f.width - 1);
    y = std::clamp(y, 0, f.height - 1);
    const size_t i = (size_t(y) * size_t(f.width) + size_t(x)) * 4;
    int b, g, r;
    float scale = 0.25f;
    if (f.deep) {
        const uint16_t* s = f.samples() + i;
        b = s[0], g = s[1], r = s[2];
        scale = 0.25f / 257.0f;
        if (clipped) *clipped = std::min({b, g, r}) <= kDarkest * 257 || std::max({b, g, r}) >= kBrightest * 257;
    } else {
        const uint8_t* p = f.pixels.data() + i;
        b = p[0], g = p[1], r = p[2];
        if (clipped) *clipped = std::min({b, g, r}) <= kDarkest || std::max({b, g, r}) >= kBrightest;
    }
    return (float(b) + 2.0f * float(g) + float(r)) * scale;
}

// The block's luma (and, with `clipped`, its clipped pixels) straight from the rows, for a
// block inside the frame: the values lumaAt gives.
template <typename Sample>
void lumaRows(const Sample* samples, int32_t frameWidth, int32_t x0, int32_t y0, int32_t width, int32_t height,
              float scale, int dark, int bright, float* out, uint8_t* clipped) {
    for (int32_t y = 0; y < height; ++y) {
        const Sample* p = samples + (size_t(y0 + y) * size_t(frameWidth) + size_t(x0)) * 4;
        float* to = out + size_t(y) * size_t(width);
        for (int32_t x = 0; x < width; ++x, p += 4) {
            const int b = p[0], g = p[1], r = p[2];
            to[x] = (float(b) + 2.0f * float(g) + float(r)) * scale;
            if (clipped) clipped[size_t(y) * size_t(width) + size_t(x)] = std::min({b, g, r}) <= dark || std::max({b, g, r}) >= bright;
        }
    }
}

// The luma of the width x height block at (x0, y0), positions past the edges clamped; with
// `clipped`, which of its pixels may be clipped (1).
std::vector<float> lumaBlock(const Frame& f, int32_t x0, int32_t y0, int32_t width, int32_t height,
                             std::vector<uint8_t>* clipped = nullptr) {
    std::vector<float> out(size_t(width) * size_t(height));
    if (clipped) clipped->assign(out.size(), 0);
    if (x0 >= 0 && y0 >= 0 && x0 + width <= f.width && y0 + height <= f.height) {
        // Inside the frame: straight from the rows.
        uint8_t* flags = clipped ? clipped->data() : nullptr;
        if (f.deep)
            lumaRows(f.samples(), f.width, x0, y0, width, height, 0.25f / 257.0f, kDarkest * 257, kBrightest * 257,
                     out.data(), flags);
        else lumaRows(f.pixels.data(), f.width, x0, y0, width, height, 0.25f, kDarkest, kBrightest, out.data(), flags);
        return out;
    }
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) {
            const size_t i = size_t(y) * size_t(width) + size_t(x);
            bool c = false;
            out[i] = lumaAt(f, x0 + x, y0 + y, clipped ? &c : nullptr);
            if (clipped) (*clipped)[i] = c;
        }
    return out;
}

// The frame's luma averaged over blocks of r x r pixels (the blocks lie inside the frame),
// from every `step`-th row and column of each block: the coarse shift needs no more.
template <typename Sample>
void reduceRows(const Sample* samples, int32_t frameWidth, int32_t r, int32_t step, int32_t width, int32_t height,
                float scale, int32_t threads, float* out) {
    forEachRowInParallel(threads, height, [&](int32_t y) {
        std::vector<float> sums(static_cast<size_t>(width), 0.0f);
        for (int32_t j = 0; j < r; j += step) {
            const Sample* row = samples + (size_t(y) * size_t(r) + size_t(j)) * size_t(frameWidth) * 4;
            for (int32_t x = 0; x < width; ++x) {
                const Sample* p = row + size_t(x) * size_t(r) * 4;
                float sum = 0.0f;
                for (int32_t i = 0; i < r; i += step, p += 4 * step) sum += float(p[0]) + 2.0f * float(p[1]) + float(p[2]);
                sums[size_t(x)] += sum;
            }
        }
        for (int32_t x = 0; x < width; ++x) out[size_t(y) * size_t(width) + size_t(x)] = sums[size_t(x)] * scale;
    });
}

std::vector<float> reducedLuma(const Frame& f, int32_t r, int32_t width, int32_t height, int32_t threads) {
    std::vector<float> out(size_t(width) * size_t(height));
    const int32_t step = r >= 4 ? 2 : 1;
    const int32_t taken = (r + step - 1) / step;
    const float scale = 0.25f / float(taken * taken);
    if (f.deep) reduceRows(f.samples(), f.width, r, step, width, height, scale / 257.0f, threads, out.data());
    else reduceRows(f.pixels.data(), f.width, r, step, width, height, scale, threads, out.data());
    return out;
}

// The tiles' top-left corners: centred at a quarter, half and three quarters of each side.
std::vector<std::pair<int32_t, int32_t>> tileCorners(int32_t width, int32_t height, int32_t size) {
    std::vector<std::pair<int32_t, int32_t>> corners;
    for (int j = 1; j <= 3; ++j)
        for (int i = 1; i <= 3; ++i)
            corners.emplace_back(std::clamp(width * i / 4 - size / 2, 0, width - size),
                                 std::clamp(height * j / 4 - size / 2, 0, height - size));
    return corners;
}

constexpr float kUnused = 1e30f;

struct TileMotion {
    Translation move;
    bool kept = false;
};

// Gauss-Newton steps of one tile from `start`: the shift that carries the reference tile
// onto the other frame's luma, each tile's mean and contrast matched first.
TileMotion refineTile(const MotionSignature::Tile& tile, int32_t size, const Frame& other, Translation start) {
    const int32_t baseX = int32_t(std::lround(start.dx)), baseY = int32_t(std::lround(start.dy));
    const int32_t span = size + 2 * kMargin;
    std::vector<uint8_t> regionClipped;
    const std::vector<float> region =
        lumaBlock(other, tile.x + baseX - kMargin, tile.y + baseY - kMargin, span, span, &regionClipped);
    auto clippedNear = [&](int32_t x, int32_t y, const Translation& f) {
        // The four pixels the moved position lies between.
        const int32_t ix = x + kMargin + int32_t(std::floor(f.dx)), iy = y + kMargin + int32_t(std::floor(f.dy));
        const size_t at = size_t(iy) * size_t(span) + size_t(ix);
        return regionClipped[at] || regionClipped[at + 1] || regionClipped[at + size_t(span)] ||
               regionClipped[at + size_t(span) + 1];
    };
    auto usableRef = [&](int32_t x, int32_t y) { return !tile.clipped[size_t(y) * size_t(size) + size_t(x)]; };
    const std::vector<float>& ref = tile.luma;
    auto refAt = [&](int32_t x, int32_t y) { return ref[size_t(y) * size_t(size) + size_t(x)]; };
    std::vector<float> moved(size_t(span) * size_t(span));
    std::vector<float> residual(size_t(size) * size_t(size));
    Translation d = start;
    for (int step = 0; step < kSteps; ++step) {
        const Translation f{d.dx - float(baseX), d.dy - float(baseY)};
        if (std::fabs(f.dx) > float(kMargin - 2) || std::fabs(f.dy) > float(kMargin - 2)) return {};
        translatePlane(region.data(), span, span, f, moved.data());
        auto movedAt = [&](int32_t x, int32_t y) {
            return moved[size_t(y + kMargin) * size_t(span) + size_t(x + kMargin)];
        };
        // The means and spreads of both tiles over the inner pixels clipped in neither.
        double sum = 0.0, squares = 0.0, refSum = 0.0, refSquares = 0.0;
        int64_t count = 0;
        for (int32_t y = 1; y < size - 1; ++y)
            for (int32_t x = 1; x < size - 1; ++x) {
                const bool use = usableRef(x, y) && !clippedNear(x, y, f);
                residual[size_t(y) * size_t(size) + size_t(x)] = use ? 0.0f : kUnused;
                if (!use) continue;
                ++count;
                sum += movedAt(x, y);
                squares += double(movedAt(x, y)) * movedAt(x, y);
                refSum += refAt(x, y);
                refSquares += double(refAt(x, y)) * refAt(x, y);
            }
        if (count < int64_t(size) * size / 4) return {};
        const double mean = sum / double(count), refMean = refSum / double(count);
        const double spread = std::sqrt(std::max(squares / double(count) - mean * mean, 0.0));
        const double refSpread = std::sqrt(std::max(refSquares / double(count) - refMean * refMean, 0.0));
        if (spread < 0.5 || refSpread < 0.5) return {};
        const double gain = refSpread / spread;
        double total = 0.0;
        for (int32_t y = 1; y < size - 1; ++y)
            for (int32_t x = 1; x < size - 1; ++x) {
                float& r = residual[size_t(y) * size_t(size) + size_t(x)];
                if (r == kUnused) continue;
                const double e = (movedAt(x, y) - mean) * gain - (refAt(x, y) - refMean);
                r = float(e);
                total += e * e;
            }
        // Pixels far worse than the tile's typical one (a bird, a cloud's edge) are left out.
        const double limit = 6.0 * total / double(count);
        double a11 = 0, a12 = 0, a22 = 0, b1 = 0, b2 = 0;
        for (int32_t y = 1; y < size - 1; ++y)
            for (int32_t x = 1; x < size - 1; ++x) {
                const float r = residual[size_t(y) * size_t(size) + size_t(x)];
                if (r == kUnused) continue;
                const double e = r;
                if (e * e > limit) continue;
                const double gx = 0.5 * (refAt(x + 1, y) - refAt(x - 1, y));
                const double gy = 0.5 * (refAt(x, y + 1) - refAt(x, y - 1));
                a11 += gx * gx;
                a12 += gx * gy;
                a22 += gy * gy;
                b1 += gx * e;
                b2 += gy * e;
            }
        const double det = a11 * a22 - a12 * a12;
        if (det <= 1e-9 * (a11 + a22) * (a11 + a22) || a11 + a22 <= 0) return {};
        const double sx = -(a22 * b1 - a12 * b2) / det;
        const double sy = -(a11 * b2 - a12 * b1) / det;
        d.dx += float(sx);
        d.dy += float(sy);
        if (std::fabs(sx) < 2e-3 && std::fabs(sy) < 2e-3) break;  // far below what the repair sees
    }
    return {d, true};
}

float median(std::vector<float> values) {
    const auto middle = values.begin() + ptrdiff_t(values.size() / 2);
    std::nth_element(values.begin(), middle, values.end());
    if (values.size() % 2 == 1) return *middle;
    return 0.5f * (*middle + *std::max_element(values.begin(), middle));
}

// job(i) for i in [0, count), on up to `threads` threads.
template <class Job>
void forEachInParallel(int32_t threads, int32_t count, const Job& job) {
#pragma omp parallel for schedule(dynamic, 1) num_threads(std::max(1, std::min(threads, count)))
    for (int32_t i = 0; i < count; ++i) job(i);
}

float still(float v) { return std::fabs(v) < kStill ? 0.0f : v; }

}  // namespace

MotionSignature::MotionSignature(const Frame& frame, int32_t threads) : width(frame.width), height(frame.height) {
    int32_t size = kLargestTile;
    while (size > kSmallestTile && size * 3 > std::min(width, height)) size /= 2;
    if (size * 3 > std::min(width, height)) return;  // too small to estimate on
    reduction = std::max<int32_t>(1, (std::max(width, height) + kCoarseSide - 1) / kCoarseSide);
    const int32_t cw = width / reduction, ch = height / reduction;
    const std::vector<float> small = reducedLuma(frame, reduction, cw, ch, threads);
    coarse = std::make_unique<Spectrum>(small.data(), cw, ch);
    tileSize = size;
    const std::vector<std::pair<int32_t, int32_t>> corners = tileCorners(width, height, size);
    tiles.resize(corners.size());
    forEachInParallel(threads, int32_t(corners.size()), [&](int32_t i) {
        Tile& tile = tiles[size_t(i)];
        tile.x = corners[size_t(i)].first;
        tile.y = corners[size_t(i)].second;
        tile.luma = lumaBlock(frame, tile.x, tile.y, size, size, &tile.clipped);
        tile.spectrum = std::make_unique<Spectrum>(tile.luma.data(), size, size);
    });
}

namespace {

// What the tiles say of the motion with the other frame's tiles taken at `start`: the mean
// of the tiles that agree with the tiles' median, and how many do.
struct Consensus {
    Translation move;
    int agreeing = 0;
    std::vector<TileShift> tiles;  // every kept tile's
};

Consensus tilesFrom(const MotionSignature& reference, const Frame& other, Translation start, int32_t threads) {
    const int32_t size = reference.tileSize;
    // Each tile on its own (in parallel, each into its own entry).
    std::vector<TileMotion> tiles(reference.tiles.size());
    forEachInParallel(threads, int32_t(tiles.size()), [&](int32_t i) {
        const MotionSignature::Tile& tile = reference.tiles[size_t(i)];
        // The other frame's tile where the start puts it, kept inside the frame.
        const int32_t ox = std::clamp(tile.x + int32_t(std::lround(start.dx)), 0, reference.width - size);
        const int32_t oy = std::clamp(tile.y + int32_t(std::lround(start.dy)), 0, reference.height - size);
        const std::vector<float> luma = lumaBlock(other, ox, oy, size, size);
        const Spectrum spectrum(luma.data(), size, size);
        const PhaseShift shift = correlate(*tile.spectrum, spectrum);
        if (shift.peak < kClearPeak) return;
        tiles[size_t(i)] = refineTile(tile, size, other, {float(ox - tile.x) + shift.dx, float(oy - tile.y) + shift.dy});
    });
    std::vector<float> xs, ys;
    Consensus consensus;
    const float half = float(size - 1) * 0.5f;
    for (size_t i = 0; i < tiles.size(); ++i) {
        const TileMotion& t = tiles[i];
        if (!t.kept) continue;
        xs.push_back(t.move.dx);
        ys.push_back(t.move.dy);
        const MotionSignature::Tile& tile = reference.tiles[i];
        consensus.tiles.push_back({float(tile.x) + half, float(tile.y) + half, t.move});
    }
    if (xs.empty()) return {};
    const float mx = median(xs), my = median(ys);
    double sx = 0.0, sy = 0.0;
    for (size_t i = 0; i < xs.size(); ++i) {
        if (std::fabs(xs[i] - mx) > kAgreement || std::fabs(ys[i] - my) > kAgreement) continue;
        sx += xs[i];
        sy += ys[i];
        ++consensus.agreeing;
    }
    if (consensus.agreeing > 0) consensus.move = {float(sx / consensus.agreeing), float(sy / consensus.agreeing)};
    return consensus;
}

}  // namespace

Motion estimateMotion(const MotionSignature& reference, const Frame& other, const MotionSignature& otherSignature,
                      int32_t threads) {
    if (!reference.coarse || !otherSignature.coarse || other.width != reference.width ||
        other.height != reference.height)
        return {};
    // The starts to try: the coarse image's clear peaks, highest first, then no motion.
    std::vector<Translation> starts;
    for (const PhaseShift& peak : correlatePeaks(*reference.coarse, *otherSignature.coarse, kCoarsePeaks))
        if (peak.peak >= kClearPeak)
            starts.push_back({peak.dx * float(reference.reduction), peak.dy * float(reference.reduction)});
    starts.push_back({});
    Consensus best;
    std::vector<std::pair<long, long>> tried;
    for (const Translation& start : starts) {
        // The tiles depend on the start's whole pixels alone: a start that rounds as an
        // earlier one would find what that one found.
        const std::pair<long, long> whole{std::lround(start.dx), std::lround(start.dy)};
        if (std::find(tried.begin(), tried.end(), whole) != tried.end()) continue;
        tried.push_back(whole);
        Consensus found = tilesFrom(reference, other, start, threads);
        if (found.agreeing > best.agreeing) best = std::move(found);
        if (size_t(best.agreeing) * 2 > reference.tiles.size()) break;  // most tiles agree
    }
    // A turn moves the tiles by different amounts: few may agree on one translation.
    if (const std::optional<Motion> turned = turnOf(best.tiles, reference.width, reference.height)) return *turned;
    if (size_t(best.agreeing) < kFewestTiles) return {};
    return Translation{still(best.move.dx), still(best.move.dy)};
}

std::optional<Motion> turnOf(const std::vector<TileShift>& tiles, int32_t width, int32_t height) {
    if (tiles.size() < kFewestTurnTiles) return std::nullopt;
    // Complex numbers about the frame's centre: tile k at z[k] shows in the other frame at
    // z[k] + d[k]; a similarity takes z to s z + t.
    using Complex = std::complex<double>;
    const Complex centre(0.5 * double(width - 1), 0.5 * double(height - 1));
    std::vector<Complex> z, moved;
    for (const TileShift& t : tiles) {
        z.push_back(Complex(t.x, t.y) - centre);
        moved.push_back(z.back() + Complex(t.move.dx, t.move.dy));
    }
    const size_t n = z.size();
    // Each pair of tiles fixes a similarity; the one most tiles agree with (then the one
    // they agree with best) picks the tiles the fit uses, so that tiles on a cloud or a
    // bird do not pull it.
    std::vector<bool> inliers, best;
    size_t bestCount = 0;
    double bestError = 0.0;
    for (size_t i = 0; i < n; ++i)
        for (size_t j = i + 1; j < n; ++j) {
            if (std::abs(z[i] - z[j]) < 1.0) continue;
            const Complex s = (moved[i] - moved[j]) / (z[i] - z[j]);
            const Complex t = moved[i] - s * z[i];
            inliers.assign(n, false);
            size_t count = 0;
            double error = 0.0;
            for (size_t k = 0; k < n; ++k) {
                const double e = std::abs(s * z[k] + t - moved[k]);
                if (e > kTurnInlier) continue;
                inliers[k] = true;
                ++count;
                error += e;
            }
            if (count > bestCount || (count == bestCount && error < bestError)) {
                bestCount = count;
                bestError = error;
                best = inliers;
            }
        }
    if (bestCount < kFewestTurnTiles) return std::nullopt;
    // Least squares on the agreeing tiles: s from the centred positions, t from the means.
    Complex meanZ, meanMoved;
    for (size_t k = 0; k < n; ++k)
        if (best[k]) meanZ += z[k], meanMoved += moved[k];
    meanZ /= double(bestCount);
    meanMoved /= double(bestCount);
    Complex cross;
    double spread = 0.0;
    for (size_t k = 0; k < n; ++k) {
        if (!best[k]) continue;
        cross += (moved[k] - meanMoved) * std::conj(z[k] - meanZ);
        spread += std::norm(z[k] - meanZ);
    }
    if (spread <= 0.0) return std::nullopt;
    const Complex s = cross / spread;
    // A turn or zoom whose reach at the frame's corners stays below what the repair sees is
    // left to the translation.
    if (std::abs(s - 1.0) * std::abs(centre) < kTurnReach) return std::nullopt;
    const Complex t = meanMoved - s * meanZ;
    // And it must explain the tiles far better than one translation does: tiles that only
    // scatter (soft sky, compression) fit four parameters a little better than two.
    double turnError = 0.0, shiftError = 0.0;
    for (size_t k = 0; k < n; ++k) {
        if (!best[k]) continue;
        turnError += std::norm(s * z[k] + t - moved[k]);
        shiftError += std::norm(z[k] + (meanMoved - meanZ) - moved[k]);
    }
    if (shiftError < kTurnExplains * kTurnExplains * turnError) return std::nullopt;
    // About the frame's origin: the source of p is s (p - c) + c + t = p + (s - 1) p + (c + t - s c).
    const Complex shift = centre + t - s * centre;
    return Motion(float(shift.real()), float(shift.imag()), float(s.real() - 1.0), float(s.imag()));
}

}  // namespace zelquin::cli
