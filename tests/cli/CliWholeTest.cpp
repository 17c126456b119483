// Whole objects (--whole) and several neighbour pairs (--gap 1,3) through the tool: what
// they repair, what they leave byte for byte, and how they compose with the region, --keep,
// the report and the preview.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "CliTestSupport.h"
#include "input/MediaReader.h"

namespace zelquin::clitest {
namespace {

using json = nlohmann::json;

constexpr int32_t kW = 64, kH = 48;

struct Box {
    int32_t x, y, width, height;
    bool contains(int32_t px, int32_t py, int32_t margin = 0) const {
        return px >= x - margin && px < x + width + margin && py >= y - margin && py < y + height + margin;
    }
};

uint8_t* at(Frame& f, int32_t x, int32_t y) { return f.pixels.data() + (size_t(y) * size_t(f.width) + size_t(x)) * 4; }

// A dark bird in `box`: a solid head 3 px long and a faint, translucent wing behind it
// (its colour nearer the scene than the threshold, though farther than half of it).
void paintSoftBird(Frame& f, const Box& box) {
    for (int32_t y = box.y; y < box.y + box.height; ++y)
        for (int32_t x = box.x; x < box.x + box.width; ++x) {
            const float alpha = x < box.x + 3 ? 1.0f : 0.1f;
            uint8_t* p = at(f, x, y);
            for (int c = 0; c < 3; ++c) p[c] = uint8_t(std::lround(p[c] + (25 - p[c]) * alpha));
        }
}

void paintBlock(Frame& f, const Box& box) {
    for (int32_t y = box.y; y < box.y + box.height; ++y)
        for (int32_t x = box.x; x < box.x + box.width; ++x) std::memset(at(f, x, y), 20, 3);
}

bool near(const uint8_t* a, const uint8_t* b) {
    int d = 0;
    for (int c = 0; c < 3; ++c) d += (int(a[c]) - b[c]) * (int(a[c]) - b[c]);
    return d <= 144;
}

// The pixels of `box` in `out` more than 12 from the clean scene.
int leftOver(const Frame& out, const Box& box) {
    const Frame clean = background(kW, kH);
    int left = 0;
    for (int32_t y = box.y; y < box.y + box.height; ++y)
        for (int32_t x = box.x; x < box.x + box.width; ++x) left += !near(pixelAt(out, x, y), pixelAt(clean, x, y));
    return left;
}

const Box kSoft{20, 20, 7, 3};  // frame 2's soft bird

// Five frames of the still scene; frame 2 has the soft-edged bird.
std::vector<Frame> softClip() {
    std::vector<Frame> clip;
    for (int64_t n = 0; n < 5; ++n) {
        Frame f = background(kW, kH);
        if (n == 2) paintSoftBird(f, kSoft);
        f.pts = n;
        clip.push_back(std::move(f));
    }
    return clip;
}

TEST(CliWhole, RepairsTheSoftBirdAndKeepsEveryOtherByte) {
    ScratchDir dir;
    const std::vector<Frame> clip = softClip();
    writePngs(dir / "in_%02d.png", clip);
    ASSERT_EQ(runTool({"in_%02d.png", "plain/"}, dir.path()).exitCode, 0);
    const ToolRun run = runTool({"in_%02d.png", "whole/", "--whole", "--report", "r.json"}, dir.path());
    ASSERT_EQ(run.exitCode, 0) << run.errorText;
    const std::vector<Frame> plain = readClip(dir / "plain/in_%02d.png");
    const std::vector<Frame> whole = readClip(dir / "whole/in_%02d.png");
    ASSERT_EQ(whole.size(), 5u);
    EXPECT_GT(leftOver(plain[2], kSoft), 0) << "the plain run leaves no edge: the fixture shows nothing";
    EXPECT_EQ(leftOver(whole[2], kSoft), 0);
    for (size_t n = 0; n < 5; ++n)
        for (int32_t y = 0; y < kH; ++y)
            for (int32_t x = 0; x < kW; ++x)
                if (n != 2 || !kSoft.contains(x, y, 6)) {
                    ASSERT_EQ(std::memcmp(pixelAt(whole[n], x, y), pixelAt(clip[n], x, y), 3), 0) << n << ": " << x << "," << y;
                }
    // The report counts the grown pixels among the detected ones, and no capped object.
    std::ifstream in(dir / "r.json");
    const json report = json::parse(in);
    const json& f = report["frames"][2];
    EXPECT_GT(f["grown"].get<int64_t>(), 0);
    EXPECT_EQ(f["capped_objects"], 0);
    EXPECT_EQ(f["dropped_objects"], 0);
    EXPECT_EQ(f["grown_objects"], 1);
    EXPECT_EQ(f["objects"].size(), 1u);
    EXPECT_EQ(report["settings"]["whole"], true);
    // The preview's detected view shows the grown pixels in yellow beside the red seeds.
    const ToolRun preview = runTool({"in_%02d.png", "--whole", "--frame", "2", "--view", "detected", "--preview", "p.png"}, dir.path());
    ASSERT_EQ(preview.exitCode, 0) << preview.errorText;
    const Frame shown = readClip(dir / "p.png").at(0);
    int red = 0, yellow = 0;
    for (int32_t y = 0; y < kH; ++y)
        for (int32_t x = 0; x < kW; ++x) {
            const uint8_t* p = pixelAt(shown, x, y);
            red += p[0] == 0 && p[1] == 0 && p[2] == 255;
            yellow += p[0] == 0 && p[1] == 255 && p[2] == 255;
        }
    EXPECT_GT(red, 0);
    EXPECT_EQ(yellow, f["grown"].get<int64_t>());
    EXPECT_NE(preview.errorText.find(std::to_string(red + yellow) + " pixels detected"), std::string::npos) << preview.errorText;
}

// --protect over the soft bird, or a --keep box around it: its pixels stay as they came in,
// and the growth never reaches into the kept area; another bird is still repaired whole.
TEST(CliWhole, ComposesWithProtectAndKeep) {
    ScratchDir dir;
    std::vector<Frame> clip = softClip();
    const Box other{44, 36, 7, 3};
    paintSoftBird(clip[2], other);
    writePngs(dir / "in_%02d.png", clip);
    Frame mask;
    mask.resize(kW, kH);
    for (int32_t y = 0; y < kH; ++y)
        for (int32_t x = 0; x < kW; ++x) std::memset(at(mask, x, y), x < 40 ? 255 : 0, 4);
    writePngs(dir / "mask.png", {mask});
    std::ofstream(dir / "keep.csv") << "frame,x,y,width,height\n2,0,0,40,48\n";
    for (const std::vector<std::string>& option :
         {std::vector<std::string>{"--protect", "mask.png"}, std::vector<std::string>{"--keep", "keep.csv"}}) {
        std::vector<std::string> args = {"in_%02d.png", "out/", "--overwrite", "--whole"};
        args.insert(args.end(), option.begin(), option.end());
        const ToolRun run = runTool(args, dir.path());
        ASSERT_EQ(run.exitCode, 0) << option[0] << ": " << run.errorText;
        const Frame out = readClip(dir / "out/in_%02d.png").at(2);
        EXPECT_EQ(leftOver(out, other), 0) << option[0];
        for (int32_t y = 0; y < kH; ++y)
            for (int32_t x = 0; x < 36; ++x)
                ASSERT_EQ(std::memcmp(pixelAt(out, x, y), pixelAt(clip[2], x, y), 3), 0) << option[0] << ": " << x << "," << y;
    }
}

// A slow bird stays three frames, overlapping itself: frames n +- 1 hold it, so only the
// pair 3 frames away sees it. A one-frame bird beside it is caught by the near pair. --gap
// 1,3 repairs both in every frame, and so does --whole without --gap, which consults n +- 3
// where n +- 1 hold an object that those agreeing frames do not; with --gap 1 the pair is
// the one given, and the slow bird stays.
Box slowAt(int64_t n) { return Box{10 + int32_t(n - 3) * 2, 12, 6, 4}; }
const Box kFast{44, 30, 3, 3};

// Nine frames: the slow bird in frames 3 to 5, the one-frame bird in frame 4.
std::vector<Frame> slowAndFastClip() {
    std::vector<Frame> clip;
    for (int64_t n = 0; n < 9; ++n) {
        Frame f = background(kW, kH);
        if (n >= 3 && n <= 5) paintBlock(f, slowAt(n));
        if (n == 4) paintBlock(f, kFast);
        f.pts = n;
        clip.push_back(std::move(f));
    }
    return clip;
}

bool nearBirds(size_t n, int32_t x, int32_t y) {
    return (n >= 3 && n <= 5 && slowAt(int64_t(n)).contains(x, y, 6)) || (n == 4 && kFast.contains(x, y, 6));
}

TEST(CliWhole, GapListCatchesSlowAndOneFrameBirds) {
    ScratchDir dir;
    const std::vector<Frame> clip = slowAndFastClip();
    const Box fast = kFast;
    writePngs(dir / "in_%02d.png", clip);
    // With the scene-aware choice and the exposure match, each pair is chosen and matched
    // on its own: on this steady clip they change nothing.
    const struct {
        const char* gap;
        std::vector<std::string> more;
        bool slowRepaired;
    } cases[] = {{"", {}, true},
                 {"1", {}, false},
                 {"1,3", {}, true},
                 {"3,1", {}, true},
                 {"1,3", {"--max-marked", "30"}, true},
                 {"1,3", {"--match-exposure", "--max-marked", "30"}, true}};
    for (const auto& c : cases) {
        std::vector<std::string> args = {"in_%02d.png", "out/", "--overwrite", "--whole"};
        if (*c.gap != 0) args.insert(args.end(), {"--gap", c.gap});
        args.insert(args.end(), c.more.begin(), c.more.end());
        const ToolRun run = runTool(args, dir.path());
        ASSERT_EQ(run.exitCode, 0) << c.gap << ": " << run.errorText;
        const std::vector<Frame> out = readClip(dir / "out/in_%02d.png");
        ASSERT_EQ(out.size(), 9u);
        EXPECT_EQ(leftOver(out[4], fast), 0) << c.gap;
        for (int64_t n = 3; n <= 5; ++n) {
            if (c.slowRepaired) EXPECT_EQ(leftOver(out[size_t(n)], slowAt(n)), 0) << c.gap << " frame " << n;
            else EXPECT_GT(leftOver(out[size_t(n)], slowAt(n)), 0) << c.gap << " frame " << n;
        }
        // Away from the birds every byte is the input's.
        for (size_t n = 0; n < 9; ++n)
            for (int32_t y = 0; y < kH; ++y)
                for (int32_t x = 0; x < kW; ++x) {
                    if (nearBirds(n, x, y)) continue;
                    ASSERT_EQ(std::memcmp(pixelAt(out[n], x, y), pixelAt(clip[n], x, y), 3), 0)
                        << c.gap << " frame " << n << ": " << x << "," << y;
                }
    }
}

// The same clip at 16 bits (the 8-bit frames as high bytes, low bytes that differ from
// sample to sample): --gap 1,3 --whole decides on the high bytes and repairs at full depth,
// both birds in every frame, and every sample away from them is the input's.
TEST(CliWhole, GapListAndWholeOnDeepFrames) {
    ScratchDir dir;
    std::vector<Frame> clip;
    for (const Frame& eight : slowAndFastClip()) {
        Frame f;
        f.deep = true;
        f.resize(kW, kH);
        for (size_t i = 0; i < eight.pixels.size(); ++i)
            f.samples()[i] = uint16_t(eight.pixels[i] << 8 | ((uint32_t(i) * 2654435761u) >> 24));
        f.pts = eight.pts;
        clip.push_back(std::move(f));
    }
    writePngs(dir / "in_%02d.png", clip);
    const ToolRun run = runTool({"in_%02d.png", "out/", "--gap", "1,3", "--whole"}, dir.path());
    ASSERT_EQ(run.exitCode, 0) << run.errorText;
    EXPECT_NE(run.errorText.find("(16-bit)"), std::string::npos) << run.errorText;
    cli::MediaReader reader(dir / "out/in_%02d.png", {25, 1});
    reader.setDeep(true);
    std::vector<Frame> out;
    for (Frame f; reader.read(f);) out.push_back(f);
    ASSERT_EQ(out.size(), 9u);
    const Frame clean = background(kW, kH);
    for (size_t n = 0; n < 9; ++n)
        for (int32_t y = 0; y < kH; ++y)
            for (int32_t x = 0; x < kW; ++x) {
                ASSERT_TRUE(out[n].deep);
                const uint16_t* got = out[n].samples() + (size_t(y) * kW + size_t(x)) * 4;
                const uint16_t* in = clip[n].samples() + (size_t(y) * kW + size_t(x)) * 4;
                if (!nearBirds(n, x, y)) {
                    ASSERT_TRUE(std::equal(got, got + 3, in)) << n << ": " << x << "," << y;
                    continue;
                }
                uint8_t high[3];
                for (int c = 0; c < 3; ++c) high[c] = uint8_t(got[c] >> 8);
                EXPECT_TRUE(near(high, pixelAt(clean, x, y))) << n << ": " << x << "," << y;
            }
}

// A flag that flaps in place: a dark 2x4 patch at one spot in frames 3 and 5 and 3 px to
// the left of it in frame 4, and nowhere in the other frames. In frame 4 its colour lies
// within the search window of n +- 1 (the plug-in's detection leaves it) but not at its
// place there, so nothing overlaps: --whole alone keeps every byte, while the explicit pair
// of --gap 1,3, which finds the colour nowhere in n +- 3, repaints it.
TEST(CliWhole, OverlapPairLeavesWhatMovesBesideItself) {
    ScratchDir dir;
    std::vector<Frame> clip;
    for (int64_t n = 0; n < 9; ++n) {
        Frame f = background(kW, kH);
        if (n >= 3 && n <= 5) paintBlock(f, Box{n == 4 ? 27 : 30, 20, 2, 4});
        f.pts = n;
        clip.push_back(std::move(f));
    }
    writePngs(dir / "in_%02d.png", clip);
    auto changedPixels = [&](const std::vector<std::string>& options) {
        std::vector<std::string> args = {"in_%02d.png", "out/", "--overwrite"};
        args.insert(args.end(), options.begin(), options.end());
        const ToolRun run = runTool(args, dir.path());
        EXPECT_EQ(run.exitCode, 0) << run.errorText;
        const std::vector<Frame> out = readClip(dir / "out/in_%02d.png");
        EXPECT_EQ(out.size(), 9u);
        int changed = 0;
        for (size_t n = 0; n < out.size(); ++n)
            for (int32_t y = 0; y < kH; ++y)
                for (int32_t x = 0; x < kW; ++x) changed += std::memcmp(pixelAt(out[n], x, y), pixelAt(clip[n], x, y), 3) != 0;
        return changed;
    };
    EXPECT_GT(changedPixels({"--whole", "--gap", "1,3"}), 0) << "the fixture shows nothing";
    EXPECT_EQ(changedPixels({"--whole"}), 0);
}

// A camera that pans 2 px a frame over stripes 6 px wide (period 12), searched 2 px around:
// n +- 1 hold every colour within the search, while n +- 3, shifted by half the period, agree
// with each other and show the other stripe around the middle of each. That pair would mark
// a third of the frame: --whole leaves it out of such a frame and keeps every byte.
TEST(CliWhole, OverlapPairSitsOutAPan) {
    ScratchDir dir;
    constexpr int32_t w = 256, h = 96;
    std::vector<Frame> clip;
    for (int64_t n = 0; n < 9; ++n) {
        Frame f = background(w, h);
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) std::memset(at(f, x, y), (x + 2 * int32_t(n)) % 12 < 6 ? 30 : 220, 3);
        f.pts = n;
        clip.push_back(std::move(f));
    }
    writePngs(dir / "in_%02d.png", clip);
    const ToolRun run = runTool({"in_%02d.png", "out/", "--whole", "--search-radius", "2"}, dir.path());
    ASSERT_EQ(run.exitCode, 0) << run.errorText;
    const std::vector<Frame> out = readClip(dir / "out/in_%02d.png");
    ASSERT_EQ(out.size(), 9u);
    for (size_t n = 0; n < out.size(); ++n)
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x)
                ASSERT_EQ(std::memcmp(pixelAt(out[n], x, y), pixelAt(clip[n], x, y), 3), 0) << n << ": " << x << "," << y;
}

}  // namespace
}  // namespace zelquin::clitest
