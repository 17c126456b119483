#include "output/AudioCopy.h"

#include <algorithm>
#include <cstdio>
#include <new>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include "frames/Frame.h"
#include "support/FfmpegSupport.h"
#include "support/Signals.h"

namespace zelquin::cli {

bool muxerTakes(const AVOutputFormat* container, const AVCodecParameters& video, const AVCodecParameters& other) {
    if (avformat_query_codec(container, other.codec_id, FF_COMPLIANCE_NORMAL) == 0) return false;
    AVFormatContext* probe = nullptr;
    if (avformat_alloc_output_context2(&probe, container, nullptr, nullptr) < 0 || !probe) throw std::bad_alloc();
    bool takes = false;
    AVStream* v = avformat_new_stream(probe, nullptr);
    AVStream* o = avformat_new_stream(probe, nullptr);
    if (v && o && avcodec_parameters_copy(v->codecpar, &video) >= 0 && avcodec_parameters_copy(o->codecpar, &other) >= 0 &&
        avio_open_dyn_buf(&probe->pb) >= 0) {
        v->time_base = AVRational{1, 1000};
        o->codecpar->codec_tag = 0;  // the container's own tag, as the copy sets it
        o->time_base = other.sample_rate > 0 ? AVRational{1, other.sample_rate} : AVRational{1, 1000};
        takes = avformat_write_header(probe, nullptr) >= 0;
        uint8_t* written = nullptr;
        avio_close_dyn_buf(probe->pb, &written);
        av_free(written);
        probe->pb = nullptr;
    }
    avformat_free_context(probe);
    return takes;
}

std::unique_ptr<AudioCopy> AudioCopy::open(const std::string& input, AVFormatContext* output,
                                           const AVCodecParameters& video, const std::string& outputName) {
    std::unique_ptr<AudioCopy> copy(new AudioCopy());
    copy->inputName_ = input;
    // Opened as the reader opens it: by the file protocol whatever characters the name holds,
    // and stopped by a signal while it reads.
    copy->input_ = avformat_alloc_context();
    if (!copy->input_) throw std::bad_alloc();
    copy->input_->interrupt_callback.callback = [](void*) { return interruptRequested() ? 1 : 0; };
    if (avformat_open_input(&copy->input_, ("file:" + input).c_str(), nullptr, nullptr) < 0) return nullptr;
    if (avformat_find_stream_info(copy->input_, nullptr) < 0) return nullptr;
    copy->outputStream_.assign(copy->input_->nb_streams, -1);
    std::string dropped;
    bool any = false;
    for (unsigned i = 0; i < copy->input_->nb_streams; ++i) {
        const AVStream* in = copy->input_->streams[i];
        if (in->codecpar->codec_type != AVMEDIA_TYPE_AUDIO || (in->disposition & AV_DISPOSITION_ATTACHED_PIC)) continue;
        if (!muxerTakes(output->oformat, video, *in->codecpar)) {
            if (!dropped.empty()) dropped += ", ";
            dropped += avcodec_get_name(in->codecpar->codec_id);
            continue;
        }
        AVStream* out = avformat_new_stream(output, nullptr);
        if (!out) throw std::bad_alloc();
        if (avcodec_parameters_copy(out->codecpar, in->codecpar) < 0) throw std::bad_alloc();
        out->codecpar->codec_tag = 0;  // the output container's own tag for the codec
        out->time_base = in->time_base;
        out->disposition = in->disposition;
        if (const AVDictionaryEntry* language = av_dict_get(in->metadata, "language", nullptr, 0))
            av_dict_set(&out->metadata, "language", language->value, 0);
        copy->outputStream_[i] = out->index;
        any = true;
    }
    if (!dropped.empty())
        std::fprintf(stderr, "zelquin: warning: the %s container of %s cannot hold the audio of %s (%s): it is left out\n",
                     output->oformat->name, outputName.c_str(), input.c_str(), dropped.c_str());
    if (!any) return nullptr;
    copy->pending_ = av_packet_alloc();
    if (!copy->pending_) throw std::bad_alloc();
    return copy;
}

AudioCopy::~AudioCopy() {
    av_packet_free(&pending_);
    avformat_close_input(&input_);
}

bool AudioCopy::fillPending() {
    while (!havePending_ && !ended_) {
        const int rc = av_read_frame(input_, pending_);
        if (rc < 0) {
            // The end, or a damaged tail: the audio stops there, the video goes on.
            ended_ = true;
            break;
        }
        const int index = pending_->stream_index;
        const bool copied = index >= 0 && size_t(index) < outputStream_.size() && outputStream_[size_t(index)] >= 0;
        if (copied && hasEnd_ && compareWith(end_, endBase_, -1) >= 0) {
            // Past the range: this stream's later packets belong to the next range.
            av_packet_unref(pending_);
            outputStream_[size_t(index)] = -1;
            ended_ = std::all_of(outputStream_.begin(), outputStream_.end(), [](int s) { return s < 0; });
            continue;
        }
        if (copied && !(hasStart_ && compareWith(start_, startBase_, 0) < 0)) havePending_ = true;
        else av_packet_unref(pending_);
    }
    return havePending_;
}

int AudioCopy::compareWith(int64_t time, AVRational timeBase, int untimed) const {
    const int64_t at = pending_->pts != AV_NOPTS_VALUE ? pending_->pts : pending_->dts;
    // A packet without a time goes with the packets around it: inside the range.
    if (at == AV_NOPTS_VALUE) return untimed;
    return av_compare_ts(at, input_->streams[pending_->stream_index]->time_base, time, timeBase);
}

void AudioCopy::startAt(int64_t time, AVRational timeBase) {
    hasStart_ = true;
    start_ = time;
    startBase_ = timeBase;
}

void AudioCopy::endAt(int64_t time, AVRational timeBase) {
    hasEnd_ = true;
    end_ = time;
    endBase_ = timeBase;
    // A packet read before the end was known may already lie past it.
    if (havePending_ && compareWith(end_, endBase_, -1) >= 0) {
        outputStream_[size_t(pending_->stream_index)] = -1;
        av_packet_unref(pending_);
        havePending_ = false;
    }
}

void AudioCopy::writePending(AVFormatContext* output) {
    // Looked up before stream_index is overwritten below, because the index stops naming an input
    // stream there. A packet at 48000 in units of 1/48000 s becomes 1000 in units of 1/1000 s.
    const AVStream* in = input_->streams[pending_->stream_index];
    AVStream* out = output->streams[outputStream_[size_t(pending_->stream_index)]];
    av_packet_rescale_ts(pending_, in->time_base, out->time_base);
    pending_->stream_index = out->index;
    // The byte position referred to the input file and means nothing in the output.
    pending_->pos = -1;
    // Cleared before the write, which empties the packet even when it fails, so a blank packet is
    // never taken for a waiting one.
    havePending_ = false;
    const int rc = av_interleaved_write_frame(output, pending_);  // takes the packet's data
    if (rc < 0) throw Error("cannot write the audio into " + std::string(output->url) + ": " + avError(rc));
}

void AudioCopy::writeBefore(AVFormatContext* output, int64_t dts, AVRational timeBase) {
    while (fillPending()) {
        const AVStream* in = input_->streams[pending_->stream_index];
        const int64_t at = pending_->dts != AV_NOPTS_VALUE ? pending_->dts : pending_->pts;
        // Times are compared across time bases. Audio at 48000 in 1/48000 s (1 s) is held back
        // from video at 24 in 1/25 s (0.96 s), but written before video at 25, as equal times go
        // audio first. Audio without any timestamp is not held back.
        if (at != AV_NOPTS_VALUE && dts != AV_NOPTS_VALUE && av_compare_ts(at, in->time_base, dts, timeBase) > 0) return;
        writePending(output);
    }
}

void AudioCopy::writeRest(AVFormatContext* output) {
    while (fillPending()) writePending(output);
}

}  // namespace zelquin::cli
