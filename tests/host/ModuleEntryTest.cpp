// Module entry and exit: registration, the version handshake, allocation failure, withdrawal
// and repeated load cycles.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "AllocationFailure.h"
#include "HostTestSupport.h"
#include "ZelquinFilter.h"

namespace zelquin {
namespace {

using harness::HostOptions;
using harness::Instance;
using harness::Module;
using testing::FailAllocations;
using testing::linkedModule;

// The definition exists twice here: the module passes the address of its own filterDefinition, and
// the host answers with a handle to its copy. The module has to keep that handle, because exit
// later withdraws by handle and not by the address it passed in.
TEST(ModuleEntry, RegistersTheOneDefinitionWithTheHost) {
    Module module(linkedModule());
    ASSERT_EQ(module.enter(), 0);

    ASSERT_EQ(module.log().addFilterCalls.size(), 1u);
    const harness::AddFilterCall& call = module.log().addFilterCalls[0];
    EXPECT_EQ(call.module, module.handle());
    EXPECT_EQ(call.definition, &filterDefinition);
    EXPECT_EQ(call.size, 208);
    // The list of definitions ends with a null entry, so a further filter has to go in before it.
    EXPECT_EQ(filterDefinitions[0], &filterDefinition);
    EXPECT_EQ(filterDefinitions[1], nullptr);
    ASSERT_EQ(registeredFilterCount, 1);
    EXPECT_EQ(registeredFilters[0], call.handle);

    const VDXFilterDefinition& d = module.definition();
    EXPECT_EQ(d._next, nullptr);
    EXPECT_EQ(d._prev, nullptr);
    EXPECT_EQ(filterDefinition._module, nullptr);  // only the host's copy carries the module
    EXPECT_STREQ(d.name, "Zelquin");
    EXPECT_STREQ(d.desc, "Filter for removing birds/artifacts from timelapse videos");
    EXPECT_STREQ(d.maker, "Venhaldo");
    EXPECT_EQ(d.private_data, nullptr);
    // The literal and the computed size guard different things. On a 64-bit build 56 is an 8-byte
    // pointer plus a 48-byte ZelquinFilter; a new field there would move the computed size along
    // but fail against the literal.
    EXPECT_EQ(d.inst_data_size, 56);
    EXPECT_EQ(d.inst_data_size, int32_t(sizeof(void*) + sizeof(ZelquinFilter)));
    EXPECT_EQ(d.prefetchProc, nullptr);
    // The callbacks have different signatures, so each is cast to a plain address to let one loop
    // check them.
    for (const void* callback :
         {(const void*)d.initProc, (const void*)d.deinitProc, (const void*)d.runProc,
          (const void*)d.paramProc, (const void*)d.configProc, (const void*)d.stringProc,
          (const void*)d.startProc, (const void*)d.endProc, (const void*)d.fssProc,
          (const void*)d.stringProc2, (const void*)d.serializeProc, (const void*)d.deserializeProc,
          (const void*)d.copyProc, (const void*)d.copyProc2, (const void*)d.prefetchProc2,
          (const void*)d.eventProc})
        EXPECT_NE(callback, nullptr);
    ASSERT_NE(d.script_obj, nullptr);
    EXPECT_EQ(d.script_obj->_lookup, nullptr);
    EXPECT_EQ(d.script_obj->func_list, nullptr);
    EXPECT_EQ(d.script_obj->_obj_list, nullptr);
}

// The parameter is the version the host claims to have.
class ModuleEntryVersions : public ::testing::TestWithParam<int32_t> {};

// Every host gets definition version 14 and compatibility 9 back, and its own version is
// kept for the instances, including hosts below 12.
TEST_P(ModuleEntryVersions, AnswersFourteenAndNineAndKeepsTheHostVersion) {
    HostOptions options;
    options.hostVersion = GetParam();
    // Differs from 9, so reading 9 back proves that entry wrote it. For the version, the host that
    // already says 14 cannot show this; the other hosts do.
    options.hostCompatibility = 4;
    Module module(linkedModule(), options);
    EXPECT_EQ(module.enter(), 0);
    EXPECT_EQ(module.versionParameter(), 14);
    EXPECT_EQ(module.compatibilityParameter(), 9);
    EXPECT_EQ(hostApiVersion, GetParam());
}

// The values lie on both sides of 12 and of 14, with 0 as the lowest.
INSTANTIATE_TEST_SUITE_P(HostVersions, ModuleEntryVersions,
                         ::testing::Values(0, 11, 12, 14, 17, 20));

// An earlier successful entry leaves 17 in hostApiVersion, which outlives that module. The failing
// entry then comes from a host of version 12, so a version stored too early would show up as 12
// instead of 17.
TEST(ModuleEntry, AllocationFailureRegistersNothingAndWritesNoParameter) {
    {
        HostOptions options;
        options.hostVersion = 17;
        Module earlier(linkedModule(), options);
        ASSERT_EQ(earlier.enter(), 0);
    }
    ASSERT_EQ(hostApiVersion, 17);

    HostOptions options;
    options.hostVersion = 12;
    // A value entry never writes, so any write to the parameter is visible.
    options.hostCompatibility = -77;
    Module module(linkedModule(), options);
    int32_t result = -1;
    {
        // The guard covers the entry call alone. The result is kept outside the block because the
        // expectations may allocate memory themselves and must run after the guard has ended.
        FailAllocations failing(0);
        result = module.enter();
    }
    EXPECT_EQ(result, 1);
    EXPECT_EQ(module.versionParameter(), 12);
    EXPECT_EQ(module.compatibilityParameter(), -77);
    EXPECT_EQ(hostApiVersion, 17);
    EXPECT_TRUE(module.log().addFilterCalls.empty());
    EXPECT_EQ(registeredFilters, nullptr);
    EXPECT_EQ(registeredFilterCount, 0);

    module.exit();  // exit after a failed entry withdraws nothing
    EXPECT_TRUE(module.log().removeFilterCalls.empty());
}

// Hosts pair entry with exit, a test host or a fuzzer may not: a second entry replaces the
// list of the first instead of leaking it, and one exit withdraws what the second registered.
TEST(ModuleEntry, SecondEntryWithoutExitReplacesTheList) {
    // These are static because the two callbacks below are lambdas without captures, the kind that
    // converts to a plain function pointer, and such a lambda can reach static variables but not
    // locals.
    static VDXFilterDefinition hostCopies[2];
    static int additions = 0, removals = 0;
    static VDXFilterDefinition* removed = nullptr;
    VDXFilterFunctions functions{};
    functions.addFilter = [](VDXFilterModule*, VDXFilterDefinition*, int32_t) {
        // The first entry gets hostCopies[0] and the second hostCopies[1], so the handle that is
        // kept tells which registration survived.
        return &hostCopies[additions++ % 2];
    };
    functions.removeFilter = [](VDXFilterDefinition* handle) {
        removed = handle;
        ++removals;
    };
    int32_t version = 14, compatibility = 4;
    // All three counts are read into locals before the first expectation, since allocations made
    // by the test framework would otherwise be counted as the module's.
    const size_t before = testing::liveAllocations();
    const int32_t first = VirtualdubFilterModuleInit2(nullptr, &functions, version, compatibility);
    const int32_t second = VirtualdubFilterModuleInit2(nullptr, &functions, version, compatibility);
    const size_t entered = testing::liveAllocations();
    // Read before exit clears the list, and only if it holds one entry; otherwise null stands in
    // and the comparison below fails without reading a bad list.
    VDXFilterDefinition* const kept = registeredFilterCount == 1 ? registeredFilters[0] : nullptr;
    VirtualdubFilterModuleDeinit(nullptr, &functions);
    const size_t exited = testing::liveAllocations();

    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 0);
    EXPECT_EQ(entered, before + 1);  // one list, not two
    EXPECT_EQ(exited, before);
    EXPECT_EQ(kept, &hostCopies[1]);
    // The handle of the first entry is dropped without being withdrawn: two additions, one
    // removal.
    EXPECT_EQ(removals, 1);
    EXPECT_EQ(removed, &hostCopies[1]);
    EXPECT_EQ(registeredFilters, nullptr);
}

// A host without a function table cannot take a registration: refused like a failed
// allocation, nothing written.
TEST(ModuleEntry, NoFunctionTableIsRefused) {
    // Neither value is one that a successful entry would leave, which is 14 and 9, so a stray
    // write would be seen.
    int32_t version = 12, compatibility = -3;
    EXPECT_EQ(VirtualdubFilterModuleInit2(nullptr, nullptr, version, compatibility), 1);
    EXPECT_EQ(version, 12);
    EXPECT_EQ(compatibility, -3);
    EXPECT_EQ(registeredFilters, nullptr);
    // Nothing is registered at this point, so exit must return without calling through the null
    // table; a crash here is the failure this line looks for.
    VirtualdubFilterModuleDeinit(nullptr, nullptr);
}

// Exit relies on the global list being null when nothing is registered, so it may come before any
// entry and may be repeated.
TEST(ModuleExit, WithoutEntryDoesNothing) {
    Module module(linkedModule());
    module.exit();
    module.exit();
    EXPECT_TRUE(module.log().removeFilterCalls.empty());
    EXPECT_EQ(registeredFilters, nullptr);
}

TEST(ModuleExit, RemovesTheHandleTheHostGaveOnce) {
    Module module(linkedModule());
    ASSERT_EQ(module.enter(), 0);
    VDXFilterDefinition* handle = module.log().addFilterCalls.at(0).handle;
    // Exit skips null handles, so a null here would make the removal count below meaningless.
    ASSERT_NE(handle, nullptr);
    module.exit();
    ASSERT_EQ(module.log().removeFilterCalls.size(), 1u);
    EXPECT_EQ(module.log().removeFilterCalls[0], handle);
    EXPECT_EQ(registeredFilters, nullptr);
    EXPECT_EQ(registeredFilterCount, 0);

    module.exit();  // a second exit finds nothing registered
    EXPECT_EQ(module.log().removeFilterCalls.size(), 1u);
}

// The list and its count exist even when the host returns null, so exit has two separate duties:
// leave the null handle out of the withdrawals, and still release the list.
TEST(ModuleExit, SkipsANullHandle) {
    HostOptions options;
    options.addFilterReturnsNull = true;
    Module module(linkedModule(), options);
    ASSERT_EQ(module.enter(), 0);  // the null handle is stored unchecked
    ASSERT_EQ(module.log().addFilterCalls.size(), 1u);
    ASSERT_EQ(registeredFilterCount, 1);
    EXPECT_EQ(registeredFilters[0], nullptr);
    module.exit();
    EXPECT_TRUE(module.log().removeFilterCalls.empty());
    EXPECT_EQ(registeredFilters, nullptr);
}

// The host loads and unloads the module many times in one run.
TEST(ModuleEntry, EntryAfterExitWorksAgain) {
    // One module object serves all cycles, so its log keeps growing: after cycle 2 it holds three
    // additions and three removals.
    Module module(linkedModule());
    for (int cycle = 0; cycle < 3; ++cycle) {
        SCOPED_TRACE("cycle " + std::to_string(cycle));
        ASSERT_EQ(module.enter(), 0);
        EXPECT_EQ(module.versionParameter(), 14);
        ASSERT_EQ(module.log().addFilterCalls.size(), size_t(cycle + 1));
        {
            // The inner block ends the instance before exit withdraws the definition it was
            // created from. The string shows that a new instance starts from the default settings
            // in every cycle.
            Instance instance(module);
            EXPECT_EQ(instance.settingString(), " (T6.5%, S7.0, P1.0, B2.0, D0)");
        }
        module.exit();
        ASSERT_EQ(module.log().removeFilterCalls.size(), size_t(cycle + 1));
        // Comparing the latest entries proves that each exit withdraws the handle of its own cycle
        // and not one left from an earlier load.
        EXPECT_EQ(module.log().removeFilterCalls.back(), module.log().addFilterCalls.back().handle);
    }
}

}  // namespace
}  // namespace zelquin
