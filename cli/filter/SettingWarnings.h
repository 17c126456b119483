#pragma once

// Warnings about settings, one line each, shown before the first frame (the run goes ahead):
// settings that are accepted but cannot do what they seem to ask, and settings that make
// the run far slower than the defaults.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "FilterSettings.h"

namespace zelquin::cli {

// The warnings about the filter's own settings.
std::vector<std::string> settingWarnings(const FilterSettings& settings);

// Settings whose frames cost at least this many times the defaults' get a warning.
inline constexpr double kSlowSettingsFactor = 30.0;

// The warning, once the frame size is known, when the engine's estimate of a frame's work
// with these settings is far above that of the defaults (on the path each takes at the
// configured engine level); nothing otherwise.
std::optional<std::string> slowSettingsWarning(const FilterSettings& settings, int32_t width, int32_t height);

}  // namespace zelquin::cli
