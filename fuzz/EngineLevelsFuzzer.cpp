// Differential fuzzer of the engine: random frames, settings, layouts and regions through
// the reference and every fast level this CPU runs, compared byte for byte (padding and
// the fourth byte included). A difference aborts with the case described.

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "Engine.h"
#include "EngineLevel.h"
#include "FrameOptions.h"
#include "FuzzInput.h"
#include "ProcessFrame.h"
#include "Engine.h"

using namespace zelquin;
using zelquin::fuzz::FuzzInput;

namespace {

// One frame's memory: rows of width pixels plus padding, top-down or bottom-up.
struct Layout {
    int32_t width, height;
    ptrdiff_t stride;  // bytes from one row to the next in memory (> 0)
    bool bottomUp;
    size_t bytes() const { return size_t(stride) * size_t(height); }
    ptrdiff_t pitch() const { return bottomUp ? -stride : stride; }
    size_t rowZero() const { return bottomUp ? size_t(stride) * size_t(height - 1) : 0; }
};

// Pixels from a small palette (so colours recur, near and far) or raw bytes.
void fill(std::vector<uint8_t>& frame, FuzzInput& in, const std::vector<uint32_t>& palette, bool raw) {
    for (size_t i = 0; i + 3 < frame.size(); i += 4) {
        if (raw) {
            for (int c = 0; c < 4; ++c) frame[i + c] = in.byte();
        } else {
            const uint32_t colour = palette[in.byte() % palette.size()];
            for (int c = 0; c < 4; ++c) frame[i + c] = uint8_t(colour >> (8 * c));
        }
    }
}

[[noreturn]] void report(EngineLevel level, const FilterSettings& s, const Layout& l, RegionMode mode, size_t at) {
    std::fprintf(stderr,
                 "level %s differs from the reference at byte %zu: %dx%d stride %td %s, threshold %a search %a "
                 "padding %a blend %a view %d, region mode %d\n",
                 engineLevelName(level), at, l.width, l.height, l.stride, l.bottomUp ? "bottom-up" : "top-down",
                 double(s.threshold), double(s.searchRadius), double(s.paddingRadius), double(s.blendRadius),
                 s.debugMode, int(mode));
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput in(data, size);
    Layout layout{};
    // Mostly small frames: the reference searches whole-frame windows for large radii, at a
    // cost that grows with the square of the frame's pixels.
    const int32_t largest = in.byte() < 48 ? 40 : 16;
    layout.width = in.range(1, largest);
    layout.height = in.range(1, largest);
    layout.stride = 4 * ptrdiff_t(layout.width) + 4 * in.range(0, 2);
    layout.bottomUp = in.bit();
    const int32_t threads = in.range(1, 3);

    FilterSettings settings;
    settings.threshold = in.bit() ? in.f32() : float(in.range(0, 80)) / 10.0f;
    settings.searchRadius = in.bit() ? in.f32() : float(in.range(-2, 45));
    settings.paddingRadius = in.bit() ? in.f32() : float(in.range(-2, 12)) / 2.0f;
    settings.blendRadius = in.bit() ? in.f32() : float(in.range(-4, 12)) / 2.0f;
    settings.debugMode = in.range(-1, 4);

    std::vector<uint32_t> palette(size_t(in.range(1, 16)));
    for (uint32_t& colour : palette) colour = in.u32();
    const bool raw = in.bit();
    const RegionMode mode = static_cast<RegionMode>(in.range(0, 2));

    std::vector<uint8_t> previous(layout.bytes()), current(layout.bytes()), next(layout.bytes());
    fill(previous, in, palette, raw);
    fill(current, in, palette, raw);
    fill(next, in, palette, raw);
    std::vector<uint8_t> region(size_t(layout.width) * size_t(layout.height));
    for (uint8_t& r : region) r = in.byte() & 1;

    FrameOptions options;
    if (mode != RegionMode::Everywhere) {
        options.region = region.data();
        options.regionMode = mode;
    }
    auto run = [&](EngineLevel level, std::vector<uint8_t>& out) {
        out = current;
        const FrameTriple frames{out.data() + layout.rowZero(), previous.data() + layout.rowZero(),
                                 next.data() + layout.rowZero(), layout.pitch(), layout.width, layout.height};
        Engine engine(threads);
        engine.setLevelCap(level);
        return engine.process(settings, frames, options);
    };

    // The fast levels on engines kept from input to input, as a filter instance keeps its
    // engine: buffers grown for one frame size must give the right bytes at every other.
    static Engine kept[kEngineLevelCount];
    std::vector<uint8_t> expected, actual;
    if (run(EngineLevel::Reference, expected) != EngineLevel::Reference) std::abort();
    for (int32_t l = 1; l <= int32_t(cpuEngineLevel()); ++l) {
        const EngineLevel level = static_cast<EngineLevel>(l);
        if (in.bit()) {
            run(level, actual);
        } else {
            actual = current;
            kept[l].setLevelCap(level);
            kept[l].process(settings, FrameTriple{actual.data() + layout.rowZero(), previous.data() + layout.rowZero(),
                                                  next.data() + layout.rowZero(), layout.pitch(), layout.width,
                                                  layout.height},
                            options);
        }
        for (size_t i = 0; i < expected.size(); ++i)
            if (actual[i] != expected[i]) report(level, settings, layout, mode, i);
    }
    return 0;
}
