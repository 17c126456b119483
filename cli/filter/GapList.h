#pragma once

// --gap's text: one gap, or a list of them whose pairs are folded into one repair.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zelquin::cli {

// --gap: one whole number from 1 to kMaxGap or a comma-separated list of them, each once;
// returned ascending.
std::vector<int64_t> parseGapList(std::string_view name, const std::string& text);
// The list as --gap takes it: "1,3".
std::string gapListText(const std::vector<int64_t>& gaps);

}  // namespace zelquin::cli
