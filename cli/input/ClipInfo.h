#pragma once

// What a reader knows of its clip once opened.

#include <cstdint>
#include <vector>

#include "frames/ColourTags.h"
#include "support/Rational.h"

namespace zelquin::cli {

struct ClipInfo {
    int32_t width = 0;
    int32_t height = 0;
    Rational timeBase;         // unit of Frame::pts
    Rational frameRate;        // nominal frames per second
    int64_t frameCount = -1;   // exact for sequences, an estimate for videos, -1 if unknown
    bool isSequence = false;
    int sourceDepth = 8;       // bits a colour sample of the (first) decoded picture format
    bool yuvSource = false;    // decoded pictures are YUV
    int pixelFormat = -1;      // a video's decoded picture format (an AVPixelFormat); -1 for photos
    ColourTags colour;         // the video's tags, as its decoder reports them
    std::vector<uint8_t> displayMatrix;  // the video's rotation, carried to the output
    int audioStreams = 0;      // a video file's audio streams (cover pictures not counted)
};

}  // namespace zelquin::cli
