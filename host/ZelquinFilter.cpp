#include "ZelquinFilter.h"

#include "BoundedPrintf.h"
#include "InstanceEngines.h"

namespace zelquin {

int32_t hostApiVersion = 0;

namespace {

// Hosts from this version on describe every bitmap with a valid layout and pixmap.
constexpr int32_t kFirstPixmapHostVersion = 12;

// Frame numbers one apart, wrapping instead of overflowing at the ends of the range.
int64_t offsetFrame(int64_t frame, int64_t delta) {
    return static_cast<int64_t>(static_cast<uint64_t>(frame) + static_cast<uint64_t>(delta));
}

bool hasPixels(const VDXFBitmap* bitmap) {
    return bitmap != nullptr && bitmap->mpPixmap != nullptr && bitmap->mpPixmap->data != nullptr;
}

}  // namespace

ZelquinFilter::ZelquinFilter(const ZelquinFilter& other) : VideoFilterBase(other), settings(other.settings) {}

ZelquinFilter& ZelquinFilter::operator=(const ZelquinFilter& other) {
    VideoFilterBase::operator=(other);
    settings = other.settings;  // the engine stays this object's own
    return *this;
}

ZelquinFilter::~ZelquinFilter() { instanceEngines::release(engine_); }

int32_t ZelquinFilter::getParams() {
    VDXFBitmap* source = activation->src;
    VDXFBitmap* destination = activation->dst;
    if (source == nullptr || destination == nullptr) return FILTERPARAM_NOT_SUPPORTED;
    if (hostApiVersion >= kFirstPixmapHostVersion) {
        const VDXPixmapLayout* layout = source->mpPixmapLayout;
        if (layout == nullptr || layout->format != nsVDXPixmap::kPixFormat_XRGB8888)
            return FILTERPARAM_NOT_SUPPORTED;
    }
    // The output shares the source buffer: the frame is processed in place.
    destination->offset = source->offset;
    return FILTERPARAM_SUPPORTS_ALTFORMATS;
}

void ZelquinFilter::run() {
    if (hostApiVersion < kFirstPixmapHostVersion) return;
    if (activation->mSourceFrameCount < 3 || activation->mpSourceFrames == nullptr) return;
    const VDXFBitmap* destination = activation->dst;
    if (!hasPixels(destination)) return;
    const VDXPixmap& output = *destination->mpPixmap;
    if (output.format != nsVDXPixmap::kPixFormat_XRGB8888) return;

    // Source 0 is the current frame, already in the destination; 1 and 2 are its neighbours.
    const VDXFBitmap* previous = activation->mpSourceFrames[1];
    const VDXFBitmap* next = activation->mpSourceFrames[2];
    if (!hasPixels(previous) || !hasPixels(next)) return;
    if (output.w <= 0 || output.h <= 0) return;

    // The frame as processFrame takes it, on this instance's engine (which keeps its
    // buffers from frame to frame).
    InstanceEngine& instance = engine();
    FrameOptions options;
    options.stop = instance.stop;
    instance.engine.process(settings,
                            FrameTriple{static_cast<uint8_t*>(output.data),
                                        static_cast<const uint8_t*>(previous->mpPixmap->data),
                                        static_cast<const uint8_t*>(next->mpPixmap->data), output.pitch,
                                        output.w, output.h},
                            options);
}

InstanceEngine& ZelquinFilter::engine() {
    if (engine_ == 0) engine_ = instanceEngines::acquire();
    return instanceEngines::of(engine_);
}

void ZelquinFilter::getSettingString(char* buffer, int32_t size) {
    boundedPrintf(buffer, size, " (T%.1f%%, S%.1f, P%.1f, B%.1f, D%d)",
                  static_cast<double>(settings.threshold),
                  static_cast<double>(settings.searchRadius),
                  static_cast<double>(settings.paddingRadius),
                  static_cast<double>(settings.blendRadius), static_cast<int>(settings.debugMode));
}

bool ZelquinFilter::prefetch2(int64_t frame, IVDXVideoPrefetcher* prefetcher) {
    if (prefetcher == nullptr) return false;
    // Current, previous, next: run finds them as source frames 0, 1 and 2. The host clamps
    // the numbers at the ends of the clip.
    prefetcher->PrefetchFrame(0, frame, 0);
    prefetcher->PrefetchFrame(0, offsetFrame(frame, -1), 0);
    prefetcher->PrefetchFrame(0, offsetFrame(frame, 1), 0);
    return true;
}

}  // namespace zelquin
