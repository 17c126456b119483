#include "output/ImageWriter.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include "frames/ColourConversion.h"
#include "frames/DeepPixels.h"
#include "support/FfmpegSupport.h"
#include "output/JpegEncoder.h"
#include "output/PackRgb.h"
#include "output/PhotoMetadata.h"

namespace zelquin::cli {

bool isSingleImageName(const std::string& name) {
    if (isImageName(name)) return true;
    const AVOutputFormat* format = av_guess_format(nullptr, name.c_str(), nullptr);
    return format && std::strcmp(format->name, "image2") == 0;
}

namespace {

struct EncoderChoice {
    AVCodecID codec;
    AVPixelFormat pixelFormat;
};

// A still-image format outside the tool's own table (.bmp, .ppm, .tga ...): the codec that
// FFmpeg's image muxer gives the name, fed the pixel format of its own that keeps RGB best
// (16-bit RGB for deep frames, where it has one).
EncoderChoice otherImageEncoder(const std::string& name, bool deep) {
    const AVOutputFormat* image2 = av_guess_format("image2", nullptr, nullptr);
    const AVCodecID id = isSingleImageName(name) && image2
                             ? av_guess_codec(image2, nullptr, name.c_str(), nullptr, AVMEDIA_TYPE_VIDEO)
                             : AV_CODEC_ID_NONE;
    const AVCodec* encoder = id != AV_CODEC_ID_NONE ? avcodec_find_encoder(id) : nullptr;
    if (!encoder || !encoder->pix_fmts) throw Error("no image encoder for " + name);
    const AVPixelFormat ideal = deep ? AV_PIX_FMT_RGB48 : AV_PIX_FMT_RGB24;
    return {id, avcodec_find_best_pix_fmt_of_list(encoder->pix_fmts, ideal, 0, nullptr)};
}

EncoderChoice chooseImageEncoder(const std::string& name, bool deep) {
    const ImageFormat* format = findImageFormat(name);
    if (!format) return otherImageEncoder(name, deep);
    return {format->codec, deep ? format->deepPixelFormat : format->pixelFormat};
}

// Encodes `picture` (of the choice's pixel format) into the bytes of one image file.
// compressionLevel and prediction: PNG's deflate level and row filter.
std::vector<uint8_t> encodePicture(const EncoderChoice& choice, AVFrame* picture, const std::string& formatName,
                                   int compressionLevel = 3, const char* prediction = "paeth") {
    const AVCodecID id = choice.codec;
    const AVCodec* encoder = avcodec_find_encoder(id);
    if (!encoder) throw Error("no image encoder for " + formatName);
    AVCodecContext* codec = avcodec_alloc_context3(encoder);
    AVPacket* packet = av_packet_alloc();
    struct Cleanup {
        AVCodecContext*& codec;
        AVPacket*& packet;
        ~Cleanup() {
            av_packet_free(&packet);
            avcodec_free_context(&codec);
        }
    } cleanup{codec, packet};
    if (!codec || !packet) throw std::bad_alloc();
    codec->width = picture->width;
    codec->height = picture->height;
    codec->pix_fmt = choice.pixelFormat;
    codec->time_base = AVRational{1, 25};
    if (id == AV_CODEC_ID_PNG) {
        // Paeth prediction with light deflate: faster than the defaults and no larger.
        codec->compression_level = compressionLevel;
        av_opt_set(codec->priv_data, "pred", prediction, 0);
    }
    int rc = avcodec_open2(codec, encoder, nullptr);
    if (rc < 0) throw Error("cannot open the image encoder (" + avError(rc) + ")");
    picture->pts = 0;
    rc = avcodec_send_frame(codec, picture);
    if (rc >= 0) rc = avcodec_receive_packet(codec, packet);
    if (rc == AVERROR(EAGAIN)) {  // an encoder that holds the picture until it is flushed
        rc = avcodec_send_frame(codec, nullptr);
        if (rc >= 0) rc = avcodec_receive_packet(codec, packet);
    }
    if (rc < 0) throw Error("cannot encode " + formatName + " (" + avError(rc) + ")");
    return std::vector<uint8_t>(packet->data, packet->data + packet->size);
}

// Writes the image file's bytes into `path`, with the metadata of the photo `source` where
// there is one.
void writeImageFile(const std::vector<uint8_t>& encoded, const std::string& source, const std::string& path,
                    const std::string& formatName) {
    // A photo's copy keeps its ICC profile and EXIF block.
    std::vector<uint8_t> withMetadata;
    const uint8_t* data = encoded.data();
    size_t size = encoded.size();
    if (!source.empty()) {
        const PhotoMetadata metadata = readPhotoMetadata(source);
        if (!metadata.empty()) {
            withMetadata.assign(data, data + size);
            addPhotoMetadata(withMetadata, metadata, formatName);
            data = withMetadata.data();
            size = withMetadata.size();
        }
    }

    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) throw Error("cannot write " + formatName + ": " + std::strerror(errno));
    const size_t written = std::fwrite(data, 1, size, file);
    int error = written == size ? 0 : errno;
    if (std::fflush(file) != 0 && !error) error = errno;
    if (std::fclose(file) != 0 && !error) error = errno;
    if (error || written != size)
        throw Error("cannot write " + formatName + ": " + std::strerror(error ? error : EIO));
}

// Encodes `picture` and writes the image into `path`, with the photo's metadata.
void encodeImage(const EncoderChoice& choice, AVFrame* picture, const std::string& source, const std::string& path,
                 const std::string& formatName) {
    writeImageFile(encodePicture(choice, picture, formatName), source, path, formatName);
}

// JPEG images come from libjpeg-turbo, at the quality asked for; the other formats from
// FFmpeg's encoders.
bool isJpeg(const EncoderChoice& choice) { return choice.codec == AV_CODEC_ID_MJPEG; }

}  // namespace

bool isImageSizeWritable(int64_t width, int64_t height) {
    return width > 0 && height > 0 && width <= INT32_MAX && height <= INT32_MAX &&
           av_image_check_size(unsigned(width), unsigned(height), 0, nullptr) >= 0;
}

int imageBitDepth(const std::string& formatName, bool deep) {
    return deep ? sourceBitDepth(chooseImageEncoder(formatName, true).pixelFormat) : 8;
}

void writeImage(const Frame& frame, const std::string& path, const std::string& formatName, int jpegQuality) {
    const EncoderChoice choice = chooseImageEncoder(formatName, frame.deep);
    if (isJpeg(choice)) return writeImageFile(encodeJpeg(frame, jpegQuality), frame.source, path, formatName);
    FromBgrx converter;
    encodeImage(choice, converter.convert(frame, choice.pixelFormat, true, SWS_CS_ITU601), frame.source, path,
                formatName);
}

std::vector<uint8_t> encodeImageBytes(const Frame& frame, const std::string& formatName, int compressionLevel,
                                      int threads, int jpegQuality) {
    const EncoderChoice choice = chooseImageEncoder(formatName, frame.deep);
    if (isJpeg(choice)) return encodeJpeg(frame, jpegQuality);
    FromBgrx converter;
    converter.setThreads(threads);
    return encodePicture(choice, converter.convert(frame, choice.pixelFormat, true, SWS_CS_ITU601), formatName,
                         compressionLevel);
}

std::vector<uint8_t> encodeRgbPng(const uint8_t* rgb, int32_t width, int32_t height) {
    AVFrame* picture = av_frame_alloc();
    if (!picture) throw std::bad_alloc();
    std::unique_ptr<AVFrame, void (*)(AVFrame*)> owner(picture, [](AVFrame* f) { av_frame_free(&f); });
    picture->format = AV_PIX_FMT_RGB24;
    picture->width = width;
    picture->height = height;
    picture->data[0] = const_cast<uint8_t*>(rgb);  // read only: the encoder copies a picture it does not own
    picture->linesize[0] = width * 3;
    return encodePicture({AV_CODEC_ID_PNG, AV_PIX_FMT_RGB24}, picture, "PNG", 6, "none");
}

void ImageEncoder::writeConsuming(Frame& frame, const std::string& path, const std::string& formatName) {
    const EncoderChoice choice = chooseImageEncoder(formatName, frame.deep);
    if (isJpeg(choice)) return writeImageFile(encodeJpeg(frame, jpegQuality_), frame.source, path, formatName);
    // 8-bit frames into the tool's RGB24 formats (PNG, TIFF): packed in place, the bytes
    // libswscale would make. Deep frames and the other formats take the converter.
    if (!frame.deep && choice.pixelFormat == AV_PIX_FMT_RGB24 && findImageFormat(formatName)) {
        packRgb24InPlace(frame);
        PackedRgbPicture picture(frame);
        encodeImage(choice, picture.get(), frame.source, path, formatName);
        return;
    }
    encodeImage(choice, converter_.convert(frame, choice.pixelFormat, true, SWS_CS_ITU601), frame.source, path,
                formatName);
}

}  // namespace zelquin::cli
