#pragma once

// The files a clip is read from: one video file, a printf pattern of numbered images
// (IMG_%04d.JPG) or a folder of JPEG/PNG/TIFF files in natural name order.

#include <cstdint>
#include <string>
#include <vector>

namespace zelquin::cli {

// True when the text holds one printf integer conversion such as %d or %04d.
bool isSequencePattern(const std::string& text);
// The field width of the pattern's conversion (4 for %04d, 0 for %d); widths of more than
// four digits read as 99999.
int sequenceFieldWidth(const std::string& pattern);
// True when the file name fits the file-name pattern: its digits stand where the pattern
// has its conversion. `number` receives their value.
bool matchesSequenceName(const std::string& pattern, const std::string& name, int64_t* number = nullptr);

// The file name a pattern gives `number` (as printf would, for any 64-bit number).
std::string formatSequenceName(const std::string& pattern, int64_t number);

struct InputFiles {
    std::vector<std::string> files;
    bool isSequence = false;  // photos, one frame each
};

// The files of the input named `path`; throws Error when it names none.
InputFiles findInputFiles(const std::string& path);

}  // namespace zelquin::cli
