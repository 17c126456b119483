#include "ZelquinFilter.h"

namespace zelquin {

// Placeholder until the settings dialog lands: nothing is shown, nothing accepted.
bool ZelquinFilter::configure(VDXHWND) { return false; }

}  // namespace zelquin
