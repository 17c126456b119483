#pragma once

// The video encoders --codec can use with this build of FFmpeg, for the shell completions
// and the manual page.

#include <string>
#include <vector>

namespace zelquin::cli {

// The encoders of a list known to work with the tool that this FFmpeg has and that a usual
// container (Matroska, QuickTime, MP4, AVI) holds, most common first.
std::vector<std::string> workingVideoEncoders();

}  // namespace zelquin::cli
