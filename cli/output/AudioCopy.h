#pragma once

// The input video's audio, copied packet for packet (no re-encoding) into the output
// video, interleaved with its frames by time.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/rational.h>
}

struct AVCodecParameters;
struct AVFormatContext;
struct AVOutputFormat;
struct AVPacket;

namespace zelquin::cli {

// Whether the muxer `container` writes a header for the video `video` beside the stream
// `other` (asked of the muxer itself, into memory: some refuse a codec only there, as MOV
// refuses FLAC and Opus, and MP4 FLAC as experimental).
bool muxerTakes(const AVOutputFormat* container, const AVCodecParameters& video, const AVCodecParameters& other);

class AudioCopy {
public:
    // Adds an output stream to `output` (before its header is written) for every audio
    // stream of `input` that its container holds beside the video stream `video`. Streams
    // it cannot hold are left out with one warning line on stderr, naming them. nullptr when
    // nothing is copied.
    static std::unique_ptr<AudioCopy> open(const std::string& input, AVFormatContext* output,
                                           const AVCodecParameters& video, const std::string& outputName);
    ~AudioCopy();
    AudioCopy(const AudioCopy&) = delete;
    AudioCopy& operator=(const AudioCopy&) = delete;

    // The audio of a range of frames: packets before `time` (in `timeBase`) are left out.
    void startAt(int64_t time, AVRational timeBase);
    // Packets from `time` on are left out: they belong to the frames after the range.
    void endAt(int64_t time, AVRational timeBase);

    // Writes the audio packets that come before `dts` (in `timeBase`), the video packet
    // about to be written.
    void writeBefore(AVFormatContext* output, int64_t dts, AVRational timeBase);
    // Writes the rest of the audio, at the end of the video.
    void writeRest(AVFormatContext* output);

private:
    AudioCopy() = default;
    bool fillPending();  // reads the next packet of a copied stream within the range into pending_
    void writePending(AVFormatContext* output);
    // Where the pending packet sits against a bound: <0 before, 0 at, >0 after; `untimed`
    // for a packet without a time (which goes with the packets around it).
    int compareWith(int64_t time, AVRational timeBase, int untimed) const;

    AVFormatContext* input_ = nullptr;
    std::vector<int> outputStream_;  // for each input stream: its output stream, or -1
    AVPacket* pending_ = nullptr;
    bool havePending_ = false;
    bool ended_ = false;
    bool hasStart_ = false, hasEnd_ = false;
    int64_t start_ = 0, end_ = 0;
    AVRational startBase_{0, 1}, endBase_{0, 1};
    std::string inputName_;
};

}  // namespace zelquin::cli
