#pragma once

#include <atomic>
#include <cstdint>

namespace zelquin {

// Where the repair may act, beyond what the plug-in offers (the command-line tool's masks).
enum class RegionMode : int32_t {
    Everywhere = 0,  // the plug-in's behaviour: the region is not read
    Protect = 1,     // detected pixels where the region is set are dropped
    Only = 2,        // detected pixels where the region is not set are dropped
};

// Options of one frame beyond the settings. The defaults give exactly processFrame.
struct FrameOptions {
    // width * height bytes, row y at y * width (mask row y belongs to frame row y); non-zero
    // marks the region. Dropped pixels are dropped right after detection, so neither they
    // nor their margin are repaired, and every view shows the frame as if they had never
    // been detected.
    const uint8_t* region = nullptr;
    RegionMode regionMode = RegionMode::Everywhere;
    // The caller's stop request: once it reads true (set from a signal handler or another
    // thread), the frame's row loops skip their remaining rows and the call returns with the
    // frame left part-way, for the caller to discard. Every thread of the frame sees it
    // within one block of rows.
    const std::atomic<bool>* stop = nullptr;
    // When set, receives the frame's detection after the region: width * height bytes, row
    // y at y * width, 1 where a pixel is detected (what the detected view paints), else 0,
    // every byte written. The frame's own bytes are the same with or without it.
    uint8_t* detected = nullptr;
};

// The row of FrameOptions::detected for frame row y, or null when the caller asked for none.
inline uint8_t* detectedRowOf(const FrameOptions& options, int32_t y, int32_t width) {
    if (options.detected == nullptr) return nullptr;
    return options.detected + static_cast<size_t>(y) * static_cast<size_t>(width);
}

// Whether the region keeps a detection at a pixel whose region byte is `regionByte`.
inline bool regionKeeps(uint8_t regionByte, RegionMode mode) {
    return mode == RegionMode::Everywhere || (regionByte != 0) == (mode == RegionMode::Only);
}

// Clears the bytes of one mask row that the region drops; a no-op for Everywhere or a null
// region row.
void dropOutsideRegion(uint8_t* maskRow, const uint8_t* regionRow, RegionMode mode, int32_t width);

// The region row of row y, or null where the region is not read.
inline const uint8_t* regionRowOf(const FrameOptions& options, int32_t y, int32_t width) {
    if (options.region == nullptr || options.regionMode == RegionMode::Everywhere) return nullptr;
    return options.region + static_cast<size_t>(y) * static_cast<size_t>(width);
}

}  // namespace zelquin
