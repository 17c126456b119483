#include "filter/KeepBoxes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "filter/KeepParsers.h"
#include "frames/Frame.h"
#include "support/Signals.h"

namespace zelquin::cli {

namespace {

constexpr int64_t kLargest = INT32_MAX;
// The largest --keep file read: a report of a long clip with many objects a frame stays well
// below it; JSON members other than the boxes' are dropped while it is parsed.
constexpr int64_t kMaxKeepBytes = int64_t(256) << 20;

std::string trimmed(const std::string& text) {
    const size_t begin = text.find_first_not_of(" \t\r");
    if (begin == std::string::npos) return "";
    return text.substr(begin, text.find_last_not_of(" \t\r") - begin + 1);
}

// A whole number from min to max, the whole field; else a message naming the column.
int64_t number(const std::string& where, const char* column, const std::string& field, int64_t min, int64_t max) {
    const std::string text = trimmed(field);
    char* end = nullptr;
    errno = 0;
    const long long value = text.empty() ? 0 : std::strtoll(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0')
        throw Error(where + ": " + column + " must be a whole number, not '" + excerpt(text) + "'");
    if (errno == ERANGE || value < min || value > max)
        throw Error(where + ": " + column + " must be from " + std::to_string(min) + " to " + std::to_string(max) +
                    ", not " + excerpt(text));
    return value;
}

// The file's bytes: a regular file of at most kMaxKeepBytes, read in pieces so that a stop
// signal ends the read.
std::string readKeepFile(const std::string& path) {
    const std::string what = "the --keep file " + path;
    // Not blocking on a FIFO's open: it is refused below.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) throw Error("cannot read " + what + ": " + std::strerror(errno));
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st{};
    if (::fstat(fd, &st) != 0) throw Error("cannot read " + what + ": " + std::strerror(errno));
    if (S_ISDIR(st.st_mode)) throw Error(what + " is a folder, not a CSV or JSON file");
    if (!S_ISREG(st.st_mode)) throw Error(what + " is not a regular file (a device, a pipe or a socket)");
    const std::string limit = std::to_string(kMaxKeepBytes >> 20) + " MiB";
    if (st.st_size > kMaxKeepBytes)
        throw Error(what + " is " + std::to_string((st.st_size + (1 << 20) - 1) >> 20) +
                    " MiB, larger than a --keep file may be (" + limit + ")");
    std::string text;
    text.reserve(size_t(st.st_size));
    char piece[1 << 16];
    for (;;) {
        throwIfInterrupted();
        const ssize_t got = ::read(fd, piece, sizeof piece);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) throw Error("cannot read " + what + ": " + std::strerror(errno));
        if (got == 0) return text;
        // A file that grows while it is read stops at the bound too.
        if (int64_t(text.size()) + got > kMaxKeepBytes)
            throw Error(what + " is larger than a --keep file may be (" + limit + ")");
        text.append(piece, size_t(got));
    }
}

bool endsWithJson(const std::string& path) {
    if (path.size() < 5) return false;
    std::string ext = path.substr(path.size() - 5);
    // Lower-cased so that .JSON counts too; any other ending is read as CSV.
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return ext == ".json";
}

}  // namespace

std::string excerpt(const std::string& text) {
    constexpr size_t kShown = 40;
    if (text.size() <= kShown) return text;
    size_t cut = kShown;
    // Not inside a UTF-8 sequence.
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    return text.substr(0, cut) + "... (" + std::to_string(text.size()) + " bytes)";
}

KeepBox makeKeepBox(const std::string& where, const std::string fields[5]) {
    KeepBox box;
    box.where = where;
    box.frame = number(where, "frame", fields[0], 0, kLargest);
    box.x = number(where, "x", fields[1], -kLargest, kLargest);
    box.y = number(where, "y", fields[2], -kLargest, kLargest);
    box.width = number(where, "width", fields[3], 1, kLargest);
    box.height = number(where, "height", fields[4], 1, kLargest);
    return box;
}

const std::vector<KeepBox>& KeepBoxes::of(int64_t n) const {
    // A lasting empty list, so that a reference can be returned for a frame without boxes.
    static const std::vector<KeepBox> none;
    const auto it = byFrame_.find(n);
    return it == byFrame_.end() ? none : it->second;
}

size_t KeepBoxes::size() const {
    size_t count = 0;
    for (const auto& [frame, list] : byFrame_) count += list.size();
    return count;
}

KeepBoxes loadKeepBoxes(const std::string& path) {
    const std::string text = readKeepFile(path);
    return endsWithJson(path) ? parseKeepJson(path, text) : parseKeepCsv(path, text);
}

void checkKeepFrames(const KeepBoxes& boxes, int64_t frameCount) {
    // A count of 0 or less means the length is not known, and nothing is checked. Frames start at
    // 0: in a clip of 100, frame 99 passes and 100 is refused.
    if (boxes.empty() || frameCount <= 0) return;
    const KeepBox& last = boxes.last();
    if (last.frame >= frameCount)
        throw Error(last.where + ": frame " + std::to_string(last.frame) + " is outside the clip (frames 0 to " +
                    std::to_string(frameCount - 1) + ")");
}

// Returns base untouched when frame n has no box. Otherwise the result points into scratch, which
// must outlive its use and not be refilled meanwhile. A base region must hold width * height
// bytes.
FrameOptions keepRegion(const KeepBoxes& boxes, int64_t n, const FrameOptions& base, int32_t width,
                        int32_t height, std::vector<uint8_t>& scratch) {
    const std::vector<KeepBox>& list = boxes.of(n);
    if (list.empty()) return base;
    const size_t pixels = size_t(width) * size_t(height);
    const bool only = base.region && base.regionMode == RegionMode::Only;
    // Starts afresh from the shared region, so one frame's boxes neither alter it nor carry over
    // to the next frame.
    if (base.region && base.regionMode != RegionMode::Everywhere) scratch.assign(base.region, base.region + pixels);
    else scratch.assign(pixels, 0);
    // Protect: a box sets the region. Only: a box clears it.
    const uint8_t inBox = only ? 0 : 1;
    for (const KeepBox& box : list) {
        // Cuts the box to the frame. At width 1920, x -10 with width 30 covers columns 0 to 19,
        // and x 1910 covers 1910 to 1919. A box wholly outside gets equal ends and fills nothing.
        const int64_t x0 = std::clamp<int64_t>(box.x, 0, width), x1 = std::clamp<int64_t>(box.x + box.width, 0, width);
        const int64_t y0 = std::clamp<int64_t>(box.y, 0, height), y1 = std::clamp<int64_t>(box.y + box.height, 0, height);
        for (int64_t y = y0; y < y1; ++y)
            std::fill(scratch.begin() + ptrdiff_t(y * width + x0), scratch.begin() + ptrdiff_t(y * width + x1), inBox);
    }
    // Only the region and its mode are replaced. Without a base region the boxes alone become a
    // Protect region.
    FrameOptions options = base;
    options.region = scratch.data();
    options.regionMode = only ? RegionMode::Only : RegionMode::Protect;
    return options;
}

}  // namespace zelquin::cli
