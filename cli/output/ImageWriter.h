#pragma once

// Encoding of BGRX frames into still images (PNG, TIFF, JPEG), on FFmpeg's libraries.

#include <cstdint>
#include <string>
#include <vector>

#include "frames/ColourConversion.h"
#include "frames/Frame.h"
#include "input/ImageFormats.h"
#include "output/JpegEncoder.h"

namespace zelquin::cli {

// True when FFmpeg would write the name as one still image (.bmp, .ppm, .tga, ... as well as
// the names isImageName takes), which cannot hold a clip.
bool isSingleImageName(const std::string& name);
// True when the image encoders take a picture of this size.
bool isImageSizeWritable(int64_t width, int64_t height);
// Bits a sample that writeImage writes for frames of this depth into this name (8 or 16).
int imageBitDepth(const std::string& formatName, bool deep);
// Writes one frame (8-bit or deep) as a still image into `path`; the format follows the
// extension of `formatName`, the final name, which messages show. JPEG images are written
// at jpegQuality (libjpeg's 1 to 100) with full chroma.
void writeImage(const Frame& frame, const std::string& path, const std::string& formatName,
                int jpegQuality = kDefaultJpegQuality);

// The bytes of the image file writeImage would write (without photo metadata), in memory;
// compressionLevel is PNG's deflate level; threads, the colour conversion's.
std::vector<uint8_t> encodeImageBytes(const Frame& frame, const std::string& formatName, int compressionLevel = 3,
                                      int threads = 1, int jpegQuality = kDefaultJpegQuality);

// A packed 8-bit RGB picture (rows top-down, without padding) as the bytes of a PNG file:
// no row filter, deflate level 6 (the small pictures of a report).
std::vector<uint8_t> encodeRgbPng(const uint8_t* rgb, int32_t width, int32_t height);

// Writes the frames of a sequence one after another, as writeImage does; keeps its
// conversion picture from one image to the next.
class ImageEncoder {
public:
    explicit ImageEncoder(int jpegQuality = kDefaultJpegQuality) : jpegQuality_(jpegQuality) {}
    // The frame's pixels are rewritten on the way (RGB24 images are packed in place).
    void writeConsuming(Frame& frame, const std::string& path, const std::string& formatName);

private:
    int jpegQuality_;
    FromBgrx converter_;
};

}  // namespace zelquin::cli
