#pragma once

// Small helpers shared by the decoder and the writers on FFmpeg's libraries.

#include <string>

extern "C" {
#include <libavutil/pixfmt.h>
}

namespace zelquin::cli {

// FFmpeg's text for an error code.
std::string avError(int code);

// True for YUV pictures whose samples span 0..255 (JPEG range): the YUVJ formats, or any
// format tagged full range.
bool isFullRange(AVPixelFormat format, AVColorRange range = AVCOL_RANGE_UNSPECIFIED);

// True for formats with three or more colour components in YUV (not RGB), which need the
// colour-space details set on a conversion.
bool isYuv(AVPixelFormat format);

// Quietens FFmpeg's own log, or lets it speak at its info level.
void setMediaLogVerbose(bool verbose);

}  // namespace zelquin::cli
