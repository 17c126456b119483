#pragma once

// Scene-aware choice of a frame's two neighbours (--max-marked): flagged frames (flashes,
// lightning, dropped exposures) are never neighbours, a neighbour never comes from across a
// cut, and where one side has no usable frame (a cut, the clip's ends) the two nearest usable
// frames on the other side stand in. Pure logic over per-frame facts the caller supplies.

#include <cstdint>
#include <functional>
#include <utility>

namespace zelquin::cli {

// How far past a plain neighbour the search for an unflagged one goes.
inline constexpr int64_t kFlaggedSearch = 8;

// Usable frames further apart than this (more flagged frames in a row than any search
// crosses) belong to different scenes without being compared.
inline constexpr int64_t kSceneLink = kFlaggedSearch + 1;

// What the choice knows of the frames around n.
struct SceneFacts {
    // The frame is flagged: too much of it was detected against its plain neighbours.
    std::function<bool(int64_t)> flagged;
    // For an unflagged frame: a cut lies between it and the unflagged frame before it (or
    // there is none within kSceneLink frames, or it is the clip's first usable frame).
    std::function<bool(int64_t)> cutBefore;
};

// The neighbours output frame n is compared with and repaired from, or `keep`: the frame is
// written unchanged (it is flagged, or no usable frame of its scene is within reach).
struct Neighbours {
    int64_t previous = 0;
    int64_t next = 0;
    bool keep = false;
    bool operator==(const Neighbours&) const = default;
};

// The plain neighbours of frame n for the flag decision: n - gap and n + gap; where one lies
// outside the clip, the two frames gap and 2 * gap away on the other side (clamped to the
// clip). last: the clip's last frame, or INT64_MAX while the end is unknown and far.
std::pair<int64_t, int64_t> plainNeighbours(int64_t n, int64_t gap, int64_t last);

// The scene-aware neighbours of the unflagged-or-flagged frame n. Reads facts of frames from
// n - choiceSpan(gap).before to n + choiceSpan(gap).after only.
Neighbours chooseNeighbours(int64_t n, int64_t gap, int64_t last, const SceneFacts& facts);

// A span of frames around frame n.
struct FrameSpan {
    int64_t before = 0;
    int64_t after = 0;
};

// The frames around n whose facts chooseNeighbours reads, and among which its answer lies.
FrameSpan choiceSpan(int64_t gap);

// The frames around n whose pixels the choice for n depends on: the facts of choiceSpan, each
// decided from its plain neighbours (a flag) or from the usable frame before it (a cut). A
// run over a part of a clip reads these frames beyond the part's ends.
FrameSpan choiceReach(int64_t gap);

}  // namespace zelquin::cli
