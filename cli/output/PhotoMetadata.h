#pragma once

// What a repaired photo keeps of the photo it was made from: the ICC profile and the EXIF
// block (capture time, camera, lens, orientation as stored), on libexiv2. Nothing is added
// where the input had none.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Exiv2 {
class ExifData;
}

namespace zelquin::cli {

struct PhotoMetadata {
    std::vector<uint8_t> icc;
    // Without the tags that describe the input file's own layout (strips, compression,
    // sample sizes ...) or its thumbnail, which would show the unrepaired photo.
    std::shared_ptr<const Exiv2::ExifData> exif;

    bool empty() const;
};

// The metadata of a JPEG, PNG or TIFF file; empty for files without any, or that libexiv2
// cannot read.
PhotoMetadata readPhotoMetadata(const std::string& path);

// The largest ICC profile an image named `formatName` holds: JPEG's 255 APP2 segments of
// 65,496 bytes as libexiv2 writes them (16,701,479 bytes); no limit for PNG and TIFF.
size_t maxProfileBytes(const std::string& formatName);

// Writes the metadata into an encoded JPEG, PNG or TIFF image in memory: JPEG in APP1/APP2,
// PNG as eXIf and iCCP chunks, TIFF as tags; a profile larger than the format holds is
// left out. `formatName` names the image in messages.
void addPhotoMetadata(std::vector<uint8_t>& image, const PhotoMetadata& metadata, const std::string& formatName);

}  // namespace zelquin::cli
