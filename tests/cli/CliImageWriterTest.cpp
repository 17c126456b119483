// Images of a sequence are packed from BGRX to RGB24 in the frame's own buffer (8-bit frames;
// deep ones are converted as single images are); the files must hold exactly the bytes of
// the path through libswscale that single images take.

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <random>

#include "CliTestSupport.h"
#include "output/ImageWriter.h"

namespace zelquin::clitest {
namespace {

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

}  // namespace
}  // namespace zelquin::clitest
