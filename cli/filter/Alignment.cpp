#include "filter/Alignment.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "support/ParallelRows.h"

namespace zelquin::cli {

namespace {

constexpr size_t kMotionsKept = 512;

// Drops the entry of `map` whose number lies furthest from `near`.
template <typename Map, typename Number>
void dropFurthest(Map& map, int64_t near, const Number& numberOf) {
    auto furthest = map.begin();
    int64_t distance = -1;
    for (auto it = map.begin(); it != map.end(); ++it) {
        const int64_t d = std::llabs(numberOf(it->first) - near);
        if (d > distance) {
            distance = d;
            furthest = it;
        }
    }
    if (furthest != map.end()) map.erase(furthest);
}


}  // namespace

const MotionSignature& MotionCache::signatureOf(int64_t k, const Frame& frame) {
    if (auto it = signatures_.find(k); it != signatures_.end()) return *it->second;
    while (signatures_.size() >= kept_)
        dropFurthest(signatures_, latest_, [](int64_t n) { return n; });
    return *signatures_.emplace(k, std::make_shared<const MotionSignature>(frame, threads_)).first->second;
}

Motion MotionCache::motion(int64_t a, const Frame& frameA, int64_t b, const Frame& frameB) {
    if (a == b || &frameA == &frameB) return {};
    latest_ = std::max(a, b);
    const bool forward = a < b;
    const std::pair<int64_t, int64_t> key = forward ? std::pair{a, b} : std::pair{b, a};
    auto it = motions_.find(key);
    if (it == motions_.end()) {
        const Frame& low = forward ? frameA : frameB;
        const Frame& high = forward ? frameB : frameA;
        const MotionSignature& lowSignature = signatureOf(key.first, low);
        const MotionSignature& highSignature = signatureOf(key.second, high);
        while (motions_.size() >= kMotionsKept)
            dropFurthest(motions_, latest_, [](const std::pair<int64_t, int64_t>& p) { return p.second; });
        it = motions_.emplace(key, estimateMotion(lowSignature, high, highSignature, threads_)).first;
    }
    return forward ? it->second : inverse(it->second);
}

std::vector<const Frame*> NeighbourAligner::align(const std::vector<const Frame*>& sources,
                                                  const std::vector<int64_t>& numbers, ExposureMatcher* exposure) {
    hadNeighbours_ = sources.size() >= 3 && numbers.size() >= 3;
    motion_[0] = motion_[1] = {};
    if (!hadNeighbours_) return exposure ? exposure->match(sources) : sources;
    const Frame& current = *sources[0];
    centreX_ = 0.5f * float(current.width - 1);
    centreY_ = 0.5f * float(current.height - 1);
    std::vector<const Frame*> result = sources;
    Covered covered[2];
    Frame* owned[2] = {nullptr, nullptr};
    const bool sameSides = numbers[1] == numbers[2] && sources[1] == sources[2];
    for (int i = 0; i < 2; ++i) {
        covered[i] = coveredBy(current.width, current.height, Translation{});
        if (i == 1 && sameSides) {
            motion_[1] = motion_[0];
            covered[1] = covered[0];
            result[2] = result[1];
            owned[1] = owned[0];
            break;
        }
        const Frame& neighbour = *sources[size_t(i + 1)];
        motion_[i] = cache_->motion(numbers[0], current, numbers[size_t(i + 1)], neighbour);
        if (motion_[i].isZero()) continue;
        if (motion_[i].isTranslation()) translateFrame(neighbour, motion_[i].translation(), moved_[i], threads_);
        else warpFrame(neighbour, motion_[i], moved_[i], threads_);
        covered[i] = coveredBy(current.width, current.height, motion_[i]);
        result[size_t(i + 1)] = &moved_[i];
        owned[i] = &moved_[i];
    }
    if (exposure) result = exposure->match(result, {owned[0], owned[1]});
    for (int i = 0; i < 2; ++i) {
        if (!owned[i] || covered[i].coversAll(current.width, current.height) || (i == 1 && sameSides)) continue;
        fillUncovered(current, *owned[i], covered[i], *result[size_t(2 - i)], covered[1 - i], threads_);
    }
    return result;
}

void fillUncovered(const Frame& current, Frame& neighbour, const Covered& covered, const Frame& other,
                   const Covered& otherCovered, int32_t threads) {
    const size_t bytes = current.deep ? 8 : 4;
    const int32_t w = current.width;
    forEachRowInParallel(threads, current.height, [&](int32_t y) {
        const bool rowCovered = !covered.turned && y >= covered.y0 && y < covered.y1;
        for (int32_t x = 0; x < w; ++x) {
            if (rowCovered && x == covered.x0) x = std::max(covered.x1, x);  // skip the covered span
            if (x >= w) break;
            if (covered.turned && covered.contains(x, y)) continue;
            const Frame& from = otherCovered.contains(x, y) ? other : current;
            const size_t at = (size_t(y) * size_t(w) + size_t(x)) * bytes;
            std::memcpy(neighbour.pixels.data() + at, from.pixels.data() + at, bytes);
        }
    });
}

}  // namespace zelquin::cli
