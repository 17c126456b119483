/*
 * Translates matrix tags to libswscale colour spaces and back. The round trip can change a tag:
 * BT470BG returns as SMPTE170M and BT2020_CL as BT2020_NCL.
 */
#include "frames/ColourTags.h"

extern "C" {
#include <libswscale/swscale.h>
}

namespace zelquin::cli {

int swsMatrixOf(AVColorSpace matrix, bool fullRange, int height) {
    switch (matrix) {
        case AVCOL_SPC_BT709: return SWS_CS_ITU709;
        case AVCOL_SPC_FCC: return SWS_CS_FCC;
        case AVCOL_SPC_BT470BG:
        case AVCOL_SPC_SMPTE170M: return SWS_CS_ITU601;
        case AVCOL_SPC_SMPTE240M: return SWS_CS_SMPTE240M;
        case AVCOL_SPC_BT2020_NCL:
        case AVCOL_SPC_BT2020_CL: return SWS_CS_BT2020;
        // An unspecified limited-range picture of 720 lines gets BT.709, one of 576 lines BT.601.
        default: return !fullRange && height >= 720 ? SWS_CS_ITU709 : SWS_CS_ITU601;
    }
}

AVColorSpace matrixTagOf(int swsMatrix) {
    switch (swsMatrix) {
        case SWS_CS_ITU709: return AVCOL_SPC_BT709;
        case SWS_CS_FCC: return AVCOL_SPC_FCC;
        case SWS_CS_SMPTE240M: return AVCOL_SPC_SMPTE240M;
        case SWS_CS_BT2020: return AVCOL_SPC_BT2020_NCL;
        default: return AVCOL_SPC_SMPTE170M;
    }
}

}  // namespace zelquin::cli
