// Neighbours that are the scene: --max-marked (flashes kept and skipped, cuts not crossed, the
// clip's ends repaired from one side) and --match-exposure (flicker not taken for change), on
// small synthetic skies: a gradient with seeded sensor noise and a dark 6 x 6 bird.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "CliTestSupport.h"
#include "ProcessFrame.h"

namespace zelquin::clitest {
namespace {

constexpr int32_t W = 320;
constexpr int32_t H = 240;
constexpr int32_t kBird = 6;

enum class Scene { Sky, Field, Dusk };

struct Shot {
    Scene scene = Scene::Sky;
    float exposure = 1.0f;  // a gain on the scene
    float added = 0.0f;     // a flash: levels added to every sample
    bool bird = false;
    float channel[3] = {1.0f, 1.0f, 1.0f};  // a gain per channel (blue, green, red) on top
};

Point birdOf(int64_t n) { return {40 + int32_t(n % 5) * 50, 60 + int32_t(n % 3) * 50}; }

bool inBird(int64_t n, int32_t x, int32_t y, int32_t margin = 0) {
    const Point p = birdOf(n);
    return x >= p.x - margin && x < p.x + kBird + margin && y >= p.y - margin && y < p.y + kBird + margin;
}

// Frame n of a shot; clean leaves the bird out (the frame the repair should give).
Frame shotFrame(int64_t n, const Shot& shot, bool clean = false) {
    Frame f;
    f.resize(W, H);
    f.pts = n;
    std::mt19937 random(unsigned(1000 + n));
    std::normal_distribution<float> noise(0.0f, 1.5f);
    for (int32_t y = 0; y < H; ++y) {
        for (int32_t x = 0; x < W; ++x) {
            float bgr[3];
            if (shot.scene == Scene::Sky) {
                bgr[0] = 175.0f - 0.2f * float(y);
                bgr[1] = 135.0f - 0.12f * float(y) + 0.02f * float(x);
                bgr[2] = 70.0f + 0.05f * float(x);
            } else if (shot.scene == Scene::Dusk) {
                // A dim sky over a dark treeline (the lowest third).
                const bool tree = y > H * 4 / 5 - int32_t(8.0f * std::sin(float(x) * 0.05f));
                bgr[0] = tree ? 22.0f + 0.02f * float(x) : 110.0f - 0.15f * float(y);
                bgr[1] = tree ? 30.0f : 95.0f - 0.1f * float(y) + 0.02f * float(x);
                bgr[2] = tree ? 20.0f + 0.01f * float(y) : 60.0f + 0.05f * float(x);
            } else {
                bgr[0] = 35.0f + 0.03f * float(x);
                bgr[1] = 110.0f + 0.1f * float(y);
                bgr[2] = 140.0f - 0.05f * float(y);
            }
            uint8_t* p = f.pixels.data() + (size_t(y) * W + size_t(x)) * 4;
            const bool bird = shot.bird && !clean && inBird(n, x, y);
            for (int c = 0; c < 3; ++c) {
                const float v = bird ? 25.0f : bgr[c] * shot.exposure * shot.channel[c] + shot.added + noise(random);
                p[c] = uint8_t(std::clamp(v, 0.0f, 255.0f) + 0.5f);
            }
            p[3] = 255;
        }
    }
    return f;
}

struct ClipRun {
    ToolRun tool;
    std::vector<Frame> output;
};

ClipRun runOn(const ScratchDir& dir, const std::vector<Shot>& shots, std::vector<std::string> options) {
    std::vector<Frame> frames;
    for (size_t n = 0; n < shots.size(); ++n) frames.push_back(shotFrame(int64_t(n), shots[n]));
    writeLosslessVideo(dir / "in.mkv", frames);
    options.insert(options.begin(), {"in.mkv", "out.mkv", "--overwrite", "--codec", "ffv1"});
    ClipRun run;
    run.tool = runTool(options, dir.path());
    if (run.tool.exitCode == 0) run.output = readClip(dir / "out.mkv");
    return run;
}

// The mean difference from the clean frame over frame n's bird, in levels a sample.
double birdError(const Frame& out, int64_t n, const Shot& shot) {
    const Frame clean = shotFrame(n, shot, true);
    double sum = 0;
    int count = 0;
    for (int32_t y = 0; y < H; ++y)
        for (int32_t x = 0; x < W; ++x)
            if (inBird(n, x, y))
                for (int c = 0; c < 3; ++c, ++count) sum += std::abs(pixelAt(out, x, y)[c] - pixelAt(clean, x, y)[c]);
    return sum / count;
}

// The largest difference from the clean frame over the bird: a colour of another scene shows.
int birdWorst(const Frame& out, int64_t n, const Shot& shot) {
    const Frame clean = shotFrame(n, shot, true);
    int worst = 0;
    for (int32_t y = 0; y < H; ++y)
        for (int32_t x = 0; x < W; ++x)
            if (inBird(n, x, y))
                for (int c = 0; c < 3; ++c) worst = std::max(worst, std::abs(pixelAt(out, x, y)[c] - pixelAt(clean, x, y)[c]));
    return worst;
}

// Pixels changed away from any bird and its repair margin.
int64_t skyRepainted(const std::vector<Frame>& out, const std::vector<Shot>& shots) {
    int64_t count = 0;
    for (size_t n = 0; n < shots.size(); ++n) {
        const Frame in = shotFrame(int64_t(n), shots[n]);
        for (int32_t y = 0; y < H; ++y)
            for (int32_t x = 0; x < W; ++x)
                if (!(shots[n].bird && inBird(int64_t(n), x, y, 4)) && !std::equal(pixelAt(in, x, y), pixelAt(in, x, y) + 3, pixelAt(out[n], x, y)))
                    ++count;
    }
    return count;
}

bool mentions(const ToolRun& run, const std::string& text) { return run.errorText.find(text) != std::string::npos; }

// Nine frames of sky; frame 4 a flash about 70 levels brighter, a bird in frame 5.
std::vector<Shot> flashClip() {
    std::vector<Shot> shots(9);
    shots[4].added = 70.0f;
    shots[5].bird = true;
    return shots;
}

class CliSceneFlash : public ::testing::TestWithParam<const char*> {};

TEST_P(CliSceneFlash, FlashIsKeptAndTheBirdAfterItPaintedFromTheSceneAroundIt) {
    ScratchDir dir;
    const std::vector<Shot> shots = flashClip();
    const ClipRun run = runOn(dir, shots, {"--max-marked", "30", "--gap", GetParam()});
    ASSERT_EQ(run.tool.exitCode, 0) << run.tool.errorText;
    ASSERT_EQ(run.output.size(), shots.size());
    EXPECT_TRUE(samePicture(run.output[4], shotFrame(4, shots[4]))) << "the flash frame is written unchanged";
    EXPECT_LT(birdError(run.output[5], 5, shots[5]), 6.0);
    EXPECT_TRUE(mentions(run.tool, "frame 4 had more than 30% of its pixels detected")) << run.tool.errorText;
    EXPECT_EQ(skyRepainted(run.output, shots), 0);
}

// A preview starts reading just before its frame: the choice reads what it needs from before
// and after, so the previewed frame is the clip's.
TEST(CliScene, PreviewShowsTheFrameTheClipGets) {
    ScratchDir dir;
    const std::vector<Shot> shots = flashClip();
    const ClipRun run = runOn(dir, shots, {"--max-marked", "30"});
    ASSERT_EQ(run.tool.exitCode, 0) << run.tool.errorText;
    for (const int64_t n : {4, 5, 8}) {
        const ToolRun preview =
            runTool({"in.mkv", "--preview", "p.png", "--frame", std::to_string(n), "--max-marked", "30", "-y"}, dir.path());
        ASSERT_EQ(preview.exitCode, 0) << preview.errorText;
        EXPECT_TRUE(samePicture(readClip(dir / "p.png").at(0), run.output[size_t(n)])) << n;
        EXPECT_EQ(mentions(preview, "frame 4 had more than 30%"), n == 4) << preview.errorText;
    }
}

// The report marks the flagged frame, and gives the gains that matched each frame's neighbours.
TEST(CliScene, ReportNamesFlaggedFramesAndGains) {
    ScratchDir dir;
    const ClipRun flash = runOn(dir, flashClip(), {"--max-marked", "30", "--report", "flash.json"});
    ASSERT_EQ(flash.tool.exitCode, 0) << flash.tool.errorText;
    const auto flags = nlohmann::json::parse(readFile(dir / "flash.json"));
    ASSERT_EQ(flags["frames"].size(), 9u);
    for (const auto& frame : flags["frames"]) {
        EXPECT_EQ(frame["flagged"], frame["frame"] == 4) << frame["frame"];
        EXPECT_FALSE(frame.contains("gains"));
    }

    std::vector<Shot> shots(9);
    shots[6].exposure = 0.9f;  // one darker frame
    const ClipRun matched = runOn(dir, shots, {"--match-exposure", "--report", "gains.json"});
    ASSERT_EQ(matched.tool.exitCode, 0) << matched.tool.errorText;
    const auto gains = nlohmann::json::parse(readFile(dir / "gains.json"));
    ASSERT_EQ(gains["frames"].size(), 9u);
    for (const auto& frame : gains["frames"]) {
        const int64_t n = frame["frame"];
        EXPECT_FALSE(frame.contains("flagged"));
        ASSERT_TRUE(frame.contains("gains")) << n;
        const double previous = n == 7 ? 1 / 0.9 : n == 6 ? 0.9 : 1.0;
        const double next = n == 5 ? 1 / 0.9 : n == 6 ? 0.9 : 1.0;
        for (size_t c = 0; c < 3; ++c) {
            EXPECT_NEAR(double(frame["gains"]["previous"][c]), previous, 0.02) << n;
            EXPECT_NEAR(double(frame["gains"]["next"][c]), next, 0.02) << n;
        }
    }
}

// The gains are given per channel, red first: a frame whose blue, green and red are 0.8, 1 and
// 1.2 times its neighbours' matches them with those gains.
TEST(CliScene, ReportGivesEachChannelsGainRedFirst) {
    ScratchDir dir;
    std::vector<Shot> shots(3);
    shots[1].channel[0] = 0.8f;
    shots[1].channel[2] = 1.2f;
    const ClipRun run = runOn(dir, shots, {"--match-exposure", "--report", "gains.json"});
    ASSERT_EQ(run.tool.exitCode, 0) << run.tool.errorText;
    const auto frame = nlohmann::json::parse(readFile(dir / "gains.json"))["frames"][1];
    const double rgb[3] = {1.2, 1.0, 0.8};
    for (const char* side : {"previous", "next"})
        for (size_t c = 0; c < 3; ++c) EXPECT_NEAR(double(frame["gains"][side][c]), rgb[c], 0.02) << side << " " << c;
}

// Two frames, the second darker: frame 0's stand-ins are frame 1 on both sides, both matched,
// so its bird is painted in the sky's own colour.
TEST(CliScene, BothStandInsAtAOneSidedEndAreMatched) {
    ScratchDir dir;
    std::vector<Shot> shots(2);
    shots[0].bird = true;
    shots[1].exposure = 0.8f;
    const ClipRun run = runOn(dir, shots, {"--max-marked", "30", "--match-exposure", "--report", "r.json"});
    ASSERT_EQ(run.tool.exitCode, 0) << run.tool.errorText;
    EXPECT_LT(birdError(run.output[0], 0, shots[0]), 3.0);
    const auto frame = nlohmann::json::parse(readFile(dir / "r.json"))["frames"][0];
    for (const char* side : {"previous", "next"})
        for (size_t c = 0; c < 3; ++c) EXPECT_NEAR(double(frame["gains"][side][c]), 1.25, 0.02) << side << " " << c;
}

// --max-marked 0: a frame with any detected pixel is flagged, one with none is not; a frame
// written unchanged only because no usable neighbour is left is not called flagged.
TEST(CliScene, FlagsAtZeroPercentAndFramesKeptForWantOfNeighbours) {
    ScratchDir dir;
    const ClipRun clean = runOn(dir, std::vector<Shot>(5), {"--max-marked", "0", "--report", "clean.json"});
    ASSERT_EQ(clean.tool.exitCode, 0) << clean.tool.errorText;
    EXPECT_FALSE(mentions(clean.tool, "flagged")) << clean.tool.errorText;
    const auto cleanReport = nlohmann::json::parse(readFile(dir / "clean.json"));
    for (const auto& frame : cleanReport["frames"]) EXPECT_EQ(frame["flagged"], false) << frame["frame"];

    std::vector<Shot> shots(3);
    shots[1].bird = shots[2].bird = true;  // both flagged: frame 0 has no usable neighbour
    const ClipRun run = runOn(dir, shots, {"--max-marked", "0", "--report", "birds.json"});
    ASSERT_EQ(run.tool.exitCode, 0) << run.tool.errorText;
    EXPECT_TRUE(mentions(run.tool, "frames 1 and 2 had more than 0% of their pixels detected")) << run.tool.errorText;
    for (size_t n = 0; n < shots.size(); ++n) EXPECT_TRUE(samePicture(run.output[n], shotFrame(int64_t(n), shots[n]))) << n;
    const auto birdsReport = nlohmann::json::parse(readFile(dir / "birds.json"));
    for (const auto& frame : birdsReport["frames"]) EXPECT_EQ(frame["flagged"], frame["frame"] != 0) << frame["frame"];
}

// A flash on a sky that brightens 2 levels a frame: the frame after the flash is compared with
// the frame before it, so no cut lies between them, and its bird is painted from frames 4 and 7.
TEST(CliScene, TheFrameAfterAFlashIsNoCut) {
    ScratchDir dir;
    std::vector<Shot> shots(10);
    for (size_t n = 0; n < shots.size(); ++n) shots[n].added = 2.0f * float(n);
    shots[5].added += 70.0f;
    shots[6].bird = true;
    const ClipRun run = runOn(dir, shots, {"--max-marked", "30"});
    ASSERT_EQ(run.tool.exitCode, 0) << run.tool.errorText;
    EXPECT_TRUE(mentions(run.tool, "frame 5 had more than 30%")) << run.tool.errorText;
    EXPECT_TRUE(samePicture(run.output[5], shotFrame(5, shots[5])));
    Frame expected = shotFrame(6, shots[6]);
    const Frame before = shotFrame(4, shots[4]), after = shotFrame(7, shots[7]);
    processFrame(FilterSettings{}, expected.pixels.data(), before.pixels.data(), after.pixels.data(), expected.pitch(),
                 W, H);
    EXPECT_TRUE(samePicture(run.output[6], expected));
    EXPECT_LT(birdError(run.output[6], 6, shots[6]), 6.0);
}

INSTANTIATE_TEST_SUITE_P(Gaps, CliSceneFlash, ::testing::Values("1", "2"));

TEST(CliScene, WithoutTheOptionAFlashIsRepaintedAndNamedAtTheEnd) {
    ScratchDir dir;
    const std::vector<Shot> shots = flashClip();
    const ClipRun run = runOn(dir, shots, {});
    ASSERT_EQ(run.tool.exitCode, 0) << run.tool.errorText;
    EXPECT_GT(birdError(run.output[5], 5, shots[5]), 20.0) << "the flash enters the bird's repair";
    EXPECT_TRUE(mentions(run.tool, "frame 4 had more than half of its pixels repaired")) << run.tool.errorText;
    EXPECT_TRUE(mentions(run.tool, "--max-marked")) << run.tool.errorText;
    // The line touches stderr only: every frame is the plug-in's, its neighbours clamped.
    for (int64_t n = 0; n < int64_t(shots.size()); ++n) {
        Frame expected = shotFrame(n, shots[size_t(n)]);
        const Frame previous = shotFrame(std::max<int64_t>(n - 1, 0), shots[size_t(std::max<int64_t>(n - 1, 0))]);
        const int64_t after = std::min<int64_t>(n + 1, int64_t(shots.size()) - 1);
        const Frame next = shotFrame(after, shots[size_t(after)]);
        processFrame(FilterSettings{}, expected.pixels.data(), previous.pixels.data(), next.pixels.data(),
                     expected.pitch(), W, H);
        EXPECT_TRUE(samePicture(run.output[size_t(n)], expected)) << n;
    }
}

// Without the option, the end of the run names the frames the plain neighbours harmed: those
// beside a flash, and those beside a cut, with the option that mends them; with it, none.
TEST(CliScene, TheFramesBesideAFlashOrACutAreNamedAtTheEnd) {
    ScratchDir dir;
    std::vector<Shot> shots(12);
    shots[4].added = 70.0f;
    for (size_t n = 9; n < shots.size(); ++n) shots[n].scene = Scene::Field;
    const ClipRun run = runOn(dir, shots, {});
    ASSERT_EQ(run.tool.exitCode, 0) << run.tool.errorText;
    EXPECT_TRUE(mentions(run.tool, "frames 3 and 5 were repaired from a frame that looks like a flash (frame 4: more "
                                   "than 30% of its pixels detected); frames 8 and 9 were repaired from across a cut; "
                                   "--max-marked 30 fixes them"))
        << run.tool.errorText;
    const ClipRun scene = runOn(dir, shots, {"--max-marked", "30"});
    ASSERT_EQ(scene.tool.exitCode, 0) << scene.tool.errorText;
    EXPECT_FALSE(mentions(scene.tool, "repaired from")) << scene.tool.errorText;
    const ClipRun quiet = runOn(dir, std::vector<Shot>(12), {"--gap", "2"});
    ASSERT_EQ(quiet.tool.exitCode, 0) << quiet.tool.errorText;
    EXPECT_FALSE(mentions(quiet.tool, "warning")) << quiet.tool.errorText;
}

TEST(CliScene, BirdsBesideACutArePaintedFromTheirOwnScene) {
    ScratchDir dir;
    std::vector<Shot> shots(10);
    for (size_t n = 5; n < shots.size(); ++n) shots[n].scene = Scene::Field;
    shots[4].bird = shots[5].bird = true;
    const ClipRun plain = runOn(dir, shots, {});
    ASSERT_EQ(plain.tool.exitCode, 0) << plain.tool.errorText;
    EXPECT_GT(birdWorst(plain.output[4], 4, shots[4]), 40) << "without the option the other scene enters";
    const ClipRun run = runOn(dir, shots, {"--max-marked", "30"});
    ASSERT_EQ(run.tool.exitCode, 0) << run.tool.errorText;
    for (const int64_t n : {4, 5}) {
        EXPECT_LT(birdError(run.output[size_t(n)], n, shots[size_t(n)]), 6.0) << n;
        EXPECT_LT(birdWorst(run.output[size_t(n)], n, shots[size_t(n)]), 20) << n;
    }
    EXPECT_FALSE(mentions(run.tool, "flagged")) << run.tool.errorText;
    EXPECT_EQ(skyRepainted(run.output, shots), 0);
}

TEST(CliScene, BirdsInTheFirstAndLastFramesAreRepairedOnlyWithTheOption) {
    ScratchDir dir;
    std::vector<Shot> shots(6);
    shots[0].bird = shots[5].bird = true;
    const ClipRun plain = runOn(dir, shots, {});
    ASSERT_EQ(plain.tool.exitCode, 0) << plain.tool.errorText;
    EXPECT_TRUE(samePicture(plain.output[0], shotFrame(0, shots[0]))) << "the host clamps: frame 0 is its own neighbour";
    EXPECT_TRUE(samePicture(plain.output[5], shotFrame(5, shots[5])));
    const ClipRun run = runOn(dir, shots, {"--max-marked", "30"});
    ASSERT_EQ(run.tool.exitCode, 0) << run.tool.errorText;
    EXPECT_LT(birdError(run.output[0], 0, shots[0]), 6.0);
    EXPECT_LT(birdError(run.output[5], 5, shots[5]), 6.0);
}

// Lightning lights a scene unevenly, and more than a gain explains: a frame of x 1.6 + 45
// levels amid 3 % flicker is flagged and kept under --match-exposure too, and the birds
// beside it are repaired from the frames around it.
TEST(CliScene, AFlashThatAddsLightIsFlaggedUnderMatchedExposure) {
    ScratchDir dir;
    std::vector<Shot> shots(12);
    for (size_t n = 0; n < shots.size(); ++n) {
        shots[n].scene = Scene::Dusk;
        shots[n].exposure = n % 3 == 0 ? 1.0f : n % 3 == 1 ? 1.03f : 0.985f;
    }
    shots[6].exposure = 1.6f;
    shots[6].added = 45.0f;
    shots[5].bird = shots[7].bird = true;
    const ClipRun run = runOn(dir, shots, {"--max-marked", "30", "--match-exposure"});
    ASSERT_EQ(run.tool.exitCode, 0) << run.tool.errorText;
    EXPECT_TRUE(mentions(run.tool, "frame 6 had more than 30%")) << run.tool.errorText;
    EXPECT_TRUE(samePicture(run.output[6], shotFrame(6, shots[6]))) << "the flash is written unchanged";
    for (const int64_t n : {5, 7}) EXPECT_LT(birdError(run.output[size_t(n)], n, shots[size_t(n)]), 6.0) << n;
    EXPECT_EQ(skyRepainted(run.output, shots), 0);
    // --match-exposure alone repaints it, and the end of the run says so.
    const ClipRun matched = runOn(dir, shots, {"--match-exposure"});
    ASSERT_EQ(matched.tool.exitCode, 0) << matched.tool.errorText;
    EXPECT_TRUE(mentions(matched.tool, "frames 5 and 7 were repaired from a frame that looks like a flash (frame 6:"))
        << matched.tool.errorText;
}

// Nine frames whose exposure alternates by 15 %, a bird in the bright frame 4.
std::vector<Shot> flickerClip() {
    std::vector<Shot> shots(9);
    for (size_t n = 0; n < shots.size(); ++n) shots[n].exposure = n % 2 == 0 ? 1.15f : 1.0f;
    shots[4].bird = true;
    return shots;
}

class CliSceneFlicker : public ::testing::TestWithParam<const char*> {};

TEST_P(CliSceneFlicker, MatchedExposureRepaintsNoSkyAndStillTheBird) {
    ScratchDir dir;
    const std::vector<Shot> shots = flickerClip();
    const std::string depth = GetParam();
    const ClipRun plain = runOn(dir, shots, {"--depth", depth});
    ASSERT_EQ(plain.tool.exitCode, 0) << plain.tool.errorText;
    const int64_t plainSky = skyRepainted(plain.output, shots);
    EXPECT_GT(plainSky, int64_t(W) * H * 7 / 2) << "flicker repaints most of the frames";
    const ClipRun run = runOn(dir, shots, {"--match-exposure", "--depth", depth});
    ASSERT_EQ(run.tool.exitCode, 0) << run.tool.errorText;
    EXPECT_LE(skyRepainted(run.output, shots) * 1000, plainSky) << "at most 0.1 % of the plain run";
    EXPECT_LT(birdError(run.output[4], 4, shots[4]), 8.0);
    EXPECT_FALSE(mentions(run.tool, "more than half")) << run.tool.errorText;
    // With --max-marked too, flags and cuts compare matched frames: flicker is neither.
    const ClipRun scene = runOn(dir, shots, {"--match-exposure", "--max-marked", "30", "--depth", depth});
    ASSERT_EQ(scene.tool.exitCode, 0) << scene.tool.errorText;
    EXPECT_FALSE(mentions(scene.tool, "flagged")) << scene.tool.errorText;
    EXPECT_LT(birdError(scene.output[4], 4, shots[4]), 8.0);
    EXPECT_LE(skyRepainted(scene.output, shots) * 1000, plainSky);
}

// 8-bit, and at full depth (the frames widened to 16 bits: the high bytes decide, the
// matched deep samples blend; the output keeps the high bytes in 8-bit FFV1).
INSTANTIATE_TEST_SUITE_P(Depths, CliSceneFlicker, ::testing::Values("8", "16"));

// --- The report and the messages ---------------------------------------------------------

// A CSV report's cells by column name, one map a row.
std::vector<std::map<std::string, std::string>> csvRows(const std::string& text) {
    auto split = [](const std::string& line) {
        std::vector<std::string> cells;
        std::stringstream row(line);
        for (std::string cell; std::getline(row, cell, ',');) cells.push_back(cell);
        if (!line.empty() && line.back() == ',') cells.emplace_back();
        return cells;
    };
    std::istringstream lines(text);
    std::string line;
    std::getline(lines, line);
    const std::vector<std::string> header = split(line);
    std::vector<std::map<std::string, std::string>> rows;
    while (std::getline(lines, line)) {
        const std::vector<std::string> cells = split(line);
        EXPECT_EQ(cells.size(), header.size()) << line;
        std::map<std::string, std::string>& row = rows.emplace_back();
        for (size_t i = 0; i < std::min(cells.size(), header.size()); ++i) row[header[i]] = cells[i];
    }
    return rows;
}

size_t occurrences(const std::string& text, const std::string& part) {
    size_t found = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++found;
    return found;
}

// Every form of the report shows the scene decisions: the flash flagged, the cut where the
// field begins, and the gains that matched each frame's neighbours; the page marks them on
// its plot and says what the marks are.
TEST(CliScene, ReportShowsFlagsCutsAndGainsInEveryForm) {
    ScratchDir dir;
    std::vector<Shot> shots = flashClip();
    for (size_t n = 7; n < shots.size(); ++n) shots[n].scene = Scene::Field;
    const ClipRun json = runOn(dir, shots, {"--max-marked", "30", "--report", "s.json"});
    ASSERT_EQ(json.tool.exitCode, 0) << json.tool.errorText;
    for (const std::string form : {"s.csv", "s.html"})
        ASSERT_EQ(runTool({"in.mkv", "o.mkv", "-y", "--codec", "ffv1", "--max-marked", "30", "--report", form},
                          dir.path()).exitCode, 0) << form;
    const auto report = nlohmann::json::parse(readFile(dir / "s.json"));
    const auto rows = csvRows(readFile(dir / "s.csv"));
    ASSERT_EQ(report["frames"].size(), shots.size());
    ASSERT_EQ(rows.size(), shots.size());
    for (size_t n = 0; n < shots.size(); ++n) {
        EXPECT_EQ(report["frames"][n]["flagged"], n == 4) << n;
        EXPECT_EQ(report["frames"][n]["cut"], n == 7) << n;
        EXPECT_EQ(rows[n].at("flagged"), n == 4 ? "1" : "0") << n;
        EXPECT_EQ(rows[n].at("cut"), n == 7 ? "1" : "0") << n;
        EXPECT_EQ(rows[n].at("previous_gain_red"), "") << n;
        EXPECT_EQ(rows[n].at("frame"), std::to_string(n));
    }
    const std::string page = readFile(dir / "s.html");
    EXPECT_TRUE(wellFormed(page));
    EXPECT_EQ(occurrences(page, "class=\"flagged\""), 1u);
    EXPECT_NE(page.find("<title>frame 4: flagged"), std::string::npos);
    EXPECT_EQ(occurrences(page, "class=\"cut\""), 1u);
    EXPECT_NE(page.find("<title>frame 7: a new scene starts"), std::string::npos);
    EXPECT_NE(page.find(">flagged (written unchanged)</text>"), std::string::npos);
    EXPECT_NE(page.find(">cut (a new scene)</text>"), std::string::npos);
    EXPECT_EQ(page.find("gain of the previous"), std::string::npos) << "no gains without --match-exposure";

    // One darker frame, matched: the CSV's gains (red, green, blue) are the JSON's, and the page plots them.
    std::vector<Shot> darker(9);
    darker[6].exposure = 0.9f;
    const ClipRun matched = runOn(dir, darker, {"--match-exposure", "--report", "g.json"});
    ASSERT_EQ(matched.tool.exitCode, 0) << matched.tool.errorText;
    for (const std::string form : {"g.csv", "g.html"})
        ASSERT_EQ(runTool({"in.mkv", "o.mkv", "-y", "--codec", "ffv1", "--match-exposure", "--report", form},
                          dir.path()).exitCode, 0) << form;
    const auto gains = nlohmann::json::parse(readFile(dir / "g.json"));
    const auto gainRows = csvRows(readFile(dir / "g.csv"));
    ASSERT_EQ(gainRows.size(), darker.size());
    const char* channels[3] = {"red", "green", "blue"};
    for (size_t n = 0; n < darker.size(); ++n) {
        EXPECT_EQ(gainRows[n].at("flagged"), "") << n;
        EXPECT_EQ(gainRows[n].at("cut"), "") << n;
        for (size_t c = 0; c < 3; ++c) {
            const std::string previous = gainRows[n].at(std::string("previous_gain_") + channels[c]);
            const std::string next = gainRows[n].at(std::string("next_gain_") + channels[c]);
            EXPECT_NEAR(std::stod(previous), double(gains["frames"][n]["gains"]["previous"][c]), 1e-6) << n;
            EXPECT_NEAR(std::stod(next), double(gains["frames"][n]["gains"]["next"][c]), 1e-6) << n;
        }
    }
    EXPECT_NEAR(std::stod(gainRows[7].at("previous_gain_green")), 1 / 0.9, 0.02);
    const std::string gainPage = readFile(dir / "g.html");
    EXPECT_TRUE(wellFormed(gainPage));
    EXPECT_EQ(occurrences(gainPage, "<polyline class=\"gain-previous\""), 1u);
    EXPECT_EQ(occurrences(gainPage, "<polyline class=\"gain-next\""), 1u);
    EXPECT_NE(gainPage.find(">gain of the previous neighbour</text>"), std::string::npos);
    EXPECT_EQ(gainPage.find("class=\"flagged\""), std::string::npos);
}

// Photos with a number missing: frame 4 is IMG_0105.png. The end-of-run warnings, the report's
// entries and the page's captions name the photo beside the frame number.
TEST(CliScene, PhotosAreNamedWhereFramesAre) {
    ScratchDir dir;
    const std::vector<Shot> shots = flashClip();  // the flash in frame 4, a bird in frame 5
    std::vector<std::string> names;
    std::filesystem::create_directory(dir / "shots");
    for (size_t n = 0; n < shots.size(); ++n) {
        const int64_t number = 100 + int64_t(n) + (n >= 2 ? 1 : 0);  // IMG_0102 is missing
        writePngs(dir / "shots/IMG_%04d.png", {shotFrame(int64_t(n), shots[n])}, number);
        char name[32];
        std::snprintf(name, sizeof name, "IMG_%04d.png", int(number));
        names.push_back(name);
    }
    ASSERT_EQ(names[4], "IMG_0105.png");

    const ToolRun flagged = runTool({"shots", "a/", "--max-marked", "30", "--report", "a.csv"}, dir.path());
    ASSERT_EQ(flagged.exitCode, 0) << flagged.errorText;
    EXPECT_TRUE(mentions(flagged, "frame 4 (IMG_0105.png) had more than 30%")) << flagged.errorText;
    const auto rows = csvRows(readFile(dir / "a.csv"));
    ASSERT_EQ(rows.size(), shots.size());
    for (size_t n = 0; n < shots.size(); ++n) EXPECT_EQ(rows[n].at("photo"), names[n]) << n;

    const ToolRun plain = runTool({"shots", "b/", "--report", "b.json"}, dir.path());
    ASSERT_EQ(plain.exitCode, 0) << plain.errorText;
    EXPECT_TRUE(mentions(plain, "frame 4 (IMG_0105.png) had more than half")) << plain.errorText;
    EXPECT_TRUE(mentions(plain, "frames 3 (IMG_0104.png) and 5 (IMG_0106.png) were repaired from a frame that looks "
                                "like a flash (frame 4 (IMG_0105.png): "))
        << plain.errorText;
    const auto report = nlohmann::json::parse(readFile(dir / "b.json"));
    ASSERT_EQ(report["frames"].size(), shots.size());
    for (size_t n = 0; n < shots.size(); ++n) EXPECT_EQ(report["frames"][n]["photo"], names[n]) << n;

    const ToolRun preview = runTool({"shots", "--preview", "p.png", "--frame", "5", "--report", "p.html"}, dir.path());
    ASSERT_EQ(preview.exitCode, 0) << preview.errorText;
    EXPECT_TRUE(mentions(preview, "preview of frame 5 (IMG_0106.png) written")) << preview.errorText;
    const std::string page = readFile(dir / "p.html");
    EXPECT_TRUE(wellFormed(page));
    EXPECT_NE(page.find("<h3>Frame 5 &#8212; IMG_0106.png <small>"), std::string::npos);
    EXPECT_NE(page.find("<title>frame 5 (IMG_0106.png): "), std::string::npos);

    // A video's frames have no photo: the entries and the messages give the number alone.
    const ClipRun video = runOn(dir, shots, {"--report", "v.json"});
    ASSERT_EQ(video.tool.exitCode, 0) << video.tool.errorText;
    EXPECT_TRUE(mentions(video.tool, "frame 4 had more than half")) << video.tool.errorText;
    EXPECT_FALSE(nlohmann::json::parse(readFile(dir / "v.json"))["frames"][4].contains("photo"));
}

}  // namespace
}  // namespace zelquin::clitest
