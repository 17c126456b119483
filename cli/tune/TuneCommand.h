#pragma once

// The zelquin command line that renders the clip with the settings found on the tuning page.

#include <string>
#include <vector>

#include "tune/TuneRequest.h"
#include "tune/TuneBackend.h"

namespace zelquin::cli {

// The shortest decimal text that reads back as exactly this float.
std::string exactNumberText(float value);
// The text the plug-in's dialog shows for the value ("%f").
std::string dialogNumberText(float value);
// A word the shell reads back as `text` (quoted only when it needs to be).
std::string shellWord(const std::string& text);

// The arguments, program name first: the options of the tuning run (the input, masks, and
// output options) with the page's settings, each setting only where it differs from the
// default. The output is the command line's own, or else a name beside the input.
std::vector<std::string> tuneCommandWords(const TuneRequest& request, const TuneSettings& settings, bool inputIsSequence);
std::string tuneCommand(const TuneRequest& request, const TuneSettings& settings, bool inputIsSequence);

}  // namespace zelquin::cli
