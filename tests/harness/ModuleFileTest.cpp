// The module loaded from a file at run time, as the host loads it, and loaded again.

#include <gtest/gtest.h>

#include <string>

#include "Harness.h"
#include "ZelquinFilter.h"

namespace zelquin::harness {
namespace {

// The sequence runs three times because a second load can fail where the first did not, for
// instance on state left by an earlier cycle.
TEST(ModuleFile, LoadsEntersAndRunsTheSharedModuleRepeatedly) {
    for (int cycle = 0; cycle < 3; ++cycle) {
        SCOPED_TRACE(cycle);
        auto module = Module::openFile(ZELQUIN_SHARED_MODULE, {.settingsOf = &settingsOf});
        EXPECT_EQ(module->versionParameter(), 14);
        EXPECT_STREQ(module->definition().name, "Zelquin");
        // The 56 bytes hold the pointer slot and the filter object behind it, so with 8-byte
        // pointers 48 remain for the object.
        EXPECT_EQ(module->definition().inst_data_size, 56);
        // Declared after the module and so destroyed before it, while the code behind its
        // callbacks is still loaded.
        Instance instance(*module);
        instance.settings().debugMode = 2;
        EXPECT_EQ(instance.settingString(), " (T6.5%, S7.0, P1.0, B2.0, D2)");
        ASSERT_EQ(instance.negotiate(8, 8), 4);
        FrameBuffer a(8, 8), b(8, 8), out(8, 8);
        fillRandom(a.frame(), 1);
        fillRandom(b.frame(), 2);
        EXPECT_FALSE(instance.run(out.frame(), {a.frame(), b.frame(), b.frame()}).failed);
    }
}

TEST(ModuleFile, MissingFileOrEntryPointIsAnError) {
    // The first path does not exist; the second library can be loaded but has no entry points.
    EXPECT_THROW(Module::load("/nonexistent/TarvikZelquin.so"), HarnessError);
    EXPECT_THROW(Module::load(ZELQUIN_NOT_A_MODULE), HarnessError);
}

}  // namespace
}  // namespace zelquin::harness
