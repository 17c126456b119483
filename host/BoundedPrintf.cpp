#include "BoundedPrintf.h"

#include <cstdarg>
#include <cstdio>

namespace zelquin {

void boundedPrintf(char* buffer, int32_t size, const char* format, ...) {
    if (size <= 0 || buffer == nullptr) return;
    va_list args;
    va_start(args, format);
    const int written = std::vsnprintf(buffer, static_cast<size_t>(size), format, args);
    va_end(args);
    // Some runtimes leave a cut text unterminated or answer -1: terminate it here.
    if (written < 0 || written >= size) buffer[size - 1] = '\0';
}

}  // namespace zelquin
