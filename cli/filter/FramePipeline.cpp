#include "filter/FramePipeline.h"

#include <algorithm>
#include <cmath>

#include "SceneChoice.h"

namespace zelquin::cli {

namespace {

// The frames output frame n is made from, the current frame first; empty when the scene
// choice keeps the frame unchanged.
std::vector<const Frame*> sourcesOf(FrameFilter& host, FrameWindow& window, int64_t n, NeighbourPlan& plan) {
    std::vector<int64_t> numbers;
    if (plan.scene) {
        window.has(n + choiceReach(plan.gap).after);  // the look-ahead the choice reads
        numbers = {n};
        // A pair whose choice keeps the frame is left out; the frame is kept when all are.
        for (const std::unique_ptr<SceneTracker>& scene : plan.scenes) {
            const Neighbours chosen = scene->neighboursOf(n);
            if (!chosen.keep) numbers.insert(numbers.end(), {chosen.previous, chosen.next});
        }
        if (numbers.size() == 1) {
            plan.adjust({&window.at(n)}, {n});  // the report then gives no motion or gains of an earlier frame
            return {};
        }
    } else {
        numbers = host.requests(n, window.knownCount());
        if (numbers.empty()) numbers.push_back(n);
    }
    std::vector<const Frame*> sources;
    for (const int64_t k : numbers) sources.push_back(&window.at(k));
    return plan.adjust(sources, numbers);
}

double thousandths(double v) { return std::round(v * 1000.0) / 1000.0; }

// A motion's shift as the report gives it: x and y in pixels at the frame's centre, to a
// thousandth.
nlohmann::ordered_json motionJson(const Motion& m, const NeighbourAligner& aligner) {
    const Translation t = m.isTranslation() ? m.translation() : m.at(aligner.centreX(), aligner.centreY());
    return nlohmann::ordered_json::array({thousandths(t.dx), thousandths(t.dy)});
}

// A motion's turn as the report gives it: degrees (clockwise in the picture, y down), to a
// ten-thousandth, and scale, to a millionth.
nlohmann::ordered_json turnJson(const Motion& m) {
    constexpr double kDegrees = 180.0 / 3.14159265358979323846;
    const double a = 1.0 + double(m.a), b = double(m.b);
    return nlohmann::ordered_json::array({std::round(std::atan2(b, a) * kDegrees * 1e4) / 1e4,
                                          std::round(std::hypot(a, b) * 1e6) / 1e6});
}

}  // namespace

NeighbourPlan::NeighbourPlan(const FilterChoice& choice, const FilterSettings& settings, FrameWindow& window)
    : gap(choice.gap), gaps(choice.gaps), threads(choice.threads) {
    for (size_t i = 0; i < gaps.size() && choice.matchExposure; ++i)
        exposures.push_back(std::make_unique<ExposureMatcher>(choice.threads));
    if (!exposures.empty()) exposure = exposures.front().get();
    if (choice.align) {
        const auto cache = std::make_shared<MotionCache>(
            choice.threads, choice.maxMarked ? MotionCache::kSceneReach : MotionCache::reachOf(choice.gap));
        for (size_t i = 0; i < gaps.size(); ++i) aligners.push_back(std::make_unique<NeighbourAligner>(choice.threads, cache));
        aligner = aligners.front().get();
    }
    if (!choice.maxMarked) return;
    for (const int64_t g : gaps) {
        SceneTracker::Frames frames;
        frames.frameAt = [&window](int64_t k) -> const Frame& { return window.at(k); };
        frames.lastFrame = [&window] {
            const int64_t count = window.knownCount();
            return count > 0 ? count - 1 : INT64_MAX;
        };
        scenes.push_back(std::make_unique<SceneTracker>(settings, choice.frameOptions(), g, *choice.maxMarked,
                                                        choice.matchExposure, choice.threads, std::move(frames),
                                                        aligner ? aligner->cache() : nullptr));
    }
    scene = scenes.front().get();
}

std::vector<const Frame*> NeighbourPlan::adjust(std::vector<const Frame*> sources, const std::vector<int64_t>& numbers) {
    if (sources.size() < 3) {
        if (aligner) aligner->align(sources, numbers, exposure);
        else if (exposure) exposure->match(sources);
        return sources;
    }
    for (size_t i = 0; 2 * i + 2 < sources.size(); ++i) {
        const std::vector<const Frame*> pair{sources[0], sources[2 * i + 1], sources[2 * i + 2]};
        ExposureMatcher* matcher = i < exposures.size() ? exposures[i].get() : nullptr;
        std::vector<const Frame*> adjusted;
        if (i < aligners.size()) adjusted = aligners[i]->align(pair, {numbers[0], numbers[2 * i + 1], numbers[2 * i + 2]}, matcher);
        else if (matcher) adjusted = matcher->match(pair);
        else break;
        sources[2 * i + 1] = adjusted.at(1);
        sources[2 * i + 2] = adjusted.at(2);
    }
    return sources;
}

void NeighbourPlan::rest() {
    for (const std::unique_ptr<SceneTracker>& s : scenes) s->rest();
}

nlohmann::ordered_json NeighbourPlan::reportFields(int64_t n, bool flagged) const {
    nlohmann::ordered_json fields = nlohmann::ordered_json::object();
    if (scene) {
        fields["flagged"] = flagged;
        fields["cut"] = scene->cutAt(n);
    }
    if (aligner && !flagged && aligner->aligned()) {
        const Motion previous = aligner->previousMotion(), next = aligner->nextMotion();
        fields["motion"] = {{"previous", motionJson(previous, *aligner)}, {"next", motionJson(next, *aligner)}};
        if (!previous.isTranslation() || !next.isTranslation())
            fields["turn"] = {{"previous", turnJson(previous)}, {"next", turnJson(next)}};
    }
    if (exposure && !flagged && exposure->matched()) {
        auto rgb = [](const ChannelGains& g) { return nlohmann::ordered_json::array({g[2], g[1], g[0]}); };
        fields["gains"] = {{"previous", rgb(exposure->previousGains())}, {"next", rgb(exposure->nextGains())}};
    }
    return fields;
}

void addWholeFields(nlohmann::ordered_json& fields, const FrameFilter& host) {
    const WholeObjects* whole = host.wholeObjects();
    if (whole == nullptr) return;
    fields["grown"] = whole->grown;
    fields["grown_objects"] = whole->objects;
    fields["capped_objects"] = whole->capped;
    fields["dropped_objects"] = whole->dropped;
    fields["growth_stopped"] = whole->frameCapped;
}

FrameInterval inputFramesOf(FrameFilter& host, const FilterChoice& choice, int64_t n) {
    FrameInterval span{n, n};
    for (const int64_t k : host.requests(n, -1)) {
        span.first = std::min(span.first, k);
        span.last = std::max(span.last, k);
    }
    if (choice.maxMarked) {
        const FrameSpan reach = choiceReach(choice.gap);
        span.first = std::min(span.first, n - reach.before);
        span.last = std::max(span.last, n + reach.after);
    }
    span.first = std::max<int64_t>(span.first, 0);
    return span;
}

std::vector<const Frame*> filterFrame(FrameFilter& host, FrameWindow& window, int64_t n, Frame& output,
                                      NeighbourPlan& plan, bool& kept) {
    const Frame& current = window.at(n);
    std::vector<const Frame*> sources = sourcesOf(host, window, n, plan);
    kept = sources.empty();
    if (kept) {
        copyFrame(output, current, host.rowEngine());
        return {&current};
    }
    output.deep = current.deep;
    output.resize(current.width, current.height);
    host.run(output, sources, n);
    output.pts = current.pts;
    output.source = current.source;
    return sources;
}

}  // namespace zelquin::cli
