// --join of the parts of a split job: whatever the parts' container and encoder, the joined
// video is the whole run frame for frame, with the whole clip's audio once; a part cut
// short is refused by name.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>

#include "CliTestSupport.h"

namespace fs = std::filesystem;

namespace zelquin::clitest {
namespace {

// A clip that brightens 2 levels a frame: nothing is marked, and each frame differs from
// the next everywhere, so that a frame out of place shows.
std::vector<Frame> brighteningClip(int64_t frames, int32_t width, int32_t height) {
    std::vector<Frame> clip;
    for (int64_t n = 0; n < frames; ++n) {
        Frame f = background(width, height);
        f.pts = n;
        for (uint8_t& byte : f.pixels) byte = uint8_t(std::min<int64_t>(255, byte + 2 * n));
        clip.push_back(std::move(f));
    }
    return clip;
}

double meanDifference(const Frame& a, const Frame& b) {
    double sum = 0;
    for (size_t i = 0; i < a.pixels.size(); ++i) sum += std::abs(int(a.pixels[i]) - int(b.pixels[i]));
    return sum / double(a.pixels.size());
}

// Runs zelquin; the test fails unless it succeeds.
void run(const ScratchDir& dir, const std::vector<std::string>& args) {
    const ToolRun result = runTool(args, dir.path());
    ASSERT_EQ(result.exitCode, 0) << args[0] << " " << args[1] << ": " << result.errorText;
}

const char* const kRanges[] = {"0-3", "4-7", "8-"};

// Parts in each container by each encoder, joined into each container that holds the
// codec: the whole run's frames, in order (FFV1: the very pixels; the lossy encoders code
// each part on its own, so a frame is nearest its own whole-run frame), at the whole run's
// times where the container is the same. x264 and x265 reorder frames: Matroska's reader
// gives a part's first packets no decoding time.
TEST(CliJoin, JoinedPartsAreTheWholeRunInEveryContainer) {
    ScratchDir dir;
    writeLosslessVideo(dir / "in.mkv", brighteningClip(12, 32, 32));
    struct Case {
        const char* codec;
        std::vector<const char*> containers;  // those that hold it
    };
    const Case cases[] = {
        {"libx264", {"mkv", "mp4", "mov"}},
        {"libx265", {"mkv", "mp4", "mov"}},
        {"ffv1", {"mkv"}},
    };
    for (const Case& c : cases) {
        for (const char* parts : c.containers) {
            const std::string ext = std::string(".") + parts;
            SCOPED_TRACE(std::string(c.codec) + " parts in " + ext);
            run(dir, {"in.mkv", "whole" + ext, "--codec", c.codec, "--threads", "1", "--overwrite"});
            std::vector<std::string> join = {"--join"};
            for (const char* range : kRanges) {
                const std::string name = std::string("part-") + range + ext;
                run(dir, {"in.mkv", name, "--codec", c.codec, "--threads", "1", "--frames", range, "--overwrite"});
                join.push_back(name);
            }
            const std::vector<Frame> whole = readClip(dir / ("whole" + ext));
            ASSERT_EQ(whole.size(), 12u);
            for (const char* out : c.containers) {
                SCOPED_TRACE(std::string("joined into .") + out);
                std::vector<std::string> args = join;
                args.push_back(std::string("joined.") + out);
                args.push_back("--overwrite");
                const ToolRun joined = runTool(args, dir.path());
                ASSERT_EQ(joined.exitCode, 0) << joined.errorText;
                const std::vector<Frame> all = readClip(dir / (std::string("joined.") + out));
                ASSERT_EQ(all.size(), whole.size());
                for (size_t n = 0; n < whole.size(); ++n) {
                    if (std::string(c.codec) == "ffv1") {
                        EXPECT_TRUE(samePicture(all[n], whole[n])) << "frame " << n;
                    } else {
                        const double own = meanDifference(all[n], whole[n]);
                        for (size_t k : {n - 1, n + 1})
                            if (k < whole.size()) EXPECT_LT(own, meanDifference(all[n], whole[k])) << "frame " << n;
                    }
                    if (std::string(out) == parts) EXPECT_EQ(all[n].pts, whole[n].pts) << "frame " << n;
                }
            }
        }
    }
}

// A split job of a clip with AAC: each part carries its own stretch of the audio, and the
// join holds the whole clip's audio once, decoding to the very samples of the whole run.
TEST(CliJoin, TheJoinCarriesTheWholeClipsAudioOnce) {
    ScratchDir dir;
    writeLosslessVideo(dir / "silent.mkv", sceneClip(20, 32, 32));
    writeClipWithTone(dir.path(), "silent.mkv", "in.mkv", "aac", 2);
    for (const char* ext : {".mkv", ".mp4"}) {
        SCOPED_TRACE(ext);
        run(dir, {"in.mkv", std::string("whole") + ext, "--overwrite"});
        std::vector<std::string> join = {"--join"};
        size_t partSamples = 0;
        for (const char* range : {"0-6", "7-13", "14-"}) {
            const std::string name = std::string("part-") + range + ext;
            run(dir, {"in.mkv", name, "--frames", range, "--overwrite"});
            partSamples += decodedAudio(dir / name).size();
            join.push_back(name);
        }
        join.push_back(std::string("joined") + ext);
        join.push_back("--overwrite");
        run(dir, join);
        const std::vector<uint8_t> whole = decodedAudio(dir / (std::string("whole") + ext));
        ASSERT_GT(whole.size(), 0u);
        EXPECT_EQ(partSamples, whole.size());
        EXPECT_TRUE(decodedAudio(dir / (std::string("joined") + ext)) == whole);
        EXPECT_EQ(readClip(dir / (std::string("joined") + ext)).size(), 20u);
    }
}

// A part cut short (a copy broken off) holds fewer frames than its range: the join names it
// and writes nothing.
TEST(CliJoin, APartCutShortIsRefusedByName) {
    ScratchDir dir;
    writeLosslessVideo(dir / "in.mkv", sceneClip(12, 32, 32));
    std::vector<std::string> parts;
    for (const char* range : kRanges) {
        const std::string name = std::string("part-") + range + ".mkv";
        run(dir, {"in.mkv", name, "--codec", "ffv1", "--frames", range});
        parts.push_back(name);
    }
    for (size_t cut = 0; cut < parts.size(); ++cut) {
        SCOPED_TRACE(parts[cut]);
        const std::string bytes = readFile(dir / parts[cut]);
        std::ofstream(dir / "short.mkv", std::ios::binary) << bytes.substr(0, bytes.size() * 6 / 10);
        std::vector<std::string> args = {"--join"};
        for (size_t i = 0; i < parts.size(); ++i) args.push_back(i == cut ? "short.mkv" : parts[i]);
        args.push_back("joined.mkv");
        const ToolRun joined = runTool(args, dir.path());
        EXPECT_EQ(joined.exitCode, 1);
        EXPECT_NE(joined.errorText.find("short.mkv holds "), std::string::npos) << joined.errorText;
        EXPECT_NE(joined.errorText.find("it is cut short"), std::string::npos) << joined.errorText;
        EXPECT_FALSE(exists(dir / "joined.mkv"));
    }
}

}  // namespace
}  // namespace zelquin::clitest
