#pragma once

// The scene-aware choice of a frame's two neighbours (the tool's --max-marked, the MLT
// effect's max_marked): flagged frames (flashes, lightning, dropped exposures) are never
// neighbours, a neighbour never comes from across a cut, and where one side has no usable
// frame (a cut, the clip's ends) the two nearest usable frames on the other side stand in.
// The rules are pure logic over per-frame facts; SceneChoice decides those facts (whether a
// frame is flagged, whether a cut lies before it) from counts that its caller measures on
// its own frames, so that every user of the engine decides them alike.

#include <cstdint>
#include <functional>
#include <map>
#include <utility>

namespace zelquin {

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

// The counts the facts are decided from, measured by the caller on its own frames (of one
// size, all within the clip).
class SceneMeasure {
public:
    virtual ~SceneMeasure() = default;
    // The clip's last frame, or INT64_MAX while the end lies beyond choiceReach of the frames
    // asked about.
    virtual int64_t lastFrame() = 0;
    struct Size {
        int32_t width = 0;
        int32_t height = 0;
    };
    // The size of frame k.
    virtual Size sizeOf(int64_t k) = 0;
    // The pixels of frame k the detection marks against frames p and q (p == q: frame p on
    // both sides), with the neighbours first brought to frame k's exposure where `match`.
    // inRegion: within the caller's region (a flag's count), else over the whole frame (a
    // cut's count).
    virtual int64_t detected(int64_t k, int64_t p, int64_t q, bool inRegion, bool match) = 0;
    // Whether the exposure gains that bring frame `neighbour` to frame k explain the change
    // between them (an exposure change does; light added does not).
    virtual bool explainedByGains(int64_t k, int64_t neighbour) = 0;
};

// The facts of the frames, decided once each and kept: a frame is flagged when more than
// `percent` of its pixels are detected against its plain neighbours; an unflagged frame has a
// cut before it when more than `percent` of its pixels have no colour within the search
// window in the usable frame before it. A flag uses the plain neighbours only, never other
// flags, so no decision waits on another. With `matchExposure` both compare exposure-matched
// frames, and a frame whose change the gains do not explain is flagged by its plain
// comparison. Each fact depends on the frames' pixels alone, not on the order of the calls.
class SceneChoice {
public:
    SceneChoice(int64_t gap, double percent, bool matchExposure, SceneMeasure& measure)
        : gap_(gap), percent_(percent), matchExposure_(matchExposure), measure_(measure) {}

    // The neighbours of frame n (see chooseNeighbours). Frames are asked in increasing n in
    // a streaming run; any n after a skip to n - choiceReach(gap).before works too.
    Neighbours neighboursOf(int64_t n);
    bool flagged(int64_t n);
    // Whether the unflagged frame n starts a new scene: the comparison with the usable frame
    // before it found a cut (the clip's first usable frame is no cut).
    bool cutAt(int64_t n);

    // The facts one at a time, for a caller that reads frames in order on its own (no
    // look-ahead is prepared): whether frame k is flagged, which reads its plain neighbours;
    // for an unflagged k, whether a cut lies before it, which reads up to kSceneLink frames
    // before it and their plain neighbours. forget drops the facts of frames before k.
    bool flagOf(int64_t k);
    bool cutBefore(int64_t k);
    void forget(int64_t k) { facts_.erase(facts_.begin(), facts_.lower_bound(k)); }

private:
    struct Fact {
        bool flagKnown = false, flag = false;
        bool cutKnown = false, cut = false;
        bool compared = false;  // the cut was measured against a usable frame before
    };
    void prepare(int64_t n);
    bool overShare(int64_t count, int64_t k) const;

    int64_t gap_;
    double percent_;
    bool matchExposure_;
    SceneMeasure& measure_;
    std::map<int64_t, Fact> facts_;
};

}  // namespace zelquin
