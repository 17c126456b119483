#pragma once

// The frames of a clip at other positions than the one being rendered: fetched from a
// private copy of the clip's producer (the clip's own producer belongs to the render thread
// that drives it, which seeks it for every frame) and kept in a small cache keyed by
// position, so a frame is decoded once while its neighbours pass. Every picture of a
// position comes from the private producer alone, so the bytes of a neighbour do not depend
// on the order in which frames are rendered (a seek, a scrub, in and out points, several
// render threads).

#include <condition_variable>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <framework/mlt.h>

namespace zelquin::mlt {

// One decoded frame as MLT gives it: `rgba` (4 bytes a pixel, R, G, B, A) or a YUV format
// that isYuvFormat takes, rows top-down, no padding. The pixels stay in the private
// producer's frame, which the picture holds (no copy; MLT's buffer pool takes them back when
// the picture goes), with the properties its decode set.
struct Picture {
    Picture(mlt_frame owner, const uint8_t* pixels, mlt_image_format pictureFormat, int64_t at, int w, int h,
            int stepCount)
        : frame(owner), image(pixels), format(pictureFormat), position(at), width(w), height(h), steps(stepCount) {}
    ~Picture();
    Picture(const Picture&) = delete;
    Picture& operator=(const Picture&) = delete;

    // The bytes of `image`.
    size_t imageBytes() const;
    // The 32-bit pixels the engine reads: the rgba picture itself, or the YUV picture
    // converted to B, G, R, X (once, by the first thread that asks; kept with the picture).
    const uint8_t* pixels() const;
    // Whether pixels() are in the engine's order (B, G, R, X) rather than MLT's rgba.
    bool engineOrder() const { return format != mlt_image_rgba; }

    mlt_frame frame;
    const uint8_t* image;
    mlt_image_format format;
    int64_t position;
    int width;
    int height;
    int steps;  // the steps its frame's picture had (the decode and the normalisers)

private:
    mutable std::once_flag converted_;
    mutable uint8_t* bgrx_ = nullptr;  // from MLT's buffer pool, which keeps freed ones for the next
};

class NeighbourFrames {
public:
    // A private producer made like `clip` (the producer whose frames the filter sees, a cut's
    // parent), with copies of the clip's normalisers (MLT's scaling, padding to the frame's
    // aspect, deinterlacing and colour conversion), so that its pictures are the clip's;
    // null with `why` set when MLT cannot make one.
    static std::shared_ptr<NeighbourFrames> open(mlt_profile profile, mlt_producer clip, std::string* why);
    ~NeighbourFrames();
    NeighbourFrames(const NeighbourFrames&) = delete;
    NeighbourFrames& operator=(const NeighbourFrames&) = delete;

    // The clip's first and last frame (neighbours are clamped to them).
    int64_t lastPosition() const { return last_; }
    // Whether this copy was made from `clip` (the filter may be moved to another clip).
    bool madeFrom(mlt_producer clip) const { return clip_ == clip; }
    // Whether the clip's media is YUV video (FFmpeg's decode of it), whose pictures MLT
    // gives in a YUV format as they are decoded, without a conversion to RGB.
    bool yuvSource() const { return yuvSource_; }

    // The picture at `position` with this size and format (rgba, or a YUV one when
    // yuvSource()), as the render of `like` asks for it (its
    // consumer properties are passed on); null with `why` set when it cannot be had.
    // Thread-safe. capacity: how many pictures the cache keeps (at least the frames one
    // render window needs). The producer is read forwards: a position a little ahead of
    // the last one decoded brings the frames between into the cache too, so render threads
    // that ask out of order do not send the decoder back to a keyframe. A thread of the
    // copy's own then reads the next few frames (and converts YUV ones for the engine), so
    // that the render thread finds them ready, as the decoder works beside it.
    std::shared_ptr<const Picture> fetch(int64_t position, int width, int height, mlt_image_format format,
                                         mlt_frame like, size_t capacity, std::string* why);

private:
    // What a picture is asked for as: its size and format, and the render's properties
    // that ask for it (scaling, deinterlacing, colour), passed on to the copy's frame.
    struct Shape {
        int width, height;
        mlt_image_format format;
    };
    using RenderRequest = std::vector<std::pair<std::string, std::string>>;
    // The frames after a fetched one that the reading thread reads next.
    struct ReadAhead {
        int64_t after = -1, until = -1;  // positions after..until, none while until < 0
        Shape shape{};
        RenderRequest request;
        size_t capacity = 0;
    };
    static constexpr int64_t kReadAhead = 2;

    NeighbourFrames(mlt_producer producer, mlt_producer clip, int64_t last, bool yuvSource);
    std::shared_ptr<const Picture> cached(int64_t position, const Shape& shape);
    void keep(const std::shared_ptr<const Picture>& picture, size_t capacity);
    std::shared_ptr<const Picture> decode(int64_t position, const Shape& shape, const RenderRequest& request,
                                          std::string* why);
    std::shared_ptr<const Picture> decodeForwards(int64_t position, const Shape& shape, const RenderRequest& request,
                                                  size_t capacity, std::string* why);
    void readAheadOf(int64_t position, const Shape& shape, RenderRequest request, size_t capacity);
    void readerLoop();
    void readFrames(const ReadAhead& job);

    mlt_producer producer_;  // ours: seeked and read under decodeMutex_ only
    mlt_producer clip_;      // only compared, never used
    int64_t last_;
    bool yuvSource_;
    std::mutex decodeMutex_;
    int64_t following_ = -1;  // the position after the last one decoded (under decodeMutex_)
    std::mutex cacheMutex_;  // held for a lookup or an insertion, never during a decode
    std::list<std::shared_ptr<const Picture>> cache_;  // most recently used first
    std::mutex aheadMutex_;  // guards ahead_ and quit_
    std::condition_variable aheadPosted_;
    ReadAhead ahead_;
    bool quit_ = false;
    std::thread reader_;  // started by the first fetch
};

}  // namespace zelquin::mlt
