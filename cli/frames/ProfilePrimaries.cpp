#include "frames/ProfilePrimaries.h"

#include <array>
#include <cmath>
#include <cstring>

namespace zelquin::cli {

namespace {

uint32_t bigEndian32(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

// The XYZ value of tag `signature` (an XYZType: 'XYZ ', 4 reserved bytes, three s15Fixed16
// numbers); false when the profile lacks it or it is malformed.
bool colorant(const std::vector<uint8_t>& icc, const char* signature, std::array<double, 3>& xyz) {
    const size_t count = bigEndian32(&icc[128]);
    for (size_t i = 0; i < count && 132 + 12 * (i + 1) <= icc.size(); ++i) {
        const uint8_t* entry = &icc[132 + 12 * i];
        if (std::memcmp(entry, signature, 4) != 0) continue;
        const size_t offset = bigEndian32(entry + 4);
        const size_t size = bigEndian32(entry + 8);
        if (size < 20 || offset > icc.size() || icc.size() - offset < 20) return false;
        const uint8_t* tag = &icc[offset];
        if (std::memcmp(tag, "XYZ ", 4) != 0) return false;
        for (int k = 0; k < 3; ++k) xyz[size_t(k)] = int32_t(bigEndian32(tag + 8 + 4 * k)) / 65536.0;
        return true;
    }
    return false;
}

}  // namespace

bool hasBt709Primaries(const std::vector<uint8_t>& icc) {
    if (icc.size() < 132 || std::memcmp(&icc[16], "RGB ", 4) != 0) return false;
    // The sRGB colorants adapted to D50, as the ICC's sRGB profile states them.
    struct Colorant {
        const char* signature;
        std::array<double, 3> xyz;
    };
    static const Colorant srgb[] = {{"rXYZ", {0.4361, 0.2225, 0.0139}},
                                    {"gXYZ", {0.3851, 0.7169, 0.0971}},
                                    {"bXYZ", {0.1431, 0.0606, 0.7141}}};
    for (const Colorant& c : srgb) {
        std::array<double, 3> xyz{};
        if (!colorant(icc, c.signature, xyz)) return false;
        for (size_t k = 0; k < 3; ++k)
            if (!(std::fabs(xyz[k] - c.xyz[k]) <= 0.002)) return false;
    }
    return true;
}

}  // namespace zelquin::cli
