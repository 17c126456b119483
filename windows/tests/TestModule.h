#pragma once

#include <memory>

#include "Harness.h"
#include "TestOptions.h"
#include "ZelquinFilter.h"

namespace zelquin::wintest {

// The module file under test, loaded and entered, its instances configured through the
// ZelquinFilter declaration this program is compiled with.
inline std::unique_ptr<harness::Module> openTestModule() {
    return harness::Module::openFile(testOptions().modulePath, {.settingsOf = &settingsOf});
}

}  // namespace zelquin::wintest
