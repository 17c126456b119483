#pragma once

// The files a clip is read from: one video file, a printf pattern of numbered images
// (IMG_%04d.JPG) or a folder of JPEG/PNG/TIFF files in natural name order.

#include <cstdint>
#include <string>
#include <vector>

namespace zelquin::cli {

// True when the text is a numbered name's pattern (see SequencePattern.h): one printf
// integer conversion such as %d or %04d.
bool isSequencePattern(const std::string& text);

struct InputFiles {
    std::vector<std::string> files;
    bool isSequence = false;  // photos, one frame each
};

// The files of the input named `path`; throws Error when it names none.
InputFiles findInputFiles(const std::string& path);

}  // namespace zelquin::cli
