#pragma once

#include <cstdint>

namespace zelquin {

// printf into a buffer of `size` bytes. Writes nothing when size is 0 or less; otherwise the
// buffer ends up holding at most size - 1 characters and a terminator, the text cut short
// when it does not fit.
void boundedPrintf(char* buffer, int32_t size, const char* format, ...)
#if defined(__GNUC__) && !defined(_WIN32)
    __attribute__((format(printf, 3, 4)))
#endif
    ;

}  // namespace zelquin
