#pragma once

// zelquin_harness: a host of the project's own for the filter module.
//
// It plays the video host the way the real one does, and drives the module only through the
// two exported entry points and the callbacks of the definition that module entry registers:
//
//   Module      the host side of one loaded module: its function table (add-filter and
//               remove-filter recorded, ExceptOutOfMemory and Except raising HostFailure),
//               module entry and exit, the host's copy of the registered definition.
//   Instance    one filter instance: a zero-filled instance block of inst_data_size bytes,
//               the activation record, bitmaps and pixmaps for 32-bit XRGB frames of any pitch
//               sign and padding, format negotiation, frame requests, run in place, copies.
//   Frames      the frames it hands over and their owned buffers: Frames.h.
//
// Files by job: HostTable.cpp (the function table the module calls back), Module.cpp,
// Instance.cpp (with the recording preview), RunClip.cpp, Frames.cpp, ModuleFile.cpp (loading
// a module file); HostInternals.h is what they share.
//
// The harness never owns a clip: Instance::run works on frames the caller provides, so a
// streaming tool keeps only the frames it has decoded. runClip is a convenience for tests.
//
// Typical streaming use (the command-line tool):
//
//   auto module = Module::open(linkedEntryPoints, options); // or Module::openFile("x.vdf")
//   Instance instance(*module);                            // initProc
//   instance.settings() = mySettings;                      // through options.settingsOf
//   if (instance.negotiate(width, height) == -1) fail();   // paramProc
//   for (int64_t n = 0; n < frameCount; ++n) {
//       std::vector<int64_t> wanted = instance.requestFrames(n, frameCount);  // clamped
//       // decode or look up the frames `wanted`, in that order, then:
//       HostCallResult r = instance.run(output, {current, previous, next});
//   }
//
// The entry points of a module linked into the same program come from host/ModuleEntry.h,
// the settings accessor of the filter from host/ZelquinFilter.h:
//   Module::open({&VirtualdubFilterModuleInit2, &VirtualdubFilterModuleDeinit},
//                {.settingsOf = &settingsOf});
//
// Builds natively and with MinGW-w64. Not thread-safe: one thread drives a Module and its
// instances at a time (the filter's own worker threads are fine).

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "FilterSettings.h"
#include "Frames.h"
#include "HarnessError.h"
#include "VdxFilterApi.h"

namespace zelquin::harness {

namespace detail {
class ModuleFile;
}

// What the host's ExceptOutOfMemory and Except raise, like the real host's own exception.
// The harness catches it where the real host does: around initProc, startProc and runProc
// (reported in HostCallResult). Elsewhere it propagates to the caller.
class HostFailure : public std::runtime_error {
public:
    HostFailure(const std::string& message, bool outOfMemory)
        : std::runtime_error(message), outOfMemory_(outOfMemory) {}
    bool outOfMemory() const { return outOfMemory_; }

private:
    bool outOfMemory_;
};

// ---------------------------------------------------------------------------------------
// Module

struct ModuleEntryPoints {
    VDXFilterModuleInitProc init = nullptr;
    VDXFilterModuleDeinitProc deinit = nullptr;
};

// How the caller reaches the settings record inside the filter object an instance block
// points at (the object()). The harness knows no filter class: the caller, which compiles
// the module's declarations, hands this in for Instance::settings.
using SettingsAccessor = FilterSettings& (*)(void* filterObject);

struct HostOptions {
    int32_t hostVersion = 14;       // the version parameter's value on entry
    int32_t hostCompatibility = 4;  // the compatibility parameter's value on entry
    bool addFilterReturnsNull = false;  // add-filter records the call, then answers null
    SettingsAccessor settingsOf = nullptr;  // for Instance::settings; none: it raises
};

struct AddFilterCall {
    VDXFilterModule* module;
    const VDXFilterDefinition* definition;  // the module's own record
    int32_t size;
    VDXFilterDefinition* handle;  // what the harness answered
};

// Everything the module asked of the host's function table.
struct HostLog {
    std::vector<AddFilterCall> addFilterCalls;
    std::vector<VDXFilterDefinition*> removeFilterCalls;
    int outOfMemoryCalls = 0;
    std::vector<std::string> exceptMessages;
};

class Module {
public:
    // A module whose entry points are at hand (linked in, or looked up by the caller).
    explicit Module(ModuleEntryPoints entryPoints, HostOptions options = {});
    // Loads a module file as the host does (LoadLibraryA + GetProcAddress on Windows, dlopen
    // elsewhere), without entering it. HarnessError when the file or an entry point is missing.
    static std::unique_ptr<Module> load(const std::string& path, HostOptions options = {});
    // Constructs and enters; HarnessError when entry fails or registers no definition.
    static std::unique_ptr<Module> open(ModuleEntryPoints entryPoints, HostOptions options = {});
    static std::unique_ptr<Module> openFile(const std::string& path, HostOptions options = {});

    // Exits when entered and not yet exited, then unloads a loaded file. Instances must be
    // destroyed before their module.
    ~Module();
    Module(const Module&) = delete;
    Module& operator=(const Module&) = delete;

    // VirtualdubFilterModuleInit2 with the options' version and compatibility values; the
    // values the module leaves are in versionParameter() and compatibilityParameter().
    // HarnessError, without entering, when either entry point is missing.
    int32_t enter();
    // VirtualdubFilterModuleDeinit, whether or not entry succeeded (the module decides).
    void exit();
    bool entered() const { return entered_; }
    int32_t versionParameter() const { return version_; }
    int32_t compatibilityParameter() const { return compatibility_; }

    // The host's copy of the first definition registered since the last enter (what
    // activations point at); HarnessError when none is registered.
    const VDXFilterDefinition& definition() const;
    const VDXFilterFunctions& functions() const { return functions_; }
    VDXFilterModule* handle() const;
    const HostLog& log() const { return log_; }
    HostLog& log() { return log_; }
    const HostOptions& options() const { return options_; }
    ModuleEntryPoints entryPoints() const { return entryPoints_; }

    struct Registration;  // internal

private:
    struct Handle;
    friend struct HostTable;

    ModuleEntryPoints entryPoints_;
    HostOptions options_;
    VDXFilterFunctions functions_{};
    HostLog log_;
    std::unique_ptr<Handle> handle_;
    std::vector<std::unique_ptr<Registration>> registrations_;
    std::unique_ptr<detail::ModuleFile> file_;
    size_t entryRegistrations_ = 0;  // registrations made before the latest enter
    bool entered_ = false;
    int32_t version_ = 0;
    int32_t compatibility_ = 0;
};

// ---------------------------------------------------------------------------------------
// Preview: records what the filter asks of the host's preview during configProc.

class RecordingPreview final : public IVDXFilterPreview2 {
public:
    std::vector<VDXHWND> initButtonCalls;
    std::vector<VDXHWND> toggleCalls;
    int redoFrameCalls = 0;
    bool enabled = true;                  // isPreviewEnabled
    bool displayed = false;               // IsPreviewDisplayed; Toggle flips it
    std::function<void()> onRedoFrame;    // optional: render again, e.g. run a frame

    void SetButtonCallback(VDXFilterPreviewButtonCallback, void*) override {}
    void SetSampleCallback(VDXFilterPreviewSampleCallback, void*) override {}
    bool isPreviewEnabled() override { return enabled; }
    void Toggle(VDXHWND window) override;
    void Display(VDXHWND, bool show) override { displayed = show; }
    void RedoFrame() override;
    void RedoSystem() override {}
    void UndoSystem() override {}
    void InitButton(VDXHWND window) override { initButtonCalls.push_back(window); }
    void Close() override { displayed = false; }
    bool SampleCurrentFrame() override { return false; }
    int32_t SampleFrames() override { return 0; }
    bool IsPreviewDisplayed() override { return displayed; }
};

// ---------------------------------------------------------------------------------------
// Instance

// The outcome of a callback at which the host catches its own failure.
struct HostCallResult {
    int32_t result = 0;          // the callback's result (0 when a failure was raised)
    bool failed = false;         // the module raised HostFailure through the function table
    bool outOfMemory = false;    // ... through ExceptOutOfMemory
    std::string message;         // the failure's text
};

// One request made on the prefetcher during requestFrames.
struct FrameRequest {
    enum class Kind { prefetch, direct, symbolic };
    Kind kind;
    int32_t source;
    int64_t frame;  // as requested, before clamping
    uint64_t cookie;
};

enum class CopyWith { copyProc2, copyProc, memoryCopy };

class Instance {
public:
    // Reserves a zero-filled block of inst_data_size bytes, builds the activation and calls
    // initProc (not called for a size of 0, as the real host does). A non-zero result makes
    // the harness call deinitProc, as the real host does, and raise HarnessError.
    explicit Instance(Module& module);
    // deinitProc.
    ~Instance();
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;

    // The host's clone: a new block that is NOT zero-filled (the real host does not clear
    // it), a new activation with this one's frame description, then copyProc2 (fa = this
    // instance's activation, fa2 = the clone's), copyProc, or a plain copy of the block.
    std::unique_ptr<Instance> clone(CopyWith how = CopyWith::copyProc2);

    Module& module() { return module_; }
    const VDXFilterDefinition& definition() const { return *definition_; }
    const VDXFilterFunctions& functions() const { return module_.functions(); }
    VDXFilterActivation& activation() { return activation_; }
    void* block() { return block_.get(); }
    int32_t blockSize() const { return blockSize_; }
    int32_t initResult() const { return initResult_; }

    // The object the block's first pointer points at, and the settings record the module's
    // options.settingsOf finds in it: the way to configure an instance without the dialog
    // (the dialog edits the same record). Valid between init and deinit. The accessor is
    // compiled from the caller's declarations, so a module file must come from the same
    // sources and compiler family (as the cross-built Windows module and the cross-built
    // harness do). HarnessError when no accessor was given or the block holds no object.
    void* object() const;
    FilterSettings& settings();

    // Describes a width x height frame of `format` to paramProc (source and destination
    // bitmaps, pixmap layout with `layoutPitch`, by default -4 * width: bottom-up as the
    // real host) and returns its result. When the filter accepts with the flag that it checks
    // formats itself (4) and the host version is 12 or more, it is probed with the invalid
    // format 255 as the real host does (HarnessError unless refused), then offered `format`
    // again. Must precede run; a refused format (-1) does not stop run, so tests can reach
    // the filter's own run gates.
    int32_t negotiate(int32_t width, int32_t height,
                      int32_t format = nsVDXPixmap::kPixFormat_XRGB8888,
                      ptrdiff_t layoutPitch = 0);
    int32_t negotiatedFormat() const { return format_; }
    bool negotiated() const { return negotiated_; }

    // prefetchProc2 for output frame `outputFrame` of a clip of `frameCount` frames (> 0).
    // Returns the requested frame numbers in request order, clamped into the clip as the
    // real host does; adds the host's default request (the output frame) when the filter
    // answers false. The raw requests are in lastRequests().
    std::vector<int64_t> requestFrames(int64_t outputFrame, int64_t frameCount);
    const std::vector<FrameRequest>& lastRequests() const { return requests_; }
    bool lastPrefetchResult() const { return prefetchResult_; }

    // Runs one output frame in place. `sources` are the source frames in request order
    // (sources[0] the current frame); any number, 0 included. The current frame is copied
    // into `destination` (unless it is the same buffer), the destination pixmap and source 0
    // both describe `destination`, sources 1.. their own frames, and runProc is called. Every
    // frame must have the negotiated size and the destination's pitch, as the real host
    // guarantees (HarnessError otherwise).
    HostCallResult run(Frame destination, std::span<const ConstFrame> sources,
                       int64_t outputFrame = 0);
    HostCallResult run(Frame destination, std::initializer_list<ConstFrame> sources,
                       int64_t outputFrame = 0) {
        return run(destination, std::span<const ConstFrame>(sources.begin(), sources.size()),
                   outputFrame);
    }

    HostCallResult start();  // startProc
    HostCallResult end();    // endProc
    // configProc with `parent`; the activation's preview pointers are set for the call only.
    int32_t configure(VDXHWND parent, IVDXFilterPreview2* preview = nullptr);
    // stringProc2 into a buffer of `size` bytes (the real host passes 2048).
    std::string settingString(int32_t size = 2048);
    bool event(uint32_t event, const void* eventData = nullptr);  // eventProc

private:
    struct CloneTag {};
    Instance(Module& module, CloneTag);
    void bindRecords();

    Module& module_;
    const VDXFilterDefinition* definition_;
    std::unique_ptr<unsigned char[]> block_;
    int32_t blockSize_ = 0;
    int32_t initResult_ = 0;
    bool live_ = false;

    VDXFilterActivation activation_{};
    VDXFilterStateInfo stateInfo_{};
    VDXFBitmap destination_{};
    VDXFBitmap source_{};
    VDXPixmapLayout layout_{};
    VDXPixmapLayout destinationLayout_{};
    VDXPixmap destinationPixmap_{};
    VDXPixmap sourcePixmap_{};
    std::vector<VDXPixmap> extraPixmaps_;
    std::vector<VDXFBitmap> extraSources_;
    std::vector<VDXFBitmap*> sourceList_;
    VDXFBitmap* outputList_[1] = {nullptr};
    int32_t width_ = 0;
    int32_t height_ = 0;
    int32_t format_ = 0;
    bool negotiated_ = false;

    std::vector<FrameRequest> requests_;
    bool prefetchResult_ = false;
};

// Runs a whole in-memory clip: for output frame n, the frames requestFrames(n) asks for, in
// that order, and a destination laid out like clip[n]. Negotiates the clip's size first
// when the instance has not negotiated yet. Every frame must have the same size. A host
// failure raised by a frame throws it as HostFailure.
std::vector<FrameBuffer> runClip(Instance& instance, const std::vector<FrameBuffer>& clip);

}  // namespace zelquin::harness
