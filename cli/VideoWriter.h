#pragma once

// Encoding of BGRX frames into a video file, on FFmpeg's libraries.

#include <memory>
#include <optional>
#include <string>

#include "Decoder.h"
#include "Frame.h"

namespace zelquin::cli {

struct EncoderOptions {
    std::string codec;       // an FFmpeg encoder name; empty picks H.264 where the container allows
    std::optional<int> crf;  // quality for H.264/H.265 (lower is better)
    int threads = 0;            // the encoder's threads, 0 for FFmpeg's choice
    int conversionThreads = 1;  // the colour conversion's threads
};

// Encodes a video into file `path`, with the container chosen from the name `formatName`
// (the final output name, as the file itself may be a temporary).
std::unique_ptr<FrameSink> openVideoWriter(const std::string& path, const std::string& formatName,
                                           const ClipInfo& clip, const EncoderOptions& options);

}  // namespace zelquin::cli
