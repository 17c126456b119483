#pragma once

#include <cstdint>
#include <type_traits>

#include "VdxFilterApi.h"

// Module entry and exit, exported by name with C linkage. The Windows module exports them
// through its .def file; the shared object for dlopen keeps them visible by default.
#if defined(__GNUC__) && !defined(_WIN32)
#define ZELQUIN_MODULE_ENTRY __attribute__((visibility("default")))
#else
#define ZELQUIN_MODULE_ENTRY
#endif

extern "C" {
ZELQUIN_MODULE_ENTRY int32_t VirtualdubFilterModuleInit2(VDXFilterModule* module,
                                                         const VDXFilterFunctions* functions,
                                                         int32_t& version,
                                                         int32_t& compatibility);
ZELQUIN_MODULE_ENTRY void VirtualdubFilterModuleDeinit(VDXFilterModule* module,
                                                       const VDXFilterFunctions* functions);
}

// The host looks both up by name and calls them through these types.
static_assert(std::is_same_v<decltype(&VirtualdubFilterModuleInit2), VDXFilterModuleInitProc>);
static_assert(std::is_same_v<decltype(&VirtualdubFilterModuleDeinit), VDXFilterModuleDeinitProc>);

namespace zelquin {

// The module's one filter definition; filled in at static initialisation, never changed.
extern VDXFilterDefinition filterDefinition;

// The null-terminated list of the module's definitions: filterDefinition alone.
extern VDXFilterDefinition* const filterDefinitions[];

// The host's handles of the registered definitions, one per entry of filterDefinitions, in
// list order; heap storage created by module entry (replacing the list of an entry that had
// no exit), released by module exit, null between.
extern VDXFilterDefinition** registeredFilters;
extern int32_t registeredFilterCount;

// The script object registered with the definition: every member null, no script functions.
extern VDXScriptObject scriptObject;

}  // namespace zelquin
