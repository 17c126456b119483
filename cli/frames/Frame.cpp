#include "frames/Frame.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>

#include "Engine.h"


namespace zelquin::cli {

namespace {

// Whether pixel i of two frames of 8-bit (or 16-bit) samples differs in blue, green or red.
template <typename Sample>
bool pixelDiffers(const Sample* p, const Sample* q, size_t i) {
    return (p[i] != q[i]) | (p[i + 1] != q[i + 1]) | (p[i + 2] != q[i + 2]);
}

// Pixels per word of the row comparison, and the word with the colour bytes of each set:
// the fourth byte (or sample) of a pixel is padding and never compared.
static_assert(std::endian::native == std::endian::little, "the masks take the padding byte as a word's high byte");

template <typename Sample>
struct Words {
    static constexpr size_t kPixels = 8 / (4 * sizeof(Sample));
    static constexpr uint64_t kColour = sizeof(Sample) == 1 ? 0x00ffffff00ffffffull : 0x0000ffffffffffffull;
};

// Whether two rows of `width` pixels differ in a colour sample. Rows are compared a word at
// a time: most rows of an output frame equal their input's, and only rows that differ are
// looked at pixel by pixel.
template <typename Sample>
bool rowDiffers(const Sample* p, const Sample* q, int32_t width) {
    constexpr size_t per = Words<Sample>::kPixels;
    const size_t words = size_t(width) / per;
    uint64_t any = 0;
    for (size_t w = 0; w < words; ++w) {
        uint64_t a, b;
        std::memcpy(&a, p + w * per * 4, 8);
        std::memcpy(&b, q + w * per * 4, 8);
        any |= (a ^ b) & Words<Sample>::kColour;
    }
    for (size_t x = words * per; x < size_t(width); ++x) any |= pixelDiffers(p, q, x * 4);
    return any != 0;
}

// Runs job(y0, y1) over blocks of `block` rows of 0 .. height - 1: on the engine's threads
// when one is given, else in one pass on the calling thread.
template <class Job>
void forRowBlocks(Engine* engine, int32_t height, int32_t block, const Job& job) {
    if (height < 1) return;
    if (engine == nullptr) {
        job(0, height);
        return;
    }
    const RowBlockJob run = [](const void* context, int32_t y0, int32_t y1) { (*static_cast<const Job*>(context))(y0, y1); };
    engine->forRowBlocks(height, block, run, &job);
}

// Rows per block of the comparisons: enough that taking a block costs nothing beside them.
constexpr int32_t kCompareRows = 16;

template <typename Sample>
int64_t countChanged(const Sample* p, const Sample* q, int32_t width, int32_t height, Engine* engine) {
    std::atomic<int64_t> total{0};
    forRowBlocks(engine, height, kCompareRows, [&](int32_t y0, int32_t y1) {
        int64_t changed = 0;
        for (int32_t y = y0; y < y1; ++y) {
            const size_t row = size_t(y) * size_t(width) * 4;
            if (!rowDiffers(p + row, q + row, width)) continue;
            for (int32_t x = 0; x < width; ++x) changed += pixelDiffers(p, q, row + size_t(x) * 4);
        }
        total.fetch_add(changed, std::memory_order_relaxed);
    });
    return total.load();
}

// Block row by block row, so that each flag row is written by one thread.
template <typename Sample>
int64_t markChanged(const Sample* p, const Sample* q, int32_t width, int32_t height, ChangedBlocks& blocks,
                    Engine* engine) {
    std::atomic<int64_t> total{0};
    forRowBlocks(engine, blocks.rows, std::max(1, kCompareRows >> blocks.shiftY), [&](int32_t r0, int32_t r1) {
        int64_t changed = 0;
        for (int32_t r = r0; r < r1; ++r) {
            uint8_t* flags = blocks.flags.data() + size_t(r) * size_t(blocks.columns);
            const int32_t end = std::min(height, (r + 1) << blocks.shiftY);
            for (int32_t y = r << blocks.shiftY; y < end; ++y) {
                const size_t row = size_t(y) * size_t(width) * 4;
                if (!rowDiffers(p + row, q + row, width)) continue;
                for (int32_t x = 0; x < width; ++x) {
                    if (!pixelDiffers(p, q, row + size_t(x) * 4)) continue;
                    ++changed;
                    flags[x >> blocks.shiftX] = 1;
                    blocks.rowFlags[size_t(r)] = 1;
                }
            }
        }
        total.fetch_add(changed, std::memory_order_relaxed);
    });
    return total.load();
}

// Bytes per share of a copy on an engine's threads: large enough that taking one costs
// nothing beside it.
constexpr size_t kCopyShare = size_t(1) << 20;

}  // namespace

int64_t countChangedPixels(const Frame& a, const Frame& b, Engine* engine) {
    const int32_t width = std::min(a.width, b.width);
    // Never past either buffer, whatever the frames claim.
    const size_t rowBytes = std::max<size_t>(size_t(std::max(width, 0)) * (a.deep || b.deep ? 8 : 4), 1);
    const auto height = int32_t(std::min<size_t>(size_t(std::max(std::min(a.height, b.height), 0)),
                                                 std::min(a.pixels.size(), b.pixels.size()) / rowBytes));
    if (a.deep || b.deep) return countChanged(a.samples(), b.samples(), width, height, engine);
    return countChanged(a.pixels.data(), b.pixels.data(), width, height, engine);
}

int64_t markChangedBlocks(const Frame& a, const Frame& b, int shiftX, int shiftY, ChangedBlocks& blocks,
                          Engine* engine) {
    blocks.shiftX = shiftX;
    blocks.shiftY = shiftY;
    const int32_t width = std::min(a.width, b.width), height = std::min(a.height, b.height);
    blocks.columns = int32_t((int64_t(width) + (int64_t(1) << shiftX) - 1) >> shiftX);
    blocks.rows = int32_t((int64_t(height) + (int64_t(1) << shiftY) - 1) >> shiftY);
    blocks.flags.assign(size_t(blocks.columns) * size_t(blocks.rows), 0);
    blocks.rowFlags.assign(size_t(blocks.rows), 0);
    const int64_t changed = a.deep || b.deep ? markChanged(a.samples(), b.samples(), width, height, blocks, engine)
                                             : markChanged(a.pixels.data(), b.pixels.data(), width, height, blocks, engine);
    blocks.any = changed > 0;
    return changed;
}

void copyFramePixels(std::vector<uint8_t>& to, const std::vector<uint8_t>& from, Engine* engine) {
    const size_t bytes = from.size();
    resizeFramePixels(to, bytes);
    const uint8_t* source = from.data();
    uint8_t* target = to.data();
    forRowBlocks(engine, int32_t((bytes + kCopyShare - 1) / kCopyShare), 1, [&](int32_t first, int32_t end) {
        const size_t at = size_t(first) * kCopyShare;
        std::memcpy(target + at, source + at, std::min(size_t(end - first) * kCopyShare, bytes - at));
    });
}

void copyFrame(Frame& to, const Frame& from, Engine* engine) {
    to.width = from.width;
    to.height = from.height;
    to.deep = from.deep;
    to.pts = from.pts;
    to.source = from.source;
    to.picture = from.picture;
    to.changed = from.changed;
    copyFramePixels(to.pixels, from.pixels, engine);
}

}  // namespace zelquin::cli
