#pragma once

// Every file and folder a run reads, for the check that no output is one of them (by file
// identity): the clip's files and its folder or name, the mask, and whatever else an
// option names to be read.

#include <string>
#include <vector>

namespace zelquin::cli {

struct Options;

// The clip's files (`clipFiles`, as the reader found them) and every other input the
// options name.
std::vector<std::string> filesTheRunReads(const Options& options, const std::vector<std::string>& clipFiles);

}  // namespace zelquin::cli
