#pragma once

// What an ICC profile says about its colours, as far as a video can carry them: a video is
// tagged BT.709 (the sRGB primaries), so a photo profile with other primaries (Adobe RGB,
// Display P3, ProPhoto) or another colour model is lost on the way.

#include <cstdint>
#include <vector>

namespace zelquin::cli {

// True when the profile is an RGB profile whose red, green and blue colorants are those of
// sRGB and BT.709 (within 0.002 in D50 XYZ, as sRGB profiles from different makers differ).
bool hasBt709Primaries(const std::vector<uint8_t>& icc);

}  // namespace zelquin::cli
