// Split runs: --frames writes the frames a whole run writes (same bytes, same names), its
// neighbours read from outside the range; bad ranges are refused before anything is
// written; --join puts video parts back together and refuses parts that do not belong
// together.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <nlohmann/json.hpp>

#include "CliTestSupport.h"

namespace fs = std::filesystem;

namespace zelquin::clitest {
namespace {

// Name -> bytes of every file in a folder.
std::map<std::string, std::string> folderFiles(const ScratchDir& dir, const std::string& folder) {
    std::map<std::string, std::string> files;
    for (const auto& name : dir.entries(folder)) files[name] = readFile(dir / (folder + "/" + name));
    return files;
}

struct SequenceRange {
    const char* range;
    std::vector<const char*> extra;  // more options
    int64_t first, last;
};

// Photos numbered from 101 with a gap (deleted photos), into a folder: each range writes
// exactly its frames, under the whole run's names, with the whole run's bytes.
TEST(CliRange, SequenceRangesAreTheWholeRunsFiles) {
    ScratchDir dir;
    fs::create_directory(dir / "in");
    std::vector<Frame> clip = sceneClip(24);
    // Frame 12 a flash (every colour inverted), which --max-marked flags and steps over.
    for (uint8_t& byte : clip[12].pixels) byte = uint8_t(255 - byte);
    writePngs(dir / "in/IMG_%04d.png", std::vector<Frame>(clip.begin(), clip.begin() + 12), 101);
    writePngs(dir / "in/IMG_%04d.png", std::vector<Frame>(clip.begin() + 12, clip.end()), 120);
    const SequenceRange cases[] = {
        {"5-11", {}, 5, 11},          {"0-3", {}, 0, 3},   {"20-", {}, 20, 23}, {"-2", {}, 0, 2},
        {"13-13", {}, 13, 13},        {"10-13", {"--gap", "2"}, 10, 13},      {"22-23", {"--gap", "2"}, 22, 23},
        {"0-0", {"--gap", "3"}, 0, 0},
        // The scene-aware choice reads further around each frame than its neighbours.
        {"13-15", {"--max-marked", "5"}, 13, 15},   {"11-11", {"--max-marked", "5", "--gap", "2"}, 11, 11},
    };
    std::map<std::string, std::map<std::string, std::string>> wholeRuns;  // by extra options
    for (const SequenceRange& c : cases) {
        std::string extra;
        for (const char* option : c.extra) extra += std::string(option) + " ";
        SCOPED_TRACE(std::string("--frames ") + c.range + " " + extra);
        std::vector<std::string> options(c.extra.begin(), c.extra.end());
        if (!wholeRuns.count(extra)) {
            std::vector<std::string> args = {"in/IMG_%04d.png", "whole/", "--overwrite"};
            args.insert(args.end(), options.begin(), options.end());
            const ToolRun run = runTool(args, dir.path());
            ASSERT_EQ(run.exitCode, 0) << run.errorText;
            wholeRuns[extra] = folderFiles(dir, "whole");
            ASSERT_EQ(wholeRuns[extra].size(), 24u);
        }
        fs::remove_all(dir / "part");
        std::vector<std::string> args = {"in/IMG_%04d.png", "part/", "--frames", c.range};
        args.insert(args.end(), options.begin(), options.end());
        const ToolRun run = runTool(args, dir.path());
        ASSERT_EQ(run.exitCode, 0) << run.errorText;
        const auto part = folderFiles(dir, "part");
        EXPECT_EQ(int64_t(part.size()), c.last - c.first + 1);
        const auto& whole = wholeRuns[extra];
        auto expected = whole.begin();
        std::advance(expected, c.first);  // the names sort in frame order
        for (const auto& [name, bytes] : part) {
            ASSERT_NE(expected, whole.end());
            EXPECT_EQ(name, expected->first);
            EXPECT_TRUE(bytes == expected->second) << name << " differs from the whole run's";
            ++expected;
        }
    }
    // The names are the photos' own: the gap in the numbering stays.
    EXPECT_TRUE(exists(dir / "whole/IMG_0112.png") && exists(dir / "whole/IMG_0120.png"));
    EXPECT_FALSE(exists(dir / "whole/IMG_0113.png"));
}

// A range's report lists its own frames, numbered and timed as in the whole run's report,
// with the same findings.
TEST(CliRange, ARangesReportCoversTheRange) {
    ScratchDir dir;
    writeLosslessVideo(dir / "in.mkv", sceneClip(16), 8);
    ASSERT_EQ(runTool({"in.mkv", "whole.mkv", "--codec", "ffv1", "--report", "whole.json"}, dir.path()).exitCode, 0);
    const ToolRun run = runTool({"in.mkv", "part.mkv", "--codec", "ffv1", "--frames", "6-9", "--report", "part.json"},
                                dir.path());
    ASSERT_EQ(run.exitCode, 0) << run.errorText;
    const auto wholeReport = nlohmann::json::parse(readFile(dir / "whole.json"));
    const auto partReport = nlohmann::json::parse(readFile(dir / "part.json"));
    // The input is the clip, the range a member of its own.
    EXPECT_EQ(partReport["input"], wholeReport["input"]);
    EXPECT_EQ(partReport["input"]["frames"], 16);
    EXPECT_EQ(partReport["range"], nlohmann::json({{"first", 6}, {"last", 9}, {"frames", 4}}));
    EXPECT_FALSE(wholeReport.contains("range"));
    const auto whole = wholeReport["frames"];
    const auto part = partReport["frames"];
    ASSERT_EQ(part.size(), 4u);
    for (size_t k = 0; k < part.size(); ++k) {
        EXPECT_EQ(part[k]["frame"], 6 + int(k));
        EXPECT_EQ(part[k], whole[6 + k]) << "frame " << 6 + k;
    }
}

// Ranges of one job fill one folder; together they are the whole run's folder.
TEST(CliRange, RangesOfOneJobShareAFolder) {
    ScratchDir dir;
    const std::vector<Frame> clip = sceneClip(10);
    writeLosslessVideo(dir / "in.mkv", clip);
    for (const char* range : {"0-3", "7-", "4-6"}) {
        const ToolRun run = runTool({"in.mkv", "split/", "--frames", range, "--start-number", "1"}, dir.path());
        ASSERT_EQ(run.exitCode, 0) << range << ": " << run.errorText;
    }
    const ToolRun whole = runTool({"in.mkv", "whole/", "--start-number", "1"}, dir.path());
    ASSERT_EQ(whole.exitCode, 0) << whole.errorText;
    EXPECT_TRUE(exists(dir / "whole/frame_000001.png") && exists(dir / "whole/frame_000010.png"));
    EXPECT_TRUE(folderFiles(dir, "split") == folderFiles(dir, "whole"));
    // A range writes over its own images only with --overwrite, and leaves the others.
    const ToolRun again = runTool({"in.mkv", "split/", "--frames", "4-6"}, dir.path());
    EXPECT_EQ(again.exitCode, 1);
    EXPECT_NE(again.errorText.find("already exists"), std::string::npos) << again.errorText;
}

struct VideoCase {
    const char* name;
    const char* file;
    const char* codec;
    const char* params;
};

class CliVideoRange : public ::testing::TestWithParam<VideoCase> {};

// Coded clips with B-frames: a range's ffv1 part decodes to the whole run's frames, with
// their stamps, whichever frames the range starts and ends on.
TEST_P(CliVideoRange, PartsDecodeToTheWholeRunsFrames) {
    const VideoCase& c = GetParam();
    ScratchDir dir;
    writeCodedVideo(dir / c.file, sceneClip(60, 128, 96), c.codec, c.params);
    for (const char* gap : {"1", "2"}) {
        SCOPED_TRACE(std::string("--gap ") + gap);
        const ToolRun whole = runTool({c.file, "whole.mkv", "--codec", "ffv1", "--gap", gap, "--overwrite"}, dir.path());
        ASSERT_EQ(whole.exitCode, 0) << whole.errorText;
        const std::vector<Frame> all = readClip(dir / "whole.mkv");
        ASSERT_EQ(all.size(), 60u);
        struct Range {
            const char* text;
            int64_t first, last;
        };
        for (const Range& r : {Range{"30-41", 30, 41}, Range{"0-9", 0, 9}, Range{"50-", 50, 59}, Range{"17-17", 17, 17}}) {
            SCOPED_TRACE(std::string("--frames ") + r.text);
            const ToolRun run = runTool({c.file, "part.mkv", "--codec", "ffv1", "--gap", gap, "--frames", r.text,
                                         "--overwrite", "--verbose"},
                                        dir.path());
            ASSERT_EQ(run.exitCode, 0) << run.errorText;
            EXPECT_EQ(run.errorText.find("decoding from the start"), std::string::npos) << run.errorText;
            const std::vector<Frame> part = readClip(dir / "part.mkv");
            ASSERT_EQ(int64_t(part.size()), r.last - r.first + 1);
            for (int64_t n = r.first; n <= r.last; ++n) {
                EXPECT_TRUE(samePicture(part[size_t(n - r.first)], all[size_t(n)])) << "frame " << n;
                EXPECT_EQ(part[size_t(n - r.first)].pts, all[size_t(n)].pts) << "frame " << n;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Codecs, CliVideoRange,
    ::testing::Values(VideoCase{"H264Mp4", "in.mp4", "libx264", "keyint=12:min-keyint=12:scenecut=0:bframes=3"},
                      VideoCase{"H265OpenGopMkv", "in.mkv", "libx265",
                                "keyint=12:min-keyint=12:scenecut=0:bframes=3:open-gop=1"}),
    [](const ::testing::TestParamInfo<VideoCase>& info) { return std::string(info.param.name); });

// A stream whose stamps cannot place frames is read from its start, said with --verbose,
// and the range is still exact; --preview --frame (a number or a time) takes its frame by
// the same seek.
TEST(CliRange, RawStreamsAndPreviewsEnterAtTheirFrame) {
    ScratchDir dir;
    writeCodedVideo(dir / "in.h264", sceneClip(30, 128, 96), "libx264", "keyint=8:bframes=3");
    ASSERT_EQ(runTool({"in.h264", "whole.mkv", "--codec", "ffv1"}, dir.path()).exitCode, 0);
    const std::vector<Frame> all = readClip(dir / "whole.mkv");
    const ToolRun run = runTool({"in.h264", "part.mkv", "--codec", "ffv1", "--frames", "20-24", "--verbose"}, dir.path());
    ASSERT_EQ(run.exitCode, 0) << run.errorText;
    EXPECT_NE(run.errorText.find("decoding from the start"), std::string::npos) << run.errorText;
    const std::vector<Frame> part = readClip(dir / "part.mkv");
    ASSERT_EQ(part.size(), 5u);
    for (size_t k = 0; k < part.size(); ++k) EXPECT_TRUE(samePicture(part[k], all[20 + k])) << "frame " << 20 + k;

    writeCodedVideo(dir / "in.mp4", sceneClip(40, 128, 96), "libx264", "keyint=8:bframes=3");
    // The whole run as images: the frames themselves, which a preview writes too.
    ASSERT_EQ(runTool({"in.mp4", "whole/"}, dir.path()).exitCode, 0);
    const std::vector<Frame> video = readClip(dir / "whole/frame_%06d.png");
    // 1.2 s at 25 frames a second is frame 30; 00:00:01.19 still shows frame 29.
    for (const auto& [frame, n] : {std::pair<const char*, size_t>{"30", 30}, {"1.2s", 30}, {"00:00:01.19", 29}}) {
        const ToolRun preview = runTool({"in.mp4", "--preview", "p.png", "--frame", frame, "--overwrite"}, dir.path());
        ASSERT_EQ(preview.exitCode, 0) << preview.errorText;
        EXPECT_NE(preview.errorText.find("preview of frame " + std::to_string(n)), std::string::npos) << preview.errorText;
        const std::vector<Frame> image = readClip(dir / "p.png");
        ASSERT_EQ(image.size(), 1u);
        EXPECT_TRUE(samePicture(image[0], video[n])) << "--frame " << frame;
    }
}

TEST(CliRange, BadRangesAreRefusedBeforeAnythingIsWritten) {
    ScratchDir dir;
    writeLosslessVideo(dir / "in.mkv", sceneClip(24), 10);
    writePngs(dir / "p_%02d.png", sceneClip(6));
    struct Bad {
        const char* input;
        const char* range;
        int exitCode;
        const char* message;
    };
    const Bad cases[] = {
        {"in.mkv", "24-30", 1, "starts past the end: the clip has 24 frames"},
        {"in.mkv", "20-24", 1, "ends past the end: the clip has 24 frames, 0 to 23"},
        {"in.mkv", "11-5", 2, "ends before it starts"},
        {"in.mkv", "2.5s-", 1, "starts past the end"},  // 10 frames a second: frame 25
        {"in.mkv", "2s-1s", 1, "ends before it starts"},
        {"p_%02d.png", "3-6", 1, "ends past the end: the clip has 6 frames"},
        {"in.mkv", "x-3", 2, "needs a frame number or a time"},
    };
    for (const Bad& c : cases) {
        SCOPED_TRACE(std::string(c.input) + " --frames " + c.range);
        for (const char* output : {"out.mkv", "seq/"}) {
            const ToolRun run = runTool({c.input, output, "--frames", c.range}, dir.path());
            EXPECT_EQ(run.exitCode, c.exitCode) << run.errorText;
            EXPECT_NE(run.errorText.find(c.message), std::string::npos) << run.errorText;
        }
        EXPECT_EQ(dir.entries(), (std::vector<std::string>{"in.mkv", "p_00.png", "p_01.png", "p_02.png", "p_03.png",
                                                           "p_04.png", "p_05.png"}));
    }
}

// Photos keep their names; names that would meet are refused.
TEST(CliRange, ImagesFromPhotosKeepTheirNames) {
    ScratchDir dir;
    fs::create_directory(dir / "in");
    writePngs(dir / "in/IMG_%d.png", sceneClip(3), 9);  // IMG_9, IMG_10, IMG_11
    ASSERT_EQ(runTool({"in", "out/"}, dir.path()).exitCode, 0);
    EXPECT_EQ(dir.entries("out"), (std::vector<std::string>{"IMG_10.png", "IMG_11.png", "IMG_9.png"}));
    ASSERT_EQ(runTool({"in/IMG_%d.png", "num/F%03d.tif"}, dir.path()).exitCode, 0);
    EXPECT_EQ(dir.entries("num"), (std::vector<std::string>{"F009.tif", "F010.tif", "F011.tif"}));
    fs::copy_file(dir / "in/IMG_9.png", dir / "in/IMG_9.tif");
    ASSERT_EQ(runTool({"in", "both/"}, dir.path()).exitCode, 0);  // each keeps its own format
    EXPECT_EQ(dir.entries("both"),
              (std::vector<std::string>{"IMG_10.png", "IMG_11.png", "IMG_9.png", "IMG_9.tif"}));
    const ToolRun clash = runTool({"in", "clash/", "--image-format", "png"}, dir.path());
    EXPECT_EQ(clash.exitCode, 1);
    EXPECT_NE(clash.errorText.find("would both be written as clash/IMG_9.png"), std::string::npos) << clash.errorText;
    EXPECT_FALSE(exists(dir / "clash"));
}

// The joined parts of a lossless split run are the whole run; parts that are not one
// job's consecutive ranges are refused, and nothing is written.
TEST(CliJoin, JoinsConsecutivePartsAndRefusesTheRest) {
    ScratchDir dir;
    writeCodedVideo(dir / "in.mp4", sceneClip(30, 128, 96), "libx264", "keyint=8:bframes=3");
    writeCodedVideo(dir / "other.mp4", sceneClip(31, 128, 96), "libx264", "keyint=8:bframes=3");
    auto make = [&](const std::string& name, std::vector<std::string> args) {
        args.insert(args.begin(), {"in.mp4", name});
        const ToolRun run = runTool(args, dir.path());
        ASSERT_EQ(run.exitCode, 0) << name << ": " << run.errorText;
    };
    make("whole.mkv", {"--codec", "ffv1"});
    make("a.mkv", {"--codec", "ffv1", "--frames", "0-9"});
    make("b.mkv", {"--codec", "ffv1", "--frames", "10-19"});
    make("c.mkv", {"--codec", "ffv1", "--frames", "20-"});
    make("b-over.mkv", {"--codec", "ffv1", "--frames", "9-19"});
    make("b-gap2.mkv", {"--codec", "ffv1", "--frames", "10-19", "--gap", "2"});
    make("b-x264.mkv", {"--codec", "libx264", "--frames", "10-19"});
    make("b-marked.mkv", {"--codec", "ffv1", "--frames", "10-19", "--max-marked", "50"});
    make("b-exposure.mkv", {"--codec", "ffv1", "--frames", "10-19", "--match-exposure"});
    make("b-short.mkv", {"--codec", "ffv1", "--frames", "10-18"});
    make("c-short.mkv", {"--codec", "ffv1", "--frames", "20-28"});
    {
        const ToolRun run = runTool({"other.mp4", "b-other.mkv", "--codec", "ffv1", "--frames", "10-19"}, dir.path());
        ASSERT_EQ(run.exitCode, 0) << run.errorText;
    }
    const ToolRun joined = runTool({"--join", "a.mkv", "b.mkv", "c.mkv", "joined.mkv"}, dir.path());
    ASSERT_EQ(joined.exitCode, 0) << joined.errorText;
    const std::vector<Frame> whole = readClip(dir / "whole.mkv"), all = readClip(dir / "joined.mkv");
    ASSERT_EQ(all.size(), whole.size());
    for (size_t n = 0; n < whole.size(); ++n) {
        EXPECT_TRUE(samePicture(all[n], whole[n])) << "frame " << n;
        EXPECT_EQ(all[n].pts, whole[n].pts) << "frame " << n;
    }

    struct Refused {
        std::vector<std::string> parts;
        const char* message;
    };
    const Refused cases[] = {
        {{"a.mkv", "c.mkv"}, "frames 10 to 19 are missing between a.mkv and c.mkv"},
        {{"b.mkv", "c.mkv"}, "frames 0 to 9 are missing before b.mkv"},
        {{"a.mkv", "b.mkv"}, "frames 20 to 29 are missing after b.mkv"},
        {{"a.mkv", "b-short.mkv", "c.mkv"}, "frame 19 is missing between b-short.mkv and c.mkv"},
        {{"a.mkv", "b.mkv", "c-short.mkv"}, "frame 29 is missing after c-short.mkv"},
        {{"a.mkv", "b-over.mkv", "c.mkv"}, "b-over.mkv (frames 9 to 19) overlaps a.mkv (frames 0 to 9)"},
        {{"a.mkv", "b.mkv", "c.mkv", "c.mkv"}, "c.mkv (frames 20 to 29) overlaps c.mkv (frames 20 to 29)"},
        {{"a.mkv", "b-gap2.mkv", "c.mkv"}, "b-gap2.mkv was made with other settings than a.mkv"},
        {{"a.mkv", "b-marked.mkv", "c.mkv"}, "b-marked.mkv was made with other settings than a.mkv"},
        {{"a.mkv", "b-exposure.mkv", "c.mkv"}, "b-exposure.mkv was made with other settings than a.mkv"},
        {{"a.mkv", "b-x264.mkv", "c.mkv"}, "b-x264.mkv is coded otherwise than a.mkv (h264"},
        {{"a.mkv", "b-other.mkv", "c.mkv"}, "b-other.mkv is a part of another input"},
        {{"a.mkv", "whole.mkv"}, "whole.mkv is not a part of a split zelquin run"},
    };
    for (const Refused& c : cases) {
        std::vector<std::string> args = {"--join"};
        args.insert(args.end(), c.parts.begin(), c.parts.end());
        args.push_back("refused.mkv");
        const ToolRun run = runTool(args, dir.path());
        EXPECT_EQ(run.exitCode, 1) << c.message;
        EXPECT_NE(run.errorText.find(c.message), std::string::npos) << run.errorText;
        EXPECT_FALSE(exists(dir / "refused.mkv"));
    }
}

}  // namespace
}  // namespace zelquin::clitest
