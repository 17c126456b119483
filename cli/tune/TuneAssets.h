#pragma once

// The tuning page's files, compiled into the program (generated from cli/tune/page.*).

#include <cstddef>
#include <string_view>

namespace zelquin::cli {

struct TuneAsset {
    std::string_view path;  // "/page.js"
    std::string_view contentType;
    std::string_view data;
};

// The asset served at `path`, or nullptr.
const TuneAsset* findTuneAsset(std::string_view path);

}  // namespace zelquin::cli
