#pragma once

// The settings of a run as the report lists them: the filter's four settings, the view,
// and every option beyond the plug-in.

#include <nlohmann/json.hpp>

#include "run/Options.h"

namespace zelquin::cli {

nlohmann::ordered_json runSettings(const Options& options);

}  // namespace zelquin::cli
