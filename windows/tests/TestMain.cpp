// main() of the Windows test programs: GoogleTest plus the options of TestOptions.h.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include "TestOptions.h"

namespace zelquin::wintest {
namespace {
TestOptions options;
}
const TestOptions& testOptions() { return options; }
}  // namespace zelquin::wintest

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    auto& options = zelquin::wintest::options;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        auto take = [arg](const char* prefix, std::string& into) {
            const size_t length = std::strlen(prefix);
            if (std::strncmp(arg, prefix, length) != 0) return false;
            into = arg + length;
            return true;
        };
        if (!take("--module=", options.modulePath) && !take("--reference=", options.referenceDir) &&
            !take("--screenshot=", options.screenshotPath)) {
            std::fprintf(stderr, "unknown option %s\n", arg);
            return 2;
        }
    }
    if (options.modulePath.empty()) {
        std::fprintf(stderr, "missing --module=<path of the module>\n");
        return 2;
    }
    return RUN_ALL_TESTS();
}
