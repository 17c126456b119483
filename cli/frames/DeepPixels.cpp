/*
 * Moves samples between packed 16-bit RGB pictures, deep frames and 8-bit frames without scaling
 * or colour conversion. A table of layouts gives the unpacker the sample count, byte order and
 * colour order, and picture samples are read and written byte by byte, so their order does not
 * depend on the machine's. Functions that fill a Frame set its depth before resizing it, since the
 * pitch depends on it.
 */
#include "frames/DeepPixels.h"

#include <algorithm>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixdesc.h>
}

namespace zelquin::cli {

namespace {

struct PackedLayout {
    int samples;      // 3 or 4 a pixel
    bool bigEndian;
    bool redFirst;    // R, G, B (else B, G, R)
};

bool packedLayout(AVPixelFormat format, PackedLayout* layout) {
    switch (format) {
        case AV_PIX_FMT_RGB48LE: *layout = {3, false, true}; return true;
        case AV_PIX_FMT_RGB48BE: *layout = {3, true, true}; return true;
        case AV_PIX_FMT_BGR48LE: *layout = {3, false, false}; return true;
        case AV_PIX_FMT_BGR48BE: *layout = {3, true, false}; return true;
        case AV_PIX_FMT_RGBA64LE: *layout = {4, false, true}; return true;
        case AV_PIX_FMT_RGBA64BE: *layout = {4, true, true}; return true;
        case AV_PIX_FMT_BGRA64LE: *layout = {4, false, false}; return true;
        case AV_PIX_FMT_BGRA64BE: *layout = {4, true, false}; return true;
        default: return false;
    }
}

// Bytes 0x12, 0x34 give 0x1234 when big-endian and 0x3412 when little-endian.
uint16_t readSample(const uint8_t* p, bool bigEndian) {
    return bigEndian ? uint16_t(p[0] << 8 | p[1]) : uint16_t(p[1] << 8 | p[0]);
}

void writeSample(uint8_t* p, uint16_t v, bool bigEndian) {
    p[bigEndian ? 0 : 1] = uint8_t(v >> 8);
    p[bigEndian ? 1 : 0] = uint8_t(v);
}

}  // namespace

// The deepest component decides: RGB565 gives 6 and 10-bit YUV gives 10, so a caller that compares
// with 8 sends the first down its 8-bit path.
int sourceBitDepth(AVPixelFormat format) {
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(format);
    if (!desc) return 8;
    int depth = 0;
    for (int c = 0; c < desc->nb_components; ++c) depth = std::max(depth, desc->comp[c].depth);
    return depth > 0 ? depth : 8;
}

bool isPackedDeepRgb(AVPixelFormat format) {
    PackedLayout layout;
    return packedLayout(format, &layout);
}

void unpackDeepRgb(const AVFrame& in, Frame& out) {
    PackedLayout layout{};
    // The result is not checked, so the format must be one that isPackedDeepRgb accepts.
    packedLayout(AVPixelFormat(in.format), &layout);
    out.deep = true;
    out.resize(in.width, in.height);
    // Bytes per pixel, 6 or 8; a fourth sample is stepped over unread, so alpha is dropped.
    const int step = 2 * layout.samples;
    for (int32_t y = 0; y < in.height; ++y) {
        // Picture rows may be padded or run upwards, so linesize steps them; the frame's rows have
        // no padding.
        const uint8_t* src = in.data[0] + ptrdiff_t(y) * in.linesize[0];
        uint16_t* dst = out.samples() + size_t(y) * size_t(in.width) * 4;
        for (int32_t x = 0; x < in.width; ++x, src += step, dst += 4) {
            const uint16_t first = readSample(src, layout.bigEndian);
            const uint16_t green = readSample(src + 2, layout.bigEndian);
            const uint16_t third = readSample(src + 4, layout.bigEndian);
            dst[0] = layout.redFirst ? third : first;
            dst[1] = green;
            dst[2] = layout.redFirst ? first : third;
            dst[3] = 0xFFFF;
        }
    }
}

void packRgb48(const Frame& in, AVFrame& out) {
    const bool bigEndian = out.format == AV_PIX_FMT_RGB48BE;
    for (int32_t y = 0; y < in.height; ++y) {
        const uint16_t* src = in.samples() + size_t(y) * size_t(in.width) * 4;
        uint8_t* dst = out.data[0] + ptrdiff_t(y) * out.linesize[0];
        for (int32_t x = 0; x < in.width; ++x, src += 4, dst += 6) {
            writeSample(dst, src[2], bigEndian);
            writeSample(dst + 2, src[1], bigEndian);
            writeSample(dst + 4, src[0], bigEndian);
        }
    }
}

void narrowToHighBytes(const Frame& in, Frame& out) {
    out.deep = false;
    out.resize(in.width, in.height);
    const uint16_t* src = in.samples();
    uint8_t* dst = out.pixels.data();
    const size_t n = size_t(in.width) * size_t(in.height) * 4;
    // Truncates rather than rounds, so 0x12FF becomes 0x12; a sample made by widenToDeep gets its
    // exact byte back.
    for (size_t i = 0; i < n; ++i) dst[i] = uint8_t(src[i] >> 8);
}

void widenToDeep(const Frame& in, Frame& out) {
    out.deep = true;
    out.resize(in.width, in.height);
    const uint8_t* src = in.pixels.data();
    uint16_t* dst = out.samples();
    const size_t n = size_t(in.width) * size_t(in.height) * 4;
    // Multiplying by 257 repeats the byte in both halves, so 255 becomes 65535, where a shift by 8
    // would stop at 65280.
    for (size_t i = 0; i < n; ++i) dst[i] = uint16_t(src[i] * 257);
}

}  // namespace zelquin::cli
