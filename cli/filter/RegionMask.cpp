#include "filter/RegionMask.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include "support/FfmpegSupport.h"
#include "frames/Frame.h"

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

// Decodes the first picture of the image into decode.frame.
void decodeFirstPicture(const std::string& path, Decode& decode) {
    const std::string what = "the mask " + path;
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0) throw Error("cannot open " + what + ": " + std::strerror(errno));
    if (S_ISDIR(st.st_mode)) throw Error(what + " is a folder, not an image");
    int rc = avformat_open_input(&decode.format, path.c_str(), nullptr, nullptr);
    if (rc < 0) throw Error(what + " is not an image FFmpeg can read (" + avError(rc) + ")");
    avformat_find_stream_info(decode.format, nullptr);
    const AVCodec* decoder = nullptr;
    const int stream = av_find_best_stream(decode.format, AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
    if (stream < 0 || !decoder) throw Error(what + " holds no picture");
    decode.codec = avcodec_alloc_context3(decoder);
    decode.packet = av_packet_alloc();
    decode.frame = av_frame_alloc();
    if (!decode.codec || !decode.packet || !decode.frame) throw std::bad_alloc();
    avcodec_parameters_to_context(decode.codec, decode.format->streams[stream]->codecpar);
    decode.codec->thread_count = 1;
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

// The picture as RGBA at its own size, full range.
std::vector<uint8_t> toRgba(const AVFrame& in, const std::string& path) {
    const auto format = AVPixelFormat(in.format);
    std::vector<uint8_t> rgba(size_t(in.width) * size_t(in.height) * 4);
    SwsContext* sws = sws_getContext(in.width, in.height, format, in.width, in.height, AV_PIX_FMT_RGBA,
                                     SWS_BICUBIC | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT, nullptr, nullptr, nullptr);
    if (!sws) throw Error("the mask " + path + ": cannot convert its pixel format");
    if (isYuv(format)) {
        const int* coefficients = sws_getCoefficients(SWS_CS_ITU601);
        sws_setColorspaceDetails(sws, coefficients, isFullRange(format, knownColourValue(in.color_range, AVCOL_RANGE_NB, AVCOL_RANGE_UNSPECIFIED)) ? 1 : 0, coefficients, 1, 0,
                                 1 << 16, 1 << 16);
    }
    uint8_t* dst[4] = {rgba.data(), nullptr, nullptr, nullptr};
    int dstStride[4] = {in.width * 4, 0, 0, 0};
    sws_scale(sws, in.data, in.linesize, 0, in.height, dst, dstStride);
    sws_freeContext(sws);
    return rgba;
}

// Grey level times opacity, 0 to 255, of every pixel.
std::vector<uint8_t> coverageOf(const std::vector<uint8_t>& rgba) {
    std::vector<uint8_t> coverage(rgba.size() / 4);
    for (size_t i = 0; i < coverage.size(); ++i) {
        const uint8_t* p = &rgba[4 * i];
        const unsigned grey = (77u * p[0] + 150u * p[1] + 29u * p[2] + 128u) >> 8;  // a grey v stays v
        coverage[i] = uint8_t((grey * p[3] + 127u) / 255u);
    }
    return coverage;
}

// One 8-bit plane resized, bilinear.
std::vector<uint8_t> scalePlane(const std::vector<uint8_t>& plane, int32_t fromWidth, int32_t fromHeight,
                                int32_t width, int32_t height) {
    if (fromWidth == width && fromHeight == height) return plane;
    std::vector<uint8_t> scaled(size_t(width) * size_t(height));
    SwsContext* sws = sws_getContext(fromWidth, fromHeight, AV_PIX_FMT_GRAY8, width, height, AV_PIX_FMT_GRAY8,
                                     SWS_BILINEAR | SWS_ACCURATE_RND, nullptr, nullptr, nullptr);
    if (!sws) throw Error("cannot scale the mask to " + std::to_string(width) + "x" + std::to_string(height));
    const uint8_t* src[4] = {plane.data(), nullptr, nullptr, nullptr};
    int srcStride[4] = {fromWidth, 0, 0, 0};
    uint8_t* dst[4] = {scaled.data(), nullptr, nullptr, nullptr};
    int dstStride[4] = {width, 0, 0, 0};
    sws_scale(sws, src, srcStride, 0, fromHeight, dst, dstStride);
    sws_freeContext(sws);
    return scaled;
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

std::vector<uint8_t> loadRegionMask(const std::string& path, int32_t width, int32_t height) {
    Decode decode;
    decodeFirstPicture(path, decode);
    const AVFrame& picture = *decode.frame;
    const std::string shape = maskShapeWarning(path, picture.width, picture.height, width, height);
    if (!shape.empty()) std::fprintf(stderr, "zelquin: warning: %s\n", shape.c_str());
    std::vector<uint8_t> region =
        scalePlane(coverageOf(toRgba(picture, path)), picture.width, picture.height, width, height);
    for (uint8_t& value : region) value = value >= 128 ? 1 : 0;
    return region;
}

double regionCoverage(const std::vector<uint8_t>& region) {
    size_t inside = 0;
    for (const uint8_t value : region) inside += value;
    return region.empty() ? 0.0 : double(inside) / double(region.size());
}

}  // namespace zelquin::cli
