#pragma once

// Warnings about a run's options, one line each, shown before the first frame (the run goes
// ahead): options that are accepted but cannot do what they seem to ask.

#include <string>
#include <vector>

#include "program/Options.h"

namespace zelquin::cli {

// The filter's setting warnings, then the run's own. inputIsVideo: the input is one video
// file (not photos), where --fps has nothing to set.
std::vector<std::string> runWarnings(const Options& options, bool inputIsVideo);

}  // namespace zelquin::cli
