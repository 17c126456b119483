// The harness as a host, checked against a stand-in module that records what it is handed:
// frame geometry, the function table, instance blocks, frame requests, in-place runs,
// host failures, the preview and copies.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "FakeModule.h"
#include "Harness.h"

namespace zelquin::harness {
namespace {

// Resets the shared record before each test body. The member refers to that record itself, so a
// field set in a test is what the callbacks read. It does not get in the way of
// fake::entryPoints(), because a name before :: is looked up only among namespaces and types.
class WithFakeModule : public ::testing::Test {
protected:
    WithFakeModule() { fake::reset(); }
    fake::State& fake = fake::state();
};

TEST(FrameBufferLayout, RowZeroIsTheTopRowForEitherOrder) {
    // Three pixels of 4 bytes plus 4 bytes of padding make 16 bytes a row, hence the pitches of 16
    // and -16.
    FrameBuffer topDown(3, 4, RowOrder::topDown, 4, 0xEE);
    FrameBuffer bottomUp(3, 4, RowOrder::bottomUp, 4, 0xEE);
    EXPECT_EQ(topDown.pitch(), 16);
    EXPECT_EQ(bottomUp.pitch(), -16);
    EXPECT_EQ(topDown.frame().pixels, topDown.bytes().data());
    EXPECT_EQ(bottomUp.frame().pixels, bottomUp.bytes().data() + 3 * 16);  // last row in memory
    // Row 0 starts at byte 48, so row 3 starts at 48 - 3 * 16 = 0 and x = 2 adds 8.
    EXPECT_EQ(bottomUp.pixel(2, 3), bottomUp.bytes().data() + 8);
    for (size_t y = 0; y < 4; ++y)
        for (size_t i = 12; i < 16; ++i) EXPECT_EQ(bottomUp.bytes()[y * 16 + i], 0xEE);

    fillRandom(topDown.frame(), 3);
    // The two frames run through memory in opposite directions, so a plain copy of the whole block
    // would turn the picture upside down and overwrite the padding.
    copyPixels(topDown.frame(), bottomUp.frame());
    EXPECT_TRUE(samePixels(topDown.frame(), bottomUp.frame()));
    EXPECT_EQ(std::memcmp(topDown.pixel(1, 2), bottomUp.pixel(1, 2), 4), 0);
    for (size_t y = 0; y < 4; ++y)
        for (size_t i = 12; i < 16; ++i) EXPECT_EQ(bottomUp.bytes()[y * 16 + i], 0xEE);
    bottomUp.pixel(2, 0)[3] ^= 1;  // the fourth byte counts
    EXPECT_FALSE(samePixels(topDown.frame(), bottomUp.frame()));
    // Same width but one row fewer: frames of different size compare as different, while copying
    // between them throws.
    EXPECT_FALSE(samePixels(topDown.frame(), FrameBuffer(3, 3).frame()));
    EXPECT_THROW(copyPixels(topDown.frame(), FrameBuffer(4, 4).frame()), HarnessError);
}

TEST_F(WithFakeModule, RegistersACopyOfTheDefinitionAndRecordsRemoval) {
    VDXFilterDefinition* handle = nullptr;
    {
        // The inner scope destroys the instance before the module, the reverse of their
        // construction.
        auto module = Module::open(fake::entryPoints());
        ASSERT_EQ(module->log().addFilterCalls.size(), 1u);
        const AddFilterCall& call = module->log().addFilterCalls[0];
        handle = call.handle;
        EXPECT_EQ(call.definition, &fake::definition());
        // The module passes sizeof its own record, so this also pins the size of the definition
        // struct.
        EXPECT_EQ(call.size, 208);
        EXPECT_EQ(&module->definition(), handle);
        // The handle is the host's copy, not the module's record. Comparing name and runProc below
        // shows that the contents came along.
        EXPECT_NE(handle, &fake::definition());
        EXPECT_EQ(handle->_module, module->handle());
        EXPECT_STREQ(handle->name, "Fake");
        EXPECT_EQ(handle->runProc, fake::definition().runProc);

        Instance instance(*module);
        EXPECT_EQ(instance.activation().filter, handle);
    }
    // Module teardown exits; the fake removes its own record, which the host records as given.
}

TEST_F(WithFakeModule, FailingEntryOrNoDefinitionIsRefused) {
    // The first module reports failure with 1; the second returns success but never calls
    // addFilter.
    const ModuleEntryPoints failing{
        [](VDXFilterModule*, const VDXFilterFunctions*, int32_t&, int32_t&) { return 1; },
        [](VDXFilterModule*, const VDXFilterFunctions*) {}};
    EXPECT_THROW(Module::open(failing), HarnessError);
    const ModuleEntryPoints empty{
        [](VDXFilterModule*, const VDXFilterFunctions*, int32_t&, int32_t&) { return 0; },
        [](VDXFilterModule*, const VDXFilterFunctions*) {}};
    EXPECT_THROW(Module::open(empty), HarnessError);
}

// The real host rejects a module without its exit function before entering it. Entered,
// such a module could not be exited when its Module goes away.
TEST_F(WithFakeModule, ModuleWithoutExitFunctionIsNeverEntered) {
    // Static, so that the lambda can count without a capture and still convert to a plain function
    // pointer. It is set to 0 again below because a static keeps its value if the test is repeated
    // in one process.
    static int entries = 0;
    entries = 0;
    const ModuleEntryPoints noExit{
        [](VDXFilterModule*, const VDXFilterFunctions*, int32_t&, int32_t&) {
            ++entries;
            return 0;
        },
        nullptr};
    {
        // Built by hand because open() throws before handing out an object, which would leave
        // nothing to ask about entered().
        Module module(noExit);
        EXPECT_THROW(module.enter(), HarnessError);
        EXPECT_FALSE(module.entered());
    }
    EXPECT_THROW(Module::open(noExit), HarnessError);
    // Covers both attempts, the direct enter() and the one through open().
    EXPECT_EQ(entries, 0);
}

TEST_F(WithFakeModule, InstanceBlockIsZeroFilledAndTornDown) {
    auto module = Module::open(fake::entryPoints());
    {
        // The scope ends the instance while the module is still open, so its deinit call can be
        // counted on its own.
        Instance instance(*module);
        EXPECT_EQ(fake.initCalls, 1);
        EXPECT_TRUE(fake.blockWasZero);
        EXPECT_EQ(instance.blockSize(), 24);
        EXPECT_EQ(instance.activation().filter_data, instance.block());
    }
    EXPECT_EQ(fake.deinitCalls, 1);

    fake.initResult = 1;  // the host calls deinit after a failed init and reports it
    // The variable needs its name: Instance(*module); would declare a pointer called module and
    // construct nothing. The count then goes from 1 to 2, as the failed init is followed by its
    // own deinit.
    EXPECT_THROW(Instance instance(*module), HarnessError);
    EXPECT_EQ(fake.deinitCalls, 2);
}

// The harness knows no filter class: the settings are reached only through the accessor
// the caller hands in, at the object the block's first pointer names.
TEST_F(WithFakeModule, SettingsGoThroughTheCallersAccessor) {
    static FilterSettings record;
    static void* reached = nullptr;
    HostOptions options;
    options.settingsOf = [](void* object) -> FilterSettings& {
        reached = object;
        return record;
    };
    int filterObject = 0;
    void* const pointer = &filterObject;
    {
        auto module = Module::open(fake::entryPoints(), options);
        Instance instance(*module);
        // The block is still zero-filled, so the pointer read from its start is null.
        EXPECT_THROW(instance.settings(), HarnessError);  // the block names no object yet
        // The block is raw storage, so the pointer goes in as bytes. The fake's default instance
        // size of 24 leaves room for it.
        std::memcpy(instance.block(), &pointer, sizeof pointer);
        // Compares addresses: a copy of the settings would fail here even with equal values.
        EXPECT_EQ(&instance.settings(), &record);
        EXPECT_EQ(reached, &filterObject);
    }
    auto module = Module::open(fake::entryPoints());
    Instance instance(*module);
    std::memcpy(instance.block(), &pointer, sizeof pointer);
    EXPECT_THROW(instance.settings(), HarnessError);  // opened without an accessor
}

// Offsets are relative to outputFrame; result is what the prefetch callback returns, and expected
// lists the frames after clamping to 0 .. frameCount - 1.
struct ClampCase {
    const char* name;
    int64_t outputFrame;
    int64_t frameCount;
    std::vector<int64_t> offsets;
    bool result;
    std::vector<int64_t> expected;
};

class FrameRequestClamping : public WithFakeModule,
                             public ::testing::WithParamInterface<ClampCase> {};

TEST_P(FrameRequestClamping, ClampsIntoTheClipInRequestOrder) {
    const ClampCase c = GetParam();
    fake.prefetchOffsets = c.offsets;
    fake.prefetchResult = c.result;
    auto module = Module::open(fake::entryPoints());
    Instance instance(*module);
    // For "far", output frame 4 of 10 with offsets 3, -20, 0, 100 asks for 7, -16, 4, 104 and gets
    // 7, 0, 4, 9. Order and duplicates are kept.
    EXPECT_EQ(instance.requestFrames(c.outputFrame, c.frameCount), c.expected);
    // The log holds the requests as the filter made them, before clamping. The default frame that
    // the host adds when result is false is not among them.
    ASSERT_EQ(instance.lastRequests().size(), c.offsets.size());
    for (size_t i = 0; i < c.offsets.size(); ++i) {
        EXPECT_EQ(instance.lastRequests()[i].frame, c.outputFrame + c.offsets[i]);
        EXPECT_EQ(instance.lastRequests()[i].cookie, 9u);
    }
}

// The last argument builds the test names, which googletest requires to be unique and free of
// spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(
    Ends, FrameRequestClamping,
    ::testing::Values(ClampCase{"first", 0, 10, {0, -1, 1}, true, {0, 0, 1}},
                      ClampCase{"last", 9, 10, {0, -1, 1}, true, {9, 8, 9}},
                      ClampCase{"single", 0, 1, {0, -1, 1}, true, {0, 0, 0}},
                      ClampCase{"far", 4, 10, {3, -20, 0, 100}, true, {7, 0, 4, 9}},
                      // false: the host adds its default request, the output frame
                      ClampCase{"defaultAdded", 5, 10, {1}, false, {6, 5}},
                      ClampCase{"defaultOnly", 12, 10, {}, false, {9}}),
    [](const ::testing::TestParamInfo<ClampCase>& info) { return std::string(info.param.name); });

TEST_F(WithFakeModule, RunCopiesTheCurrentFrameAndRunsInPlace) {
    auto module = Module::open(fake::entryPoints());
    Instance instance(*module);
    // Must come before run(), which throws without it. The 4 is the fake's default paramResult.
    ASSERT_EQ(instance.negotiate(5, 3), 4);
    FrameBuffer current(5, 3, RowOrder::bottomUp, 8), previous(5, 3, RowOrder::bottomUp, 8),
        next(5, 3, RowOrder::bottomUp, 8);
    fillRandom(current.frame(), 1);
    fillRandom(previous.frame(), 2);
    fillRandom(next.frame(), 3);
    // A full copy taken before the run, to show afterwards that the source was not written.
    const FrameBuffer previousBefore = previous;
    FrameBuffer output(5, 3, RowOrder::bottomUp, 8);
    fake.runAction = fake::RunAction::invert;

    const HostCallResult outcome =
        instance.run(output.frame(), {current.frame(), previous.frame(), next.frame()}, 4);
    EXPECT_EQ(outcome.result, 0);
    EXPECT_FALSE(outcome.failed);
    // Seeing the current frame's pixel when run began shows that the host had already copied it
    // into the output.
    EXPECT_EQ(fake.firstPixelAtRun,
              std::vector<uint8_t>(current.pixel(0, 0), current.pixel(0, 0) + 4));
    EXPECT_EQ(fake.destination.data, output.frame().pixels);
    // Five pixels of 4 bytes plus 8 bytes of padding are 28 bytes a row, negative because the
    // frame is bottom-up.
    EXPECT_EQ(fake.destination.pitch, -28);
    EXPECT_EQ(fake.destination.w, 5);
    EXPECT_EQ(fake.destination.h, 3);
    EXPECT_EQ(fake.destination.format, 8);
    EXPECT_EQ(fake.source0.data, output.frame().pixels);  // in place
    ASSERT_EQ(fake.sourceCount, 3u);
    EXPECT_EQ(fake.sources[0].data, output.frame().pixels);
    EXPECT_EQ(fake.sources[1].data, previous.frame().pixels);
    EXPECT_EQ(fake.sources[1].pitch, -28);
    EXPECT_EQ(fake.sources[2].data, next.frame().pixels);
    EXPECT_EQ(fake.sources[2].pitch, -28);
    EXPECT_EQ(fake.extraLegacyWidths, (std::vector<int32_t>{0, 0}));  // only pixmaps, as the host
    EXPECT_EQ(fake.runActivation->mpOutputFrames[0], fake.runActivation->dst);
    EXPECT_EQ(fake.runActivation->dst->mFrameNumber, 4);

    // The output is what run left in place; the sources are only read.
    EXPECT_EQ(output.pixel(4, 2)[1], uint8_t(~current.pixel(4, 2)[1]));
    EXPECT_EQ(previous.bytes(), previousBefore.bytes());
    // Byte 20 is the first padding byte, right after the 5 * 4 pixel bytes of each row.
    for (size_t y = 0; y < 3; ++y) EXPECT_EQ(output.bytes()[y * 28 + 20], 0xEE);  // padding kept

    EXPECT_THROW(instance.run(FrameBuffer(4, 3).frame(), {current.frame()}), HarnessError);
    // The second source has the right width and height, so its size is not what makes run() refuse
    // it.
    EXPECT_THROW(instance.run(output.frame(), {current.frame(), FrameBuffer(5, 3).frame()}),
                 HarnessError);
}

// As the real host: a filter that checks formats itself is probed with format 255.
TEST_F(WithFakeModule, NegotiationProbesAFilterThatChecksFormatsItself) {
    auto module = Module::open(fake::entryPoints());
    Instance instance(*module);
    EXPECT_EQ(instance.negotiate(4, 2, 8), 4);
    // The first 8 returns 4, which leads to the probe with 255; once that is refused, 8 is offered
    // again.
    EXPECT_EQ(fake.offeredFormats, (std::vector<int32_t>{8, 255, 8}));
    // The repeated offer matters: without it the layout would be left at the probe's 255.
    EXPECT_EQ(instance.activation().src->mpPixmapLayout->format, 8);

    fake.offeredFormats.clear();
    fake.paramResult = 1;  // separate buffers, no format check of its own: no probe
    EXPECT_EQ(instance.negotiate(4, 2, 8), 1);
    EXPECT_EQ(fake.offeredFormats, std::vector<int32_t>{8});

    fake.paramResult = 4;
    fake.refuseProbe = false;
    // A filter that accepts even 255 does not really check formats, so negotiation fails.
    EXPECT_THROW(instance.negotiate(4, 2, 8), HarnessError);

    HostOptions oldHost;
    oldHost.hostVersion = 11;  // no layouts yet, so no probe
    auto oldModule = Module::open(fake::entryPoints(), oldHost);
    Instance oldInstance(*oldModule);
    fake.offeredFormats.clear();
    // refuseProbe is still false from above, so a probe here would be accepted and make
    // negotiate() throw.
    EXPECT_EQ(oldInstance.negotiate(4, 2, 8), 4);
    EXPECT_EQ(fake.offeredFormats, std::vector<int32_t>{8});
}

TEST_F(WithFakeModule, RunBeforeNegotiationIsMisuse) {
    auto module = Module::open(fake::entryPoints());
    Instance instance(*module);
    FrameBuffer frame(2, 2);
    // The next test makes the same call after negotiate() and gets a result, so the missing
    // negotiation is the cause here.
    EXPECT_THROW(instance.run(frame.frame(), {frame.frame()}), HarnessError);
}

TEST_F(WithFakeModule, HostFailuresRaisedInRunAreReported) {
    auto module = Module::open(fake::entryPoints());
    Instance instance(*module);
    instance.negotiate(2, 2);
    FrameBuffer frame(2, 2);

    fake.runAction = fake::RunAction::outOfMemory;
    HostCallResult outcome = instance.run(frame.frame(), {frame.frame()});
    // The fake's run callback returns 0 even after raising a failure, so the host's own record has
    // to be checked, not the return value.
    EXPECT_TRUE(outcome.failed);
    EXPECT_TRUE(outcome.outOfMemory);
    EXPECT_EQ(module->log().outOfMemoryCalls, 1);

    fake.runAction = fake::RunAction::except;
    outcome = instance.run(frame.frame(), {frame.frame()});
    EXPECT_TRUE(outcome.failed);
    // The outcome belongs to one call: the earlier out-of-memory failure does not carry over,
    // though the module's log keeps it.
    EXPECT_FALSE(outcome.outOfMemory);
    EXPECT_EQ(outcome.message, "frame 7 failed");
    EXPECT_EQ(module->log().exceptMessages, std::vector<std::string>{"frame 7 failed"});

    // runClip turns a failed frame into the host failure itself.
    fake.runAction = fake::RunAction::outOfMemory;
    // The frames are 2 x 2 to match the size negotiated above, so the throw comes from the failure
    // in run and not from a size mismatch.
    std::vector<FrameBuffer> clip(2, FrameBuffer(2, 2));
    EXPECT_THROW(runClip(instance, clip), HostFailure);
}

TEST_F(WithFakeModule, ConfigureOffersThePreviewForTheCallOnly) {
    auto module = Module::open(fake::entryPoints());
    Instance instance(*module);
    RecordingPreview preview;
    int redrawn = 0;
    preview.onRedoFrame = [&] { ++redrawn; };
    // A made-up handle that is only passed along and compared, never used as a window.
    auto* window = reinterpret_cast<VDXHWND>(uintptr_t(0x1234));
    fake.configResult = 1;
    EXPECT_EQ(instance.configure(window, &preview), 1);
    EXPECT_TRUE(fake.configSawPreview);
    // The preview is a local of the caller, so a pointer kept after the call could outlive it.
    EXPECT_EQ(instance.activation().ifp, nullptr);
    EXPECT_EQ(instance.activation().ifp2, nullptr);
    // The fake calls InitButton twice, first with the window and last with null, and the order is
    // part of the check.
    EXPECT_EQ(preview.initButtonCalls, (std::vector<VDXHWND>{window, nullptr}));
    EXPECT_EQ(preview.toggleCalls, std::vector<VDXHWND>{window});
    EXPECT_TRUE(preview.displayed);
    EXPECT_EQ(preview.redoFrameCalls, 1);
    EXPECT_EQ(redrawn, 1);

    // The fake skips its preview calls when ifp is null but still returns configResult.
    EXPECT_EQ(instance.configure(window), 1);  // no preview offered
    EXPECT_FALSE(fake.configSawPreview);
}

TEST_F(WithFakeModule, CloneHandsCopyTwoBothActivationsAndAnUnclearedBlock) {
    auto module = Module::open(fake::entryPoints());
    Instance instance(*module);
    std::unique_ptr<Instance> copy = instance.clone();
    EXPECT_EQ(fake.copy2Calls, 1);
    EXPECT_EQ(fake.copySource, &instance.activation());
    EXPECT_EQ(fake.copyBlock, copy->block());
    EXPECT_EQ(fake.copyTarget, &copy->activation());
    EXPECT_EQ(fake.copyFunctions, &module->functions());
    // The fake's copy callback writes nothing, so this byte is what the host put there. A filter's
    // copy callback therefore cannot count on zeroed memory, unlike its init callback.
    EXPECT_EQ(static_cast<unsigned char*>(copy->block())[0], 0xA5);
    EXPECT_EQ(copy->activation().filter_data, copy->block());
    // Only the copy is destroyed here, so one deinit call is expected while the original instance
    // is still alive.
    copy.reset();
    EXPECT_EQ(fake.deinitCalls, 1);
}

}  // namespace
}  // namespace zelquin::harness
