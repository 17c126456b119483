#include "program/Join.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/pixdesc.h>
}

#include "output/AudioCopy.h"
#include "output/Output.h"
#include "support/Signals.h"
#include "program/PartMetadata.h"
#include "support/FfmpegSupport.h"

namespace zelquin::cli {

namespace {

// avformat_close_input() wants the address of the pointer; it clears this local copy, which is
// harmless as unique_ptr is letting go of it.
struct InputCloser {
    void operator()(AVFormatContext* format) const { avformat_close_input(&format); }
};
using InputContext = std::unique_ptr<AVFormatContext, InputCloser>;

struct Part {
    std::string path;
    InputContext format;
    int stream = -1;
    std::vector<int> audio;  // its audio streams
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
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        const AVStream* stream = format->streams[i];
        if (stream->codecpar->codec_type == AVMEDIA_TYPE_AUDIO && !(stream->disposition & AV_DISPOSITION_ATTACHED_PIC))
            part.audio.push_back(int(i));
    }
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

// The output stream has one set of codec parameters, copied from the first part. Extradata, where
// H.264 and H.265 may keep their parameter sets, must therefore match byte for byte, or later
// packets would be decoded with the wrong headers. The size test keeps memcmp() away from null
// pointers.
bool sameCoding(const AVCodecParameters& a, const AVCodecParameters& b) {
    return a.codec_id == b.codec_id && a.width == b.width && a.height == b.height && a.format == b.format &&
           a.extradata_size == b.extradata_size &&
           (a.extradata_size == 0 || std::memcmp(a.extradata, b.extradata, size_t(a.extradata_size)) == 0);
}

bool sameAudio(const Part& a, const Part& b) {
    if (a.audio.size() != b.audio.size()) return false;
    for (size_t i = 0; i < a.audio.size(); ++i) {
        const AVCodecParameters& x = *a.format->streams[a.audio[i]]->codecpar;
        const AVCodecParameters& y = *b.format->streams[b.audio[i]]->codecpar;
        if (x.codec_id != y.codec_id || x.sample_rate != y.sample_rate) return false;
    }
    return true;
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
        if (!sameAudio(part, first))
            throw Error(part.path + " holds other audio than " + first.path + ": its parts come from one run, whose "
                        "ranges carry the same audio streams");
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

// Decoding times for the first packets of a part, which a demuxer may leave without one
// (Matroska stores presentation times alone, and its reader derives the decoding times of
// reordered streams only some packets in): one frame step apart, before both the first
// known decoding time and every one of these packets' presentation times.
void placeFirstPackets(std::vector<AVPacket*>& held, int videoStream, int64_t known, int64_t step) {
    int64_t base = known;
    size_t count = 0;
    for (const AVPacket* packet : held) {
        if (packet->stream_index != videoStream || packet->dts != AV_NOPTS_VALUE) continue;
        if (packet->pts != AV_NOPTS_VALUE) base = base == AV_NOPTS_VALUE ? packet->pts : std::min(base, packet->pts);
        ++count;
    }
    if (base == AV_NOPTS_VALUE) base = 0;
    for (AVPacket* packet : held) {
        if (packet->stream_index != videoStream || packet->dts != AV_NOPTS_VALUE) continue;
        packet->dts = base - int64_t(count--) * step;
        if (packet->pts == AV_NOPTS_VALUE) packet->pts = packet->dts;
    }
}

std::string framesCountText(int64_t count) { return std::to_string(count) + (count == 1 ? " frame" : " frames"); }

// The frames a part's range holds, or -1 where its end is not known.
int64_t expectedFrames(const PartInfo& info) {
    if (info.last >= 0) return info.last - info.first + 1;
    return info.clipFrames > 0 ? info.clipFrames - info.first : -1;
}

class Muxer {
public:
    ~Muxer() {
        releaseHeld();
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
        const bool sameContainer = std::strcmp(container->name, model.format->iformat->name) == 0 ||
                                   std::strstr(model.format->iformat->name, container->name) != nullptr;
        if (!sameContainer) stream_->codecpar->codec_tag = 0;
        const AVStream* in = model.format->streams[model.stream];
        stream_->time_base = in->time_base;
        stream_->avg_frame_rate = in->avg_frame_rate;
        stream_->r_frame_rate = in->r_frame_rate;
        for (int i = 0; i < in->nb_side_data; ++i) {
            uint8_t* data = av_stream_new_side_data(stream_, in->side_data[i].type, in->side_data[i].size);
            if (!data) throw std::bad_alloc();
            std::memcpy(data, in->side_data[i].data, in->side_data[i].size);
        }
        openAudio(model, container);
        int rc = avio_open(&format_->pb, path.c_str(), AVIO_FLAG_WRITE);
        if (rc < 0) throw Error("cannot write " + name_ + ": " + avError(rc));
        rc = avformat_write_header(format_, nullptr);
        if (rc < 0) throw Error("cannot write " + name_ + ": " + avError(rc));
        // A frame's duration in the time base the muxer settled on.
        const AVRational rate = in->avg_frame_rate.num > 0 ? in->avg_frame_rate : in->r_frame_rate;
        if (rate.num > 0 && rate.den > 0)
            step_ = std::max<int64_t>(1, av_rescale_q(1, av_inv_q(rate), stream_->time_base));
    }

    // The packets of one part, in their order, shifted where needed so that decoding
    // times keep rising across the join; its audio goes with it. The part must hold the
    // frames of its range, no fewer and no more.
    int64_t copy(Part& part) {
        AVPacket* packet = av_packet_alloc();
        if (!packet) throw std::bad_alloc();
        std::unique_ptr<AVPacket, void (*)(AVPacket*)> owner(packet, [](AVPacket* p) { av_packet_free(&p); });
        placed_ = false;
        shift_ = 0;
        int64_t copied = 0;
        for (;;) {
            if (interruptRequested()) throw Error("interrupted; no output was written");
            int rc = av_read_frame(part.format.get(), packet);
            if (rc == AVERROR_EOF) break;
            if (rc < 0) throw Error("cannot read the part " + part.path + " (" + avError(rc) + ")");
            const int out = outputStreamOf(part, packet->stream_index);
            if (out < 0) {
                av_packet_unref(packet);
                continue;
            }
            av_packet_rescale_ts(packet, part.format->streams[packet->stream_index]->time_base,
                                 format_->streams[out]->time_base);
            packet->stream_index = out;
            packet->pos = -1;
            if (out == stream_->index) ++copied;
            if (!placed_) {
                hold(packet, part.path);
                if (out == stream_->index && packet->dts != AV_NOPTS_VALUE) place(packet->dts);
                continue;
            }
            write(packet);
        }
        if (!placed_) place(AV_NOPTS_VALUE);
        checkFrameCount(part, copied);
        return copied;
    }

    void finish() {
        int rc = av_write_trailer(format_);
        if (rc < 0) throw Error("cannot write " + name_ + ": " + avError(rc));
        // Closing flushes buffered bytes, so a write error can still surface here and must stop
        // the commit.
        rc = avio_closep(&format_->pb);
        if (rc < 0) throw Error("cannot write " + name_ + ": " + avError(rc));
    }

private:
    // An output stream for every audio stream of the parts that the container takes; the
    // rest left out with one warning line.
    void openAudio(const Part& model, const AVOutputFormat* container) {
        std::string dropped;
        for (const int index : model.audio) {
            const AVStream* in = model.format->streams[index];
            if (!muxerTakes(container, *stream_->codecpar, *in->codecpar)) {
                if (!dropped.empty()) dropped += ", ";
                dropped += avcodec_get_name(in->codecpar->codec_id);
                audioOut_.push_back(-1);
                continue;
            }
            AVStream* out = avformat_new_stream(format_, nullptr);
            if (!out || avcodec_parameters_copy(out->codecpar, in->codecpar) < 0) throw std::bad_alloc();
            out->codecpar->codec_tag = 0;
            out->time_base = in->time_base;
            out->disposition = in->disposition;
            if (const AVDictionaryEntry* language = av_dict_get(in->metadata, "language", nullptr, 0))
                av_dict_set(&out->metadata, "language", language->value, 0);
            audioOut_.push_back(out->index);
        }
        if (!dropped.empty())
            std::fprintf(stderr, "zelquin: warning: the %s container of %s cannot hold the audio of the parts (%s): it "
                         "is left out\n", container->name, name_.c_str(), dropped.c_str());
    }

    int outputStreamOf(const Part& part, int index) const {
        if (index == part.stream) return stream_->index;
        for (size_t i = 0; i < part.audio.size(); ++i)
            if (part.audio[i] == index) return audioOut_[i];
        return -1;
    }

    // Packets wait until the part's first decoding time is known.
    void hold(AVPacket* packet, const std::string& path) {
        constexpr size_t kMostHeld = 1024;
        if (held_.size() == kMostHeld) throw Error("the video packets of " + path + " carry no decoding times");
        AVPacket* copy = av_packet_alloc();
        if (!copy) throw std::bad_alloc();
        av_packet_move_ref(copy, packet);
        held_.push_back(copy);
    }

    // The part's decoding times start at `known` (the first video packet that has one; none
    // if no packet has): the packets before it get theirs, the part's shift is set, and the
    // held packets are written.
    void place(int64_t known) {
        placeFirstPackets(held_, stream_->index, known, step_);
        for (const AVPacket* packet : held_) {
            if (packet->stream_index != stream_->index) continue;
            if (haveLast_ && packet->dts <= lastDts_) shift_ = lastDts_ + 1 - packet->dts;
            break;
        }
        placed_ = true;
        for (AVPacket* packet : held_) write(packet);
        releaseHeld();
    }

    void write(AVPacket* packet) {
        const AVRational base = format_->streams[packet->stream_index]->time_base;
        const int64_t shift = packet->stream_index == stream_->index ? shift_ : av_rescale_q(shift_, stream_->time_base, base);
        if (packet->stream_index == stream_->index) {
            // A decoding time missing after the first: the next after the previous one.
            if (packet->dts == AV_NOPTS_VALUE) packet->dts = haveLast_ ? lastDts_ + 1 - shift : packet->pts;
            lastDts_ = packet->dts + shift;
            haveLast_ = true;
        }
        if (packet->pts != AV_NOPTS_VALUE) packet->pts += shift;
        if (packet->dts != AV_NOPTS_VALUE) packet->dts += shift;
        const int rc = av_interleaved_write_frame(format_, packet);
        if (rc < 0) throw Error("cannot write " + name_ + ": " + avError(rc));
    }

    void releaseHeld() {
        for (AVPacket*& packet : held_) av_packet_free(&packet);
        held_.clear();
    }

    // A part cut short (a copy broken off, a full disk) holds fewer frames than its range.
    static void checkFrameCount(const Part& part, int64_t copied) {
        const int64_t expected = expectedFrames(part.info);
        if (expected < 0 || copied == expected) return;
        const int64_t last = part.info.last >= 0 ? part.info.last : part.info.clipFrames - 1;
        throw Error(part.path + " holds " + framesCountText(copied) + ", where its range (" +
                    framesText(part.info.first, last) + ") has " + std::to_string(expected) +
                    (copied < expected ? ": it is cut short; make it again" : ": it is damaged; make it again"));
    }

    std::string name_;
    AVFormatContext* format_ = nullptr;
    AVStream* stream_ = nullptr;
    std::vector<int> audioOut_;  // for each audio stream of a part: its output stream, or -1
    std::vector<AVPacket*> held_;
    bool placed_ = false;
    int64_t shift_ = 0;
    int64_t step_ = 1;  // a frame's duration in the video's time base
    int64_t lastDts_ = 0;
    bool haveLast_ = false;
};

}  // namespace

JoinSummary joinParts(const Options& options) {
    if (isSequenceOutput(options.output))
        throw UsageError("--join writes one video file; the images of a split run need no joining");
    std::vector<Part> parts;
    // The parts are opened and checked before the output is created, so a refused join leaves no
    // temporary file.
    for (const std::string& path : options.joinParts) parts.push_back(openPart(path));
    checkParts(parts);
    OutputFile file(options.output, options.overwrite, options.joinParts);
    JoinSummary summary;
    {
        // The inner scope destroys the muxer, and with it its hold on the temporary file, before
        // commit().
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
