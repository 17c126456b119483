#pragma once

// The still-image formats the tool reads from photo folders and writes (.png, .tif, .tiff,
// .jpg, .jpeg): one table for both directions.

#include <string>

extern "C" {
#include <libavcodec/codec_id.h>
#include <libavutil/pixfmt.h>
}

namespace zelquin::cli {

struct ImageFormat {
    const char* extension;      // lower case, with the dot
    AVCodecID codec;            // the encoder that writes it
    AVPixelFormat pixelFormat;  // what the encoder is given
    AVPixelFormat deepPixelFormat;  // the same for frames of 16-bit samples
};

// The format named by the file name's extension (any case); nullptr for other names.
const ImageFormat* findImageFormat(const std::string& name);

// True when FFmpeg can write a still image for this file name (.png, .tif, .tiff, .jpg, .jpeg).
bool isImageName(const std::string& name);

// The extension of a file name in lower case, with its dot ("" without one).
std::string lowerExtension(const std::string& name);

}  // namespace zelquin::cli
