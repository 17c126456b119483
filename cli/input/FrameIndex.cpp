#include "input/FrameIndex.h"

#include <algorithm>
#include <limits>
#include <new>

extern "C" {
#include <libavformat/avformat.h>
}

#include "frames/Frame.h"
#include "support/FfmpegSupport.h"

namespace zelquin::cli {

FrameIndex FrameIndex::scan(AVFormatContext* format, int stream, bool (*interrupt)()) {
    FrameIndex index;
    AVPacket* packet = av_packet_alloc();
    if (!packet) throw std::bad_alloc();
    int64_t latest = std::numeric_limits<int64_t>::min();
    int64_t firstKeyPts = 0;
    bool sawPacket = false;
    std::vector<int64_t> dropped;  // stamps of the packets whose pictures the decoder drops
    auto unsure = [&](const char* why) {
        if (index.reason_.empty()) index.reason_ = why;
    };
    for (;;) {
        if (interrupt && interrupt()) {
            av_packet_free(&packet);
            throw Error("interrupted");
        }
        const int rc = av_read_frame(format, packet);
        if (rc == AVERROR_EOF) break;
        if (rc == AVERROR_EXIT) {
            av_packet_free(&packet);
            throw Error("interrupted");
        }
        if (rc < 0) {
            // A damaged tail: the frames before it are still indexed, but a whole read may
            // deliver others than the packets say.
            unsure("the file cannot be read to its end");
            break;
        }
        if (packet->stream_index != stream) {
            av_packet_unref(packet);
            continue;
        }
        const bool key = packet->flags & AV_PKT_FLAG_KEY;
        if (packet->flags & AV_PKT_FLAG_DISCARD) {
            // Past the end of an edit list: the decoder drops the picture. Only a tail of
            // such frames is known to leave the count of the others as it is.
            if (packet->pts == AV_NOPTS_VALUE) unsure("some packets carry no presentation time");
            else dropped.push_back(packet->pts);
            if (!sawPacket) unsure("the video's first packets are marked to be dropped");
            sawPacket = true;
            av_packet_unref(packet);
            continue;
        }
        if (packet->pts == AV_NOPTS_VALUE) {
            unsure("some packets carry no presentation time");
        } else {
            if (!sawPacket) {
                if (!key) unsure("the video does not start on a keyframe");
                firstKeyPts = packet->pts;
            } else if (packet->pts < firstKeyPts) {
                unsure("frames before the first keyframe are shown before it");
            }
            if (key) {
                const int64_t dts = packet->dts != AV_NOPTS_VALUE ? packet->dts : packet->pts;
                index.keyframes_.push_back({packet->pts, dts, latest});
            }
            index.pts_.push_back(packet->pts);
            latest = std::max(latest, packet->pts);
        }
        sawPacket = true;
        av_packet_unref(packet);
    }
    av_packet_free(&packet);
    std::sort(index.pts_.begin(), index.pts_.end());
    if (!index.pts_.empty())
        for (const int64_t pts : dropped)
            if (pts <= index.pts_.back()) unsure("packets amid the video are marked to be dropped");
    if (std::adjacent_find(index.pts_.begin(), index.pts_.end()) != index.pts_.end())
        unsure("two packets carry the same presentation time");
    if (index.keyframes_.empty()) unsure("the video has no keyframes");
    return index;
}

int64_t FrameIndex::seekStampFor(int64_t n) const {
    const int64_t target = ptsOf(n);
    // The last keyframe in decoding order that is shown no later than frame n and after which
    // every packet from frame n on is stored.
    for (auto key = keyframes_.rbegin(); key != keyframes_.rend(); ++key)
        if (key->pts <= target && key->latestShownBefore < target) return std::min(key->pts, key->dts);
    return std::numeric_limits<int64_t>::min();
}

int64_t FrameIndex::frameShownAt(int64_t pts) const {
    return int64_t(std::upper_bound(pts_.begin(), pts_.end(), pts) - pts_.begin()) - 1;
}

}  // namespace zelquin::cli
