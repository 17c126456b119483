/*
 * Builds a small synthetic clip, runs it through the filter and returns the output as raw bytes,
 * together with the setting strings of the filter. A run pairs one entry of kCases with one of
 * kLayouts: runCase makes the clip anew, applies the settings to a new instance and joins the
 * resulting frames in clip order. Pixels come from integer arithmetic alone, so equal arguments
 * give equal input.
 */
#include "ReferenceClip.h"

#include <cmath>
#include <limits>

namespace zelquin::clip {

using harness::FrameBuffer;
using harness::RowOrder;

const ClipLayout kLayouts[2] = {
    {"bottom-up-padded", RowOrder::bottomUp, 12},
    {"top-down", RowOrder::topDown, 0},
};

// The numbers are positional, in the order the setting string prints them: T, S, P, B, D.
// Reordering the fields of FilterSettings would silently change these cases. The names become part
// of the output file names, so they must stay unique.
const std::vector<ClipCase> kCases = {
    {"defaults", {6.5f, 7.0f, 1.0f, 2.0f, 0}},
    {"detected-pixels", {6.5f, 7.0f, 1.0f, 2.0f, 1}},
    {"change-alpha", {6.5f, 7.0f, 1.0f, 2.0f, 2}},
    {"outline", {6.5f, 7.0f, 1.0f, 2.0f, 3}},
    {"view-minus-one", {6.5f, 7.0f, 1.0f, 2.0f, -1}},
    {"view-nine", {6.5f, 7.0f, 1.0f, 2.0f, 9}},
    {"sensitive-detected", {2.0f, 3.0f, 1.0f, 2.0f, 1}},
    {"threshold-zero", {0.0f, 7.0f, 1.0f, 2.0f, 2}},
    {"threshold-past-cap", {7.3f, 7.0f, 1.0f, 2.0f, 1}},
    {"no-margin", {6.5f, 0.5f, 0.0f, 0.0f, 0}},
    {"wide-ramp-alpha", {6.5f, 12.75f, 3.5f, 4.25f, 2}},
    {"wide-ramp-repair", {4.5f, 9.0f, 2.25f, 5.5f, 0}},
    {"outline-padded", {6.5f, 7.0f, 2.5f, 0.0f, 3}},
    {"negative-radii", {6.5f, -2.0f, -1.0f, -1.5f, 0}},
    // Radii sums below 1.122462: the detected pixels alone are repaired and ringed.
    {"small-radii-repair", {6.5f, 7.0f, 0.5f, 0.3f, 0}},
    {"small-radii-alpha", {6.5f, 7.0f, 0.6f, 0.5f, 2}},
    {"tight-outline", {6.5f, 7.0f, 1.0f, 0.0f, 3}},
};

// Values that are awkward to print with one decimal: 6.25 is an exact tie, while 9.95f is stored
// slightly below 9.95. Negative zero, infinities and both ends of the int32_t range are here too.
const std::vector<FilterSettings> kSettingTextCases = {
    {6.25f, 0.75f, 0.05f, 0.35f, 0},
    {1.25f, -0.25f, -0.0f, 2.5f, -1},
    {1e30f, 1e10f, std::numeric_limits<float>::infinity(), 0.0078125f, 2147483647},
    {-std::numeric_limits<float>::infinity(), 0.45f, 9.95f, 99.95f, -2147483647 - 1},
    {6.5f, 7.0f, 1.0f, 2.0f, 0},
};

namespace {

// A small integer hash: the clip is the same on every platform and compiler.
uint32_t mix(uint32_t a, uint32_t b, uint32_t c) {
    // Unsigned arithmetic wraps by definition, so overflow here gives the same bits everywhere.
    uint32_t h = a * 0x9E3779B1u ^ b * 0x85EBCA77u ^ c * 0xC2B2AE3Du;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12;
    return h;
}

constexpr int32_t kWidth = 53;
constexpr int32_t kHeight = 31;
constexpr int32_t kFrames = 6;

}  // namespace

std::vector<FrameBuffer> makeClip(const ClipLayout& layout) {
    std::vector<FrameBuffer> clip;
    for (int32_t n = 0; n < kFrames; ++n) {
        FrameBuffer frame(kWidth, kHeight, layout.order, layout.paddingBytes, 0xA5);
        for (int32_t y = 0; y < kHeight; ++y) {
            for (int32_t x = 0; x < kWidth; ++x) {
                const uint32_t noise = mix(uint32_t(x), uint32_t(y), uint32_t(n)) % 4;
                // No channel overflows a byte: blue peaks at 150 + 57 + 3 = 210, green at 100 + 52
                // + 3 = 155, red at 60 + 39 = 99.
                uint8_t b = uint8_t(150 + (y * 3) % 60 + noise);
                uint8_t g = uint8_t(100 + x + noise);
                uint8_t r = uint8_t(60 + (x + 2 * y) % 40);
                if (x >= 40 && x <= 44 && y >= 17) {  // the tower: in every frame
                    b = 40;
                    g = 45;
                    r = 50;
                }
                // The bird is 5 by 3 pixels without its two lower corners. It moves 9 columns a
                // frame, more than its width, so neighbouring frames never share a bird pixel. In
                // frame 5 it covers columns 48 to 52, the last ones of the 53; more frames would
                // push it out.
                const int32_t birdX = 3 + 9 * n, birdY = 3 + (n % 2) * 12;
                if (x >= birdX && x < birdX + 5 && y >= birdY && y < birdY + 3 &&
                    !(y == birdY + 2 && (x == birdX || x == birdX + 4))) {
                    b = 20;
                    g = 22;
                    r = 28;
                }
                // Depends on the frame number alone, so each frame gets one bright pixel; tested
                // last, it wins over tower and bird.
                const uint32_t speckle = mix(7u, 11u, uint32_t(n));
                if (x == int32_t(speckle % kWidth) && y == int32_t((speckle >> 8) % kHeight)) {
                    b = g = r = 250;
                }
                uint8_t* p = frame.pixel(x, y);
                p[0] = b;
                p[1] = g;
                p[2] = r;
                // Alpha varies too; the offset 99 keeps its hash inputs apart from those of the
                // noise.
                p[3] = uint8_t(mix(uint32_t(x), uint32_t(y), 99u + uint32_t(n)));
            }
        }
        clip.push_back(std::move(frame));
    }
    return clip;
}

std::vector<uint8_t> runCase(harness::Module& module, const ClipCase& clipCase,
                             const ClipLayout& layout) {
    const std::vector<FrameBuffer> clip = makeClip(layout);
    harness::Instance instance(module);
    instance.settings() = clipCase.settings;
    std::vector<uint8_t> bytes;
    for (const FrameBuffer& frame : harness::runClip(instance, clip))
        bytes.insert(bytes.end(), frame.bytes().begin(), frame.bytes().end());
    return bytes;
}

std::string settingTexts(harness::Module& module) {
    std::string texts;
    for (const FilterSettings& settings : kSettingTextCases) {
        harness::Instance instance(module);
        instance.settings() = settings;
        // Every text ends with a newline, including the last.
        texts += instance.settingString() + "\n";
    }
    return texts;
}

// For example "outline.top-down.bin".
std::string outputFileName(const ClipCase& clipCase, const ClipLayout& layout) {
    return std::string(clipCase.name) + "." + layout.name + ".bin";
}

}  // namespace zelquin::clip
