/*
 * Gives a filter's optional operations neutral defaults, so that a concrete filter must supply
 * only getParams and run, while onEvent and prefetch2 pass their work on to the virtual
 * onInvalidateCaches and prefetch.
 */
#include "VideoFilterBase.h"

namespace zelquin {

bool VideoFilterBase::init() { return true; }

void VideoFilterBase::start() {}

void VideoFilterBase::end() {}

bool VideoFilterBase::configure(VDXHWND parent) { return parent != nullptr; }

void VideoFilterBase::getSettingString(char*, int32_t) {}

void VideoFilterBase::getScriptString(char*, int32_t) {}

int32_t VideoFilterBase::serialize(char*, int32_t) { return 0; }

int32_t VideoFilterBase::deserialize(const char*, int32_t) { return 0; }

int64_t VideoFilterBase::prefetch(int64_t frame) { return frame; }

bool VideoFilterBase::prefetch2(int64_t frame, IVDXVideoPrefetcher* prefetcher) {
    if (prefetcher == nullptr) return false;
    // The number comes from the virtual prefetch, so overriding that alone also redirects this
    // request.
    prefetcher->PrefetchFrame(0, prefetch(frame), 0);
    return true;
}

bool VideoFilterBase::onEvent(uint32_t event, const void*) {
    return event == kVDXVFEvent_InvalidateCaches ? onInvalidateCaches() : false;
}

bool VideoFilterBase::onInvalidateCaches() { return false; }

}  // namespace zelquin
