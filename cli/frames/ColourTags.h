#pragma once

// A video's colour tags (primaries, transfer, matrix, range): read from the input, used by
// the conversions to and from RGB, and carried to the output, so that nothing is converted
// between standards on the way through.

extern "C" {
#include <libavutil/pixfmt.h>
}

namespace zelquin::cli {

struct ColourTags {
    AVColorPrimaries primaries = AVCOL_PRI_UNSPECIFIED;
    AVColorTransferCharacteristic transfer = AVCOL_TRC_UNSPECIFIED;
    AVColorSpace matrix = AVCOL_SPC_UNSPECIFIED;
    AVColorRange range = AVCOL_RANGE_UNSPECIFIED;
};

// The libswscale colour space (SWS_CS_*) of a YUV picture's matrix. Untagged pictures:
// full-range ones (JPEG) are BT.601, limited-range HD (720 lines and more) BT.709, the rest
// BT.601.
int swsMatrixOf(AVColorSpace matrix, bool fullRange, int height);

// The matrix tag of a libswscale colour space.
AVColorSpace matrixTagOf(int swsMatrix);

}  // namespace zelquin::cli
