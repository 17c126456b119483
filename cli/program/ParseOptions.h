#pragma once

// The command line read into Options.

#include <string>

#include "run/Options.h"

namespace zelquin::cli {

// Parses argv (without checking the files); UsageError with a one-line reason.
Options parseOptions(int argc, const char* const* argv);

// The --help text, made from the option table, within 80 columns.
std::string usageText();

}  // namespace zelquin::cli
