// What a new user expects of a command-line video tool: a video's audio carried over, photos
// upright in a video as viewers show them, and a word when a photo's colour profile does
// not go into the video.

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <exiv2/exiv2.hpp>

#include "CliTestSupport.h"
#include "frames/ProfilePrimaries.h"
#include "output/Orientation.h"
#include "support/MemoryLimit.h"

namespace zelquin::clitest {
namespace {

using cli::orientFrame;

constexpr int32_t W = 64;
constexpr int32_t H = 48;

// A 3 x 2 frame whose pixel (x, y) has blue x + 10 y + 1.
Frame numbered(bool deep) {
    Frame f;
    f.deep = deep;
    f.resize(3, 2);
    for (int32_t y = 0; y < 2; ++y)
        for (int32_t x = 0; x < 3; ++x) {
            if (deep) f.samples()[(size_t(y) * 3 + size_t(x)) * 4] = uint16_t(x + 10 * y + 1);
            else f.pixels[(size_t(y) * 3 + size_t(x)) * 4] = uint8_t(x + 10 * y + 1);
        }
    return f;
}

// The blue values of the shown picture, row by row.
std::vector<int> blues(const Frame& f) {
    std::vector<int> values;
    for (int32_t i = 0; i < f.width * f.height; ++i)
        values.push_back(f.deep ? f.samples()[size_t(i) * 4] : f.pixels[size_t(i) * 4]);
    return values;
}

// The stored picture    1  2  3    shown under each EXIF orientation, as the EXIF standard
//                      11 12 13    draws the eight cases.
TEST(CliOrientation, EveryExifOrientationShowsAsViewersShowIt) {
    struct Case {
        int orientation;
        int32_t width, height;
        std::vector<int> shown;
    };
    const Case cases[] = {
        {1, 3, 2, {1, 2, 3, 11, 12, 13}},   {2, 3, 2, {3, 2, 1, 13, 12, 11}},
        {3, 3, 2, {13, 12, 11, 3, 2, 1}},   {4, 3, 2, {11, 12, 13, 1, 2, 3}},
        {5, 2, 3, {1, 11, 2, 12, 3, 13}},   {6, 2, 3, {11, 1, 12, 2, 13, 3}},
        {7, 2, 3, {13, 3, 12, 2, 11, 1}},   {8, 2, 3, {3, 13, 2, 12, 1, 11}},
    };
    for (const bool deep : {false, true})
        for (const Case& c : cases) {
            Frame shown;
            orientFrame(numbered(deep), c.orientation, shown);
            EXPECT_EQ(shown.width, c.width) << c.orientation;
            EXPECT_EQ(shown.height, c.height) << c.orientation;
            EXPECT_EQ(blues(shown), c.shown) << "orientation " << c.orientation << (deep ? " deep" : "");
        }
}

void setOrientation(const std::string& path, uint16_t orientation) {
    Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(path);
    image->readMetadata();
    image->exifData()["Exif.Image.Orientation"] = orientation;
    image->writeMetadata();
}

std::string photoName(const std::string& pattern, int n) {
    char name[128];
    std::snprintf(name, sizeof name, pattern.c_str(), n);
    return name;
}

// A vertical time-lapse: photos stored on their side with orientation 6 become an upright
// video (the repaired photos turned a quarter clockwise), while photo outputs keep the
// stored pixels and the tag.
TEST(CliOrientation, PhotosTaggedSixBecomeAnUprightVideo) {
    ScratchDir dir;
    const std::vector<Frame> clip = sceneClip(4);
    writePngs(dir / "in_%02d.png", clip);
    for (int n = 0; n < 4; ++n) setOrientation(dir / photoName("in_%02d.png", n), 6);
    ASSERT_EQ(runTool({"in_%02d.png", "photos/f_%02d.png"}, dir.path()).exitCode, 0);
    const ToolRun run = runTool({"in_%02d.png", "upright.mkv", "--codec", "ffv1"}, dir.path());
    ASSERT_EQ(run.exitCode, 0) << run.errorText;
    const std::vector<Frame> photos = readClip(dir / "photos/f_%02d.png");
    const std::vector<Frame> video = readClip(dir / "upright.mkv");
    ASSERT_EQ(photos.size(), 4u);
    ASSERT_EQ(video.size(), 4u);
    for (size_t n = 0; n < 4; ++n) {
        ASSERT_EQ(photos[n].width, W);
        ASSERT_EQ(video[n].width, H) << "frame " << n;
        ASSERT_EQ(video[n].height, W) << "frame " << n;
        // Shown pixel (u, v) of a photo turned clockwise is stored pixel (v, H - 1 - u).
        bool upright = true;
        for (int32_t v = 0; v < W && upright; ++v)
            for (int32_t u = 0; u < H && upright; ++u)
                upright = std::memcmp(pixelAt(video[n], u, v), pixelAt(photos[n], v, H - 1 - u), 3) == 0;
        EXPECT_TRUE(upright) << "frame " << n;
    }
    Exiv2::Image::AutoPtr photo = Exiv2::ImageFactory::open(dir / "photos/f_00.png");
    photo->readMetadata();
    EXPECT_EQ(photo->exifData()["Exif.Image.Orientation"].toLong(), 6);
}

// An RGB profile holding only the three colorant tags, with D50 XYZ values.
std::vector<uint8_t> profileWithColorants(const std::array<std::array<double, 3>, 3>& rgb) {
    std::vector<uint8_t> icc(132 + 3 * 12 + 3 * 20, 0);
    auto put32 = [&](size_t at, uint32_t v) {
        for (int k = 0; k < 4; ++k) icc[at + size_t(k)] = uint8_t(v >> (24 - 8 * k));
    };
    put32(0, uint32_t(icc.size()));
    std::memcpy(&icc[12], "mntrRGB XYZ ", 12);
    std::memcpy(&icc[36], "acsp", 4);
    put32(128, 3);
    const char* signatures[] = {"rXYZ", "gXYZ", "bXYZ"};
    for (size_t i = 0; i < 3; ++i) {
        const size_t entry = 132 + 12 * i;
        const size_t tag = 132 + 36 + 20 * i;
        std::memcpy(&icc[entry], signatures[i], 4);
        put32(entry + 4, uint32_t(tag));
        put32(entry + 8, 20);
        std::memcpy(&icc[tag], "XYZ ", 4);
        for (size_t k = 0; k < 3; ++k) put32(tag + 8 + 4 * k, uint32_t(int32_t(rgb[i][k] * 65536.0 + 0.5)));
    }
    return icc;
}

const std::array<std::array<double, 3>, 3> kSrgb = {{{0.4361, 0.2225, 0.0139}, {0.3851, 0.7169, 0.0971}, {0.1431, 0.0606, 0.7141}}};
const std::array<std::array<double, 3>, 3> kAdobeRgb = {{{0.6097, 0.3111, 0.0195}, {0.2053, 0.6257, 0.0609}, {0.1492, 0.0632, 0.7446}}};

TEST(CliProfiles, Bt709PrimariesAreToldFromWideGamutAndMalformedProfiles) {
    EXPECT_TRUE(cli::hasBt709Primaries(profileWithColorants(kSrgb)));
    EXPECT_FALSE(cli::hasBt709Primaries(profileWithColorants(kAdobeRgb)));
    std::vector<uint8_t> grey = profileWithColorants(kSrgb);
    std::memcpy(&grey[16], "GRAY", 4);
    EXPECT_FALSE(cli::hasBt709Primaries(grey));
    std::vector<uint8_t> cut = profileWithColorants(kSrgb);
    cut.resize(cut.size() - 10);  // the blue colorant's tag runs past the end
    EXPECT_FALSE(cli::hasBt709Primaries(cut));
    std::vector<uint8_t> many = profileWithColorants(kSrgb);
    many[128] = 0xff;  // a tag count far beyond the profile
    EXPECT_TRUE(cli::hasBt709Primaries(many));
    EXPECT_FALSE(cli::hasBt709Primaries({}));
}

// Photos with an Adobe RGB profile going into a video get one warning; sRGB photos, and
// Adobe RGB photos written as photos (which keep the profile), get none.
TEST(CliProfiles, AWideGamutProfileNotCarriedIntoAVideoIsNamedOnce) {
    struct Case {
        const std::array<std::array<double, 3>, 3>* colorants;
        const char* output;
        bool warns;
    };
    const Case cases[] = {{&kAdobeRgb, "out.mp4", true}, {&kSrgb, "out.mp4", false}, {&kAdobeRgb, "out/", false}};
    const std::string warning = "ICC profile is not carried into the video";
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.output) + (c.colorants == &kSrgb ? " sRGB" : " Adobe RGB"));
        ScratchDir dir;
        writePngs(dir / "in_%02d.png", sceneClip(3));
        const std::vector<uint8_t> icc = profileWithColorants(*c.colorants);
        for (int n = 0; n < 3; ++n) {
            Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(dir / photoName("in_%02d.png", n));
            image->readMetadata();
            Exiv2::DataBuf profile(icc.data(), long(icc.size()));
            image->setIccProfile(profile, false);
            image->writeMetadata();
        }
        const ToolRun run = runTool({"in_%02d.png", c.output, "--quiet"}, dir.path());
        ASSERT_EQ(run.exitCode, 0) << run.errorText;
        const size_t at = run.errorText.find(warning);
        EXPECT_EQ(at != std::string::npos, c.warns) << run.errorText;
        if (at != std::string::npos) {
            EXPECT_EQ(run.errorText.find(warning, at + 1), std::string::npos) << run.errorText;
        }
    }
}

// --- Audio ------------------------------------------------------------------------------

struct StreamCounts {
    std::string audioCodec;  // of the first audio stream, empty without one
    int64_t audioPackets = 0;
    int64_t videoPackets = 0;
    int64_t audioBytes = 0;
};

StreamCounts countStreams(const std::string& path) {
    StreamCounts counts;
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0) return counts;
    avformat_find_stream_info(format, nullptr);
    for (unsigned i = 0; i < format->nb_streams; ++i)
        if (format->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO && counts.audioCodec.empty())
            counts.audioCodec = avcodec_get_name(format->streams[i]->codecpar->codec_id);
    AVPacket* packet = av_packet_alloc();
    while (av_read_frame(format, packet) >= 0) {
        const AVMediaType type = format->streams[packet->stream_index]->codecpar->codec_type;
        if (type == AVMEDIA_TYPE_AUDIO) {
            ++counts.audioPackets;
            counts.audioBytes += packet->size;
        } else if (type == AVMEDIA_TYPE_VIDEO) {
            ++counts.videoPackets;
        }
        av_packet_unref(packet);
    }
    av_packet_free(&packet);
    avformat_close_input(&format);
    return counts;
}

// A 2-second clip of the scene at 10 fps with a tone, made with the ffmpeg program.
void writeClipWithAudio(const ScratchDir& dir, const std::string& name, const std::string& audioEncoder) {
    writeLosslessVideo(dir / "silent.mkv", sceneClip(20));
    writeClipWithTone(dir.path(), "silent.mkv", name, audioEncoder, 2);
}

// The audio goes into the output packet for packet where its container holds it; where it
// does not, the video is written alone with one warning. The frames are the same either way.
// Some refusals come from the muxer alone, when it writes its header: MOV takes neither FLAC
// nor Opus, MP4 FLAC only as an experiment.
TEST(CliAudio, CopiedWhereTheContainerHoldsItElseDroppedWithOneWarning) {
    struct Case {
        const char* input;
        const char* audioCodec;
        const char* output;
        bool copied;
        const char* encoder = nullptr;  // ffmpeg's encoder, where its name is not the codec's
    };
    const Case cases[] = {
        {"in.mkv", "aac", "out.mp4", true},
        {"in.mov", "pcm_s16le", "out.mkv", true},
        {"in.mov", "pcm_s16le", "out.mp4", false},  // MP4 holds no PCM
        {"in.mkv", "flac", "out.mov", false},
        {"in.mkv", "opus", "out.mov", false, "libopus"},
        {"in.mkv", "flac", "out.mp4", false},
    };
    const std::string warning = "cannot hold the audio of";
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.input) + " (" + c.audioCodec + ") -> " + c.output);
        ScratchDir dir;
        writeClipWithAudio(dir, c.input, c.encoder ? c.encoder : c.audioCodec);
        // FFV1 in Matroska, H.264 elsewhere (one encoder thread, so that the frames compare).
        const std::string ext = std::string(c.output).substr(std::string(c.output).rfind('.'));
        const std::vector<std::string> encoding =
            ext == ".mkv" ? std::vector<std::string>{"--codec", "ffv1"} : std::vector<std::string>{"--threads", "1"};
        std::vector<std::string> args = {c.input, c.output};
        args.insert(args.end(), encoding.begin(), encoding.end());
        const ToolRun run = runTool(args, dir.path());
        ASSERT_EQ(run.exitCode, 0) << run.errorText;
        const StreamCounts in = countStreams(dir / c.input);
        const StreamCounts out = countStreams(dir / c.output);
        ASSERT_EQ(in.audioCodec, c.audioCodec);
        EXPECT_EQ(out.videoPackets, 20);
        if (c.copied) {
            EXPECT_EQ(out.audioCodec, c.audioCodec);
            EXPECT_EQ(out.audioPackets, in.audioPackets);
            EXPECT_EQ(out.audioBytes, in.audioBytes);
            EXPECT_EQ(run.errorText.find(warning), std::string::npos) << run.errorText;
        } else {
            EXPECT_EQ(out.audioCodec, "");
            const size_t at = run.errorText.find(warning);
            ASSERT_NE(at, std::string::npos) << run.errorText;
            EXPECT_NE(run.errorText.find("(" + std::string(c.audioCodec) + ")"), std::string::npos) << run.errorText;
            EXPECT_EQ(run.errorText.find(warning, at + 1), std::string::npos) << run.errorText;
        }
        // The frames are those of the silent clip.
        std::vector<std::string> silent = {"silent.mkv", "silent-out" + ext};
        silent.insert(silent.end(), encoding.begin(), encoding.end());
        ASSERT_EQ(runTool(silent, dir.path()).exitCode, 0);
        const std::vector<Frame> withAudio = readClip(dir / c.output);
        const std::vector<Frame> without = readClip(dir / ("silent-out" + ext));
        ASSERT_EQ(withAudio.size(), without.size());
        for (size_t n = 0; n < without.size(); ++n) EXPECT_TRUE(samePicture(withAudio[n], without[n])) << "frame " << n;
    }
}

// --- Memory -----------------------------------------------------------------------------

TEST(CliMemory, SizesAreReadInPowersOf1024) {
    const std::pair<const char*, int64_t> cases[] = {
        {"1073741824", int64_t(1) << 30}, {"2G", int64_t(2) << 30}, {"1.5g", int64_t(3) << 29},
        {"800M", int64_t(800) << 20},     {"512MiB", int64_t(512) << 20}, {"64KB", int64_t(64) << 10},
        {"1T", int64_t(1) << 40},         {"", -1}, {"G", -1}, {"-1G", -1}, {"2X", -1}, {"2 G", -1}, {"nan", -1},
        {"1e30", -1},
    };
    for (const auto& [text, bytes] : cases) EXPECT_EQ(cli::parseByteSize(text), bytes) << text;
    EXPECT_GT(cli::availableMemory(), 0);  // /proc/meminfo is there on Linux
    ScratchDir dir;
    for (const char* bad : {"lots", "1M"}) {
        const ToolRun run = runTool({"in.mkv", "out.mkv", "--max-memory", bad}, dir.path());
        EXPECT_EQ(run.exitCode, 2) << bad << ": " << run.errorText;
        EXPECT_NE(run.errorText.find("--max-memory"), std::string::npos) << run.errorText;
    }
}

// The bound counts the frames the filter's window really holds, for video and photos alike:
// 2K + 1 with --gap K, 5K + 17 with --max-marked (which reads further to choose
// neighbours); a video frame also keeps its decoded picture. Frames of 64 x 48 take 12 KiB
// (24 KiB with the picture); each bound lies between the two windows' needs.
TEST(CliMemory, TheWindowTheOptionsHoldIsCountedForEveryInput) {
    ScratchDir dir;
    writeLosslessVideo(dir / "in.mkv", sceneClip(12));
    writePngs(dir / "p_%02d.png", sceneClip(12));
    struct Case {
        const char* input;
        const char* output;
        const char* bound;  // bytes
        bool maxMarked;
    };
    const Case cases[] = {
        {"in.mkv", "out.mkv", "76000000", false},
        {"in.mkv", "out.mkv", "76000000", true},
        {"p_%02d.png", "out/", "71500000", false},
        {"p_%02d.png", "out/", "71500000", true},
    };
    const std::string warning = "the run may run out of memory";
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.input) + (c.maxMarked ? " --max-marked 30" : ""));
        std::vector<std::string> args = {c.input, c.output, "--gap", "100", "--max-memory", c.bound, "--overwrite"};
        if (c.maxMarked) args.insert(args.end(), {"--max-marked", "30"});
        const ToolRun run = runTool(args, dir.path());
        ASSERT_EQ(run.exitCode, 0) << run.errorText;
        if (c.maxMarked) {
            EXPECT_NE(run.errorText.find(warning), std::string::npos) << run.errorText;
            EXPECT_NE(run.errorText.find("517 frames (--gap 100 with --max-marked)"), std::string::npos) << run.errorText;
        } else {
            EXPECT_EQ(run.errorText.find(warning), std::string::npos) << run.errorText;
        }
    }
}

// Six copies of one 24 MP photo, p_0.jpg to p_5.jpg: the memory a photo takes does not
// depend on what it shows.
void writeSix24MegapixelPhotos(const ScratchDir& dir) {
    const std::string make = "cd '" + dir.path() + "' && ffmpeg -v error -f lavfi -i testsrc2=size=6000x4000:rate=1 "
                             "-frames:v 1 -q:v 4 p_0.jpg && for n in 1 2 3 4 5; do cp p_0.jpg p_$n.jpg; done";
    ASSERT_EQ(std::system(make.c_str()), 0) << make;
}

// Why a run's peak memory cannot be measured here, or nothing.
std::string whyPeaksAreNotMeasured() {
#if defined(__SANITIZE_ADDRESS__)
    return "under AddressSanitizer the peak counts its shadow memory and quarantine, not the run's frames";
#endif
    if (std::system("test -x /usr/bin/time") != 0) return "/usr/bin/time (package time) is not installed";
    return {};
}

// The peak resident memory, in KiB, of the tool run in `dir` with `args` (from /usr/bin/time).
int64_t peakKibOf(const ScratchDir& dir, const std::string& args) {
    const std::string command = "cd '" + dir.path() + "' && /usr/bin/time -f %M -o peak.txt " + std::string(ZELQUIN_EXE) +
                                " " + args + " 2> errors.txt";
    EXPECT_EQ(std::system(command.c_str()), 0) << readFile(dir / "errors.txt");
    return std::atoll(readFile(dir / "peak.txt").c_str());
}

// Six 24 MP photos into TIFF images (no encoder look-ahead on top) on eight threads: with
// --max-memory 1200M the run's peak resident memory stays below 1200 MiB; without it, the
// same run takes about 1.5 GiB or more.
TEST(CliMemory, TheBoundHoldsOnA24MegapixelRun) {
    if (const std::string why = whyPeaksAreNotMeasured(); !why.empty()) GTEST_SKIP() << why;
    ScratchDir dir;
    writeSix24MegapixelPhotos(dir);
    const int64_t peakKib = peakKibOf(dir, "p_%d.jpg out/f_%d.tif --threads 8 --max-memory 1200M");
    EXPECT_GT(peakKib, 0);
    EXPECT_LT(peakKib, 1200 * 1024) << "peak " << peakKib / 1024 << " MiB";
    EXPECT_EQ(readClip(dir / "out/f_%d.tif").size(), 6u);
}

// Six 24 MP photos into H.264 on four threads: the encoder's drain holds every frame of its
// look-ahead, so the frames read, filtered and kept idle are freed before it. The run peaks
// at about 1.3 GiB; with those frames held through the drain, at about 1.9 GiB.
TEST(CliMemory, TheFramesAreFreedBeforeTheEncoderDrains) {
    if (const std::string why = whyPeaksAreNotMeasured(); !why.empty()) GTEST_SKIP() << why;
    ScratchDir dir;
    writeSix24MegapixelPhotos(dir);
    const int64_t peakKib = peakKibOf(dir, "p_%d.jpg out.mp4 --threads 4");
    EXPECT_GT(peakKib, 0);
    EXPECT_LT(peakKib, 1650 * 1024) << "peak " << peakKib / 1024 << " MiB";
}

}  // namespace
}  // namespace zelquin::clitest
