// The host's function table: what the module calls back through VDXFilterFunctions.

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "HostInternals.h"

namespace zelquin::harness {

namespace detail {

// Supplies the callbacks a module reaches through VDXFilterFunctions and records how it uses them.
// install fills the table; addFilter finds its Module through the handle it is given, keeps a copy
// of the definition there and enters that copy's address in the registry, which removeFilter
// searches later. Callbacks without a module argument write to the thread's current log, set by
// LogScope. The two Except functions leave by throwing HostFailure, which guardedHostCall turns
// into a result.
HostLog*& currentLog() {
    // One slot per thread, so calls on different threads log apart. It is null outside any
    // LogScope, hence the checks before each use.
    thread_local HostLog* log = nullptr;
    return log;
}

std::mutex& registryMutex() {
    static std::mutex mutex;
    return mutex;
}

std::map<const VDXFilterDefinition*, Module*>& handleRegistry() {
    static std::map<const VDXFilterDefinition*, Module*> registry;
    return registry;
}

}  // namespace detail

namespace {

int fakeBitmapVtable = 0;

bool isFPUEnabled() { return true; }
bool isMMXEnabled() { return true; }
void InitVTables(VDXFilterVTbls* tables) {
    if (tables != nullptr) tables->pvtblVBitmap = &fakeBitmapVtable;
}

[[noreturn]] void ExceptOutOfMemory() {
    if (detail::currentLog() != nullptr) ++detail::currentLog()->outOfMemoryCalls;
    throw HostFailure("Out of memory", true);
}

[[noreturn]] void Except(const char* format, ...) {
    // vsnprintf cuts a longer message to 1023 characters plus the terminator; a null format leaves
    // the text empty.
    char text[1024] = {};
    if (format != nullptr) {
        va_list args;
        va_start(args, format);
        std::vsnprintf(text, sizeof text, format, args);
        va_end(args);
    }
    if (detail::currentLog() != nullptr) detail::currentLog()->exceptMessages.emplace_back(text);
    throw HostFailure(text, false);
}

int32_t getCPUFlags() { return 0x3F; }  // CPUID, FPU, MMX, ISSE, SSE, SSE2

int32_t getHostVersionInfo(char* buffer, int32_t length) {
    if (buffer != nullptr && length > 0)
        std::snprintf(buffer, size_t(length), "Zelquin test host");
    return 1;
}

}  // namespace

VDXFilterDefinition* HostTable::addFilter(VDXFilterModule* module, VDXFilterDefinition* definition,
                                      int32_t size) {
    Module* owner =
        module != nullptr ? reinterpret_cast<Module::Handle*>(module)->owner : nullptr;
    if (owner == nullptr) return nullptr;
    auto registration = std::make_unique<Module::Registration>();
    // The host copies as much of the record as both sides know and zero-fills the rest.
    if (definition != nullptr && size > 0)
        std::memcpy(&registration->copy, definition,
                    std::min<size_t>(size_t(size), sizeof(VDXFilterDefinition)));
    registration->copy._module = module;
    VDXFilterDefinition* handle =
        owner->options_.addFilterReturnsNull ? nullptr : &registration->copy;
    // Logged even when the option forces a null handle. In that case the registration is freed on
    // return and the registry stays untouched.
    owner->log_.addFilterCalls.push_back(AddFilterCall{module, definition, size, handle});
    if (handle != nullptr) {
        // The handle is an address inside the heap-allocated Registration, so handing over the
        // unique_ptr below does not change it.
        std::lock_guard<std::mutex> lock(detail::registryMutex());
        detail::handleRegistry()[handle] = owner;
        owner->registrations_.push_back(std::move(registration));
    }
    return handle;
}

void HostTable::removeFilter(VDXFilterDefinition* handle) {
    Module* owner = nullptr;
    {
        std::lock_guard<std::mutex> lock(detail::registryMutex());
        auto found = detail::handleRegistry().find(handle);
        if (found != detail::handleRegistry().end()) owner = found->second;
    }
    // Like the real host, removal changes nothing; it is only recorded.
    HostLog* log = owner != nullptr ? &owner->log_ : detail::currentLog();
    // An unregistered handle falls back to the thread's current log; with neither, the call leaves
    // no record.
    if (log != nullptr) log->removeFilterCalls.push_back(handle);
}

void HostTable::install(VDXFilterFunctions& functions) {
    functions.addFilter = &HostTable::addFilter;
    functions.removeFilter = &HostTable::removeFilter;
    functions.isFPUEnabled = &isFPUEnabled;
    functions.isMMXEnabled = &isMMXEnabled;
    functions.InitVTables = &InitVTables;
    functions.ExceptOutOfMemory = &ExceptOutOfMemory;
    functions.Except = &Except;
    functions.getCPUFlags = &getCPUFlags;
    functions.getHostVersionInfo = &getHostVersionInfo;
}

}  // namespace zelquin::harness
