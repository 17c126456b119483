#include "Workspace.h"

namespace zelquin::fast {

void Workspace::reserve(const FrameTriple& f, int32_t threads, bool presence, bool outline) {
    const size_t pixels = size_t(f.width) * size_t(f.height);
    mask.reserve(pixels);
    if (outline) grown.reserve(pixels);
    rowMarked.resize(size_t(f.height));
    rowChanged.resize(size_t(f.height));
    rowGrown.resize(size_t(f.height));
    markedRows.reserve(size_t(f.height));
    if (columns.size() < size_t(threads)) {
        columns.resize(size_t(threads));
        distances.resize(size_t(threads));
        weights.resize(size_t(threads));
        scratch.resize(size_t(threads));
        previousRange.resize(size_t(threads));
        nextRange.resize(size_t(threads));
        rangeRest.resize(size_t(threads));
    }
    for (int32_t t = 0; t < threads; ++t) {
        if (columns[t].size() < size_t(f.width)) columns[t].resize(size_t(f.width));
        if (distances[t].size() < size_t(f.width)) distances[t].resize(size_t(f.width));
        if (weights[t].size() < size_t(f.width)) weights[t].resize(size_t(f.width));
        scratch[t].reserve(f.width);
        previousRange[t].reserve(f.width);
        nextRange[t].reserve(f.width);
    }
    if (presence) {
        previousColours.reserve();
        nextColours.reserve();
    }
}

}  // namespace zelquin::fast
