#pragma once

// How much memory a run may use: what the system has available (MemAvailable of
// /proc/meminfo) and what the process's control group still allows (cgroup v2 memory.max
// less memory.current, or v1 memory.limit_in_bytes less memory.usage_in_bytes, the
// tightest of the group and the groups above it).

#include <cstdint>
#include <string>

namespace zelquin::cli {

// Bytes the process can still take, or -1 when neither source can be read.
int64_t availableMemory();

// Reads a size such as 2G, 1.5G, 512M, 800K or 1073741824 (K, M, G, T are powers of 1024,
// a trailing B or iB is allowed): the bytes, or -1 when `text` is not one.
int64_t parseByteSize(const std::string& text);

// "1.5 GiB", "512 MiB"
std::string byteSizeText(int64_t bytes);

}  // namespace zelquin::cli
