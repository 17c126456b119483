#pragma once

// Frames as the command line names them: a number counted from 0, or a time after the
// first frame (00:01:12.5, 1:12.5, 72.5s), which stands for the frame shown at that time.

#include <cstdint>
#include <optional>
#include <string>

#include "input/FrameInterval.h"

namespace zelquin::cli {

class MediaReader;

struct FramePosition {
    int64_t frame = 0;     // the number, when not a time
    bool isTime = false;
    int64_t timeNum = 0;   // the time in seconds, timeNum / timeDen
    int64_t timeDen = 1;

    // "12", or the time as given ("12.5s").
    std::string text;
};

// An inclusive range of frames; a missing end is the clip's start or its end.
struct FrameRangeText {
    std::optional<FramePosition> first;
    std::optional<FramePosition> last;
    std::string text;
};

// UsageError naming `option` when the text is neither a frame number nor a time.
FramePosition parseFramePosition(const std::string& option, const std::string& text);
// "A-B", "A-" or "-B"; numbers A > B are refused here, times once the clip is known.
FrameRangeText parseFrameRange(const std::string& option, const std::string& text);

// The frame number a position names in this clip (a time: the frame shown then).
int64_t frameNumberOf(const FramePosition& position, MediaReader& reader);

// Resolves --frames against the clip, refusing (Error) a range that is empty, reversed or
// outside the clip. frameCount is the clip's exact length, or -1 where only reading it to
// the end tells: the last frame is then checked as the run reaches it, and an open end is
// INT64_MAX.
FrameInterval resolveFrameRange(const FrameRangeText& range, MediaReader& reader, int64_t frameCount);

}  // namespace zelquin::cli
