// Entering a video at a frame: the frames and stamps read after seekToFrame are those that
// reading from the start delivers at the same count, on clips with B-frames, open GOPs and
// uneven stamps, and a stream that cannot be entered exactly is decoded from its start.

#include <gtest/gtest.h>

#include <algorithm>

#include "CliTestSupport.h"
#include "input/MediaReader.h"

namespace zelquin::clitest {
namespace {

struct SeekCase {
    const char* name;
    const char* file;
    const char* codec;
    const char* params;
    bool unevenStamps;
    bool direct;  // expected to seek rather than decode from the start
    bool durations = true;
};

// Frames 0 .. 39 with gaps and runs in their times: 0 1 2 4 5 7 10 11 ...
std::vector<int64_t> unevenStamps(size_t count) {
    std::vector<int64_t> stamps;
    int64_t t = 0;
    for (size_t i = 0; i < count; ++i) {
        stamps.push_back(t);
        t += 1 + int64_t(i % 3 == 2) + 2 * int64_t(i % 7 == 5);
    }
    return stamps;
}

class SeekTest : public ::testing::TestWithParam<SeekCase> {};

TEST_P(SeekTest, FramesAfterASeekAreThoseOfAWholeRead) {
    const SeekCase& c = GetParam();
    ScratchDir dir;
    const std::string clip = dir / c.file;
    writeCodedVideo(clip, sceneClip(40, 128, 96), c.codec, c.params, c.unevenStamps ? unevenStamps(40) : std::vector<int64_t>{},
                    25, c.durations);
    const std::vector<Frame> whole = readClip(clip);
    const int64_t count = int64_t(whole.size());
    ASSERT_EQ(count, c.durations ? 40 : 39);

    cli::MediaReader reader(clip, {25, 1});
    EXPECT_EQ(reader.exactFrameCount(), c.direct ? count : -1);
    // Forwards and backwards, onto keyframes, the frames just before and after them (the
    // leading B-frames of an open GOP), the ends and past the end.
    for (const int64_t target : {17, 8, 1, 7, 9, 31, 16, 24, 0, 37, 38, 39, 15, 23, 40}) {
        reader.seekToFrame(target);
        EXPECT_EQ(reader.lastSeekWasDirect(), c.direct || target == 0) << "frame " << target;
        Frame frame;
        for (int64_t n = target; n < std::min<int64_t>(target + 3, count); ++n) {
            ASSERT_TRUE(reader.read(frame)) << "frame " << n << " after seeking to " << target;
            EXPECT_TRUE(samePicture(frame, whole[size_t(n)])) << "frame " << n << " after seeking to " << target;
            EXPECT_EQ(frame.pts, whole[size_t(n)].pts) << "frame " << n << " after seeking to " << target;
        }
        if (target + 3 >= count) {
            EXPECT_FALSE(reader.read(frame)) << "after seeking to " << target;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Clips, SeekTest,
    ::testing::Values(
        SeekCase{"H264ClosedGopMp4", "c.mp4", "libx264", "keyint=8:min-keyint=8:scenecut=0:bframes=3:b-pyramid=normal",
                 false, true},
        SeekCase{"H264OpenGopMkv", "c.mkv", "libx264", "keyint=8:min-keyint=8:scenecut=0:bframes=3:open-gop=1",
                 false, true},
        SeekCase{"H265OpenGopMp4", "c.mp4", "libx265", "keyint=8:min-keyint=8:scenecut=0:bframes=3:open-gop=1",
                 false, true},
        SeekCase{"H264UnevenStampsMkv", "c.mkv", "libx264", "keyint=8:min-keyint=8:scenecut=0:bframes=3", true, true},
        SeekCase{"H264UnevenStampsMp4", "c.mp4", "libx264", "keyint=8:min-keyint=8:scenecut=0:bframes=3:open-gop=1",
                 true, true},
        // The frame past the edit list's end is dropped by a whole read and not counted.
        SeekCase{"H264Mp4EditListEndsEarly", "c.mp4", "libx264", "keyint=8:min-keyint=8:scenecut=0:bframes=3", false,
                 true, false},
        // A raw stream has no stamps: decoded from the start, and still exact.
        SeekCase{"H264RawStream", "c.h264", "libx264", "keyint=8:min-keyint=8:scenecut=0:bframes=3", false, false}),
    [](const ::testing::TestParamInfo<SeekCase>& info) { return std::string(info.param.name); });

TEST(SeekTimes, ATimeFindsTheFrameShownThen) {
    ScratchDir dir;
    const std::string clip = dir / "vfr.mkv";
    const std::vector<int64_t> stamps = unevenStamps(20);  // 1/25 s units
    writeCodedVideo(clip, sceneClip(20, 128, 96), "libx264", "keyint=8:bframes=2", stamps);
    cli::MediaReader reader(clip, {25, 1});
    // Matroska keeps milliseconds: frame k is shown from stamps[k] * 40 ms on.
    EXPECT_EQ(reader.frameAtTime(0, 1), 0);
    EXPECT_EQ(reader.frameAtTime(stamps[5] * 40, 1000), 5);
    EXPECT_EQ(reader.frameAtTime(stamps[5] * 40 - 1, 1000), 4);
    EXPECT_EQ(reader.frameAtTime(stamps[19] * 40 + 39, 1000), 19);
    EXPECT_EQ(reader.frameAtTime(stamps[19] * 40 + 40, 1000), 20);  // past the end

    // Photos are shown for 1 / fps each.
    writePngs(dir / "p_%02d.png", sceneClip(6));
    cli::MediaReader photos(dir / "p_%02d.png", {4, 1});
    EXPECT_EQ(photos.frameAtTime(1, 4), 1);
    EXPECT_EQ(photos.frameAtTime(24, 100), 0);
    EXPECT_EQ(photos.frameAtTime(125, 100), 5);
    EXPECT_EQ(photos.frameAtTime(10, 1), 40);  // past the end: the caller refuses it
}

TEST(SeekPhotos, APhotoSequenceIsEnteredAtItsFile) {
    ScratchDir dir;
    const std::vector<Frame> clip = sceneClip(6);
    writePngs(dir / "p_%02d.png", clip);
    cli::MediaReader reader(dir / "p_%02d.png", {25, 1});
    EXPECT_EQ(reader.exactFrameCount(), 6);
    Frame frame;
    for (const int64_t target : {4, 1, 5}) {
        reader.seekToFrame(target);
        ASSERT_TRUE(reader.read(frame));
        EXPECT_TRUE(samePicture(frame, clip[size_t(target)]));
        EXPECT_EQ(frame.pts, target);
    }
    EXPECT_FALSE(reader.read(frame));
    reader.seekToFrame(6);
    EXPECT_FALSE(reader.read(frame));
}

}  // namespace
}  // namespace zelquin::clitest
