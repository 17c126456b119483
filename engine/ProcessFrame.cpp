#include "ProcessFrame.h"

namespace zelquin {

// Placeholder until the engine lands: leaves the frame unchanged.
void processFrame(const FilterSettings&, uint8_t*, const uint8_t*, const uint8_t*, ptrdiff_t,
                  int32_t, int32_t) {}

}  // namespace zelquin
