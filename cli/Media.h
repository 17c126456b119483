#pragma once

// Decoding of video files and photo sequences into 32-bit BGRX frames, and encoding of
// frames into video files and still images, on FFmpeg's libraries.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Frame.h"

struct SwsContext;

namespace zelquin::cli {

struct Rational {
    int num = 0;
    int den = 1;
};

struct ClipInfo {
    int32_t width = 0;
    int32_t height = 0;
    Rational timeBase;         // unit of Frame::pts
    Rational frameRate;        // nominal frames per second
    int64_t frameCount = -1;   // exact for sequences, an estimate for videos, -1 if unknown
    bool isSequence = false;
    std::vector<uint8_t> displayMatrix;  // the video's rotation, carried to the output
};

// True when the text holds one printf integer conversion such as %d or %04d.
bool isSequencePattern(const std::string& text);
// True when the file name fits the file-name pattern: its digits stand where the pattern
// has its conversion. `number` receives their value.
bool matchesSequenceName(const std::string& pattern, const std::string& name, int64_t* number = nullptr);

// Reads a clip frame by frame: a video file, a printf pattern of numbered images
// (IMG_%04d.JPG) or a folder of JPEG/PNG/TIFF files taken in natural name order.
class MediaReader {
public:
    // sequenceFps: the frame rate given to photo sequences.
    MediaReader(const std::string& path, double sequenceFps);
    ~MediaReader();
    MediaReader(const MediaReader&) = delete;
    MediaReader& operator=(const MediaReader&) = delete;

    const ClipInfo& info() const { return info_; }
    // The files the clip is read from (one for a video).
    const std::vector<std::string>& files() const { return files_; }

    // Decodes the next frame into frame; false at the end of the clip.
    bool read(Frame& frame);
    // Passes over up to count frames without converting them; returns how many it passed.
    int64_t skip(int64_t count);

    // Polled during blocking reads; a true result aborts them.
    void setInterruptCheck(bool (*check)()) { interrupt_ = check; }

private:
    struct Decoder;
    bool nextDecoded();  // leaves the next decoded frame in the current decoder
    void convert(Frame& frame);
    void openFile(size_t index);

    std::string path_;
    ClipInfo info_;
    std::vector<std::string> files_;
    size_t nextFile_ = 0;
    int64_t index_ = 0;  // frames delivered or skipped so far
    std::unique_ptr<Decoder> decoder_;
    ::SwsContext* sws_ = nullptr;
    bool (*interrupt_)() = nullptr;
};

struct EncoderOptions {
    std::string codec;       // an FFmpeg encoder name; empty picks H.264 where the container allows
    std::optional<int> crf;  // quality for H.264/H.265 (lower is better)
};

// Receives the frames of the output clip.
class FrameSink {
public:
    virtual ~FrameSink() = default;
    virtual void write(const Frame& frame) = 0;
    virtual void finish() = 0;  // everything written and closed; throws on any failure
};

// Encodes a video into file `path`, with the container chosen from the name `formatName`
// (the final output name, as the file itself may be a temporary).
std::unique_ptr<FrameSink> openVideoWriter(const std::string& path, const std::string& formatName,
                                           const ClipInfo& clip, const EncoderOptions& options);

// True when FFmpeg can write a still image for this file name (.png, .tif, .tiff, .jpg, .jpeg).
bool isImageName(const std::string& name);
// True when FFmpeg would write the name as one still image (.bmp, .ppm, .tga, ... as well as
// the names isImageName takes), which cannot hold a clip.
bool isSingleImageName(const std::string& name);
// True when the image encoders take a picture of this size.
bool isImageSizeWritable(int64_t width, int64_t height);
// Writes one frame as a still image into `path`; the format follows the extension of
// `formatName`, the final name, which messages show.
void writeImage(const Frame& frame, const std::string& path, const std::string& formatName);

// Quietens FFmpeg's own log, or lets it speak at its info level.
void setMediaLogVerbose(bool verbose);

}  // namespace zelquin::cli
