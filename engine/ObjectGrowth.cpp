#include "ObjectGrowth.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "ColourDistance.h"
#include "RowLoop.h"

namespace zelquin {

namespace {

// Marks of the pass itself, set back to seeds and to nothing at its end.
constexpr uint8_t kVisitedSeed = 3;
constexpr uint8_t kRefused = 4;
constexpr uint8_t kDeparting = 5;  // departs strongly, not yet part of an object

// The rule's values for a frame of `pixels` pixels.
struct GrowthBounds {
    int32_t lowSq, thresholdSq;
    int32_t maxSteps;
    int32_t departureSeeds, seedReach;
    bool dropMoving;
    int64_t objectBase, objectPerSeed, objectMost, frameMost;
};

GrowthBounds boundsOf(const WholeObjects& w, int32_t thresholdSq, size_t pixels) {
    const int64_t frame = int64_t(pixels);
    GrowthBounds b;
    b.lowSq = w.lowSq >= 0 ? w.lowSq : thresholdSq / 4;
    b.thresholdSq = std::max(thresholdSq, b.lowSq);
    b.maxSteps = std::max(w.maxSteps, 0);
    b.departureSeeds = std::max(w.departureSeeds, 0);
    b.dropMoving = w.dropMoving;
    b.seedReach = std::max(w.seedReach, 1);

    b.objectBase = std::max<int64_t>(w.objectBase, 0);
    b.objectPerSeed = std::max<int64_t>(w.objectPerSeed, 0);
    b.objectMost = w.objectMost > 0 ? w.objectMost : std::max<int64_t>(frame / 32, 4096);
    b.frameMost = w.frameMost > 0 ? w.frameMost : std::max<int64_t>(frame / 64, 4096);
    return b;
}

// The least squared distance from `colour` to the pixels of `frame` in the window of
// half-size `reach` around (x, y), clamped to the frame.
int32_t nearestAround(const uint8_t* frame, ptrdiff_t pitch, int32_t width, int32_t height, int32_t x, int32_t y,
                      const uint8_t* colour, int32_t reach = 1) {
    int32_t best = INT32_MAX;
    for (int32_t yy = std::max(y - reach, 0); yy <= std::min(y + reach, height - 1); ++yy)
        for (int32_t xx = std::max(x - reach, 0); xx <= std::min(x + reach, width - 1); ++xx)
            best = std::min(best, colourDistanceSq(pixelAt(frame, pitch, xx, yy), colour));
    return best;
}

// How far the pixel at (x, y) is from the scene at its place: kScene where the scene moves
// there (the neighbours disagree by more than lowSq), or where the pixel lies within lowSq of
// the neighbours' mean or of a pixel of either neighbour within one pixel of its place (a
// texture moving by a pixel, as leaves in wind); else kWeak, or kStrong where it differs from
// all of those by more than thresholdSq, as much as a detected pixel differs.
enum class Departure { kScene, kWeak, kStrong };

Departure departureAt(const FrameTriple& f, int32_t x, int32_t y, int32_t lowSq, int32_t thresholdSq) {
    const uint8_t* c = pixelAt(static_cast<const uint8_t*>(f.current), f.pitch, x, y);
    const uint8_t* p = pixelAt(f.previous, f.pitch, x, y);
    const uint8_t* n = pixelAt(f.next, f.pitch, x, y);
    if (colourDistanceSq(p, n) > lowSq) return Departure::kScene;
    int32_t least = colourDistanceSq(c, (p[0] + n[0]) / 2, (p[1] + n[1]) / 2, (p[2] + n[2]) / 2);
    if (least <= lowSq) return Departure::kScene;
    least = std::min(least, nearestAround(f.previous, f.pitch, f.width, f.height, x, y, c));
    if (least <= lowSq) return Departure::kScene;
    least = std::min(least, nearestAround(f.next, f.pitch, f.width, f.height, x, y, c));
    if (least <= lowSq) return Departure::kScene;
    return least > thresholdSq ? Departure::kStrong : Departure::kWeak;
}

class Growth {
public:
    Growth(const GrowthMask& mask, const FrameTriple& frames, const FrameOptions& options, const GrowthBounds& bounds,
           GrowthBuffers& buffers)
        : mask_(mask), frames_(frames), options_(options), bounds_(bounds), b_(buffers) {}

    // Grows every object of the detection in raster order of its first seed, then (with
    // departure seeds) every object that departs from the scene on its own, then sets the
    // pass's own marks back.
    void run(WholeObjects& counts) {
        // A frame with more seeds than it may grow pixels (a cut, a flash, noise) is not
        // an object scene: it keeps its detection as it is.
        if (seedCount() > bounds_.frameMost) {
            counts.frameCapped = true;
            return;
        }
        b_.restore.clear();
        const bool departures = bounds_.departureSeeds > 0 && markDepartures() <= bounds_.frameMost;
        int64_t frameGrown = 0;
        growFrom(kSeedPixel, counts, frameGrown);
        if (departures) growFrom(kDeparting, counts, frameGrown);
        counts.grown = frameGrown;
        for (const GrowthBuffers::Step& s : b_.restore) {
            uint8_t& v = at(s.x, s.y);
            v = v == kVisitedSeed ? kSeedPixel : 0;
        }
        if (bounds_.departureSeeds > 0) clearDepartures();
    }

private:
    static constexpr int64_t kOverObject = -1;
    static constexpr int64_t kOverFrame = -2;
    static constexpr int64_t kTooFaint = -3;
    static constexpr int64_t kMoving = -4;
    static constexpr int64_t kSerialPixels = int64_t(1) << 16;

    // Grows an object from each pixel of value `start` in raster order, while the frame may.
    void growFrom(uint8_t start, WholeObjects& counts, int64_t& frameGrown) {
        for (int32_t y = 0; y < mask_.height && !counts.frameCapped; ++y) {
            if (!written(y)) continue;
            const uint8_t* row = mask_.bytes + size_t(y) * size_t(mask_.width);
            for (int32_t x = 0; x < mask_.width; ++x) {
                if (row[x] != start) continue;
                const int64_t grown = growOne(x, y, bounds_.frameMost - frameGrown, start == kDeparting);
                if (grown == kTooFaint) continue;
                if (grown == kMoving) {
                    ++counts.dropped;
                    continue;
                }
                if (grown < 0) {
                    ++counts.capped;
                    if (grown == kOverFrame) {
                        counts.frameCapped = true;
                        break;
                    }
                    continue;
                }
                ++counts.objects;
                frameGrown += grown;
            }
        }
    }

    // Marks kDeparting every pixel the detection left (and the region keeps) that departs
    // strongly from the scene at its place; returns their count. Rows are searched on the
    // pool when there are many, else on this thread (a round trip to the pool costs more
    // than a few rows); each row's marks are its own, so the result is the same.
    int64_t markDepartures() {
        b_.departures.assign(size_t(mask_.height), 0);
        int64_t searched = 0;
        for (int32_t y = 0; y < mask_.height && searched <= kSerialPixels; ++y)
            searched += mask_.rowChanged == nullptr || mask_.rowChanged[y] != 0 ? mask_.width : 0;
        auto search = [&](int32_t y) {
            if (mask_.rowChanged == nullptr || mask_.rowChanged[y] != 0) b_.departures[size_t(y)] = markDeparturesIn(y);
        };
        if (searched > kSerialPixels) {
            forEachRow(mask_.height, search);
        } else {
            for (int32_t y = 0; y < mask_.height; ++y) search(y);
        }
        int64_t total = 0;
        for (const int32_t count : b_.departures) total += count;
        return total;
    }

    // Row y's part of markDepartures: its count.
    int32_t markDeparturesIn(int32_t y) {
        const uint8_t* current = pixelAt(static_cast<const uint8_t*>(frames_.current), frames_.pitch, 0, y);
        const uint8_t* previous = pixelAt(frames_.previous, frames_.pitch, 0, y);
        const uint8_t* region = regionRowOf(options_, y, mask_.width);
        int32_t count = 0;
        for (int32_t x = 0; x < mask_.width; ++x) {
            // A pixel within the threshold of the previous frame at its place is not strong.
            if (colourDistanceSq(current + 4 * x, previous + 4 * x) <= bounds_.thresholdSq) continue;
            if (read(x, y) != 0 || (region != nullptr && !regionKeeps(region[x], options_.regionMode))) continue;
            if (departureAt(frames_, x, y, bounds_.lowSq, bounds_.thresholdSq) != Departure::kStrong) continue;
            if (!departsWithin(x, y, bounds_.seedReach)) continue;
            write(x, y, kDeparting);
            ++count;
        }
        return count;
    }

    // Whether the current pixel at (x, y) is farther than the threshold from every pixel of
    // both neighbours within `reach` of its place.
    bool departsWithin(int32_t x, int32_t y, int32_t reach) const {
        const uint8_t* c = pixelAt(static_cast<const uint8_t*>(frames_.current), frames_.pitch, x, y);
        for (const uint8_t* frame : {frames_.previous, frames_.next})
            if (nearestAround(frame, frames_.pitch, frames_.width, frames_.height, x, y, c, reach) <= bounds_.thresholdSq)
                return false;
        return true;
    }

    // Sets the departing pixels that joined no object back to nothing.
    void clearDepartures() {
        for (int32_t y = 0; y < mask_.height; ++y) {
            if (b_.departures[size_t(y)] == 0) continue;
            uint8_t* row = mask_.bytes + size_t(y) * size_t(mask_.width);
            for (int32_t x = 0; x < mask_.width; ++x)
                if (row[x] == kDeparting) row[x] = 0;
        }
    }

    int64_t seedCount() const {
        int64_t seeds = 0;
        for (int32_t y = 0; y < mask_.height; ++y) {
            if (!written(y)) continue;
            const uint8_t* row = mask_.bytes + size_t(y) * size_t(mask_.width);
            int32_t inRow = 0;
            for (int32_t x = 0; x < mask_.width; ++x) inRow += row[x] != 0;
            seeds += inRow;
        }
        return seeds;
    }
    bool written(int32_t y) const { return mask_.rowFlags == nullptr || mask_.rowFlags[y] != 0; }
    uint8_t& at(int32_t x, int32_t y) { return mask_.bytes[size_t(y) * size_t(mask_.width) + size_t(x)]; }
    uint8_t read(int32_t x, int32_t y) { return written(y) ? at(x, y) : 0; }
    void write(int32_t x, int32_t y, uint8_t v) {
        if (!written(y)) {
            std::memset(mask_.bytes + size_t(y) * size_t(mask_.width), 0, size_t(mask_.width));
            mask_.rowFlags[y] = 1;
        }
        at(x, y) = v;
    }
    bool neighboursAgreeAt(int32_t x, int32_t y) const {
        return colourDistanceSq(pixelAt(frames_.previous, frames_.pitch, x, y),
                                pixelAt(frames_.next, frames_.pitch, x, y)) <= bounds_.lowSq;
    }
    bool regionKeepsAt(int32_t x, int32_t y) const {
        const uint8_t* region = regionRowOf(options_, y, mask_.width);
        return region == nullptr || regionKeeps(region[x], options_.regionMode);
    }

    // The object of the pixel at (x, y), a seed or (departing) a strong departure: its grown
    // pixel count; kOverObject / kOverFrame when a bound stopped it, kTooFaint for a
    // departing object of fewer strong pixels than departureSeeds (the pixels of either are
    // then refused for the rest of the frame). A departing object's strong pixels count as
    // its seeds, and all its pixels are grown ones.
    int64_t growOne(int32_t x, int32_t y, int64_t frameLeft, bool departing) {
        b_.queue.clear();
        b_.grown.clear();
        int64_t seeds = 0;
        bool still = false;  // a seed lies where the neighbours agree
        const size_t restoreFrom = b_.restore.size();
        auto visitSeed = [&](int32_t sx, int32_t sy) {
            at(sx, sy) = kVisitedSeed;
            b_.restore.push_back({sx, sy, 0});
            b_.queue.push_back({sx, sy, 0});
            ++seeds;
            still = still || neighboursAgreeAt(sx, sy);
        };
        auto grow = [&](int32_t gx, int32_t gy, int32_t depth) {
            write(gx, gy, kGrownPixel);
            b_.grown.push_back({gx, gy, depth});
            b_.queue.push_back({gx, gy, depth});
        };
        int64_t strong = 0;
        if (departing) {
            grow(x, y, 0);
            ++strong;
        } else {
            visitSeed(x, y);
        }
        int64_t over = 0;
        for (size_t head = 0; head < b_.queue.size() && over == 0; ++head) {
            const GrowthBuffers::Step s = b_.queue[head];
            for (int32_t ny = std::max(s.y - 1, 0); ny <= std::min(s.y + 1, mask_.height - 1); ++ny) {
                for (int32_t nx = std::max(s.x - 1, 0); nx <= std::min(s.x + 1, mask_.width - 1); ++nx) {
                    const uint8_t v = read(nx, ny);
                    if (v == kSeedPixel) {
                        visitSeed(nx, ny);
                    } else if (v == kDeparting) {
                        grow(nx, ny, 0);
                        ++strong;
                    } else if (v == 0 && regionKeepsAt(nx, ny)) {
                        // A strong pixel is of the object's body wherever it lies; a weak
                        // one (a soft edge) joins within maxSteps of the body.
                        const Departure d = departureAt(frames_, nx, ny, bounds_.lowSq, bounds_.thresholdSq);
                        if (d == Departure::kScene || (d == Departure::kWeak && s.depth >= bounds_.maxSteps)) continue;
                        grow(nx, ny, d == Departure::kStrong ? 0 : s.depth + 1);
                        strong += d == Departure::kStrong;
                    } else {
                        continue;
                    }
                    if (int64_t(b_.grown.size()) > frameLeft) over = kOverFrame;
                    else if (int64_t(b_.queue.size()) > bounds_.objectMost) over = kOverObject;
                }
            }
        }
        const int64_t grown = int64_t(b_.grown.size());
        if (departing) seeds = strong;
        if (over == 0 && grown > bounds_.objectBase + bounds_.objectPerSeed * seeds) over = kOverObject;
        if (over == 0 && departing && strong < bounds_.departureSeeds) over = kTooFaint;
        if (!departing && bounds_.dropMoving && !still) {
            // Every seed lies where the scene itself moves: the object is the scene's.
            for (size_t i = restoreFrom; i < b_.restore.size(); ++i) at(b_.restore[i].x, b_.restore[i].y) = kRefused;
            over = kMoving;
        }
        if (over == 0) return grown;
        for (const GrowthBuffers::Step& g : b_.grown) {
            at(g.x, g.y) = kRefused;
            b_.restore.push_back(g);
        }
        return over;
    }

    GrowthMask mask_;
    const FrameTriple& frames_;
    const FrameOptions& options_;
    GrowthBounds bounds_;
    GrowthBuffers& b_;
};

}  // namespace

void growObjects(const GrowthMask& mask, const FrameTriple& frames, const FrameOptions& options,
                 int32_t thresholdSq, GrowthBuffers& buffers) {
    WholeObjects& counts = *options.whole;
    counts.objects = 0;
    counts.grown = 0;
    counts.capped = 0;
    counts.dropped = 0;
    counts.frameCapped = false;
    if (mask.width < 1 || mask.height < 1) return;
    const GrowthBounds bounds = boundsOf(counts, thresholdSq, size_t(mask.width) * size_t(mask.height));
    Growth(mask, frames, options, bounds, buffers).run(counts);
}

}  // namespace zelquin
