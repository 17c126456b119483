#pragma once

// Photos stand upright in a video as viewers show them: the EXIF orientation of the photos
// is applied to the pixels on the way into the encoder. Photo outputs keep the tag and the
// pixels as stored.

#include <memory>
#include <string>

#include "frames/Frame.h"

namespace zelquin::cli {

// The EXIF orientation of a photo, 1 to 8 (1: as stored); 1 where it has none or cannot be read.
int exifOrientation(const std::string& photo);

// Orientations 5 to 8 turn the picture a quarter: width and height change places.
inline bool swapsSides(int orientation) { return orientation >= 5 && orientation <= 8; }

// Orientations other than 1 (as stored) change the pixels on the way in.
inline bool turnsFrames(int orientation) { return orientation > 1 && orientation <= 8; }

// `frame` as a viewer shows a photo tagged `orientation`, written into `shown`.
void orientFrame(const Frame& frame, int orientation, Frame& shown);

// A sink that hands `sink` every frame turned by `orientation` (`sink` itself when 1).
std::unique_ptr<FrameSink> orientedSink(std::unique_ptr<FrameSink> sink, int orientation);

}  // namespace zelquin::cli
