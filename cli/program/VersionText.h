#pragma once

#include <string>
#include <string_view>

namespace zelquin::cli {

// What --version prints, for bug reports: the tool's version, the engine levels this
// processor runs (and the one runs use), and the FFmpeg libraries and libexiv2 the tool
// was built with and runs with; a library whose two versions differ is marked.
std::string versionText(std::string_view toolVersion);

}  // namespace zelquin::cli
