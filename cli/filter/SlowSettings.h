#pragma once

#include <cstdint>

#include "FilterSettings.h"

namespace zelquin::cli {

// Settings whose frames cost at least this many times the defaults' get a warning.
inline constexpr double kSlowSettingsFactor = 30.0;

// One warning line on stderr, before the first frame, when the engine's estimate of a
// frame's work with these settings is far above that of the defaults (on the path each
// takes at the configured engine level); nothing otherwise, or when quiet.
void warnOfSlowSettings(const FilterSettings& settings, int32_t width, int32_t height, bool quiet);

}  // namespace zelquin::cli
