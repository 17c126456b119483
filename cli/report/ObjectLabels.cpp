#include "report/ObjectLabels.h"

#include <algorithm>
#include <cstring>
#include <tuple>

namespace zelquin::cli {

int32_t ObjectLabeller::find(int32_t run) {
    while (parent_[size_t(run)] != run) {
        parent_[size_t(run)] = parent_[size_t(parent_[size_t(run)])];  // path halving
        run = parent_[size_t(run)];
    }
    return run;
}

LabelledObjects ObjectLabeller::label(const uint8_t* mask, int32_t width, int32_t height, size_t limit) {
    runs_.clear();
    parent_.clear();
    // Runs of set bytes row by row; each run joins the runs of the row above that touch it,
    // diagonals included: above-row run [b, e) touches [begin, end) when b <= end and e >= begin.
    // The above-row runs are in order, so one pointer walks them once per row.
    size_t above = 0, aboveEnd = 0;  // the previous row's runs in runs_
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* row = mask + size_t(y) * size_t(width);
        const size_t rowStart = runs_.size();
        for (int32_t x = 0; x < width;) {
            if (row[x] == 0) {
                // Mostly empty masks: skip eight clear bytes at a time.
                uint64_t eight = 0;
                while (x + 8 <= width && (std::memcpy(&eight, row + x, 8), eight == 0)) x += 8;
                if (x < width && row[x] == 0) ++x;
                continue;
            }
            const int32_t begin = x;
            while (x < width && row[x] != 0) ++x;
            const int32_t self = int32_t(runs_.size());
            runs_.push_back({begin, x, y});
            parent_.push_back(self);
            while (above < aboveEnd && runs_[above].end < begin) ++above;  // ends left of the run
            for (size_t a = above; a < aboveEnd && runs_[a].begin <= x; ++a) {
                const int32_t ra = find(int32_t(a)), rs = find(self);
                if (ra != rs) parent_[size_t(std::max(ra, rs))] = std::min(ra, rs);
            }
        }
        above = rowStart;
        aboveEnd = runs_.size();
    }

    // Boxes per root; a root is the group's first run, so groups come in top-to-bottom order.
    LabelledObjects result;
    std::vector<int32_t> slot(runs_.size(), -1);
    std::vector<ObjectBox> boxes;
    std::vector<std::pair<int32_t, int32_t>> right;  // (x end, y end) per box
    for (size_t r = 0; r < runs_.size(); ++r) {
        const Run& run = runs_[r];
        const int32_t root = find(int32_t(r));
        int32_t& s = slot[size_t(root)];
        if (s < 0) {
            s = int32_t(boxes.size());
            boxes.push_back({run.begin, run.y, 0, 0, 0});
            right.emplace_back(run.end, run.y + 1);
        }
        ObjectBox& box = boxes[size_t(s)];
        box.x = std::min(box.x, run.begin);
        right[size_t(s)].first = std::max(right[size_t(s)].first, run.end);
        right[size_t(s)].second = run.y + 1;
        box.pixels += run.end - run.begin;
        result.pixels += run.end - run.begin;
    }
    for (size_t s = 0; s < boxes.size(); ++s) {
        boxes[s].width = right[s].first - boxes[s].x;
        boxes[s].height = right[s].second - boxes[s].y;
    }
    auto larger = [](const ObjectBox& a, const ObjectBox& b) {
        return std::make_tuple(-a.pixels, a.y, a.x) < std::make_tuple(-b.pixels, b.y, b.x);
    };
    const size_t listed = std::min(limit, boxes.size());
    result.moreObjects = int64_t(boxes.size() - listed);
    std::partial_sort(boxes.begin(), boxes.begin() + ptrdiff_t(listed), boxes.end(), larger);
    boxes.resize(listed);
    result.objects = std::move(boxes);
    return result;
}

}  // namespace zelquin::cli
