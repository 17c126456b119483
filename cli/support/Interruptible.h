#pragma once

// Runs work that cannot poll for a stop signal itself (one picture decoded inside FFmpeg)
// so that the caller can still stop within a fraction of a second.

#include <functional>

namespace zelquin::cli {

// Runs `work` on a thread of its own and waits for it, checking `stop` every 50 ms. When
// `stop` turns true first, throws Error("interrupted") at once and leaves the work to run
// on, detached, until the process ends (its result is dropped); the work must then own
// everything it touches. An exception of the work is rethrown here.
void runInterruptibly(const std::function<void()>& work, bool (*stop)());

}  // namespace zelquin::cli
