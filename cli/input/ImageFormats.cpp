#include "input/ImageFormats.h"

#include <cctype>
#include <filesystem>

namespace zelquin::cli {

namespace {

// JPEG keeps full chroma: the photo's detail survives a round trip. PNG and TIFF hold 16-bit
// samples; JPEG holds 8 bits only.
constexpr ImageFormat kImageFormats[] = {
    {".png", AV_CODEC_ID_PNG, AV_PIX_FMT_RGB24, AV_PIX_FMT_RGB48BE},
    {".tif", AV_CODEC_ID_TIFF, AV_PIX_FMT_RGB24, AV_PIX_FMT_RGB48LE},
    {".tiff", AV_CODEC_ID_TIFF, AV_PIX_FMT_RGB24, AV_PIX_FMT_RGB48LE},
    {".jpg", AV_CODEC_ID_MJPEG, AV_PIX_FMT_YUVJ444P, AV_PIX_FMT_YUVJ444P},
    {".jpeg", AV_CODEC_ID_MJPEG, AV_PIX_FMT_YUVJ444P, AV_PIX_FMT_YUVJ444P},
};

}  // namespace

std::string lowerExtension(const std::string& name) {
    std::string ext = std::filesystem::path(name).extension().string();
    for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}

const ImageFormat* findImageFormat(const std::string& name) {
    const std::string ext = lowerExtension(name);
    for (const ImageFormat& format : kImageFormats)
        if (ext == format.extension) return &format;
    return nullptr;
}

bool isImageName(const std::string& name) { return findImageFormat(name) != nullptr; }

}  // namespace zelquin::cli
