#pragma once

// Encoding of BGRX frames into a video file, on FFmpeg's libraries.

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "input/MediaReader.h"
#include "frames/Frame.h"

namespace zelquin::cli {

struct EncoderOptions {
    std::string codec;       // an FFmpeg encoder name; empty picks H.264 where the container allows
    std::optional<int> crf;  // quality for H.264/H.265 (lower is better)
    int threads = 0;            // the encoder's threads, 0 for FFmpeg's choice
    int conversionThreads = 1;  // the colour conversion's threads
    // Bits a sample of the source. Above 8 the frames come deep (16-bit samples) and are
    // written as deep as the encoder holds (H.265 at 10 bits; H.264 stays 8-bit), and an
    // empty codec picks H.265 where the container allows.
    int sourceDepth = 8;
    // Tags for the container (a range's description, for joining its parts).
    std::vector<std::pair<std::string, std::string>> metadata;
    // A video file whose audio streams are copied into the output (where its container
    // holds them), or empty for none.
    std::string audioFrom;
    // The frames written are a range that starts after the clip's first frame: the audio
    // starts at the first frame's time (that before it belongs to the ranges before).
    bool audioFromFirstFrame = false;
};

// Encodes a video into file `path`, with the container chosen from the name `formatName`
// (the final output name, as the file itself may be a temporary). The writer's bitDepth()
// tells the depth it writes.
std::unique_ptr<FrameSink> openVideoWriter(const std::string& path, const std::string& formatName,
                                           const ClipInfo& clip, const EncoderOptions& options);

}  // namespace zelquin::cli
