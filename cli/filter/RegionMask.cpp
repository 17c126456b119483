#include "filter/RegionMask.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include <exiv2/exiv2.hpp>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include "support/FfmpegSupport.h"
#include "frames/Frame.h"
#include "support/Exiv2Setup.h"
#include "support/Interruptible.h"

namespace zelquin::cli {

namespace {

// The FFmpeg objects of one decode, freed together.
struct Decode {
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    ~Decode() {
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&codec);
        avformat_close_input(&format);
    }
};

// The largest mask read: its decoded picture and the converted copy cost up to 16 bytes a
// pixel (16-bit RGBA twice), about 1 GiB here. Masks drawn at a larger frame's own size are
// read too.
constexpr int64_t kMaxMaskPixels = int64_t(64) << 20;

int64_t maskPixelLimit(int32_t width, int32_t height) {
    return std::max<int64_t>(kMaxMaskPixels, int64_t(width) * height);
}

std::string sizeText(int64_t width, int64_t height) { return std::to_string(width) + "x" + std::to_string(height); }

// Refuses a mask larger than `limit` pixels by its header, before anything is decoded, for
// the formats libexiv2 reads the size of (PNG, JPEG, TIFF, WebP ...); the decoder's own
// limit catches the others.
void checkMaskSize(const std::string& path, int64_t limit) {
    int64_t width = 0, height = 0;
    initialiseExiv2();
    try {
        Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(path);
        try {
            image->readMetadata();
        } catch (const Exiv2::AnyError&) {
            // A file cut after its header still tells its size.
        }
        width = image->pixelWidth();
        height = image->pixelHeight();
    } catch (const Exiv2::AnyError&) {
        return;
    }
    if (width * height > limit)
        throw Error("the mask " + path + " is " + sizeText(width, height) + ", larger than a mask may be (" +
                    std::to_string(limit >> 20) + " megapixels, or the frame's size when that is larger): "
                    "scale it down, to the frame's size at most");
}

// Decodes the first picture of the image into decode.frame. The name is the file's, whatever
// characters it holds (no image-number pattern, no protocol prefix).
void decodeFirstPicture(const std::string& path, int64_t maxPixels, Decode& decode) {
    const std::string what = "the mask " + path;
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0) throw Error("cannot open " + what + ": " + std::strerror(errno));
    if (S_ISDIR(st.st_mode)) throw Error(what + " is a folder, not an image");
    if (S_ISREG(st.st_mode)) checkMaskSize(path, maxPixels);
    AVDictionary* demuxerOptions = nullptr;
    av_dict_set(&demuxerOptions, "pattern_type", "none", 0);
    int rc = avformat_open_input(&decode.format, ("file:" + path).c_str(), nullptr, &demuxerOptions);
    av_dict_free(&demuxerOptions);
    if (rc < 0) throw Error(what + " is not an image FFmpeg can read (" + avError(rc) + ")");
    // Probing decodes the picture too: under the same size limit.
    std::vector<AVDictionary*> streamOptions(decode.format->nb_streams, nullptr);
    for (AVDictionary*& options : streamOptions) av_dict_set_int(&options, "max_pixels", maxPixels, 0);
    avformat_find_stream_info(decode.format, streamOptions.empty() ? nullptr : streamOptions.data());
    for (AVDictionary*& options : streamOptions) av_dict_free(&options);
    const AVCodec* decoder = nullptr;
    const int stream = av_find_best_stream(decode.format, AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
    if (stream < 0 || !decoder) throw Error(what + " holds no picture");
    decode.codec = avcodec_alloc_context3(decoder);
    decode.packet = av_packet_alloc();
    decode.frame = av_frame_alloc();
    if (!decode.codec || !decode.packet || !decode.frame) throw std::bad_alloc();
    avcodec_parameters_to_context(decode.codec, decode.format->streams[stream]->codecpar);
    decode.codec->thread_count = 1;
    decode.codec->max_pixels = maxPixels;
    rc = avcodec_open2(decode.codec, decoder, nullptr);
    if (rc < 0) throw Error(what + ": cannot open its decoder (" + avError(rc) + ")");
    bool flushing = false;
    for (;;) {
        rc = avcodec_receive_frame(decode.codec, decode.frame);
        if (rc == 0) return;
        if (rc != AVERROR(EAGAIN) || flushing) throw Error("cannot decode " + what);
        rc = av_read_frame(decode.format, decode.packet);
        if (rc < 0) {
            flushing = true;
            avcodec_send_packet(decode.codec, nullptr);
            continue;
        }
        if (decode.packet->stream_index == stream) avcodec_send_packet(decode.codec, decode.packet);
        av_packet_unref(decode.packet);
    }
}

// Grey level times opacity, 0 to 65535, of every pixel, from the picture at 16 bits, so that
// 16-bit masks keep their precision: half (32768) and up is white.
std::vector<uint16_t> coverageOf(const AVFrame& in, const std::string& path) {
    const auto format = AVPixelFormat(in.format);
    const size_t pixels = size_t(in.width) * size_t(in.height);
    std::vector<uint16_t> rgba(pixels * 4);
    SwsContext* sws = sws_getContext(in.width, in.height, format, in.width, in.height, AV_PIX_FMT_RGBA64,
                                     SWS_BICUBIC | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT, nullptr, nullptr, nullptr);
    if (!sws) throw Error("the mask " + path + ": cannot convert its pixel format");
    if (isYuv(format)) {
        const int* coefficients = sws_getCoefficients(SWS_CS_ITU601);
        const AVColorRange range = knownColourValue(in.color_range, AVCOL_RANGE_NB, AVCOL_RANGE_UNSPECIFIED);
        sws_setColorspaceDetails(sws, coefficients, isFullRange(format, range) ? 1 : 0, coefficients, 1, 0, 1 << 16,
                                 1 << 16);
    }
    uint8_t* dst[4] = {reinterpret_cast<uint8_t*>(rgba.data()), nullptr, nullptr, nullptr};
    int dstStride[4] = {in.width * 8, 0, 0, 0};
    sws_scale(sws, in.data, in.linesize, 0, in.height, dst, dstStride);
    sws_freeContext(sws);
    std::vector<uint16_t> coverage(pixels);
    for (size_t i = 0; i < pixels; ++i) {
        const uint16_t* p = &rgba[4 * i];
        // 0.299, 0.587 and 0.114 in 65536ths, summing to 65536: a grey v stays v.
        const uint32_t grey = uint32_t((19595ull * p[0] + 38470ull * p[1] + 7471ull * p[2] + 32768ull) >> 16);
        coverage[i] = uint16_t((uint64_t(grey) * p[3] + 32767u) / 65535u);
    }
    return coverage;
}

// One 16-bit plane resized, bilinear.
std::vector<uint16_t> scalePlane(const std::vector<uint16_t>& plane, int32_t fromWidth, int32_t fromHeight,
                                 int32_t width, int32_t height) {
    if (fromWidth == width && fromHeight == height) return plane;
    std::vector<uint16_t> scaled(size_t(width) * size_t(height));
    SwsContext* sws = sws_getContext(fromWidth, fromHeight, AV_PIX_FMT_GRAY16, width, height, AV_PIX_FMT_GRAY16,
                                     SWS_BILINEAR | SWS_ACCURATE_RND, nullptr, nullptr, nullptr);
    if (!sws) throw Error("cannot scale the mask to " + sizeText(width, height));
    const uint8_t* src[4] = {reinterpret_cast<const uint8_t*>(plane.data()), nullptr, nullptr, nullptr};
    int srcStride[4] = {fromWidth * 2, 0, 0, 0};
    uint8_t* dst[4] = {reinterpret_cast<uint8_t*>(scaled.data()), nullptr, nullptr, nullptr};
    int dstStride[4] = {width * 2, 0, 0, 0};
    sws_scale(sws, src, srcStride, 0, fromHeight, dst, dstStride);
    sws_freeContext(sws);
    return scaled;
}

std::vector<uint8_t> readRegion(const std::string& path, int32_t width, int32_t height) {
    Decode decode;
    decodeFirstPicture(path, maskPixelLimit(width, height), decode);
    const AVFrame& picture = *decode.frame;
    const std::string shape = maskShapeWarning(path, picture.width, picture.height, width, height);
    if (!shape.empty()) std::fprintf(stderr, "zelquin: warning: %s\n", shape.c_str());
    std::vector<uint16_t> coverage = coverageOf(picture, path);
    const int32_t fromWidth = picture.width, fromHeight = picture.height;
    av_frame_unref(decode.frame);
    coverage = scalePlane(coverage, fromWidth, fromHeight, width, height);
    std::vector<uint8_t> region(coverage.size());
    for (size_t i = 0; i < region.size(); ++i) region[i] = coverage[i] >= 32768 ? 1 : 0;
    return region;
}

}  // namespace

std::string maskShapeWarning(const std::string& path, int32_t maskWidth, int32_t maskHeight, int32_t width,
                             int32_t height) {
    if (maskWidth <= 0 || maskHeight <= 0 || width <= 0 || height <= 0) return {};
    const double ratio = (double(maskWidth) * height) / (double(maskHeight) * width);
    if (ratio <= 1.01 && ratio >= 1.0 / 1.01) return {};
    return "the mask " + path + " (" + std::to_string(maskWidth) + "x" + std::to_string(maskHeight) +
           ") has another shape than the frames (" + std::to_string(width) + "x" + std::to_string(height) +
           "): it is stretched to fit them";
}

std::vector<uint8_t> loadRegionMask(const std::string& path, int32_t width, int32_t height, bool (*stop)()) {
    // FFmpeg decodes the picture in one call that no signal reaches: it runs on a thread of
    // its own, and a stop signal leaves it behind.
    auto region = std::make_shared<std::vector<uint8_t>>();
    runInterruptibly([region, path, width, height] { *region = readRegion(path, width, height); }, stop);
    return std::move(*region);
}

double regionCoverage(const std::vector<uint8_t>& region) {
    size_t inside = 0;
    for (const uint8_t value : region) inside += value;
    return region.empty() ? 0.0 : double(inside) / double(region.size());
}

}  // namespace zelquin::cli
