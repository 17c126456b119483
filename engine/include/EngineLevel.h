#pragma once

#include <cstdint>

namespace zelquin {

// The engine's code paths, lowest first. Reference is the plain statement of every output
// byte; each higher level must give the same bytes. A level runs only where the CPU has
// what it needs, and a frame whose quantities a fast path does not handle runs on the
// reference whatever the level.
enum class EngineLevel : int32_t {
    Reference = 0,  // engine/reference: one search per pixel, never tuned
    Scalar = 1,     // the fast algorithm in portable C++
    Avx2 = 2,       // the fast algorithm with AVX2 row kernels
};

inline constexpr int32_t kEngineLevelCount = 3;

// The highest level there is (a new level is one more entry above): the cap that lowers
// nothing.
inline constexpr EngineLevel kHighestEngineLevel = static_cast<EngineLevel>(kEngineLevelCount - 1);

// The two code paths: the reference passes, or the fast passes with the row kernels of an
// instruction-set level.
inline bool isFastLevel(EngineLevel level) { return level > EngineLevel::Reference; }

// "reference", "scalar", "avx2".
const char* engineLevelName(EngineLevel level);
// Reads a level name as engineLevelName writes it; false for anything else.
bool parseEngineLevel(const char* text, EngineLevel* level);

// The highest level this CPU and operating system run, detected once per process.
EngineLevel cpuEngineLevel();

// The level an engine without a cap of its own (Engine::setLevelCap) asks for: the highest
// the CPU runs, lowered by the environment variable ZELQUIN_ENGINE (a level name, read
// once; for tests, benchmarks and bug reports). Thread-safe.
EngineLevel configuredEngineLevel();

}  // namespace zelquin
