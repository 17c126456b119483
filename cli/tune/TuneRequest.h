#pragma once

// What `zelquin --tune` is asked: the clip, the filter as a run would have it, the output
// options the page's command line carries, and the server's own options.

#include <cstdint>
#include <optional>
#include <string>

#include "filter/FilterRequest.h"
#include "support/Rational.h"

namespace zelquin::cli {

struct TuneRequest {
    FilterRequest filter;
    std::string input;
    std::string output;           // the command line's output, empty for a name beside the input
    Rational sequenceFps{25, 1};  // --fps: the frame rate of photo-sequence input
    bool sequenceFpsGiven = false;
    int depth = 0;                // --depth, 0 for the input's own
    std::string codec;            // --codec, empty for the default
    std::optional<int> crf;       // --crf
    std::string frames;           // --frames as given, empty for the whole clip
    std::optional<int64_t> startNumber;  // --start-number
    bool overwrite = false;
    int port = 0;                 // --port, 0 for a free port
    bool openBrowser = false;     // --open
    bool quiet = false;
};

}  // namespace zelquin::cli
