#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "EngineLevel.h"
#include "FilterSettings.h"
#include "FrameOptions.h"
#include "FrameView.h"

namespace zelquin {

struct DeepFrameTriple;
struct EngineState;

// Receives the repair weights of one row: weights[x] for x in 0 .. width, on the row's own
// thread (rows run in parallel; each row comes once at most).
using WeightRowSink = std::function<void(int32_t y, const float* weights)>;

// A block of rows y0 .. y1 - 1 of a host's own pass over a frame (Engine::forRowBlocks).
using RowBlockJob = void (*)(const void* context, int32_t y0, int32_t y1);

// One user of the engine: a filter instance of the plug-in, a run of the tool. It owns
// what its frames need between calls (the buffers, grown to the largest frame it has seen,
// and its kernel tables), its thread count and its level, so a frame of another size
// allocates here and nowhere else, and the caller's threads keep no state of it. Calls on
// one engine must not overlap; engines are independent of one another. A copy is a fresh
// engine with the same thread count and level (the buffers are not shared).
//
// Every call derives the frame's quantities from the settings once at its start and reads
// only those (the dialog may edit the settings meanwhile). An allocation failure throws
// std::bad_alloc with the frame still unchanged. A width or height below 1 does nothing.
class Engine {
public:
    // threads: the row loops' thread count, the calling thread included (the engine starts
    // threads - 1 of its own, which sleep while it is idle); 0 takes processorCount() at
    // every frame. Frames run at configuredEngineLevel() until setLevelCap names a level.
    explicit Engine(int32_t threads = 0);
    ~Engine();
    Engine(const Engine& other);
    Engine& operator=(const Engine& other);
    Engine(Engine&&) noexcept;
    Engine& operator=(Engine&&) noexcept;

    void setThreads(int32_t threads);
    // The thread count the next frame's row loops use: the set count, or processorCount().
    int32_t threadCount() const;
    // Frames run at most at `cap` (lowered further where the CPU or the frame needs it).
    void setLevelCap(EngineLevel cap);
    // The caller's word that no frame comes soon (a host that decodes and encodes before
    // its next one): the engine's idle threads sleep at once instead of spinning a while
    // for the next frame's loops, and leave their cores to the caller's other work. The
    // next frame wakes them; no byte changes.
    void rest();
    // Runs job on every block of `block` rows of 0 .. height - 1 on the engine's threads
    // (the calling thread among them) and returns when all are done: a host's own passes
    // over its frames (copies, comparisons) share the threads the engine keeps, rather
    // than start a team of their own beside them. Blocks run in any order and on any of
    // the threads; job must not throw and must write only what belongs to its rows.
    void forRowBlocks(int32_t height, int32_t block, RowBlockJob job, const void* context);

    // Repairs (or draws the chosen view of) frames.current in place, as processFrame does,
    // with the options beyond the plug-in. Returns the level that ran.
    EngineLevel process(const FilterSettings& settings, const FrameTriple& frames,
                        const FrameOptions& options = {});

    // The view-0 repair weights of an 8-bit triple (frames.current is only read); rows that
    // do not come to sink weigh 0 throughout. Returns the level that ran.
    EngineLevel weightRows(const FilterSettings& settings, const FrameTriple& frames,
                           const FrameOptions& options, const WeightRowSink& sink);

    // A deep triple, as processDeepFrame describes. Returns the level that ran.
    EngineLevel processDeep(const FilterSettings& settings, const DeepFrameTriple& frames,
                            const FrameOptions& options = {});

    // The number of pixels the detection marks (after the region drops its pixels): the
    // pixels the detected-pixels view paints. The frames are only read. When `mask` is
    // given, its width * height bytes (row y at y * width) become 1 where a pixel is
    // marked, else 0. *ran (when given) receives the level that ran.
    int64_t countDetected(const FilterSettings& settings, const FrameTriple& frames,
                          const FrameOptions& options = {}, uint8_t* mask = nullptr, EngineLevel* ran = nullptr);

private:
    EngineLevel requestedLevel() const;

    std::unique_ptr<EngineState> state_;
    int32_t threads_ = 0;
    bool capped_ = false;
    EngineLevel cap_ = kHighestEngineLevel;
};

}  // namespace zelquin
