#pragma once

#include <cstdint>

namespace zelquin::test {

// A small xorshift generator: the same sequence on every platform and compiler.
struct Rng {
    uint32_t state;
    uint32_t next() {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    }
    uint32_t below(uint32_t n) { return next() % n; }
};

}  // namespace zelquin::test
