#pragma once

// What the harness's parts share inside it: the host's function table, the module a handle
// stands for, and the log of the module the harness is calling into.

#include <map>
#include <mutex>

#include "Harness.h"

namespace zelquin::harness {

// The module handle given to the module: it leads back to the host's Module.
struct Module::Handle {
    Module* owner;
};

struct Module::Registration {
    VDXFilterDefinition copy{};  // the host's copy of the definition: the handle points here
};

// The host's function table (add-filter, remove-filter, Except, ...), for Module to install.
// A friend of Module: add-filter records into the registering module.
struct HostTable {
    static void install(VDXFilterFunctions& functions);
    static VDXFilterDefinition* addFilter(VDXFilterModule* module, VDXFilterDefinition* definition, int32_t size);
    static void removeFilter(VDXFilterDefinition* handle);
};

namespace detail {

// The log of the module the harness is calling into on this thread, for the table functions
// that carry no module argument.
HostLog*& currentLog();

// Makes `log` the current log for the scope's lifetime.
class LogScope {
public:
    explicit LogScope(HostLog& log) : previous_(currentLog()) { currentLog() = &log; }
    ~LogScope() { currentLog() = previous_; }
    LogScope(const LogScope&) = delete;
    LogScope& operator=(const LogScope&) = delete;

private:
    HostLog* previous_;
};

// Live definition handles and the module that registered each, for remove-filter; guarded
// by registryMutex().
std::mutex& registryMutex();
std::map<const VDXFilterDefinition*, Module*>& handleRegistry();

// Runs a callback at which the host catches its own failure (HostFailure raised through the
// function table), with `log` current.
template <typename Call>
HostCallResult guardedHostCall(HostLog& log, Call&& call) {
    HostCallResult outcome;
    LogScope scope(log);
    try {
        outcome.result = call();
    } catch (const HostFailure& failure) {
        outcome.result = 0;
        outcome.failed = true;
        outcome.outOfMemory = failure.outOfMemory();
        outcome.message = failure.what();
    }
    return outcome;
}

}  // namespace detail
}  // namespace zelquin::harness
