#pragma once

// The preview image: one view as it is, or several side by side, each under a caption strip
// that names it (the panels themselves are left untouched).

#include <cstdint>
#include <string>

#include "frames/Frame.h"

namespace zelquin::cli {

class ViewSheet {
public:
    // Height of the caption strip above panels of this width: the letters grow with the
    // frame so that they stay readable in a full-size picture.
    static int32_t captionHeight(int32_t panelWidth);
    // The sheet's size for `panels` panels of width x height (captioned when more than one).
    static int64_t sheetWidth(int32_t width, size_t panels);
    static int64_t sheetHeight(int32_t width, int32_t height, size_t panels);

    ViewSheet(int32_t width, int32_t height, size_t panels);

    // Puts a view into panel `index` and, on a sheet of several, its caption above it.
    void place(size_t index, const Frame& view, const std::string& caption);
    const Frame& image() const { return sheet_; }

private:
    int32_t width_;
    int32_t top_;  // the caption strip's height, 0 for a single view
    Frame sheet_;
};

}  // namespace zelquin::cli
