// Full quality in and out: 16-bit photo sequences repaired at full depth by the plug-in's
// decisions (with --gap, the region masks and any thread count too), the depth each output
// format holds read back with FFmpeg, and the colour tags of a video carried over.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <exiv2/exiv2.hpp>

#include "CliTestSupport.h"
#include "input/MediaReader.h"
#include "EngineLevel.h"
#include "output/ImageWriter.h"
#include "output/VideoWriter.h"
#include "ProcessFrame.h"

namespace zelquin::clitest {
namespace {

constexpr int32_t W = 64;
constexpr int32_t H = 48;

std::string lowerExtensionOf(const std::string& name) { return name.substr(name.rfind('.')); }

// The scene at 16 bits: the 8-bit scene as high bytes, a different low byte in every sample.
Frame deepSceneFrame(int64_t n) {
    const Frame eight = sceneFrame(n, W, H);
    Frame f;
    f.deep = true;
    f.resize(W, H);
    for (size_t i = 0; i < eight.pixels.size(); ++i)
        f.samples()[i] = uint16_t(eight.pixels[i] << 8 | (((uint32_t(i) ^ uint32_t(n) << 20) * 2654435761u) >> 24));
    f.pts = n;
    return f;
}

std::vector<Frame> readDeepClip(const std::string& path) {
    cli::MediaReader reader(path, {25, 1});
    reader.setDeep(true);
    std::vector<Frame> frames;
    Frame f;
    while (reader.read(f)) frames.push_back(f);
    return frames;
}

// The rule, stated plainly: the reference level's weights on the high-byte frames of
// current, previous and next (`gap` frames away, clamped to the clip), with the options'
// region; weight 0 keeps the samples, any other gives
// trunc(((float((p + n) / 2) - float(c)) * w) + float(c)) in each channel.
Frame expectedFrame(const std::vector<Frame>& clip, size_t n, size_t gap = 1, const FrameOptions& options = {}) {
    const Frame* t[3] = {&clip[n], &clip[n < gap ? 0 : n - gap], &clip[std::min(n + gap, clip.size() - 1)]};
    std::vector<uint8_t> high[3];
    for (int k = 0; k < 3; ++k)
        for (size_t i = 0; i < t[k]->pixels.size() / 2; ++i) high[k].push_back(uint8_t(t[k]->samples()[i] >> 8));
    Frame out = clip[n];
    if (clip.size() < 2) return out;
    repairWeightRows(FilterSettings{}, FrameTriple{high[0].data(), high[1].data(), high[2].data(), W * 4, W, H}, options,
                     [&](int32_t y, const float* weights) {
                         for (int32_t x = 0; x < W; ++x) {
                             if (weights[x] == 0.0f) continue;
                             for (int c = 0; c < 3; ++c) {
                                 const size_t i = (size_t(y) * W + x) * 4 + c;
                                 const int32_t p = t[1]->samples()[i], q = t[2]->samples()[i], cur = t[0]->samples()[i];
                                 const float avg = float((p + q) / 2);
                                 out.samples()[i] = uint16_t(int32_t(((avg - float(cur)) * weights[x]) + float(cur)));
                             }
                         }
                     },
                     EngineLevel::Reference);
    return out;
}

struct StreamFacts {
    std::string pixelFormat;
    AVColorPrimaries primaries = AVCOL_PRI_UNSPECIFIED;
    AVColorTransferCharacteristic transfer = AVCOL_TRC_UNSPECIFIED;
    AVColorSpace matrix = AVCOL_SPC_UNSPECIFIED;
    AVColorRange range = AVCOL_RANGE_UNSPECIFIED;
};

// What FFmpeg reads from the file's video stream.
StreamFacts probe(const std::string& path) {
    AVFormatContext* format = nullptr;
    StreamFacts facts;
    if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0) return facts;
    avformat_find_stream_info(format, nullptr);
    const int stream = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (stream >= 0) {
        const AVCodecParameters* par = format->streams[stream]->codecpar;
        const char* name = av_get_pix_fmt_name(AVPixelFormat(par->format));
        facts = {name ? name : "?", par->color_primaries, par->color_trc, par->color_space, par->color_range};
    }
    avformat_close_input(&format);
    return facts;
}

class CliDeepSequence : public ::testing::TestWithParam<const char*> {};

// A 16-bit photo sequence into 16-bit outputs: every sample is the rule's, so the pixels the
// plug-in leaves alone keep their input samples exactly, and the birds are blended at full
// depth.
TEST_P(CliDeepSequence, KeepsUntouchedSamplesAndBlendsByTheRule) {
    const std::string output = GetParam();
    ScratchDir dir;
    std::vector<Frame> clip;
    for (int64_t n = 0; n < 5; ++n) clip.push_back(deepSceneFrame(n));
    writePngs(dir / "in_%02d.png", clip);
    ASSERT_EQ(probe(dir / "in_00.png").pixelFormat, "rgb48be");
    const std::vector<Frame> in = readDeepClip(dir / "in_%02d.png");
    ASSERT_EQ(in.size(), clip.size());
    ASSERT_TRUE(samePicture(in[2], clip[2])) << "16-bit PNG written and read sample for sample";

    std::vector<std::string> args = {"in_%02d.png", output};
    if (output == "out.mkv") args.insert(args.end(), {"--codec", "ffv1"});
    const ToolRun run = runTool(args, dir.path());
    ASSERT_EQ(run.exitCode, 0) << run.errorText;
    EXPECT_NE(run.errorText.find("(16-bit)"), std::string::npos) << run.errorText;
    const std::string read = output.back() == '/' ? output + "in_%02d.png" : output;
    const std::vector<Frame> out = readDeepClip(dir / read);
    ASSERT_EQ(out.size(), clip.size());
    int64_t untouched = 0, repaired = 0;
    for (size_t n = 0; n < clip.size(); ++n) {
        const Frame expected = expectedFrame(clip, n);
        ASSERT_TRUE(samePicture(out[n], expected)) << output << " frame " << n;
        const int64_t changed = cli::countChangedPixels(expected, clip[n]);
        repaired += changed;
        untouched += W * H - changed;
    }
    EXPECT_GE(repaired, 3 * 9);  // each inner frame's bird at least
    EXPECT_GT(untouched, 4 * W * H);
}

INSTANTIATE_TEST_SUITE_P(Outputs, CliDeepSequence, ::testing::Values("out/", "tif/f_%03d.tif", "out.mkv"),
                         [](const auto& info) { return std::string(1, "PTF"[info.index]); });

struct DepthCase {
    const char* name;
    bool deepInput;
    std::vector<std::string> options;
    const char* output;
    const char* pixelFormat;  // of the output, read back
    const char* summary;
    const char* warning;      // the depth warning said before the first frame, nullptr for none
};

// What each output holds, and what the summary says was written.
TEST(CliDepth, EachOutputKeepsTheDepthItsFormatHolds) {
    const char* fewerThanInput = "bits a sample, the most its format holds here (the input has 16)";
    const char* fewerThanAsked = "bits a sample, the most its format holds here (--depth 16 asks for 16)";
    const DepthCase cases[] = {
        {"16-bit into H.265", true, {}, "out.mp4", "yuv420p10le", "(10-bit)", fewerThanInput},
        // FFmpeg reads ProRes 4444 (10-bit) at 12 bits.
        {"16-bit into ProRes", true, {"--codec", "prores_ks"}, "out.mov", "yuv444p12le", "(10-bit)", fewerThanInput},
        {"16-bit into H.264, picked", true, {"--codec", "libx264"}, "out.mp4", "yuv420p", "(8-bit)", fewerThanInput},
        {"16-bit into JPEG", true, {}, "j/f_%02d.jpg", "yuvj444p", "(8-bit)", fewerThanInput},
        {"16-bit into FFV1", true, {"--codec", "ffv1"}, "out.mkv", "gbrp16le", "(16-bit)", nullptr},
        {"16-bit, --depth 8", true, {"--depth", "8"}, "p/f_%02d.png", "rgb24", "(8-bit)", nullptr},
        {"8-bit stays 8-bit", false, {}, "p/f_%02d.png", "rgb24", "(8-bit)", nullptr},
        {"8-bit, --depth 16", false, {"--depth", "16"}, "p/f_%02d.png", "rgb48be", "(16-bit)", nullptr},
        {"8-bit, --depth 16 into AVI", false, {"--depth", "16"}, "out.avi", "yuv420p", "(8-bit)", fewerThanAsked},
        {"8-bit, --depth 16 into JPEG", false, {"--depth", "16"}, "j/f_%02d.jpg", "yuvj444p", "(8-bit)", fewerThanAsked},
        {"8-bit, --depth 16 into H.265", false, {"--depth", "16"}, "out.mkv", "yuv420p10le", "(10-bit)", fewerThanAsked},
        {"8-bit into GIF", false, {}, "out.gif", "bgra", "(256 colours)", nullptr},
    };
    for (const DepthCase& c : cases) {
        ScratchDir dir;
        std::vector<Frame> clip;
        for (int64_t n = 0; n < 3; ++n) clip.push_back(c.deepInput ? deepSceneFrame(n) : sceneFrame(n, W, H));
        writePngs(dir / "in_%02d.png", clip);
        std::vector<std::string> args = {"in_%02d.png", c.output};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const ToolRun run = runTool(args, dir.path());
        ASSERT_EQ(run.exitCode, 0) << c.name << ": " << run.errorText;
        EXPECT_NE(run.errorText.find(c.summary), std::string::npos) << c.name << ": " << run.errorText;
        const std::string first = std::strchr(c.output, '%') ? std::string(c.output).replace(std::string(c.output).find("%02d"), 4, "00")
                                                               : std::string(c.output);
        EXPECT_EQ(probe(dir / first).pixelFormat, c.pixelFormat) << c.name;
        // Said once, before the summary; nothing when the depth is kept.
        const size_t warned = run.errorText.find("warning: " + std::string(c.output) + " is written at ");
        if (c.warning) {
            EXPECT_NE(warned, std::string::npos) << c.name << ": " << run.errorText;
            EXPECT_NE(run.errorText.find(c.warning), std::string::npos) << c.name << ": " << run.errorText;
            EXPECT_LT(warned, run.errorText.find(c.summary)) << c.name;
        } else {
            EXPECT_EQ(run.errorText.find("warning"), std::string::npos) << c.name << ": " << run.errorText;
        }
    }
}

// Deep frames below libx265's 16 pixels a side: the default video encoder takes them at
// 8 bits and says so; libx265 asked for by name is refused with what works instead.
TEST(CliDepth, DeepFramesTooSmallForH265) {
    ScratchDir dir;
    for (const auto& [width, height] : {std::pair{15, 15}, {17, 9}, {64, 1}, {1, 1}}) {
        const std::string size = std::to_string(width) + "x" + std::to_string(height);
        std::vector<Frame> clip(3);
        for (size_t n = 0; n < clip.size(); ++n) {
            clip[n].deep = true;
            clip[n].resize(width, height);
            for (size_t i = 0; i < clip[n].pixels.size() / 2; ++i) clip[n].samples()[i] = uint16_t(i * 2654435761u + n);
        }
        writePngs(dir / ("t" + size + "_%d.png"), clip);
        for (const std::string output : {"out.mp4", "out.mkv", "out.mov"}) {
            SCOPED_TRACE(size + " into " + output);
            const ToolRun run = runTool({"t" + size + "_%d.png", output, "--overwrite"}, dir.path());
            ASSERT_EQ(run.exitCode, 0) << run.errorText;
            EXPECT_NE(run.errorText.find("is written at 8 bits a sample"), std::string::npos) << run.errorText;
            const std::vector<Frame> out = readClip(dir / output);
            ASSERT_EQ(out.size(), clip.size());
            EXPECT_EQ(out[0].width, width);
            EXPECT_EQ(out[0].height, height);
        }
        const ToolRun named = runTool({"t" + size + "_%d.png", "named.mkv", "--codec", "libx265"}, dir.path());
        EXPECT_EQ(named.exitCode, 1);
        EXPECT_NE(named.errorText.find("libx265 cannot encode frames smaller than 16x16 (these are " + size +
                                       "): leave --codec out for H.264 (8-bit), or write --codec ffv1 into .mkv"),
                  std::string::npos)
            << named.errorText;
        EXPECT_FALSE(exists(dir / "named.mkv"));
    }
}

// --depth 8 on 16-bit input decides on the high bytes, like the deep run: the same pixels
// change, and an untouched pixel is its samples' high bytes.
TEST(CliDepth, EightBitOutputOfDeepInputIsTheHighBytesRepaired) {
    ScratchDir dir;
    std::vector<Frame> clip;
    for (int64_t n = 0; n < 3; ++n) clip.push_back(deepSceneFrame(n));
    writePngs(dir / "in_%02d.png", clip);
    const ToolRun run = runTool({"in_%02d.png", "out/", "--depth", "8"}, dir.path());
    ASSERT_EQ(run.exitCode, 0) << run.errorText;
    const std::vector<Frame> out = readClip(dir / "out/in_%02d.png");
    ASSERT_EQ(out.size(), 3u);
    const Frame sky = background(W, H);
    EXPECT_TRUE(samePicture(out[1], sky));  // the plug-in's result on the 8-bit scene
    EXPECT_TRUE(samePicture(out[0], sceneFrame(0, W, H)));
}

struct DeepOptionsCase {
    const char* name;
    std::vector<std::string> options;
    size_t gap;
    RegionMode region;  // of the mask over frame 2's bird
    const char* output;
};

// The options beyond the plug-in and the threaded stages act on deep frames as on 8-bit
// ones: every sample is the rule's with the neighbours --gap frames away and the region's
// pixels dropped, for any thread count, into sequences and video alike.
TEST(CliDepth, GapRegionAndThreadsApplyAtFullDepth) {
    ScratchDir dir;
    std::vector<Frame> clip;
    for (int64_t n = 0; n < 5; ++n) clip.push_back(deepSceneFrame(n));
    writePngs(dir / "in_%02d.png", clip);
    // White over frame 2's bird and its margin (x 24..35, y 32..43), black elsewhere.
    ASSERT_TRUE(isBirdPixel(2, 28, 36, W, H));
    Frame mask;
    mask.resize(W, H);
    std::vector<uint8_t> region(size_t(W) * H);
    for (int32_t y = 0; y < H; ++y)
        for (int32_t x = 0; x < W; ++x) {
            const bool inside = x >= 24 && x <= 35 && y >= 32 && y <= 43;
            region[size_t(y) * W + x] = inside;
            std::fill_n(mask.pixels.begin() + (size_t(y) * W + x) * 4, 4, uint8_t(inside ? 255 : 0));
        }
    writePngs(dir / "mask.png", {mask});

    const DeepOptionsCase cases[] = {
        {"--gap 2", {"--gap", "2"}, 2, RegionMode::Everywhere, "seq/"},
        {"--protect", {"--protect", "mask.png"}, 1, RegionMode::Protect, "seq/"},
        {"--only --gap 2 into FFV1", {"--only", "mask.png", "--gap", "2", "--codec", "ffv1"}, 2, RegionMode::Only,
         "out.mkv"},
        {"plain into FFV1", {"--codec", "ffv1"}, 1, RegionMode::Everywhere, "out.mkv"},
    };
    for (const DeepOptionsCase& c : cases) {
        FrameOptions options;
        if (c.region != RegionMode::Everywhere) {
            options.region = region.data();
            options.regionMode = c.region;
        }
        int64_t optionsActed = 0;
        std::vector<Frame> expected;
        for (size_t n = 0; n < clip.size(); ++n) {
            expected.push_back(expectedFrame(clip, n, c.gap, options));
            optionsActed += cli::countChangedPixels(expected.back(), expectedFrame(clip, n));
        }
        if (c.gap != 1 || c.region != RegionMode::Everywhere) {
            EXPECT_GT(optionsActed, 0) << c.name;
        }
        for (const char* threads : {"1", "3"}) {
            const std::string name = std::string(c.name) + ", --threads " + threads;
            std::vector<std::string> args = {"in_%02d.png", c.output, "--overwrite", "--threads", threads};
            args.insert(args.end(), c.options.begin(), c.options.end());
            const ToolRun run = runTool(args, dir.path());
            ASSERT_EQ(run.exitCode, 0) << name << ": " << run.errorText;
            EXPECT_NE(run.errorText.find("(16-bit)"), std::string::npos) << name << ": " << run.errorText;
            const std::string read = c.output[std::strlen(c.output) - 1] == '/' ? std::string(c.output) + "in_%02d.png"
                                                                              : std::string(c.output);
            const std::vector<Frame> out = readDeepClip(dir / read);
            ASSERT_EQ(out.size(), clip.size()) << name;
            for (size_t n = 0; n < clip.size(); ++n)
                EXPECT_TRUE(samePicture(out[n], expected[n])) << name << " frame " << n;
        }
    }
}

// A deep view on one engine over several frames: frame 1's dark bird is painted red, and
// frame 2, where nothing is detected, keeps every sample (the mask rows the fast path leaves
// unwritten for it still hold frame 1's bird, and are not its mask).
TEST(CliDepth, DetectedViewAfterAFrameWithDetectionsPaintsOnlyItsOwn) {
    ScratchDir dir;
    std::vector<Frame> clip(4);
    for (size_t n = 0; n < clip.size(); ++n) {
        clip[n].deep = true;
        clip[n].resize(W, H);
        for (int32_t y = 0; y < H; ++y)
            for (int32_t x = 0; x < W; ++x) {
                uint16_t* p = clip[n].samples() + (size_t(y) * W + size_t(x)) * 4;
                const bool bird = n == 1 && x >= 30 && x < 33 && y >= 20 && y < 23;
                const uint16_t sky[3] = {uint16_t(40000 + 90 * y), uint16_t(30000 + 70 * x), uint16_t(20000 + 13 * n)};
                for (int c = 0; c < 3; ++c) p[c] = bird ? uint16_t(3000) : sky[c];
                p[3] = 0xFFFF;
            }
    }
    writePngs(dir / "sky_%d.png", clip);
    const ToolRun run = runTool({"sky_%d.png", "view/", "--view", "detected", "--threads", "1"}, dir.path());
    ASSERT_EQ(run.exitCode, 0) << run.errorText;
    const std::vector<Frame> out = readDeepClip(dir / "view/sky_%d.png");
    ASSERT_EQ(out.size(), clip.size());
    EXPECT_GT(cli::countChangedPixels(out[1], clip[1]), 0) << "frame 1's bird is drawn";
    for (const size_t n : {0, 2, 3}) EXPECT_TRUE(samePicture(out[n], clip[n])) << "frame " << n << " keeps its sky";
}

struct TagCase {
    const char* name;
    cli::ColourTags tags;
    const char* codec;
    bool deep;
};

// A tagged video keeps its tags, and the round trip through RGB uses them: the sky comes
// back as it went in (a wrong matrix or range would shift its colours by several levels).
TEST(CliColour, VideoTagsGoToTheOutputAndTheConversionUsesThem) {
    const TagCase cases[] = {
        {"BT.601, limited", {AVCOL_PRI_SMPTE170M, AVCOL_TRC_SMPTE170M, AVCOL_SPC_SMPTE170M, AVCOL_RANGE_MPEG},
         "libx264", false},
        {"BT.2020 PQ, full, 10-bit", {AVCOL_PRI_BT2020, AVCOL_TRC_SMPTE2084, AVCOL_SPC_BT2020_NCL, AVCOL_RANGE_JPEG},
         "libx265", true},
    };
    for (const TagCase& c : cases) {
        ScratchDir dir;
        cli::ClipInfo info;
        info.width = W;
        info.height = H;
        info.frameRate = {10, 1};
        info.timeBase = {1, 10};
        info.yuvSource = true;
        info.colour = c.tags;
        cli::EncoderOptions encoder;
        encoder.codec = c.codec;
        encoder.crf = 0;
        encoder.sourceDepth = c.deep ? 16 : 8;
        {
            auto writer = cli::openVideoWriter(dir / "in.mkv", dir / "in.mkv", info, encoder);
            for (int64_t n = 0; n < 4; ++n) {
                Frame frame = c.deep ? deepSceneFrame(n) : sceneFrame(n, W, H);
                writer->write(frame);
            }
            writer->finish();
        }
        const ToolRun run = runTool({"in.mkv", "out.mkv", "--codec", c.codec, "--crf", "0"}, dir.path());
        ASSERT_EQ(run.exitCode, 0) << c.name << ": " << run.errorText;
        for (const std::string file : {"in.mkv", "out.mkv"}) {
            const StreamFacts facts = probe(dir / file);
            EXPECT_EQ(facts.primaries, c.tags.primaries) << c.name << " " << file;
            EXPECT_EQ(facts.transfer, c.tags.transfer) << c.name << " " << file;
            EXPECT_EQ(facts.matrix, c.tags.matrix) << c.name << " " << file;
            EXPECT_EQ(facts.range, c.tags.range) << c.name << " " << file;
            EXPECT_EQ(facts.pixelFormat, c.deep ? "yuv420p10le" : "yuv420p") << c.name << " " << file;
        }
        const std::vector<Frame> in = readClip(dir / "in.mkv"), out = readClip(dir / "out.mkv");
        ASSERT_EQ(out.size(), 4u);
        // The sky away from every bird (4:2:0 chroma spreads their edges).
        auto nearBird = [](int32_t x, int32_t y) {
            for (int64_t n = 0; n < 3; ++n) {
                const Point b = birdAt(n, W, H);
                if (x >= b.x - 3 && x < b.x + 6 && y >= b.y - 3 && y < b.y + 6) return true;
            }
            return false;
        };
        int worst = 0;
        for (int32_t y = 0; y < H; ++y)
            for (int32_t x = 0; x < W; ++x)
                if (!nearBird(x, y))
                    for (int k = 0; k < 3; ++k)
                        worst = std::max(worst, std::abs(pixelAt(out[1], x, y)[k] - pixelAt(in[1], x, y)[k]));
        // A wrong matrix or range moves the sky by tens of levels. H.265 at CRF 0 is not
        // lossless: encoding the decoded samples a second time moves them by a few levels.
        EXPECT_LE(worst, 3) << c.name;
    }
}

// An H.264 clip without colour tags (matrix, primaries, transfer and range unspecified),
// its frames converted to limited-range YUV with the matrix `swsMatrix` (SWS_CS_*).
void writeUntaggedH264(const std::string& path, const std::vector<Frame>& frames, int swsMatrix) {
    const int32_t width = frames[0].width, height = frames[0].height;
    AVFormatContext* format = nullptr;
    ASSERT_GE(avformat_alloc_output_context2(&format, nullptr, nullptr, path.c_str()), 0);
    av_log_set_level(AV_LOG_ERROR);
    const AVCodec* encoder = avcodec_find_encoder_by_name("libx264");
    ASSERT_NE(encoder, nullptr);
    AVStream* stream = avformat_new_stream(format, nullptr);
    AVCodecContext* codec = avcodec_alloc_context3(encoder);
    codec->width = width;
    codec->height = height;
    codec->pix_fmt = AV_PIX_FMT_YUV420P;
    codec->time_base = {1, 10};
    codec->framerate = {10, 1};
    if (format->oformat->flags & AVFMT_GLOBALHEADER) codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    AVDictionary* settings = nullptr;
    av_dict_set(&settings, "crf", "0", 0);
    ASSERT_GE(avcodec_open2(codec, encoder, &settings), 0);
    av_dict_free(&settings);
    avcodec_parameters_from_context(stream->codecpar, codec);
    stream->time_base = codec->time_base;
    ASSERT_GE(avio_open(&format->pb, path.c_str(), AVIO_FLAG_WRITE), 0);
    ASSERT_GE(avformat_write_header(format, nullptr), 0);
    SwsContext* sws = sws_getContext(width, height, AV_PIX_FMT_BGR0, width, height, AV_PIX_FMT_YUV420P,
                                     SWS_BICUBIC | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT, nullptr, nullptr, nullptr);
    sws_setColorspaceDetails(sws, sws_getCoefficients(swsMatrix), 1, sws_getCoefficients(swsMatrix), 0, 0, 1 << 16,
                             1 << 16);
    AVFrame* picture = av_frame_alloc();
    picture->width = width;
    picture->height = height;
    picture->format = AV_PIX_FMT_YUV420P;
    ASSERT_GE(av_frame_get_buffer(picture, 0), 0);
    AVPacket* packet = av_packet_alloc();
    size_t packets = 0;
    auto drain = [&] {
        while (avcodec_receive_packet(codec, packet) == 0) {
            packet->duration = 1;  // one frame: the last one is not cut by the edit list
            av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
            packet->stream_index = stream->index;
            EXPECT_GE(av_interleaved_write_frame(format, packet), 0);
            ++packets;
        }
    };
    for (size_t n = 0; n < frames.size(); ++n) {
        av_frame_make_writable(picture);
        const uint8_t* src[4] = {frames[n].pixels.data(), nullptr, nullptr, nullptr};
        const int srcStride[4] = {int(frames[n].pitch()), 0, 0, 0};
        sws_scale(sws, src, srcStride, 0, height, picture->data, picture->linesize);
        picture->pts = int64_t(n);
        avcodec_send_frame(codec, picture);
        drain();
    }
    avcodec_send_frame(codec, nullptr);
    drain();
    EXPECT_EQ(packets, frames.size());
    av_write_trailer(format);
    avio_closep(&format->pb);
    av_packet_free(&packet);
    av_frame_free(&picture);
    sws_freeContext(sws);
    avcodec_free_context(&codec);
    avformat_free_context(format);
}

// An untagged video is read with the matrix its size implies (BT.709 from 720 lines up,
// BT.601 below) and written with that matrix, tagged: the sky comes back in its own colours.
TEST(CliColour, UntaggedVideoTakesTheMatrixOfItsSize) {
    struct Case {
        int32_t width, height;
        int swsMatrix;            // what the clip was made with
        AVColorSpace outputTag;   // what the output must say
    };
    const Case cases[] = {
        {1280, 720, SWS_CS_ITU709, AVCOL_SPC_BT709},
        {720, 576, SWS_CS_ITU601, AVCOL_SPC_SMPTE170M},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        ScratchDir dir;
        // A smooth sky (4:2:0 keeps it), with a bird at the middle of frame 1.
        std::vector<Frame> clip(3);
        for (Frame& f : clip) {
            f.resize(c.width, c.height);
            for (int32_t y = 0; y < c.height; ++y)
                for (int32_t x = 0; x < c.width; ++x) {
                    uint8_t* p = f.pixels.data() + y * f.pitch() + 4 * x;
                    p[0] = uint8_t(200 - 100 * x / c.width);
                    p[1] = uint8_t(60 + 120 * y / c.height);
                    p[2] = uint8_t(40 + 150 * (x + y) / (c.width + c.height));
                }
        }
        for (int32_t y = c.height / 2; y < c.height / 2 + 4; ++y)
            for (int32_t x = c.width / 2; x < c.width / 2 + 4; ++x) std::memset(clip[1].pixels.data() + y * clip[1].pitch() + 4 * x, 20, 3);
        writeUntaggedH264(dir / "in.mp4", clip, c.swsMatrix);
        const StreamFacts in = probe(dir / "in.mp4");
        ASSERT_EQ(in.matrix, AVCOL_SPC_UNSPECIFIED);
        ASSERT_EQ(in.primaries, AVCOL_PRI_UNSPECIFIED);
        const ToolRun run = runTool({"in.mp4", "out.mp4", "--crf", "0"}, dir.path());
        ASSERT_EQ(run.exitCode, 0) << run.errorText;
        const StreamFacts out = probe(dir / "out.mp4");
        EXPECT_EQ(out.matrix, c.outputTag);
        EXPECT_EQ(out.range, AVCOL_RANGE_MPEG);
        EXPECT_EQ(out.primaries, AVCOL_PRI_UNSPECIFIED);  // nothing is claimed the input did not say
        EXPECT_EQ(out.transfer, AVCOL_TRC_UNSPECIFIED);
        // Frame 1, its bird repaired and decoded by its tag, is the sky that went in.
        const std::vector<Frame> result = readClip(dir / "out.mp4");
        ASSERT_EQ(result.size(), clip.size());
        int worst = 0;
        for (int32_t y = 0; y < c.height; y += 7)
            for (int32_t x = 0; x < c.width; x += 5) {
                for (int k = 0; k < 3; ++k)
                    worst = std::max(worst, std::abs(pixelAt(result[1], x, y)[k] - pixelAt(clip[0], x, y)[k]));
            }
        EXPECT_LE(worst, 3);
    }
}

// A small ICC profile header (no tags) that names itself, so a copy can be told apart.
std::vector<uint8_t> testProfile() {
    std::vector<uint8_t> icc(132, 0);
    icc[3] = 132;
    std::memcpy(&icc[12], "mntrRGB XYZ ", 12);
    std::memcpy(&icc[36], "acsp", 4);
    std::memcpy(&icc[100], "zelquin test profile", 20);
    return icc;
}

std::string captureTime(int64_t n) { return "2024:06:0" + std::to_string(n + 1) + " 21:30:00"; }

// A small JPEG, for the EXIF thumbnail of the photos.
std::vector<uint8_t> thumbnailJpeg() {
    static const std::vector<uint8_t> bytes = [] {
        const std::string path = std::string(ZELQUIN_TEST_WORK) + "/thumbnail.jpg";
        cli::writeImage(background(16, 12), path, path);
        const std::string text = readFile(path);
        return std::vector<uint8_t>(text.begin(), text.end());
    }();
    return bytes;
}

// Gives a photo a profile, EXIF fields and a thumbnail (IFD1), as a camera and a raw
// converter would.
void tagPhoto(const std::string& path, int64_t n) {
    Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(path);
    image->readMetadata();
    Exiv2::ExifData& exif = image->exifData();
    const std::vector<uint8_t> thumbnail = thumbnailJpeg();
    Exiv2::ExifThumb(exif).setJpegThumbnail(thumbnail.data(), long(thumbnail.size()));
    exif["Exif.Image.Make"] = "Zelquin";
    exif["Exif.Image.Model"] = "Sky 1";
    exif["Exif.Image.Orientation"] = uint16_t(6);
    exif["Exif.Photo.DateTimeOriginal"] = captureTime(n);
    exif["Exif.Photo.LensModel"] = "Wide 14mm";
    std::vector<uint8_t> icc = testProfile();
    Exiv2::DataBuf profile(icc.data(), long(icc.size()));
    image->setIccProfile(profile, false);
    image->writeMetadata();
}

struct PhotoFacts {
    std::vector<uint8_t> icc;
    std::map<std::string, std::string> exif;  // the fields tagPhoto sets, where present
    bool thumbnail = false;                   // IFD1 holds a thumbnail or any tag
};

PhotoFacts readWithExiv2(const std::string& path) {
    PhotoFacts facts;
    Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(path);
    image->readMetadata();
    if (image->iccProfileDefined()) facts.icc.assign(image->iccProfile()->pData_, image->iccProfile()->pData_ + image->iccProfile()->size_);
    for (const char* key : {"Exif.Image.Make", "Exif.Image.Model", "Exif.Image.Orientation", "Exif.Photo.DateTimeOriginal",
                            "Exif.Photo.LensModel"}) {
        const auto found = image->exifData().findKey(Exiv2::ExifKey(key));
        if (found != image->exifData().end()) facts.exif[key] = found->toString();
    }
    for (const Exiv2::Exifdatum& datum : image->exifData())
        if (datum.groupName().rfind("Thumbnail", 0) == 0) facts.thumbnail = true;
    facts.thumbnail = facts.thumbnail || Exiv2::ExifThumbC(image->exifData()).copy().size_ > 0;
    return facts;
}

// What FFmpeg's decoder reports: the profile as side data, EXIF fields as metadata.
PhotoFacts readWithFfmpeg(const std::string& path) {
    PhotoFacts facts;
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0) return facts;
    avformat_find_stream_info(format, nullptr);
    const AVCodec* decoder = nullptr;
    const int stream = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
    AVCodecContext* codec = avcodec_alloc_context3(decoder);
    avcodec_parameters_to_context(codec, format->streams[stream]->codecpar);
    avcodec_open2(codec, decoder, nullptr);
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    if (av_read_frame(format, packet) >= 0 && avcodec_send_packet(codec, packet) >= 0 &&
        avcodec_receive_frame(codec, frame) >= 0) {
        if (const AVFrameSideData* icc = av_frame_get_side_data(frame, AV_FRAME_DATA_ICC_PROFILE))
            facts.icc.assign(icc->data, icc->data + icc->size);
        if (const AVDictionaryEntry* make = av_dict_get(frame->metadata, "Make", nullptr, 0))
            facts.exif["Exif.Image.Make"] = make->value;
    }
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&codec);
    avformat_close_input(&format);
    return facts;
}

struct MetadataCase {
    const char* input;   // pattern of the input photos
    const char* output;  // pattern of the output photos
    bool tagged;         // the inputs carry a profile and EXIF
    bool deep;
    const char* threads = nullptr;  // --threads, when given
};

// Each output photo keeps its own input's profile and EXIF fields (its capture time among
// them); photos without any get none.
TEST(CliPhotoMetadata, ProfileAndExifGoFromEachPhotoToItsCopy) {
    const MetadataCase cases[] = {
        {"in_%02d.jpg", "out/f_%02d.jpg", true, false},
        {"in_%02d.png", "out/f_%02d.png", true, true},
        {"in_%02d.tif", "out/f_%02d.tif", true, true},
        {"in_%02d.jpg", "out/f_%02d.tif", true, false},
        {"in_%02d.png", "out/f_%02d.png", false, false},
        // One thread reads and writes in turn; several decode and write photos at once.
        {"in_%02d.png", "out/f_%02d.png", true, true, "1"},
        {"in_%02d.jpg", "out/f_%02d.jpg", true, false, "3"},
    };
    for (const MetadataCase& c : cases) {
        const std::string name = std::string(c.input) + " -> " + c.output + (c.tagged ? "" : " untagged") +
                                 (c.threads ? std::string(", --threads ") + c.threads : "");
        ScratchDir dir;
        std::vector<Frame> clip;
        for (int64_t n = 0; n < 3; ++n) clip.push_back(c.deep ? deepSceneFrame(n) : sceneFrame(n, W, H));
        writePngs(dir / c.input, clip);
        auto photo = [&](const char* pattern, int64_t n) {
            char file[256];
            std::snprintf(file, sizeof file, pattern, int(n));
            return dir / file;
        };
        if (c.tagged)
            for (int64_t n = 0; n < 3; ++n) {
                tagPhoto(photo(c.input, n), n);
                ASSERT_TRUE(readWithExiv2(photo(c.input, n)).thumbnail) << name;
            }
        std::vector<std::string> args = {c.input, c.output};
        if (c.threads) args.insert(args.end(), {"--threads", c.threads});
        const ToolRun run = runTool(args, dir.path());
        ASSERT_EQ(run.exitCode, 0) << name << ": " << run.errorText;
        for (int64_t n = 0; n < 3; ++n) {
            const std::string out = photo(c.output, n);
            const PhotoFacts facts = readWithExiv2(out);
            if (!c.tagged) {
                EXPECT_TRUE(facts.icc.empty()) << name;
                EXPECT_TRUE(facts.exif.empty()) << name;
                continue;
            }
            EXPECT_EQ(facts.icc, testProfile()) << name << " frame " << n;
            EXPECT_FALSE(facts.thumbnail) << name << " frame " << n << ": the thumbnail shows the unrepaired photo";
            const std::map<std::string, std::string> expected = {
                {"Exif.Image.Make", "Zelquin"},      {"Exif.Image.Model", "Sky 1"},
                {"Exif.Image.Orientation", "6"},     {"Exif.Photo.DateTimeOriginal", captureTime(n)},
                {"Exif.Photo.LensModel", "Wide 14mm"}};
            EXPECT_EQ(facts.exif, expected) << name << " frame " << n;
            // FFmpeg reads the standard places too: the profile of PNG and JPEG, the EXIF of
            // JPEG (its PNG decoder skips eXIf, its TIFF decoder reports neither).
            const std::string ext = lowerExtensionOf(c.output);
            if (ext != ".tif") {
                PhotoFacts seen = readWithFfmpeg(out);
                EXPECT_EQ(seen.icc, testProfile()) << name << " frame " << n;
                if (ext == ".jpg") {
                    EXPECT_EQ(seen.exif["Exif.Image.Make"], "Zelquin") << name << " frame " << n;
                }
            }
        }
        // The pixels are still the repaired ones.
        EXPECT_EQ(readClip(dir / c.output).size(), 3u) << name;
    }
}

// An ICC profile of `size` bytes: a header that gives the size, zeros, and a last byte that
// shows whether the whole of it arrived.
std::vector<uint8_t> largeProfile(size_t size) {
    std::vector<uint8_t> icc(size, 0);
    for (int i = 0; i < 4; ++i) icc[size_t(i)] = uint8_t(size >> (24 - 8 * i));
    std::memcpy(&icc[36], "acsp", 4);
    icc.back() = 0x5a;
    return icc;
}

// Puts the profile into the JPEG as APP2 segments of `chunk` bytes each, right after its
// start marker, as a camera or editor writes it.
void addProfileSegments(const std::string& path, const std::vector<uint8_t>& icc, size_t chunk) {
    const std::string jpeg = readFile(path);
    const size_t count = (icc.size() + chunk - 1) / chunk;
    std::string segments;
    for (size_t i = 0; i < count; ++i) {
        const size_t size = std::min(chunk, icc.size() - i * chunk);
        const size_t length = 2 + 14 + size;
        segments += std::string("\xff\xe2", 2) + char(length >> 8) + char(length & 0xff);
        segments += std::string("ICC_PROFILE\0", 12) + char(i + 1) + char(count);
        segments.append(reinterpret_cast<const char*>(icc.data()) + i * chunk, size);
    }
    std::ofstream(path, std::ios::binary) << jpeg.substr(0, 2) << segments << jpeg.substr(2);
}

// Profiles beyond what a JPEG holds: PNG and TIFF keep any size, JPEG up to 255 segments as
// libexiv2 writes them (16,701,479 bytes). A larger one is left out of the JPEG images, with
// one warning before the first frame; the run succeeds.
TEST(CliPhotoMetadata, LargeProfilesKeptWhereTheFormatHoldsThem) {
    struct Case {
        const char* name;
        const char* input;
        const char* output;
        size_t profileBytes;
        size_t segment;  // JPEG input: the APP2 segment's profile bytes
        bool kept;
    };
    constexpr size_t kFullSegment = 65519;  // the most one APP2 segment holds
    const Case cases[] = {
        {"16 MB in a PNG, into PNG", "in_%02d.png", "out/f_%02d.png", 16u << 20, 0, true},
        {"16 MB in a PNG, into TIFF", "in_%02d.png", "out/f_%02d.tif", 16u << 20, 0, true},
        {"16 MB in a PNG, into JPEG", "in_%02d.png", "out/f_%02d.jpg", 16u << 20, 0, false},
        {"200 APP2 segments, into JPEG", "in_%02d.jpg", "out/f_%02d.jpg", 200 * kFullSegment, kFullSegment, true},
        {"255 APP2 segments, into JPEG", "in_%02d.jpg", "out/f_%02d.jpg", 255 * kFullSegment, kFullSegment, false},
        {"255 APP2 segments, into PNG", "in_%02d.jpg", "out/f_%02d.png", 255 * kFullSegment, kFullSegment, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        const std::vector<uint8_t> icc = largeProfile(c.profileBytes);
        writePngs(dir / c.input, sceneClip(2));
        for (int n = 0; n < 2; ++n) {
            char file[64];
            std::snprintf(file, sizeof file, c.input, n);
            if (c.segment) {
                addProfileSegments(dir / file, icc, c.segment);
            } else {
                Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(dir / file);
                image->readMetadata();
                Exiv2::DataBuf profile(icc.data(), long(icc.size()));
                image->setIccProfile(profile, false);
                image->writeMetadata();
            }
            ASSERT_EQ(readWithExiv2(dir / file).icc, icc) << file;
        }
        const ToolRun run = runTool({c.input, c.output}, dir.path());
        ASSERT_EQ(run.exitCode, 0) << run.errorText;
        const size_t warned = run.errorText.find("warning: the ICC profile of in_00.");
        if (c.kept) {
            EXPECT_EQ(warned, std::string::npos) << run.errorText;
        } else {
            EXPECT_NE(warned, std::string::npos) << run.errorText;
            EXPECT_NE(run.errorText.find("bytes) is larger than a jpg image holds (16701479 bytes): the images of "
                                         "photos with such a profile are written without it"),
                      std::string::npos)
                << run.errorText;
            EXPECT_EQ(run.errorText.find("warning", warned + 1), std::string::npos) << "one warning: " << run.errorText;
        }
        for (int n = 0; n < 2; ++n) {
            char file[64];
            std::snprintf(file, sizeof file, c.output, n);
            const PhotoFacts facts = readWithExiv2(dir / file);
            EXPECT_EQ(facts.icc.size(), c.kept ? icc.size() : 0) << file;
            if (c.kept) {
                EXPECT_TRUE(facts.icc == icc) << file;
            }
        }
    }
}

}  // namespace
}  // namespace zelquin::clitest
