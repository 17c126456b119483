#include "run/FilesRead.h"

#include "run/Options.h"

namespace zelquin::cli {

std::vector<std::string> filesTheRunReads(const Options& options, const std::vector<std::string>& clipFiles) {
    std::vector<std::string> files = clipFiles;
    // The input folder counts as input too: a sequence is not written into it.
    files.push_back(options.input);
    if (!options.regionMask.empty()) files.push_back(options.regionMask);
    if (!options.keep.empty()) files.push_back(options.keep);
    return files;
}

}  // namespace zelquin::cli
