// Each row kernel of the kernel table at every level against the scalar entry, one kernel
// at a time (checkasm style): widths 1 to 40 (the vector groups, their tails and the
// overlapping last group), for the detection the squared thresholds 0, 1, 784 and 999 with
// distances just at and just past them, guard bytes around every buffer, inputs checked
// unchanged. A failure names the kernel and the level.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "KernelTable.h"
#include "MarginPlan.h"
#include "EngineLevel.h"
#include "TestFrames.h"

namespace zelquin {
namespace {

// 784 is the squared threshold of the default settings. 999 is no sum of three squares, so a pixel
// asked for at 999 lands on 998, while one past it, 1000, can be met exactly.
constexpr int32_t kThresholds[] = {0, 1, 784, 999};
// A write of up to 64 bytes past either end stays inside the allocation and can be detected. The
// size must stay a multiple of 4, because data() is also read as int32_t and float.
constexpr size_t kGuard = 64;
constexpr uint8_t kGuardByte = 0xA5;

// Bytes with guards on both sides; data() is the first byte between them.
class Guarded {
public:
    // The inside starts as guard bytes too, so two fresh buffers of one size are equal until a
    // kernel writes to them, and bytes that neither kernel touches cannot make a comparison fail.
    explicit Guarded(size_t size) : bytes_(size + 2 * kGuard, kGuardByte), size_(size) {}
    uint8_t* data() { return bytes_.data() + kGuard; }
    // Walks both guards at once: i runs from the start of the front guard and from the first byte
    // after the inside, which for a size of 4 is index 68.
    bool guardsIntact() const {
        for (size_t i = 0; i < kGuard; ++i)
            if (bytes_[i] != kGuardByte || bytes_[kGuard + size_ + i] != kGuardByte) return false;
        return true;
    }
    // Returns a copy, so a snapshot taken before a kernel runs is unaffected by later writes to
    // the buffer.
    std::vector<uint8_t> inside() const { return {bytes_.begin() + kGuard, bytes_.begin() + kGuard + long(size_)}; }

private:
    // data() is computed from this vector on each call, so a copied Guarded has its own bytes and
    // guards. The margin test relies on that when it copies row.current.
    std::vector<uint8_t> bytes_;
    size_t size_;
};

// The levels above Scalar that this CPU reaches, lowest first. The list is empty where
// cpuEngineLevel() is Scalar, and the tests looping over it then compare nothing. Counting through
// the integers needs the enumerators to be consecutive.
std::vector<EngineLevel> vectorLevels() {
    std::vector<EngineLevel> levels;
    for (int32_t l = int32_t(EngineLevel::Scalar) + 1; l <= int32_t(cpuEngineLevel()); ++l)
        levels.push_back(EngineLevel(l));
    return levels;
}

// A pixel at squared distance d from `base` (0 to 1024), or at the largest distance below
// it that three squares can sum to (999 cannot: it leaves 7 modulo 8); the fourth byte random.
void setAtDistance(uint8_t* pixel, const uint8_t* base, int32_t d, test::Rng& rng) {
    // Tries d, then each smaller value until one splits into three squares. The search must end,
    // since 0 is 0 + 0 + 0. For d = 785 it finds 0, 1, 28 at once; for 999 it fails, then finds 1,
    // 6, 31 for 998.
    for (int32_t want = d; want >= 0; --want)
        for (int32_t a = 0; a * a <= want; ++a)
            for (int32_t b = 0; a * a + b * b <= want; ++b) {
                // c becomes the integer square root of what a and b leave over, without floating
                // point rounding. The split counts only if that remainder is a perfect square.
                int32_t c = 0;
                while ((c + 1) * (c + 1) <= want - a * a - b * b) ++c;
                if (a * a + b * b + c * c != want) continue;
                const int32_t t[3] = {a, b, c};
                // Moves each channel towards the middle of the range so that it cannot wrap. With
                // d up to 1024 an offset is at most 32, so 128 goes down to 96 at the lowest and
                // 127 up to 159 at the highest. A wrapped byte would give a different distance
                // from the one asked for.
                for (int ch = 0; ch < 3; ++ch) pixel[ch] = uint8_t(base[ch] >= 128 ? base[ch] - t[ch] : base[ch] + t[ch]);
                pixel[3] = uint8_t(rng.next());
                return;
            }
}

// Leaves out the fourth byte, as setAtDistance does. The largest result is 3 * 255 * 255 = 195075,
// well within 32 bits.
int32_t distanceOf(const uint8_t* a, const uint8_t* b) {
    int32_t d = 0;
    for (int c = 0; c < 3; ++c) d += (int32_t(a[c]) - b[c]) * (int32_t(a[c]) - b[c]);
    return d;
}

// changedColumns: every width, every threshold, rows whose distances sit at, just past and
// far from the threshold.
TEST(KernelTable, ChangedColumnsMatchesScalar) {
    const fast::DetectKernels scalar = fast::detectKernels(EngineLevel::Scalar);
    for (EngineLevel level : vectorLevels()) {
        const fast::DetectKernels kernels = fast::detectKernels(level);
        // If the level shared the scalar function, the comparison below would test the scalar code
        // against itself and prove nothing.
        ASSERT_NE(kernels.changedColumns, scalar.changedColumns) << engineLevelName(level) << " installs its own";
        // Seeded again for each level, and no draw depends on a kernel's result, so every level
        // gets the same rows.
        test::Rng rng{0xC0FFEEu};
        for (int32_t width = 1; width <= 40; ++width) {
            for (int32_t thresholdSq : kThresholds) {
                for (int round = 0; round < 4; ++round) {
                    Guarded current(size_t(width) * 4), previous(size_t(width) * 4);
                    for (int32_t x = 0; x < width; ++x) {
                        uint8_t* p = previous.data() + 4 * x;
                        for (int c = 0; c < 4; ++c) p[c] = uint8_t(rng.next());
                        // The last choice mostly exceeds 1024, which setAtDistance is not used
                        // for. Such a value is not a distance to reach: it selects random bytes
                        // for the pixel, whatever distance they give.
                        const int32_t choices[] = {thresholdSq, thresholdSq + 1, 0, 1024 + int32_t(rng.below(5000))};
                        const int32_t d = choices[rng.below(4)];
                        if (d <= 1024) setAtDistance(current.data() + 4 * x, p, d, rng);
                        else for (int c = 0; c < 4; ++c) current.data()[4 * x + c] = uint8_t(rng.next());
                    }
                    const std::vector<uint8_t> currentBefore = current.inside(), previousBefore = previous.inside();
                    // Room for one int32_t per column, enough for a row in which every column is
                    // reported.
                    Guarded expectedOut(size_t(width) * 4), actualOut(size_t(width) * 4);
                    const int32_t expected = scalar.changedColumns(current.data(), previous.data(), width, thresholdSq,
                                                                   reinterpret_cast<int32_t*>(expectedOut.data()));
                    const int32_t actual = kernels.changedColumns(current.data(), previous.data(), width, thresholdSq,
                                                                  reinterpret_cast<int32_t*>(actualOut.data()));
                    const std::string where = std::string("changedColumns at ") + engineLevelName(level) + ", width " +
                                              std::to_string(width) + ", threshold " + std::to_string(thresholdSq);
                    // The count is checked first because it sets the length of the memcmp. Entries
                    // after the count are not compared, so a kernel may leave anything there as
                    // long as it stays within the width.
                    ASSERT_EQ(actual, expected) << where;
                    ASSERT_EQ(std::memcmp(actualOut.data(), expectedOut.data(), size_t(actual) * 4), 0) << where;
                    ASSERT_TRUE(actualOut.guardsIntact() && current.guardsIntact() && previous.guardsIntact()) << where;
                    ASSERT_EQ(current.inside(), currentBefore) << where;
                    ASSERT_EQ(previous.inside(), previousBefore) << where;
                }
            }
        }
    }
}

// windowHas: windows of every width from 1 to 40 at every offset of a 40-pixel row, with a
// single pixel at or just past the threshold at every place (the tails and the overlapping
// last group each see it), over three rows searched from the centre.
TEST(KernelTable, WindowHasMatchesScalar) {
    const fast::DetectKernels scalar = fast::detectKernels(EngineLevel::Scalar);
    constexpr int32_t kWidth = 40, kRows = 3;
    // Each row ends in 8 bytes that belong to no pixel, so a kernel that steps by the width
    // instead of the pitch reads the wrong pixels. They are part of inside(), so a write to them
    // shows up in the comparison with the snapshot.
    const ptrdiff_t pitch = 4 * kWidth + 8;
    for (EngineLevel level : vectorLevels()) {
        const fast::DetectKernels kernels = fast::detectKernels(level);
        ASSERT_NE(kernels.windowHas, scalar.windowHas) << engineLevelName(level) << " installs its own";
        test::Rng rng{0xBADA55u};
        int64_t found = 0, compared = 0;
        for (int32_t thresholdSq : kThresholds) {
            for (int32_t count = 1; count <= kWidth; ++count) {
                // One offset is drawn per window width and kept for all places in it. Both ends
                // are inclusive: a width of 40 forces columns 0 to 39.
                const int32_t x0 = int32_t(rng.below(uint32_t(kWidth - count + 1)));
                const int32_t x1 = x0 + count - 1;
                // Place -1 plants no pixel, which gives the case where the whole window is far
                // from the colour.
                for (int32_t place = -1; place < count; ++place) {
                    for (int32_t past : {0, 1}) {
                        Guarded frame(size_t(pitch) * kRows);
                        const uint8_t colour[4] = {uint8_t(rng.next()), uint8_t(rng.next()), uint8_t(rng.next()), 0};
                        for (int32_t y = 0; y < kRows; ++y)
                            for (int32_t x = 0; x < kWidth; ++x) {
                                uint8_t* p = frame.data() + y * pitch + 4 * x;
                                // Redraws until the pixel is more than 1024 from the colour,
                                // beyond the largest planted distance of 1000. Only the planted
                                // pixel can then come near the threshold, so a wrong answer points
                                // to its place. Under one percent of all colours lie that close,
                                // so redraws are rare.
                                do {
                                    for (int c = 0; c < 4; ++c) p[c] = uint8_t(rng.next());
                                } while (distanceOf(p, colour) <= 1024);
                            }
                        const int32_t row = int32_t(rng.below(kRows));
                        if (place >= 0) setAtDistance(frame.data() + row * pitch + 4 * (x0 + place), colour, thresholdSq + past, rng);
                        const std::vector<uint8_t> before = frame.inside();
                        // Drawn independently of the planted row, so the pixel can lie above, on
                        // or below the row where the search starts.
                        const int32_t centre = int32_t(rng.below(kRows));
                        const bool expected = scalar.windowHas(frame.data(), pitch, x0, x1, 0, kRows - 1, centre, colour, thresholdSq);
                        const bool actual = kernels.windowHas(frame.data(), pitch, x0, x1, 0, kRows - 1, centre, colour, thresholdSq);
                        ASSERT_EQ(actual, expected) << "windowHas at " << engineLevelName(level) << ", columns " << x0 << ".."
                                                    << x1 << ", pixel at " << place << " row " << row << ", threshold "
                                                    << thresholdSq << (past ? " (one past)" : " (at)");
                        ASSERT_TRUE(frame.guardsIntact()) << "windowHas at " << engineLevelName(level);
                        ASSERT_EQ(frame.inside(), before) << "windowHas at " << engineLevelName(level);
                        found += expected;
                        ++compared;
                    }
                }
            }
        }
        // Guards against agreement that means nothing, such as both kernels giving one constant
        // answer. Each level makes 4 * 2 * 860 = 6880 comparisons, so found must lie between 1720
        // and 5160. If a hit means a distance no greater than the threshold, it is 3280.
        EXPECT_GT(found, compared / 4) << "the fixtures find the colour often";
        EXPECT_LT(found, compared * 3 / 4) << "and miss it often";
    }
}

// Unlike vectorLevels this includes Scalar, so the scalar margin kernels also have their guards
// and inputs checked. A level may share a margin kernel with Scalar here, as nothing demands a
// different function.
std::vector<EngineLevel> tableLevels() {
    std::vector<EngineLevel> levels;
    for (int32_t l = int32_t(EngineLevel::Scalar); l <= int32_t(cpuEngineLevel()); ++l) levels.push_back(EngineLevel(l));
    return levels;
}

// Random pixel bytes, and per pixel a weight from the values that matter (0, the ends of
// the ramp, a value that truncates, one too small to move a byte) and a mask byte.
struct MarginRow {
    Guarded current, previous, next, weights, mask, distances;
    explicit MarginRow(int32_t width, test::Rng& rng)
        : current(size_t(width) * 4), previous(size_t(width) * 4), next(size_t(width) * 4),
          weights(size_t(width) * 4), mask(size_t(width)), distances(size_t(width) * 4) {
        const float values[] = {0.0f, 1.0f, 0.5f, 0.25f, 0.999f, 1e-7f, 0.3333333f};
        // Chosen around the default radii, whose squares are 1 and 9: distances within the
        // padding, between the two, exactly at the reach, and kOutOfReach for no marked pixel.
        const int32_t far[] = {0, 1, 2, 5, 8, 9, kOutOfReach};
        for (int32_t x = 0; x < width; ++x) {
            for (int c = 0; c < 4; ++c) {
                current.data()[4 * x + c] = uint8_t(rng.next());
                previous.data()[4 * x + c] = uint8_t(rng.next());
                next.data()[4 * x + c] = uint8_t(rng.next());
            }
            const float w = values[rng.below(7)];
            std::memcpy(weights.data() + 4 * x, &w, 4);
            // About one pixel in three is marked, so marked and unmarked pixels mix within a
            // vector group.
            mask.data()[x] = uint8_t(rng.below(3) == 0);
            const int32_t d = far[rng.below(7)];
            std::memcpy(distances.data() + 4 * x, &d, 4);
        }
    }
    const float* weightRow() { return reinterpret_cast<const float*>(weights.data()); }
    const int32_t* distanceRow() { return reinterpret_cast<const int32_t*>(distances.data()); }
    bool inputsIntact() const {
        return previous.guardsIntact() && next.guardsIntact() && weights.guardsIntact() && mask.guardsIntact() &&
               distances.guardsIntact() && current.guardsIntact();
    }
};

// The margin and view kernels (weight row, blend, grey, marked colour) of every level
// against the scalar ones, each written row compared byte for byte with the fourth bytes.
TEST(KernelTable, MarginKernelsMatchScalar) {
    const fast::MarginKernels scalar = fast::kernelTable(EngineLevel::Scalar).margin;
    FrameQuantities q = deriveFrameQuantities(FilterSettings{});
    const fast::MarginPlan plan = fast::planMargin(q, 64, 64);
    // Built once from the default settings and passed to the scalar and the vector kernel alike,
    // so a difference in weightRow comes from the kernel and not from the table.
    const fast::WeightTable weightOf(q, plan);
    for (EngineLevel level : tableLevels()) {
        const fast::MarginKernels k = fast::kernelTable(level).margin;
        test::Rng rng{0x5151u};
        for (int32_t width = 1; width <= 40; ++width) {
            for (int round = 0; round < 6; ++round) {
                const std::string where = " at " + std::string(engineLevelName(level)) + ", width " + std::to_string(width);
                MarginRow row(width, rng);
                // Taken before the first kernel runs. current has no snapshot because the kernels
                // that change it in place are given copies.
                const std::vector<uint8_t> previous = row.previous.inside(), next = row.next.inside(),
                                           weights = row.weights.inside(), mask = row.mask.inside(),
                                           distances = row.distances.inside();
                // Captures by reference, so each call looks at the buffers as they are then. It
                // runs after both kernels and so notices an input changed by either one.
                auto inputsUnchanged = [&] {
                    return row.previous.inside() == previous && row.next.inside() == next &&
                           row.weights.inside() == weights && row.mask.inside() == mask &&
                           row.distances.inside() == distances && row.inputsIntact();
                };
                {
                    Guarded expected(size_t(width) * 4), actual(size_t(width) * 4);
                    scalar.weightRow(row.distanceRow(), width, weightOf, reinterpret_cast<float*>(expected.data()));
                    k.weightRow(row.distanceRow(), width, weightOf, reinterpret_cast<float*>(actual.data()));
                    // Compares the bits of the floats, which is stricter than ==: 0.0f and -0.0f
                    // would count as different.
                    ASSERT_EQ(actual.inside(), expected.inside()) << "weightRow" << where;
                    ASSERT_TRUE(actual.guardsIntact() && inputsUnchanged()) << "weightRow" << where;
                }
                {
                    // The destination is also an input, so each kernel needs its own copy of
                    // current. Run on one buffer, the second would blend a row that is already
                    // blended.
                    Guarded expected = row.current, actual = row.current;
                    scalar.blendRow(expected.data(), row.previous.data(), row.next.data(), row.weightRow(), width);
                    k.blendRow(actual.data(), row.previous.data(), row.next.data(), row.weightRow(), width);
                    ASSERT_EQ(actual.inside(), expected.inside()) << "blendRow" << where;
                    ASSERT_TRUE(actual.guardsIntact() && inputsUnchanged()) << "blendRow" << where;
                }
                {
                    Guarded expected = row.current, actual = row.current;
                    scalar.greyRow(expected.data(), row.weightRow(), width);
                    k.greyRow(actual.data(), row.weightRow(), width);
                    ASSERT_EQ(actual.inside(), expected.inside()) << "greyRow" << where;
                    ASSERT_TRUE(actual.guardsIntact() && inputsUnchanged()) << "greyRow" << where;
                }
                {
                    Guarded expected = row.current, actual = row.current;
                    // Starts again from the untouched current, so an error in blendRow or greyRow
                    // cannot carry over into this check.
                    scalar.paintMarkedRow(expected.data(), row.mask.data(), width);
                    k.paintMarkedRow(actual.data(), row.mask.data(), width);
                    ASSERT_EQ(actual.inside(), expected.inside()) << "paintMarkedRow" << where;
                    ASSERT_TRUE(actual.guardsIntact() && inputsUnchanged()) << "paintMarkedRow" << where;
                }
            }
        }
    }
}

}  // namespace
}  // namespace zelquin
