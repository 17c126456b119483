#pragma once

// Loading a module file at run time: the one OS-specific part of the harness.

#include <string>

#include "Harness.h"

namespace zelquin::harness::detail {

class ModuleFile {
public:
    // Loads the file and looks up both entry points; HarnessError when either fails.
    explicit ModuleFile(const std::string& path);
    ~ModuleFile();  // unloads the file
    ModuleFile(const ModuleFile&) = delete;
    ModuleFile& operator=(const ModuleFile&) = delete;

    ModuleEntryPoints entryPoints() const { return entryPoints_; }

private:
    void* library_ = nullptr;
    ModuleEntryPoints entryPoints_;
};

}  // namespace zelquin::harness::detail
