#include "FilterCallbacks.h"

#include <new>

#include "ZelquinFilter.h"

namespace zelquin::callbacks {

namespace {

// The instance block: a pointer to the object, the object right behind it.
ZelquinFilter** objectSlot(void* block) { return static_cast<ZelquinFilter**>(block); }

void* objectStorage(void* block) { return static_cast<unsigned char*>(block) + sizeof(void*); }

ZelquinFilter* instanceOf(const VDXFilterActivation* fa) {
    if (fa == nullptr || fa->filter_data == nullptr) return nullptr;
    return *objectSlot(fa->filter_data);
}

// The object of a rebinding callback, bound to the activation just received.
ZelquinFilter* rebound(const VDXFilterActivation* fa) {
    ZelquinFilter* filter = instanceOf(fa);
    if (filter != nullptr) filter->activation = fa;
    return filter;
}

enum class Outcome { done, outOfMemory, failed };

// Runs `work`, keeping every exception inside. The caller reports an out-of-memory outcome
// to the host only after this frame and everything the work held are gone.
template <typename Work>
Outcome guarded(Work&& work) noexcept {
    try {
        work();
        return Outcome::done;
    } catch (const std::bad_alloc&) {
        return Outcome::outOfMemory;
    } catch (...) {
        return Outcome::failed;
    }
}

// The host's own failure path: its ExceptOutOfMemory raises the host's exception, which
// unwinds through the calling callback's frame only. Deliberately not noexcept.
void reportOutOfMemory(const VDXFilterFunctions* ff) {
    if (ff != nullptr && ff->ExceptOutOfMemory != nullptr) ff->ExceptOutOfMemory();
}

ZelquinFilter* copyInto(const ZelquinFilter& source, void* dst) {
    auto* copy = new (objectStorage(dst)) ZelquinFilter(source);
    *objectSlot(dst) = copy;
    return copy;
}

}  // namespace

int32_t initProc(VDXFilterActivation* fa, const VDXFilterFunctions* ff) {
    if (fa == nullptr || fa->filter_data == nullptr) return 1;
    void* block = fa->filter_data;
    ZelquinFilter* filter = nullptr;
    bool initialised = false;
    const Outcome outcome = guarded([&] {
        filter = new (objectStorage(block)) ZelquinFilter();
        *objectSlot(block) = filter;
        filter->activation = fa;
        filter->functions = ff;
        initialised = filter->init();
    });
    if (outcome == Outcome::done && initialised) return 0;
    // A failed instance leaves an empty slot, so the host's deinitProc that follows finds
    // nothing to destroy a second time.
    if (filter != nullptr) filter->~ZelquinFilter();
    *objectSlot(block) = nullptr;
    if (outcome == Outcome::outOfMemory) reportOutOfMemory(ff);
    return 1;
}

void deinitProc(VDXFilterActivation* fa, const VDXFilterFunctions*) {
    ZelquinFilter* filter = instanceOf(fa);
    if (filter == nullptr) return;
    filter->~ZelquinFilter();
    *objectSlot(fa->filter_data) = nullptr;
}

int32_t runProc(const VDXFilterActivation* fa, const VDXFilterFunctions* ff) {
    const Outcome outcome = guarded([&] {
        if (ZelquinFilter* filter = rebound(fa)) filter->run();
    });
    // The engine leaves the frame unchanged when its masks cannot be allocated; the host
    // then fails this frame with its own out-of-memory message.
    if (outcome == Outcome::outOfMemory) reportOutOfMemory(ff);
    return 0;
}

int32_t paramProc(VDXFilterActivation* fa, const VDXFilterFunctions*) {
    int32_t result = FILTERPARAM_NOT_SUPPORTED;
    guarded([&] {
        if (ZelquinFilter* filter = rebound(fa)) result = filter->getParams();
    });
    return result;
}

int32_t configProc(VDXFilterActivation* fa, const VDXFilterFunctions*, VDXHWND parent) {
    bool accepted = false;
    guarded([&] {
        if (ZelquinFilter* filter = rebound(fa)) accepted = filter->configure(parent);
    });
    return accepted ? 0 : 1;
}

void stringProc(const VDXFilterActivation* fa, const VDXFilterFunctions*, char* buffer) {
    // The legacy twin of stringProc2 gives the same settings text, cut to a buffer size
    // that every host offers.
    guarded([&] {
        if (ZelquinFilter* filter = rebound(fa))
            filter->getSettingString(buffer, kLegacyStringSize);
    });
}

int32_t startProc(VDXFilterActivation* fa, const VDXFilterFunctions* ff) {
    const Outcome outcome = guarded([&] {
        if (ZelquinFilter* filter = rebound(fa)) filter->start();
    });
    if (outcome == Outcome::outOfMemory) reportOutOfMemory(ff);
    return 0;
}

int32_t endProc(VDXFilterActivation* fa, const VDXFilterFunctions*) {
    guarded([&] {
        if (ZelquinFilter* filter = rebound(fa)) filter->end();
    });
    return 0;
}

bool fssProc(VDXFilterActivation* fa, const VDXFilterFunctions*, char* buffer, int32_t size) {
    guarded([&] {
        if (ZelquinFilter* filter = rebound(fa)) filter->getScriptString(buffer, size);
    });
    // The filter writes no script text, so it answers "none": a true answer would make the
    // host save a configuration call built from a buffer nobody filled, and that call fails
    // when the saved settings are loaded again (the filter offers no script functions).
    return false;
}

void stringProc2(const VDXFilterActivation* fa, const VDXFilterFunctions*, char* buffer,
                 int32_t size) {
    guarded([&] {
        if (ZelquinFilter* filter = rebound(fa)) filter->getSettingString(buffer, size);
    });
}

int32_t serializeProc(VDXFilterActivation* fa, const VDXFilterFunctions*, char* buffer,
                      int32_t size) {
    int32_t result = 0;
    guarded([&] {
        if (ZelquinFilter* filter = rebound(fa)) result = filter->serialize(buffer, size);
    });
    return result;
}

int32_t deserializeProc(VDXFilterActivation* fa, const VDXFilterFunctions*, const char* buffer,
                        int32_t size) {
    int32_t result = 0;
    guarded([&] {
        if (ZelquinFilter* filter = rebound(fa)) result = filter->deserialize(buffer, size);
    });
    return result;
}

void copyProc(VDXFilterActivation* fa, const VDXFilterFunctions* ff, void* dst) {
    const ZelquinFilter* source = instanceOf(fa);
    if (source == nullptr || dst == nullptr) return;
    ZelquinFilter* copy = copyInto(*source, dst);
    copy->functions = ff;  // the activation stays the source's until the next rebinding call
}

void copyProc2(VDXFilterActivation* fa, const VDXFilterFunctions*, void* dst,
               VDXFilterActivation* fa2, const VDXFilterFunctions* ff2) {
    const ZelquinFilter* source = instanceOf(fa);
    if (source == nullptr || dst == nullptr) return;
    ZelquinFilter* copy = copyInto(*source, dst);
    copy->activation = fa2;
    copy->functions = ff2;
}

bool prefetchProc2(const VDXFilterActivation* fa, const VDXFilterFunctions*, int64_t frame,
                   IVDXVideoPrefetcher* prefetcher) {
    bool issued = false;
    guarded([&] {
        if (ZelquinFilter* filter = rebound(fa)) issued = filter->prefetch2(frame, prefetcher);
    });
    return issued;
}

bool eventProc(const VDXFilterActivation* fa, const VDXFilterFunctions*, uint32_t event,
               const void* eventData) {
    bool handled = false;
    guarded([&] {
        if (ZelquinFilter* filter = rebound(fa)) handled = filter->onEvent(event, eventData);
    });
    return handled;
}

}  // namespace zelquin::callbacks
