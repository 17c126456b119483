/*
 * Loads a module's shared library, resolves its entry and exit functions by name and unloads it
 * again on destruction. Four small helpers with the same signatures on Windows and elsewhere hide
 * the system calls, so the class itself has no platform branches. The entry points are valid only
 * while the ModuleFile exists.
 */
#include "ModuleFile.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace zelquin::harness::detail {

namespace {

constexpr const char* kInitName = "VirtualdubFilterModuleInit2";
constexpr const char* kDeinitName = "VirtualdubFilterModuleDeinit";

#if defined(_WIN32)

void* openLibrary(const std::string& path) { return LoadLibraryA(path.c_str()); }

void* findSymbol(void* library, const char* name) {
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
}

void closeLibrary(void* library) { FreeLibrary(static_cast<HMODULE>(library)); }

std::string lastError() { return "error " + std::to_string(GetLastError()); }

#else

// RTLD_NOW makes an unresolved symbol fail here rather than at a later call; RTLD_LOCAL keeps the
// module's symbols from serving libraries loaded afterwards.
void* openLibrary(const std::string& path) { return dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL); }

void* findSymbol(void* library, const char* name) { return dlsym(library, name); }

void closeLibrary(void* library) { dlclose(library); }

std::string lastError() {
    const char* text = dlerror();
    return text != nullptr ? text : "unknown error";
}

#endif

}  // namespace

ModuleFile::ModuleFile(const std::string& path) {
    library_ = openLibrary(path);
    if (library_ == nullptr) throw HarnessError("cannot load module " + path + ": " + lastError());
    void* init = findSymbol(library_, kInitName);
    void* deinit = findSymbol(library_, kDeinitName);
    if (init == nullptr || deinit == nullptr) {
        // The destructor does not run when the constructor throws, so the library is closed by
        // hand.
        closeLibrary(library_);
        throw HarnessError("module " + path + " does not export " + kInitName + " and " +
                           kDeinitName);
    }
    entryPoints_.init = reinterpret_cast<VDXFilterModuleInitProc>(init);
    entryPoints_.deinit = reinterpret_cast<VDXFilterModuleDeinitProc>(deinit);
}

ModuleFile::~ModuleFile() { closeLibrary(library_); }

}  // namespace zelquin::harness::detail
