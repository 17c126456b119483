#include "EngineLevel.h"

#include <cstdlib>
#include <cstring>

#include "CpuFeatures.h"

#if ZELQUIN_X86_KERNELS
#include <cpuid.h>
#endif

namespace zelquin {

namespace {

// Indexed by the value of EngineLevel, so the order must match the enum. Printing and parsing
// share the table.
constexpr const char* kNames[kEngineLevelCount] = {"reference", "scalar", "avx2"};

#if ZELQUIN_X86_KERNELS
// AVX2 needs the instructions (CPUID 7: EBX bit 5) and an operating system that saves the
// YMM registers (OSXSAVE, and XCR0 bits 1 and 2). Plain CPUID, no ifunc: the same code
// runs in the Windows module.
bool cpuHasAvx2() {
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return false;
    const bool osxsave = (ecx & (1u << 27)) != 0;
    const bool avx = (ecx & (1u << 28)) != 0;
    // Must come before xgetbv, which raises an invalid-opcode fault where the system has not
    // enabled OSXSAVE.
    if (!osxsave || !avx) return false;
    unsigned xcr0Low = 0, xcr0High = 0;
    __asm__ volatile("xgetbv" : "=a"(xcr0Low), "=d"(xcr0High) : "c"(0));
    // Both bits are required: a value with bit 1 alone gives 2, not 6, and fails.
    if ((xcr0Low & 6u) != 6u) return false;
    // Leaf 7 may be read only if the CPU's highest basic leaf reaches it.
    if (__get_cpuid_max(0, nullptr) < 7) return false;
    __cpuid_count(7, 0, eax, ebx, ecx, edx);
    return (ebx & (1u << 5)) != 0;
}
#else
bool cpuHasAvx2() { return false; }
#endif

EngineLevel detectCpuLevel() { return cpuHasAvx2() ? EngineLevel::Avx2 : EngineLevel::Scalar; }

EngineLevel environmentCap() {
    const char* text = std::getenv("ZELQUIN_ENGINE");
    EngineLevel level = kHighestEngineLevel;
    // An unset, empty or unknown name sets no cap.
    if (text != nullptr && *text != '\0' && parseEngineLevel(text, &level)) return level;
    return kHighestEngineLevel;
}

EngineLevel lowest(EngineLevel a, EngineLevel b) { return a < b ? a : b; }

}  // namespace

const char* engineLevelName(EngineLevel level) {
    const int32_t i = static_cast<int32_t>(level);
    return i >= 0 && i < kEngineLevelCount ? kNames[i] : "unknown";
}

// The match is exact, including case. *level is written only on success, and text must not be
// null.
bool parseEngineLevel(const char* text, EngineLevel* level) {
    for (int32_t i = 0; i < kEngineLevelCount; ++i) {
        if (std::strcmp(text, kNames[i]) == 0) {
            *level = static_cast<EngineLevel>(i);
            return true;
        }
    }
    return false;
}

EngineLevel cpuEngineLevel() {
    static const EngineLevel level = detectCpuLevel();  // thread-safe once
    return level;
}

EngineLevel configuredEngineLevel() {
    static const EngineLevel fromEnvironment = environmentCap();
    return lowest(cpuEngineLevel(), fromEnvironment);
}

}  // namespace zelquin
