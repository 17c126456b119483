#pragma once

// Warnings about a run's options, one line each, shown before the first frame (the run goes
// ahead): options that are accepted but cannot do what they seem to ask.

#include <cstdint>
#include <string>
#include <vector>

#include "FilterSettings.h"
#include "input/ClipInfo.h"
#include "input/PhotoHeaders.h"
#include "run/Options.h"

namespace zelquin::cli {

// The filter's setting warnings, then the run's own. inputIsVideo: the input is one video
// file (not photos), where --fps has nothing to set.
std::vector<std::string> runWarnings(const Options& options, bool inputIsVideo);

// Said before the first frame, unless quiet.
void warnOfSlowSettings(const FilterSettings& settings, int32_t width, int32_t height, bool quiet);

// A video is tagged BT.709: a photo profile with other primaries (Adobe RGB, Display P3)
// does not go with it. Said once, for the first photo.
void warnOfLostProfile(const std::string& photo);

// One warning line, before the first frame, when some photo's ICC profile is larger than
// the output images hold: those are written without it.
void warnOfDroppedProfiles(const std::vector<std::string>& files, const std::vector<PhotoHeader>& headers,
                           const std::string& formatName);

// One warning line, before the first frame, when the output holds fewer bits a sample than
// --depth 16 asks for or than a deep input has (--depth 8 asks for 8, and gets them).
void warnOfDepthLoss(const Options& options, const ClipInfo& info, bool deep, int written);

}  // namespace zelquin::cli
