// Images of a sequence are packed from BGRX to RGB24 in the frame's own buffer (8-bit frames;
// deep ones are converted as single images are); the files must hold exactly the bytes of
// the path through libswscale that single images take.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

#include "CliTestSupport.h"
#include "output/ImageWriter.h"
#include "frames/DeepPixels.h"
#include "output/JpegEncoder.h"

namespace zelquin::clitest {
namespace {

namespace fs = std::filesystem;

std::string fileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(CliImageWriter, SequenceImagesHoldTheBytesOfTheConvertedPath) {
    ScratchDir dir;
    std::mt19937 random(11);
    // Widths below, at and past a 16-byte block, odd and even, and a tall one-column frame;
    // the tool's formats and one of the other still formats FFmpeg writes.
    const struct { int32_t width, height; } sizes[] = {{1, 1}, {1, 9}, {2, 3}, {3, 2}, {5, 4}, {17, 3}, {64, 2}};
    for (const bool deep : {false, true}) {
        for (const char* extension : {".png", ".tif", ".jpg", ".bmp"}) {
            for (const auto& size : sizes) {
                SCOPED_TRACE(std::string(extension) + " " + std::to_string(size.width) + "x" +
                             std::to_string(size.height) + (deep ? " deep" : ""));
                Frame frame;
                frame.deep = deep;
                frame.resize(size.width, size.height);
                for (uint8_t& byte : frame.pixels) byte = uint8_t(random());
                const std::string converted = dir / (std::string("converted") + extension);
                const std::string packed = dir / (std::string("packed") + extension);
                cli::writeImage(frame, converted, converted);
                cli::ImageEncoder encoder;
                encoder.writeConsuming(frame, packed, packed);
                const std::string expected = fileBytes(converted);
                ASSERT_FALSE(expected.empty());
                EXPECT_EQ(fileBytes(packed), expected);
            }
        }
    }
}

// The sampling factors of every component in a JPEG's frame header (0x11: full resolution).
std::vector<int> samplingFactors(const std::string& jpeg) {
    for (size_t i = 2; i + 9 < jpeg.size(); ++i) {
        if (uint8_t(jpeg[i]) != 0xFF || (uint8_t(jpeg[i + 1]) != 0xC0 && uint8_t(jpeg[i + 1]) != 0xC2)) continue;
        const int components = uint8_t(jpeg[i + 9]);
        std::vector<int> factors;
        for (int c = 0; c < components && i + 11 + 3 * size_t(c) < jpeg.size(); ++c)
            factors.push_back(uint8_t(jpeg[i + 11 + 3 * size_t(c)]));
        return factors;
    }
    return {};
}

double meanDifference(const Frame& a, const Frame& b) {
    double sum = 0;
    for (int32_t y = 0; y < a.height; ++y)
        for (int32_t x = 0; x < a.width; ++x)
            for (int c = 0; c < 3; ++c) sum += std::abs(int(pixelAt(a, x, y)[c]) - int(pixelAt(b, x, y)[c]));
    return sum / (3.0 * a.width * a.height);
}

// JPEG images: libjpeg's quality scale (higher keeps more, and costs more bytes), full
// chroma, the default quality when none is given, and a deep frame by its high bytes.
TEST(CliImageWriter, JpegQualityFollowsLibjpegsScaleWithFullChroma) {
    ScratchDir dir;
    const Frame frame = sceneFrame(1, 96, 64);
    size_t previousSize = 0;
    double previousError = 1e9;
    for (const int quality : {10, 50, 94, 100}) {
        SCOPED_TRACE(quality);
        const std::string path = dir / ("q" + std::to_string(quality) + ".jpg");
        cli::writeImage(frame, path, path, quality);
        const std::string bytes = fileBytes(path);
        EXPECT_EQ(samplingFactors(bytes), (std::vector<int>{0x11, 0x11, 0x11}));
        EXPECT_GT(bytes.size(), previousSize);
        const double error = meanDifference(readClip(path).at(0), frame);
        EXPECT_LT(error, previousError);
        previousSize = bytes.size();
        previousError = error;
    }
    EXPECT_LT(previousError, 1.0);  // quality 100: within a level on average
    const std::string defaulted = dir / "default.jpg";
    cli::writeImage(frame, defaulted, defaulted);
    EXPECT_EQ(fileBytes(defaulted), fileBytes(dir / ("q" + std::to_string(cli::kDefaultJpegQuality) + ".jpg")));
    Frame deep;
    cli::widenToDeep(frame, deep);
    EXPECT_EQ(cli::encodeJpeg(deep, 80), cli::encodeJpeg(frame, 80));
}

// A folder keeps the photos' own format unless --image-format names one; a video's frames
// become PNG, or the format named; --quality reaches the JPEG images.
TEST(CliImageWriter, FolderOutputsKeepThePhotosFormatUnlessOneIsNamed) {
    ScratchDir dir;
    fs::create_directory(dir / "jpg");
    for (int n = 0; n < 3; ++n) cli::writeImage(sceneFrame(n, 64, 48), dir / ("jpg/IMG_" + std::to_string(n) + ".JPG"),
                                                "x.jpg", 100);
    writeLosslessVideo(dir / "in.mkv", sceneClip(3));
    struct Case {
        std::vector<std::string> args;
        std::string folder;
        std::vector<std::string> names;
    };
    const Case cases[] = {
        {{"jpg", "kept/"}, "kept", {"IMG_0.JPG", "IMG_1.JPG", "IMG_2.JPG"}},
        {{"jpg", "png/", "--image-format", "png"}, "png", {"IMG_0.png", "IMG_1.png", "IMG_2.png"}},
        {{"in.mkv", "frames/"}, "frames", {"frame_000000.png", "frame_000001.png", "frame_000002.png"}},
        {{"in.mkv", "tif/", "--image-format", "tif"}, "tif", {"frame_000000.tif", "frame_000001.tif", "frame_000002.tif"}},
        {{"in.mkv", "q/", "--image-format", "jpg", "--quality", "30"}, "q",
         {"frame_000000.jpg", "frame_000001.jpg", "frame_000002.jpg"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        const ToolRun run = runTool(c.args, dir.path());
        ASSERT_EQ(run.exitCode, 0) << run.errorText;
        EXPECT_EQ(dir.entries(c.folder), c.names);
    }
    // The quality asked for: quality 30 is smaller than the default's images.
    const ToolRun defaulted = runTool({"in.mkv", "d/", "--image-format", "jpg"}, dir.path());
    ASSERT_EQ(defaulted.exitCode, 0) << defaulted.errorText;
    EXPECT_LT(fileBytes(dir / "q/frame_000001.jpg").size(), fileBytes(dir / "d/frame_000001.jpg").size());
    // Refused: a format for a video, one that a pattern's extension contradicts, a quality
    // outside 1-100.
    const std::pair<std::vector<std::string>, const char*> refused[] = {
        {{"in.mkv", "out.mkv", "--image-format", "png"}, "--image-format applies to images written into a folder"},
        {{"in.mkv", "s/f_%02d.png", "--image-format", "jpg"}, "disagree"},
        {{"in.mkv", "s/", "--quality", "0"}, "--quality"},
        {{"in.mkv", "s/", "--quality", "101"}, "--quality"},
        {{"in.mkv", "s/", "--image-format", "gif"}, "--image-format must be png, jpg or tif"},
    };
    for (const auto& [args, message] : refused) {
        const ToolRun run = runTool(args, dir.path());
        EXPECT_EQ(run.exitCode, 2) << args[1];
        EXPECT_NE(run.errorText.find(message), std::string::npos) << run.errorText;
    }
    EXPECT_EQ(runTool({"in.mkv", "s/f_%02d.jpeg", "--image-format", "jpg"}, dir.path()).exitCode, 0);
}

}  // namespace
}  // namespace zelquin::clitest
