#include "report/Report.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

#include "output/Output.h"

namespace zelquin::cli {

namespace {

std::string lowerExtension(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    const size_t dot = path.find_last_of('.');
    // A dot before the last slash belongs to a directory: "out.d/report" has no extension. The
    // result keeps its dot, as in ".json".
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
    std::string ext = path.substr(dot);
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return ext;
}

void writeText(std::FILE* out, const std::string& text) {
    if (!text.empty() && std::fwrite(text.data(), 1, text.size(), out) != text.size())
        throw Error(std::string("cannot write the report: ") + std::strerror(errno));
}

nlohmann::ordered_json objectJson(const ObjectBox& box) {
    return {{"x", box.x}, {"y", box.y}, {"width", box.width}, {"height", box.height}, {"pixels", box.pixels}};
}

// The scene fields the render loop put in a frame's entry ("flagged", "cut", "gains").
SceneMarks sceneMarksOf(const nlohmann::ordered_json& extra) {
    SceneMarks marks;
    if (const auto flagged = extra.find("flagged"); flagged != extra.end()) {
        marks.decided = true;
        marks.flagged = flagged->get<bool>();
        marks.cut = extra.value("cut", false);
    }
    if (const auto gains = extra.find("gains"); gains != extra.end()) {
        marks.hasGains = true;
        for (size_t c = 0; c < 3; ++c) {
            marks.previousGains[c] = gains->at("previous").at(c).get<double>();
            marks.nextGains[c] = gains->at("next").at(c).get<double>();
        }
    }
    return marks;
}

// A CSV field: in quotes, its quotes doubled, where it holds a separator, a quote or a line end.
std::string csvField(const std::string& text) {
    if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
    std::string quoted = "\"";
    for (const char c : text) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    return quoted + "\"";
}

// A CSV cell of a yes-or-no decision: 1 or 0, empty where the run did not decide it.
std::string csvFlag(bool decided, bool value) { return decided ? (value ? "1" : "0") : ""; }

// The CSV cells of three gains, empty where there are none.
std::string csvGains(bool known, const std::array<double, 3>& gains) {
    if (!known) return ",,";
    char text[96];
    std::snprintf(text, sizeof text, "%.6f,%.6f,%.6f", gains[0], gains[1], gains[2]);
    return text;
}

// An RGB crop of a frame (deep frames by their high bytes).
std::vector<uint8_t> cropOf(const Frame& frame, int32_t x0, int32_t y0, int32_t width, int32_t height) {
    std::vector<uint8_t> rgb;
    rgb.reserve(size_t(width) * size_t(height) * 3);
    for (int32_t y = y0; y < y0 + height; ++y)
        for (int32_t x = x0; x < x0 + width; ++x) {
            // Four samples per pixel. Counting c down from 2 to 0 reverses the stored order of the
            // first three into RGB and leaves out the fourth.
            const size_t i = (size_t(y) * size_t(frame.width) + size_t(x)) * 4;
            for (int c = 2; c >= 0; --c)
                rgb.push_back(frame.deep ? uint8_t(frame.samples()[i + size_t(c)] >> 8) : frame.pixels[i + size_t(c)]);
        }
    return rgb;
}

// The crop around an object: its box and the margin, at least kMin and at most kMax pixels
// a side (a large object shows its middle), inside the frame.
constexpr int32_t kMinCrop = 24, kMaxCrop = 96;

void cropAxis(int32_t begin, int32_t size, int32_t margin, int32_t frameSize, int32_t& cropBegin, int32_t& cropSize) {
    // An object at 100 of size 10 with margin 4 wants 18, raised to 24. Its centre is 105, so the
    // crop begins at 93. Near an edge the crop shifts inwards instead of shrinking, and in a frame
    // smaller than the wanted size it covers the whole side from 0. The sums are 64-bit so that a
    // large margin cannot overflow.
    const int64_t want = std::clamp<int64_t>(int64_t(size) + 2 * int64_t(margin), kMinCrop, kMaxCrop);
    cropSize = int32_t(std::min<int64_t>(want, frameSize));
    const int64_t centre = int64_t(begin) + size / 2;
    cropBegin = int32_t(std::clamp<int64_t>(centre - cropSize / 2, 0, frameSize - cropSize));
}

}  // namespace

std::string jsonText(const nlohmann::ordered_json& value) {
    return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

namespace {

// An unnamed file in TMPDIR (else /tmp), gone once closed.
std::FILE* unnamedTemporary() {
    const char* tmpdir = std::getenv("TMPDIR");
    const std::string folder = tmpdir && *tmpdir ? tmpdir : "/tmp";
    std::string path = folder + "/zelquin-report-XXXXXX";
    const int fd = ::mkostemp(path.data(), O_CLOEXEC);
    if (fd < 0)
        throw Error("cannot make a temporary file for the report in " + folder + (tmpdir && *tmpdir ? " (TMPDIR)" : "") +
                    ": " + std::strerror(errno));
    ::unlink(path.c_str());
    std::FILE* file = ::fdopen(fd, "w+b");
    if (!file) {
        const int error = errno;
        ::close(fd);
        throw Error(std::string("cannot make a temporary file for the report: ") + std::strerror(error));
    }
    return file;
}

}  // namespace

std::optional<ReportFormat> reportFormatOf(const std::string& path) {
    const std::string ext = lowerExtension(path);
    if (ext == ".json") return ReportFormat::Json;
    if (ext == ".csv") return ReportFormat::Csv;
    if (ext == ".html" || ext == ".htm") return ReportFormat::Html;
    return std::nullopt;
}

Report::Report(const std::string& path, bool overwrite, const std::vector<std::string>& inputs, ReportInput input,
               nlohmann::ordered_json settings, std::vector<std::string> commandLine)
    : input_(std::move(input)), settings_(std::move(settings)), commandLine_(std::move(commandLine)) {
    const auto format = reportFormatOf(path);
    if (!format) throw Error("--report must end in .json, .csv or .html: " + path);
    format_ = *format;
    file_ = std::make_unique<OutputFile>(path, overwrite, inputs);
    if (format_ == ReportFormat::Json) {
        // The frames' entries wait in an unnamed file: a long clip's objects need not fit in memory.
        spool_ = unnamedTemporary();
    }
}

Report::~Report() {
    // Closing a tmpfile() stream also deletes its file.
    if (spool_) std::fclose(spool_);
}

void Report::add(const FrameStats& stats, const Frame& before, const Frame& after, int32_t margin) {
    const int64_t groups = int64_t(stats.objects.size()) + stats.moreObjects;
    frames_.push_back({stats.frame, stats.time, stats.detected, stats.repaired, groups, sceneMarksOf(stats.extra),
                       stats.photo});
    detected_ += stats.detected;
    repaired_ += stats.repaired;
    objects_ += groups;
    if (spool_) {
        nlohmann::ordered_json entry = {{"frame", stats.frame}, {"time", stats.time}, {"detected", stats.detected},
                                        {"repaired", stats.repaired}};
        if (!stats.photo.empty()) entry["photo"] = stats.photo;
        nlohmann::ordered_json objects = nlohmann::ordered_json::array();
        for (const ObjectBox& box : stats.objects) objects.push_back(objectJson(box));
        entry["objects"] = std::move(objects);
        entry["more_objects"] = stats.moreObjects;
        for (const auto& [key, value] : stats.extra.items()) entry[key] = value;
        writeText(spool_, (frames_.size() > 1 ? ",\n    " : "\n    ") + jsonText(entry));
    }
    if (format_ == ReportFormat::Html) keepShown(stats, before, after, margin);
}

void Report::keepShown(const FrameStats& stats, const Frame& before, const Frame& after, int32_t margin) {
    // Most repaired first; an equal count keeps the earlier frame.
    if (stats.repaired == 0) return;
    // The last shown frame has the fewest repaired pixels, so a full list turns away a frame that
    // doesn't beat it before any crop is copied.
    if (shown_.size() == kShownFrames && shown_.back().totals.repaired >= stats.repaired) return;
    ShownFrame frame;
    frame.totals = frames_.back();
    // Takes the boxes from the front, which are the largest as long as stats.objects keeps the
    // largest-first order of ObjectLabeller.
    for (size_t i = 0; i < std::min(kCropsPerFrame, stats.objects.size()); ++i) {
        ObjectCrop crop;
        crop.object = stats.objects[i];
        cropAxis(crop.object.x, crop.object.width, margin, before.width, crop.x, crop.width);
        cropAxis(crop.object.y, crop.object.height, margin, before.height, crop.y, crop.height);
        crop.before = cropOf(before, crop.x, crop.y, crop.width, crop.height);
        crop.after = cropOf(after, crop.x, crop.y, crop.width, crop.height);
        frame.crops.push_back(std::move(crop));
    }
    // Finds the first frame with strictly fewer repaired pixels, which keeps the list descending.
    // With 9, 5, 5, 2 shown, a new 5 goes in just before the 2, behind its equals.
    const auto at = std::upper_bound(shown_.begin(), shown_.end(), stats.repaired,
                                     [](int64_t r, const ShownFrame& f) { return r > f.totals.repaired; });
    shown_.insert(at, std::move(frame));
    if (shown_.size() > kShownFrames) shown_.pop_back();
}

void Report::writeJson(std::FILE* out, double seconds) {
    const int64_t listed = int64_t(frames_.size());
    nlohmann::ordered_json clipFrames = listed;
    if (input_.range) clipFrames = input_.clipFrames >= 0 ? nlohmann::ordered_json(input_.clipFrames) : nullptr;
    const nlohmann::ordered_json input = {{"name", input_.name},
                                          {"width", input_.width},
                                          {"height", input_.height},
                                          {"frames", clipFrames},
                                          {"fps", input_.fps}};
    std::string range;
    if (input_.range && !frames_.empty())
        range = ",\n  \"range\": " + jsonText({{"first", frames_.front().frame},
                                               {"last", frames_.back().frame},
                                               {"frames", listed}});
    const nlohmann::ordered_json summary = {{"frames", int64_t(frames_.size())},
                                            {"detected", detected_},
                                            {"repaired", repaired_},
                                            {"objects", objects_},
                                            {"seconds", seconds}};
    writeText(out, "{\n  \"input\": " + jsonText(input) + range + ",\n  \"settings\": " + jsonText(settings_) +
                       ",\n  \"command_line\": " + jsonText(commandLine_) + ",\n  \"frames\": [");
    std::rewind(spool_);
    char buffer[1 << 16];
    for (size_t got; (got = std::fread(buffer, 1, sizeof buffer, spool_)) > 0;)
        if (std::fwrite(buffer, 1, got, out) != got) throw Error(std::string("cannot write the report: ") + std::strerror(errno));
    if (std::ferror(spool_)) throw Error("cannot read back the report's temporary file");
    writeText(out, std::string(frames_.empty() ? "" : "\n  ") + "],\n  \"summary\": " + jsonText(summary) + "\n}\n");
}

void Report::writeCsv(std::FILE* out) {
    // The first five columns come first in every run; the scene decisions and the photo follow,
    // empty where the run has none.
    writeText(out, "frame,time,detected,repaired,objects,flagged,cut,previous_gain_red,previous_gain_green,"
                   "previous_gain_blue,next_gain_red,next_gain_green,next_gain_blue,photo\n");
    char line[160];
    for (const FrameTotals& f : frames_) {
        std::snprintf(line, sizeof line, "%lld,%.6f,%lld,%lld,%lld,", (long long)f.frame, f.time,
                      (long long)f.detected, (long long)f.repaired, (long long)f.objects);
        const SceneMarks& m = f.scene;
        writeText(out, line + csvFlag(m.decided, m.flagged) + "," + csvFlag(m.decided, m.cut) + "," +
                           csvGains(m.hasGains, m.previousGains) + "," + csvGains(m.hasGains, m.nextGains) + "," +
                           csvField(f.photo) + "\n");
    }
}

// For JSON and CSV the output is written in pieces, while the HTML page is first built as one
// string. Nothing here touches the target name; that waits for commit().
void Report::finish(double seconds) {
    std::FILE* out = std::fopen(file_->tempPath().c_str(), "wb");
    if (!out) throw Error("cannot write the report " + file_->target() + ": " + std::strerror(errno));
    try {
        switch (format_) {
            case ReportFormat::Json: writeJson(out, seconds); break;
            case ReportFormat::Csv: writeCsv(out); break;
            case ReportFormat::Html:
                writeText(out, htmlReport(input_, settings_, commandLine_, frames_, shown_, seconds));
                break;
        }
    } catch (...) {
        // Closes the stream before passing the error on, since a plain FILE* has no owner to do
        // it.
        std::fclose(out);
        throw;
    }
    // Small writes may stay in the stream's buffer until now, so a full disk can first show here.
    if (std::fflush(out) != 0 || std::ferror(out) || std::fclose(out) != 0)
        throw Error("cannot write the report " + file_->target() + ": " + std::strerror(errno));
}

void Report::commit() { file_->commit(); }

}  // namespace zelquin::cli
