#pragma once

// Small pictures inside a page: PNG bytes (FFmpeg's PNG encoder) as base64 (FFmpeg's).

#include <cstdint>
#include <string>
#include <vector>

namespace zelquin::cli {

// An 8-bit RGB picture, rows top-down without padding, as a PNG file.
std::vector<uint8_t> encodePng(const std::vector<uint8_t>& rgb, int32_t width, int32_t height);

std::string base64(const std::vector<uint8_t>& bytes);

}  // namespace zelquin::cli
