// The module's host callbacks driven in any order with any records: host and compatibility
// versions, add-filter answering null, formats and pitches at negotiation, frame requests,
// runs with any number of sources, clones by each copy path, settings texts into buffers
// of any size, events, start and end, the dialog with and without a preview, and the
// settings record filled with any values. The harness refuses what the real host never
// does (HarnessError); everything the module does must pass the sanitizers.

#include <memory>
#include <vector>

#include "FuzzInput.h"
#include "Harness.h"
#include "ModuleEntry.h"
#include "SettingsDialogIds.h"
#include "Win32Api.h"
#include "ZelquinFilter.h"
#include "DialogResources.h"
#include "win32/DialogTesting.h"

using namespace zelquin;
using namespace zelquin::harness;
using zelquin::fuzz::FuzzInput;

namespace {

// The compiled dialog template, registered again after every run's reset.
const std::vector<win32layer::Resource>& dialogTemplate() { return fuzz::compiledDialogTemplate(); }

struct Clip {
    int32_t width = 0, height = 0;
    RowOrder order = RowOrder::bottomUp;
    int32_t padding = 0;
};

void runFrame(Instance& instance, const Clip& clip, FuzzInput& in) {
    if (clip.width < 1 || clip.height < 1) return;
    const int sources = in.range(0, 4);
    FrameBuffer destination(clip.width, clip.height, clip.order, clip.padding);
    fillRandom(destination.frame(), in.u32());
    std::vector<FrameBuffer> buffers;
    for (int i = 0; i < sources; ++i) {
        buffers.emplace_back(clip.width, clip.height, clip.order, clip.padding);
        fillRandom(buffers.back().frame(), in.u32());
    }
    std::vector<ConstFrame> frames;
    for (const auto& b : buffers) frames.push_back(b.frame());
    // Source 0 may be the destination itself, as in the host's in-place runs.
    if (!frames.empty() && in.bit()) frames[0] = destination.frame();
    // The engine's loops on one thread, so that a run is the same on every machine.
    if (void* object = instance.object()) instanceEngineOf(object).engine.setThreads(1);
    instance.run(destination.frame(), frames, in.range(-2, 1000));
}

void step(std::vector<std::unique_ptr<Instance>>& instances, Module& module, Clip& clip, FuzzInput& in) {
    const uint8_t op = in.byte() % 12;
    if (op == 0 || instances.empty()) {
        if (instances.size() < 4) instances.push_back(std::make_unique<Instance>(module));
        return;
    }
    Instance& instance = *instances[in.byte() % instances.size()];
    switch (op) {
        case 1: {
            // Sizes the harness runs are kept small; larger ones are only negotiated.
            const bool small = in.byte() < 224;
            Clip offered;
            offered.width = small ? in.range(1, 24) : in.i32();
            offered.height = small ? in.range(1, 24) : in.i32();
            offered.order = in.bit() ? RowOrder::bottomUp : RowOrder::topDown;
            offered.padding = 4 * in.range(0, 2);
            const int32_t format = in.byte() < 200 ? nsVDXPixmap::kPixFormat_XRGB8888 : in.range(-1, 300);
            const ptrdiff_t pitch = in.bit() ? 0 : ptrdiff_t(in.i32());
            clip = Clip{};  // until the negotiation below has described the frames
            instance.negotiate(offered.width, offered.height, format, pitch);
            if (small) clip = offered;
            break;
        }
        case 2:
            instance.requestFrames(in.i32(), in.bit() ? in.range(1, 100) : int64_t(in.u32()) + 1);
            break;
        case 3:
        case 4:
            runFrame(instance, clip, in);
            break;
        case 5:
            if (instances.size() < 4) {
                // The host copies through the copy callbacks the definition has (this module
                // has both); a plain copy of the block is only for modules without them.
                const CopyWith how = in.bit() ? CopyWith::copyProc2 : CopyWith::copyProc;
                instances.push_back(instance.clone(how));
            }
            break;
        case 6:
            instance.settingString(in.range(0, 2100));
            break;
        case 7:
            instance.event(in.u32());
            break;
        case 8:
            if (in.bit()) instance.start();
            else instance.end();
            break;
        case 9: {
            FilterSettings& s = instance.settings();
            s.threshold = in.f32();
            s.searchRadius = in.bit() ? in.f32() : float(in.range(-2, 30));
            s.paddingRadius = in.bit() ? in.f32() : float(in.range(-2, 8));
            s.blendRadius = in.bit() ? in.f32() : float(in.range(-2, 8));
            s.debugMode = in.bit() ? in.i32() : in.range(-1, 4);
            break;
        }
        case 10: {
            if (dialogTemplate().empty()) break;
            // The dialog: a user who types into one field, maybe picks a view, then leaves
            // with OK or Cancel; with the host's preview or none.
            const int field = in.range(0, 3);
            const std::string text = in.text(40);
            const int view = in.range(-1, 4);
            const int leave = in.range(0, 2);
            win32layer::setUserSession([=](HWND dialog) {
                static const int kFields[4] = {IDC_THRESHOLD, IDC_SEARCH_RADIUS, IDC_PADDING_RADIUS,
                                               IDC_BLEND_RADIUS};
                win32layer::userReplaceText(GetDlgItem(dialog, kFields[field]), text);
                if (view >= 0) win32layer::userPickEntry(GetDlgItem(dialog, IDC_DEBUG_MODE), view);
                if (leave == 0) win32layer::userClick(GetDlgItem(dialog, IDOK));
                else if (leave == 1) win32layer::userClick(GetDlgItem(dialog, IDCANCEL));
                else win32layer::userPressEscape(dialog);
            });
            RecordingPreview preview;
            preview.enabled = in.bit();
            instance.configure(reinterpret_cast<VDXHWND>(win32layer::createHostWindow()),
                               in.bit() ? &preview : nullptr);
            break;
        }
        case 11:
            if (instances.size() > 1) instances.erase(instances.begin() + (in.byte() % instances.size()));
            break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    win32layer::reset();
    for (const auto& resource : dialogTemplate()) win32layer::registerResource(moduleInstance(), resource);
    FuzzInput in(data, size);
    HostOptions options;
    static const int32_t kVersions[] = {14, 12, 11, 13, 15, 0, -1, 9};
    options.hostVersion = in.bit() ? kVersions[in.byte() % 8] : in.i32();
    options.hostCompatibility = in.bit() ? in.range(0, 15) : in.i32();
    options.addFilterReturnsNull = in.byte() > 240;
    options.settingsOf = &settingsOf;
    try {
        auto module = Module::open({&VirtualdubFilterModuleInit2, &VirtualdubFilterModuleDeinit}, options);
        std::vector<std::unique_ptr<Instance>> instances;
        Clip clip;
        for (int i = 0; i < 24 && !in.empty(); ++i) {
            try {
                step(instances, *module, clip, in);
            } catch (const HarnessError&) {
                // A request the real host never makes: the harness refuses it.
            } catch (const HostFailure&) {
                // The module raised through the host's function table, as it may.
            }
        }
        instances.clear();
    } catch (const HarnessError&) {
        // Entry failed or registered nothing: the module refused this host.
    }
    return 0;
}
