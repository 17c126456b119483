#include "filter/FramePipeline.h"

#include <algorithm>

#include "filter/NeighbourChoice.h"

namespace zelquin::cli {

namespace {

// The frames output frame n is made from, the current frame first; empty when the scene
// choice keeps the frame unchanged.
std::vector<const Frame*> sourcesOf(FrameFilter& host, FrameWindow& window, int64_t n, NeighbourPlan& plan) {
    std::vector<const Frame*> sources;
    if (plan.scene) {
        window.has(n + choiceReach(plan.gap).after);  // the look-ahead the choice reads
        sources = {&window.at(n)};
        // A pair whose choice keeps the frame is left out; the frame is kept when all are.
        for (const std::unique_ptr<SceneTracker>& scene : plan.scenes) {
            const Neighbours chosen = scene->neighboursOf(n);
            if (!chosen.keep) sources.insert(sources.end(), {&window.at(chosen.previous), &window.at(chosen.next)});
        }
        if (sources.size() == 1) return {};
    } else {
        for (const int64_t k : host.requests(n, window.knownCount())) sources.push_back(&window.at(k));
        if (sources.empty()) sources.push_back(&window.at(n));
    }
    for (size_t i = 0; i < plan.exposures.size() && 2 * i + 2 < sources.size(); ++i) {
        const std::vector<const Frame*> matched =
            plan.exposures[i]->match({sources[0], sources[2 * i + 1], sources[2 * i + 2]});
        if (matched.size() < 3) break;
        sources[2 * i + 1] = matched[1];
        sources[2 * i + 2] = matched[2];
    }
    return sources;
}

}  // namespace

NeighbourPlan::NeighbourPlan(const FilterChoice& choice, const FilterSettings& settings, FrameWindow& window)
    : gap(choice.gap), gaps(choice.gaps), threads(choice.threads) {
    for (size_t i = 0; i < gaps.size() && choice.matchExposure; ++i)
        exposures.push_back(std::make_unique<ExposureMatcher>(choice.threads));
    if (!exposures.empty()) exposure = exposures.front().get();
    if (!choice.maxMarked) return;
    for (const int64_t g : gaps) {
        SceneTracker::Frames frames;
        frames.frameAt = [&window](int64_t k) -> const Frame& { return window.at(k); };
        frames.lastFrame = [&window] {
            const int64_t count = window.knownCount();
            return count > 0 ? count - 1 : INT64_MAX;
        };
        scenes.push_back(std::make_unique<SceneTracker>(settings, choice.frameOptions(), g, *choice.maxMarked,
                                                        choice.matchExposure, choice.threads, std::move(frames)));
    }
    scene = scenes.front().get();
}

nlohmann::ordered_json NeighbourPlan::reportFields(int64_t n, bool flagged) const {
    nlohmann::ordered_json fields = nlohmann::ordered_json::object();
    if (scene) {
        fields["flagged"] = flagged;
        fields["cut"] = scene->cutAt(n);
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
        copyFrame(output, current, plan.threads);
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
