#include "filter/GapPairs.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "FrameQuantities.h"
#include "support/ParallelRows.h"

namespace zelquin::cli {

namespace {

constexpr uint8_t kUnmarked = 0xFF;

// The repair's reach in whole pixels: how far from a marked pixel its margin extends.
int32_t repairReach(const FilterSettings& settings) {
    const float reach = std::max(settings.paddingRadius, 0.0f) + std::max(settings.blendRadius, 0.0f);
    if (!(reach > 0.0f)) return 0;
    return int32_t(std::ceil(std::min(reach, 64.0f)));
}

// Whether the `count` bytes at `bytes` are all 0, a word at a time.
bool allZero(const uint8_t* bytes, size_t count) {
    size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        uint64_t word;
        std::memcpy(&word, bytes + i, 8);
        if (word != 0) return false;
    }
    for (; i < count; ++i)
        if (bytes[i] != 0) return false;
    return true;
}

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
bool movesTooFar(int64_t added, int64_t near, size_t pixels) {
    return added > 4 * near && added > int64_t(std::max<size_t>(pixels / 256, 4096));
}

}  // namespace

// Each unmarked pixel within `reach` of a pixel marked from pair p > 0 takes the farthest
// such p; marked pixels keep their own. Only rows holding such pixels are searched, and
// rows the margins reach are flagged in farRows_.
void GapPairs::spreadToMargins(int32_t width, int32_t height, int32_t reach) {
    for (int32_t y = 0; y < height; ++y) {
        if (farRows_[size_t(y)] != 1) continue;  // 2: flagged as a margin's row only
        const uint8_t* source = pairOf_.data() + size_t(y) * size_t(width);
        for (int32_t x = 0; x < width; ++x) {
            const uint8_t p = source[x];
            // Margins written here are no sources: marks_ holds the marked pixels.
            if (p == kUnmarked || p == 0 || marks_[size_t(y) * size_t(width) + size_t(x)] == 0) continue;
            for (int32_t yy = std::max(y - reach, 0); yy <= std::min(y + reach, height - 1); ++yy) {
                uint8_t* row = pairOf_.data() + size_t(yy) * size_t(width);
                const uint8_t* own = marks_.data() + size_t(yy) * size_t(width);
                bool touched = false;
                for (int32_t xx = std::max(x - reach, 0); xx <= std::min(x + reach, width - 1); ++xx)
                    if (own[xx] == 0 && (row[xx] == kUnmarked || row[xx] < p)) {
                        row[xx] = p;
                        touched = true;
                    }
                if (touched && farRows_[size_t(yy)] == 0) farRows_[size_t(yy)] = 2;
            }
        }
    }
}

// `into` becomes `pairs[0]` with each pixel whose pair is p > 0 taken from pairs[p], row by
// row on the run's threads.
void GapPairs::foldFrames(Frame& into, const std::vector<const Frame*>& pairs) const {
    const Frame& first = *pairs[0];
    into.deep = first.deep;
    into.resize(first.width, first.height);
    const size_t bytes = first.deep ? 8 : 4;
    const size_t pitch = size_t(first.pitch());
    const size_t width = size_t(first.width);
    forEachRowInParallel(threads_, first.height, [&](int32_t y) {
        uint8_t* out = into.pixels.data() + size_t(y) * pitch;
        std::memcpy(out, first.pixels.data() + size_t(y) * pitch, pitch);
        if (farRows_[size_t(y)] == 0) return;
        const uint8_t* pairOf = pairOf_.data() + size_t(y) * width;
        for (size_t x = 0; x < width; ++x) {
            const uint8_t p = pairOf[x];
            if (p == kUnmarked || p == 0) continue;
            std::memcpy(out + x * bytes, pairs[p]->pixels.data() + size_t(y) * pitch + x * bytes, bytes);
        }
    });
}

void GapPairs::fold(const FilterSettings& settings, const std::vector<const Frame*>& sources,
                    const FrameOptions& options, bool overlapsOnly) {
    const Frame& current = *sources.at(0);
    const int32_t width = current.width, height = current.height;
    const size_t pixels = size_t(width) * size_t(height);
    const size_t pairs = std::min<size_t>((sources.size() - 1) / 2, kUnmarked);
    pairMasks_.resize(pairs);
    FrameOptions detection = options;
    detection.detected = nullptr;
    detection.marks = nullptr;
    detection.whole = nullptr;
    int64_t nearCount = 0;
    for (size_t p = 0; p < pairs; ++p) {
        pairMasks_[p].resize(pixels);
        const int64_t count = detection_.run(settings, {sources[0], sources[1 + 2 * p], sources[2 + 2 * p]}, detection,
                                             pairMasks_[p].data());
        if (p == 0) nearCount = count;
    }
    // Pairs whose marks are left out (a farther pair that moves too far).
    std::vector<uint8_t> used(pairs, 1);
    if (overlapsOnly && pairs > 1) {
        rowCounts_.assign(size_t(height), 0);
        for (size_t p = 1; p < pairs; ++p) {
            const uint8_t *far = pairMasks_[p].data(), *nearest = pairMasks_[0].data();
            forEachRowInParallel(threads_, height, [&](int32_t y) {
                const size_t from = size_t(y) * size_t(width);
                int64_t added = 0;
                if (!allZero(far + from, size_t(width)))
                    for (size_t i = from; i < from + size_t(width); ++i) added += far[i] != 0 && nearest[i] == 0;
                rowCounts_[size_t(y)] = added;
            });
            int64_t added = 0;
            for (const int64_t count : rowCounts_) added += count;
            if (movesTooFar(added, nearCount, pixels)) used[p] = 0;
        }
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
    pairOf_.resize(pixels);
    marks_.resize(pixels);
    farRows_.assign(size_t(height), 0);
    forEachRowInParallel(threads_, height, [&](int32_t y) {
        const size_t from = size_t(y) * size_t(width), end = from + size_t(width);
        bool empty = true;
        for (size_t p = 0; p < pairs && empty; ++p) empty = !used[p] || allZero(pairMasks_[p].data() + from, size_t(width));
        if (empty) {
            std::memset(pairOf_.data() + from, kUnmarked, size_t(width));
            std::memset(marks_.data() + from, 0, size_t(width));
            return;
        }
        bool far = false;
        for (size_t i = from; i < end; ++i) {
            uint8_t chosen = kUnmarked;
            for (size_t p = 0; p < pairs; ++p) {
                if (!used[p] || pairMasks_[p][i] == 0) continue;
                if (overlapsOnly && p > 0 && chosen == kUnmarked && !overlapAt(i, p)) continue;
                if (chosen == kUnmarked) chosen = uint8_t(p);
                if (agreeAt(*sources[1 + 2 * p], *sources[2 + 2 * p], i, lowSq)) {
                    chosen = uint8_t(p);
                    break;
                }
            }
            pairOf_[i] = chosen;
            marks_[i] = chosen != kUnmarked;
            far = far || (chosen != kUnmarked && chosen != 0);
        }
        farRows_[size_t(y)] = far;
    });
    folded_ = std::find(farRows_.begin(), farRows_.end(), 1) != farRows_.end();
    if (!folded_) {
        // Every pixel is repaired from the nearest pair: its frames are the folded ones.
        previousOf_ = sources[1];
        nextOf_ = sources[2];
        return;
    }
    spreadToMargins(width, height, repairReach(settings));
    std::vector<const Frame*> previous, next;
    for (size_t p = 0; p < pairs; ++p) {
        previous.push_back(sources[1 + 2 * p]);
        next.push_back(sources[2 + 2 * p]);
    }
    foldFrames(previous_, previous);
    foldFrames(next_, next);
    previousOf_ = &previous_;
    nextOf_ = &next_;
}

}  // namespace zelquin::cli
