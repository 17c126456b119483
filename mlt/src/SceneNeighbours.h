#pragma once

// max_marked, the tool's scene-aware choice of neighbours, on one filter instance: the
// engine's SceneChoice on the clip's pictures, fetched through the neighbour cache (the
// clip's whole media, so a clip's in and out points and the media's ends are where the tool
// sees them). Each fact (a flag, a cut) depends on the pictures alone, so it is kept while
// the settings and the picture size stay, and a seek, a scrub or another render thread finds
// it decided. Render threads take turns on the facts (one mutex, held only by frames that
// use max_marked): a fact is counted once, by the first frame that needs it.

#include <cstdint>
#include <memory>
#include <mutex>

#include <framework/mlt.h>

#include "FilterSettings.h"
#include "NeighbourFrames.h"
#include "SceneChoice.h"

namespace zelquin::mlt {

// What the facts are decided with.
struct SceneRequest {
    FilterSettings settings;
    int64_t gap = 1;
    double percent = 0.0;
    bool matchExposure = false;
};

class SceneNeighbours {
public:
    SceneNeighbours();
    ~SceneNeighbours();
    SceneNeighbours(const SceneNeighbours&) = delete;
    SceneNeighbours& operator=(const SceneNeighbours&) = delete;

    // The neighbours of frame n of `frames` at this picture size and format (keep: the frame is written
    // unchanged). like, capacity: as NeighbourFrames::fetch takes them. Throws
    // std::runtime_error naming a picture that cannot be fetched.
    Neighbours choose(const SceneRequest& request, const std::shared_ptr<NeighbourFrames>& frames, int64_t n, int width,
                      int height, mlt_image_format format, mlt_frame like, size_t capacity);

private:
    class Measure;
    std::mutex mutex_;
    std::unique_ptr<Measure> measure_;  // the facts of one request, size and clip
};

}  // namespace zelquin::mlt
