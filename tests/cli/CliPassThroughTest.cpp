// Video pictures keep the decoder's own samples where the filter changed no pixel: the
// composed picture against the whole-frame conversion, and end to end into lossless H.264.

#include <gtest/gtest.h>

#include "../TestRng.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include "CliTestSupport.h"
#include "Engine.h"
#include "frames/ColourConversion.h"
#include "input/MediaReader.h"
#include "output/PassThrough.h"
#include "output/VideoWriter.h"
#include "support/FfmpegSupport.h"

namespace zelquin::clitest {
namespace {

using Draws = test::Rng;

// A frame of smooth colour with texture, 8-bit or deep.
Frame texturedFrame(int32_t width, int32_t height, bool deep, Draws& draws) {
    Frame f;
    f.deep = deep;
    f.resize(width, height);
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x)
            for (int c = 0; c < 3; ++c) {
                const int v = (x * (3 + c) + y * (5 - c) + int(draws.below(24))) % 256;
                if (deep) f.samples()[(size_t(y) * width + x) * 4 + c] = uint16_t(v * 257 + int(draws.below(257)));
                else f.pixels[(size_t(y) * width + x) * 4 + c] = uint8_t(v);
            }
    return f;
}

void paint(Frame& f, int32_t x, int32_t y) {
    if (f.deep) f.samples()[(size_t(y) * f.width + x) * 4 + 1] ^= 0x5555;
    else f.pixels[(size_t(y) * f.width + x) * 4 + 1] ^= 0x55;
}

// The bytes of one plane of a picture, row by row without padding.
std::vector<uint8_t> planeBytes(const AVFrame& picture, int plane) {
    const auto* d = av_pix_fmt_desc_get(AVPixelFormat(picture.format));
    const bool chroma = plane == 1 || plane == 2;
    const int w = chroma ? AV_CEIL_RSHIFT(picture.width, d->log2_chroma_w) : picture.width;
    const int h = chroma ? AV_CEIL_RSHIFT(picture.height, d->log2_chroma_h) : picture.height;
    const int bytes = d->comp[0].step;
    std::vector<uint8_t> out;
    for (int y = 0; y < h; ++y) {
        const uint8_t* row = picture.data[plane] + ptrdiff_t(y) * picture.linesize[plane];
        out.insert(out.end(), row, row + size_t(w) * bytes);
    }
    return out;
}

struct FormatCase {
    const char* name;
    AVPixelFormat format;
    bool fullRange;
    int matrix;
    int32_t width, height;
};

// Every sample of the composed picture is the decoder's where its block holds no changed
// pixel and the whole-frame conversion's where it does, for windows down tall frames and
// across wide ones, the frame's edges, odd sizes and every subsampling.
TEST(PassThrough, ChangedBlocksComeFromTheConversionAndTheRestFromTheDecoder) {
    const FormatCase cases[] = {
        {"4:2:0 8-bit", AV_PIX_FMT_YUV420P, false, SWS_CS_ITU709, 64, 48},
        {"4:2:0 8-bit, odd size, many bands", AV_PIX_FMT_YUV420P, false, SWS_CS_ITU601, 37, 701},
        {"4:2:0 8-bit full range", AV_PIX_FMT_YUV420P, true, SWS_CS_ITU709, 50, 300},
        {"4:2:2 8-bit", AV_PIX_FMT_YUV422P, false, SWS_CS_ITU709, 33, 290},
        {"4:4:4 8-bit", AV_PIX_FMT_YUV444P, false, SWS_CS_BT2020, 31, 17},
        {"4:2:0 10-bit", AV_PIX_FMT_YUV420P10LE, false, SWS_CS_BT2020, 46, 530},
        {"4:2:0 10-bit, odd, full range", AV_PIX_FMT_YUV420P10LE, true, SWS_CS_ITU709, 45, 263},
        {"4:2:2 10-bit", AV_PIX_FMT_YUV422P10LE, false, SWS_CS_ITU709, 20, 520},
        {"1 x 1", AV_PIX_FMT_YUV444P, false, SWS_CS_ITU709, 1, 1},
        {"4:2:0 8-bit, windows across and down", AV_PIX_FMT_YUV420P, false, SWS_CS_ITU709, 1000, 600},
        {"4:2:2 10-bit, windows across", AV_PIX_FMT_YUV422P10LE, false, SWS_CS_BT2020, 606, 40},
        {"4:2:0 8-bit, odd height, windows across", AV_PIX_FMT_YUV420P, true, SWS_CS_ITU601, 530, 41},
    };
    for (const FormatCase& c : cases) {
        SCOPED_TRACE(c.name);
        const bool deep = av_pix_fmt_desc_get(c.format)->comp[0].depth > 8;
        Draws draws{0x1234567u + uint32_t(c.width)};
        // The "decoded" picture: a textured frame in the format, as a decoder leaves it.
        cli::FromBgrx encode;
        AVFrame* made = encode.convert(texturedFrame(c.width, c.height, deep, draws), c.format, c.fullRange, c.matrix);
        made->color_range = c.fullRange ? AVCOL_RANGE_JPEG : AVCOL_RANGE_MPEG;
        made->colorspace = cli::matrixTagOf(c.matrix);
        const std::shared_ptr<const AVFrame> picture = cli::sharePicture(*made);
        ASSERT_TRUE(cli::PassThrough::matches(*picture, c.format, c.fullRange, c.matrix));
        EXPECT_FALSE(cli::PassThrough::matches(*picture, c.format, !c.fullRange, c.matrix));
        EXPECT_FALSE(cli::PassThrough::matches(*picture, c.format, c.fullRange, SWS_CS_FCC));
        EXPECT_FALSE(cli::PassThrough::matches(*picture, deep ? AV_PIX_FMT_YUV444P10LE : AV_PIX_FMT_YUV444P16LE,
                                               c.fullRange, c.matrix));

        Frame input;
        cli::ToBgrx decode;
        decode.convert(*picture, input, "test", deep);
        Frame output = input;
        output.picture = picture;
        // Nothing changed: the decoder's picture itself.
        EXPECT_EQ(cli::markChanges(output, input), 0);
        cli::PassThrough pass;
        const AVFrame* same = pass.compose(output, c.format, c.fullRange, c.matrix);
        for (int p = 0; p < 3; ++p) EXPECT_EQ(planeBytes(*same, p), planeBytes(*picture, p));

        // Changed pixels at the corners, around band edges and scattered.
        std::vector<std::pair<int32_t, int32_t>> spots = {
            {0, 0}, {c.width - 1, c.height - 1}, {c.width / 2, c.height - 1}, {0, c.height / 2}};
        for (const int32_t y : {cli::PassThrough::kBandRows - cli::PassThrough::kMargin - 1,
                                cli::PassThrough::kBandRows - cli::PassThrough::kMargin,
                                2 * (cli::PassThrough::kBandRows - 2 * cli::PassThrough::kMargin) + 7})
            if (y < c.height) spots.push_back({c.width / 3, y});
        for (const int32_t x : {cli::PassThrough::kWindowColumns - cli::PassThrough::kMargin - 1,
                                cli::PassThrough::kWindowColumns - cli::PassThrough::kMargin,
                                2 * (cli::PassThrough::kWindowColumns - 2 * cli::PassThrough::kMargin) + 7,
                                c.width - cli::PassThrough::kMargin - 1})
            if (x >= 0 && x < c.width) spots.push_back({x, c.height / 3});
        for (int i = 0; i < 12; ++i) spots.push_back({int32_t(draws.below(uint32_t(c.width))), int32_t(draws.below(uint32_t(c.height)))});
        std::sort(spots.begin(), spots.end());
        spots.erase(std::unique(spots.begin(), spots.end()), spots.end());
        for (const auto& [x, y] : spots) paint(output, x, y);
        ASSERT_GT(cli::markChanges(output, input), 0);
        const AVFrame* composed = pass.compose(output, c.format, c.fullRange, c.matrix);

        cli::FromBgrx whole;
        const AVFrame* full = whole.convert(output, c.format, c.fullRange, c.matrix);
        const auto* d = av_pix_fmt_desc_get(c.format);
        const int bytes = d->comp[0].step;
        for (int p = 0; p < 3; ++p) {
            const bool chroma = p > 0;
            const int w = chroma ? AV_CEIL_RSHIFT(c.width, d->log2_chroma_w) : c.width;
            const int h = chroma ? AV_CEIL_RSHIFT(c.height, d->log2_chroma_h) : c.height;
            int mismatches = 0;
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    const int bx = chroma ? x : x >> d->log2_chroma_w, by = chroma ? y : y >> d->log2_chroma_h;
                    const bool changed = output.changed.flags[size_t(by) * output.changed.columns + bx] != 0;
                    const AVFrame& expected = changed ? *full : *picture;
                    const uint8_t* want = expected.data[p] + ptrdiff_t(y) * expected.linesize[p] + x * bytes;
                    const uint8_t* got = composed->data[p] + ptrdiff_t(y) * composed->linesize[p] + x * bytes;
                    mismatches += std::memcmp(want, got, size_t(bytes)) != 0;
                }
            EXPECT_EQ(mismatches, 0) << "plane " << p;
        }
    }
}

// A change to any colour sample of any pixel is found, in its own block alone, and one to
// the padding byte never: rows of every width (whole words and tails), 8-bit and deep.
TEST(PassThrough, EveryColourSampleCountsAndThePaddingNever) {
    for (const bool deep : {false, true})
        for (const int32_t width : {1, 2, 3, 5, 9}) {
            Frame input;
            input.deep = deep;
            input.resize(width, 3);
            for (int32_t x = 0; x < width; ++x)
                for (int c = 0; c < 4; ++c) {
                    SCOPED_TRACE((deep ? "deep, width " : "8-bit, width ") + std::to_string(width) + ", pixel " +
                                 std::to_string(x) + ", sample " + std::to_string(c));
                    Frame output = input;
                    const size_t at = (size_t(2) * size_t(width) + size_t(x)) * 4 + size_t(c);  // row 2
                    if (deep) {
                        output.samples()[at] = 1;
                    } else {
                        output.pixels[at] = 1;
                    }
                    const bool colour = c < 3;
                    EXPECT_EQ(cli::countChangedPixels(output, input), colour ? 1 : 0);
                    cli::ChangedBlocks blocks;
                    EXPECT_EQ(cli::markChangedBlocks(output, input, 1, 1, blocks), colour ? 1 : 0);
                    EXPECT_EQ(blocks.any, colour);
                    for (int32_t r = 0; r < blocks.rows; ++r) {
                        EXPECT_EQ(blocks.rowFlags[size_t(r)] != 0, colour && r == 1);
                        for (int32_t b = 0; b < blocks.columns; ++b)
                            EXPECT_EQ(blocks.flags[size_t(r) * size_t(blocks.columns) + size_t(b)] != 0,
                                      colour && r == 1 && b == x / 2);
                    }
                }
        }
}

// On an engine's threads the change marking, the count and the copy give what one pass on
// the calling thread gives, whatever the thread count: every block's flags, every row's,
// the count (each block's share added once), every byte of a copy of several shares.
TEST(PassThrough, TheEngineThreadsMarkCountAndCopyAsOnePass) {
    struct Case {
        int32_t width, height;
        bool deep;
        int shiftX, shiftY;
    };
    for (const Case& c : {Case{37, 29, false, 1, 1}, Case{64, 200, false, 1, 0}, Case{33, 71, true, 1, 1},
                          Case{700, 500, false, 0, 0}}) {
        Draws draws{uint32_t(c.width * 7 + c.height)};
        const Frame input = texturedFrame(c.width, c.height, c.deep, draws);
        Frame output = input;
        for (int i = 0; i < c.width * c.height / 40 + 1; ++i)
            paint(output, int32_t(draws.below(uint32_t(c.width))), int32_t(draws.below(uint32_t(c.height))));
        cli::ChangedBlocks alone;
        const int64_t marked = cli::markChangedBlocks(output, input, c.shiftX, c.shiftY, alone);
        const int64_t counted = cli::countChangedPixels(output, input);
        ASSERT_GT(marked, 0);
        ASSERT_EQ(marked, counted);
        for (const int32_t threads : {1, 2, 3, 7}) {
            SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + (c.deep ? " deep" : "") +
                         ", threads " + std::to_string(threads));
            Engine engine(threads);
            cli::ChangedBlocks shared;
            EXPECT_EQ(cli::markChangedBlocks(output, input, c.shiftX, c.shiftY, shared, &engine), marked);
            EXPECT_EQ(shared.flags, alone.flags);
            EXPECT_EQ(shared.rowFlags, alone.rowFlags);
            EXPECT_EQ(shared.any, alone.any);
            EXPECT_EQ(cli::countChangedPixels(output, input, &engine), counted);
            std::vector<uint8_t> copy(3, 0x77);
            cli::copyFramePixels(copy, output.pixels, &engine);
            EXPECT_TRUE(copy == output.pixels);
        }
    }
}

// Composing one picture after another: the second holds nothing of the first's changed
// blocks, and a picture the encoder still holds is never written over.
TEST(PassThrough, EachComposedPictureStandsAlone) {
    Draws draws{99};
    cli::FromBgrx encode;
    const Frame input = texturedFrame(40, 20, false, draws);
    AVFrame* made = encode.convert(input, AV_PIX_FMT_YUV420P, false, SWS_CS_ITU709);
    made->color_range = AVCOL_RANGE_MPEG;
    made->colorspace = AVCOL_SPC_BT709;
    const std::shared_ptr<const AVFrame> picture = cli::sharePicture(*made);
    Frame decoded;
    cli::ToBgrx decode;
    decode.convert(*picture, decoded, "test", false);
    cli::PassThrough pass;
    auto composeWith = [&](int32_t x, int32_t y) {
        Frame output = decoded;
        output.picture = picture;
        paint(output, x, y);
        EXPECT_EQ(cli::markChanges(output, decoded), 1);
        return pass.compose(output, AV_PIX_FMT_YUV420P, false, SWS_CS_ITU709);
    };
    AVFrame* held = av_frame_clone(composeWith(3, 3));  // as an encoder holds a frame it was sent
    const std::vector<uint8_t> heldLuma = planeBytes(*held, 0);
    const AVFrame* second = composeWith(30, 15);
    EXPECT_EQ(planeBytes(*held, 0), heldLuma);
    av_frame_free(&held);
    const AVFrame* third = composeWith(30, 15);  // into the buffers no one holds now
    for (const AVFrame* f : {second, third}) {
        const std::vector<uint8_t> luma = planeBytes(*f, 0), decodedLuma = planeBytes(*picture, 0);
        for (int32_t y = 0; y < 20; ++y)
            for (int32_t x = 0; x < 40; ++x)
                if (x / 2 != 15 || y / 2 != 7) {
                    ASSERT_EQ(luma[size_t(y) * 40 + x], decodedLuma[size_t(y) * 40 + x]) << x << "," << y;
                }
    }
}

// The decoded pictures of a clip, as the tool's reader keeps them.
std::vector<std::shared_ptr<const AVFrame>> decodedPictures(const std::string& path) {
    cli::MediaReader reader(path, {25, 1});
    reader.setKeepPictures(true);
    std::vector<std::shared_ptr<const AVFrame>> pictures;
    Frame f;
    while (reader.read(f)) pictures.push_back(f.picture);
    return pictures;
}

// A 10 fps clip of BT.709 limited-range YUV frames of this size, as the writer takes it
// (decoded as `format`).
cli::ClipInfo yuvClipInfo(int32_t width, int32_t height, AVPixelFormat format = AV_PIX_FMT_YUV420P) {
    cli::ClipInfo info;
    info.pixelFormat = format;
    info.width = width;
    info.height = height;
    info.frameRate = {10, 1};
    info.timeBase = {1, 10};
    info.yuvSource = true;
    info.colour = {AVCOL_PRI_BT709, AVCOL_TRC_BT709, AVCOL_SPC_BT709, AVCOL_RANGE_MPEG};
    return info;
}

void writeYuvClip(const std::string& path, const std::vector<Frame>& frames, AVPixelFormat format = AV_PIX_FMT_YUV420P) {
    cli::EncoderOptions encoder;
    encoder.codec = "libx264";
    encoder.crf = 0;
    auto writer = cli::openVideoWriter(path, path, yuvClipInfo(frames[0].width, frames[0].height, format), encoder);
    for (Frame frame : frames) writer->write(frame);
    writer->finish();
}

// End to end into lossless H.264 and FFV1 of the input's own format (4:2:0, 4:2:2, 4:4:4;
// 4:4:4 for an odd size): with nothing marked every sample is the decoder's; with a bird,
// samples differ only in blocks that hold a pixel the filter changed, and there they are
// the conversion's.
// A decoded picture passed through leaves the input encoder's choices behind: the output's
// encoder chooses its own frame types (here: not every frame an I frame, as in the input),
// and side data the decoder attached (captions) does not reach it for untouched frames
// alone.
TEST(PassThrough, APassedPictureLeavesTheInputsFrameTypeAndSideDataBehind) {
    ScratchDir dir;
    Draws draws{5};
    cli::FromBgrx encode;
    AVFrame* made = encode.convert(texturedFrame(64, 48, false, draws), AV_PIX_FMT_YUV420P, false, SWS_CS_ITU709);
    made->color_range = AVCOL_RANGE_MPEG;
    made->colorspace = AVCOL_SPC_BT709;
    made->pict_type = AV_PICTURE_TYPE_I;  // as an all-intra input's decoder leaves it
    const uint8_t caption[] = {0xfc, 0x94, 0x20};  // one CEA-708 caption triplet
    AVFrameSideData* side = av_frame_new_side_data(made, AV_FRAME_DATA_A53_CC, sizeof caption);
    ASSERT_NE(side, nullptr);
    std::memcpy(side->data, caption, sizeof caption);
    const std::shared_ptr<const AVFrame> picture = cli::sharePicture(*made);
    Frame still;
    cli::ToBgrx decode;
    decode.convert(*picture, still, "test", false);
    cli::EncoderOptions encoder;
    encoder.codec = "libx264";
    auto writer = cli::openVideoWriter(dir / "out.mkv", dir / "out.mkv", yuvClipInfo(64, 48), encoder);
    for (int n = 0; n < 12; ++n) {
        Frame frame = still;
        frame.pts = n;
        frame.picture = picture;
        cli::markChanges(frame, still);  // nothing changed: the picture itself goes out
        writer->write(frame);
    }
    writer->finish();
    const auto out = decodedPictures(dir / "out.mkv");
    ASSERT_EQ(out.size(), 12u);
    int intra = 0, captioned = 0;
    for (const auto& p : out) {
        intra += p->pict_type == AV_PICTURE_TYPE_I;
        captioned += av_frame_get_side_data(p.get(), AV_FRAME_DATA_A53_CC) != nullptr;
    }
    EXPECT_LT(intra, 12);
    EXPECT_EQ(captioned, 0);
}

TEST(PassThrough, LosslessOutputKeepsEveryUntouchedSample) {
    const std::vector<std::string> x264 = {"--codec", "libx264", "--crf", "0"}, ffv1 = {"--codec", "ffv1"};
    struct Case {
        const char* name;
        int32_t width, height;
        std::vector<std::string> settings;
        bool marksNothing;
        AVPixelFormat format;
        const std::vector<std::string>& codec;
    };
    const Case cases[] = {
        {"nothing marked", 64, 48, {"--threshold", "7.3"}, true, AV_PIX_FMT_YUV420P, x264},
        {"nothing marked, odd size", 63, 47, {"--threshold", "7.3"}, true, AV_PIX_FMT_YUV420P, x264},
        {"a bird", 64, 48, {}, false, AV_PIX_FMT_YUV420P, x264},
        {"a bird, odd size", 63, 47, {}, false, AV_PIX_FMT_YUV420P, x264},
        {"4:2:2, nothing marked", 64, 48, {"--threshold", "7.3"}, true, AV_PIX_FMT_YUV422P, x264},
        {"4:2:2, a bird", 64, 48, {}, false, AV_PIX_FMT_YUV422P, x264},
        {"4:4:4, a bird", 64, 48, {}, false, AV_PIX_FMT_YUV444P, x264},
        {"FFV1, nothing marked", 64, 48, {"--threshold", "7.3"}, true, AV_PIX_FMT_YUV420P, ffv1},
        {"FFV1, a bird", 64, 48, {}, false, AV_PIX_FMT_YUV420P, ffv1},
        {"FFV1 4:2:2, a bird", 64, 48, {}, false, AV_PIX_FMT_YUV422P, ffv1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        writeYuvClip(dir / "in.mkv", sceneClip(5, c.width, c.height), c.format);
        std::vector<std::string> args = {"in.mkv", "out.mkv"};
        args.insert(args.end(), c.codec.begin(), c.codec.end());
        args.insert(args.end(), c.settings.begin(), c.settings.end());
        ToolRun run = runTool(args, dir.path());
        ASSERT_EQ(run.exitCode, 0) << run.errorText;
        // The repaired frames themselves, losslessly in RGB.
        args = {"in.mkv", "rgb/"};
        args.insert(args.end(), c.settings.begin(), c.settings.end());
        run = runTool(args, dir.path());
        ASSERT_EQ(run.exitCode, 0) << run.errorText;

        const auto in = decodedPictures(dir / "in.mkv"), out = decodedPictures(dir / "out.mkv");
        const std::vector<Frame> before = readClip(dir / "in.mkv"), after = readClip(dir / "rgb/frame_%06d.png");
        ASSERT_EQ(in[0]->format, c.width % 2 ? AV_PIX_FMT_YUV444P : c.format);
        ASSERT_EQ(in.size(), 5u);
        ASSERT_EQ(out.size(), in.size());
        ASSERT_EQ(after.size(), in.size());
        int64_t changedSamples = 0, outsideChangedBlocks = 0;
        for (size_t n = 0; n < in.size(); ++n) {
            ASSERT_EQ(out[n]->format, in[n]->format);
            Frame repaired = after[n];
            repaired.picture = in[n];
            cli::markChanges(repaired, before[n]);
            const auto* d = av_pix_fmt_desc_get(AVPixelFormat(in[n]->format));
            for (int p = 0; p < 3; ++p) {
                const bool chroma = p > 0;
                const int w = chroma ? AV_CEIL_RSHIFT(c.width, d->log2_chroma_w) : c.width;
                const int h = chroma ? AV_CEIL_RSHIFT(c.height, d->log2_chroma_h) : c.height;
                for (int y = 0; y < h; ++y)
                    for (int x = 0; x < w; ++x) {
                        const bool differs = in[n]->data[p][y * in[n]->linesize[p] + x] !=
                                             out[n]->data[p][y * out[n]->linesize[p] + x];
                        const int bx = chroma ? x : x >> d->log2_chroma_w, by = chroma ? y : y >> d->log2_chroma_h;
                        const bool inChanged = repaired.changed.any &&
                                               repaired.changed.flags[size_t(by) * repaired.changed.columns + bx];
                        changedSamples += differs;
                        outsideChangedBlocks += differs && !inChanged;
                    }
            }
        }
        EXPECT_EQ(outsideChangedBlocks, 0);
        if (c.marksNothing) EXPECT_EQ(changedSamples, 0);
        else EXPECT_GT(changedSamples, 0);
    }
}

// A debug view keeps the whole-frame conversion: with nothing to paint, its frames equal the
// input's, yet the samples are the round trip's, not the decoder's.
TEST(PassThrough, DebugViewsConvertTheWholeFrame) {
    ScratchDir dir;
    Draws draws{77};
    std::vector<Frame> textured;
    for (int n = 0; n < 3; ++n) textured.push_back(texturedFrame(64, 48, false, draws));
    writeYuvClip(dir / "in.mkv", textured);
    for (const char* view : {"none", "detected"}) {
        SCOPED_TRACE(view);
        const ToolRun run = runTool({"in.mkv", "out.mkv", "--overwrite", "--codec", "libx264", "--crf", "0", "--view",
                                     view, "--threshold", "7.3"},
                                    dir.path());
        ASSERT_EQ(run.exitCode, 0) << run.errorText;
        const auto in = decodedPictures(dir / "in.mkv"), out = decodedPictures(dir / "out.mkv");
        ASSERT_EQ(out.size(), 3u);
        int64_t differing = 0;
        for (int y = 0; y < 48; ++y)
            for (int x = 0; x < 64; ++x)
                differing += in[1]->data[0][y * in[1]->linesize[0] + x] != out[1]->data[0][y * out[1]->linesize[0] + x];
        if (std::string(view) == "none") EXPECT_EQ(differing, 0);
        else EXPECT_GT(differing, 0);
    }
}

// Every encoder takes the input video's own pixel format where it can (its untouched samples
// then pass through), else the same subsampling at the fewest bits it holds: ProRes has no
// 8-bit format, H.264 writes 8 bits. --depth 16 past the input's depth gives FFV1 RGB.
TEST(PassThrough, EncodersKeepTheInputsSubsampling) {
    struct Case {
        const char* input;  // the input's pixel format
        std::vector<std::string> options;
        const char* output;  // "mkv" or "mov"
        AVPixelFormat written;
    };
    const Case cases[] = {
        {"yuv422p", {}, "mkv", AV_PIX_FMT_YUV422P},
        {"yuv444p", {}, "mkv", AV_PIX_FMT_YUV444P},
        {"yuv422p", {"--codec", "libx264", "--crf", "0"}, "mkv", AV_PIX_FMT_YUV422P},
        {"yuv420p10le", {"--codec", "libx264"}, "mkv", AV_PIX_FMT_YUV420P},
        {"yuv422p10le", {"--codec", "libx264"}, "mkv", AV_PIX_FMT_YUV422P},
        {"yuv422p10le", {"--codec", "libx265"}, "mkv", AV_PIX_FMT_YUV422P10LE},
        {"yuv420p", {"--codec", "ffv1"}, "mkv", AV_PIX_FMT_YUV420P},
        {"yuv422p10le", {"--codec", "ffv1"}, "mkv", AV_PIX_FMT_YUV422P10LE},
        {"yuv420p", {"--codec", "ffv1", "--depth", "16"}, "mkv", AV_PIX_FMT_GBRP16LE},
        {"yuv422p10le", {"--codec", "prores_ks"}, "mov", AV_PIX_FMT_YUV422P10LE},
        {"yuv422p", {"--codec", "prores_ks"}, "mov", AV_PIX_FMT_YUV422P10LE},
    };
    ScratchDir dir;
    for (const Case& c : cases) {
        std::string options;
        for (const std::string& o : c.options) options += o + " ";
        SCOPED_TRACE(std::string(c.input) + " " + options);
        const std::string input = std::string(c.input) + ".mkv";
        if (!exists(dir / input)) {
            const std::string command = "cd '" + dir.path() + "' && ffmpeg -v error -y -f lavfi -i "
                                        "testsrc2=size=64x48:rate=10:duration=0.3 -pix_fmt " + c.input +
                                        " -c:v ffv1 " + input;
            ASSERT_EQ(std::system(command.c_str()), 0) << command;
        }
        const std::string output = std::string("out.") + c.output;
        std::vector<std::string> args = {input, output, "--overwrite"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const ToolRun run = runTool(args, dir.path());
        ASSERT_EQ(run.exitCode, 0) << run.errorText;
        const auto out = decodedPictures(dir / output);
        ASSERT_FALSE(out.empty());
        EXPECT_STREQ(av_get_pix_fmt_name(AVPixelFormat(out[0]->format)), av_get_pix_fmt_name(c.written));
    }
}

}  // namespace
}  // namespace zelquin::clitest
