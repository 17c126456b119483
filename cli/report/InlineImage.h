#pragma once

// Small pictures inside a page: PNG bytes (zlib through the system library) as base64.

#include <cstdint>
#include <string>
#include <vector>

namespace zelquin::cli {

// An 8-bit RGB picture, rows top-down without padding, as a PNG file.
std::vector<uint8_t> encodePng(const std::vector<uint8_t>& rgb, int32_t width, int32_t height);

std::string base64(const std::vector<uint8_t>& bytes);

}  // namespace zelquin::cli
