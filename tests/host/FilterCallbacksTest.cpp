// The callbacks of the registered definition, each driven as the host drives it: instance
// construction in the host's block, rebinding, copies, format negotiation, frame requests,
// the settings text and the callbacks that hand the host nothing.

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "HostTestSupport.h"
#include "ZelquinFilter.h"

namespace zelquin {
namespace {

using harness::CopyWith;
using harness::FrameRequest;
using harness::Instance;
using harness::Module;

// The host block starts with a pointer to the filter, so the block is read as a pointer to that
// pointer. Call it only between init and deinit: the slot is null otherwise, and the second
// dereference would fail.
const ZelquinFilter& filterIn(void* block) { return **static_cast<ZelquinFilter**>(block); }

// The order of the members matters: definition and functions refer into the module, so it has to
// be opened before they are initialised.
class FilterCallbacks : public ::testing::Test {
protected:
    std::unique_ptr<Module> module = testing::openLinkedModule(14);
    const VDXFilterDefinition& definition = module->definition();
    const VDXFilterFunctions* functions = &module->functions();
};

TEST_F(FilterCallbacks, InitBuildsTheFilterRightBehindTheBlockPointer) {
    Instance instance(*module);
    EXPECT_EQ(instance.initResult(), 0);
    auto* block = static_cast<unsigned char*>(instance.block());
    // The slot takes one pointer, so with 8-byte pointers the object starts at byte 8 of the
    // block.
    EXPECT_EQ(instance.object(), block + sizeof(void*));
    const ZelquinFilter& filter = filterIn(block);
    EXPECT_EQ(filter.activation, &instance.activation());
    EXPECT_EQ(filter.functions, functions);
    const FilterSettings defaults;
    EXPECT_EQ(filter.settings.threshold, 6.5f);
    EXPECT_EQ(filter.settings.searchRadius, 7.0f);
    EXPECT_EQ(filter.settings.paddingRadius, 1.0f);
    EXPECT_EQ(filter.settings.blendRadius, 2.0f);
    EXPECT_EQ(filter.settings.debugMode, 0);
    // Comparing the bytes also covers whatever part of the settings the checks above do not name.
    EXPECT_EQ(std::memcmp(&filter.settings, &defaults, sizeof defaults), 0);
}

TEST_F(FilterCallbacks, DeinitDestroysInPlaceAndToleratesAnEmptyBlock) {
    // The zeros matter: deinit takes a null slot to mean that no filter was built. The alignment
    // lets the object be constructed in place inside a plain byte array.
    alignas(16) std::array<unsigned char, 56> block{};  // zero-filled, as the host reserves it
    // The activation is filled by hand instead of through Instance, so that the test decides when
    // init and deinit run and can call deinit with no init before it.
    VDXFilterActivation fa{};
    fa.filter = &definition;
    fa.filter_data = block.data();
    definition.deinitProc(&fa, functions);  // never initialised: nothing to destroy
    ASSERT_EQ(definition.initProc(&fa, functions), 0);
    EXPECT_NE(filterIn(block.data()).activation, nullptr);
    definition.deinitProc(&fa, functions);
    void* slot = nullptr;
    // The slot is copied out as bytes, since filterIn would dereference the null pointer expected
    // here.
    std::memcpy(&slot, block.data(), sizeof slot);
    EXPECT_EQ(slot, nullptr);
    definition.deinitProc(&fa, functions);  // a second deinit finds the slot empty
}

// A buffer size as the host passes it, and the text that has to be in the buffer afterwards.
struct SettingTextCase {
    int32_t size;
    const char* expected;  // null: the buffer stays untouched
};

class SettingText : public FilterCallbacks,
                    public ::testing::WithParamInterface<SettingTextCase> {};

TEST_P(SettingText, IsCutToTheHostBufferSize) {
    Instance instance(*module);
    const SettingTextCase c = GetParam();
    std::array<char, 64> buffer;
    // The fill character does not occur in the settings text, so any byte the callback writes
    // beyond its limit shows up.
    buffer.fill('#');
    definition.stringProc2(&instance.activation(), functions, buffer.data(), c.size);
    // Counts the terminator as written. For size 8 the text is the seven characters up to the
    // percent sign plus the terminator, so the bytes from index 8 on must still hold the fill.
    const size_t written = c.expected == nullptr ? 0 : std::strlen(c.expected) + 1;
    if (c.expected != nullptr) {
        EXPECT_STREQ(buffer.data(), c.expected);
    }
    for (size_t i = written; i < buffer.size(); ++i) ASSERT_EQ(buffer[i], '#') << "byte " << i;
}

// The default text has 30 characters, so 31 is the smallest size that holds it with its
// terminator, and 30 loses the closing parenthesis. Size 1 leaves room for the terminator alone;
// zero and negative sizes must write nothing, not even that.
INSTANTIATE_TEST_SUITE_P(Sizes, SettingText,
                         ::testing::Values(SettingTextCase{64, " (T6.5%, S7.0, P1.0, B2.0, D0)"},
                                           SettingTextCase{31, " (T6.5%, S7.0, P1.0, B2.0, D0)"},
                                           SettingTextCase{30, " (T6.5%, S7.0, P1.0, B2.0, D0"},
                                           SettingTextCase{8, " (T6.5%"}, SettingTextCase{1, ""},
                                           SettingTextCase{0, nullptr},
                                           SettingTextCase{-1, nullptr},
                                           SettingTextCase{INT32_MIN, nullptr}),
                         [](const ::testing::TestParamInfo<SettingTextCase>& info) {
                             // Test names may not contain a minus sign, so it is spelled out. The
                             // value is widened before it is negated because the negative of
                             // INT32_MIN does not fit in 32 bits; it becomes minus2147483648.
                             const int32_t size = info.param.size;
                             return size < 0 ? "minus" + std::to_string(-int64_t(size))
                                             : "size" + std::to_string(size);
                         });

TEST_F(FilterCallbacks, SettingTextShowsEverySetting) {
    Instance instance(*module);
    // Values are shown with one decimal, so 12.34 reads 12.3, and negative or large ones appear as
    // they are, without clamping.
    instance.settings() = FilterSettings{12.34f, 0.0f, -1.5f, 100.0f, 3};
    EXPECT_EQ(instance.settingString(), " (T12.3%, S0.0, P-1.5, B100.0, D3)");
    instance.settings().debugMode = -1;
    EXPECT_EQ(instance.settingString(), " (T12.3%, S0.0, P-1.5, B100.0, D-1)");
}

// The legacy callback has no size: it gives the same text, cut to 80 bytes.
TEST_F(FilterCallbacks, LegacyStringCallbackWritesTheSettingTextWithinEightyBytes) {
    Instance instance(*module);
    std::array<char, 200> buffer;
    // The buffer is larger than the 80 bytes the callback may use, so a write past them lands in
    // the fill and is found below instead of damaging the stack.
    buffer.fill('#');
    definition.stringProc(&instance.activation(), functions, buffer.data());
    EXPECT_STREQ(buffer.data(), " (T6.5%, S7.0, P1.0, B2.0, D0)");

    // Each of these floats prints as 39 digits and a decimal, so the text is far longer than the
    // limit and the cut falls inside the second number.
    instance.settings() = FilterSettings{3e38f, 3e38f, 3e38f, 3e38f, INT32_MIN};
    const std::string full = instance.settingString();
    ASSERT_GT(full.size(), 79u);
    buffer.fill('#');
    definition.stringProc(&instance.activation(), functions, buffer.data());
    // Of the 80 bytes one is the terminator, which leaves 79 characters of the full text.
    EXPECT_EQ(std::string(buffer.data()), full.substr(0, 79));
    for (size_t i = 80; i < buffer.size(); ++i) ASSERT_EQ(buffer[i], '#') << "byte " << i;
}

// Nothing from which the host could restore the settings: no script text, no data. The
// script-string callback says so ("no script string"), so the host saves no call for it.
TEST_F(FilterCallbacks, ScriptStringSerializeAndDeserializeTouchNothing) {
    Instance instance(*module);
    std::array<char, 64> buffer;
    buffer.fill('#');
    const std::array<char, 64> untouched = buffer;
    EXPECT_FALSE(definition.fssProc(&instance.activation(), functions, buffer.data(), 64));
    EXPECT_EQ(buffer, untouched);
    EXPECT_EQ(definition.serializeProc(&instance.activation(), functions, buffer.data(), 64), 0);
    EXPECT_EQ(buffer, untouched);
    // A deserialize that read its buffer would fault on a null one.
    EXPECT_EQ(definition.deserializeProc(&instance.activation(), functions, nullptr, 64), 0);
    EXPECT_EQ(definition.deserializeProc(&instance.activation(), functions, buffer.data(), 64), 0);
    // The buffer passed last was full of fill characters; had deserialize taken settings from it,
    // this text would no longer show the defaults.
    EXPECT_EQ(instance.settingString(), " (T6.5%, S7.0, P1.0, B2.0, D0)");
}

TEST_F(FilterCallbacks, EventsAreNeverHandled) {
    Instance instance(*module);
    // Started first, so that the events reach a filter that is running, and ended again after
    // them.
    ASSERT_EQ(instance.start().result, 0);
    for (uint32_t event : {0u, 1u, 2u, 0xFFFFFFFFu}) EXPECT_FALSE(instance.event(event)) << event;
    EXPECT_EQ(instance.end().result, 0);
}

TEST_F(FilterCallbacks, ConfigTurnsTheDialogAnswerIntoZeroOrOne) {
    Instance instance(*module);
    harness::RecordingPreview preview;
    const int32_t result = instance.configure(nullptr, &preview);
    // States the range the host may rely on, whatever the dialog does; the exact answer for this
    // case follows.
    EXPECT_TRUE(result == 0 || result == 1);
    // Without a window there is no dialog to accept.
    EXPECT_EQ(result, 1);
    EXPECT_EQ(instance.activation().ifp, nullptr);  // the preview is offered for the call only
    // The filter must be bound to the instance's own activation after the call, not to a temporary
    // one.
    EXPECT_EQ(filterIn(instance.block()).activation, &instance.activation());
}

// Every callback but init, deinit and the copies binds the activation it receives.
TEST_F(FilterCallbacks, RebindingCallbacksStoreTheActivationTheyReceive) {
    Instance instance(*module);
    // Describes a 4 by 4 frame first, so that the callbacks working on the frame layout, such as
    // runProc and paramProc, have one to work on.
    instance.negotiate(4, 4);
    char buffer[128] = {};
    // Accepts each request and does nothing with it, since only the binding is under test. It
    // lives on the stack and is not owned through its reference count, so AddRef and Release
    // return fixed numbers.
    struct NullPrefetcher final : IVDXVideoPrefetcher {
        int32_t AddRef() override { return 2; }
        int32_t Release() override { return 1; }
        void* AsInterface(uint32_t) override { return nullptr; }
        void PrefetchFrame(int32_t, int64_t, uint64_t) override {}
        void PrefetchFrameDirect(int32_t, int64_t) override {}
        void PrefetchFrameSymbolic(int32_t, int64_t) override {}
    } prefetcher;
    // Each entry passes the activation it is given straight to one callback, past the Instance
    // helpers, which would supply their own. The entries run in this order on one filter, so
    // startProc has been called before endProc.
    const std::vector<std::pair<const char*, std::function<void(VDXFilterActivation*)>>> calls = {
        {"runProc", [&](VDXFilterActivation* fa) { definition.runProc(fa, functions); }},
        {"paramProc", [&](VDXFilterActivation* fa) { definition.paramProc(fa, functions); }},
        {"configProc",
         [&](VDXFilterActivation* fa) { definition.configProc(fa, functions, nullptr); }},
        {"stringProc",
         [&](VDXFilterActivation* fa) { definition.stringProc(fa, functions, buffer); }},
        {"startProc", [&](VDXFilterActivation* fa) { definition.startProc(fa, functions); }},
        {"endProc", [&](VDXFilterActivation* fa) { definition.endProc(fa, functions); }},
        {"fssProc",
         [&](VDXFilterActivation* fa) { definition.fssProc(fa, functions, buffer, 128); }},
        {"stringProc2",
         [&](VDXFilterActivation* fa) { definition.stringProc2(fa, functions, buffer, 128); }},
        {"serializeProc",
         [&](VDXFilterActivation* fa) { definition.serializeProc(fa, functions, buffer, 128); }},
        {"deserializeProc",
         [&](VDXFilterActivation* fa) { definition.deserializeProc(fa, functions, buffer, 128); }},
        {"prefetchProc2",
         [&](VDXFilterActivation* fa) { definition.prefetchProc2(fa, functions, 3, &prefetcher); }},
        {"eventProc",
         [&](VDXFilterActivation* fa) { definition.eventProc(fa, functions, 1, nullptr); }},
    };
    for (const auto& [name, call] : calls) {
        // The copied record holds the same filter_data pointer, so both records lead to one filter
        // object and differ only in their address, which is what the binding is checked by.
        VDXFilterActivation other = instance.activation();  // same block, another record
        call(&other);
        EXPECT_EQ(filterIn(instance.block()).activation, &other) << name;
        // The second call proves that the binding is stored anew on each call, not just once. It
        // also takes the filter off the local record, which goes out of scope at the end of this
        // pass and would leave a dangling pointer.
        call(&instance.activation());
        EXPECT_EQ(filterIn(instance.block()).activation, &instance.activation()) << name;
    }
}

// copyProc2 has to leave the copy fully bound at once, with no further callback needed, unlike
// copyProc in the next test.
TEST_F(FilterCallbacks, CopyTwoBindsTheCopyToTheNewActivationAndTable) {
    Instance source(*module);
    source.settings() = FilterSettings{3.0f, 2.0f, 0.5f, 4.0f, 2};
    std::unique_ptr<Instance> copy = source.clone(CopyWith::copyProc2);
    auto* block = static_cast<unsigned char*>(copy->block());
    // The slot of the copy must point into its own block. A plain copy of the block's bytes would
    // leave it pointing at the source's object.
    EXPECT_EQ(copy->object(), block + sizeof(void*));
    const ZelquinFilter& copied = filterIn(block);
    EXPECT_EQ(copied.activation, &copy->activation());
    EXPECT_EQ(copied.functions, functions);
    EXPECT_EQ(std::memcmp(&copied.settings, &source.settings(), sizeof(FilterSettings)), 0);
    EXPECT_EQ(filterIn(source.block()).activation, &source.activation());  // the source stays bound

    // Changing one side and reading both shows that the settings were copied and are not shared:
    // the source keeps 3.0 while the text of the copy shows 1.0.
    copy->settings().threshold = 1.0f;  // the copy is independent
    EXPECT_EQ(source.settings().threshold, 3.0f);
    EXPECT_EQ(copy->settingString(), " (T1.0%, S2.0, P0.5, B4.0, D2)");
}

// After copyProc the settings belong to the copy, but its activation pointer is still the
// source's. Until a rebinding callback has run, the copy therefore depends on the source's
// activation staying alive.
TEST_F(FilterCallbacks, CopyKeepsTheSourceActivationUntilTheNextRebinding) {
    Instance source(*module);
    source.settings().debugMode = 3;
    std::unique_ptr<Instance> copy = source.clone(CopyWith::copyProc);
    const ZelquinFilter& copied = filterIn(copy->block());
    // Has to be checked before settingString, which goes through a callback that rebinds the copy.
    EXPECT_EQ(copied.activation, &source.activation());
    EXPECT_EQ(copied.functions, functions);
    EXPECT_EQ(copied.settings.debugMode, 3);
    EXPECT_EQ(copy->settingString(), " (T6.5%, S7.0, P1.0, B2.0, D3)");  // rebinds
    EXPECT_EQ(copied.activation, &copy->activation());
}

// The version the host reports, the pixel format of the source, and the result of paramProc: 4
// when the format is accepted, -1 when it is refused.
struct ParamCase {
    int32_t hostVersion;
    int32_t format;
    int32_t expected;
};

class FormatNegotiation : public ::testing::TestWithParam<ParamCase> {};

// From host version 12 only 32-bit XRGB is accepted; older hosts have no valid layout, so
// every format is accepted. Accepting sets the destination offset to the source's.
TEST_P(FormatNegotiation, AcceptsXrgbInPlaceOrRefusesWithoutWriting) {
    const ParamCase c = GetParam();
    auto module = testing::openLinkedModule(c.hostVersion);
    Instance instance(*module);
    instance.negotiate(16, 8, c.format);  // describes the frame
    VDXFilterActivation& fa = instance.activation();
    // Two different offsets, set after negotiate because that call has already run paramProc once.
    // The direct call below then shows its own effect: 77 becomes 4096 on acceptance and stays 77
    // on refusal.
    fa.src->offset = 4096;
    fa.dst->offset = 77;
    EXPECT_EQ(module->definition().paramProc(&fa, &module->functions()), c.expected);
    EXPECT_EQ(fa.dst->offset, c.expected == -1 ? 77 : 4096);
    EXPECT_EQ(fa.src->offset, 4096);
}

// Versions 11 and 12 lie on either side of the limit: format 5 is refused by 12 and accepted by
// 11. Format 8 is accepted with each version listed, and 255 shows that an old host gets no format
// check at all.
INSTANTIATE_TEST_SUITE_P(HostVersionsAndFormats, FormatNegotiation,
                         ::testing::Values(ParamCase{14, 8, 4}, ParamCase{12, 8, 4},
                                           ParamCase{20, 8, 4}, ParamCase{12, 0, -1},
                                           ParamCase{12, 5, -1}, ParamCase{14, 9, -1},
                                           ParamCase{14, 255, -1}, ParamCase{11, 8, 4},
                                           ParamCase{11, 5, 4}, ParamCase{11, 255, 4},
                                           ParamCase{0, 0, 4}),
                         [](const ::testing::TestParamInfo<ParamCase>& info) {
                             // The version and format together make each name unique, as the test
                             // framework requires, for example host12format5.
                             return "host" + std::to_string(info.param.hostVersion) + "format" +
                                    std::to_string(info.param.format);
                         });

// For each output frame the filter asks for three frames, and their order is checked too: for 41
// these are 41, 40 and 42. Nothing is clamped to the clip, so frame 0 also asks for frame -1.
TEST(FrameRequests, CurrentPreviousNextOfSourceZeroUnclamped) {
    auto module = testing::openLinkedModule(14);
    Instance instance(*module);
    // Besides ordinary frames, the list holds a negative one and both ends of the 64-bit range,
    // where the previous or next number does not exist and has to wrap round.
    for (int64_t n : {int64_t(0), int64_t(1), int64_t(41), int64_t(-5), INT64_MAX, INT64_MIN}) {
        SCOPED_TRACE(n);
        instance.requestFrames(n, 1000);
        EXPECT_TRUE(instance.lastPrefetchResult());
        const std::vector<FrameRequest>& requests = instance.lastRequests();
        ASSERT_EQ(requests.size(), 3u);
        // Computed in unsigned arithmetic because signed overflow is undefined. The frame after
        // INT64_MAX comes out as INT64_MIN, and the one before INT64_MIN as INT64_MAX.
        const int64_t expected[3] = {n, int64_t(uint64_t(n) - 1), int64_t(uint64_t(n) + 1)};
        for (size_t i = 0; i < 3; ++i) {
            EXPECT_EQ(requests[i].kind, FrameRequest::Kind::prefetch);
            EXPECT_EQ(requests[i].source, 0);
            EXPECT_EQ(requests[i].frame, expected[i]);
            EXPECT_EQ(requests[i].cookie, 0u);
        }
    }
}

}  // namespace
}  // namespace zelquin
