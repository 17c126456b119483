#include "SceneChoice.h"

#include <algorithm>
#include <optional>

namespace zelquin {

namespace {

// No cut between the usable frames a < b: no usable frame in (a, b] starts a scene.
bool sameScene(int64_t a, int64_t b, const SceneFacts& facts) {
    for (int64_t c = a + 1; c <= b; ++c)
        if (!facts.flagged(c) && facts.cutBefore(c)) return false;
    return true;
}

// The nearest unflagged frame from `start` away from n (step -1 or +1), at most `limit`
// (inclusive, inside the clip) and in n's scene.
std::optional<int64_t> usableFrom(int64_t n, int64_t start, int64_t limit, int64_t step, int64_t last,
                                  const SceneFacts& facts) {
    for (int64_t k = start; step < 0 ? k >= std::max<int64_t>(limit, 0) : k <= std::min(limit, last); k += step) {
        if (facts.flagged(k)) continue;
        if (!(step < 0 ? sameScene(k, n, facts) : sameScene(n, k, facts))) return std::nullopt;
        return k;
    }
    return std::nullopt;
}

}  // namespace

std::pair<int64_t, int64_t> plainNeighbours(int64_t n, int64_t gap, int64_t last) {
    auto clamp = [last](int64_t k) { return std::clamp<int64_t>(k, 0, last); };
    if (n - gap < 0 && n + gap <= last) return {clamp(n + gap), clamp(n + 2 * gap)};
    if (n + gap > last && n - gap >= 0) return {clamp(n - gap), clamp(n - 2 * gap)};
    return {clamp(n - gap), clamp(n + gap)};
}

Neighbours chooseNeighbours(int64_t n, int64_t gap, int64_t last, const SceneFacts& facts) {
    if (facts.flagged(n)) return {n, n, true};
    // The first stand-in within kFlaggedSearch frames of n -+ gap, the second within
    // kFlaggedSearch frames of n -+ 2 * gap.
    const std::optional<int64_t> p1 = usableFrom(n, n - gap, n - gap - kFlaggedSearch, -1, last, facts);
    const std::optional<int64_t> n1 = usableFrom(n, n + gap, n + gap + kFlaggedSearch, +1, last, facts);
    if (p1 && n1) return {*p1, *n1, false};
    if (p1) {
        const auto p2 = usableFrom(n, *p1 - gap, n - 2 * gap - kFlaggedSearch, -1, last, facts);
        return {*p1, p2.value_or(*p1), false};
    }
    if (n1) {
        const auto n2 = usableFrom(n, *n1 + gap, n + 2 * gap + kFlaggedSearch, +1, last, facts);
        return {*n1, n2.value_or(*n1), false};
    }
    return {n, n, true};
}

FrameSpan choiceSpan(int64_t gap) { return {2 * gap + kFlaggedSearch, 2 * gap + kFlaggedSearch}; }

FrameSpan choiceReach(int64_t gap) {
    const FrameSpan span = choiceSpan(gap);
    // A flag reads the frames gap away (2 * gap on the inner side at the clip's ends, which
    // stays inside this reach); a cut reads the usable frame up to kSceneLink before, found
    // by the flags of the frames between.
    return {span.before + kSceneLink + gap, span.after + gap};
}

bool SceneChoice::overShare(int64_t count, int64_t k) const {
    const SceneMeasure::Size size = measure_.sizeOf(k);
    return double(count) * 100.0 > percent_ * double(size.width) * double(size.height);
}

bool SceneChoice::flagOf(int64_t k) {
    Fact& fact = facts_[k];
    if (!fact.flagKnown) {
        const auto [p, q] = plainNeighbours(k, gap_, measure_.lastFrame());
        // A frame that is its own neighbour (a clip of one frame) has nothing detected.
        fact.flag = p != k && overShare(measure_.detected(k, p, q, true, matchExposure_), k);
        // Matching hides much of a flash that adds light (the gains fit its sky): where the
        // gains do not explain the change, the unmatched comparison decides.
        if (p != k && !fact.flag && matchExposure_ &&
            !(measure_.explainedByGains(k, p) && measure_.explainedByGains(k, q)))
            fact.flag = overShare(measure_.detected(k, p, q, true, false), k);
        fact.flagKnown = true;
    }
    return fact.flag;
}

bool SceneChoice::cutBefore(int64_t k) {
    Fact& fact = facts_[k];
    if (!fact.cutKnown) {
        fact.cut = true;  // no usable frame within kSceneLink before
        for (int64_t a = k - 1; a >= std::max<int64_t>(k - kSceneLink, 0); --a) {
            if (flagOf(a)) continue;
            // Both sides the earlier frame: the pixels with no colour near them in it.
            fact.cut = overShare(measure_.detected(k, a, a, false, matchExposure_), k);
            fact.compared = true;
            break;
        }
        facts_[k].cutKnown = true;
    }
    return facts_[k].cut;
}

void SceneChoice::prepare(int64_t n) {
    const FrameSpan span = choiceSpan(gap_);
    const int64_t last = measure_.lastFrame();
    const int64_t first = std::max<int64_t>(n - span.before, 0);
    const int64_t end = std::min(n + span.after, last);
    // In order, so that a streaming run decides each fact while its frames are held.
    for (int64_t k = std::max<int64_t>(first - kSceneLink, 0); k <= end; ++k) flagOf(k);
    for (int64_t k = first; k <= end; ++k)
        if (!flagOf(k)) cutBefore(k);
    facts_.erase(facts_.begin(), facts_.lower_bound(first - kSceneLink));
}

bool SceneChoice::flagged(int64_t n) {
    prepare(n);
    return flagOf(n);
}

bool SceneChoice::cutAt(int64_t n) {
    prepare(n);
    if (flagOf(n) || !cutBefore(n)) return false;
    return facts_[n].compared;
}

Neighbours SceneChoice::neighboursOf(int64_t n) {
    prepare(n);
    SceneFacts facts;
    facts.flagged = [this](int64_t k) { return flagOf(k); };
    facts.cutBefore = [this](int64_t k) { return cutBefore(k); };
    return chooseNeighbours(n, gap_, measure_.lastFrame(), facts);
}

}  // namespace zelquin
