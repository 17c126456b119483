#pragma once

// Settings that are accepted but cannot do what they seem to ask: one line each, shown
// before the run as a warning (the run goes ahead).

#include <string>
#include <vector>

#include "program/Options.h"

namespace zelquin::cli {

// inputIsVideo: the input is one video file (not photos), where --fps has nothing to set.
std::vector<std::string> settingWarnings(const Options& options, bool inputIsVideo);

}  // namespace zelquin::cli
