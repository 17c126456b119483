#pragma once

// Decoding of video files and photo sequences into BGRX frames (8-bit, or deep), on FFmpeg's
// libraries.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "frames/ColourConversion.h"
#include "frames/ColourTags.h"
#include "frames/Frame.h"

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
    int sourceDepth = 8;       // bits a colour sample of the (first) decoded picture format
    bool yuvSource = false;    // decoded pictures are YUV
    ColourTags colour;         // the video's tags, as its decoder reports them
    std::vector<uint8_t> displayMatrix;  // the video's rotation, carried to the output
};

// Reads a clip frame by frame: a video file, a printf pattern of numbered images
// (IMG_%04d.JPG) or a folder of JPEG/PNG/TIFF files taken in natural name order.
class MediaReader final : public FrameSource {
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
    bool read(Frame& frame) override;
    // Passes over up to count frames without converting them; returns how many it passed.
    int64_t skip(int64_t count);

    // Frames of 16-bit samples from now on (see ToBgrx::convert), else 8-bit ones; set
    // before reading ahead.
    void setDeep(bool deep) { deep_ = deep; }

    // Thread counts: the video decoder's (0 for FFmpeg's choice) and the colour conversion's.
    void setThreads(int decoderThreads, int conversionThreads);

    // For decoding the photos of a sequence on several threads (thread-safe; the reader's
    // own position is not used): the pictures of file number `file` into `frames`, which
    // lends its buffers. A picture of another size than the clip's ends the list with only
    // its width and height set, for the caller to report with checkFrameSize.
    void decodePhoto(size_t file, std::vector<Frame>& frames, ToBgrx& converter) const;
    // Throws the error for frame `index` (read from `file`) when its size is not the clip's.
    void checkFrameSize(int32_t width, int32_t height, int64_t index, const std::string& file) const;

    // Polled during blocking reads; a true result aborts them.
    void setInterruptCheck(bool (*check)()) { interrupt_ = check; }
    bool (*interruptCheck() const)() { return interrupt_; }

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
    int decoderThreads_ = 0;
    std::unique_ptr<Decoder> decoder_;
    ToBgrx toBgrx_;
    bool deep_ = false;
    bool (*interrupt_)() = nullptr;
};

}  // namespace zelquin::cli
