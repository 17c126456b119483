#pragma once

// Decoding of video files and photo sequences into 32-bit BGRX frames, on FFmpeg's libraries.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ColourConversion.h"
#include "ColourTags.h"
#include "Frame.h"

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

    // Frames of 16-bit samples from now on (see ToBgrx::convert), else 8-bit ones.
    void setDeep(bool deep) { deep_ = deep; }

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
    ToBgrx toBgrx_;
    bool deep_ = false;
    bool (*interrupt_)() = nullptr;
};

}  // namespace zelquin::cli
