#pragma once

// Small helpers shared by the decoder and the writers on FFmpeg's libraries.

#include <cstring>
#include <memory>
#include <string>

struct AVFrame;

extern "C" {
#include <libavutil/pixfmt.h>
}

namespace zelquin::cli {

// FFmpeg's text for an error code.
std::string avError(int code);

// True for YUV pictures whose samples span 0..255 (JPEG range): the YUVJ formats, or any
// format tagged full range.
bool isFullRange(AVPixelFormat format, AVColorRange range = AVCOL_RANGE_UNSPECIFIED);

// An FFmpeg colour field (primaries, transfer, matrix, range) as a decoder left it, or
// `unknown` where a damaged stream left a number outside the enum: reading such a number
// as the enum type is undefined, so the field is read as the int it is stored in.
template <class Enum>
Enum knownColourValue(const Enum& field, Enum count, Enum unknown) {
    static_assert(sizeof(Enum) == sizeof(int), "FFmpeg's colour enums are stored as int");
    int raw;
    std::memcpy(&raw, &field, sizeof raw);
    return raw >= 0 && raw < int(count) ? static_cast<Enum>(raw) : unknown;
}

// True for formats with three or more colour components in YUV (not RGB), which need the
// colour-space details set on a conversion.
bool isYuv(AVPixelFormat format);

// A new reference to a picture's buffers (no samples are copied), freed with the last owner.
std::shared_ptr<const AVFrame> sharePicture(const AVFrame& picture);

// Quietens FFmpeg's own log, or lets it speak at its info level.
void setMediaLogVerbose(bool verbose);

}  // namespace zelquin::cli
