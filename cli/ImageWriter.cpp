/*
 * Writes a frame as one image file: the name selects a format, the frame is brought into that
 * format's pixel layout, and encodeImage compresses it and stores the bytes. Both writers share
 * these steps and differ in how they get the picture, since one leaves the frame intact and the
 * other may repack it in place. Failures are reported as exceptions that carry the format name.
 */
#include "ImageWriter.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include "ColourConversion.h"
#include "FfmpegSupport.h"
#include "PackRgb.h"

namespace zelquin::cli {

bool isSingleImageName(const std::string& name) {
    if (isImageName(name)) return true;
    const AVOutputFormat* format = av_guess_format(nullptr, name.c_str(), nullptr);
    return format && std::strcmp(format->name, "image2") == 0;
}

// The range tests come before the casts, which would otherwise cut large values down: 4294967297
// would turn into 1 and pass.
bool isImageSizeWritable(int64_t width, int64_t height) {
    return width > 0 && height > 0 && width <= INT32_MAX && height <= INT32_MAX &&
           av_image_check_size(unsigned(width), unsigned(height), 0, nullptr) >= 0;
}

namespace {

const ImageFormat& imageFormatOf(const std::string& formatName) {
    const ImageFormat* format = findImageFormat(formatName);
    if (!format) throw Error("cannot write images named " + formatName + " (use .png, .tif or .jpg)");
    return *format;
}

// Encodes `picture` (of the format's pixel format) and writes the image into `path`.
void encodeImage(const ImageFormat& format, AVFrame* picture, const std::string& path, const std::string& formatName) {
    const AVCodecID id = format.codec;
    const AVCodec* encoder = avcodec_find_encoder(id);
    if (!encoder) throw Error("no image encoder for " + formatName);
    AVCodecContext* codec = avcodec_alloc_context3(encoder);
    AVPacket* packet = av_packet_alloc();
    // Holds references to the two pointers and is declared before the null check, so if just one
    // allocation succeeded it is still freed when bad_alloc is thrown. Both free functions accept
    // a null pointer.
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
    codec->pix_fmt = format.pixelFormat;
    codec->time_base = AVRational{1, 25};
    if (id == AV_CODEC_ID_MJPEG) {
        // Fixed-quantiser mode: the quality is a quantiser of 2 in lambda units, and lower values
        // mean finer quantising. The full range tag matches the full range conversion the callers
        // ask for.
        codec->flags |= AV_CODEC_FLAG_QSCALE;
        codec->global_quality = FF_QP2LAMBDA * 2;
        codec->color_range = AVCOL_RANGE_JPEG;
    }
    if (id == AV_CODEC_ID_PNG) {
        // Paeth prediction with light deflate: faster than the defaults and no larger.
        codec->compression_level = 3;
        av_opt_set(codec->priv_data, "pred", "paeth", 0);
    }
    int rc = avcodec_open2(codec, encoder, nullptr);
    if (rc < 0) throw Error("cannot open the image encoder (" + avError(rc) + ")");
    picture->pts = 0;
    if (id == AV_CODEC_ID_MJPEG) picture->quality = codec->global_quality;
    rc = avcodec_send_frame(codec, picture);
    // One picture is expected to yield its packet at once, without draining the encoder. A failure
    // of either call ends in the same error below.
    if (rc >= 0) rc = avcodec_receive_packet(codec, packet);
    if (rc < 0) throw Error("cannot encode " + formatName + " (" + avError(rc) + ")");

    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) throw Error("cannot write " + formatName + ": " + std::strerror(errno));
    const size_t written = std::fwrite(packet->data, 1, size_t(packet->size), file);
    // errno is saved at once because the later calls may change it. fwrite is buffered, so a full
    // disk may show up only in fflush or fclose; both always run, and the first error is kept. A
    // short write that left errno at 0 is reported as EIO.
    int error = written == size_t(packet->size) ? 0 : errno;
    if (std::fflush(file) != 0 && !error) error = errno;
    if (std::fclose(file) != 0 && !error) error = errno;
    if (error || written != size_t(packet->size))
        throw Error("cannot write " + formatName + ": " + std::strerror(error ? error : EIO));
}

}  // namespace

void writeImage(const Frame& frame, const std::string& path, const std::string& formatName) {
    // The format comes from formatName and not from path, so path can have any ending, such as
    // that of a temporary file.
    const ImageFormat& format = imageFormatOf(formatName);
    FromBgrx converter;
    encodeImage(format, converter.convert(frame, format.pixelFormat, true, SWS_CS_ITU601), path, formatName);
}

void ImageEncoder::writeConsuming(Frame& frame, const std::string& path, const std::string& formatName) {
    const ImageFormat& format = imageFormatOf(formatName);
    if (format.pixelFormat == AV_PIX_FMT_RGB24) {
        // Repacking overwrites the frame's BGRX pixels, so the caller must not use them as such
        // afterwards. Other formats go through converter_, which stays alive between images and
        // can reuse its context and picture.
        packRgb24InPlace(frame);
        PackedRgbPicture picture(frame);
        encodeImage(format, picture.get(), path, formatName);
        return;
    }
    encodeImage(format, converter_.convert(frame, format.pixelFormat, true, SWS_CS_ITU601), path, formatName);
}

}  // namespace zelquin::cli
