#pragma once

// Where each frame of a video lies, found by reading every packet of its stream once
// (nothing is decoded): the frames' presentation stamps in the order a decoder delivers
// them, and the keyframes a decoder can start from. With it a reader can start near any
// frame and still count frames exactly as reading from the start counts them.

#include <cstdint>
#include <string>
#include <vector>

struct AVFormatContext;

namespace zelquin::cli {

class FrameIndex {
public:
    // Reads the packets of `stream` from the context's current position (the start) to its
    // end; the context is left at the end. interrupt, when set, is polled between packets.
    static FrameIndex scan(AVFormatContext* format, int stream, bool (*interrupt)());

    // True when frames can be found by their stamps: every packet is stamped, no two stamps
    // are equal, the stream starts on a keyframe that nothing is shown before, and no packet
    // is marked for the decoder to drop. Otherwise `reason()` says why.
    bool exact() const { return reason_.empty(); }
    const std::string& reason() const { return reason_; }

    int64_t frameCount() const { return int64_t(pts_.size()); }
    // The presentation stamp of frame n (0 <= n < frameCount()).
    int64_t ptsOf(int64_t n) const { return pts_[size_t(n)]; }
    // A stamp (in the stream's time base) to seek to, backwards, so that decoding from
    // there delivers frame n and every frame after it: a keyframe shown no later than frame
    // n, before which in decoding order nothing from frame n on is stored.
    int64_t seekStampFor(int64_t n) const;
    // The frame shown at stamp `pts`: the last one whose stamp is not after it; -1 before the
    // first frame.
    int64_t frameShownAt(int64_t pts) const;

private:
    struct Keyframe {
        int64_t pts;
        int64_t dts;             // the packet's decode stamp (its pts where it has none)
        int64_t latestShownBefore;  // the highest stamp of the packets decoded before it
    };
    std::vector<int64_t> pts_;  // in presentation order
    std::vector<Keyframe> keyframes_;  // in decoding order
    std::string reason_;
};

}  // namespace zelquin::cli
