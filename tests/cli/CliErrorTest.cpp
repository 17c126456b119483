// Bad input, bad output places and failures while writing: one clear line on stderr, a
// non-zero exit, no file under the output name, no temporary left behind, input untouched.

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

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

// Another run of the tool, still writing `output` when the case's own run starts; stopped
// by the case's cleanup.
pid_t g_otherWriter = -1;
std::function<void(const ScratchDir&)> otherRunWriting(const std::string& output) {
    return [output](const ScratchDir& d) {
        writeLosslessVideo(d / "long.mkv", sceneClip(400, 160, 120));
        inputClip(d);
        g_otherWriter = startTool({"long.mkv", output, "--codec", "ffv1"}, d.path(), d / "other.txt");
        // Its temporary shows that it holds the output.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        auto isTemporary = [](const std::string& name) {
            return name.find(".zelquin-") != std::string::npos && !name.ends_with(".zelquin-lock");
        };
        while (std::chrono::steady_clock::now() < deadline) {
            const auto names = leftovers(d.path());
            if (std::any_of(names.begin(), names.end(), isTemporary)) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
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
             auto clip = sceneClip(12, 320, 240);
             clip[9] = background(32, 24);
             writePngs(d / "f%d.png", clip);
             std::string png = readFile(d / "f6.png");
             png.resize(png.size() * 9 / 10);
             writeText(d / "f6.png", png);
         },
         {"f%d.png", "out/", "--threads", "6"}, 1, "cannot decode f6.png", "out"},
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

TEST(CliErrors, OneSignalStopsARunWaitingForItsInput) {
    // A FIFO without a writer blocks the open, one that nobody writes to blocks the reads:
    // the first signal ends either wait.
    for (const bool writerOpen : {false, true}) {
        SCOPED_TRACE(writerOpen ? "waiting in a read" : "waiting in the open");
        ScratchDir dir;
        ASSERT_EQ(::mkfifo((dir / "in.mkv").c_str(), 0644), 0);
        int writer = -1;
        if (writerOpen) {
            // Non-blocking, so the test does not wait for the tool to open its end.
            writer = ::open((dir / "in.mkv").c_str(), O_RDWR);
            ASSERT_GE(writer, 0);
        }
        const pid_t pid = startTool({"in.mkv", "out.mkv"}, dir.path(), dir / "stderr.txt");
        // Signalled once it waits in the open (openat) or in a read, not while it starts:
        // the main thread's system call in progress tells.
        // Seen there on five polls in a row, so a passing read while it starts does not count.
        const std::string blockedIn = writerOpen ? "0 " : "257 ";
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        for (int seen = 0; seen < 5 && std::chrono::steady_clock::now() < deadline;) {
            const bool blocked = readFile("/proc/" + std::to_string(pid) + "/syscall").rfind(blockedIn, 0) == 0;
            seen = blocked ? seen + 1 : 0;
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
