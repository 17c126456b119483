// The tool end to end on generated clips: what the filter removes, what it keeps, how the
// clip's ends are treated, sequences in and out, the views and the preview.

#include <algorithm>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <tuple>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "CliTestSupport.h"
#include "input/MediaReader.h"

namespace zelquin::clitest {
namespace {

constexpr int32_t W = 64;
constexpr int32_t H = 48;

// Frames whose neighbours both exist lose their bird and become the plain sky, byte for byte;
// the first frame is its own previous frame and the last its own next frame (the requests
// are clamped to the clip), so their birds are found "in a neighbour" and stay.
void expectCleaned(const std::vector<Frame>& in, const std::vector<Frame>& out) {
    ASSERT_EQ(out.size(), in.size());
    const Frame sky = background(W, H);
    for (size_t n = 0; n < out.size(); ++n) {
        const bool end = n == 0 || n + 1 == out.size();
        EXPECT_TRUE(samePicture(out[n], end ? in[n] : sky)) << "frame " << n;
    }
}

class CliClipLength : public ::testing::TestWithParam<int> {};

TEST_P(CliClipLength, RemovesBirdsKeepsTheRestAndClampsAtTheEnds) {
    ScratchDir dir;
    const auto clip = sceneClip(GetParam());
    writeLosslessVideo(dir / "in.mkv", clip, 10);
    const ToolRun run = runTool({"in.mkv", "out.mkv", "--codec", "ffv1"}, dir.path());
    ASSERT_EQ(run.exitCode, 0) << run.errorText;
    const auto out = readClip(dir / "out.mkv");
    expectCleaned(clip, out);

    // Frame rate and timestamps carry over.
    const auto in = readClip(dir / "in.mkv");
    for (size_t n = 0; n < out.size() && n < in.size(); ++n) EXPECT_EQ(out[n].pts, in[n].pts) << n;
    cli::MediaReader reader(dir / "out.mkv", {25, 1});
    EXPECT_EQ(reader.info().frameRate.num, 10);
    EXPECT_EQ(reader.info().frameRate.den, 1);
    // The summary counts the repaired pixels: a bird of 9 pixels in every inner frame.
    const int inner = std::max(GetParam() - 2, 0);
    EXPECT_NE(run.errorText.find(std::to_string(inner * 9) + " pixels repaired"), std::string::npos)
        << run.errorText;
}

INSTANTIATE_TEST_SUITE_P(Frames, CliClipLength, ::testing::Values(2, 3, 9));

TEST(CliClip, OneFrameClipPassesThroughUnchanged) {
    // Without neighbours nothing runs: not even a view that would paint every pixel.
    ScratchDir dir;
    const auto clip = sceneClip(1);
    writeLosslessVideo(dir / "in.mkv", clip);
    const ToolRun run =
        runTool({"in.mkv", "out.mkv", "--codec", "ffv1", "--view", "alpha", "--threshold", "0"}, dir.path());
    ASSERT_EQ(run.exitCode, 0) << run.errorText;
    const auto out = readClip(dir / "out.mkv");
    ASSERT_EQ(out.size(), 1u);
    EXPECT_TRUE(samePicture(out[0], clip[0]));
}

TEST(CliClip, ImageSequencesInAndOut) {
    struct Case {
        const char* name;
        const char* writePattern;  // how the input photos are named
        int64_t firstNumber;
        const char* input;
        const char* output;
        const char* firstOutput;  // the name the first output frame gets
        bool gap = false;         // photos numbered from 10 on move up by 5: a deleted stretch
    };
    // Unpadded numbers 8..14 put "10" before "8" in plain byte order: the folder must be
    // taken in natural order, or the neighbours and the output order are wrong.
    const Case cases[] = {
        {"folder to folder", "in/img_%d.png", 8, "in", "out/", "out/img_8.png"},
        {"pattern to pattern", "in/IMG_%04d.png", 7, "in/IMG_%04d.png", "res/C%03d.png", "res/C007.png", true},
        {"pattern to video", "in/IMG_%04d.tif", 1, "in/IMG_%04d.tif", "clip.mkv", "clip.mkv"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        std::filesystem::create_directory(dir / "in");
        const auto clip = sceneClip(7);
        writePngs(dir / c.writePattern, clip, c.firstNumber);
        for (int64_t k = c.firstNumber + int64_t(clip.size()) - 1; c.gap && k >= 10; --k) {
            char from[64], to[64];
            std::snprintf(from, sizeof from, c.writePattern, int(k));
            std::snprintf(to, sizeof to, c.writePattern, int(k + 5));
            std::filesystem::rename(dir / from, dir / to);
        }
        std::vector<std::string> args = {c.input, c.output};
        if (std::string(c.output).ends_with(".mkv")) args.insert(args.end(), {"--codec", "ffv1"});
        const ToolRun run = runTool(args, dir.path());
        ASSERT_EQ(run.exitCode, 0) << run.errorText;
        ASSERT_TRUE(exists(dir / c.firstOutput));
        std::string outputPath = dir / c.output;
        if (outputPath.back() == '/') outputPath.pop_back();
        expectCleaned(clip, readClip(outputPath));
    }
}

TEST(CliClip, OverwriteReplacesAFileOrTheFramesOfASequence) {
    ScratchDir dir;
    const auto clip = sceneClip(4);
    writeLosslessVideo(dir / "in.mkv", clip);
    std::ofstream(dir / "out.mkv") << "an older render";
    std::filesystem::create_directory(dir / "seq");
    for (int i = 0; i < 10; ++i) writePngs(dir / ("seq/frame_%06d.png"), {background(8, 8)}, i);
    std::ofstream(dir / "seq/notes.txt") << "mine";

    for (const auto& [output, flag] : {std::pair{"out.mkv", "--overwrite"}, std::pair{"seq", "-y"}}) {
        SCOPED_TRACE(output);
        const ToolRun run = runTool({"in.mkv", output, "--codec", "ffv1", flag}, dir.path());
        ASSERT_EQ(run.exitCode, 0) << run.errorText;
        expectCleaned(clip, readClip(dir / output));
    }
    // The older, longer sequence's frames beyond the new end are gone; other files stay.
    EXPECT_EQ(dir.entries("seq"), (std::vector<std::string>{"frame_000000.png", "frame_000001.png",
                                                             "frame_000002.png", "frame_000003.png", "notes.txt"}));
}

TEST(CliClip, OutputNamesAsLongAsTheFileSystemAllows) {
    // 255 bytes, the longest name a folder entry takes: the hidden temporary beside it must
    // still fit.
    ScratchDir dir;
    const auto clip = sceneClip(3);
    writeLosslessVideo(dir / "in.mkv", clip);
    const std::string stem(251, 'n');
    const std::string folder(255, 'f');
    const std::vector<std::vector<std::string>> runs = {
        {"in.mkv", stem + ".mkv", "--codec", "ffv1"},
        {"in.mkv", folder + "/"},
        {"in.mkv", "--preview", stem + ".png", "--frame", "1"},
    };
    for (const auto& args : runs) {
        SCOPED_TRACE(args[1]);
        const ToolRun run = runTool(args, dir.path());
        ASSERT_EQ(run.exitCode, 0) << run.errorText;
    }
    expectCleaned(clip, readClip(dir / (stem + ".mkv")));
    expectCleaned(clip, readClip(dir / folder));
    EXPECT_TRUE(samePicture(readClip(dir / (stem + ".png")).at(0), background(W, H)));
}

TEST(CliClip, ViewsAndSettingsReachTheFilter) {
    ScratchDir dir;
    const auto clip = sceneClip(5);
    writeLosslessVideo(dir / "in.mkv", clip);

    struct Case {
        std::vector<std::string> options;
        // What an inner frame's pixel must look like, by whether it is a bird pixel and its
        // chessboard distance to the bird.
        std::function<void(const uint8_t* out, const uint8_t* in, int distance)> check;
    };
    auto distanceToBird = [](int64_t n, int32_t x, int32_t y) {
        const Point b = birdAt(n, W, H);
        const int dx = x < b.x ? b.x - x : (x > b.x + 2 ? x - b.x - 2 : 0);
        const int dy = y < b.y ? b.y - y : (y > b.y + 2 ? y - b.y - 2 : 0);
        return std::max(dx, dy);
    };
    auto isRed = [](const uint8_t* p) { return p[0] == 0 && p[1] == 0 && p[2] == 255; };
    const Case cases[] = {
        // Detected pixels: exactly the bird turns pure red.
        {{"--view", "detected"},
         [&](const uint8_t* out, const uint8_t* in, int d) {
             if (d == 0) {
                 EXPECT_TRUE(isRed(out));
             } else {
                 EXPECT_EQ(std::memcmp(out, in, 3), 0);
             }
         }},
        // The repair weight as grey: white on the bird, black three pixels away and beyond.
        {{"--view", "alpha"},
         [&](const uint8_t* out, const uint8_t*, int d) {
             const int expected = d == 0 ? 255 : (d >= 3 ? 0 : -1);
             if (expected >= 0) {
                 EXPECT_EQ(out[0], expected);
             }
             EXPECT_TRUE(out[0] == out[1] && out[1] == out[2]);
         }},
        // A threshold from 7.3 percent on marks nothing: every frame stays as it was.
        {{"--threshold", "7.3"},
         [&](const uint8_t* out, const uint8_t* in, int) { EXPECT_EQ(std::memcmp(out, in, 3), 0); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options[0] + " " + c.options[1]);
        std::vector<std::string> args = {"in.mkv", "out.mkv", "--codec", "ffv1", "--overwrite"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const ToolRun run = runTool(args, dir.path());
        ASSERT_EQ(run.exitCode, 0) << run.errorText;
        const auto out = readClip(dir / "out.mkv");
        ASSERT_EQ(out.size(), clip.size());
        for (int64_t n = 1; n + 1 < int64_t(out.size()); ++n)
            for (int32_t y = 0; y < H; ++y)
                for (int32_t x = 0; x < W; ++x)
                    c.check(pixelAt(out[n], x, y), pixelAt(clip[n], x, y), distanceToBird(n, x, y));
    }
}

TEST(CliClip, OutlineViewRingsTheBirdAndKeepsIt) {
    ScratchDir dir;
    const auto clip = sceneClip(3);
    writeLosslessVideo(dir / "in.mkv", clip);
    const ToolRun run = runTool({"in.mkv", "out.mkv", "--codec", "ffv1", "--view", "outline"}, dir.path());
    ASSERT_EQ(run.exitCode, 0) << run.errorText;
    const auto out = readClip(dir / "out.mkv");
    ASSERT_EQ(out.size(), 3u);
    // The grown region: within squared distance 9 of a bird pixel (default radii). The ring
    // is every other pixel touching it at a side or a corner; the corners of the ring touch
    // it at a corner only, which a 4-neighbour ring would leave out.
    auto grown = [&](int32_t x, int32_t y) {
        for (int32_t by = 0; by < H; ++by)
            for (int32_t bx = 0; bx < W; ++bx)
                if (isBirdPixel(1, bx, by, W, H) && (bx - x) * (bx - x) + (by - y) * (by - y) <= 9) return true;
        return false;
    };
    auto ring = [&](int32_t x, int32_t y) {
        if (grown(x, y)) return false;
        for (int32_t dy = -1; dy <= 1; ++dy)
            for (int32_t dx = -1; dx <= 1; ++dx)
                if (x + dx >= 0 && x + dx < W && y + dy >= 0 && y + dy < H && grown(x + dx, y + dy)) return true;
        return false;
    };
    const Point b = birdAt(1, W, H);
    ASSERT_TRUE(ring(b.x - 3, b.y - 3)) << "the fixture has a corner-only ring pixel";
    for (int32_t y = 0; y < H; ++y)
        for (int32_t x = 0; x < W; ++x) {
            const uint8_t* p = pixelAt(out[1], x, y);
            const bool red = p[0] == 0 && p[1] == 0 && p[2] == 255;
            EXPECT_EQ(red, ring(x, y)) << x << "," << y;
            if (!red) {
                EXPECT_EQ(std::memcmp(p, pixelAt(clip[1], x, y), 3), 0) << x << "," << y;
            }
        }
}

TEST(CliClip, SequenceIntoVideoPlacesFrameKAtKOverFps) {
    ScratchDir dir;
    std::filesystem::create_directory(dir / "in");
    writePngs(dir / "in/p_%02d.png", sceneClip(4));
    const ToolRun run = runTool({"in", "out.mkv", "--codec", "ffv1", "--fps", "5"}, dir.path());
    ASSERT_EQ(run.exitCode, 0) << run.errorText;
    cli::MediaReader reader(dir / "out.mkv", {25, 1});
    const cli::Rational tb = reader.info().timeBase;
    Frame f;
    int64_t k = 0;
    for (; reader.read(f); ++k) {
        // pts * num / den seconds == k / 5, compared exactly in integers.
        EXPECT_EQ(f.pts * tb.num * 5, k * tb.den) << "frame " << k;
    }
    EXPECT_EQ(k, 4);
}

// --fps as a ratio or a decimal: MP4 keeps the rate exactly (its time base is the rate's).
TEST(CliClip, RationalAndDecimalRatesPlaceEveryFrameExactly) {
    ScratchDir dir;
    std::filesystem::create_directory(dir / "in");
    writePngs(dir / "in/p_%02d.png", sceneClip(4));
    const std::tuple<const char*, int, int> rates[] = {{"30000/1001", 30000, 1001}, {"29.97", 30000, 1001},
                                                       {"12.5", 25, 2}};
    for (const auto& [text, num, den] : rates) {
        SCOPED_TRACE(text);
        const ToolRun run = runTool({"-y", "-i", "in", "out.mp4", "--fps", text}, dir.path());
        ASSERT_EQ(run.exitCode, 0) << run.errorText;
        cli::MediaReader reader(dir / "out.mp4", {25, 1});
        EXPECT_EQ(reader.info().frameRate.num, num);
        EXPECT_EQ(reader.info().frameRate.den, den);
        const cli::Rational tb = reader.info().timeBase;
        Frame f;
        int64_t k = 0;
        for (; reader.read(f); ++k) EXPECT_EQ(f.pts * tb.num * num, k * tb.den * den) << "frame " << k;
        EXPECT_EQ(k, 4);
    }
}

TEST(CliClip, DefaultH264OutputKeepsSizeRateAndPicture) {
    // H.264 is lossy: the picture must be close, the bird gone. Odd sizes cannot use 4:2:0.
    for (const auto& [w, h] : {std::pair{64, 48}, std::pair{63, 47}}) {
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        ScratchDir dir;
        const auto clip = sceneClip(6, w, h);
        writeLosslessVideo(dir / "in.mkv", clip, 30);
        const ToolRun run = runTool({"in.mkv", "out.mp4"}, dir.path());
        ASSERT_EQ(run.exitCode, 0) << run.errorText;
        cli::MediaReader reader(dir / "out.mp4", {25, 1});
        EXPECT_EQ(reader.info().frameRate.num, 30);
        const auto out = readClip(dir / "out.mp4");
        ASSERT_EQ(out.size(), clip.size());
        const Frame sky = background(w, h);
        for (size_t n = 1; n + 1 < out.size(); ++n) {
            ASSERT_EQ(out[n].width, w);
            ASSERT_EQ(out[n].height, h);
            double error = 0;
            for (size_t i = 0; i < sky.pixels.size(); ++i)
                if (i % 4 != 3) error += std::abs(int(out[n].pixels[i]) - int(sky.pixels[i]));
            EXPECT_LT(error / (double(w) * h * 3), 3.0) << "frame " << n;
            const Point b = birdAt(int64_t(n), w, h);
            EXPECT_GT(pixelAt(out[n], b.x + 1, b.y + 1)[1], 80) << "the bird is still there in frame " << n;
        }
    }
}

TEST(CliClip, Libx265EncodesAndExitsCleanly) {
    // libx265 keeps a small allocation until the process ends: under the sanitizers the
    // suppression file (LSAN_OPTIONS of the asan tests) keeps its report from failing a run
    // that succeeded.
    if (!avcodec_find_encoder_by_name("libx265")) GTEST_SKIP() << "FFmpeg has no libx265 encoder";
    ScratchDir dir;
    const auto clip = sceneClip(4);
    writeLosslessVideo(dir / "in.mkv", clip);
    const ToolRun run = runTool({"in.mkv", "out.mp4", "--codec", "libx265"}, dir.path());
    ASSERT_EQ(run.exitCode, 0) << run.errorText;
    EXPECT_EQ(run.errorText.find("LeakSanitizer"), std::string::npos) << run.errorText;
    EXPECT_EQ(readClip(dir / "out.mp4").size(), clip.size());
}

TEST(CliClip, ProgressOnATerminalAndQuietSilencesIt) {
    ScratchDir dir;
    writeLosslessVideo(dir / "in.mkv", sceneClip(6));
    const ToolRun shown = runToolOnTerminal({"in.mkv", "a.mkv", "--codec", "ffv1"}, dir.path());
    ASSERT_EQ(shown.exitCode, 0) << shown.errorText;
    EXPECT_NE(shown.errorText.find("frame 6 of 6"), std::string::npos) << shown.errorText;
    EXPECT_NE(shown.errorText.find(" fps "), std::string::npos) << shown.errorText;
    EXPECT_NE(shown.errorText.find(" left"), std::string::npos) << shown.errorText;
    EXPECT_NE(shown.errorText.find("zelquin: 6 frames, 36 pixels repaired"), std::string::npos) << shown.errorText;

    const ToolRun quiet = runToolOnTerminal({"in.mkv", "b.mkv", "--codec", "ffv1", "--quiet"}, dir.path());
    ASSERT_EQ(quiet.exitCode, 0) << quiet.errorText;
    EXPECT_EQ(quiet.errorText, "");
}

// In a log (stderr not a terminal) progress comes as whole lines at an interval (10 s, here
// every frame), the drain of the encoder among them; a run shorter than the interval
// leaves the summary alone.
TEST(CliClip, ProgressLinesInALog) {
    ScratchDir dir;
    writeLosslessVideo(dir / "in.mkv", sceneClip(6));
    RunLimits everyFrame;
    everyFrame.environment = {"ZELQUIN_PROGRESS_INTERVAL=0"};
    const ToolRun logged = runTool({"in.mkv", "a.mp4"}, dir.path(), everyFrame);
    ASSERT_EQ(logged.exitCode, 0) << logged.errorText;
    EXPECT_EQ(logged.errorText.find('\r'), std::string::npos) << logged.errorText;
    for (const char* line : {"zelquin: frame 1 of 6, ", "zelquin: frame 6 of 6, ", "zelquin: finishing the encode: ",
                             "zelquin: 6 frames, 36 pixels repaired"})
        EXPECT_NE(("\n" + logged.errorText).find(std::string("\n") + line), std::string::npos) << line << " in\n" << logged.errorText;
    EXPECT_NE(logged.errorText.find(" left\n"), std::string::npos) << logged.errorText;

    const ToolRun quick = runTool({"in.mkv", "b.mp4"}, dir.path());
    ASSERT_EQ(quick.exitCode, 0) << quick.errorText;
    EXPECT_EQ(quick.errorText.rfind("zelquin: 6 frames, 36 pixels repaired", 0), 0u) << quick.errorText;
    EXPECT_EQ(std::count(quick.errorText.begin(), quick.errorText.end(), '\n'), 1) << quick.errorText;
}

TEST(CliPreview, AllFourViewsSideBySideUnderCaptions) {
    ScratchDir dir;
    const auto clip = sceneClip(6);
    writeLosslessVideo(dir / "in.mkv", clip);
    const ToolRun run = runTool({"in.mkv", "--preview", "views.png", "--frame", "3", "--view", "all"}, dir.path());
    ASSERT_EQ(run.exitCode, 0) << run.errorText;
    EXPECT_NE(run.errorText.find("preview of frame 3 written to views.png: 9 pixels detected, 9 repaired"),
              std::string::npos)
        << run.errorText;
    const auto image = readClip(dir / "views.png");
    ASSERT_EQ(image.size(), 1u);
    // A caption strip of 11 rows (7-pixel letters and their margins) above the frames.
    constexpr int32_t top = 11;
    ASSERT_EQ(image[0].width, 4 * W);
    ASSERT_EQ(image[0].height, top + H);
    const Point b = birdAt(3, W, H);
    const Frame sky = background(W, H);
    for (int32_t y = 0; y < H; ++y)  // tile 0: the repaired frame
        for (int32_t x = 0; x < W; ++x)
            ASSERT_EQ(std::memcmp(pixelAt(image[0], x, top + y), pixelAt(sky, x, y), 3), 0) << x << "," << y;
    const uint8_t* detected = pixelAt(image[0], W + b.x + 1, top + b.y + 1);
    EXPECT_TRUE(detected[0] == 0 && detected[1] == 0 && detected[2] == 255);
    EXPECT_EQ(pixelAt(image[0], 2 * W + b.x + 1, top + b.y + 1)[0], 255);  // alpha: white on the bird
    EXPECT_EQ(pixelAt(image[0], 2 * W + (b.x + 30) % W, top + b.y)[0], 0);  // and black far from it
    EXPECT_EQ(std::memcmp(pixelAt(image[0], 3 * W + b.x + 1, top + b.y + 1), pixelAt(clip[3], b.x + 1, b.y + 1), 3),
              0);
    // Each caption: white letters on dark grey, and the four differ.
    std::vector<std::string> captions;
    for (int32_t panel = 0; panel < 4; ++panel) {
        std::string bits;
        for (int32_t y = 0; y < top; ++y)
            for (int32_t x = 0; x < W; ++x) {
                const uint8_t* p = pixelAt(image[0], panel * W + x, y);
                EXPECT_TRUE((p[0] == 255 || p[0] == 32) && p[0] == p[1] && p[1] == p[2]) << panel << ": " << x << "," << y;
                bits += p[0] == 255 ? '#' : '.';
            }
        EXPECT_NE(bits.find('#'), std::string::npos) << "panel " << panel << " has no caption";
        captions.push_back(bits);
    }
    for (int32_t i = 0; i < 4; ++i)
        for (int32_t j = i + 1; j < 4; ++j) EXPECT_NE(captions[size_t(i)], captions[size_t(j)]) << i << " " << j;
}

TEST(CliPreview, WithoutFrameTakesTheRealMiddleWhenTheContainerOverstatesTheLength) {
    // Photos taken at gaps of ten frame slots: the container's duration promises about 51
    // frames at the nominal rate, but the clip has 6, so the estimated middle lies past the end.
    ScratchDir dir;
    auto clip = sceneClip(6);
    for (Frame& f : clip) f.pts *= 10;
    writeLosslessVideo(dir / "in.mkv", clip, 10);
    const ToolRun run = runTool({"in.mkv", "--preview", "p.png"}, dir.path());
    ASSERT_EQ(run.exitCode, 0) << run.errorText;
    const auto image = readClip(dir / "p.png");
    ASSERT_EQ(image.size(), 1u);
    // Frame 3, an inner frame: repaired into the plain sky.
    EXPECT_TRUE(samePicture(image[0], background(W, H)));
}

TEST(CliPreview, FirstFrameIsItsOwnPreviousFrame) {
    ScratchDir dir;
    const auto clip = sceneClip(4);
    writePngs(dir / "s%02d.png", clip);
    const ToolRun run = runTool({"s%02d.png", "--preview", "p.png", "--frame", "0"}, dir.path());
    ASSERT_EQ(run.exitCode, 0) << run.errorText;
    const auto image = readClip(dir / "p.png");
    ASSERT_EQ(image.size(), 1u);
    EXPECT_TRUE(samePicture(image[0], clip[0]));
}

}  // namespace
}  // namespace zelquin::clitest
