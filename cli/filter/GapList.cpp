#include "filter/GapList.h"

#include <algorithm>

#include "filter/FilterRequest.h"
#include "support/NumberParsing.h"

namespace zelquin::cli {

std::vector<int64_t> parseGapList(std::string_view name, const std::string& text) {
    std::vector<int64_t> gaps;
    size_t start = 0;
    for (;;) {
        const size_t comma = text.find(',', start);
        const std::string part = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        gaps.push_back(parseIntOption(name, part, 1, kMaxGap));
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    std::sort(gaps.begin(), gaps.end());
    if (std::adjacent_find(gaps.begin(), gaps.end()) != gaps.end())
        throw UsageError(std::string(name) + " names a gap twice: '" + text + "'");
    return gaps;
}

std::string gapListText(const std::vector<int64_t>& gaps) {
    std::string text;
    for (const int64_t g : gaps) text += (text.empty() ? "" : ",") + std::to_string(g);
    return text;
}

}  // namespace zelquin::cli
