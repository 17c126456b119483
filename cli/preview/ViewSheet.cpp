/*
 * Allocates one wide image for the panels, paints a strip across its top when there are several,
 * and copies views into their columns row by row. Captions are drawn at the same scale that set
 * the strip's height, so the two stay in step.
 */
#include "preview/ViewSheet.h"

#include <algorithm>

#include "preview/BitmapFont.h"

namespace zelquin::cli {

namespace {

// The font's pixel size: 1 up to panels 479 pixels wide, one more per 240 pixels beyond.
int32_t captionScale(int32_t panelWidth) { return std::clamp(panelWidth / 240, 1, 8); }

constexpr uint8_t kStripColour[3] = {32, 32, 32};
constexpr uint8_t kTextColour[3] = {255, 255, 255};

}  // namespace

// The letter's 7 rows plus 2 blank ones above and 2 below, times the scale: a 640-pixel panel has
// scale 2 and a strip of 22 pixels.
int32_t ViewSheet::captionHeight(int32_t panelWidth) { return (kGlyphHeight + 4) * captionScale(panelWidth); }

int64_t ViewSheet::sheetWidth(int32_t width, size_t panels) { return int64_t(width) * int64_t(panels); }

int64_t ViewSheet::sheetHeight(int32_t width, int32_t height, size_t panels) {
    return int64_t(height) + (panels > 1 ? captionHeight(width) : 0);
}

ViewSheet::ViewSheet(int32_t width, int32_t height, size_t panels)
    : width_(width), top_(panels > 1 ? captionHeight(width) : 0) {
    sheet_.resize(int32_t(sheetWidth(width, panels)), int32_t(sheetHeight(width, height, panels)));
    for (int32_t y = 0; y < top_; ++y)
        for (int32_t x = 0; x < sheet_.width; ++x)
            std::copy_n(kStripColour, 3, &sheet_.pixels[size_t(y) * size_t(sheet_.pitch()) + 4 * size_t(x)]);
}

void ViewSheet::place(size_t index, const Frame& view, const std::string& caption) {
    const size_t rowBytes = size_t(view.pitch());
    // The offset comes from the view's own pitch, so a view must have the panel size given to the
    // constructor or it lands off its column.
    const size_t left = index * rowBytes;
    for (int32_t y = 0; y < view.height; ++y)
        std::copy_n(view.pixels.data() + size_t(y) * rowBytes, rowBytes,
                    sheet_.pixels.data() + size_t(y + top_) * size_t(sheet_.pitch()) + left);
    if (top_ == 0) return;
    const int32_t scale = captionScale(width_);
    const int32_t x = int32_t(index) * width_;
    drawText(sheet_, x + 2 * scale, 2 * scale, scale, x + width_, caption, kTextColour);
}

}  // namespace zelquin::cli
