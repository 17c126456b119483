// The options beyond the plug-in, end to end: region masks (--protect, --only), the frame
// gap (--gap), warnings for settings that cannot act, preview formats and output folders.

#include <gtest/gtest.h>
#include <zlib.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "CliTestSupport.h"

namespace fs = std::filesystem;

namespace zelquin::clitest {
namespace {

constexpr int32_t W = 64;
constexpr int32_t H = 48;

using Rgba = std::array<uint8_t, 4>;
using Rgba16 = std::array<uint16_t, 4>;

// A PNG in the given pixel format (GRAY8, YA8, RGB24, RGBA, or 16-bit GRAY16BE, YA16BE,
// RGBA64BE), the colour of each pixel from `paint` at 16 bits, so that the tool's own
// conversions are what reads it.
void writeDeepMaskPng(const std::string& path, int32_t width, int32_t height, AVPixelFormat format,
                      const std::function<Rgba16(int32_t x, int32_t y)>& paint) {
    const AVCodec* encoder = avcodec_find_encoder(AV_CODEC_ID_PNG);
    AVCodecContext* codec = avcodec_alloc_context3(encoder);
    codec->width = width;
    codec->height = height;
    codec->pix_fmt = format;
    codec->time_base = {1, 25};
    ASSERT_GE(avcodec_open2(codec, encoder, nullptr), 0);
    AVFrame* frame = av_frame_alloc();
    frame->width = width;
    frame->height = height;
    frame->format = format;
    ASSERT_GE(av_frame_get_buffer(frame, 0), 0);
    auto put16 = [](uint8_t* p, uint16_t v) { p[0] = uint8_t(v >> 8), p[1] = uint8_t(v); };
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) {
            const Rgba16 c = paint(x, y);
            uint8_t* row = frame->data[0] + y * frame->linesize[0];
            switch (format) {
                case AV_PIX_FMT_GRAY8: row[x] = uint8_t(c[0] >> 8); break;
                case AV_PIX_FMT_YA8: row[2 * x] = uint8_t(c[0] >> 8), row[2 * x + 1] = uint8_t(c[3] >> 8); break;
                case AV_PIX_FMT_RGB24:
                    for (int i = 0; i < 3; ++i) row[3 * x + i] = uint8_t(c[size_t(i)] >> 8);
                    break;
                case AV_PIX_FMT_GRAY16BE: put16(row + 2 * x, c[0]); break;
                case AV_PIX_FMT_YA16BE: put16(row + 4 * x, c[0]), put16(row + 4 * x + 2, c[3]); break;
                case AV_PIX_FMT_RGBA64BE:
                    for (int i = 0; i < 4; ++i) put16(row + 8 * x + 2 * i, c[size_t(i)]);
                    break;
                default:
                    for (int i = 0; i < 4; ++i) row[4 * x + i] = uint8_t(c[size_t(i)] >> 8);
                    break;
            }
        }
    AVPacket* packet = av_packet_alloc();
    ASSERT_GE(avcodec_send_frame(codec, frame), 0);
    ASSERT_GE(avcodec_receive_packet(codec, packet), 0);
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(packet->data), packet->size);
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&codec);
}

// The same with 8-bit colours (v stands for v * 257).
void writeMaskPng(const std::string& path, int32_t width, int32_t height, AVPixelFormat format,
                  const std::function<Rgba(int32_t x, int32_t y)>& paint) {
    writeDeepMaskPng(path, width, height, format, [&](int32_t x, int32_t y) {
        const Rgba c = paint(x, y);
        return Rgba16{uint16_t(c[0] * 257), uint16_t(c[1] * 257), uint16_t(c[2] * 257), uint16_t(c[3] * 257)};
    });
}

// A PNG signature and header chunk of the given size (16-bit RGBA), and nothing after it.
void writePngHeaderOnly(const std::string& path, uint32_t width, uint32_t height) {
    std::string chunk = "IHDR";
    for (const uint32_t v : {width, height})
        for (int shift = 24; shift >= 0; shift -= 8) chunk.push_back(char(v >> shift));
    chunk += std::string("\x10\x06\0\0\0", 5);  // 16 bits, RGBA, deflate, no filter, no interlace
    const uint32_t crc = uint32_t(crc32(0, reinterpret_cast<const Bytef*>(chunk.data()), uInt(chunk.size())));
    std::string png = "\x89PNG\r\n\x1a\n" + std::string("\0\0\0\x0d", 4) + chunk;
    for (int shift = 24; shift >= 0; shift -= 8) png.push_back(char(crc >> shift));
    std::ofstream(path, std::ios::binary) << png;
}

// A 3 x 3 dark block with its top-left corner at (x, y).
void paintBlock(Frame& f, Point at) {
    for (int32_t y = at.y; y < at.y + 3; ++y)
        for (int32_t x = at.x; x < at.x + 3; ++x) {
            uint8_t* p = f.pixels.data() + y * f.pitch() + 4 * x;
            p[0] = p[1] = p[2] = 20;
        }
}

std::vector<std::string> withArgs(std::vector<std::string> base, const std::vector<std::string>& more) {
    base.insert(base.end(), more.begin(), more.end());
    return base;
}

// --- Region masks -----------------------------------------------------------------------

// sceneClip(5) has its inner birds at (15, 19), (28, 36) and (41, 11): the rectangle
// x 24..35, y 32..43 holds the bird of frame 2 with its whole margin and nothing of the others.
bool inRectangle(int32_t x, int32_t y) { return x >= 24 && x <= 35 && y >= 32 && y <= 43; }

TEST(CliRegion, ProtectAndOnlyMasksInEveryFormatAndView) {
    ScratchDir dir;
    const auto clip = sceneClip(5);
    writeLosslessVideo(dir / "in.mkv", clip);
    ASSERT_TRUE(isBirdPixel(2, 28, 36, W, H) && !isBirdPixel(1, 28, 36, W, H));

    auto rect = [](uint8_t inside, uint8_t outside) {
        return [=](int32_t x, int32_t y) {
            const uint8_t v = inRectangle(x, y) ? inside : outside;
            return Rgba{v, v, v, 255};
        };
    };
    // A 16-bit grey level at the given opacity in the rectangle, transparent black outside.
    auto rect16 = [](uint16_t grey, uint16_t alpha) {
        return [=](int32_t x, int32_t y) {
            return inRectangle(x, y) ? Rgba16{grey, grey, grey, alpha} : Rgba16{0, 0, 0, 0};
        };
    };
    // White everywhere, opaque only in the rectangle: painted on a transparent layer.
    auto paintedOnTransparent = [](int32_t x, int32_t y) { return Rgba{255, 255, 255, uint8_t(inRectangle(x, y) ? 255 : 0)}; };
    struct Case {
        const char* name;
        std::function<void(const std::string&)> writeMask;
        std::vector<std::string> options;  // with the mask's name last
        std::set<int64_t> keptBirds;       // inner frames whose bird the repair leaves
    };
    const Case cases[] = {
        {"protect, grey PNG", [&](const std::string& p) { writeMaskPng(p, W, H, AV_PIX_FMT_GRAY8, rect(255, 0)); },
         {"--protect"}, {2}},
        {"only, grey PNG", [&](const std::string& p) { writeMaskPng(p, W, H, AV_PIX_FMT_GRAY8, rect(255, 0)); },
         {"--only"}, {1, 3}},
        {"protect, RGB PNG of half the size, scaled",
         [&](const std::string& p) {
             writeMaskPng(p, W / 2, H / 2, AV_PIX_FMT_RGB24, [&](int32_t x, int32_t y) { return rect(255, 0)(2 * x, 2 * y); });
         },
         {"--protect"}, {2}},
        {"protect, white on transparent RGBA",
         [&](const std::string& p) { writeMaskPng(p, W, H, AV_PIX_FMT_RGBA, paintedOnTransparent); }, {"--protect"}, {2}},
        {"protect, white on transparent grey and alpha",
         [&](const std::string& p) { writeMaskPng(p, W, H, AV_PIX_FMT_YA8, paintedOnTransparent); }, {"--protect"}, {2}},
        {"protect, grey 127 counts as black",
         [&](const std::string& p) { writeMaskPng(p, W, H, AV_PIX_FMT_GRAY8, rect(127, 0)); }, {"--protect"}, {}},
        {"protect, grey 128 counts as white",
         [&](const std::string& p) { writeMaskPng(p, W, H, AV_PIX_FMT_GRAY8, rect(128, 0)); }, {"--protect"}, {2}},
        {"only, coloured mask by its grey level",  // pure green is grey 149, pure blue 29
         [&](const std::string& p) {
             writeMaskPng(p, W, H, AV_PIX_FMT_RGB24,
                          [](int32_t x, int32_t y) { return inRectangle(x, y) ? Rgba{0, 255, 0, 255} : Rgba{0, 0, 255, 255}; });
         },
         {"--only"}, {1, 3}},
        // Orange is grey 152 and so white: the red weight (0.299) is not the blue one (0.114).
        {"protect, orange counts as white",
         [&](const std::string& p) {
             writeMaskPng(p, W, H, AV_PIX_FMT_RGB24,
                          [](int32_t x, int32_t y) { return inRectangle(x, y) ? Rgba{255, 128, 0, 255} : Rgba{0, 0, 0, 255}; });
         },
         {"--protect"}, {2}},
        // 16 bits: half is 32768 of 65535, which counts as white; 32767 is just below.
        {"protect, 16-bit grey 32767 counts as black",
         [&](const std::string& p) { writeDeepMaskPng(p, W, H, AV_PIX_FMT_GRAY16BE, rect16(32767, 65535)); },
         {"--protect"}, {}},
        {"protect, 16-bit grey 32768 counts as white",
         [&](const std::string& p) { writeDeepMaskPng(p, W, H, AV_PIX_FMT_GRAY16BE, rect16(32768, 65535)); },
         {"--protect"}, {2}},
        {"protect, 16-bit grey and alpha 32767 counts as black",
         [&](const std::string& p) { writeDeepMaskPng(p, W, H, AV_PIX_FMT_YA16BE, rect16(32767, 65535)); },
         {"--protect"}, {}},
        {"protect, 16-bit grey and alpha 32768 counts as white",
         [&](const std::string& p) { writeDeepMaskPng(p, W, H, AV_PIX_FMT_YA16BE, rect16(32768, 65535)); },
         {"--protect"}, {2}},
        {"protect, 16-bit white at opacity 32767 counts as black",
         [&](const std::string& p) { writeDeepMaskPng(p, W, H, AV_PIX_FMT_RGBA64BE, rect16(65535, 32767)); },
         {"--protect"}, {}},
        {"protect, 16-bit white at opacity 32768 counts as white",
         [&](const std::string& p) { writeDeepMaskPng(p, W, H, AV_PIX_FMT_RGBA64BE, rect16(65535, 32768)); },
         {"--protect"}, {2}},
        // Every view shows the protected bird as never detected: not painted, not ringed.
        {"protect, detected view", [&](const std::string& p) { writeMaskPng(p, W, H, AV_PIX_FMT_GRAY8, rect(255, 0)); },
         {"--view", "detected", "--protect"}, {2}},
        {"protect, outline view", [&](const std::string& p) { writeMaskPng(p, W, H, AV_PIX_FMT_GRAY8, rect(255, 0)); },
         {"--view", "outline", "--protect"}, {2}},
        {"protect, alpha view", [&](const std::string& p) { writeMaskPng(p, W, H, AV_PIX_FMT_GRAY8, rect(255, 0)); },
         {"--view", "alpha", "--protect"}, {2}},
    };
    const Frame sky = background(W, H);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.writeMask(dir / "mask.png");
        const bool repairView = c.options.size() == 1;
        const bool alphaView = c.options[0] == "--view" && c.options[1] == "alpha";
        Frame black = background(W, H);
        std::fill(black.pixels.begin(), black.pixels.end(), uint8_t(0));
        const ToolRun run = runTool(withArgs({"in.mkv", "out.mkv", "--codec", "ffv1", "--overwrite"},
                                             withArgs(c.options, {"mask.png"})),
                                    dir.path());
        ASSERT_EQ(run.exitCode, 0) << run.errorText;
        const auto out = readClip(dir / "out.mkv");
        ASSERT_EQ(out.size(), clip.size());
        for (int64_t n = 0; n < 5; ++n) {
            const bool kept = n == 0 || n == 4 || c.keptBirds.count(n) > 0;
            if (kept) {  // as if nothing had been detected: the weight view is black throughout
                EXPECT_TRUE(samePicture(out[size_t(n)], alphaView ? black : clip[size_t(n)])) << "frame " << n;
            } else if (repairView) {
                EXPECT_TRUE(samePicture(out[size_t(n)], sky)) << "frame " << n;
            } else {
                EXPECT_FALSE(samePicture(out[size_t(n)], alphaView ? black : clip[size_t(n)])) << "frame " << n;
            }
        }
    }

    // The preview's counts leave the protected bird out as well.
    writeMaskPng(dir / "mask.png", W, H, AV_PIX_FMT_GRAY8, rect(255, 0));
    for (const auto& [frame, counts] : {std::pair{"2", "0 pixels detected, 0 repaired"}, std::pair{"1", "9 pixels detected, 9 repaired"}}) {
        const ToolRun run = runTool({"in.mkv", "--preview", "p.png", "--overwrite", "--frame", frame, "--protect", "mask.png"},
                                    dir.path());
        ASSERT_EQ(run.exitCode, 0) << run.errorText;
        EXPECT_NE(run.errorText.find(counts), std::string::npos) << run.errorText;
    }
}

// A mask of another shape than the frames is stretched to fit them: one warning line says so,
// whichever views the run draws; a mask of the frames' shape at another size gets none.
TEST(CliRegion, MaskOfAnotherShapeIsStretchedWithOneWarning) {
    ScratchDir dir;
    writeLosslessVideo(dir / "in.mkv", sceneClip(3));
    auto white = [](int32_t, int32_t) { return Rgba{255, 255, 255, 255}; };
    const std::string warning = "has another shape than the frames";
    struct Case {
        int32_t width, height;
        std::vector<std::string> run;
        bool warns;
    };
    const Case cases[] = {
        {W / 2, H / 2, {"in.mkv", "out.mkv"}, false},
        {W, H / 2, {"in.mkv", "out.mkv"}, true},
        {W, H / 2, {"in.mkv", "--preview", "p.png", "--view", "all"}, true},
        // 201 x 150 against the frames' 4:3 is 0.5 % wider, 203 x 150 1.5 %.
        {201, 150, {"in.mkv", "out.mkv"}, false},
        {203, 150, {"in.mkv", "out.mkv"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " " + c.run[1]);
        writeMaskPng(dir / "mask.png", c.width, c.height, AV_PIX_FMT_GRAY8, white);
        const ToolRun run = runTool(withArgs(c.run, {"--overwrite", "--protect", "mask.png"}), dir.path());
        ASSERT_EQ(run.exitCode, 0) << run.errorText;
        const size_t at = run.errorText.find(warning);
        EXPECT_EQ(at != std::string::npos, c.warns) << run.errorText;
        if (at != std::string::npos) {
            EXPECT_EQ(run.errorText.find(warning, at + 1), std::string::npos) << "said twice: " << run.errorText;
        }
    }
}

TEST(CliRegion, UnreadableMasksAreRefused) {
    ScratchDir dir;
    writeLosslessVideo(dir / "in.mkv", sceneClip(3));
    std::ofstream(dir / "notes.png") << "not a picture";
    fs::create_directory(dir / "folder.png");
    // A PNG header of 16000 x 16000 16-bit RGBA (2 GB decoded) with no pixel data: refused
    // by its size before anything is decoded.
    writePngHeaderOnly(dir / "huge.png", 16000, 16000);
    const std::pair<const char*, const char*> cases[] = {
        {"missing.png", "cannot open the mask missing.png"},
        {"notes.png", "cannot decode the mask notes.png"},
        {"folder.png", "the mask folder.png is a folder"},
        {"huge.png", "the mask huge.png is 16000x16000, larger than a mask may be (64 megapixels"},
    };
    for (const auto& [mask, message] : cases) {
        SCOPED_TRACE(mask);
        const ToolRun run = runTool({"in.mkv", "out.mkv", "--protect", mask}, dir.path());
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_NE(run.errorText.find(message), std::string::npos) << run.errorText;
        EXPECT_FALSE(exists(dir / "out.mkv"));
    }
}

TEST(CliRegion, AMaskIsTheFileItNames) {
    // No image-number pattern: "m%d.png" is that file, and "m1.png" beside it is not read.
    ScratchDir dir;
    const auto clip = sceneClip(5);
    writeLosslessVideo(dir / "in.mkv", clip);
    writeMaskPng(dir / "m%d.png", W, H, AV_PIX_FMT_GRAY8, [](int32_t x, int32_t y) {
        const uint8_t v = inRectangle(x, y) ? 255 : 0;
        return Rgba{v, v, v, 255};
    });
    writeMaskPng(dir / "m1.png", W, H, AV_PIX_FMT_GRAY8, [](int32_t, int32_t) { return Rgba{0, 0, 0, 255}; });
    const ToolRun run = runTool({"in.mkv", "out.mkv", "--codec", "ffv1", "--protect", "m%d.png"}, dir.path());
    ASSERT_EQ(run.exitCode, 0) << run.errorText;
    const auto out = readClip(dir / "out.mkv");
    ASSERT_EQ(out.size(), clip.size());
    EXPECT_TRUE(samePicture(out[2], clip[2])) << "the bird under the mask of m%d.png was repaired";
    EXPECT_TRUE(samePicture(out[1], background(W, H)));
}

// --- The frame gap ----------------------------------------------------------------------

// Objects of a 7-frame clip: one that stays two frames (2 and 3) and single-frame ones at the
// clip's ends, each more than the search radius and margin away from the others.
struct Object {
    Point at;
    std::set<int64_t> frames;
};
const Object kObjects[] = {
    {{10, 10}, {2, 3}},  // lingers
    {{40, 10}, {0}},     // the first frame is its own previous frame: always kept
    {{10, 34}, {1}},
    {{40, 34}, {5}},
    {{25, 22}, {6}},     // the last frame is its own next frame: always kept
};

Frame lingerFrame(int64_t n) {
    Frame f = background(W, H);
    for (const Object& o : kObjects)
        if (o.frames.count(n)) paintBlock(f, o.at);
    return f;
}

TEST(CliGap, ObjectsThatStayUpToKFramesAreCaughtAndTheEndsClamp) {
    ScratchDir dir;
    std::vector<Frame> clip;
    for (int64_t n = 0; n < 7; ++n) clip.push_back(lingerFrame(n));
    writeLosslessVideo(dir / "in.mkv", clip);
    writePngs(dir / "p%02d.png", clip);
    struct Case {
        std::vector<std::string> options;
        const char* input;
        std::set<const Object*> kept;  // the objects that stay in the output
    };
    const Object* linger = &kObjects[0];
    const Object* first = &kObjects[1];
    const Object* last = &kObjects[4];
    const Case cases[] = {
        {{}, "in.mkv", {linger, first, last}},               // the plug-in: the lingering object is in a neighbour
        {{"--gap", "1"}, "in.mkv", {linger, first, last}},
        {{"--gap", "2"}, "in.mkv", {first, last}},           // frames 0 and 4, 1 and 5 hold sky there
        {{"--gap", "2"}, "p%02d.png", {first, last}},        // photos as well
        {{"--gap", "3"}, "in.mkv", {first, last}},           // frame 2 uses 0 (clamped) and 5
        {{"--gap", "100"}, "in.mkv", {first, last}},         // every frame uses the first and the last
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.options) + " " + c.input);
        const ToolRun run =
            runTool(withArgs({c.input, "out.mkv", "--codec", "ffv1", "--overwrite"}, c.options), dir.path());
        ASSERT_EQ(run.exitCode, 0) << run.errorText;
        const auto out = readClip(dir / "out.mkv");
        ASSERT_EQ(out.size(), clip.size());
        for (int64_t n = 0; n < 7; ++n) {
            Frame expected = background(W, H);
            for (const Object* o : c.kept)
                if (o->frames.count(n)) paintBlock(expected, o->at);
            EXPECT_TRUE(samePicture(out[size_t(n)], expected)) << "frame " << n;
        }
    }
    // The preview reaches the frames K away as well.
    const ToolRun run = runTool({"in.mkv", "--preview", "p.png", "--frame", "2", "--gap", "2"}, dir.path());
    ASSERT_EQ(run.exitCode, 0) << run.errorText;
    EXPECT_TRUE(samePicture(readClip(dir / "p.png").at(0), background(W, H)));
    EXPECT_NE(run.errorText.find("9 pixels detected"), std::string::npos) << run.errorText;
}

TEST(CliGap, RepairsFromTheAverageOfTheFramesKAway) {
    // The sky brightens by 0, 1, 4, 9, 16 levels: frames 0 and 4 average to +8, frames 1 and
    // 3 to +5, so the repaired bird of frame 2 shows which pair it came from.
    ScratchDir dir;
    std::vector<Frame> clip;
    const int levels[] = {0, 1, 4, 9, 16};
    for (int64_t n = 0; n < 5; ++n) {
        Frame f = background(W, H);
        for (size_t i = 0; i < f.pixels.size(); ++i)
            if (i % 4 != 3) f.pixels[i] = uint8_t(f.pixels[i] + levels[n]);
        if (n == 2) paintBlock(f, {30, 20});
        clip.push_back(f);
    }
    writeLosslessVideo(dir / "in.mkv", clip);
    for (const auto& [gap, lift] : {std::pair{"1", 5}, std::pair{"2", 8}}) {
        SCOPED_TRACE(gap);
        const ToolRun run = runTool({"in.mkv", "out.mkv", "--codec", "ffv1", "--overwrite", "--gap", gap}, dir.path());
        ASSERT_EQ(run.exitCode, 0) << run.errorText;
        const Frame out = readClip(dir / "out.mkv").at(2);
        const Frame plain = background(W, H);
        const uint8_t* sky = pixelAt(plain, 31, 21);
        const uint8_t* repaired = pixelAt(out, 31, 21);
        for (int c = 0; c < 3; ++c) EXPECT_EQ(int(repaired[c]), sky[c] + lift) << "channel " << c;
    }
}

// --- The module path is untouched, and the engine path agrees with it --------------------

TEST(CliEnginePath, NeutralOptionsGiveThePluginsBytes) {
    // Noise, lingering and single-frame objects: a mask that protects nothing, or keeps to the
    // whole frame, runs the engine directly and must give every byte the plug-in gives.
    ScratchDir dir;
    std::vector<Frame> clip;
    uint32_t seed = 12345;
    for (int64_t n = 0; n < 7; ++n) {
        Frame f = lingerFrame(n);
        paintBlock(f, birdAt(n, W, H));
        for (size_t i = 0; i < f.pixels.size(); ++i) {
            seed = seed * 1664525u + 1013904223u;
            if (i % 4 != 3 && f.pixels[i] > 20) f.pixels[i] = uint8_t(f.pixels[i] + int(seed >> 29) - 3);
        }
        clip.push_back(f);
    }
    writeLosslessVideo(dir / "in.mkv", clip);
    writeMaskPng(dir / "black.png", 7, 5, AV_PIX_FMT_GRAY8, [](int32_t, int32_t) { return Rgba{0, 0, 0, 255}; });
    writeMaskPng(dir / "white.png", W, H, AV_PIX_FMT_GRAY8, [](int32_t, int32_t) { return Rgba{255, 255, 255, 255}; });
    // A negative search radius leaves the same-place test against the previous frame alone
    // deciding, so the neighbours' order shows.
    const std::pair<const char*, std::vector<std::string>> runs[] = {
        {"none", {}}, {"detected", {}}, {"alpha", {}}, {"outline", {}}, {"none", {"--search-radius", "-1"}}};
    for (const auto& [view, settings] : runs) {
        SCOPED_TRACE(testing::PrintToString(settings) + view);
        const std::vector<std::string> base =
            withArgs({"in.mkv", "--codec", "ffv1", "--overwrite", "--view", view}, settings);
        ASSERT_EQ(runTool(withArgs(base, {"plugin.mkv"}), dir.path()).exitCode, 0);
        const auto plugin = readClip(dir / "plugin.mkv");
        ASSERT_EQ(plugin.size(), clip.size());
        EXPECT_FALSE(samePicture(plugin[3], clip[3])) << "the fixture changes something";
        for (const auto& extra : {std::vector<std::string>{"--protect", "black.png"},
                                  std::vector<std::string>{"--only", "white.png"}}) {
            SCOPED_TRACE(extra[0]);
            ASSERT_EQ(runTool(withArgs(withArgs(base, extra), {"engine.mkv"}), dir.path()).exitCode, 0);
            const auto engine = readClip(dir / "engine.mkv");
            ASSERT_EQ(engine.size(), plugin.size());
            for (size_t n = 0; n < engine.size(); ++n) EXPECT_TRUE(samePicture(engine[n], plugin[n])) << "frame " << n;
        }
    }
}

// --- Warnings ---------------------------------------------------------------------------

TEST(CliWarnings, SettingsThatCannotActAreNamedAndTheRunGoesOn) {
    ScratchDir dir;
    writeLosslessVideo(dir / "in.mkv", sceneClip(3));
    writePngs(dir / "p%d.png", sceneClip(3));
    struct Case {
        std::vector<std::string> args;
        const char* warning;  // nullptr: no warning at all
    };
    const Case cases[] = {
        {{"in.mkv", "o.mkv"}, nullptr},
        {{"in.mkv", "o.mkv", "--threshold", "7.2451797"}, "--threshold 7.2451797 marks nothing"},
        {{"in.mkv", "o.mkv", "--threshold", "7.2451792"}, nullptr},  // still marks (thresholdSq 961)
        {{"in.mkv", "o.mkv", "--threshold", "-10"}, "--threshold -10 marks nothing: from 7.2451797 percent on every colour counts as found (the sign is ignored)"},
        {{"in.mkv", "o.mkv", "--threshold", "-3"}, "--threshold -3 acts as 3: the sign is ignored"},
        {{"in.mkv", "o.mkv", "--threshold", "0.22641185"}, "--threshold 0.22641185 acts as 0: only a pixel's exact colour counts as found"},
        {{"in.mkv", "o.mkv", "--threshold", "0.22641186"}, nullptr},
        {{"in.mkv", "o.mkv", "--search-radius", "-1"}, "--search-radius -1 searches nothing"},
        {{"in.mkv", "o.mkv", "--search-radius", "-0.5"}, nullptr},  // truncated to 0: the pixel's own place
        {{"in.mkv", "o.mkv", "--fps", "30"}, "--fps sets the frame rate of photo sequences; the video in.mkv keeps"},
        {{"p%d.png", "o.mkv", "--fps", "30"}, nullptr},
        {{"p%d.png", "--preview", "o.png", "--fps", "30"}, "--fps does nothing for a preview"},
        {{"p%d.png", "--preview", "o.png", "--depth", "16"}, "--depth 16 does nothing for a preview"},
        {{"p%d.png", "--preview", "o.png", "--depth", "8"}, nullptr},
        {{"in.mkv", "o.mkv", "--quiet", "--threshold", "8"}, "--threshold 8 marks nothing"},  // --quiet keeps warnings
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        const ToolRun run = runTool(withArgs(c.args, {"--overwrite"}), dir.path());
        EXPECT_EQ(run.exitCode, 0) << run.errorText;
        if (c.warning) {
            EXPECT_NE(run.errorText.find(std::string("zelquin: warning: ") + c.warning), std::string::npos) << run.errorText;
            const size_t first = run.errorText.find("warning:");
            EXPECT_EQ(run.errorText.find("warning:", first + 1), std::string::npos) << "one warning: " << run.errorText;
        } else {
            EXPECT_EQ(run.errorText.find("warning"), std::string::npos) << run.errorText;
        }
    }
}

// --- Preview formats and output folders --------------------------------------------------

TEST(CliPreview, AnyStillFormatFFmpegWrites) {
    ScratchDir dir;
    writeLosslessVideo(dir / "in.mkv", sceneClip(3));
    for (const char* name : {"p.png", "p.bmp", "p.ppm", "p.tga", "p.tif"}) {
        SCOPED_TRACE(name);
        const ToolRun run = runTool({"in.mkv", "--preview", name, "--frame", "1"}, dir.path());
        ASSERT_EQ(run.exitCode, 0) << run.errorText;
        EXPECT_TRUE(samePicture(readClip(dir / name).at(0), background(W, H)));
    }
    const ToolRun jpeg = runTool({"in.mkv", "--preview", "p.jpeg", "--frame", "1"}, dir.path());
    ASSERT_EQ(jpeg.exitCode, 0) << jpeg.errorText;
    EXPECT_EQ(readClip(dir / "p.jpeg").at(0).width, W);
    for (const char* name : {"p.xyz", "p.mkv"}) {
        const ToolRun run = runTool({"in.mkv", "--preview", name}, dir.path());
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_NE(run.errorText.find("the preview must be a still image FFmpeg writes"), std::string::npos)
            << run.errorText;
    }
}

TEST(CliOutputFolders, MissingFoldersOnTheWayAreMadeForEveryKindOfOutput) {
    ScratchDir dir;
    const auto clip = sceneClip(3);
    writeLosslessVideo(dir / "in.mkv", clip);
    const std::pair<std::vector<std::string>, const char*> runs[] = {
        {{"in.mkv", "a/b/out.mkv", "--codec", "ffv1"}, "a/b/out.mkv"},
        {{"in.mkv", "c/d/f_%03d.png"}, "c/d/f_001.png"},
        {{"in.mkv", "e/f/"}, "e/f/frame_000001.png"},
        {{"in.mkv", "--preview", "g/h/p.png", "--frame", "1"}, "g/h/p.png"},
    };
    for (const auto& [args, made] : runs) {
        SCOPED_TRACE(made);
        const ToolRun run = runTool(args, dir.path());
        ASSERT_EQ(run.exitCode, 0) << run.errorText;
        EXPECT_TRUE(exists(dir / made));
    }
    EXPECT_TRUE(samePicture(readClip(dir / "a/b/out.mkv").at(1), background(W, H)));
}

}  // namespace
}  // namespace zelquin::clitest
