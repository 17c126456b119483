#pragma once

// The one rule for missing folders on the way to an output (a video's or a preview's folder,
// a sequence's folder and the folders above it): they are created, as mkdir -p creates
// them, and removed again when the run fails, so that a failed run leaves nothing behind.

#include <filesystem>
#include <string>
#include <vector>

namespace zelquin::cli {

class MadeFolders {
public:
    MadeFolders() = default;
    ~MadeFolders();  // removes the folders made, innermost first, unless kept (and if empty)
    MadeFolders(const MadeFolders&) = delete;
    MadeFolders& operator=(const MadeFolders&) = delete;

    // Makes `folder` and every missing folder above it. Throws Error where a part of the path
    // is not a folder or a folder cannot be made.
    void ensure(const std::filesystem::path& folder);
    // The output is in place: the folders stay.
    void keep() { made_.clear(); }

private:
    std::vector<std::string> made_;  // outermost first
};

}  // namespace zelquin::cli
