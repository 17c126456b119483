#pragma once

// `zelquin --tune`: the tuning page's server on 127.0.0.1, until Ctrl-C or the page's
// "done" button.

#include "tune/TuneRequest.h"

namespace zelquin::cli {

// Serves the page for request.input; prints its address on stdout first and the command
// line of the last settings at the end. Returns the exit status.
int runTuneServer(const TuneRequest& request);

}  // namespace zelquin::cli
