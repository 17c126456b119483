#pragma once

// What the filter did to one output frame, as the report lists it. Collected in one place
// in the render loop (see program/Render.cpp); other stages add their own fields to extra.

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace zelquin::cli {

// The bounding box of one 8-connected group of detected pixels.
struct ObjectBox {
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;
    int64_t pixels = 0;  // detected pixels in the group
};

// The most objects a frame's entry lists; the rest are only counted.
inline constexpr size_t kMaxObjectsPerFrame = 1000;

struct FrameStats {
    int64_t frame = 0;     // output frame number, as --frame counts them
    double time = 0.0;     // presentation time in seconds
    std::string photo;     // the photo the frame was read from (file name), empty for a video
    int64_t detected = 0;  // pixels the detected view paints
    int64_t repaired = 0;  // pixels whose colour the output changed
    std::vector<ObjectBox> objects;  // largest first, at most kMaxObjectsPerFrame
    int64_t moreObjects = 0;         // groups beyond those listed
    // Further fields of the frame's entry ("flagged", gains ...), written after the above.
    nlohmann::ordered_json extra = nlohmann::ordered_json::object();
};

}  // namespace zelquin::cli
