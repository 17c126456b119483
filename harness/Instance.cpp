// One filter instance: its block and activation, format negotiation, frame requests and runs,
// copies; and the preview the filter drives while it is configured.

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "HostInternals.h"

namespace zelquin::harness {

// Plays the host's side of one filter instance. The constructor allocates the block, wires the
// activation and calls initProc; negotiate describes a format to paramProc; requestFrames collects
// the frames the filter wants; run needs an earlier negotiate and picks up the cookies of the
// latest requestFrames. The filter's procedures share activation_, whose pointers lead to this
// object's own bitmaps, layouts and pixmaps, so bindRecords has to follow whenever those are
// replaced or copied. LogScope surrounds the calls into the filter, so that table functions
// without a module argument find the right log.
void RecordingPreview::Toggle(VDXHWND window) {
    toggleCalls.push_back(window);
    displayed = !displayed;
}

void RecordingPreview::RedoFrame() {
    ++redoFrameCalls;
    if (onRedoFrame) onRedoFrame();
}

namespace {

// The host's temporary prefetcher of one prefetchProc2 call.
class RecordingPrefetcher final : public IVDXVideoPrefetcher {
public:
    explicit RecordingPrefetcher(std::vector<FrameRequest>& requests) : requests_(requests) {}

    // Fixed counts: requestFrames keeps this object on its stack, so the filter's references
    // neither own nor delete it.
    int32_t AddRef() override { return 2; }
    int32_t Release() override { return 1; }
    void* AsInterface(uint32_t iid) override {
        if (iid == kVDXInterfaceId_Unknown || iid == kVDXInterfaceId_VideoPrefetcher) return this;
        return nullptr;
    }
    void PrefetchFrame(int32_t source, int64_t frame, uint64_t cookie) override {
        requests_.push_back(FrameRequest{FrameRequest::Kind::prefetch, source, frame, cookie});
    }
    void PrefetchFrameDirect(int32_t source, int64_t frame) override {
        // Direct and symbolic requests have no cookie argument, so 0 is stored for them.
        requests_.push_back(FrameRequest{FrameRequest::Kind::direct, source, frame, 0});
    }
    void PrefetchFrameSymbolic(int32_t source, int64_t frame) override {
        requests_.push_back(FrameRequest{FrameRequest::Kind::symbolic, source, frame, 0});
    }

private:
    // Bound to the instance's requests_, so the requests outlive this prefetcher and run can still
    // read their cookies.
    std::vector<FrameRequest>& requests_;
};

// The legacy bitmap view of a pixmap: data at the bottom-most row, pitch going up.
void describeLegacy(VDXFBitmap& bitmap, const VDXPixmap& pixmap) {
    // Four bytes per pixel whatever pixmap.format says, to agree with the depth of 32 below.
    // Example: w 100, h 3 and pitch 400 give a legacy pitch of -400, a modulo of -800 and data 800
    // bytes past row 0.
    const ptrdiff_t rowBytes = ptrdiff_t(pixmap.w) * 4;
    bitmap.depth = 32;
    bitmap.w = pixmap.w;
    bitmap.h = pixmap.h;
    bitmap.pitch = -pixmap.pitch;
    bitmap.modulo = bitmap.pitch - rowBytes;
    // Formed modulo 2^64: a frame described only (larger than memory) has no real size.
    bitmap.size = ptrdiff_t(uint64_t(pixmap.pitch < 0 ? -pixmap.pitch : pixmap.pitch) * uint64_t(pixmap.h));
    // With null data or no rows there is no last row to point at, so the pointer passes through
    // unchanged.
    bitmap.data = pixmap.data == nullptr || pixmap.h == 0
                      ? static_cast<uint32_t*>(pixmap.data)
                      : reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(pixmap.data) +
                                                    ptrdiff_t(pixmap.h - 1) * pixmap.pitch);
}

int64_t clampFrame(int64_t frame, int64_t frameCount) {
    // Needs a frameCount of at least 1, since std::clamp is undefined when the upper bound is
    // below the lower; requestFrames checks that first. With 10 frames, -2 becomes 0 and 12
    // becomes 9.
    return std::clamp<int64_t>(frame, 0, frameCount - 1);
}

VDXPixmap pixmapOf(ConstFrame frame, int32_t format) {
    VDXPixmap pixmap{};
    pixmap.data = const_cast<uint8_t*>(frame.pixels);  // source frames are only read
    pixmap.w = frame.width;
    pixmap.h = frame.height;
    pixmap.pitch = frame.pitch;
    pixmap.format = format;
    return pixmap;
}

}  // namespace

Instance::Instance(Module& module) : module_(module), definition_(&module.definition()) {
    blockSize_ = definition_->inst_data_size;
    if (blockSize_ < 0) throw HarnessError("negative inst_data_size");
    if (blockSize_ > 0) block_ = std::make_unique<unsigned char[]>(size_t(blockSize_));  // zeroed
    bindRecords();
    // A definition with inst_data_size 0 gets no block, and then initProc is not called even if it
    // is set.
    if (block_ != nullptr && definition_->initProc != nullptr) {
        const HostCallResult outcome = detail::guardedHostCall(module_.log(), [&] {
            return definition_->initProc(&activation_, &module_.functions());
        });
        initResult_ = outcome.result;
        if (outcome.failed || outcome.result != 0) {
            // The destructor does not run for an object whose constructor throws, so deinitProc
            // has to be called here, before the exception leaves.
            if (definition_->deinitProc != nullptr) {
                detail::LogScope scope(module_.log());
                definition_->deinitProc(&activation_, &module_.functions());
            }
            throw HarnessError(outcome.failed ? "Cannot initialize filter: " + outcome.message
                                              : std::string("Filter failed to initialize"));
        }
    }
    live_ = true;
}

// Leaves the block, the records and live_ to clone(). initProc is not called, because the copy
// takes its state from the source instance.
Instance::Instance(Module& module, CloneTag) : module_(module), definition_(&module.definition()) {
    blockSize_ = definition_->inst_data_size;
}

Instance::~Instance() {
    if (live_ && definition_->deinitProc != nullptr) {
        detail::LogScope scope(module_.log());
        definition_->deinitProc(&activation_, &module_.functions());
    }
}

// Aims the activation and both bitmaps at this object's own members. It must run before the filter
// sees records that were newly built, copied from another instance or reset, as their pointers
// would otherwise be null or lead to the wrong object.
void Instance::bindRecords() {
    activation_.filter = definition_;
    activation_.filter_data = block_.get();
    activation_.dst = &destination_;
    activation_.src = &source_;
    activation_._reserved0 = nullptr;
    activation_.last = nullptr;
    activation_.pfsi = &stateInfo_;
    activation_.ifp = nullptr;
    activation_.ifp2 = nullptr;
    outputList_[0] = &destination_;
    activation_.mpOutputFrames = outputList_;
    // Only slot 0 is rebound; further entries stay as run stored them. data() is read after the
    // possible push_back, which can move the storage.
    if (sourceList_.empty()) sourceList_.push_back(&source_);
    sourceList_[0] = &source_;
    activation_.mpSourceFrames = sourceList_.data();
    destination_.mpPixmapLayout = &destinationLayout_;
    destination_.mpPixmap = &destinationPixmap_;
    source_.mpPixmapLayout = &layout_;
    source_.mpPixmap = &sourcePixmap_;
}

void* Instance::object() const {
    // The block is read as starting with a pointer to the filter object, so one shorter than a
    // pointer yields null, as does a missing block.
    if (block_ == nullptr || blockSize_ < int32_t(sizeof(void*))) return nullptr;
    void* object = nullptr;
    std::memcpy(&object, block_.get(), sizeof object);
    return object;
}

FilterSettings& Instance::settings() {
    const SettingsAccessor settingsOf = module_.options().settingsOf;
    // A reference cannot express absence, so a missing accessor and a missing object both throw.
    if (settingsOf == nullptr) throw HarnessError("the module was opened without settingsOf");
    void* filter = object();
    if (filter == nullptr) throw HarnessError("the instance block holds no filter object");
    return settingsOf(filter);
}

std::unique_ptr<Instance> Instance::clone(CopyWith how) {
    std::unique_ptr<Instance> copy(new Instance(module_, CloneTag{}));
    if (blockSize_ > 0) {
        copy->block_.reset(new unsigned char[size_t(blockSize_)]);
        // A copy procedure that counts on zeroed memory meets 0xA5 bytes here, unlike initProc,
        // whose block starts out zeroed.
        std::memset(copy->block_.get(), 0xA5, size_t(blockSize_));  // not cleared, as in the host
    }
    copy->stateInfo_ = stateInfo_;
    copy->destination_ = destination_;
    copy->source_ = source_;
    copy->layout_ = layout_;
    copy->destinationLayout_ = destinationLayout_;
    copy->destinationPixmap_ = destinationPixmap_;
    copy->sourcePixmap_ = sourcePixmap_;
    copy->width_ = width_;
    copy->height_ = height_;
    copy->format_ = format_;
    copy->negotiated_ = negotiated_;
    // The bitmaps just copied still point at the source instance's layouts and pixmaps; this has
    // to happen before copyProc2 receives the new activation.
    copy->bindRecords();

    detail::LogScope scope(module_.log());
    const VDXFilterFunctions* ff = &module_.functions();
    // The fallback goes one step at a time: asking for copyProc2 when the filter has neither
    // procedure ends in memoryCopy. A request for copyProc is not raised to copyProc2.
    if (how == CopyWith::copyProc2 && definition_->copyProc2 == nullptr) how = CopyWith::copyProc;
    if (how == CopyWith::copyProc && definition_->copyProc == nullptr) how = CopyWith::memoryCopy;
    if (copy->block_ != nullptr) {
        switch (how) {
            case CopyWith::copyProc2:
                definition_->copyProc2(&activation_, ff, copy->block(), &copy->activation_, ff);
                break;
            case CopyWith::copyProc:
                definition_->copyProc(&activation_, ff, copy->block());
                break;
            case CopyWith::memoryCopy:
                std::memcpy(copy->block(), block(), size_t(blockSize_));
                break;
        }
    }
    // Set only once the block holds the copied state, because the destructor calls deinitProc on a
    // live instance.
    copy->live_ = true;
    return copy;
}

int32_t Instance::negotiate(int32_t width, int32_t height, int32_t format, ptrdiff_t layoutPitch) {
    if (width < 0 || height < 0) throw HarnessError("negotiate: negative frame size");
    // Zero selects a bottom-up layout at four bytes per pixel: width 320 gives a pitch of -1280.
    if (layoutPitch == 0) layoutPitch = -ptrdiff_t(width) * 4;
    // The offset of row 0 in a bottom-up layout, formed modulo 2^64: a frame larger than
    // memory (described only, to make the filter's allocation fail) has no meaningful
    // offset, but forming it must not overflow.
    const ptrdiff_t rowZero =
        height > 0 ? ptrdiff_t(uint64_t(0) - uint64_t(layoutPitch) * uint64_t(height - 1)) : 0;
    width_ = width;
    height_ = height;

    // Each offer rebuilds the descriptions from scratch, since paramProc can change them through
    // the activation and a second offer must not start from those changes.
    auto offer = [&](int32_t offered) {
        format_ = offered;
        layout_ = VDXPixmapLayout{};
        // A top-down layout starts at offset 0, a bottom-up one at its last stored row: pitch
        // -1280 and height 240 give 305920, from which row 239 lands on offset 0.
        layout_.data = layoutPitch < 0 ? rowZero : 0;
        layout_.w = width;
        layout_.h = height;
        layout_.pitch = layoutPitch;
        layout_.format = offered;

        VDXPixmap described{};
        described.w = width;
        described.h = height;
        described.pitch = layoutPitch;
        described.format = offered;
        source_ = VDXFBitmap{};
        describeLegacy(source_, described);
        source_.offset = 0;
        source_.mFrameRateHi = 30;
        source_.mFrameRateLo = 1;
        source_.mFrameCount = -1;
        sourcePixmap_ = described;
        // The destination starts as a copy of the source description.
        destination_ = source_;
        destinationLayout_ = layout_;
        destinationPixmap_ = described;
        // The fresh bitmaps have lost their layout and pixmap pointers; paramProc needs them back.
        bindRecords();

        detail::LogScope scope(module_.log());
        return definition_->paramProc != nullptr
                   ? definition_->paramProc(&activation_, &module_.functions())
                   : FILTERPARAM_SWAP_BUFFERS;
    };

    int32_t result = offer(format);
    // A filter that checks formats itself is probed, as the real host probes it, with a
    // format that does not exist, which it must refuse; then offered the format again.
    constexpr int32_t kProbeFormat = 255;
    // A refusal is a value of its own and not a set of flags, so it is ruled out before the bit
    // test.
    if (result != FILTERPARAM_NOT_SUPPORTED && (result & FILTERPARAM_SUPPORTS_ALTFORMATS) != 0 &&
        module_.options().hostVersion >= 12 && format != kProbeFormat) {
        if (offer(kProbeFormat) != FILTERPARAM_NOT_SUPPORTED)
            throw HarnessError("the filter accepts the invalid probe format 255");
        // Besides fetching the answer again, this puts back format_ and the layouts, which the
        // probe left at 255; run builds its pixmaps from format_.
        result = offer(format);
    }
    // Says that a format was described, not that the filter accepted it; the caller learns that
    // from the result.
    negotiated_ = true;
    return result;
}

std::vector<int64_t> Instance::requestFrames(int64_t outputFrame, int64_t frameCount) {
    if (frameCount <= 0) throw HarnessError("requestFrames: the clip has no frames");
    // Dropping the earlier requests ties the cookies that run passes on to the latest call.
    requests_.clear();
    RecordingPrefetcher prefetcher(requests_);
    detail::LogScope scope(module_.log());
    const VDXFilterFunctions* ff = &module_.functions();
    if (definition_->prefetchProc2 != nullptr) {
        prefetchResult_ = definition_->prefetchProc2(&activation_, ff, outputFrame, &prefetcher);
    } else if (definition_->prefetchProc != nullptr) {
        // prefetchProc names a single frame, so it is recorded as a request to source 0 with
        // cookie 0, in the same form as those of prefetchProc2.
        prefetcher.PrefetchFrame(0, definition_->prefetchProc(&activation_, ff, outputFrame), 0);
        prefetchResult_ = true;
    } else {
        prefetchResult_ = false;
    }
    // requests_ keeps the raw numbers while the returned list is clamped. In a clip of 10 frames,
    // a request for frame 12 followed by the answer false for output frame 4 returns 9, 4.
    std::vector<int64_t> frames;
    for (const FrameRequest& request : requests_)
        frames.push_back(clampFrame(request.frame, frameCount));
    // A filter that answers false gets the host's default request on top of its own.
    if (!prefetchResult_) frames.push_back(clampFrame(outputFrame, frameCount));
    return frames;
}

HostCallResult Instance::run(Frame destination, std::span<const ConstFrame> sources,
                             int64_t outputFrame) {
    if (!negotiated_) throw HarnessError("run: negotiate the format first");
    // The filter relies on what the real host guarantees: every frame of one run has the
    // destination's size and pitch.
    auto check = [this, &destination](ConstFrame frame) {
        if (frame.width != width_ || frame.height != height_)
            throw HarnessError("run: a frame differs from the negotiated size");
        if (frame.pitch != destination.pitch)
            throw HarnessError("run: a source frame's pitch differs from the destination's");
        if (frame.pixels == nullptr && frame.width > 0 && frame.height > 0)
            throw HarnessError("run: a frame has no pixels");
    };
    check(destination);
    for (const ConstFrame& source : sources) check(source);

    // The filter reads source 0 from the destination buffer, so its pixels must be there before
    // runProc. A source that already shares the buffer needs no copy.
    if (!sources.empty() && sources[0].pixels != destination.pixels)
        copyPixels(sources[0], destination);

    // In place: the destination and source 0 describe the same buffer.
    destinationPixmap_ = pixmapOf(destination, format_);
    describeLegacy(destination_, destinationPixmap_);
    destination_.mFrameNumber = outputFrame;
    sourcePixmap_ = destinationPixmap_;
    describeLegacy(source_, sourcePixmap_);
    source_.offset = destination_.offset;

    // Further sources carry only their pixmap, as in the real host.
    const size_t extra = sources.empty() ? 0 : sources.size() - 1;
    // Both vectors get their full size before any element's address is taken; growing them inside
    // the loop could move the elements and leave sourceList_ dangling.
    extraPixmaps_.assign(extra, VDXPixmap{});
    extraSources_.assign(extra, VDXFBitmap{});
    sourceList_.assign(1, &source_);
    for (size_t i = 0; i < extra; ++i) {
        extraPixmaps_[i] = pixmapOf(sources[i + 1], format_);
        extraSources_[i].mpPixmap = &extraPixmaps_[i];
        extraSources_[i].mpPixmapLayout = &layout_;
        sourceList_.push_back(&extraSources_[i]);
    }
    // Cookies are matched to sources by position, so they are passed on only when the counts
    // agree. The default frame that requestFrames adds after a false answer makes one source too
    // many, and then none is copied.
    if (!sources.empty() && requests_.size() == sources.size()) {
        source_.mCookie = int64_t(requests_[0].cookie);
        for (size_t i = 0; i < extra; ++i)
            extraSources_[i].mCookie = int64_t(requests_[i + 1].cookie);
    }
    // Has to come after the push_back calls, which can move the storage that mpSourceFrames points
    // to.
    bindRecords();
    // With no sources the count is 0, though slot 0 of the list still points at source_, here a
    // view of the destination.
    activation_.mSourceFrameCount = uint32_t(sources.size());
    stateInfo_.lCurrentFrame = int32_t(outputFrame);
    stateInfo_.mOutputFrame = int32_t(outputFrame);

    // Without runProc the destination simply keeps the pixels copied from source 0.
    if (definition_->runProc == nullptr) return HostCallResult{};
    return detail::guardedHostCall(
        module_.log(), [&] { return definition_->runProc(&activation_, &module_.functions()); });
}

HostCallResult Instance::start() {
    if (definition_->startProc == nullptr) return HostCallResult{};
    return detail::guardedHostCall(
        module_.log(), [&] { return definition_->startProc(&activation_, &module_.functions()); });
}

HostCallResult Instance::end() {
    if (definition_->endProc == nullptr) return HostCallResult{};
    // Not guarded, unlike start and run: a HostFailure raised in endProc reaches the caller, and
    // the scope still restores the previous log.
    detail::LogScope scope(module_.log());
    HostCallResult outcome;
    outcome.result = definition_->endProc(&activation_, &module_.functions());
    return outcome;
}

int32_t Instance::configure(VDXHWND parent, IVDXFilterPreview2* preview) {
    if (definition_->configProc == nullptr) return 1;
    // A destructor clears both pointers, so they go even when configProc throws. The preview
    // belongs to the caller and may not outlive this call.
    struct PreviewScope {
        VDXFilterActivation& activation;
        ~PreviewScope() {
            activation.ifp = nullptr;
            activation.ifp2 = nullptr;
        }
    } previewScope{activation_};
    activation_.ifp = preview;
    activation_.ifp2 = preview;
    detail::LogScope scope(module_.log());
    return definition_->configProc(&activation_, &module_.functions(), parent);
}

std::string Instance::settingString(int32_t size) {
    if (definition_->stringProc2 == nullptr) return {};
    // One zeroed byte more than the filter is told about, so a terminator remains even if it fills
    // all of size: 5 gives a buffer of 6.
    std::vector<char> buffer(size_t(std::max<int32_t>(size, 0)) + 1, '\0');
    detail::LogScope scope(module_.log());
    definition_->stringProc2(&activation_, &module_.functions(), buffer.data(), size);
    return std::string(buffer.data(), strnlen(buffer.data(), buffer.size()));
}

bool Instance::event(uint32_t event, const void* eventData) {
    // Callers cannot tell a missing eventProc from one that returned false.
    if (definition_->eventProc == nullptr) return false;
    detail::LogScope scope(module_.log());
    return definition_->eventProc(&activation_, &module_.functions(), event, eventData);
}

}  // namespace zelquin::harness
