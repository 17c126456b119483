/*
 * Estimates the memory still open to the process as the smaller of the kernel's system-wide figure
 * and the room left in its control groups, and converts byte sizes from and to text. The file
 * readers report failure as -1, whereas kUnlimited means that no limit was found; availableMemory
 * reconciles the two.
 */
#include "support/MemoryLimit.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace zelquin::cli {

namespace {

// Limits from 2^62 on stand for "none" (cgroup v1 writes 2^63 less a page, v2 "max").
constexpr int64_t kUnlimited = int64_t(1) << 62;

// Takes the first word of the file, and only if all of it is a non-negative number: "12x", "-5"
// and a missing file give -1. Larger values, including those strtoll clamps on overflow, come back
// as kUnlimited.
int64_t readNumber(const std::string& path) {
    std::ifstream in(path);
    std::string text;
    if (!(in >> text)) return -1;
    if (text == "max") return kUnlimited;
    char* end = nullptr;
    const long long value = std::strtoll(text.c_str(), &end, 10);
    return end != text.c_str() && *end == '\0' && value >= 0 ? std::min<int64_t>(value, kUnlimited) : -1;
}

int64_t memAvailable() {
    std::ifstream in("/proc/meminfo");
    std::string line;
    while (std::getline(in, line)) {
        long long kib = 0;
        if (std::sscanf(line.c_str(), "MemAvailable: %lld kB", &kib) == 1 && kib >= 0) return int64_t(kib) * 1024;
    }
    return -1;
}

// The room left under the limits of the group at `relative` (as /proc/self/cgroup names it)
// and of its ancestors, under the hierarchy mounted at `mount`; kUnlimited without limits.
int64_t roomInGroups(const std::string& mount, std::string relative, const char* limitFile, const char* usageFile) {
    int64_t room = kUnlimited;
    for (;;) {
        // Inside a container the group's own folder may be the mount itself.
        for (const std::string& folder : {mount + relative, mount}) {
            const int64_t limit = readNumber(folder + "/" + limitFile);
            const int64_t usage = readNumber(folder + "/" + usageFile);
            // A group already over its limit has no room, not negative room. A level without a
            // limit or with an unreadable file leaves the result as it was.
            if (limit >= 0 && limit < kUnlimited && usage >= 0) room = std::min(room, std::max<int64_t>(limit - usage, 0));
        }
        if (relative.empty() || relative == "/") break;
        const size_t slash = relative.rfind('/');
        // "/a/b" becomes "/a" and then the empty string, which ends the loop once the mount itself
        // has been checked.
        relative = slash == std::string::npos || slash == 0 ? std::string() : relative.substr(0, slash);
    }
    return room;
}

int64_t cgroupRoom() {
    std::ifstream in("/proc/self/cgroup");
    std::string line;
    // A hybrid system lists both kinds of line, so the smallest room over all of them is kept.
    int64_t room = kUnlimited;
    while (std::getline(in, line)) {
        // "0::/path" (v2) or "4:memory:/path" (v1)
        const size_t first = line.find(':');
        const size_t second = first == std::string::npos ? std::string::npos : line.find(':', first + 1);
        if (second == std::string::npos) continue;
        const std::string controllers = line.substr(first + 1, second - first - 1);
        const std::string path = line.substr(second + 1);
        if (controllers.empty())
            room = std::min(room, roomInGroups("/sys/fs/cgroup", path, "memory.max", "memory.current"));
        std::stringstream list(controllers);
        for (std::string controller; std::getline(list, controller, ',');)
            if (controller == "memory")
                room = std::min(room, roomInGroups("/sys/fs/cgroup/memory", path, "memory.limit_in_bytes",
                                                   "memory.usage_in_bytes"));
    }
    return room;
}

}  // namespace

int64_t availableMemory() {
    const int64_t system = memAvailable();
    const int64_t group = cgroupRoom();
    // Without the system figure a real group limit still counts, but kUnlimited alone says nothing
    // about the memory there is.
    if (system < 0) return group < kUnlimited ? group : -1;
    return std::min(system, group);
}

int64_t parseByteSize(const std::string& text) {
    // strtod by itself would also accept leading blanks, a sign, "inf" and "nan".
    if (text.empty() || !(std::isdigit(static_cast<unsigned char>(text[0])) || text[0] == '.')) return -1;
    char* end = nullptr;
    const double number = std::strtod(text.c_str(), &end);
    std::string unit(end);
    for (char& c : unit) c = char(std::toupper(static_cast<unsigned char>(c)));
    // "1.5GiB", "1.5GB" and "1.5g" all leave "G" here and give 1.5 * 1024^3 = 1610612736.
    if (unit.size() >= 2 && unit.substr(unit.size() - 2) == "IB") unit.resize(unit.size() - 2);
    else if (!unit.empty() && unit.back() == 'B') unit.pop_back();
    double scale = 1;
    if (unit == "K") scale = 1024.0;
    else if (unit == "M") scale = 1024.0 * 1024;
    else if (unit == "G") scale = 1024.0 * 1024 * 1024;
    else if (unit == "T") scale = 1024.0 * 1024 * 1024 * 1024;
    else if (!unit.empty()) return -1;
    const double bytes = number * scale;
    // The bound stays below 2^63, about 9.22e18, because converting a larger double to int64_t is
    // undefined.
    if (!std::isfinite(bytes) || bytes < 0 || bytes >= 9.0e18) return -1;
    return int64_t(bytes);
}

std::string byteSizeText(int64_t bytes) {
    char text[32];
    if (bytes >= (int64_t(1) << 30)) std::snprintf(text, sizeof text, "%.1f GiB", double(bytes) / double(int64_t(1) << 30));
    else std::snprintf(text, sizeof text, "%lld MiB", (long long)(bytes >> 20));
    return text;
}

}  // namespace zelquin::cli
