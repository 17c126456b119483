// A whole clip through one instance, held in memory: a convenience for tests.

#include "Harness.h"

namespace zelquin::harness {

// Frames run in order, so a clip of three is run for n = 0, 1 and 2. An empty clip returns before
// negotiation, and an instance already negotiated is not negotiated again.
std::vector<FrameBuffer> runClip(Instance& instance, const std::vector<FrameBuffer>& clip) {
    std::vector<FrameBuffer> output;
    if (clip.empty()) return output;
    if (!instance.negotiated()) instance.negotiate(clip[0].width(), clip[0].height());
    const int64_t frameCount = int64_t(clip.size());
    output.reserve(clip.size());
    for (int64_t n = 0; n < frameCount; ++n) {
        const std::vector<int64_t> wanted = instance.requestFrames(n, frameCount);
        std::vector<ConstFrame> sources;
        for (int64_t frame : wanted) sources.push_back(clip[size_t(frame)].frame());
        // run gets a copy of input frame n to work on, since the clip is const.
        FrameBuffer result = clip[size_t(n)];
        const HostCallResult outcome = instance.run(result.frame(), sources, n);
        if (outcome.failed) throw HostFailure(outcome.message, outcome.outOfMemory);
        output.push_back(std::move(result));
    }
    return output;
}

}  // namespace zelquin::harness
