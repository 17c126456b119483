#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

#include "frames/Frame.h"

namespace zelquin::cli {

void resizeFramePixels(std::vector<uint8_t>& pixels, size_t bytes) {
    if (bytes > pixels.capacity()) {
        // Nothing of the old buffer is kept: callers overwrite the whole frame.
        std::vector<uint8_t>().swap(pixels);
        pixels.reserve(bytes);
#ifdef MADV_HUGEPAGE
        // Advice for the untouched pages inside the block; a refusal only costs speed.
        const auto page = uintptr_t(::sysconf(_SC_PAGESIZE));
        const auto begin = (uintptr_t(pixels.data()) + page - 1) / page * page;
        const auto end = (uintptr_t(pixels.data()) + bytes) / page * page;
        if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#endif
    }
    pixels.resize(bytes);
}

}  // namespace zelquin::cli
