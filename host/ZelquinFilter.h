#pragma once

#include <cstdint>

#include "FilterSettings.h"
#include "InstanceEngines.h"
#include "VideoFilterBase.h"

namespace zelquin {

// The host's interface version, stored by module entry; 0 until then.
extern int32_t hostApiVersion;

// One use of the filter in the host's chain: negotiates 32-bit XRGB in place, requests the
// current, previous and next frames, runs the engine on them and gives the settings text.
// Each object has an engine of its own, made at its first frame and freed with the object;
// a copy gets a fresh one (its buffers are never shared).
class ZelquinFilter final : public VideoFilterBase {
public:
    ZelquinFilter() = default;
    ZelquinFilter(const ZelquinFilter& other);
    ZelquinFilter& operator=(const ZelquinFilter& other);
    ~ZelquinFilter() override;

    int32_t getParams() override;
    void run() override;
    bool configure(VDXHWND parent) override;  // the settings dialog
    void getSettingString(char* buffer, int32_t size) override;
    bool prefetch2(int64_t frame, IVDXVideoPrefetcher* prefetcher) override;

    FilterSettings settings;

    // The object's engine, made now if it has none yet; may throw std::bad_alloc.
    InstanceEngine& engine();

private:
    // The handle of the object's engine (see InstanceEngines.h): held in the bytes that
    // follow the settings, so the object keeps the size the host reserves.
    uint32_t engine_ = 0;
};

// The instance block the host reserves: a pointer to the object, the object right behind it.
constexpr int32_t kInstanceBlockSize = int32_t(sizeof(void*) + sizeof(ZelquinFilter));
static_assert(kInstanceBlockSize == 56, "one pointer plus a ZelquinFilter on the 64-bit host");
static_assert(sizeof(void*) != 8 || sizeof(ZelquinFilter) == 48, "the engine handle fits the spare bytes");

// The settings of the ZelquinFilter the instance block's first pointer points at: what a
// host of the project's own (the harness) is handed to configure an instance directly.
inline FilterSettings& settingsOf(void* filterObject) {
    return static_cast<ZelquinFilter*>(filterObject)->settings;
}

// The engine of the same ZelquinFilter: for a host of the project's own, to set its thread
// count, level cap and stop flag (see InstanceEngine) before its frames run.
inline InstanceEngine& instanceEngineOf(void* filterObject) {
    return static_cast<ZelquinFilter*>(filterObject)->engine();
}

}  // namespace zelquin
