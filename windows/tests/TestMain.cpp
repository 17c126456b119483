// main() of the Windows test programs: GoogleTest plus the options of TestOptions.h.

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <cstring>

#include "TestOptions.h"

namespace zelquin::wintest {
namespace {
TestOptions options;
}
const TestOptions& testOptions() { return options; }
}  // namespace zelquin::wintest

namespace {

// A crash on any thread ends the program at once with a report, instead of waiting for a
// debugger that the test prefix does not start.
LONG WINAPI reportCrash(EXCEPTION_POINTERS* exception) {
    std::fprintf(stderr, "crash: exception 0x%08lx at %p on thread %lu\n",
                 exception->ExceptionRecord->ExceptionCode,
                 exception->ExceptionRecord->ExceptionAddress, GetCurrentThreadId());
    std::fflush(stderr);
    TerminateProcess(GetCurrentProcess(), 3);
    return EXCEPTION_EXECUTE_HANDLER;
}

}  // namespace

int main(int argc, char** argv) {
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
    SetUnhandledExceptionFilter(reportCrash);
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
            !take("--screenshot=", options.screenshotPath) &&
            !take("--engine-level=", options.engineLevel)) {
            std::fprintf(stderr, "unknown option %s\n", arg);
            return 2;
        }
    }
    if (options.modulePath.empty()) {
        std::fprintf(stderr, "missing --module=<path of the module>\n");
        return 2;
    }
    const int result = RUN_ALL_TESTS();
    // The results are out: end here, without the process's exit path. Under Wine a process
    // that ran the module's OpenMP loops from several threads hangs in that path about one
    // time in three, after every test has passed (its static OpenMP runtime waits there for
    // pool threads the exit has already ended).
    std::fflush(stdout);
    std::fflush(stderr);
    TerminateProcess(GetCurrentProcess(), UINT(result));
    return result;
}
