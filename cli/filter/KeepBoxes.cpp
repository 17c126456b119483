/*
 * Reads the boxes of a --keep file and merges those of one frame into the filter's region.
 * loadKeepBoxes picks the JSON or CSV parser by the file's extension, and both hand their values
 * as text to makeBox, so one set of range checks serves both. Each box carries the place it came
 * from, which later messages quote. checkKeepFrames can compare the boxes with the clip once its
 * length is known, and keepRegion then builds the mask for a frame.
 */
#include "filter/KeepBoxes.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "frames/Frame.h"

namespace zelquin::cli {

namespace {

constexpr const char* kHeader = "frame,x,y,width,height";
// Keeps x + width and y + height far inside 64 bits: the largest sum is 4294967294.
constexpr int64_t kLargest = INT32_MAX;

std::string readWhole(const std::string& path) {
    // Binary mode leaves line ends as they are; trimmed drops the carriage returns later.
    std::ifstream in(path, std::ios::binary);
    if (!in) throw Error("cannot read --keep file " + path + ": " + std::strerror(errno));
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad()) throw Error("cannot read --keep file " + path);
    return text.str();
}

std::string trimmed(const std::string& text) {
    const size_t begin = text.find_first_not_of(" \t\r");
    if (begin == std::string::npos) return "";
    return text.substr(begin, text.find_last_not_of(" \t\r") - begin + 1);
}

// A whole number from min to max, the whole field; else a message naming the column.
int64_t number(const std::string& where, const char* column, const std::string& field, int64_t min, int64_t max) {
    const std::string text = trimmed(field);
    char* end = nullptr;
    // strtoll sets errno on overflow but does not clear it, so an old ERANGE would otherwise be
    // taken for this field's.
    errno = 0;
    const long long value = text.empty() ? 0 : std::strtoll(text.c_str(), &end, 10);
    // The empty test must come first, because end is still null then. For "12a" end stops at the
    // a, so the field is refused.
    if (text.empty() || *end != '\0')
        throw Error(where + ": " + column + " must be a whole number, not '" + text + "'");
    if (errno == ERANGE || value < min || value > max)
        throw Error(where + ": " + column + " must be from " + std::to_string(min) + " to " + std::to_string(max) +
                    ", not " + text);
    return value;
}

// The fields come in the order of kHeader. A box may start left of or above the frame, so x and y
// can be negative, but its sides are at least 1.
KeepBox makeBox(const std::string& where, const std::string fields[5]) {
    KeepBox box;
    box.where = where;
    box.frame = number(where, "frame", fields[0], 0, kLargest);
    box.x = number(where, "x", fields[1], -kLargest, kLargest);
    box.y = number(where, "y", fields[2], -kLargest, kLargest);
    box.width = number(where, "width", fields[3], 1, kLargest);
    box.height = number(where, "height", fields[4], 1, kLargest);
    return box;
}

KeepBoxes parseCsv(const std::string& path, std::string text) {
    if (text.rfind("\xEF\xBB\xBF", 0) == 0) text.erase(0, 3);  // a spreadsheet's byte order mark
    KeepBoxes boxes;
    std::istringstream lines(text);
    std::string line;
    int64_t number = 0;
    bool header = false;
    while (std::getline(lines, line)) {
        // Blank lines are counted before they are skipped, so messages give the line number an
        // editor shows.
        ++number;
        const std::string where = path + ":" + std::to_string(number);
        if (trimmed(line).empty()) continue;
        std::vector<std::string> fields;
        std::stringstream row(line);
        for (std::string field; std::getline(row, field, ',');) fields.push_back(field);
        // getline yields no empty field after a final comma. Without this "1,2,3,4," would count
        // as 4 columns; with it there are 5, and the message names height as the bad one.
        if (!line.empty() && line.back() == ',') fields.emplace_back();
        if (!header) {
            std::string joined;
            // Spaces around the names are dropped, so "frame, x, y, width, height" also passes.
            for (const std::string& f : fields) joined += (joined.empty() ? "" : ",") + trimmed(f);
            if (joined != kHeader) throw Error(where + ": the first line must be the header " + std::string(kHeader));
            header = true;
            continue;
        }
        if (fields.size() != 5)
            throw Error(where + ": " + std::to_string(fields.size()) + " columns where " + kHeader + " needs 5");
        boxes.add(makeBox(where, fields.data()));
    }
    if (!header) throw Error(path + ":1: the file is empty; it needs the header " + std::string(kHeader));
    if (boxes.empty()) throw Error(path + ":" + std::to_string(number) + ": no box follows the header");
    return boxes;
}

// A member of a kept object as the text makeBox checks: numbers as written, else a message.
std::string field(const std::string& where, const nlohmann::json& object, const char* name) {
    const auto it = object.find(name);
    if (it == object.end()) throw Error(where + ": \"" + name + "\" is missing");
    // A value written as 12.0 is refused too, since the parser holds it as floating point.
    if (!it->is_number_integer()) throw Error(where + ": \"" + name + "\" must be a whole number, not " + it->dump());
    return it->dump();
}

KeepBoxes parseJson(const std::string& path, const std::string& text) {
    nlohmann::json report;
    try {
        report = nlohmann::json::parse(text);
    } catch (const nlohmann::json::parse_error& e) {
        const size_t upTo = std::min<size_t>(e.byte, text.size());
        const int64_t line = 1 + std::count(text.begin(), text.begin() + ptrdiff_t(upTo > 0 ? upTo - 1 : 0), '\n');
        throw Error(path + ":" + std::to_string(line) + ": not valid JSON (" +
                    (text.find_first_not_of(" \t\r\n") == std::string::npos ? std::string("the file is empty")
                                                                              : std::string(e.what())) +
                    ")");
    }
    if (!report.is_object() || !report.contains("frames") || !report["frames"].is_array())
        throw Error(path + ": a JSON --keep file is a report: an object with a \"frames\" list");
    KeepBoxes boxes;
    const nlohmann::json& frames = report["frames"];
    for (size_t i = 0; i < frames.size(); ++i) {
        const std::string at = path + ": frames[" + std::to_string(i) + "]";
        const nlohmann::json& frame = frames[i];
        if (!frame.is_object()) throw Error(at + " is not an object");
        const auto objects = frame.find("objects");
        // Frames without objects, and objects without "keep" or with it false, are passed over; a
        // wrong type is an error.
        if (objects == frame.end()) continue;
        if (!objects->is_array()) throw Error(at + ": \"objects\" is not a list");
        for (size_t j = 0; j < objects->size(); ++j) {
            const std::string where = at + ".objects[" + std::to_string(j) + "]";
            const nlohmann::json& object = (*objects)[j];
            if (!object.is_object()) throw Error(where + " is not an object");
            const auto keep = object.find("keep");
            if (keep == object.end()) continue;
            if (!keep->is_boolean()) throw Error(where + ": \"keep\" must be true or false, not " + keep->dump());
            if (!keep->get<bool>()) continue;
            // The frame number belongs to the enclosing frame, so its message names that and not
            // the object. It is read only once an object is kept.
            const std::string fields[5] = {field(at, frame, "frame"), field(where, object, "x"),
                                           field(where, object, "y"), field(where, object, "width"),
                                           field(where, object, "height")};
            boxes.add(makeBox(where, fields));
        }
    }
    if (boxes.empty()) throw Error(path + ": no object is marked \"keep\": true");
    return boxes;
}

bool endsWithJson(const std::string& path) {
    if (path.size() < 5) return false;
    std::string ext = path.substr(path.size() - 5);
    // Lower-cased so that .JSON counts too; any other ending is read as CSV.
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return ext == ".json";
}

}  // namespace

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
    const std::string text = readWhole(path);
    return endsWithJson(path) ? parseJson(path, text) : parseCsv(path, text);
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
