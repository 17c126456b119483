#pragma once

// What the headers of a photo sequence tell before any photo is decoded: each photo's size,
// EXIF orientation and ICC profile size, read on several threads, so that a photo that does
// not fit the clip is found before the first frame is filtered rather than when its turn
// comes.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zelquin::cli {

struct PhotoHeader {
    bool known = false;    // false when libexiv2 cannot read the file (its decoder decides)
    int32_t width = 0;
    int32_t height = 0;
    int orientation = 1;   // EXIF orientation, 1 to 8 (1: as stored, or none)
    size_t iccBytes = 0;   // the ICC profile's size, 0 for none
};

// The header of every file, read by up to `threads` threads; `stop` returning true ends
// the reading with Error("interrupted").
std::vector<PhotoHeader> readPhotoHeaders(const std::vector<std::string>& files, int threads, bool (*stop)());

// Throws the clip's size error for the first photo whose header gives another size than
// width x height (as the decoder would when its turn came).
void checkPhotoSizes(const std::vector<std::string>& files, const std::vector<PhotoHeader>& headers, int32_t width,
                     int32_t height);

}  // namespace zelquin::cli
