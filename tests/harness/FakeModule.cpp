/*
 * Callbacks that a filter host calls, each noting what it was handed in one shared record and
 * returning what that record is set to return. The host enters through the pair from
 * entryPoints(); entering rebuilds the definition and registers it, and the other callbacks are
 * then reached through its pointers. Since the record is global, a test resets it first and sets
 * each field before the step that reads it: the instance size on entry, the results and the run
 * action when the callback runs.
 */
#include "FakeModule.h"

#include <cstring>

namespace zelquin::fake {

namespace {

State current;

// Keeps the addresses and geometry, not the pixels; a null pixmap gives an all-zero entry instead
// of being dereferenced.
PixmapSeen seen(const VDXPixmap* p) {
    return p == nullptr ? PixmapSeen{} : PixmapSeen{p->data, p->pitch, p->w, p->h, p->format};
}

int32_t init(VDXFilterActivation* fa, const VDXFilterFunctions*) {
    ++current.initCalls;
    auto* block = static_cast<unsigned char*>(fa->filter_data);
    current.blockWasZero = true;
    // One nonzero byte turns the flag false for the rest of the loop.
    for (int32_t i = 0; i < fa->filter->inst_data_size; ++i) current.blockWasZero &= block[i] == 0;
    return current.initResult;
}

void deinit(VDXFilterActivation*, const VDXFilterFunctions*) { ++current.deinitCalls; }

int32_t run(const VDXFilterActivation* fa, const VDXFilterFunctions* ff) {
    ++current.runCalls;
    current.runActivation = fa;
    current.destination = seen(fa->dst->mpPixmap);
    current.source0 = seen(fa->src->mpPixmap);
    current.sourceCount = fa->mSourceFrameCount;
    current.sources.clear();
    current.extraLegacyWidths.clear();
    for (uint32_t i = 0; i < fa->mSourceFrameCount; ++i) {
        current.sources.push_back(seen(fa->mpSourceFrames[i]->mpPixmap));
        if (i > 0) current.extraLegacyWidths.push_back(fa->mpSourceFrames[i]->w);
    }
    const VDXPixmap& out = *fa->dst->mpPixmap;
    // An empty frame has no first pixel to read. The copy is taken before the action below, so
    // invert cannot alter it.
    if (out.w > 0 && out.h > 0) {
        auto* first = static_cast<uint8_t*>(out.data);
        current.firstPixelAtRun.assign(first, first + 4);
    }
    switch (current.runAction) {
        case RunAction::none:
            break;
        case RunAction::outOfMemory:
            ff->ExceptOutOfMemory();
            break;
        case RunAction::except:
            ff->Except("frame %d failed", 7);
            break;
        case RunAction::invert:
            for (int32_t y = 0; y < out.h; ++y) {
                // The pitch is signed, so a bottom-up frame walks down through memory; stopping at
                // w * 4 leaves the row padding as it was.
                auto* row = static_cast<uint8_t*>(out.data) + y * out.pitch;
                for (int32_t i = 0; i < out.w * 4; ++i) row[i] = uint8_t(~row[i]);
            }
            break;
    }
    return 0;
}

int32_t param(VDXFilterActivation* fa, const VDXFilterFunctions*) {
    const int32_t format = fa->src->mpPixmapLayout->format;
    current.offeredFormats.push_back(format);
    // Refusing 255 is how this filter shows that it checks formats itself; every other format gets
    // paramResult.
    return format == 255 && current.refuseProbe ? -1 : current.paramResult;
}

int32_t config(VDXFilterActivation* fa, const VDXFilterFunctions*, VDXHWND parent) {
    current.configSawPreview = fa->ifp != nullptr && fa->ifp2 != nullptr;
    if (fa->ifp != nullptr) {
        fa->ifp->InitButton(parent);
        fa->ifp->Toggle(parent);
        fa->ifp->RedoFrame();
        fa->ifp->InitButton(nullptr);
    }
    return current.configResult;
}

// Writes nothing to dst, so the caller can still see what the block held before the copy.
void copy2(VDXFilterActivation* fa, const VDXFilterFunctions*, void* dst, VDXFilterActivation* fa2,
           const VDXFilterFunctions* ff2) {
    ++current.copy2Calls;
    current.copySource = fa;
    current.copyBlock = dst;
    current.copyTarget = fa2;
    current.copyFunctions = ff2;
}

bool prefetch2(const VDXFilterActivation*, const VDXFilterFunctions*, int64_t frame,
               IVDXVideoPrefetcher* prefetcher) {
    // Offsets are applied without clamping: frame 0 with offset -1 requests frame -1.
    for (int64_t offset : current.prefetchOffsets) prefetcher->PrefetchFrame(0, frame + offset, 9);
    if (current.prefetchDirect) prefetcher->PrefetchFrameDirect(0, frame);
    return current.prefetchResult;
}

VDXFilterDefinition fakeDefinition{};

int32_t enter(VDXFilterModule* module, const VDXFilterFunctions* ff, int32_t& version,
              int32_t& compatibility) {
    fakeDefinition = VDXFilterDefinition{};
    fakeDefinition.name = "Fake";
    fakeDefinition.inst_data_size = current.instanceSize;
    fakeDefinition.initProc = &init;
    fakeDefinition.deinitProc = &deinit;
    fakeDefinition.runProc = &run;
    fakeDefinition.paramProc = &param;
    fakeDefinition.configProc = &config;
    fakeDefinition.copyProc2 = &copy2;
    fakeDefinition.prefetchProc2 = &prefetch2;
    ff->addFilter(module, &fakeDefinition, sizeof fakeDefinition);
    version = 14;
    compatibility = 9;
    return 0;
}

void leave(VDXFilterModule*, const VDXFilterFunctions* ff) {
    ff->removeFilter(reinterpret_cast<VDXFilterDefinition*>(&fakeDefinition));  // not a handle
}

}  // namespace

State& state() { return current; }
// Assigns over the same object, so references from state() stay valid; fakeDefinition is left
// until the next enter().
void reset() { current = State{}; }
harness::ModuleEntryPoints entryPoints() { return {&enter, &leave}; }
const VDXFilterDefinition& definition() { return fakeDefinition; }

}  // namespace zelquin::fake
