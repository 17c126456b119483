#pragma once

// The requests of the filter and tune stages, made from the command line's options.

#include "filter/FilterRequest.h"
#include "program/Options.h"
#include "tune/TuneRequest.h"

namespace zelquin::cli {

FilterRequest filterRequestOf(const Options& options);
TuneRequest tuneRequestOf(const Options& options);

}  // namespace zelquin::cli
