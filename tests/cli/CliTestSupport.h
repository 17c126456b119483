#pragma once

// Helpers for the end-to-end tests: a scratch folder per test, running the zelquin program,
// and small generated clips (a static sky with a dark "bird" that jumps across it).

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "frames/Frame.h"

namespace zelquin::clitest {

using cli::Frame;

// A fresh folder for the running test under the build tree; removed when the test passes.
class ScratchDir {
public:
    ScratchDir();
    ~ScratchDir();
    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }
    // Names in the folder (hidden ones included), sorted.
    std::vector<std::string> entries(const std::string& sub = "") const;

private:
    std::string path_;
};

struct ToolRun {
    int exitCode = -1;      // 128 + signal when killed by one
    std::string errorText;  // everything on stderr
};

struct RunLimits {
    int64_t fileSizeLimit = -1;  // RLIMIT_FSIZE in bytes, -1 for none
    bool asUnprivileged = false;  // when the tests run as root: run as "nobody"
    int ignoredSignal = 0;        // a signal the tool starts with ignored (as nohup leaves SIGHUP)
    std::vector<std::string> environment;  // NAME=VALUE to set, or NAME alone to unset
};

// The user id that runs the tool for RunLimits::asUnprivileged (the current one unless root).
uid_t unprivilegedUser();
// Whether that user can reach and run the tool where it was built (always, unless root).
bool unprivilegedUserCanRunTool();

// Runs zelquin with `args` in `workDir` and waits for it.
ToolRun runTool(const std::vector<std::string>& args, const std::string& workDir, RunLimits limits = {});
// Runs zelquin with stderr (and stdout) on a pseudo-terminal; returns what it printed there.
ToolRun runToolOnTerminal(const std::vector<std::string>& args, const std::string& workDir);
// Starts zelquin without waiting; stderr goes to `errorFile`.
pid_t startTool(const std::vector<std::string>& args, const std::string& workDir, const std::string& errorFile,
                RunLimits limits = {});
int waitTool(pid_t pid);

// The scene: a smooth colour gradient with no dark pixels.
Frame background(int32_t width, int32_t height);
// Where the 3 x 3 bird of frame n sits (top-left corner): far from where it sits in the
// frames before and after, so that no neighbour holds its colour within the search radius.
struct Point {
    int32_t x, y;
};
Point birdAt(int64_t n, int32_t width, int32_t height);
// The background with the bird of frame n painted in dark grey.
Frame sceneFrame(int64_t n, int32_t width, int32_t height);
std::vector<Frame> sceneClip(int64_t frames, int32_t width = 64, int32_t height = 48);
bool isBirdPixel(int64_t n, int32_t x, int32_t y, int32_t width, int32_t height);

// Lossless files: FFV1 in Matroska, or PNG images.
void writeLosslessVideo(const std::string& path, const std::vector<Frame>& frames, int fps = 10);
void writePngs(const std::string& pattern, const std::vector<Frame>& frames, int64_t firstNumber = 0);
std::vector<Frame> readClip(const std::string& path);

// A lossy test clip with the decoder's hard cases: `codec` (libx264, libx265) with its
// private parameters (`params`, e.g. "keyint=8:bframes=3:open-gop=1"), the frames stamped
// `stamps` (frame numbers in a 1/fps time base; empty for 0, 1, 2 ...), in the container the
// name asks for (a raw .h264 stream carries no stamps). Without durations on the packets, an
// MP4's edit list ends before the last frame, which readers then drop.
void writeCodedVideo(const std::string& path, const std::vector<Frame>& frames, const std::string& codec,
                     const std::string& params, const std::vector<int64_t>& stamps = {}, int fps = 25,
                     bool durations = true);

// `name` in `dir`: the video of `silent` (in `dir`) with a 440 Hz tone as long as `seconds`,
// its audio coded by `encoder` (aac, flac, pcm_s16le ...), made with the ffmpeg program.
void writeClipWithTone(const std::string& dir, const std::string& silent, const std::string& name,
                       const std::string& encoder, double seconds);
// The decoded samples of a file's first audio stream, every plane of every frame in order.
std::vector<uint8_t> decodedAudio(const std::string& path);

// Blue, green and red of every pixel equal (the fourth byte is not compared).
bool samePicture(const Frame& a, const Frame& b);
const uint8_t* pixelAt(const Frame& f, int32_t x, int32_t y);
std::string readFile(const std::string& path);
// Whether the text parses as well-formed markup (stricter than an HTML parser demands).
bool wellFormed(const std::string& text);
bool exists(const std::string& path);

}  // namespace zelquin::clitest
