#pragma once

// The requests of the filter and tune stages, made from the command line's options.

#include "filter/FilterRequest.h"
#include "run/Options.h"
#include "tune/TuneRequest.h"

namespace zelquin::cli {

// The filter's settings with the view --view names.
FilterSettings filterSettingsOf(const Options& options);
FilterRequest filterRequestOf(const Options& options);
TuneRequest tuneRequestOf(const Options& options);

}  // namespace zelquin::cli
