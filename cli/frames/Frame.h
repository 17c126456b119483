#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "support/Error.h"

struct AVFrame;

namespace zelquin {
class Engine;
}

namespace zelquin::cli {

// Sets the size of a frame buffer. A buffer that grows starts zeroed (callers overwrite the
// whole frame) and is mapped in huge pages where the system allows them: its first use
// otherwise takes a page fault per 4 KiB (a 24 MP frame: 24,000 of them, several times
// slower than 2 MiB pages when many threads fault at once).
void resizeFramePixels(std::vector<uint8_t>& pixels, size_t bytes);

// Which pixels of an output frame differ from its input frame, one flag per block of the
// decoded picture's chroma subsampling (2 x 2 pixels for 4:2:0): the samples a writer must
// take from the repaired frame, while every other block may keep the decoder's own.
struct ChangedBlocks {
    int shiftX = 0, shiftY = 0;  // a block is 2^shiftX x 2^shiftY pixels
    int32_t columns = 0, rows = 0;
    std::vector<uint8_t> flags;     // columns x rows, 1 where a pixel of the block changed
    std::vector<uint8_t> rowFlags;  // rows, 1 where a block of that row changed
    bool any = false;
};

// One decoded frame: 32-bit pixels, bytes B, G, R, X, rows top-down without padding; or,
// when deep, 64-bit pixels of 16-bit samples B, G, R, X in the machine's byte order.
struct Frame {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> pixels;
    int64_t pts = 0;  // presentation time in the clip's time base
    bool deep = false;
    std::string source;  // the photo the frame was read from (its metadata goes to the output photo)
    // The decoded picture of a video frame, where a writer may pass its samples through
    // (MediaReader::setKeepPictures), and which of its blocks the filter changed.
    std::shared_ptr<const AVFrame> picture;
    ChangedBlocks changed;

    ptrdiff_t pitch() const { return ptrdiff_t(width) * (deep ? 8 : 4); }
    void resize(int32_t w, int32_t h) {
        width = w;
        height = h;
        resizeFramePixels(pixels, size_t(h) * size_t(pitch()));
    }
    uint16_t* samples() { return reinterpret_cast<uint16_t*>(pixels.data()); }
    const uint16_t* samples() const { return reinterpret_cast<const uint16_t*>(pixels.data()); }

    // A frame of this one's size, time, depth and source that takes its pixels; this one
    // keeps an empty buffer (for a queue that hands the caller another one back).
    Frame takePixels() {
        Frame taken;
        taken.width = width;
        taken.height = height;
        taken.pts = pts;
        taken.deep = deep;
        taken.source = source;
        taken.picture = std::move(picture);
        taken.changed = std::move(changed);
        taken.pixels.swap(pixels);
        return taken;
    }
};

// The name messages and the report give a photo's frame: its file name without the folder
// (a frame's number stops matching the photo's own once a number is missing); empty for a
// video's frame.
inline std::string photoName(const std::string& source) { return source.substr(source.find_last_of('/') + 1); }
inline std::string photoName(const Frame& frame) { return photoName(frame.source); }

// Delivers the frames of a clip in order.
class FrameSource {
public:
    virtual ~FrameSource() = default;
    // The next frame into `frame`, whose buffer may be exchanged for another; false at
    // the end of the clip.
    virtual bool read(Frame& frame) = 0;
};

// Receives the frames of the output clip.
class FrameSink {
public:
    virtual ~FrameSink() = default;
    // The sink may keep the frame's pixels and leave it another buffer (of any size).
    virtual void write(Frame& frame) = 0;
    virtual void finish() = 0;  // everything written and closed; throws on any failure
    virtual int bitDepth() const { return 8; }  // bits a sample of what is written
    // The frames completely written so far (an encoder's packets out, images on disk);
    // safe to call from any thread while the sink works. -1 where the sink does not count.
    virtual int64_t framesWritten() const { return -1; }
    // The frames written are a range of a longer clip, and the clip's next frame has time
    // `pts` (in the clip's time base): what belongs with that frame on (its audio) is left
    // out. Called before finish().
    virtual void endBefore(int64_t pts) { (void)pts; }
};

// Each of these runs on the threads of `engine` when one is given (the run's filter engine,
// whose threads sleep between its frames: no second team of threads beside them), else in
// one pass on the calling thread.
// Pixels whose blue, green or red sample differs between two frames of one size and depth.
int64_t countChangedPixels(const Frame& a, const Frame& b, Engine* engine = nullptr);
// The same count, and the blocks of 2^shiftX x 2^shiftY pixels that hold a changed pixel.
int64_t markChangedBlocks(const Frame& a, const Frame& b, int shiftX, int shiftY, ChangedBlocks& blocks,
                          Engine* engine = nullptr);
// `to` holds a copy of the pixels of `from`, its buffer reused where large enough.
void copyFramePixels(std::vector<uint8_t>& to, const std::vector<uint8_t>& from, Engine* engine = nullptr);
// `to` becomes a copy of `from` (pixels, size, time, source and decoded picture), its buffer
// reused where large enough.
void copyFrame(Frame& to, const Frame& from, Engine* engine = nullptr);

}  // namespace zelquin::cli
