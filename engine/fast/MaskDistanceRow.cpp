#include "MaskDistanceRow.h"

#include <algorithm>
#include <limits>

namespace zelquin::fast {

namespace {

constexpr uint16_t kNoRow = 0xFFFF;

// Index range [first, last) of markedRows within rows lo .. hi.
std::pair<int32_t, int32_t> markedRowsBetween(const MarkedMask& marks, int64_t lo, int64_t hi) {
    const int32_t* begin = marks.markedRows;
    const int32_t* end = begin + marks.markedRowCount;
    const int32_t* first = std::lower_bound(begin, end, lo, [](int32_t a, int64_t b) { return a < b; });
    const int32_t* last = std::upper_bound(first, end, hi, [](int64_t a, int32_t b) { return a < b; });
    return {int32_t(first - begin), int32_t(last - begin)};
}

}  // namespace

void DistanceScratch::reserve(int32_t width) {
    columnRows.resize(size_t(width));
    hull.resize(size_t(width));
    hullFrom.resize(size_t(width) + 1);
}

bool rowNearMarks(const MarkedMask& marks, int32_t y, int32_t radius) {
    const auto [first, last] = markedRowsBetween(marks, int64_t{y} - radius, int64_t{y} + radius);
    return first < last;
}

bool rowDistances(const MarkedMask& marks, int32_t y, int32_t radius, int32_t maxDistance,
                  DistanceScratch& scratch, int32_t* distance) {
    const int32_t width = marks.width;
    const auto [first, last] = markedRowsBetween(marks, int64_t{y} - radius, int64_t{y} + radius);
    if (first == last) return false;

    // Rows to the nearest detected pixel of each column, within the radius: the detected
    // rows nearest first, so a column keeps the first it gets, and the search ends once
    // every column has one (at once in a frame detected throughout).
    uint16_t* rows = scratch.columnRows.data();
    std::fill(rows, rows + width, kNoRow);
    int32_t unresolved = width;
    auto take = [&](int32_t yy) {
        const uint16_t dy = uint16_t(yy > y ? yy - y : y - yy);
        const uint8_t* m = marks.mask + size_t(yy) * size_t(width);
        int32_t resolved = 0;
        for (int32_t x = 0; x < width; ++x) {
            const bool first = rows[x] == kNoRow && m[x] != 0;
            rows[x] = first ? dy : rows[x];
            resolved += first;
        }
        unresolved -= resolved;
    };
    // up: the nearest detected row at or above y; down: the nearest one below it.
    int32_t up = int32_t(std::upper_bound(marks.markedRows + first, marks.markedRows + last, y) -
                         marks.markedRows) - 1;
    int32_t down = up + 1;
    while (unresolved > 0 && (up >= first || down < last)) {
        const bool takeUp = down >= last || (up >= first && y - marks.markedRows[up] <= marks.markedRows[down] - y);
        take(marks.markedRows[takeUp ? up-- : down++]);
    }

    // Lower envelope of the parabolas f_c(x) = (x - c)^2 + rows(c)^2 (Felzenszwalb and
    // Huttenlocher). The intersections are ratios of integers below 2^40, which doubles
    // order exactly.
    int32_t* hull = scratch.hull.data();
    double* from = scratch.hullFrom.data();
    int32_t k = -1;
    int32_t firstColumn = -1, lastColumn = -1;
    auto height = [&](int32_t c) { return int64_t{rows[c]} * rows[c] + int64_t{c} * c; };
    for (int32_t c = 0; c < width; ++c) {
        if (rows[c] == kNoRow) continue;
        if (firstColumn < 0) firstColumn = c;
        lastColumn = c;
        double s = -std::numeric_limits<double>::infinity();
        while (k >= 0) {
            const int32_t p = hull[k];
            s = double(height(c) - height(p)) / double(2 * int64_t{c - p});
            if (s <= from[k]) {
                --k;
                s = -std::numeric_limits<double>::infinity();
            } else {
                break;
            }
        }
        ++k;
        hull[k] = c;
        from[k] = s;
    }
    if (k < 0) return false;
    from[k + 1] = std::numeric_limits<double>::infinity();

    std::fill(distance, distance + width, kOutOfReach);
    const int32_t x0 = std::max(0, firstColumn - radius);
    const int32_t x1 = std::min(width - 1, lastColumn + radius);
    bool any = false;
    int32_t j = 0;
    for (int32_t x = x0; x <= x1; ++x) {
        while (from[j + 1] < double(x)) ++j;
        const int64_t dx = int64_t{x} - hull[j];
        const int64_t d = dx * dx + int64_t{rows[hull[j]]} * rows[hull[j]];
        if (d <= maxDistance) {
            distance[x] = int32_t(d);
            any = true;
        }
    }
    return any;
}

}  // namespace zelquin::fast
