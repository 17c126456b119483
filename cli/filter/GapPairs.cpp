#include "filter/GapPairs.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "FrameQuantities.h"

namespace zelquin::cli {

namespace {

constexpr uint8_t kUnmarked = 0xFF;

// The repair's reach in whole pixels: how far from a marked pixel its margin extends.
int32_t repairReach(const FilterSettings& settings) {
    const float reach = std::max(settings.paddingRadius, 0.0f) + std::max(settings.blendRadius, 0.0f);
    if (!(reach > 0.0f)) return 0;
    return int32_t(std::ceil(std::min(reach, 64.0f)));
}

// Each unmarked pixel within `reach` of a pixel marked from pair p > 0 takes the farthest
// such p; marked pixels keep their own.
void spreadToMargins(std::vector<uint8_t>& pairOf, int32_t width, int32_t height, int32_t reach) {
    const std::vector<uint8_t> marked = pairOf;
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            const uint8_t p = marked[size_t(y) * size_t(width) + size_t(x)];
            if (p == kUnmarked || p == 0) continue;
            for (int32_t yy = std::max(y - reach, 0); yy <= std::min(y + reach, height - 1); ++yy) {
                uint8_t* row = pairOf.data() + size_t(yy) * size_t(width);
                const uint8_t* own = marked.data() + size_t(yy) * size_t(width);
                for (int32_t xx = std::max(x - reach, 0); xx <= std::min(x + reach, width - 1); ++xx)
                    if (own[xx] == kUnmarked && (row[xx] == kUnmarked || row[xx] < p)) row[xx] = p;
            }
        }
    }
}

// `into` becomes `first` with each pixel whose pair is p > 0 taken from pairs[p].
void foldFrames(Frame& into, const std::vector<const Frame*>& pairs, const std::vector<uint8_t>& pairOf) {
    const Frame& first = *pairs[0];
    into.deep = first.deep;
    into.resize(first.width, first.height);
    std::memcpy(into.pixels.data(), first.pixels.data(), size_t(first.height) * size_t(first.pitch()));
    const size_t bytes = first.deep ? 8 : 4;
    for (size_t i = 0; i < pairOf.size(); ++i) {
        const uint8_t p = pairOf[i];
        if (p == kUnmarked || p == 0) continue;
        std::memcpy(into.pixels.data() + i * bytes, pairs[p]->pixels.data() + i * bytes, bytes);
    }
}

}  // namespace

namespace {

// Whether the two frames agree at pixel i (the scene holds still there): squared colour
// distance at most lowSq, on the high bytes of deep frames as the engine detects them.
bool agreeAt(const Frame& a, const Frame& b, size_t i, int32_t lowSq) {
    int32_t sum = 0;
    for (size_t c = 0; c < 3; ++c) {
        const int32_t d = a.deep ? int32_t(a.samples()[i * 4 + c] >> 8) - int32_t(b.samples()[i * 4 + c] >> 8)
                                 : int32_t(a.pixels[i * 4 + c]) - int32_t(b.pixels[i * 4 + c]);
        sum += d * d;
    }
    return sum <= lowSq;
}

// Whether a farther pair marks, beyond the nearest pair's marks, more than 4 times as many
// pixels as the nearest pair and more than 1/256 of the frame (and 4096): the camera or the
// scene then moves farther between its frames than the search reaches (a pan), and its
// marks are the scene's. Over a still scene it adds the slow birds alone (at most 600
// pixels a frame of 1280x720 on the quality benchmark's static clips; under a pan of 5 px a
// frame 9000 to 40000, 20 to 90 times the near pair's).
bool movesTooFar(const std::vector<uint8_t>& far, const std::vector<uint8_t>& nearest) {
    size_t added = 0, near = 0;
    for (size_t i = 0; i < far.size(); ++i) {
        near += nearest[i] != 0;
        added += far[i] != 0 && nearest[i] == 0;
    }
    return added > 4 * near && added > std::max<size_t>(far.size() / 256, 4096);
}

}  // namespace

void GapPairs::fold(const FilterSettings& settings, const std::vector<const Frame*>& sources,
                    const FrameOptions& options, bool overlapsOnly) {
    const Frame& current = *sources.at(0);
    const size_t pixels = size_t(current.width) * size_t(current.height);
    const size_t pairs = std::min<size_t>((sources.size() - 1) / 2, kUnmarked);
    pairMasks_.resize(pairs);
    FrameOptions detection = options;
    detection.detected = nullptr;
    detection.marks = nullptr;
    detection.whole = nullptr;
    for (size_t p = 0; p < pairs; ++p) {
        pairMasks_[p].resize(pixels);
        detection_.run(settings, {sources[0], sources[1 + 2 * p], sources[2 + 2 * p]}, detection,
                       pairMasks_[p].data());
    }
    // A marked pixel is repaired from the nearest pair that marked it and whose frames agree
    // there; where none agree (another bird in a neighbour), from the nearest that marked it.
    const int32_t lowSq = thresholdSquared(settings.threshold) / 4;
    // Whether the nearest pair holds, at pixel i, what pair p's agreeing frames do not.
    auto overlapAt = [&](size_t i, size_t p) {
        const Frame &previous = *sources[1 + 2 * p], &next = *sources[2 + 2 * p];
        return agreeAt(previous, next, i, lowSq) &&
               (!agreeAt(*sources[1], previous, i, lowSq) || !agreeAt(*sources[2], next, i, lowSq));
    };
    if (overlapsOnly)
        for (size_t p = 1; p < pairs; ++p)
            if (movesTooFar(pairMasks_[p], pairMasks_[0])) std::fill(pairMasks_[p].begin(), pairMasks_[p].end(), 0);
    pairOf_.assign(pixels, kUnmarked);
    marks_.resize(pixels);
    for (size_t i = 0; i < pixels; ++i) {
        uint8_t chosen = kUnmarked;
        for (size_t p = 0; p < pairs; ++p) {
            if (pairMasks_[p][i] == 0) continue;
            if (overlapsOnly && p > 0 && chosen == kUnmarked && !overlapAt(i, p)) continue;
            if (chosen == kUnmarked) chosen = uint8_t(p);
            if (agreeAt(*sources[1 + 2 * p], *sources[2 + 2 * p], i, lowSq)) {
                chosen = uint8_t(p);
                break;
            }
        }
        pairOf_[i] = chosen;
        marks_[i] = chosen != kUnmarked;
    }
    spreadToMargins(pairOf_, current.width, current.height, repairReach(settings));
    std::vector<const Frame*> previous, next;
    for (size_t p = 0; p < pairs; ++p) {
        previous.push_back(sources[1 + 2 * p]);
        next.push_back(sources[2 + 2 * p]);
    }
    foldFrames(previous_, previous, pairOf_);
    foldFrames(next_, next, pairOf_);
}

}  // namespace zelquin::cli
