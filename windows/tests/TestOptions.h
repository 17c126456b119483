#pragma once

#include <string>

namespace zelquin::wintest {

// Command-line options of the Windows test programs (after GoogleTest took its own).
struct TestOptions {
    std::string modulePath;     // --module=<path of TarvikZelquin_64bit.vdf>
    std::string referenceDir;   // --reference=<folder written by the native reference program>
    std::string screenshotPath; // --screenshot=<PNG file to write, a path outside Wine>
    std::string engineLevel;    // --engine-level=<the ZELQUIN_ENGINE level this run forces>
};

const TestOptions& testOptions();

}  // namespace zelquin::wintest
