#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "FilterSettings.h"

namespace zelquin::bench {

// A frame size and a named setting of the benchmark tables.
struct SizeCase {
    const char* name;
    int32_t width, height;
};

struct SettingsCase {
    const char* name;
    FilterSettings settings;
};

// The filter's settings with other radii (threshold and view at their defaults).
inline FilterSettings withRadii(float search, float padding, float blend) {
    FilterSettings s;
    s.searchRadius = search;
    s.paddingRadius = padding;
    s.blendRadius = blend;
    return s;
}

// An 8-bit RGB photo, row after row.
struct Photo {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> rgb;
};

// Decodes a baseline or progressive JPEG; throws std::runtime_error when it cannot.
Photo loadJpeg(const std::string& path);

// Three consecutive 32-bit frames (B, G, R, X) of made-up time-lapse footage: the photo
// scaled to cover width x height, drifting slowly from frame to frame, a little sensor
// noise in every frame, and a flock of small dark birds that move far between frames.
struct FrameTriple {
    int32_t width = 0;
    int32_t height = 0;
    ptrdiff_t pitch = 0;
    std::vector<uint8_t> previous, current, next;
};

FrameTriple makeFrameTriple(const Photo& sky, int32_t width, int32_t height);

// Worst cases for the detection: every pixel changed (the current frame is the previous
// one upside down, as at a cut), and three frames of independent random colours.
FrameTriple cutOf(FrameTriple frames);
FrameTriple noiseOf(FrameTriple frames);

}  // namespace zelquin::bench
