// The ICC profile reader on any bytes (a photo's profile is untrusted data): it answers
// without reading outside the profile, and says yes only for an RGB profile. A breach aborts.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "frames/ProfilePrimaries.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // An exact-size copy, so that the sanitizer sees any read past the profile's end.
    const std::vector<uint8_t> icc(data, data + size);
    if (zelquin::cli::hasBt709Primaries(icc) && (icc.size() < 20 || std::memcmp(&icc[16], "RGB ", 4) != 0))
        std::abort();
    return 0;
}
