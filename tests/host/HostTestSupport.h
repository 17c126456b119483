/*
 * Presents the filter linked into the test program as a harness module, so tests run its own entry
 * points and can read its globals directly.
 */
#pragma once

#include <memory>

#include "Harness.h"
#include "ModuleEntry.h"
#include "ZelquinFilter.h"

namespace zelquin::testing {

// The module linked into this test program.
inline harness::ModuleEntryPoints linkedModule() {
    return {&VirtualdubFilterModuleInit2, &VirtualdubFilterModuleDeinit};
}

// The default, 14, equals the version the module answers with.
inline std::unique_ptr<harness::Module> openLinkedModule(int32_t hostVersion = 14) {
    harness::HostOptions options;
    options.hostVersion = hostVersion;
    options.settingsOf = &settingsOf;
    return harness::Module::open(linkedModule(), options);
}

}  // namespace zelquin::testing
