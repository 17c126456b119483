#pragma once

#include <vector>

#include "win32/DialogTesting.h"

namespace zelquin::fuzz {

// The compiled dialog template (ZELQUIN_DIALOG_RES, set by the build), read once; empty when
// the build named none or it cannot be read. Fuzzers register it again after every reset.
inline const std::vector<win32layer::Resource>& compiledDialogTemplate() {
    static const std::vector<win32layer::Resource> resources = [] {
        std::vector<win32layer::Resource> read;
#ifdef ZELQUIN_DIALOG_RES
        if (!win32layer::readResourceFile(ZELQUIN_DIALOG_RES, read)) read.clear();
#endif
        return read;
    }();
    return resources;
}

}  // namespace zelquin::fuzz
