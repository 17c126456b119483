// --align through the program, on a panned sequence with a bird in every frame: each frame's
// motion in the report, a range's files equal to the whole run's, and the clip's ends
// (--max-marked, repaired from two frames on one side) repaired from the moved frames; with
// a --gap list each pair's neighbours are moved by their own motion.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "CliTestSupport.h"
#include "PannedScene.h"

namespace fs = std::filesystem;

namespace zelquin::clitest {
namespace {

constexpr int32_t W = 256, H = 192;
constexpr int kFrames = 8;
constexpr float kPanX = 1.6f, kPanY = -0.45f;  // the camera's motion, pixels a frame
constexpr int32_t kBird = 4;

Point birdOf(int n) { return {40 + (n % 4) * 55, 40 + (n % 3) * 50}; }

Frame panned(const Scene& scene, int n, bool bird) {
    Frame f = scene.frame(W, H, float(n) * kPanX, float(n) * kPanY);
    if (bird) paintBird(f, birdOf(n).x, birdOf(n).y, kBird);
    return f;
}

// The mean difference of the colour samples around frame n's bird, in levels.
double birdError(const Frame& out, const Frame& clean, int n) {
    double sum = 0.0;
    int count = 0;
    const Point p = birdOf(n);
    for (int32_t y = p.y - kBird - 3; y <= p.y + kBird + 3; ++y)
        for (int32_t x = p.x - kBird - 3; x <= p.x + kBird + 3; ++x)
            for (int c = 0; c < 3; ++c, ++count) sum += std::abs(int(pixelAt(out, x, y)[c]) - int(pixelAt(clean, x, y)[c]));
    return sum / count;
}

std::map<std::string, std::string> folderFiles(const ScratchDir& dir, const std::string& folder) {
    std::map<std::string, std::string> files;
    for (const auto& name : dir.entries(folder)) files[name] = readFile(dir / (folder + "/" + name));
    return files;
}

class CliAlign : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directory(dir / "in");
        std::vector<Frame> frames;
        for (int n = 0; n < kFrames; ++n) {
            frames.push_back(panned(scene, n, true));
            clean.push_back(panned(scene, n, false));
        }
        writePngs(dir / "in/IMG_%04d.png", frames);
    }

    std::vector<Frame> run(const std::string& out, std::vector<std::string> options) {
        std::vector<std::string> args = {"in/IMG_%04d.png", out + "/", "--align"};
        args.insert(args.end(), options.begin(), options.end());
        const ToolRun tool = runTool(args, dir.path());
        EXPECT_EQ(tool.exitCode, 0) << tool.errorText;
        std::vector<Frame> frames;
        for (const auto& name : dir.entries(out)) frames.push_back(readClip(dir / (out + "/" + name)).at(0));
        return frames;
    }

    ScratchDir dir;
    const Scene scene{5};
    std::vector<Frame> clean;
};

TEST_F(CliAlign, ReportsThePanAndARangeIsTheWholeRun) {
    const std::vector<Frame> whole = run("whole", {"--report", "report.json"});
    ASSERT_EQ(whole.size(), size_t(kFrames));
    for (int n = 1; n < kFrames - 1; ++n) EXPECT_LE(birdError(whole[size_t(n)], clean[size_t(n)], n), 1.5) << n;
    const nlohmann::json report = nlohmann::json::parse(readFile(dir / "report.json"));
    for (const auto& frame : report.at("frames")) {
        const int n = frame.at("frame");
        const auto& motion = frame.at("motion");
        // The neighbour a frame later shows the scene kPan further on: it is moved back.
        const float after = n + 1 < kFrames ? 1.0f : 0.0f, before = n > 0 ? 1.0f : 0.0f;
        EXPECT_NEAR(motion.at("next")[0].get<double>(), -kPanX * after, 0.05) << n;
        EXPECT_NEAR(motion.at("next")[1].get<double>(), -kPanY * after, 0.05) << n;
        EXPECT_NEAR(motion.at("previous")[0].get<double>(), kPanX * before, 0.05) << n;
        EXPECT_NEAR(motion.at("previous")[1].get<double>(), kPanY * before, 0.05) << n;
    }
    const auto wholeFiles = folderFiles(dir, "whole");
    for (const char* range : {"3-5", "0-1", "6-7"}) {
        fs::remove_all(dir / "part");
        run("part", {"--frames", range});
        for (const auto& [name, bytes] : folderFiles(dir, "part"))
            EXPECT_TRUE(bytes == wholeFiles.at(name)) << range << ": " << name << " differs from the whole run's";
    }
}

TEST_F(CliAlign, EndsAreRepairedFromMovedFramesOnOneSide) {
    for (const char* gap : {"1", "2"}) {
        fs::remove_all(dir / "out");
        const std::vector<Frame> out = run("out", {"--max-marked", "30", "--gap", gap});
        ASSERT_EQ(out.size(), size_t(kFrames));
        for (const int n : {0, kFrames - 1, 3}) EXPECT_LE(birdError(out[size_t(n)], clean[size_t(n)], n), 1.5) << "gap " << gap << " frame " << n;
    }
}

// Each pair of a --gap list is moved onto the frame by its own motion: a bird that stays
// four frames (frames 2 to 5, still on the sensor while the camera pans) is marked by the
// pair three frames away alone and repaired from it, which must be moved 4.8 pixels (left
// unmoved, the patch is off by about 0.5 levels a sample; moved, by under 0.1).
TEST_F(CliAlign, EveryPairOfAGapListIsMoved) {
    constexpr Point kSlow{128, 96};
    fs::create_directory(dir / "slow");
    std::vector<Frame> frames;
    for (int n = 0; n < kFrames; ++n) {
        frames.push_back(panned(scene, n, false));
        if (n >= 2 && n <= 5) paintBird(frames.back(), kSlow.x, kSlow.y, kBird);
    }
    writePngs(dir / "slow/IMG_%04d.png", frames);
    for (const std::vector<std::string>& options :
         {std::vector<std::string>{"--gap", "1,3"}, std::vector<std::string>{"--gap", "1,3", "--max-marked", "30"}}) {
        fs::remove_all(dir / "out");
        std::vector<std::string> args = {"slow/IMG_%04d.png", "out/", "--align"};
        args.insert(args.end(), options.begin(), options.end());
        const ToolRun tool = runTool(args, dir.path());
        ASSERT_EQ(tool.exitCode, 0) << tool.errorText;
        for (const int n : {3, 4}) {
            const Frame out = readClip(dir / ("out/" + dir.entries("out").at(size_t(n)))).at(0);
            double sum = 0.0;
            int count = 0;
            for (int32_t y = kSlow.y - kBird - 3; y <= kSlow.y + kBird + 3; ++y)
                for (int32_t x = kSlow.x - kBird - 3; x <= kSlow.x + kBird + 3; ++x)
                    for (int c = 0; c < 3; ++c, ++count)
                        sum += std::abs(int(pixelAt(out, x, y)[c]) - int(pixelAt(clean[size_t(n)], x, y)[c]));
            EXPECT_LE(sum / count, 0.25) << options.size() << " frame " << n;
        }
    }
}

// A camera rolling 0.6 degrees a frame: the report gives each frame's turn and scale per
// neighbour (the neighbour before is turned back by the roll, the one after forward), and
// the shift at the frame's centre, where a roll moves nothing.
TEST(CliAlignTurn, ReportsTheTurnOfEachNeighbour) {
    constexpr float kRoll = 0.6f;
    const Scene scene(13);
    ScratchDir dir;
    fs::create_directory(dir / "in");
    std::vector<Frame> frames;
    for (int n = 0; n < 3; ++n) frames.push_back(scene.turnedFrame(320, 240, kRoll * float(n)));
    writePngs(dir / "in/IMG_%04d.png", frames);
    const ToolRun tool = runTool({"in/IMG_%04d.png", "out/", "--align", "--report", "report.json"}, dir.path());
    ASSERT_EQ(tool.exitCode, 0) << tool.errorText;
    const nlohmann::json report = nlohmann::json::parse(readFile(dir / "report.json"));
    const nlohmann::json& middle = report.at("frames").at(1);
    ASSERT_TRUE(middle.contains("turn")) << middle.dump();
    for (const auto& [side, degrees] : {std::pair{"previous", kRoll}, std::pair{"next", -kRoll}}) {
        const auto& turn = middle.at("turn").at(side);
        EXPECT_NEAR(turn[0].get<double>(), degrees, 0.03) << side;  // 0.1 pixel at the corners
        EXPECT_NEAR(turn[1].get<double>(), 1.0, 1e-3) << side;
        const auto& shift = middle.at("motion").at(side);
        EXPECT_NEAR(shift[0].get<double>(), 0.0, 0.05) << side;
        EXPECT_NEAR(shift[1].get<double>(), 0.0, 0.05) << side;
    }
}

}  // namespace
}  // namespace zelquin::clitest
