#pragma once

// The decoded frames of a clip by number, for the tuning page: any frame on request, with a
// bounded cache of the frames decoded last.

#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>

#include "frames/Frame.h"
#include "input/MediaReader.h"

namespace zelquin::cli {

class FrameStore {
public:
    virtual ~FrameStore() = default;
    // Frame n (8-bit), or nullptr when the clip ends before it. Throws Error on a decoding
    // failure, and Cancelled when `cancel` turns true while it decodes.
    virtual std::shared_ptr<const Frame> get(int64_t n, const std::atomic<bool>* cancel = nullptr) = 0;
};

// Thrown by FrameStore::get when the caller cancelled the request.
class Cancelled : public Error {
public:
    Cancelled() : Error("cancelled") {}
};

// Frames from a MediaReader. Photos of a sequence are decoded by file (one picture a file);
// a video is decoded forward from where its reader stands when the frame is close ahead,
// else sought by frame index. Holds up to cacheBytes of frames (at least two).
class DecodingFrameStore final : public FrameStore {
public:
    // threads: the video decoder's (0 for FFmpeg's choice) and the colour conversion's.
    DecodingFrameStore(const std::string& input, Rational sequenceFps, size_t cacheBytes, int decoderThreads = 0,
                       int conversionThreads = 1);

    const ClipInfo& info() const { return info_; }
    // The number of frames when it is known: the files of a sequence, or a video's end once
    // a request passed it; else -1.
    int64_t knownCount() const { return knownCount_.load(); }

    std::shared_ptr<const Frame> get(int64_t n, const std::atomic<bool>* cancel = nullptr) override;

private:
    std::shared_ptr<const Frame> cached(int64_t n);
    void keep(int64_t n, std::shared_ptr<const Frame> frame);
    std::shared_ptr<const Frame> decodeVideoFrame(int64_t n, const std::atomic<bool>* cancel);

    size_t maxFrames_;
    std::unique_ptr<MediaReader> reader_;  // a video's reader stands at frame next_
    int64_t next_ = 0;
    int conversionThreads_;
    ClipInfo info_;
    std::atomic<int64_t> knownCount_{-1};
    std::mutex decodeMutex_;  // one decode at a time
    std::mutex cacheMutex_;
    std::list<std::pair<int64_t, std::shared_ptr<const Frame>>> cache_;  // most recent first
};

}  // namespace zelquin::cli
