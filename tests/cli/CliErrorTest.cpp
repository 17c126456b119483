// Bad input, bad output places and failures while writing: one clear line on stderr, a
// non-zero exit, no file under the output name, no temporary left behind, input untouched.

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "CliTestSupport.h"
#include "EngineLevel.h"

namespace fs = std::filesystem;

namespace zelquin::clitest {
namespace {

void writeText(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// Every name below the folder, recursively, that a run of the tool left as a temporary.
// The exit status of the tool (128 + signal when a signal ended it) if it ends within
// `limit`, else -1 (it still runs).
int exitWithin(pid_t pid, std::chrono::seconds limit) {
    const auto start = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - start < limit) {
        int raw = 0;
        if (::waitpid(pid, &raw, WNOHANG) == pid) return WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return -1;
}

std::vector<std::string> leftovers(const std::string& folder) {
    std::vector<std::string> found;
    for (const auto& e : fs::recursive_directory_iterator(folder))
        if (e.path().filename().string().find(".zelquin-") != std::string::npos) found.push_back(e.path().string());
    return found;
}

struct ErrorCase {
    const char* name;
    std::function<void(const ScratchDir&)> setup;
    std::vector<std::string> args;
    int exitCode;
    const char* message;  // part of the one error line
    const char* output;   // must not exist afterwards (nullptr: see `kept`)
    std::vector<std::string> kept = {};  // files that must keep their content
    bool unprivileged = false;           // a permission case: run as a user permissions stop
    std::function<void()> cleanup = {};  // after the run, before the checks
};

void inputClip(const ScratchDir& dir) { writeLosslessVideo(dir / "in.mkv", sceneClip(4)); }

// A y4m stream whose header line is `header`, with one grey 64x48 4:2:0 frame after it.
void writeY4m(const std::string& path, const std::string& header) {
    writeText(path, header + "\nFRAME\n" + std::string(64 * 48 * 3 / 2, char(128)));
}

// Waits (up to 30 s) until a run in `dir` has made its temporary output file, the sign that
// it holds its output.
void waitForTemporary(const std::string& dir) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    auto isTemporary = [](const std::string& name) {
        return name.find(".zelquin-") != std::string::npos && !name.ends_with(".zelquin-lock");
    };
    while (std::chrono::steady_clock::now() < deadline) {
        const auto names = leftovers(dir);
        if (std::any_of(names.begin(), names.end(), isTemporary)) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

// Another run of the tool, still writing `output` when the case's own run starts; stopped
// by the case's cleanup.
pid_t g_otherWriter = -1;
std::function<void(const ScratchDir&)> otherRunWriting(const std::string& output) {
    return [output](const ScratchDir& d) {
        writeLosslessVideo(d / "long.mkv", sceneClip(400, 160, 120));
        inputClip(d);
        g_otherWriter = startTool({"long.mkv", output, "--codec", "ffv1"}, d.path(), d / "other.txt");
        waitForTemporary(d.path());  // it holds the output
    };
}
void stopOtherWriter() {
    ::kill(g_otherWriter, SIGTERM);
    waitTool(g_otherWriter);
}

TEST(CliErrors, BadInputAndOutputGiveOneLineAndLeaveNothing) {
    const ErrorCase cases[] = {
        {"missing input", [](const ScratchDir&) {}, {"nothere.mkv", "out.mkv"}, 1, "cannot open nothere.mkv",
         "out.mkv"},
        {"unreadable input",
         [](const ScratchDir& d) {
             inputClip(d);
             ::chmod((d / "in.mkv").c_str(), 0);
         },
         {"in.mkv", "out.mkv"}, 1, "cannot read in.mkv", "out.mkv", {}, true},
        {"text file", [](const ScratchDir& d) { writeText(d / "notes.mp4", "these are not frames\n"); },
         {"notes.mp4", "out.mkv"}, 1, "is not a video or image file", "out.mkv"},
        {"empty file", [](const ScratchDir& d) { writeText(d / "empty.mov", ""); }, {"empty.mov", "out.mkv"}, 1,
         "is not a video or image file", "out.mkv"},
        {"clip without frames", [](const ScratchDir& d) { writeLosslessVideo(d / "none.avi", {}); },
         {"none.avi", "out.mkv"}, 1, "holds no frames", "out.mkv"},
        {"folder without photos", [](const ScratchDir& d) { fs::create_directory(d / "photos"); },
         {"photos", "out.mkv"}, 1, "no JPEG, PNG or TIFF files", "out.mkv"},
        {"pattern matching nothing", [](const ScratchDir&) {}, {"IMG_%04d.JPG", "out.mkv"}, 1, "no files match",
         "out.mkv"},
        {"pattern of the other letter case",
         [](const ScratchDir& d) { writePngs(d / "IMG_%04d.PNG", sceneClip(3)); },
         {"IMG_%04d.png", "out.mkv"}, 1,
         "no files match IMG_%04d.png, but IMG_0000.PNG does in other letter case", "out.mkv"},
        {"size change mid-sequence",
         [](const ScratchDir& d) {
             auto clip = sceneClip(4);
             clip[2] = background(32, 24);
             writePngs(d / "f%d.png", clip);
         },
         {"f%d.png", "out.mkv", "--codec", "ffv1"}, 1, "frame 2 (f2.png) is 32x24, but the clip is 64x48",
         "out.mkv"},
        {"damaged photo mid-sequence",
         [](const ScratchDir& d) {
             writePngs(d / "f%d.png", sceneClip(4, 640, 480));  // large enough to decode in part
             std::string png = readFile(d / "f2.png");
             png.resize(png.size() * 9 / 10);  // cut short, as an interrupted copy leaves it
             writeText(d / "f2.png", png);
         },
         {"f%d.png", "out.mkv", "--codec", "ffv1"}, 1, "cannot decode f2.png", "out.mkv"},
        {"first of several faults among photos decoded at once",
         [](const ScratchDir& d) {
             writePngs(d / "f%d.png", sceneClip(12, 320, 240));
             for (const char* name : {"f6.png", "f9.png"}) {
                 std::string png = readFile(d / name);
                 png.resize(png.size() * 9 / 10);
                 writeText(d / name, png);
             }
         },
         {"f%d.png", "out/", "--threads", "6"}, 1, "cannot decode f6.png", "out"},
        // The headers are read before the first frame: a photo of another size is found
        // before any photo is decoded (the damaged one before it is not reached).
        {"photo of another size found by its header",
         [](const ScratchDir& d) {
             auto clip = sceneClip(8);
             clip[6] = background(48, 64);  // turned to portrait
             writePngs(d / "f%d.png", clip);
             std::string png = readFile(d / "f1.png");
             png.resize(png.size() * 9 / 10);
             writeText(d / "f1.png", png);
         },
         {"f%d.png", "out.mkv", "--codec", "ffv1"}, 1, "frame 6 (f6.png) is 48x64, but the clip is 64x48", "out.mkv"},
        {"output is the input under another name",
         [](const ScratchDir& d) {
             inputClip(d);
             fs::create_hard_link(d / "in.mkv", d / "same.mkv");
         },
         {"in.mkv", "same.mkv", "--overwrite"}, 1, "is the input", nullptr, {"in.mkv"}},
        {"output folder is the input folder",
         [](const ScratchDir& d) {
             fs::create_directory(d / "seq");
             writePngs(d / "seq/IMG_%02d.png", sceneClip(3));
         },
         {"seq", "./seq/", "--overwrite"}, 1, "is the input", "seq/frame_000000.png", {"seq/IMG_01.png"}},
        {"output frames would replace input photos",
         [](const ScratchDir& d) {
             fs::create_directory(d / "seq");
             writePngs(d / "seq/IMG_%02d.png", sceneClip(3));
         },
         {"seq/IMG_%02d.png", "seq/IMG_%02d.png", "--overwrite"}, 1, "is the input", nullptr, {"seq/IMG_01.png"}},
        // The mask is an input: no output replaces it, whatever --overwrite says.
        {"preview onto the mask",
         [](const ScratchDir& d) {
             inputClip(d);
             writePngs(d / "mask.png", {background(64, 48)});
         },
         {"in.mkv", "--preview", "mask.png", "--overwrite", "--protect", "mask.png"}, 1, "is the input", nullptr,
         {"mask.png"}},
        {"sequence frame onto the mask",
         [](const ScratchDir& d) {
             inputClip(d);
             writePngs(d / "m1.png", {background(64, 48)});
         },
         {"in.mkv", "m%d.png", "--overwrite", "--only", "m1.png"}, 1, "is the input", "m0.png", {"m1.png"}},
        {"video onto the mask under another name",
         [](const ScratchDir& d) {
             inputClip(d);
             writeLosslessVideo(d / "mask.mkv", {background(64, 48)});
             fs::create_hard_link(d / "mask.mkv", d / "out.mkv");
         },
         {"in.mkv", "out.mkv", "--overwrite", "--protect", "mask.mkv"}, 1, "is the input", nullptr, {"mask.mkv"}},
        {"video onto the keep file under another name",
         [](const ScratchDir& d) {
             inputClip(d);
             writeText(d / "keep.csv", "frame,x,y,width,height\n1,2,2,4,4\n");
             fs::create_hard_link(d / "keep.csv", d / "out.mkv");
         },
         {"in.mkv", "out.mkv", "--overwrite", "--keep", "keep.csv"}, 1, "is the input", nullptr, {"keep.csv"}},
        {"existing output",
         [](const ScratchDir& d) {
             inputClip(d);
             writeText(d / "out.mkv", "keep me");
         },
         {"in.mkv", "out.mkv"}, 1, "out.mkv already exists (use --overwrite", nullptr, {"out.mkv"}},
        {"existing output with -n",
         [](const ScratchDir& d) {
             inputClip(d);
             writeText(d / "out.mkv", "keep me");
         },
         {"-n", "in.mkv", "out.mkv"}, 1, "out.mkv already exists", nullptr, {"out.mkv"}},
        {"existing link to nothing",
         [](const ScratchDir& d) {
             inputClip(d);
             fs::create_symlink("gone.mkv", d / "out.mkv");
         },
         {"in.mkv", "out.mkv"}, 1, "out.mkv already exists (use --overwrite", nullptr},
        {"existing sequence frames",
         [](const ScratchDir& d) {
             inputClip(d);
             fs::create_directory(d / "seq");
             writeText(d / "seq/frame_000002.png", "keep me");
         },
         {"in.mkv", "seq/"}, 1, "already exists (use --overwrite", nullptr, {"seq/frame_000002.png"}},
        // Missing folders are made for the output, and a failed run removes them again.
        {"failed run into missing folders", inputClip, {"in.mkv", "nodir/deeper/out.mkv", "--codec", "nosuchcodec"},
         1, "unknown video encoder nosuchcodec", "nodir"},
        {"failed sequence into missing folders",
         [](const ScratchDir& d) {
             writePngs(d / "s%02d.png", sceneClip(3));
             writeText(d / "s03.png", "not a picture");
         },
         {"s%02d.png", "nodir/seq/f_%03d.png"}, 1, "s03.png", "nodir"},
        {"unwritable folder above a missing one",
         [](const ScratchDir& d) {
             inputClip(d);
             fs::create_directory(d / "ro");
             ::chmod((d / "ro").c_str(), 0555);
         },
         {"in.mkv", "ro/new/out.mkv"}, 1, "cannot create the folder ro/new: Permission denied", "ro/new", {}, true},
        {"output folder is a file",
         [](const ScratchDir& d) {
             inputClip(d);
             writeText(d / "file", "x");
         },
         {"in.mkv", "file/out.mkv"}, 1, "file is not a folder", "file/out.mkv"},
        {"unwritable output folder",
         [](const ScratchDir& d) {
             inputClip(d);
             fs::create_directory(d / "ro");
             ::chmod((d / "ro").c_str(), 0555);
         },
         {"in.mkv", "ro/out.mkv"}, 1, "cannot write into the folder ro", "ro/out.mkv", {}, true},
        {"unknown encoder", inputClip, {"in.mkv", "out.mkv", "--codec", "nosuchcodec"}, 1,
         "unknown video encoder nosuchcodec", "out.mkv"},
        {"hardware encoder without its device", inputClip, {"in.mkv", "out.mkv", "--codec", "h264_nvenc"}, 1,
         "the h264_nvenc encoder is not usable on this machine", "out.mkv"},
        {"one image name for a clip", inputClip, {"in.mkv", "out.png"}, 2,
         "a clip goes to a video or an image sequence", "out.png"},
        {"one image of a format FFmpeg writes one picture to", inputClip, {"in.mkv", "out.bmp"}, 2,
         "a clip goes to a video or an image sequence", "out.bmp"},
        {"non-numeric setting", inputClip, {"in.mkv", "out.mkv", "--threshold", "six"}, 2,
         "--threshold needs a number, not 'six'", "out.mkv"},
        {"four views too wide for one image",
         [](const ScratchDir& d) { writePngs(d / "w%d.png", {background(600000, 2), background(600000, 2)}); },
         {"w%d.png", "--preview", "p.png", "--view", "all"}, 1,
         "the four views side by side (2400000x90) are too large for one image", "p.png"},
        {"preview past the end", inputClip, {"in.mkv", "--preview", "p.png", "--frame", "4"}, 1,
         "--frame 4 is past the end: the clip has 4 frames", "p.png"},
        {"preview far past the end of a clip", inputClip, {"in.mkv", "--preview", "p.png", "--frame", "9"}, 1,
         "--frame 9 is past the end: the clip has 4 frames", "p.png"},
        {"preview far past the end of a sequence",
         [](const ScratchDir& d) { writePngs(d / "s%02d.png", sceneClip(3)); },
         {"s%02d.png", "--preview", "p.png", "--frame", "7"}, 1, "--frame 7 is past the end: the clip has 3 frames",
         "p.png"},
        {"header naming a huge picture",
         [](const ScratchDir& d) { writeY4m(d / "huge.y4m", "YUV4MPEG2 W99999 H99999 F25:1 Ip C420jpeg"); },
         {"huge.y4m", "out.mkv"}, 1, "(Picture size 99999x99999 is invalid)", "out.mkv"},
        {"header too long",
         [](const ScratchDir& d) {
             writeY4m(d / "long.y4m", "YUV4MPEG2 W64 H48 F25:1 Ip C420jpeg X" + std::string(5000, 'a'));
         },
         {"long.y4m", "out.mkv"}, 1, "(Header too large)", "out.mkv"},
        {"another run writing the same sequence", otherRunWriting("seq/"), {"in.mkv", "seq/", "--overwrite"}, 1,
         "seq/ is being written by another zelquin run", "seq", {}, false, stopOtherWriter},
        {"another run writing the same video", otherRunWriting("out.mkv"), {"in.mkv", "out.mkv", "--overwrite"}, 1,
         "out.mkv is being written by another zelquin run", "out.mkv", {}, false, stopOtherWriter},
        {"output name too long for its folder", inputClip, {"in.mkv", std::string(300, 'n') + ".mkv"}, 1,
         "is too long: 304 bytes, at most 255 in one name", nullptr},
        {"output frame names too long for their folder", inputClip,
         {"in.mkv", "seq/" + std::string(260, 'n') + "_%04d.png"}, 1, "is too long", "seq"},
        {"output pattern of an absurd field width", inputClip, {"in.mkv", "seq%2147483647d.png"}, 1,
         "the number pattern of seq%2147483647d.png asks for more than 9999 digits, more than a file name holds (255 "
         "bytes)", nullptr},
        {"output pattern wider than a file name", inputClip, {"in.mkv", "out/f%256d.png"}, 1,
         "asks for 256 digits, more than a file name holds", "out"},
        {"existing folder with a video name",
         [](const ScratchDir& d) {
             inputClip(d);
             fs::create_directory(d / "dir.mp4");
         },
         {"in.mkv", "dir.mp4"}, 1, "dir.mp4 is a folder, not a video file (write dir.mp4/", "dir.mp4/frame_000000.png"},
    };
    const bool permissionsTestable = unprivilegedUserCanRunTool();
    for (const ErrorCase& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.unprivileged && !permissionsTestable) {
            std::printf("skipped '%s': the unprivileged user cannot reach the build folder\n", c.name);
            continue;
        }
        ScratchDir dir;
        c.setup(dir);
        if (c.unprivileged && ::geteuid() == 0) {
            for (const auto& e : fs::recursive_directory_iterator(dir.path()))
                ASSERT_EQ(::lchown(e.path().c_str(), unprivilegedUser(), unprivilegedUser()), 0);
            ASSERT_EQ(::chown(dir.path().c_str(), unprivilegedUser(), unprivilegedUser()), 0);
        }
        std::vector<std::string> before;
        for (const auto& k : c.kept) before.push_back(readFile(dir / k));
        const ToolRun run = runTool(c.args, dir.path(), {-1, c.unprivileged, 0, {}});
        if (c.cleanup) c.cleanup();
        EXPECT_EQ(run.exitCode, c.exitCode);
        EXPECT_NE(run.errorText.find(c.message), std::string::npos) << run.errorText;
        EXPECT_EQ(std::count(run.errorText.begin(), run.errorText.end(), '\n'), 1) << "one line: " << run.errorText;
        if (c.output) {
            EXPECT_FALSE(exists(dir / c.output));
        }
        for (size_t i = 0; i < c.kept.size(); ++i) EXPECT_EQ(readFile(dir / c.kept[i]), before[i]) << c.kept[i];
        EXPECT_EQ(leftovers(dir.path()), std::vector<std::string>{});
        ::chmod((dir / "ro").c_str(), 0755);
        ::chmod((dir / "in.mkv").c_str(), 0644);
    }
}

TEST(CliErrors, AnExistingInputIsReadAsTheFileItNames) {
    // Whatever its name holds: a number pattern beside files it would match, or a protocol
    // prefix, an existing file is that one file.
    struct NameCase {
        const char* name;
        std::function<void(const ScratchDir&)> setup;
        size_t frames;
    };
    const NameCase cases[] = {
        {"p%d.png",
         [](const ScratchDir& d) {
             writePngs(d / "p%d.png", sceneClip(3, 32, 24));  // p0.png .. p2.png, another size
             writePngs(d / "one_%d.png", sceneClip(1));
             fs::rename(d / "one_0.png", d / "p%d.png");
         },
         1},
        {"v%i.mkv",
         [](const ScratchDir& d) {
             writeLosslessVideo(d / "v%i.mkv", sceneClip(4));
             writeLosslessVideo(d / "v1.mkv", sceneClip(2));
         },
         4},
        {"concat:v.mkv", [](const ScratchDir& d) { writeLosslessVideo(d / "concat:v.mkv", sceneClip(3)); }, 3},
    };
    for (const NameCase& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        c.setup(dir);
        const ToolRun run = runTool({c.name, "out.mkv", "--codec", "ffv1"}, dir.path());
        ASSERT_EQ(run.exitCode, 0) << run.errorText;
        EXPECT_EQ(readClip(dir / "out.mkv").size(), c.frames);
    }
}

TEST(CliErrors, SlowSettingsAreSaidBeforeTheFirstFrame) {
    // A negative blend radius beyond the padding runs on the reference passes, whose margin
    // search covers a window around every pixel: a frame costs far more than the defaults'.
    struct SlowCase {
        std::vector<std::string> args;
        bool warned;
    };
    const SlowCase cases[] = {
        {{"in.mkv", "--preview", "p.png"}, false},
        {{"in.mkv", "--preview", "p.png", "--search-radius", "1e9", "--padding-radius", "10", "--blend-radius", "10"},
         false},  // the fast passes bound both
        {{"in.mkv", "--preview", "p.png", "--padding-radius", "10", "--blend-radius", "-5"}, true},
        {{"in.mkv", "out.mkv", "--codec", "ffv1", "--padding-radius", "10", "--blend-radius", "-5"}, true},
        {{"in.mkv", "--preview", "p.png", "--padding-radius", "10", "--blend-radius", "-5", "--quiet"}, false},
    };
    ScratchDir dir;
    writeLosslessVideo(dir / "in.mkv", sceneClip(3, 320, 240));
    for (const SlowCase& c : cases) {
        std::string line;
        for (const auto& a : c.args) line += a + " ";
        SCOPED_TRACE(line);
        const ToolRun run = runTool(c.args, dir.path());
        fs::remove(dir / "p.png");
        fs::remove(dir / "out.mkv");
        // Without a fast level every frame runs on the reference, the defaults' too.
        if (cpuEngineLevel() == EngineLevel::Reference && c.warned) continue;
        ASSERT_EQ(run.exitCode, 0) << run.errorText;
        const size_t warning = run.errorText.find("zelquin: warning: these settings make a frame about");
        EXPECT_EQ(warning != std::string::npos, c.warned) << run.errorText;
        if (c.warned) {
            EXPECT_EQ(warning, 0u) << "first, before anything else: " << run.errorText;
        }
    }
}

TEST(CliErrors, FullDiskFailsTheRunAndLeavesNothing) {
    // A file-size limit makes writes fail with EFBIG, as a full disk fails them.
    for (const std::string output : {"out.mkv", "seq/"}) {
        SCOPED_TRACE(output);
        ScratchDir dir;
        writeLosslessVideo(dir / "in.mkv", sceneClip(8));
        const std::string input = readFile(dir / "in.mkv");
        const ToolRun full = runTool({"in.mkv", output, "--codec", "ffv1"}, dir.path());
        ASSERT_EQ(full.exitCode, 0) << full.errorText;
        // The limit holds per file: below the smallest file the run wrote.
        int64_t smallest = INT64_MAX;
        for (const auto& e : fs::recursive_directory_iterator(dir.path()))
            if (e.is_regular_file() && e.path().filename() != "in.mkv")
                smallest = std::min(smallest, int64_t(e.file_size()));
        fs::remove_all(dir / output);

        const ToolRun run = runTool({"in.mkv", output, "--codec", "ffv1"}, dir.path(), {smallest / 2, false, 0, {}});
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_NE(run.errorText.find("File too large"), std::string::npos) << run.errorText;
        EXPECT_FALSE(exists(dir / output));
        EXPECT_EQ(leftovers(dir.path()), std::vector<std::string>{});
        EXPECT_EQ(readFile(dir / "in.mkv"), input);
    }
}

TEST(CliErrors, InterruptRemovesTheTemporary) {
    // A clip long enough to be stopped while its temporary is being written.
    for (const std::string output : {"out.mkv", "seq/"}) {
        for (const int sig : {SIGINT, SIGTERM}) {
            SCOPED_TRACE(output + " signal " + std::to_string(sig));
            ScratchDir dir;
            writeLosslessVideo(dir / "in.mkv", sceneClip(400, 160, 120));
            const pid_t pid = startTool({"in.mkv", output, "--codec", "ffv1"}, dir.path(), dir / "stderr.txt");
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            while (leftovers(dir.path()).empty() && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            ASSERT_FALSE(leftovers(dir.path()).empty()) << "no temporary seen";
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            ::kill(pid, sig);
            const int status = waitTool(pid);
            if (status == 0) GTEST_SKIP() << "the run ended before the signal";
            EXPECT_EQ(status, 128 + sig) << readFile(dir / "stderr.txt");
            EXPECT_NE(readFile(dir / "stderr.txt").find("interrupted"), std::string::npos);
            EXPECT_FALSE(exists(dir / output));
            EXPECT_EQ(leftovers(dir.path()), std::vector<std::string>{});
        }
    }
}

// Frames of random colours: every pixel changed, and with a threshold of 0 no colour is found
// again, so every colour search of the reference covers its whole window.
std::vector<Frame> noiseClip(int64_t frames, int32_t width, int32_t height) {
    std::vector<Frame> clip(static_cast<size_t>(frames));
    uint32_t state = 12345;
    for (Frame& f : clip) {
        f.resize(width, height);
        for (uint8_t& byte : f.pixels) {
            state = state * 1664525u + 1013904223u;
            byte = uint8_t(state >> 24);
        }
    }
    return clip;
}

TEST(CliErrors, InterruptStopsAFrameInProgress) {
    // On the reference engine a whole-frame colour search makes one frame of 1024x768 noise
    // take minutes; a signal must still end the run within moments, and nothing may be
    // written after it: no preview image, no frame, no video.
    ScratchDir dir;
    writeLosslessVideo(dir / "noise.mkv", noiseClip(3, 1024, 768));
    ::setenv("ZELQUIN_ENGINE", "reference", 1);
    const std::vector<std::string> slow = {"--threshold", "0", "--search-radius", "5000"};
    const std::vector<std::vector<std::string>> runs = {
        {"noise.mkv", "--preview", "p.png"}, {"noise.mkv", "out.mkv", "--codec", "ffv1"}, {"noise.mkv", "seq/"}};
    for (std::vector<std::string> args : runs) {
        SCOPED_TRACE(args[1]);
        args.insert(args.end(), slow.begin(), slow.end());
        const pid_t pid = startTool(args, dir.path(), dir / "stderr.txt");
        // Every output's temporary exists before the first frame is filtered.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (leftovers(dir.path()).empty() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        ::kill(pid, SIGTERM);
        // Not a speed figure: a bound far below one frame's time, that only a run which
        // finishes the frame before it looks at the signal overruns.
        const int status = exitWithin(pid, std::chrono::seconds(20));
        if (status < 0) {
            ::kill(pid, SIGKILL);
            waitTool(pid);
            ADD_FAILURE() << "still filtering 20 s after the signal";
            continue;
        }
        EXPECT_EQ(status, 128 + SIGTERM) << readFile(dir / "stderr.txt");
        EXPECT_NE(readFile(dir / "stderr.txt").find("interrupted"), std::string::npos);
        EXPECT_FALSE(exists(dir / "p.png"));
        EXPECT_FALSE(exists(dir / "out.mkv"));
        EXPECT_FALSE(exists(dir / "seq"));
        EXPECT_EQ(leftovers(dir.path()), std::vector<std::string>{});
    }
    ::unsetenv("ZELQUIN_ENGINE");
}

// True when some thread of the process is in the system call `number` (0 read, 257 openat).
bool someThreadIn(pid_t pid, int number) {
    const std::string prefix = std::to_string(number) + " ";
    std::error_code ec;
    for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec))
        if (readFile(task.path().string() + "/syscall").rfind(prefix, 0) == 0) return true;
    return false;
}

TEST(CliErrors, OneSignalStopsARunWaitingForItsInput) {
    // A FIFO without a writer blocks the open, one that nobody writes to blocks the reads:
    // the first signal ends either wait, for the clip and for the mask alike.
    for (const bool mask : {false, true}) {
        for (const bool writerOpen : {false, true}) {
            SCOPED_TRACE(std::string(mask ? "mask " : "input ") + (writerOpen ? "waiting in a read" : "waiting in the open"));
            ScratchDir dir;
            const std::string fifo = mask ? "mask.png" : "in.mkv";
            if (mask) inputClip(dir);
            ASSERT_EQ(::mkfifo((dir / fifo).c_str(), 0644), 0);
            int writer = -1;
            if (writerOpen) {
                // Non-blocking, so the test does not wait for the tool to open its end.
                writer = ::open((dir / fifo).c_str(), O_RDWR);
                ASSERT_GE(writer, 0);
                // A mask's PNG signature and the start of its header, then nothing more.
                if (mask) {
                    ASSERT_EQ(::write(writer, "\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16), 16);
                }
            }
            std::vector<std::string> args = {"in.mkv", "out.mkv"};
            if (mask) args.insert(args.end(), {"--protect", "mask.png"});
            const pid_t pid = startTool(args, dir.path(), dir / "stderr.txt");
            // Signalled once it waits in the open (openat) or in a read, not while it starts:
            // the system call in progress tells.
            // Seen there on five polls in a row, so a passing read while it starts does not count.
            const int blockedIn = writerOpen ? 0 : 257;
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            for (int seen = 0; seen < 5 && std::chrono::steady_clock::now() < deadline;) {
                seen = someThreadIn(pid, blockedIn) ? seen + 1 : 0;
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            ::kill(pid, SIGTERM);
            const int status = exitWithin(pid, std::chrono::seconds(10));
            if (status < 0) {
                ::kill(pid, SIGKILL);
                waitTool(pid);
            }
            if (writer >= 0) ::close(writer);
            EXPECT_EQ(status, 128 + SIGTERM) << readFile(dir / "stderr.txt");
            EXPECT_NE(readFile(dir / "stderr.txt").find("interrupted"), std::string::npos);
            EXPECT_FALSE(exists(dir / "out.mkv"));
            EXPECT_EQ(leftovers(dir.path()), std::vector<std::string>{});
        }
    }
}

// An output that another process makes while the run writes is kept, and the run fails
// saying so: a video, and the frames of a sequence going into an existing folder (none of
// whose frames are moved in then). The clip comes through a FIFO, two thirds of it before
// the other file appears.
TEST(CliErrors, AnOutputThatAppearsDuringTheRunIsKept) {
    struct Case {
        const char* output;
        const char* appearing;  // made once the temporary exists
        const char* message;
    };
    const Case cases[] = {
        {"out.mkv", "out.mkv", "out.mkv appeared while the clip was written; nothing was replaced"},
        {"seq/", "seq/frame_000007.png", "seq/frame_000007.png appeared while the sequence was written; nothing was replaced"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.output);
        ScratchDir dir;
        writeLosslessVideo(dir / "clip.mkv", sceneClip(30, 160, 120));
        const std::string clip = readFile(dir / "clip.mkv");
        if (std::string(c.output) == "seq/") fs::create_directory(dir / "seq");
        ASSERT_EQ(::mkfifo((dir / "in.mkv").c_str(), 0644), 0);
        // Read and write: opening does not wait for the tool, and no write fails while the
        // tool has its end closed.
        const int feed = ::open((dir / "in.mkv").c_str(), O_RDWR | O_CLOEXEC);
        ASSERT_GE(feed, 0);
        const pid_t pid = startTool({"in.mkv", c.output, "--codec", "ffv1"}, dir.path(), dir / "stderr.txt");
        bool appeared = false;
        std::thread feeder([&] {
            auto put = [&](size_t from, size_t to) {
                while (from < to) {
                    const ssize_t n = ::write(feed, clip.data() + from, to - from);
                    if (n <= 0) return;
                    from += size_t(n);
                }
            };
            put(0, clip.size() * 2 / 3);
            waitForTemporary(dir.path());
            writeText(dir / c.appearing, "made by another program");
            appeared = true;
            put(clip.size() * 2 / 3, clip.size());
            ::close(feed);
        });
        const int status = waitTool(pid);
        feeder.join();
        ASSERT_TRUE(appeared);
        EXPECT_EQ(status, 1) << readFile(dir / "stderr.txt");
        EXPECT_NE(readFile(dir / "stderr.txt").find(c.message), std::string::npos) << readFile(dir / "stderr.txt");
        EXPECT_EQ(readFile(dir / c.appearing), "made by another program");
        EXPECT_EQ(leftovers(dir.path()), std::vector<std::string>{});
        if (std::string(c.output) == "seq/") {
            EXPECT_EQ(dir.entries("seq"), std::vector<std::string>{"frame_000007.png"});
        }
    }
}

// A JPEG cut short still decodes (its missing part made up): one warning line names it,
// and --strict stops the run on it; one thread reading in turn or several at once.
TEST(CliErrors, ADamagedPhotoIsNamedAndStrictStopsOnIt) {
    ScratchDir dir;
    writePngs(dir / "f%d.jpg", sceneClip(5, 320, 240));
    std::string jpeg = readFile(dir / "f2.jpg");
    jpeg.resize(jpeg.size() * 22 / 100);
    writeText(dir / "f2.jpg", jpeg);
    for (const char* threads : {"1", "4"}) {
        SCOPED_TRACE(std::string("--threads ") + threads);
        const ToolRun run = runTool({"f%d.jpg", "out.mkv", "--codec", "ffv1", "--overwrite", "--threads", threads}, dir.path());
        EXPECT_EQ(run.exitCode, 0) << run.errorText;
        const std::string warning = "warning: f2.jpg looks damaged (its decoder says: ";
        EXPECT_NE(run.errorText.find(warning), std::string::npos) << run.errorText;
        EXPECT_EQ(run.errorText.find(warning), run.errorText.rfind(warning)) << "one line: " << run.errorText;
        // No other photo is called damaged (the end-of-run notes name photos beside their frames).
        EXPECT_EQ(run.errorText.find("looks damaged"), run.errorText.rfind("looks damaged")) << run.errorText;
        EXPECT_EQ(run.errorText.find("f1.jpg looks"), std::string::npos) << run.errorText;
        EXPECT_EQ(readClip(dir / "out.mkv").size(), 5u);

        const ToolRun strict = runTool({"f%d.jpg", "strict.mkv", "--codec", "ffv1", "--strict", "--threads", threads}, dir.path());
        EXPECT_EQ(strict.exitCode, 1) << strict.errorText;
        EXPECT_NE(strict.errorText.find("zelquin: f2.jpg is damaged (its decoder says: "), std::string::npos) << strict.errorText;
        EXPECT_NE(strict.errorText.find("); --strict stops on it"), std::string::npos) << strict.errorText;
        EXPECT_FALSE(exists(dir / "strict.mkv"));
        EXPECT_EQ(leftovers(dir.path()), std::vector<std::string>{});
    }
}

// A clip that stops coming part-way (a FIFO whose writer stalls after some frames): the
// frames are read on a thread of their own, and one signal still ends the run.
TEST(CliErrors, OneSignalStopsARunWhoseInputStallsAfterFrames) {
    ScratchDir dir;
    writeLosslessVideo(dir / "clip.mkv", sceneClip(30, 160, 120));
    const std::string clip = readFile(dir / "clip.mkv");
    ASSERT_EQ(::mkfifo((dir / "in.mkv").c_str(), 0644), 0);
    const int feed = ::open((dir / "in.mkv").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(feed, 0);
    const pid_t pid = startTool({"in.mkv", "out.mkv", "--codec", "ffv1"}, dir.path(), dir / "stderr.txt");
    // Half the clip, in the background: the pipe takes only part of it until the tool reads.
    std::thread feeder([&] {
        for (size_t from = 0, to = clip.size() / 2; from < to;) {
            const ssize_t n = ::write(feed, clip.data() + from, to - from);
            if (n <= 0) return;
            from += size_t(n);
        }
    });
    feeder.join();
    // Once the run has read it all and waits for more.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (int seen = 0; seen < 10 && std::chrono::steady_clock::now() < deadline;) {
        seen = someThreadIn(pid, 0) ? seen + 1 : 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ::kill(pid, SIGTERM);
    const int status = exitWithin(pid, std::chrono::seconds(10));
    if (status < 0) {
        ::kill(pid, SIGKILL);
        waitTool(pid);
    }
    ::close(feed);
    EXPECT_EQ(status, 128 + SIGTERM) << readFile(dir / "stderr.txt");
    EXPECT_NE(readFile(dir / "stderr.txt").find("interrupted"), std::string::npos) << readFile(dir / "stderr.txt");
    EXPECT_FALSE(exists(dir / "out.mkv"));
    EXPECT_EQ(leftovers(dir.path()), std::vector<std::string>{});
}

TEST(CliErrors, SignalsIgnoredAtStartDoNotStopTheRun) {
    // Under nohup (SIGHUP) or as a background job of a script (SIGINT) the caller asked for
    // the signal to be ignored: logging out or a Ctrl-C meant for the shell must not throw
    // away a long render.
    for (const int sig : {SIGHUP, SIGINT}) {
        SCOPED_TRACE("signal " + std::to_string(sig));
        ScratchDir dir;
        const auto clip = sceneClip(200, 160, 120);
        writeLosslessVideo(dir / "in.mkv", clip);
        RunLimits limits;
        limits.ignoredSignal = sig;
        const pid_t pid = startTool({"in.mkv", "out.mkv", "--codec", "ffv1"}, dir.path(), dir / "stderr.txt", limits);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (leftovers(dir.path()).empty() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        ::kill(pid, sig);
        ASSERT_EQ(waitTool(pid), 0) << readFile(dir / "stderr.txt");
        EXPECT_EQ(readClip(dir / "out.mkv").size(), clip.size());
    }
}

}  // namespace
}  // namespace zelquin::clitest
