#include "MarginPlan.h"

#include <algorithm>
#include <cmath>

#include "RepairWeight.h"

namespace zelquin::fast {

namespace {

int64_t isqrt64(int64_t v) {
    int64_t s = static_cast<int64_t>(std::sqrt(static_cast<double>(v)));
    while (s * s > v) --s;
    while ((s + 1) * (s + 1) <= v) ++s;
    return s;
}

// Largest d in 0 .. limit with float(d) <= reachSq (reachSq >= 0), as the growing test
// compares; -1 if none.
int64_t largestGrownDistance(float reachSq, int64_t limit) {
    if (!(reachSq >= 0.0f)) return -1;
    if (static_cast<double>(reachSq) >= static_cast<double>(limit)) {
        if (static_cast<float>(limit) <= reachSq) return limit;
    }
    int64_t d = std::min<int64_t>(limit, static_cast<int64_t>(reachSq));
    // Near 2^24 and beyond, float(d) rounds: step to the last d that still compares.
    while (d < limit && static_cast<float>(d + 1) <= reachSq) ++d;
    while (d >= 0 && !(static_cast<float>(d) <= reachSq)) --d;
    return d;
}

}  // namespace

MarginPlan planMargin(const FrameQuantities& q, int32_t frameWidth, int32_t frameHeight) {
    MarginPlan plan;
    // Frames beyond 32767 pixels a side leave the 32-bit distances of the transform.
    if (frameWidth < 1 || frameHeight < 1 || frameWidth > 32767 || frameHeight > 32767) return plan;
    const int64_t diagonal = int64_t{frameWidth - 1} * (frameWidth - 1) +
                             int64_t{frameHeight - 1} * (frameHeight - 1);

    const int64_t grownMax = largestGrownDistance(q.reachSq, diagonal);
    if (grownMax < 0) return plan;  // NaN reach: the reference decides
    const int32_t start = maskSearchStart(q.reachSq);
    // A detected pixel is at 0 whatever the start; others count only below it.
    const int64_t belowStart = std::max<int64_t>(0, int64_t{start} - 1);
    const int64_t maxDistance = std::min(grownMax, belowStart);

    const int64_t radius = isqrt64(maxDistance);
    const float halfSize = std::ceil(q.reachSq);
    if (static_cast<float>(radius) > halfSize) return plan;

    // Beyond maxDistance, up to the start, a distance must weigh 0. The weight does not grow
    // with the distance when the blend radius is not negative, so checking the first such
    // distance is enough.
    if (maxDistance == grownMax && maxDistance < belowStart && maxDistance < diagonal) {
        if (q.blendRadius < 0.0f) return plan;
        const int32_t first = static_cast<int32_t>(maxDistance + 1);
        if (repairWeight(first, q.padSq, q.paddingRadius, q.blendRadius) != 0.0f) return plan;
    }
    plan.exact = true;
    plan.maxDistance = static_cast<int32_t>(maxDistance);
    plan.radius = static_cast<int32_t>(radius);
    return plan;
}

}  // namespace zelquin::fast
