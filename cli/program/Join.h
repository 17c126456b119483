#pragma once

#include <cstdint>

#include "program/Options.h"

namespace zelquin::cli {

struct JoinSummary {
    int64_t parts = 0;
    int64_t frames = 0;  // packets copied
};

// zelquin --join: the video parts of one split run, in the order given, copied packet by
// packet (nothing is decoded or encoded) into one video, with their audio (each part holds
// its own stretch of it). Refused unless the parts are consecutive ranges that cover the
// clip, of one input, with the same settings, codec and audio streams, each holding every
// frame of its range.
JoinSummary joinParts(const Options& options);

}  // namespace zelquin::cli
