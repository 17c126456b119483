#include "output/PhotoMetadata.h"

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <mutex>

#include <exiv2/exiv2.hpp>

#include "frames/Frame.h"
#include "input/ImageFormats.h"
#include "support/Exiv2Setup.h"

namespace zelquin::cli {

namespace {

// Tags of IFD0 that describe the file's own image data; the output's encoder writes its own.
bool isLayoutTag(uint16_t tag) {
    static constexpr uint16_t kLayout[] = {
        0x00fe, 0x00ff, 0x0100, 0x0101, 0x0102, 0x0103, 0x0106, 0x010a, 0x0111, 0x0115, 0x0116, 0x0117,
        0x011c, 0x013d, 0x0142, 0x0143, 0x0144, 0x0145, 0x014a, 0x0152, 0x0153, 0x0201, 0x0202, 0x8773,
    };
    return std::find(std::begin(kLayout), std::end(kLayout), tag) != std::end(kLayout);
}

bool keepsTag(const Exiv2::Exifdatum& datum) {
    const std::string group = datum.groupName();
    if (group == "Image") return !isLayoutTag(datum.tag());
    // The thumbnail (IFD1) and the sub-images of TIFF files belong to the input file.
    return group.rfind("Thumbnail", 0) != 0 && group.rfind("SubImage", 0) != 0;
}

uint32_t bigEndian32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

void putBigEndian32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (24 - 8 * i));
}

// A PNG chunk right after IHDR (eXIf must come before IDAT).
void insertPngChunk(std::vector<uint8_t>& png, const char type[4], const std::vector<uint8_t>& data,
                    const std::string& formatName) {
    constexpr size_t kSignature = 8;
    if (png.size() < kSignature + 12 || std::memcmp(png.data() + kSignature + 4, "IHDR", 4) != 0)
        throw Error("cannot add the photo's metadata to " + formatName + " (no PNG header)");
    const size_t afterHeader = kSignature + 12 + bigEndian32(png.data() + kSignature);
    // Length, type, data, and the CRC of type and data.
    std::vector<uint8_t> chunk(12 + data.size());
    putBigEndian32(chunk.data(), uint32_t(data.size()));
    std::memcpy(chunk.data() + 4, type, 4);
    std::copy(data.begin(), data.end(), chunk.begin() + 8);
    putBigEndian32(chunk.data() + 8 + data.size(), uint32_t(crc32(0, chunk.data() + 4, uInt(4 + data.size()))));
    png.insert(png.begin() + ptrdiff_t(afterHeader), chunk.begin(), chunk.end());
}

std::vector<uint8_t> exifBlock(const Exiv2::ExifData& exif) {
    Exiv2::Blob blob;
    Exiv2::ExifParser::encode(blob, Exiv2::littleEndian, exif);
    return std::vector<uint8_t>(blob.begin(), blob.end());
}

}  // namespace

size_t maxProfileBytes(const std::string& formatName) {
    const std::string ext = lowerExtension(formatName);
    // libexiv2 refuses a profile of 255 whole segments (one byte short of them fits).
    if (ext == ".jpg" || ext == ".jpeg") return size_t(255) * 65496 - 1;
    return SIZE_MAX;
}

bool PhotoMetadata::empty() const { return icc.empty() && (!exif || exif->empty()); }

PhotoMetadata readPhotoMetadata(const std::string& path) {
    initialiseExiv2();
    PhotoMetadata metadata;
    try {
        Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(path);
        image->readMetadata();
        if (image->iccProfileDefined()) {
            const Exiv2::DataBuf* icc = image->iccProfile();
            metadata.icc.assign(icc->pData_, icc->pData_ + icc->size_);
        }
        auto exif = std::make_shared<Exiv2::ExifData>();
        for (const Exiv2::Exifdatum& datum : image->exifData())
            if (keepsTag(datum)) exif->add(datum);
        if (!exif->empty()) metadata.exif = std::move(exif);
    } catch (const Exiv2::AnyError&) {
        // A photo whose metadata cannot be read still has its pixels: it is repaired without.
        return {};
    }
    return metadata;
}

void addPhotoMetadata(std::vector<uint8_t>& bytes, const PhotoMetadata& metadata, const std::string& formatName) {
    if (metadata.empty()) return;
    initialiseExiv2();
    const bool png = lowerExtension(formatName) == ".png";
    const bool icc = !metadata.icc.empty() && metadata.icc.size() <= maxProfileBytes(formatName);
    try {
        if (icc || (!png && metadata.exif)) {
            Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(bytes.data(), long(bytes.size()));
            image->readMetadata();
            // libexiv2 writes PNG's EXIF as a text chunk; the standard eXIf chunk is added below.
            if (metadata.exif && !png) image->setExifData(*metadata.exif);
            if (icc) {
                Exiv2::DataBuf profile(metadata.icc.data(), long(metadata.icc.size()));
                image->setIccProfile(profile, false);
            }
            image->writeMetadata();
            Exiv2::BasicIo& io = image->io();
            io.open();
            bytes.resize(size_t(io.size()));
            if (io.read(bytes.data(), long(bytes.size())) != long(bytes.size()))
                throw Error("cannot add the photo's metadata to " + formatName);
            io.close();
        }
        if (png && metadata.exif) insertPngChunk(bytes, "eXIf", exifBlock(*metadata.exif), formatName);
    } catch (const Exiv2::AnyError& e) {
        throw Error("cannot add the photo's metadata to " + formatName + " (" + e.what() + ")");
    }
}

}  // namespace zelquin::cli
