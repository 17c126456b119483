#pragma once

#include <cstdint>
#include <memory>

#include "input/MediaReader.h"
#include "run/Options.h"
#include "support/Threads.h"

namespace zelquin::cli {

// The input's reader, as every run reads it: a signal stops its blocking reads, and it
// decodes and converts on the run's threads.
std::unique_ptr<MediaReader> openReader(const Options& options, const ThreadPlan& threads);

// The clip's length, for a message: exact where the reader's index knows it, else counted
// by decoding to the end. (A window entered past the end knows only where it was entered.)
int64_t clipLength(const Options& options, const ThreadPlan& threads);

}  // namespace zelquin::cli
