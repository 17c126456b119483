/*
 * Turns raw RGB pixels into text that can sit inside a page. encodePng() puts a filter byte before
 * each row, compresses the result with zlib and wraps it in three chunks behind the PNG signature.
 * base64() then makes any byte vector printable, and neither function keeps state between calls.
 */
#include "report/InlineImage.h"

#include <zlib.h>

#include <stdexcept>

namespace zelquin::cli {

namespace {

void put32(std::vector<uint8_t>& out, uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(uint8_t(value >> shift));
}

// The length counts the data alone, while the CRC covers type and data, hence `start` is taken
// after the length is written. Empty data, as for IEND, still gives 12 bytes.
void chunk(std::vector<uint8_t>& out, const char type[4], const std::vector<uint8_t>& data) {
    put32(out, uint32_t(data.size()));
    const size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    put32(out, uint32_t(crc32(0, out.data() + start, uInt(out.size() - start))));
}

}  // namespace

std::vector<uint8_t> encodePng(const std::vector<uint8_t>& rgb, int32_t width, int32_t height) {
    // Every row behind filter byte 0 (none): the crops are small, plain deflate is enough.
    const size_t rowBytes = size_t(width) * 3;
    std::vector<uint8_t> raw;
    raw.reserve((rowBytes + 1) * size_t(height));
    for (int32_t y = 0; y < height; ++y) {
        raw.push_back(0);
        raw.insert(raw.end(), rgb.begin() + ptrdiff_t(size_t(y) * rowBytes),
                   rgb.begin() + ptrdiff_t(size_t(y + 1) * rowBytes));
    }
    // packedSize goes in as the buffer's capacity, the worst case for this input, and comes back
    // as the bytes really used, to which the vector is then cut.
    uLongf packedSize = compressBound(uLong(raw.size()));
    std::vector<uint8_t> packed(packedSize);
    if (compress2(packed.data(), &packedSize, raw.data(), uLong(raw.size()), 6) != Z_OK)
        throw std::runtime_error("cannot compress a report picture");
    packed.resize(packedSize);

    std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<uint8_t> header;
    put32(header, uint32_t(width));
    put32(header, uint32_t(height));
    header.insert(header.end(), {8, 2, 0, 0, 0});  // 8 bits, RGB, deflate, no filter set, no interlace
    chunk(png, "IHDR", header);
    chunk(png, "IDAT", packed);
    chunk(png, "IEND", {});
    return png;
}

std::string base64(const std::vector<uint8_t>& bytes) {
    static const char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
    text.reserve((bytes.size() + 2) / 3 * 4);
    for (size_t i = 0; i < bytes.size(); i += 3) {
        const uint32_t a = bytes[i];
        const uint32_t b = i + 1 < bytes.size() ? bytes[i + 1] : 0;
        const uint32_t c = i + 2 < bytes.size() ? bytes[i + 2] : 0;
        // Missing bytes count as zero and their digits become '='. The single byte 0x4D gives the
        // triple 0x4D0000, so digits 19 and 16, "TQ==".
        const uint32_t triple = (a << 16) | (b << 8) | c;
        text += digits[(triple >> 18) & 63];
        text += digits[(triple >> 12) & 63];
        text += i + 1 < bytes.size() ? digits[(triple >> 6) & 63] : '=';
        text += i + 2 < bytes.size() ? digits[triple & 63] : '=';
    }
    return text;
}

}  // namespace zelquin::cli
