// The host side of one module: entry and exit, and the definition it registered.

#include <string>

#include "HostInternals.h"
#include "ModuleFile.h"

namespace zelquin::harness {

Module::Module(ModuleEntryPoints entryPoints, HostOptions options)
    : entryPoints_(entryPoints),
      options_(options),
      handle_(std::make_unique<Handle>(Handle{this})) {
    HostTable::install(functions_);
}

// The module has to own the file for as long as it lives, since unloading the file would leave
// entryPoints_ pointing at code that is no longer mapped. Nothing is entered yet.
std::unique_ptr<Module> Module::load(const std::string& path, HostOptions options) {
    auto file = std::make_unique<detail::ModuleFile>(path);
    auto module = std::make_unique<Module>(file->entryPoints(), options);
    module->file_ = std::move(file);
    return module;
}

namespace {

// Holding the module by value means a throw destroys it here. After a failed entry entered_ is
// false and the destructor skips exit; an entry that succeeded but registered nothing is exited
// first.
std::unique_ptr<Module> enterOrThrow(std::unique_ptr<Module> module) {
    const int32_t result = module->enter();
    if (result != 0)
        throw HarnessError("module entry failed with result " + std::to_string(result));
    (void)module->definition();  // throws when nothing was registered
    return module;
}

}  // namespace

std::unique_ptr<Module> Module::open(ModuleEntryPoints entryPoints, HostOptions options) {
    return enterOrThrow(std::make_unique<Module>(entryPoints, options));
}

std::unique_ptr<Module> Module::openFile(const std::string& path, HostOptions options) {
    return enterOrThrow(load(path, options));
}

Module::~Module() {
    if (entered_) exit();
    {
        std::lock_guard<std::mutex> lock(detail::registryMutex());
        // The registry is keyed by the address of each registration's copy, so the keys have to go
        // before the copies do.
        for (const auto& registration : registrations_) detail::handleRegistry().erase(&registration->copy);
    }
    // Unloaded last, because exit() above still calls into the file's code. It is null for a
    // module opened from bare entry points.
    file_.reset();
}

int32_t Module::enter() {
    if (entryPoints_.init == nullptr) throw HarnessError("the module has no entry function");
    // As the real host: a module that cannot be exited is refused before it is entered.
    if (entryPoints_.deinit == nullptr) throw HarnessError("the module has no exit function");
    // Set again on every entry, because init takes both by reference and may overwrite them.
    version_ = options_.hostVersion;
    compatibility_ = options_.hostCompatibility;
    // Marks where this entry's registrations begin: with two already held, definition() needs a
    // third and returns index 2.
    entryRegistrations_ = registrations_.size();
    detail::LogScope scope(log_);
    const int32_t result = entryPoints_.init(handle(), &functions_, version_, compatibility_);
    entered_ = result == 0;
    return result;
}

void Module::exit() {
    if (entryPoints_.deinit == nullptr) throw HarnessError("the module has no exit function");
    detail::LogScope scope(log_);
    entryPoints_.deinit(handle(), &functions_);
    entered_ = false;
}

const VDXFilterDefinition& Module::definition() const {
    if (registrations_.size() <= entryRegistrations_)
        throw HarnessError("the module registered no filter definition");
    return registrations_[entryRegistrations_]->copy;
}

VDXFilterModule* Module::handle() const {
    return reinterpret_cast<VDXFilterModule*>(handle_.get());
}

}  // namespace zelquin::harness
