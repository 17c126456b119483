#include "output/VideoWriter.h"

#include <atomic>
#include <algorithm>
#include <cstring>
#include <new>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include "frames/ColourConversion.h"
#include "output/AudioCopy.h"
#include "frames/ColourTags.h"
#include "frames/DeepPixels.h"
#include "output/PassThrough.h"
#include "support/FfmpegSupport.h"
#include "support/Threads.h"

namespace zelquin::cli {

namespace {

bool encoderTakes(const AVCodec* encoder, AVPixelFormat format) {
    for (const AVPixelFormat* f = encoder->pix_fmts; f && *f != AV_PIX_FMT_NONE; ++f)
        if (*f == format) return true;
    return false;
}

// H.265's deep format: Main 10 (12 bits would play on hardly any decoder); none for other
// encoders.
AVPixelFormat deepX265Format(const AVCodec* encoder, bool evenSize) {
    if (std::strcmp(encoder->name, "libx265") != 0) return AV_PIX_FMT_NONE;
    const AVPixelFormat ten = evenSize ? AV_PIX_FMT_YUV420P10LE : AV_PIX_FMT_YUV444P10LE;
    return encoderTakes(encoder, ten) ? ten : AV_PIX_FMT_NONE;
}

// libx265 refuses frames below 16 pixels on either side.
constexpr int kX265MinSide = 16;
bool x265Takes(const ClipInfo& clip) { return clip.width >= kX265MinSide && clip.height >= kX265MinSide; }

// libx265's settings: its own messages only with --verbose; with --threads, or an affinity
// narrower than the processors the process can reach (x265 itself counts every processor),
// as many frame threads and no worker pool: x265's pool threads bind themselves to whole
// NUMA nodes as they start, past any affinity (though not past a cpuset, which confines
// them as it confines the process: there the pool is x265's own choice, as in ffmpeg),
// while its frame threads without a pool bind nowhere.
std::string x265Params(int threads) {
    std::string params;
    // x265 prints to stderr itself unless told otherwise.
    if (av_log_get_level() < AV_LOG_INFO) params = "log-level=error";
    const int count = threads > 0 ? threads : availableProcessors() < reachableProcessors() ? availableProcessors() : 0;
    if (count > 0)
        params += std::string(params.empty() ? "" : ":") + "pools=none:frame-threads=" +
                  std::to_string(std::clamp(count, 1, 16));  // x265 takes 1 to 16 frame threads
    return params;
}

bool isX26x(const AVCodec* encoder) {
    return std::strcmp(encoder->name, "libx264") == 0 || std::strcmp(encoder->name, "libx265") == 0;
}

// The encoder --codec names, else the one the container plays best: H.265 for deep frames
// where it fits, then H.264, then the container's own default.
const AVCodec* chooseEncoder(const AVOutputFormat* container, const std::string& formatName, const ClipInfo& clip,
                             const EncoderOptions& options) {
    const AVCodec* encoder = nullptr;
    const bool deep = options.sourceDepth > 8;
    if (!options.codec.empty()) {
        encoder = avcodec_find_encoder_by_name(options.codec.c_str());
        if (!encoder || encoder->type != AVMEDIA_TYPE_VIDEO) throw Error("unknown video encoder " + options.codec);
    } else if (deep && x265Takes(clip) && avformat_query_codec(container, AV_CODEC_ID_HEVC, FF_COMPLIANCE_NORMAL) == 1 &&
               avcodec_find_encoder_by_name("libx265")) {
        // Deep frames: H.265 holds 10 and 12 bits and plays widely. Frames it cannot
        // encode take the 8-bit default (the run says the depth written).
        encoder = avcodec_find_encoder_by_name("libx265");
    } else if (avformat_query_codec(container, AV_CODEC_ID_H264, FF_COMPLIANCE_NORMAL) == 1) {
        encoder = avcodec_find_encoder_by_name("libx264");
        if (!encoder) encoder = avcodec_find_encoder(AV_CODEC_ID_H264);
    } else if (container->video_codec != AV_CODEC_ID_NONE) {
        encoder = avcodec_find_encoder(container->video_codec);
    }
    if (!encoder) throw Error("no video encoder for " + formatName);
    if (std::strcmp(encoder->name, "libx265") == 0 && !x265Takes(clip))
        throw Error("libx265 cannot encode frames smaller than " + std::to_string(kX265MinSide) + "x" +
                    std::to_string(kX265MinSide) + " (these are " + std::to_string(clip.width) + "x" +
                    std::to_string(clip.height) + "): leave --codec out for H.264 (8-bit), or write "
                    "--codec ffv1 into .mkv for every bit");
    if (avformat_query_codec(container, encoder->id, FF_COMPLIANCE_NORMAL) == 0)
        throw Error("the " + std::string(container->name) + " container cannot hold " + encoder->name + " video");
    return encoder;
}

// Planar YUV without alpha in limited range (the full-range "yuvj" formats are FFmpeg's
// deprecated aliases), for a format kept from the input.
bool isKeepableYuv(AVPixelFormat format) {
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(format);
    return d && isYuv(format) && (d->flags & AV_PIX_FMT_FLAG_PLANAR) && !(d->flags & AV_PIX_FMT_FLAG_ALPHA) &&
           !(d->flags & (AV_PIX_FMT_FLAG_BITSTREAM | AV_PIX_FMT_FLAG_HWACCEL)) && !isFullRange(format);
}

// The format that keeps a video's chroma subsampling at `depth` bits or the fewest above:
// the decoded format itself where the encoder takes it (its samples then pass through
// where nothing changed), else one with the same subsampling. None for photos, RGB
// video, sizes the subsampling does not divide, or an encoder without such a format.
AVPixelFormat inputLikeFormat(const AVCodec* encoder, const ClipInfo& clip, int depth) {
    const auto input = AVPixelFormat(clip.pixelFormat);
    const AVPixFmtDescriptor* in = av_pix_fmt_desc_get(input);
    if (clip.isSequence || !in || !isYuv(input) || !(in->flags & AV_PIX_FMT_FLAG_PLANAR) || !encoder->pix_fmts)
        return AV_PIX_FMT_NONE;
    if (clip.width % (1 << in->log2_chroma_w) != 0 || clip.height % (1 << in->log2_chroma_h) != 0)
        return AV_PIX_FMT_NONE;
    if (isKeepableYuv(input) && sourceBitDepth(input) == depth && encoderTakes(encoder, input)) return input;
    AVPixelFormat best = AV_PIX_FMT_NONE;
    for (const AVPixelFormat* f = encoder->pix_fmts; *f != AV_PIX_FMT_NONE; ++f) {
        const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(*f);
        if (!isKeepableYuv(*f) || d->log2_chroma_w != in->log2_chroma_w || d->log2_chroma_h != in->log2_chroma_h ||
            sourceBitDepth(*f) < depth)
            continue;
        if (best == AV_PIX_FMT_NONE || sourceBitDepth(*f) < sourceBitDepth(best)) best = *f;
    }
    return best;
}

// The pixel format the encoder is fed: a video's own subsampling where the encoder takes
// it; else 4:2:0 for x264 and x265 (deep x265 at 10 bits), and the encoder's closest match
// to the frames for other encoders. x264 and x265 write 8 bits (deep x265 10); other
// encoders the depth written (sourceDepth: 8, the input's, or 16 for --depth 16), in RGB
// where --depth 16 deepens the input.
AVPixelFormat choosePixelFormat(const AVCodec* encoder, const ClipInfo& clip, int sourceDepth) {
    const bool deep = sourceDepth > 8;
    const bool evenSize = clip.width % 2 == 0 && clip.height % 2 == 0;
    if (isX26x(encoder)) {
        const AVPixelFormat deepFormat = deep ? deepX265Format(encoder, evenSize) : AV_PIX_FMT_NONE;
        const int depth = deepFormat != AV_PIX_FMT_NONE ? sourceBitDepth(deepFormat) : 8;
        if (const AVPixelFormat kept = inputLikeFormat(encoder, clip, depth); kept != AV_PIX_FMT_NONE) return kept;
        // 4:2:0 plays everywhere; sizes it cannot subsample keep full chroma.
        if (deepFormat != AV_PIX_FMT_NONE) return deepFormat;
        return evenSize ? AV_PIX_FMT_YUV420P : AV_PIX_FMT_YUV444P;
    }
    // --depth 16 past the input's depth asks for every bit of the deepened frames: RGB.
    const bool deepened = clip.pixelFormat >= 0 && sourceDepth > sourceBitDepth(AVPixelFormat(clip.pixelFormat));
    if (const AVPixelFormat kept = deepened ? AV_PIX_FMT_NONE : inputLikeFormat(encoder, clip, sourceDepth);
        kept != AV_PIX_FMT_NONE)
        return kept;
    // Deep frames look for the encoder's deepest RGB-like match (no alpha).
    if (encoder->pix_fmts)
        return avcodec_find_best_pix_fmt_of_list(encoder->pix_fmts, deep ? AV_PIX_FMT_RGB48 : AV_PIX_FMT_BGR0, 0,
                                                 nullptr);
    return AV_PIX_FMT_BGR0;
}

class VideoWriter final : public FrameSink {
public:
    // Opening is separate from construction so that a failure half-way is cleaned up by
    // the destructor.
    void open(const std::string& path, const std::string& formatName, const ClipInfo& clip,
              const EncoderOptions& options, FramePool* handBack) {
        path_ = formatName;
        handBack_ = handBack;
        const AVOutputFormat* container = openContainer(path, formatName);
        const AVCodec* encoder = chooseEncoder(container, formatName, clip, options);
        stream_ = avformat_new_stream(format_, nullptr);
        codec_ = avcodec_alloc_context3(encoder);
        packet_ = av_packet_alloc();
        if (!stream_ || !codec_ || !packet_) throw std::bad_alloc();
        pixelFormat_ = choosePixelFormat(encoder, clip, options.sourceDepth);
        configureEncoder(clip, options);
        openEncoder(encoder, options);
        configureStream(clip, encoder, container);
        if (!options.audioFrom.empty()) audio_ = AudioCopy::open(options.audioFrom, format_, *stream_->codecpar, formatName);
        audioFromFirstFrame_ = options.audioFromFirstFrame;
        openFile(path, options.metadata);
    }

    ~VideoWriter() override {
        if (format_ && format_->pb) avio_closep(&format_->pb);
        av_packet_free(&packet_);
        avcodec_free_context(&codec_);
        avformat_free_context(format_);
    }

    void write(Frame& frame) override {
        const bool fullRange = codec_->color_range == AVCOL_RANGE_JPEG;
        // A video frame written in its own decoded format keeps the decoder's samples
        // wherever the filter changed nothing.
        AVFrame* out = frame.picture && PassThrough::matches(*frame.picture, pixelFormat_, fullRange, swsMatrix_)
                           ? passThrough_.compose(frame, pixelFormat_, fullRange, swsMatrix_)
                           : converter_.convert(frame, pixelFormat_, fullRange, swsMatrix_);
        if (handBack_) handBack_->put(std::move(frame.pixels));  // the picture holds what the encoder takes
        int64_t pts = AV_NOPTS_VALUE;
        if (frame.pts != AV_NOPTS_VALUE && inputTimeBase_.num > 0 && inputTimeBase_.den > 0)
            pts = av_rescale_q_rnd(frame.pts, inputTimeBase_, codec_->time_base,
                                   AVRounding(AV_ROUND_NEAR_INF | AV_ROUND_PASS_MINMAX));
        if (pts == AV_NOPTS_VALUE || (havePts_ && pts <= lastPts_)) {
            // Missing or colliding stamps: the next slot after the previous frame.
            pts = havePts_ ? lastPts_ + 1 : 0;
        }
        if (audio_ && audioFromFirstFrame_ && !havePts_ && frame.pts != AV_NOPTS_VALUE)
            audio_->startAt(frame.pts, inputTimeBase_);
        lastPts_ = pts;
        havePts_ = true;
        out->pts = pts;
        // A decoded picture passed through carries the input encoder's frame type, which an
        // encoder takes as an order (libx264 would copy the input's I, P and B frames): the
        // output's encoder chooses its own, as for every other frame.
        out->pict_type = AV_PICTURE_TYPE_NONE;
        out->color_primaries = codec_->color_primaries;
        out->color_trc = codec_->color_trc;
        if (yuv_) {
            out->colorspace = codec_->colorspace;
            out->color_range = codec_->color_range;
        }
        send(out);
    }

    int bitDepth() const override { return sourceBitDepth(pixelFormat_); }
    int64_t framesWritten() const override { return packets_.load(std::memory_order_relaxed); }

    void endBefore(int64_t pts) override {
        if (audio_ && pts != AV_NOPTS_VALUE) audio_->endAt(pts, inputTimeBase_);
    }

    void finish() override {
        send(nullptr);
        if (audio_) audio_->writeRest(format_);
        int rc = av_write_trailer(format_);
        if (rc < 0) throw Error("cannot write " + path_ + ": " + avError(rc));
        rc = avio_closep(&format_->pb);
        if (rc < 0) throw Error("cannot write " + path_ + ": " + avError(rc));
    }

private:
    const AVOutputFormat* openContainer(const std::string& path, const std::string& formatName) {
        const AVOutputFormat* container = av_guess_format(nullptr, formatName.c_str(), nullptr);
        if (!container) throw Error("cannot tell a video format from the name " + formatName);
        const int rc = avformat_alloc_output_context2(&format_, container, nullptr, path.c_str());
        if (rc < 0 || !format_) throw Error("cannot write " + formatName + " (" + avError(rc) + ")");
        return container;
    }

    // Size, rate, threads and colour tags of the encoder, before it opens.
    void configureEncoder(const ClipInfo& clip, const EncoderOptions& options) {
        codec_->width = clip.width;
        codec_->height = clip.height;
        codec_->pix_fmt = pixelFormat_;
        // Frames are stamped on the clip's frame-rate grid: containers with millisecond
        // stamps (Matroska) then still give an exact constant rate in MP4 or MOV.
        inputTimeBase_ = AVRational{clip.timeBase.num, clip.timeBase.den};
        AVRational rate{clip.frameRate.num, clip.frameRate.den};
        if (rate.num <= 0 || rate.den <= 0) rate = AVRational{25, 1};
        codec_->time_base = av_inv_q(rate);
        codec_->framerate = rate;
        codec_->sample_aspect_ratio = AVRational{1, 1};
        codec_->thread_count = options.threads;
        converter_.setThreads(options.conversionThreads);
        yuv_ = isYuv(pixelFormat_);
        setColourTags(clip);
        if (format_->oformat->flags & AVFMT_GLOBALHEADER) codec_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    }

    // Opens the encoder with its quality: --crf for x264 and x265 (18 unless given).
    void openEncoder(const AVCodec* encoder, const EncoderOptions& options) {
        AVDictionary* settings = nullptr;
        x265_ = std::strcmp(encoder->name, "libx265") == 0;
        if (isX26x(encoder)) {
            av_dict_set_int(&settings, "crf", options.crf.value_or(18), 0);
            if (const std::string params = x265_ ? x265Params(options.threads) : ""; !params.empty())
                av_dict_set(&settings, "x265-params", params.c_str(), 0);
        } else if (options.crf) {
            throw Error("--crf applies to the H.264 and H.265 encoders only, not " + std::string(encoder->name));
        }
        const int rc = avcodec_open2(codec_, encoder, &settings);
        av_dict_free(&settings);
        if (rc < 0) throw Error(encoderOpenFailure(encoder, rc));
    }

    // A hardware encoder that FFmpeg has but this machine cannot drive (no device, no
    // driver) fails with a bare errno: say so, and name the software encoders.
    static std::string encoderOpenFailure(const AVCodec* encoder, int rc) {
        const std::string name = encoder->name;
        if (encoder->capabilities & (AV_CODEC_CAP_HARDWARE | AV_CODEC_CAP_HYBRID))
            return "the " + name + " encoder is not usable on this machine: it needs a hardware device and driver "
                   "that are not there (" + avError(rc) + "); --codec libx264 or libx265 encode in software";
        return "cannot open the " + name + " encoder (" + avError(rc) + ")";
    }

    // The stream's parameters from the open encoder, its tag and the clip's rotation.
    void configureStream(const ClipInfo& clip, const AVCodec* encoder, const AVOutputFormat* container) {
        const int rc = avcodec_parameters_from_context(stream_->codecpar, codec_);
        if (rc < 0) throw std::bad_alloc();
        // QuickTime plays H.265 in MP4 and MOV only under this tag.
        if (encoder->id == AV_CODEC_ID_HEVC && (std::strcmp(container->name, "mp4") == 0 || std::strcmp(container->name, "mov") == 0))
            stream_->codecpar->codec_tag = MKTAG('h', 'v', 'c', '1');
        stream_->time_base = codec_->time_base;
        stream_->avg_frame_rate = codec_->framerate;
        if (!clip.displayMatrix.empty()) {
            // Phone clips shot upright keep their rotation.
            uint8_t* matrix = av_stream_new_side_data(stream_, AV_PKT_DATA_DISPLAYMATRIX, clip.displayMatrix.size());
            if (!matrix) throw std::bad_alloc();
            std::memcpy(matrix, clip.displayMatrix.data(), clip.displayMatrix.size());
        }
    }

    // metadata: the container's tags (a range's description).
    void openFile(const std::string& path, const std::vector<std::pair<std::string, std::string>>& metadata) {
        int rc = avio_open(&format_->pb, path.c_str(), AVIO_FLAG_WRITE);
        if (rc < 0) throw Error("cannot write " + path_ + ": " + avError(rc));
        AVDictionary* muxerOptions = nullptr;
        for (const auto& [key, value] : metadata) av_dict_set(&format_->metadata, key.c_str(), value.c_str(), 0);
        // MP4 and MOV keep tags of their own names only unless asked.
        if (!metadata.empty()) av_dict_set(&muxerOptions, "movflags", "use_metadata_tags", 0);
        rc = avformat_write_header(format_, &muxerOptions);
        av_dict_free(&muxerOptions);
        if (rc < 0) throw Error("cannot write " + path_ + ": " + avError(rc));
    }

    // A video's tags go to the output, and its matrix and range into the conversion, so the
    // round trip converts nothing between standards; an untagged matrix is the one the
    // decoder assumed. Photo sequences (RGB) are written as BT.709 in limited range (full
    // for the JPEG-range formats).
    void setColourTags(const ClipInfo& clip) {
        const bool carry = clip.yuvSource && !clip.isSequence;
        if (carry) {
            codec_->color_primaries = clip.colour.primaries;
            codec_->color_trc = clip.colour.transfer;
        } else if (yuv_) {
            codec_->color_primaries = AVCOL_PRI_BT709;
            codec_->color_trc = AVCOL_TRC_BT709;
        }
        if (!yuv_) return;
        const bool fullRange = isFullRange(pixelFormat_) || (carry && clip.colour.range == AVCOL_RANGE_JPEG);
        codec_->color_range = fullRange ? AVCOL_RANGE_JPEG : AVCOL_RANGE_MPEG;
        swsMatrix_ = carry ? swsMatrixOf(clip.colour.matrix, clip.colour.range == AVCOL_RANGE_JPEG, clip.height)
                           : SWS_CS_ITU709;
        codec_->colorspace = carry && clip.colour.matrix != AVCOL_SPC_UNSPECIFIED ? clip.colour.matrix
                                                                                  : matrixTagOf(swsMatrix_);
    }

    void send(AVFrame* frame) {
        int rc = avcodec_send_frame(codec_, frame);
        if (rc < 0) throw Error(std::string("the encoder failed (") + avError(rc) + ")");
        for (;;) {
            rc = avcodec_receive_packet(codec_, packet_);
            if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return;
            if (rc < 0) throw Error(std::string("the encoder failed (") + avError(rc) + ")");
            av_packet_rescale_ts(packet_, codec_->time_base, stream_->time_base);
            packet_->stream_index = stream_->index;
            if (audio_) audio_->writeBefore(format_, packet_->dts, stream_->time_base);
            rc = av_interleaved_write_frame(format_, packet_);
            if (rc == 0 && format_->pb && format_->pb->error < 0) rc = format_->pb->error;
            if (rc < 0) throw Error("cannot write " + path_ + ": " + avError(rc));
            packets_.fetch_add(1, std::memory_order_relaxed);
        }
    }

    std::string path_;
    FramePool* handBack_ = nullptr;
    AVFormatContext* format_ = nullptr;
    AVStream* stream_ = nullptr;
    AVCodecContext* codec_ = nullptr;
    AVPacket* packet_ = nullptr;
    AVPixelFormat pixelFormat_ = AV_PIX_FMT_NONE;
    AVRational inputTimeBase_{0, 1};
    bool yuv_ = false;
    int swsMatrix_ = SWS_CS_ITU709;
    FromBgrx converter_;
    PassThrough passThrough_;
    int64_t lastPts_ = 0;
    bool havePts_ = false;
    bool x265_ = false;
    bool audioFromFirstFrame_ = false;
    std::atomic<int64_t> packets_{0};  // a packet a frame
    std::unique_ptr<AudioCopy> audio_;
};

}  // namespace

std::unique_ptr<FrameSink> openVideoWriter(const std::string& path, const std::string& formatName,
                                           const ClipInfo& clip, const EncoderOptions& options,
                                           FramePool* handBack) {
    auto writer = std::make_unique<VideoWriter>();
    writer->open(path, formatName, clip, options, handBack);
    return writer;
}

}  // namespace zelquin::cli
