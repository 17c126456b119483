#pragma once

// Whether this target has the x86 row kernels: the one condition that both the CPU check
// (EngineLevel.cpp) and the kernels (fast/*Avx2.cpp) compile under, so a level is reported
// only where its kernels exist.
#if defined(__x86_64__)
#define ZELQUIN_X86_KERNELS 1
#else
#define ZELQUIN_X86_KERNELS 0
#endif
