#pragma once

// The input video's audio, copied packet for packet (no re-encoding) into the output
// video, interleaved with its frames by time.

#include <memory>
#include <string>
#include <vector>

struct AVFormatContext;
struct AVPacket;
struct AVRational;

namespace zelquin::cli {

class AudioCopy {
public:
    // Adds an output stream to `output` (before its header is written) for every audio
    // stream of `input` that its container holds. Streams it cannot hold are left out with
    // one warning line on stderr, naming them. nullptr when nothing is copied.
    static std::unique_ptr<AudioCopy> open(const std::string& input, AVFormatContext* output,
                                           const std::string& outputName);
    ~AudioCopy();
    AudioCopy(const AudioCopy&) = delete;
    AudioCopy& operator=(const AudioCopy&) = delete;

    // Writes the audio packets that come before `dts` (in `timeBase`), the video packet
    // about to be written.
    void writeBefore(AVFormatContext* output, int64_t dts, AVRational timeBase);
    // Writes the rest of the audio, at the end of the video.
    void writeRest(AVFormatContext* output);

private:
    AudioCopy() = default;
    bool fillPending();  // reads the next packet of a copied stream into pending_
    void writePending(AVFormatContext* output);

    AVFormatContext* input_ = nullptr;
    std::vector<int> outputStream_;  // for each input stream: its output stream, or -1
    AVPacket* pending_ = nullptr;
    bool havePending_ = false;
    bool ended_ = false;
    std::string inputName_;
};

}  // namespace zelquin::cli
