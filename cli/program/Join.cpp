#include "program/Join.h"

#include <cstring>
#include <memory>
#include <new>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/pixdesc.h>
}

#include "output/Output.h"
#include "support/Signals.h"
#include "program/PartMetadata.h"
#include "support/FfmpegSupport.h"

namespace zelquin::cli {

namespace {

struct InputCloser {
    void operator()(AVFormatContext* format) const { avformat_close_input(&format); }
};
using InputContext = std::unique_ptr<AVFormatContext, InputCloser>;

struct Part {
    std::string path;
    InputContext format;
    int stream = -1;
    PartInfo info;

    AVCodecParameters* codec() const { return format->streams[stream]->codecpar; }
};

std::string framesText(int64_t first, int64_t last) {
    return first == last ? "frame " + std::to_string(first)
                         : "frames " + std::to_string(first) + " to " + std::to_string(last);
}

// "frame 9 is missing", "frames 9 to 12 are missing"
std::string missingText(int64_t first, int64_t last) {
    return framesText(first, last) + (first == last ? " is missing" : " are missing");
}

Part openPart(const std::string& path) {
    Part part;
    part.path = path;
    AVFormatContext* format = nullptr;
    AVDictionary* options = nullptr;
    av_dict_set(&options, "pattern_type", "none", 0);
    int rc = avformat_open_input(&format, ("file:" + path).c_str(), nullptr, &options);
    av_dict_free(&options);
    if (rc < 0) throw Error("cannot read the part " + path + " (" + avError(rc) + ")");
    part.format.reset(format);
    if (interruptRequested()) throw Error("interrupted; no output was written");
    avformat_find_stream_info(format, nullptr);
    part.stream = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (part.stream < 0) throw Error(path + " holds no video");
    auto tag = [format](const char* key) -> std::optional<std::string> {
        const AVDictionaryEntry* entry = av_dict_get(format->metadata, key, nullptr, 0);
        if (!entry) return std::nullopt;
        return std::string(entry->value);
    };
    const std::optional<PartInfo> info = readPartInfo(tag);
    if (!info) throw Error(path + " is not a part of a split zelquin run (its range is not in its metadata)");
    part.info = *info;
    return part;
}

bool sameCoding(const AVCodecParameters& a, const AVCodecParameters& b) {
    return a.codec_id == b.codec_id && a.width == b.width && a.height == b.height && a.format == b.format &&
           a.extradata_size == b.extradata_size &&
           (a.extradata_size == 0 || std::memcmp(a.extradata, b.extradata, size_t(a.extradata_size)) == 0);
}

std::string codingText(const AVCodecParameters& codec) {
    const char* format = av_get_pix_fmt_name(AVPixelFormat(codec.format));
    return std::string(avcodec_get_name(codec.codec_id)) + " " + std::to_string(codec.width) + "x" +
           std::to_string(codec.height) + " " + (format ? format : "?");
}

// Refuses parts that are not the consecutive ranges of one run over the whole clip.
void checkParts(const std::vector<Part>& parts) {
    const Part& first = parts.front();
    for (const Part& part : parts) {
        if (part.info.input != first.info.input)
            throw Error(part.path + " is a part of another input (" + part.info.input + ") than " + first.path +
                        " (" + first.info.input + ")");
        if (!sameCoding(*part.codec(), *first.codec()))
            throw Error(part.path + " is coded otherwise than " + first.path + " (" + codingText(*part.codec()) +
                        " against " + codingText(*first.codec()) + "): parts join without re-encoding only when "
                        "one encoder made them with the same settings");
        // After the coding: another codec is said as such, though the settings name it too.
        if (part.info.settings != first.info.settings)
            throw Error(part.path + " was made with other settings than " + first.path + " (" + part.info.settings +
                        " against " + first.info.settings + ")");
    }
    if (first.info.first > 0) throw Error(missingText(0, first.info.first - 1) + " before " + first.path);
    for (size_t i = 1; i < parts.size(); ++i) {
        const PartInfo& before = parts[i - 1].info;
        const PartInfo& part = parts[i].info;
        if (before.last < 0)
            throw Error(parts[i - 1].path + " runs to the end of the clip, yet " + parts[i].path + " follows it");
        if (part.first <= before.last)
            throw Error(parts[i].path + " (" + framesText(part.first, part.last) + ") overlaps " + parts[i - 1].path +
                        " (" + framesText(before.first, before.last) + ")");
        if (part.first > before.last + 1)
            throw Error(missingText(before.last + 1, part.first - 1) + " between " + parts[i - 1].path +
                        " and " + parts[i].path);
    }
    // The last part runs to the clip's end: it was made with "A-", or ends at the clip's
    // last frame as counted when it was made.
    const PartInfo& last = parts.back().info;
    if (last.last >= 0 && last.clipFrames <= 0)
        throw Error(parts.back().path + " ends at frame " + std::to_string(last.last) +
                    ", and the clip's length was not known when it was made: frames after it may be missing (make "
                    "the last part with --frames A-, to the end)");
    if (last.last >= 0 && last.last < last.clipFrames - 1)
        throw Error(missingText(last.last + 1, last.clipFrames - 1) + " after " + parts.back().path);
}

class Muxer {
public:
    ~Muxer() {
        if (format_ && format_->pb) avio_closep(&format_->pb);
        avformat_free_context(format_);
    }

    void open(const std::string& path, const std::string& formatName, const Part& model) {
        name_ = formatName;
        const AVOutputFormat* container = av_guess_format(nullptr, formatName.c_str(), nullptr);
        if (!container) throw Error("cannot tell a video format from the name " + formatName);
        if (avformat_alloc_output_context2(&format_, container, nullptr, path.c_str()) < 0 || !format_)
            throw Error("cannot write " + formatName);
        const AVCodecParameters* codec = model.codec();
        if (avformat_query_codec(container, codec->codec_id, FF_COMPLIANCE_NORMAL) == 0)
            throw Error("the " + std::string(container->name) + " container cannot hold " +
                        avcodec_get_name(codec->codec_id) + " video");
        stream_ = avformat_new_stream(format_, nullptr);
        if (!stream_ || avcodec_parameters_copy(stream_->codecpar, codec) < 0) throw std::bad_alloc();
        // A codec tag is the container's own; another container picks its own.
        if (std::strcmp(container->name, model.format->iformat->name) != 0 &&
            std::strstr(model.format->iformat->name, container->name) == nullptr)
            stream_->codecpar->codec_tag = 0;
        const AVStream* in = model.format->streams[model.stream];
        stream_->time_base = in->time_base;
        stream_->avg_frame_rate = in->avg_frame_rate;
        stream_->r_frame_rate = in->r_frame_rate;
        for (int i = 0; i < in->nb_side_data; ++i) {
            uint8_t* data = av_stream_new_side_data(stream_, in->side_data[i].type, in->side_data[i].size);
            if (!data) throw std::bad_alloc();
            std::memcpy(data, in->side_data[i].data, in->side_data[i].size);
        }
        int rc = avio_open(&format_->pb, path.c_str(), AVIO_FLAG_WRITE);
        if (rc < 0) throw Error("cannot write " + name_ + ": " + avError(rc));
        rc = avformat_write_header(format_, nullptr);
        if (rc < 0) throw Error("cannot write " + name_ + ": " + avError(rc));
    }

    // The packets of one part, in their order, shifted where needed so that decoding
    // times keep rising across the join.
    int64_t copy(Part& part) {
        AVPacket* packet = av_packet_alloc();
        if (!packet) throw std::bad_alloc();
        std::unique_ptr<AVPacket, void (*)(AVPacket*)> owner(packet, [](AVPacket* p) { av_packet_free(&p); });
        const AVRational from = part.format->streams[part.stream]->time_base;
        int64_t shift = 0;
        bool first = true;
        int64_t copied = 0;
        for (;;) {
            if (interruptRequested()) throw Error("interrupted; no output was written");
            int rc = av_read_frame(part.format.get(), packet);
            if (rc == AVERROR_EOF) break;
            if (rc < 0) throw Error("cannot read the part " + part.path + " (" + avError(rc) + ")");
            if (packet->stream_index != part.stream) {
                av_packet_unref(packet);
                continue;
            }
            av_packet_rescale_ts(packet, from, stream_->time_base);
            const int64_t dts = packet->dts != AV_NOPTS_VALUE ? packet->dts : packet->pts;
            if (first && dts != AV_NOPTS_VALUE && haveLast_ && dts <= lastDts_) shift = lastDts_ + 1 - dts;
            first = false;
            if (packet->pts != AV_NOPTS_VALUE) packet->pts += shift;
            if (packet->dts != AV_NOPTS_VALUE) packet->dts += shift;
            if (dts != AV_NOPTS_VALUE) {
                lastDts_ = dts + shift;
                haveLast_ = true;
            }
            packet->stream_index = stream_->index;
            packet->pos = -1;
            rc = av_interleaved_write_frame(format_, packet);
            if (rc < 0) throw Error("cannot write " + name_ + ": " + avError(rc));
            ++copied;
        }
        return copied;
    }

    void finish() {
        int rc = av_write_trailer(format_);
        if (rc < 0) throw Error("cannot write " + name_ + ": " + avError(rc));
        rc = avio_closep(&format_->pb);
        if (rc < 0) throw Error("cannot write " + name_ + ": " + avError(rc));
    }

private:
    std::string name_;
    AVFormatContext* format_ = nullptr;
    AVStream* stream_ = nullptr;
    int64_t lastDts_ = 0;
    bool haveLast_ = false;
};

}  // namespace

JoinSummary joinParts(const Options& options) {
    if (isSequenceOutput(options.output))
        throw UsageError("--join writes one video file; the images of a split run need no joining");
    std::vector<Part> parts;
    for (const std::string& path : options.joinParts) parts.push_back(openPart(path));
    checkParts(parts);
    OutputFile file(options.output, options.overwrite, options.joinParts);
    JoinSummary summary;
    {
        Muxer muxer;
        muxer.open(file.tempPath(), file.target(), parts.front());
        for (Part& part : parts) summary.frames += muxer.copy(part);
        muxer.finish();
    }
    if (interruptRequested()) throw Error("interrupted; no output was written");
    file.commit();
    summary.parts = int64_t(parts.size());
    return summary;
}

}  // namespace zelquin::cli
