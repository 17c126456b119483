#pragma once

// Decoding of video files and photo sequences into BGRX frames (8-bit, or deep), on FFmpeg's
// libraries.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "frames/ColourConversion.h"
#include "frames/ColourTags.h"
#include "frames/Frame.h"
#include "input/FrameIndex.h"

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
    int pixelFormat = -1;      // a video's decoded picture format (an AVPixelFormat); -1 for photos
    ColourTags colour;         // the video's tags, as its decoder reports them
    std::vector<uint8_t> displayMatrix;  // the video's rotation, carried to the output
    int audioStreams = 0;      // a video file's audio streams (cover pictures not counted)
};

// A frame of a video decoded but not yet converted (MediaReader::readPicture).
struct DecodedPicture {
    std::shared_ptr<const AVFrame> picture;
    int64_t pts = 0;  // in the clip's time base, or AV_NOPTS_VALUE
};

// Reads a clip frame by frame: a video file, a printf pattern of numbered images
// (IMG_%04d.JPG) or a folder of JPEG/PNG/TIFF files taken in natural name order.
class MediaReader final : public FrameSource {
public:
    // sequenceRate: the frame rate given to photo sequences (positive).
    MediaReader(const std::string& path, Rational sequenceRate);
    ~MediaReader();
    MediaReader(const MediaReader&) = delete;
    MediaReader& operator=(const MediaReader&) = delete;

    const ClipInfo& info() const { return info_; }
    // The files the clip is read from (one for a video).
    const std::vector<std::string>& files() const { return files_; }

    // Decodes the next frame into frame; false at the end of the clip.
    bool read(Frame& frame) override;
    // A video's next frame in two steps, for a read-ahead that converts on another thread
    // than it decodes: decoded (false at the end of the clip), then converted into `frame`
    // by `converter` (set up with setUpConverter; thread-safe against readPicture), as read
    // would have given it.
    bool readPicture(DecodedPicture& picture);
    void convertPicture(const DecodedPicture& picture, Frame& frame, ToBgrx& converter) const;
    void setUpConverter(ToBgrx& converter) const;
    // Passes over up to count frames without converting them; returns how many it passed.
    int64_t skip(int64_t count);

    // Makes frame `index` (counted from 0 as reading from the start counts) the next one
    // read. A video is started at a keyframe before it and decoded forward, the frames told
    // apart by their stamps; where its stamps cannot place frames exactly (see FrameIndex),
    // or the decoder delivers other frames than they promise, it is decoded from the start
    // instead (said on stderr with setVerbose). Past the end, the next read finds the end.
    void seekToFrame(int64_t index);
    // Whether the last seekToFrame reached its frame by seeking (false: from the start).
    bool lastSeekWasDirect() const { return lastSeekDirect_; }

    // The number of frames, exactly: a sequence's photos, a video's frames by its index
    // (built on first use by reading its packets); -1 where the index cannot tell.
    int64_t exactFrameCount();
    // The frame shown `seconds` (num / den, not negative) after the first frame: the last
    // one whose time is not later; a clip without exact stamps counts by its frame rate.
    // May lie past the end.
    int64_t frameAtTime(int64_t num, int64_t den);

    // Notices about how frames are found (a video decoded from its start) go to stderr.
    void setVerbose(bool verbose) { verbose_ = verbose; }

    // Frames of 16-bit samples from now on (see ToBgrx::convert), else 8-bit ones; set
    // before reading ahead.
    void setDeep(bool deep) { deep_ = deep; }
    bool deep() const { return deep_; }
    // Frames of a video keep a reference to their decoded picture (Frame::picture) from now
    // on, for a writer that passes the untouched samples through.
    void setKeepPictures(bool keep) { keepPictures_ = keep; }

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
    // A photo whose decoder reports damage (a warning or an error) stops the run; without,
    // one warning line names it and the run goes on.
    void setStrict(bool strict) { strict_ = strict; }
    bool (*interruptCheck() const)() { return interrupt_; }

private:
    struct Decoder;
    bool nextDecoded();  // leaves the next decoded frame in the current decoder
    bool pictureExpected();  // after a seek: the decoded picture is the frame index_ promises
    const FrameIndex& frameIndex();
    void decodeFromStart(int64_t index, const std::string& why);
    void convert(Frame& frame);
    void openFile(size_t index);
    void reportDamage(const std::string& file, const std::string& damage) const;

    std::string path_;
    ClipInfo info_;
    std::vector<std::string> files_;
    size_t nextFile_ = 0;
    int64_t index_ = 0;  // frames delivered or skipped so far
    int decoderThreads_ = 0;
    int conversionThreads_ = 1;
    std::unique_ptr<Decoder> decoder_;
    ToBgrx toBgrx_;
    bool deep_ = false;
    bool keepPictures_ = false;
    bool verbose_ = false;
    bool strict_ = false;
    bool (*interrupt_)() = nullptr;
    std::optional<FrameIndex> frameIndex_;
    bool pendingPicture_ = false;  // a seek left frame index_ decoded, not yet delivered
    bool checkStamps_ = false;     // since a seek: every picture's stamp is checked
    bool lastSeekDirect_ = false;
};

}  // namespace zelquin::cli
