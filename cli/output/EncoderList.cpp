#include "output/EncoderList.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace zelquin::cli {

namespace {

// Encoders known to work with the tool's pixel formats at any frame size, in the order the
// completions offer them. Encoders left out: those with fixed sizes (dnxhd, h261, h263),
// hardware ones that need their device, and libsvtav1, whose library does not return
// when an encoder that was given no frame is closed.
constexpr const char* kKnownEncoders[] = {
    "libx264", "libx264rgb", "libx265", "ffv1", "prores_ks", "prores", "libvpx-vp9", "libvpx", "libaom-av1", "librav1e",
    "mjpeg", "mpeg4", "libxvid", "mpeg2video", "utvideo", "huffyuv", "ffvhuff", "magicyuv", "png", "qtrle",
};

}  // namespace

std::vector<std::string> workingVideoEncoders() {
    std::vector<std::string> names;
    for (const char* name : kKnownEncoders) {
        const AVCodec* codec = avcodec_find_encoder_by_name(name);
        if (!codec || codec->type != AVMEDIA_TYPE_VIDEO) continue;
        // A container among the usual ones must hold it.
        for (const char* container : {"matroska", "mov", "mp4", "avi"}) {
            const AVOutputFormat* format = av_guess_format(container, nullptr, nullptr);
            if (format && avformat_query_codec(format, codec->id, FF_COMPLIANCE_NORMAL) == 1) {
                names.emplace_back(name);
                break;
            }
        }
    }
    return names;
}

}  // namespace zelquin::cli
