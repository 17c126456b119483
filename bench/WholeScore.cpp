// Scores whole objects (--whole) and neighbour pairs (--gap 1,3) against known clean frames
// on a made-up time-lapse: the bundled sky photo drifting 1.7 px a frame, a band of foliage
// that moves in the wind, sensor noise, one frame of 3 % flicker, and soft-edged birds
// (anti-aliased, blurred, 2 to 12 px, dark, light and cloud-grey) that show for one frame,
// with slow ones that stay three frames and overlap themselves. Prints one table:
//   build/<dir>/bench/zelquin_whole_score [--sky=<jpeg>] [--frames=N] [--seed=S]
// A bird pixel is repaired when it ends within a colour distance of 12 of the clean frame; a
// false change is a pixel more than 3 px from any bird that the run changed at all.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "BenchFrames.h"
#include "Engine.h"
#include "FrameOptions.h"
#include "filter/ExposureMatch.h"
#include "filter/GapPairs.h"
#include "frames/Frame.h"

namespace {

using zelquin::cli::Frame;

constexpr int32_t kWidth = 640, kHeight = 360;
constexpr int32_t kFirstScored = 3;
constexpr int32_t kFoliageTop = kHeight * 4 / 5;  // the frames every run's pairs reach

struct Bird {
    int32_t first, last;  // frames it shows in
    float x, y, vx, vy;   // centre in the first frame and its motion a frame
    float rx, ry;         // half-axes
    uint8_t colour[3];
    bool slow;
};

struct Clip {
    std::vector<Frame> shown, clean;
    std::vector<std::vector<int16_t>> birdAt;  // per frame and pixel: the bird covering it, or -1
    std::vector<Bird> birds;
};

float sampleBilinear(const zelquin::bench::Photo& p, float scale, float x, float y, int c) {
    const float sx = std::clamp(x / scale, 0.0f, float(p.width - 2));
    const float sy = std::clamp(y / scale, 0.0f, float(p.height - 2));
    const int32_t x0 = int32_t(sx), y0 = int32_t(sy);
    const float fx = sx - x0, fy = sy - y0;
    auto at = [&](int32_t xx, int32_t yy) { return float(p.rgb[(size_t(yy) * p.width + xx) * 3 + size_t(c)]); };
    return (at(x0, y0) * (1 - fx) + at(x0 + 1, y0) * fx) * (1 - fy) + (at(x0, y0 + 1) * (1 - fx) + at(x0 + 1, y0 + 1) * fx) * fy;
}

// Coverage of a bird at (px, py) in frame n: 4 x 4 samples of its ellipse, softened.
float coverage(const Bird& b, int32_t n, float px, float py) {
    const float cx = b.x + b.vx * float(n - b.first), cy = b.y + b.vy * float(n - b.first);
    float sum = 0;
    for (int sy = 0; sy < 4; ++sy)
        for (int sx = 0; sx < 4; ++sx) {
            const float dx = (px + (sx + 0.5f) / 4 - cx) / b.rx, dy = (py + (sy + 0.5f) / 4 - cy) / b.ry;
            const float r = std::sqrt(dx * dx + dy * dy);
            // A soft edge one half-axis wide outside the body: wings, blur.
            sum += r <= 1.0f ? 1.0f : std::max(0.0f, 1.0f - (r - 1.0f) * 1.5f);
        }
    return sum / 16;
}

Clip makeClip(const zelquin::bench::Photo& sky, int32_t frames, uint32_t seed) {
    std::mt19937 rng(seed);
    auto uniform = [&](float a, float b) { return std::uniform_real_distribution<float>(a, b)(rng); };
    Clip clip;
    const float scale = std::max(float(kWidth + frames * 2 + 8) / sky.width, float(kHeight) / sky.height);
    const int32_t foliageTop = kFoliageTop;
    for (int32_t n = 0; n < frames; ++n) {
        const int oneFrame = 12 + int(rng() % 8);
        for (int i = 0; i < oneFrame; ++i) {
            Bird b{n, n, uniform(8, kWidth - 8), uniform(8, kHeight - 8), 0, 0, uniform(1.0f, 6.0f), 0, {}, false};
            b.ry = b.rx * uniform(0.5f, 1.0f);
            const int kind = int(rng() % 3);
            const uint8_t level = kind == 0 ? uint8_t(uniform(15, 60)) : kind == 1 ? uint8_t(uniform(215, 250)) : uint8_t(uniform(110, 150));
            b.colour[0] = b.colour[1] = b.colour[2] = level;
            clip.birds.push_back(b);
        }
        if (n % 2 == 0 && n + 2 < frames) {
            for (int i = 0; i < 2; ++i) {
                Bird b{n, n + 2, uniform(12, kWidth - 12), uniform(12, foliageTop - 12), uniform(-1.5f, 1.5f), uniform(-1.0f, 1.0f),
                       uniform(2.0f, 5.0f), 0, {}, true};
                b.ry = b.rx * uniform(0.6f, 1.0f);
                const uint8_t level = rng() % 2 ? uint8_t(uniform(15, 50)) : uint8_t(uniform(220, 250));
                b.colour[0] = b.colour[1] = b.colour[2] = level;
                clip.birds.push_back(b);
            }
        }
    }
    std::vector<float> wind(size_t(kWidth / 4 + 1) * size_t(kHeight / 4 + 1));
    for (int32_t n = 0; n < frames; ++n) {
        Frame clean, shown;
        clean.resize(kWidth, kHeight);
        for (float& w : wind) w = uniform(-1.2f, 1.2f);
        const float flicker = n == frames / 2 ? 1.03f : 1.0f;
        for (int32_t y = 0; y < kHeight; ++y)
            for (int32_t x = 0; x < kWidth; ++x) {
                float sx = float(x) + 1.7f * float(n), sy = float(y);
                if (y >= foliageTop) {  // foliage: the photo's pixels jostled in 4 x 4 blocks
                    sx = float(x) + 2.0f + wind[size_t(y / 4) * (kWidth / 4 + 1) + size_t(x / 4)];
                    sy = float(y) + wind[size_t(y / 4) * (kWidth / 4 + 1) + size_t(x / 4 + 1) % wind.size()] * 0.5f;
                }
                uint8_t* px = clean.pixels.data() + (size_t(y) * kWidth + size_t(x)) * 4;
                for (int c = 0; c < 3; ++c) {
                    float v = sampleBilinear(sky, scale, sx, sy, 2 - c);
                    if (y >= foliageTop) v *= 0.55f;  // darker greenery
                    v = v * flicker + uniform(-2.0f, 2.0f);
                    px[c] = uint8_t(std::clamp(v, 0.0f, 255.0f));
                }
            }
        shown = clean;
        std::vector<int16_t> birdAt(size_t(kWidth) * kHeight, -1);
        for (size_t i = 0; i < clip.birds.size(); ++i) {
            const Bird& b = clip.birds[i];
            if (n < b.first || n > b.last) continue;
            const float cx = b.x + b.vx * float(n - b.first), cy = b.y + b.vy * float(n - b.first);
            const int32_t reach = int32_t(std::ceil(b.rx * 2.0f)) + 1;
            for (int32_t y = std::max(0, int32_t(cy) - reach); y <= std::min(kHeight - 1, int32_t(cy) + reach); ++y)
                for (int32_t x = std::max(0, int32_t(cx) - reach); x <= std::min(kWidth - 1, int32_t(cx) + reach); ++x) {
                    const float a = coverage(b, n, float(x), float(y));
                    if (a <= 0.0f) continue;
                    uint8_t* px = shown.pixels.data() + (size_t(y) * kWidth + size_t(x)) * 4;
                    for (int c = 0; c < 3; ++c) px[c] = uint8_t(std::lround(px[c] * (1 - a) + b.colour[c] * a));
                    birdAt[size_t(y) * kWidth + size_t(x)] = int16_t(i);
                }
        }
        clip.clean.push_back(std::move(clean));
        clip.shown.push_back(std::move(shown));
        clip.birdAt.push_back(std::move(birdAt));
    }
    return clip;
}

struct Score {
    int64_t birdPixels = 0, repairedPixels = 0;
    int64_t skyBirds = 0, wholeSky = 0;  // one-frame birds clear of the foliage
    int64_t birds = 0, wholeBirds = 0, slowBirds = 0, wholeSlow = 0, fastBirds = 0, wholeFast = 0;
    int64_t farPixels = 0, falseChanges = 0;
    double squaredError = 0;
    int64_t samples = 0;
    int64_t grown = 0, capped = 0;
};

double distance(const uint8_t* a, const uint8_t* b) {
    double d = 0;
    for (int c = 0; c < 3; ++c) d += (double(a[c]) - b[c]) * (double(a[c]) - b[c]);
    return std::sqrt(d);
}

bool missesShown = false;  // the birds a run leaves, on stderr (ZELQUIN_SCORE_MISSES=<run name>)

void scoreFrame(const Clip& clip, int32_t n, const Frame& out, Score& s) {
    const Frame& shown = clip.shown[size_t(n)];
    const Frame& clean = clip.clean[size_t(n)];
    const std::vector<int16_t>& birdAt = clip.birdAt[size_t(n)];
    std::vector<int64_t> pixels(clip.birds.size()), repaired(clip.birds.size());
    for (int32_t y = 0; y < kHeight; ++y)
        for (int32_t x = 0; x < kWidth; ++x) {
            const size_t i = size_t(y) * kWidth + size_t(x);
            const uint8_t* o = out.pixels.data() + i * 4;
            const uint8_t* c = clean.pixels.data() + i * 4;
            for (int ch = 0; ch < 3; ++ch) s.squaredError += (double(o[ch]) - c[ch]) * (double(o[ch]) - c[ch]);
            s.samples += 3;
            if (birdAt[i] >= 0) {
                ++pixels[size_t(birdAt[i])];
                if (distance(o, c) <= 12.0) ++repaired[size_t(birdAt[i])];
                continue;
            }
            bool near = false;
            for (int32_t yy = std::max(0, y - 3); yy <= std::min(kHeight - 1, y + 3) && !near; ++yy)
                for (int32_t xx = std::max(0, x - 3); xx <= std::min(kWidth - 1, x + 3) && !near; ++xx)
                    near = birdAt[size_t(yy) * kWidth + size_t(xx)] >= 0;
            if (near) continue;
            ++s.farPixels;
            if (std::memcmp(o, shown.pixels.data() + i * 4, 3) != 0) {
                ++s.falseChanges;
                if (missesShown && std::getenv("ZELQUIN_SCORE_FALSE")) std::fprintf(stderr, "false %d %d,%d\n", n, x, y);
            }
        }
    for (size_t b = 0; b < clip.birds.size(); ++b) {
        if (pixels[b] == 0) continue;
        s.birdPixels += pixels[b];
        s.repairedPixels += repaired[b];
        const bool whole = repaired[b] * 100 >= pixels[b] * 95;
        if (!whole && missesShown) {
            const Bird& bd = clip.birds[b];
            std::fprintf(stderr, "miss frame %d bird %zu at %.0f,%.0f r %.1f colour %d slow %d: %lld of %lld\n", n, b,
                         bd.x, bd.y, bd.rx, bd.colour[0], bd.slow, (long long)repaired[b], (long long)pixels[b]);
        }
        ++s.birds;
        s.wholeBirds += whole;
        if (clip.birds[b].slow) {
            ++s.slowBirds;
            s.wholeSlow += whole;
        } else {
            ++s.fastBirds;
            s.wholeFast += whole;
            if (clip.birds[b].y + 2 * clip.birds[b].rx < float(kFoliageTop)) {
                ++s.skyBirds;
                s.wholeSky += whole;
            }
        }
    }
}

struct Run {
    const char* name;
    std::vector<int64_t> gaps;
    bool whole;
    bool matchExposure = false;
};

Score scoreRun(const Clip& clip, const Run& run, const zelquin::FilterSettings& settings) {
    Score s;
    zelquin::Engine engine;
    zelquin::cli::GapPairs pairs(4);
    std::vector<zelquin::cli::ExposureMatcher> matchers;
    for (size_t i = 0; i < run.gaps.size(); ++i) matchers.emplace_back(4);
    const int32_t frames = int32_t(clip.shown.size());
    for (int32_t n = kFirstScored; n + kFirstScored < frames; ++n) {
        Frame out = clip.shown[size_t(n)];
        std::vector<const Frame*> sources{&clip.shown[size_t(n)]};
        for (const int64_t g : run.gaps)
            sources.insert(sources.end(), {&clip.shown[size_t(n - g)], &clip.shown[size_t(n + g)]});
        for (size_t i = 0; i < run.gaps.size() && run.matchExposure; ++i) {
            const auto matched = matchers[i].match({sources[0], sources[2 * i + 1], sources[2 * i + 2]});
            sources[2 * i + 1] = matched[1];
            sources[2 * i + 2] = matched[2];
        }
        zelquin::WholeObjects whole;
        zelquin::FrameOptions options;
        if (const char* e = std::getenv("ZQ_STEPS")) whole.maxSteps = std::atoi(e);
        if (const char* e = std::getenv("ZQ_LOW")) whole.lowSq = std::atoi(e);
        if (run.whole) options.whole = &whole;
        const Frame* previous = sources[1];
        const Frame* next = sources[2];
        if (run.gaps.size() > 1) {
            pairs.fold(settings, sources, options);
            options.marks = pairs.marks();
            previous = &pairs.previous();
            next = &pairs.next();
        }
        engine.process(settings, {out.pixels.data(), previous->pixels.data(), next->pixels.data(), out.pitch(), kWidth, kHeight},
                       options);
        if (const char* crop = missesShown ? std::getenv("ZELQUIN_SCORE_CROP") : nullptr) {
            int cf = -1, cx = 0, cy = 0;
            std::sscanf(crop, "%d,%d,%d", &cf, &cx, &cy);
            if (cf == n) {
                std::vector<uint8_t> mask(size_t(kWidth) * kHeight);
                zelquin::FrameOptions o2 = options;
                o2.detected = mask.data();
                zelquin::WholeObjects w2;
                if (run.whole) o2.whole = &w2;
                Frame copy = clip.shown[size_t(n)];
                zelquin::Engine().process(settings, {copy.pixels.data(), previous->pixels.data(), next->pixels.data(),
                                                     copy.pitch(), kWidth, kHeight}, o2);
                for (int32_t y = std::max(0, cy - 9); y <= std::min(kHeight - 1, cy + 9); ++y) {
                    for (int32_t x = std::max(0, cx - 12); x <= std::min(kWidth - 1, cx + 12); ++x) {
                        const size_t i = size_t(y) * kWidth + size_t(x);
                        const bool bird = clip.birdAt[size_t(n)][i] >= 0;
                        const bool ok = distance(out.pixels.data() + i * 4, clip.clean[size_t(n)].pixels.data() + i * 4) <= 12.0;
                        const char* mark = mask[i] == 1 ? "S" : mask[i] == 2 ? "g" : ".";
                        const uint8_t* c = clip.shown[size_t(n)].pixels.data() + i * 4;
                        const uint8_t* p = previous->pixels.data() + i * 4;
                        const uint8_t* q = next->pixels.data() + i * 4;
                        std::fprintf(stderr, "%s%s%3d/%3d/%3d ", mark, bird ? (ok ? "+" : "!") : " ", c[1], p[1], q[1]);
                    }
                    std::fprintf(stderr, "\n");
                }
            }
        }
        s.grown += whole.grown;
        s.capped += whole.capped;
        scoreFrame(clip, n, out, s);
    }
    return s;
}

}  // namespace

int main(int argc, char** argv) {
    std::string skyPath = ZELQUIN_SKY_JPEG;
    int32_t frames = 16;
    uint32_t seed = 7;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--sky=", 6) == 0) skyPath = argv[i] + 6;
        else if (std::strncmp(argv[i], "--frames=", 9) == 0) frames = std::max(8, std::atoi(argv[i] + 9));
        else if (std::strncmp(argv[i], "--seed=", 7) == 0) seed = uint32_t(std::atoi(argv[i] + 7));
        else {
            std::fprintf(stderr, "usage: zelquin_whole_score [--sky=<jpeg>] [--frames=N] [--seed=S]\n");
            return 2;
        }
    }
    const zelquin::bench::Photo sky = zelquin::bench::loadJpeg(skyPath);
    const Clip clip = makeClip(sky, frames, seed);
    const zelquin::FilterSettings settings;
    const Run runs[] = {{"default", {1}, false},
                        {"--whole", {1}, true},
                        {"--gap 3", {3}, false},
                        {"--gap 1,3", {1, 3}, false},
                        {"--gap 1,3 --whole", {1, 3}, true},
                        {"--match-exposure", {1}, false, true},
                        {"--match-exposure --whole", {1}, true, true},
                        {"--match-exposure --gap 1,3 --whole", {1, 3}, true, true}};
    std::printf("%d frames of %dx%d, seed %u; frames 3 to %d scored (every run the same frames)\n\n", frames, kWidth,
                kHeight, seed, frames - 4);
    std::printf("| run | recall | birds >= 95 %% | one-frame birds >= 95 %% | over sky >= 95 %% | slow birds >= 95 %% | false changes | PSNR dB | grown px | capped |\n");
    std::printf("|---|---|---|---|---|---|---|---|---|---|\n");
    for (const Run& run : runs) {
        const char* shown = std::getenv("ZELQUIN_SCORE_MISSES");
        missesShown = shown != nullptr && std::strcmp(shown, run.name) == 0;
        const Score s = scoreRun(clip, run, settings);
        std::printf("| %s | %.2f %% | %.1f %% | %.1f %% | %.1f %% | %.1f %% | %.4f %% | %.2f | %lld | %lld |\n", run.name,
                    100.0 * double(s.repairedPixels) / double(std::max<int64_t>(s.birdPixels, 1)),
                    100.0 * double(s.wholeBirds) / double(std::max<int64_t>(s.birds, 1)),
                    100.0 * double(s.wholeFast) / double(std::max<int64_t>(s.fastBirds, 1)),
                    100.0 * double(s.wholeSky) / double(std::max<int64_t>(s.skyBirds, 1)),
                    100.0 * double(s.wholeSlow) / double(std::max<int64_t>(s.slowBirds, 1)),
                    100.0 * double(s.falseChanges) / double(std::max<int64_t>(s.farPixels, 1)),
                    10.0 * std::log10(255.0 * 255.0 / (s.squaredError / double(std::max<int64_t>(s.samples, 1)))),
                    (long long)s.grown, (long long)s.capped);
    }
    return 0;
}
