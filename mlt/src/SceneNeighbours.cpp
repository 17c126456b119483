#include "SceneNeighbours.h"

#include <cstring>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "Engine.h"
#include "FrameOptions.h"
#include "FrameRun.h"
#include "FrameView.h"
#include "MatchedExposure.h"

namespace zelquin::mlt {

namespace {

bool sameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

bool sameRequest(const SceneRequest& a, const SceneRequest& b) {
    const FilterSettings& s = a.settings;
    const FilterSettings& t = b.settings;
    return sameBits(s.threshold, t.threshold) && sameBits(s.searchRadius, t.searchRadius) &&
           sameBits(s.paddingRadius, t.paddingRadius) && sameBits(s.blendRadius, t.blendRadius) && a.gap == b.gap &&
           a.percent == b.percent && a.matchExposure == b.matchExposure;
}

}  // namespace

// The counts the facts are decided from, on the pictures of one clip at one size.
class SceneNeighbours::Measure final : public SceneMeasure {
public:
    Measure(const SceneRequest& request, std::shared_ptr<NeighbourFrames> frames, int width, int height,
            mlt_image_format format)
        : request_(request), frames_(std::move(frames)), width_(width), height_(height), format_(format),
          engine_(threadsFor(size_t(width) * size_t(height))),
          choice_(request.gap, request.percent, request.matchExposure, *this) {
        request_.settings.debugMode = int32_t(DebugView::None);
    }

    bool serves(const SceneRequest& request, const std::shared_ptr<NeighbourFrames>& frames, int width, int height,
                mlt_image_format format) const {
        return sameRequest(request, request_) && frames == frames_ && width == width_ && height == height_ &&
               format == format_;
    }

    Neighbours choose(int64_t n, mlt_frame like, size_t capacity) {
        like_ = like;
        capacity_ = capacity;
        return choice_.neighboursOf(n);
    }

private:
    std::shared_ptr<const Picture> picture(int64_t k) {
        std::string why;
        auto got = frames_->fetch(k, width_, height_, format_, like_, capacity_, &why);
        if (!got) throw std::runtime_error(why);
        return got;
    }

    int64_t lastFrame() override { return frames_->lastPosition(); }
    Size sizeOf(int64_t) override { return {width_, height_}; }

    int64_t detected(int64_t k, int64_t p, int64_t q, bool, bool match) override {
        const auto current = picture(k);
        const auto previous = picture(p);
        const auto next = p == q ? previous : picture(q);
        const uint8_t* before = previous->pixels();
        const uint8_t* after = next->pixels();
        if (match) {
            before = matchedNeighbour(current->pixels(), before, width_, height_, matched_[0]);
            after = p == q ? before : matchedNeighbour(current->pixels(), after, width_, height_, matched_[1]);
        }
        // countDetected only reads the pictures; it treats the three colour samples alike.
        const FrameTriple triple{const_cast<uint8_t*>(current->pixels()), before, after, ptrdiff_t(width_) * 4,
                                 width_, height_};
        return engine_.countDetected(request_.settings, triple, FrameOptions{});
    }

    bool explainedByGains(int64_t k, int64_t neighbour) override {
        const auto current = picture(k);
        const auto other = picture(neighbour);
        return exposureExplains(current->pixels(), other->pixels(), width_, height_);
    }

    SceneRequest request_;
    std::shared_ptr<NeighbourFrames> frames_;
    int width_, height_;
    mlt_image_format format_;
    mlt_frame like_ = nullptr;  // the frame being rendered: its consumer's picture request
    size_t capacity_ = 0;
    Engine engine_;  // the counts' engine
    std::vector<uint8_t> matched_[2];
    SceneChoice choice_;
};

SceneNeighbours::SceneNeighbours() = default;
SceneNeighbours::~SceneNeighbours() = default;

Neighbours SceneNeighbours::choose(const SceneRequest& request, const std::shared_ptr<NeighbourFrames>& frames,
                                   int64_t n, int width, int height, mlt_image_format format, mlt_frame like,
                                   size_t capacity) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!measure_ || !measure_->serves(request, frames, width, height, format))
        measure_ = std::make_unique<Measure>(request, frames, width, height, format);
    return measure_->choose(n, like, capacity);
}

}  // namespace zelquin::mlt
