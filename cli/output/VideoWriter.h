#pragma once

// Encoding of BGRX frames into a video file, on FFmpeg's libraries.

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "frames/Frame.h"
#include "frames/FramePool.h"
#include "input/ClipInfo.h"
#include "output/EncoderOptions.h"

namespace zelquin::cli {

// Encodes a video into file `path`, with the container chosen from the name `formatName`
// (the final output name, as the file itself may be a temporary). The writer's bitDepth()
// tells the depth it writes. handBack (when given): where each frame's buffer goes as soon
// as its picture is made, before the encoder takes it (an encoder may hold the call while
// its frame threads catch up, and a 4K deep frame is 66 MB); the frame is left without.
std::unique_ptr<FrameSink> openVideoWriter(const std::string& path, const std::string& formatName,
                                           const ClipInfo& clip, const EncoderOptions& options,
                                           FramePool* handBack = nullptr);

}  // namespace zelquin::cli
