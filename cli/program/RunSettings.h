#pragma once

// The settings of a run as the report lists them: the filter's four settings, the view,
// the depth and every option beyond the plug-in that shapes the output (the option table
// says which), a file's name or null where one is not given.

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "program/Options.h"

namespace zelquin::cli {

nlohmann::ordered_json runSettings(const Options& options);

// The key of an option in the settings: "--max-marked" is "max_marked".
std::string settingKey(std::string_view optionName);

}  // namespace zelquin::cli
