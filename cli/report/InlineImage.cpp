#include "report/InlineImage.h"

#include <new>

extern "C" {
#include <libavutil/base64.h>
}

#include "output/ImageWriter.h"

namespace zelquin::cli {

std::vector<uint8_t> encodePng(const std::vector<uint8_t>& rgb, int32_t width, int32_t height) {
    return encodeRgbPng(rgb.data(), width, height);
}

std::string base64(const std::vector<uint8_t>& bytes) {
    if (bytes.size() > size_t(INT32_MAX / 4 * 3 - 3)) throw std::bad_alloc();
    std::string text(AV_BASE64_SIZE(bytes.size()), '\0');
    if (!av_base64_encode(text.data(), int(text.size()), bytes.data(), int(bytes.size()))) throw std::bad_alloc();
    text.resize(text.size() - 1);  // the terminating zero
    return text;
}

}  // namespace zelquin::cli
