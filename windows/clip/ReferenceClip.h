#pragma once

// A deterministic generated clip and a table of settings, run through a filter module by
// the harness. The native reference program runs them through the Linux build and writes the
// output; the Windows suite runs them through TarvikZelquin_64bit.vdf and compares byte for byte.

#include <cstdint>
#include <string>
#include <vector>

#include "FilterSettings.h"
#include "Harness.h"

namespace zelquin::clip {

struct ClipLayout {
    const char* name;
    harness::RowOrder order;
    int32_t paddingBytes;
};

// Bottom-up with padded rows, as the host delivers frames, and plain top-down rows.
extern const ClipLayout kLayouts[2];

struct ClipCase {
    const char* name;
    FilterSettings settings;
};

// Every view, the values that act as None, and radii and thresholds at their edges.
extern const std::vector<ClipCase> kCases;

// Settings whose text has decimal ties, signed zeros, huge values and non-numbers.
extern const std::vector<FilterSettings> kSettingTextCases;

// The clip: a textured sky with a static tower, a dark bird crossing it, a bright speckle
// in each frame; the fourth byte of every pixel and every padding byte set to known values.
std::vector<harness::FrameBuffer> makeClip(const ClipLayout& layout);

// Every output frame of the clip through the module with these settings: the frames'
// buffers in memory order, padding included, one after the other.
std::vector<uint8_t> runCase(harness::Module& module, const ClipCase& clipCase,
                             const ClipLayout& layout);

// The settings text of each of kSettingTextCases, one per line.
std::string settingTexts(harness::Module& module);

std::string outputFileName(const ClipCase& clipCase, const ClipLayout& layout);
inline const char* kSettingTextFileName = "setting-texts.txt";

}  // namespace zelquin::clip
