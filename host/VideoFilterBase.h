#pragma once

#include <cstdint>

#include "VdxFilterApi.h"

namespace zelquin {

// Base of a filter instance built in the host's instance block. The callbacks of the
// filter definition find the object through the block and call one operation on it.
// The virtual operations are declared in the order of the filter's operation table.
class VideoFilterBase {
public:
    virtual ~VideoFilterBase() = default;
    virtual bool init();
    virtual int32_t getParams() = 0;
    virtual void start();
    virtual void run() = 0;
    virtual void end();
    virtual bool configure(VDXHWND parent);
    virtual void getSettingString(char* buffer, int32_t size);
    virtual void getScriptString(char* buffer, int32_t size);
    virtual int32_t serialize(char* buffer, int32_t size);
    virtual int32_t deserialize(const char* buffer, int32_t size);
    virtual int64_t prefetch(int64_t frame);
    virtual bool prefetch2(int64_t frame, IVDXVideoPrefetcher* prefetcher);
    virtual bool onEvent(uint32_t event, const void* eventData);
    virtual bool onInvalidateCaches();

    // The host's records of the latest call; not owned. A new object leaves both unset:
    // initProc binds them right after construction.
    const VDXFilterActivation* activation;
    const VDXFilterFunctions* functions;

protected:
    VideoFilterBase() {}
    VideoFilterBase(const VideoFilterBase&) = default;
    VideoFilterBase& operator=(const VideoFilterBase&) = default;
};

}  // namespace zelquin
