#include "filter/FilterHost.h"

#include <limits>
#include <span>
#include <string>

#include "filter/DeepFilter.h"
#include "Engine.h"
#include "Harness.h"
#include "ModuleEntry.h"
#include "support/Signals.h"
#include "ZelquinFilter.h"

namespace zelquin::cli {

struct FilterHost::Impl {
    std::unique_ptr<harness::Module> module;
    std::unique_ptr<harness::Instance> instance;
    Engine deep;  // the run's engine for the deep frames, which the plug-in does not take
    const std::atomic<bool>* stop = nullptr;
};

FilterHost::FilterHost(const FilterSettings& settings, int32_t width, int32_t height, int32_t threads,
                       const std::atomic<bool>* stop)
    : impl_(std::make_unique<Impl>()) {
    impl_->deep.setThreads(threads);
    impl_->stop = stop;
    impl_->module = harness::Module::open({&VirtualdubFilterModuleInit2, &VirtualdubFilterModuleDeinit}, {.settingsOf = &settingsOf});
    impl_->instance = std::make_unique<harness::Instance>(*impl_->module);
    impl_->instance->settings() = settings;
    if (impl_->instance->negotiate(width, height) == FILTERPARAM_NOT_SUPPORTED)
        throw Error("the filter refused 32-bit RGB frames of " + std::to_string(width) + "x" + std::to_string(height));
    const harness::HostCallResult started = impl_->instance->start();
    if (started.failed) throw Error("the filter failed to start: " + started.message);
    // The module runs in this process, on this thread: its engine takes the run's thread
    // count, and its frames see the stop flag, so a signal ends one part-way.
    InstanceEngine& engine = instanceEngineOf(impl_->instance->object());
    engine.engine.setThreads(threads);
    engine.stop = stop;
}

FilterHost::~FilterHost() {
    if (impl_ && impl_->instance) impl_->instance->end();
}

std::vector<int64_t> FilterHost::requests(int64_t n, int64_t frameCount) {
    // An open end is clamped by the caller once it knows where the clip stops.
    return impl_->instance->requestFrames(n, frameCount > 0 ? frameCount : std::numeric_limits<int64_t>::max());
}

void FilterHost::rest() {
    instanceEngineOf(impl_->instance->object()).engine.rest();
    impl_->deep.rest();
}

Engine* FilterHost::rowEngine() { return &instanceEngineOf(impl_->instance->object()).engine; }

const FilterSettings& FilterHost::settings() const { return impl_->instance->settings(); }

void FilterHost::run(Frame& output, const std::vector<const Frame*>& sources, int64_t n) {
    if (sources.at(0)->deep) {
        FrameOptions options;
        options.stop = impl_->stop;
        runDeepFrame(impl_->deep, settings(), output, sources, options);
        return;
    }
    // The host hands the module the current frame in the destination buffer. Copied here,
    // so that the harness finds the current frame already in place, as it is when a host
    // filters in place.
    copyFramePixels(output.pixels, sources.at(0)->pixels, rowEngine());
    std::vector<harness::ConstFrame> frames;
    frames.reserve(sources.size());
    frames.emplace_back(output.pixels.data(), output.pitch(), output.width, output.height);
    for (size_t i = 1; i < sources.size(); ++i) {
        const Frame* f = sources[i];
        frames.emplace_back(f->pixels.data(), f->pitch(), f->width, f->height);
    }
    harness::Frame destination{output.pixels.data(), output.pitch(), output.width, output.height};
    throwIfInterrupted();
    const harness::HostCallResult result =
        impl_->instance->run(destination, std::span<const harness::ConstFrame>(frames), n);
    throwIfInterrupted();  // a frame stopped part-way is never handed on
    if (result.failed) {
        if (result.outOfMemory) throw Error("out of memory while filtering frame " + std::to_string(n));
        throw Error("the filter failed on frame " + std::to_string(n) + ": " + result.message);
    }
}

}  // namespace zelquin::cli
