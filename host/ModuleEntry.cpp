/*
 * Describes the module's filter to the host and registers it. Module entry passes each listed
 * definition to addFilter and keeps the returned handles in registeredFilters; module exit gives
 * them back through removeFilter and frees the list. The list and its count are plain globals
 * without a lock, so entry and exit must not overlap.
 */
#include "ModuleEntry.h"

#include <new>

#include "FilterCallbacks.h"
#include "ZelquinFilter.h"

namespace zelquin {

VDXScriptObject scriptObject{nullptr, nullptr, nullptr};

// constinit makes the compiler reject any initialiser that would have to run at load time, so the
// definition is complete before the host can call module entry.
constinit VDXFilterDefinition filterDefinition{
    ._next = nullptr,
    ._prev = nullptr,
    ._module = nullptr,
    .name = "Zelquin",
    .desc = "Filter for removing birds/artifacts from timelapse videos",
    .maker = "Venhaldo",
    .private_data = nullptr,
    .inst_data_size = kInstanceBlockSize,
    .initProc = &callbacks::initProc,
    .deinitProc = &callbacks::deinitProc,
    .runProc = &callbacks::runProc,
    .paramProc = &callbacks::paramProc,
    .configProc = &callbacks::configProc,
    .stringProc = &callbacks::stringProc,
    .startProc = &callbacks::startProc,
    .endProc = &callbacks::endProc,
    .script_obj = &scriptObject,
    .fssProc = &callbacks::fssProc,
    .stringProc2 = &callbacks::stringProc2,
    .serializeProc = &callbacks::serializeProc,
    .deserializeProc = &callbacks::deserializeProc,
    .copyProc = &callbacks::copyProc,
    .prefetchProc = nullptr,
    .copyProc2 = &callbacks::copyProc2,
    .prefetchProc2 = &callbacks::prefetchProc2,
    .eventProc = &callbacks::eventProc,
};

VDXFilterDefinition* const filterDefinitions[] = {&filterDefinition, nullptr};

VDXFilterDefinition** registeredFilters = nullptr;
int32_t registeredFilterCount = 0;

}  // namespace zelquin

extern "C" int32_t VirtualdubFilterModuleInit2(VDXFilterModule* module,
                                               const VDXFilterFunctions* functions,
                                               int32_t& version, int32_t& compatibility) {
    using namespace zelquin;
    if (functions == nullptr || functions->addFilter == nullptr) return 1;

    int32_t count = 0;
    while (filterDefinitions[count] != nullptr) ++count;

    // The nothrow form keeps an exception from crossing the C interface. Allocating before the old
    // list is deleted also leaves that list intact when memory runs out.
    auto* handles = new (std::nothrow) VDXFilterDefinition*[static_cast<size_t>(count)];
    if (handles == nullptr) return 1;
    // The list is published before addFilter fills it, so slots not yet filled must read as null
    // for module exit to skip them.
    for (int32_t i = 0; i < count; ++i) handles[i] = nullptr;
    // Hosts pair entry with exit; an entry without one in between (a test host, a fuzzer)
    // replaces the earlier list instead of leaking it.
    delete[] registeredFilters;
    registeredFilters = handles;
    registeredFilterCount = count;

    // The host's handle is kept as given, null included; module exit skips null handles.
    for (int32_t i = 0; i < count; ++i)
        handles[i] = functions->addFilter(module, filterDefinitions[i],
                                          static_cast<int32_t>(sizeof(VDXFilterDefinition)));

    // version carries the host's number in and the module's out, so it has to be saved before the
    // next line overwrites it.
    hostApiVersion = version;
    version = VIRTUALDUB_FILTERDEF_VERSION;
    compatibility = VIRTUALDUB_FILTERDEF_COMPATIBLE_COPYCTOR;
    return 0;
}

extern "C" void VirtualdubFilterModuleDeinit(VDXFilterModule*,
                                             const VDXFilterFunctions* functions) {
    using namespace zelquin;
    if (registeredFilters == nullptr) return;
    const bool canRemove = functions != nullptr && functions->removeFilter != nullptr;
    // Removes in the reverse order of registration.
    for (int32_t i = registeredFilterCount - 1; i >= 0; --i)
        if (registeredFilters[i] != nullptr && canRemove)
            functions->removeFilter(registeredFilters[i]);
    delete[] registeredFilters;
    registeredFilters = nullptr;
    registeredFilterCount = 0;
}
