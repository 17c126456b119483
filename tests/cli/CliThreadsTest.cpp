// Thread counts: what --threads, OMP_NUM_THREADS and the CPU affinity give each stage, the
// OpenMP wait policy the tool starts with, and output that does not depend on the count.

#include <sched.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <set>
#include <sstream>
#include <thread>

#include "CliTestSupport.h"
#include "support/Threads.h"

namespace fs = std::filesystem;

namespace zelquin::clitest {
namespace {

// Sets or (with nullptr) unsets a variable for the test's scope.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value) ::setenv(name, value, 1);
        else ::unsetenv(name);
    }
    ~ScopedEnv() {
        if (old_) ::setenv(name_, old_->c_str(), 1);
        else ::unsetenv(name_);
    }

private:
    const char* name_;
    std::optional<std::string> old_;
};

TEST(CliThreads, PlanFollowsTheOptionOpenMpAndAffinity) {
    const int all = cli::availableProcessors();
    struct Case {
        std::optional<int> requested;
        const char* ompNumThreads;
        int stage, engine;
        bool explicitCount;
    };
    const Case cases[] = {
        {std::nullopt, nullptr, all, all, false},
        {std::nullopt, "1", all, 1, false},     // OpenMP's own setting caps the filter's loops
        {3, nullptr, 3, 3, true},
        {3, "2", 3, 2, true},
        {3, "8", 3, 3, true},                   // but never above --threads
        {3, "2,4", 3, 2, true},                 // the outer level of a nested list
        {3, "none", 3, 3, true},                // not a count: ignored
        {3, "0", 3, 3, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ompNumThreads ? c.ompNumThreads : "(unset)");
        ScopedEnv env("OMP_NUM_THREADS", c.ompNumThreads);
        const cli::ThreadPlan plan = cli::planThreads(c.requested);
        EXPECT_EQ(plan.stage, c.stage);
        EXPECT_EQ(plan.engine, c.engine);
        EXPECT_EQ(plan.explicitCount, c.explicitCount);
    }

    // A process confined to one processor (taskset) plans for one.
    cpu_set_t saved, one;
    ASSERT_EQ(sched_getaffinity(0, sizeof saved, &saved), 0);
    CPU_ZERO(&one);
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &saved)) {
            CPU_SET(cpu, &one);
            break;
        }
    // The processors reachable are those of the cpuset: the whole affinity of a process
    // that no taskset narrowed, and still all of them under one (x265's pool would leave it).
    const int reachable = cli::reachableProcessors();
    EXPECT_EQ(reachable, all);
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    const int confined = cli::availableProcessors();
    const int reachableConfined = cli::reachableProcessors();
    sched_setaffinity(0, sizeof saved, &saved);
    EXPECT_EQ(confined, 1);
    EXPECT_EQ(reachableConfined, reachable);
}

TEST(CliThreads, OpenMpWaitsSleepUnlessTheUserChose) {
    // OMP_DISPLAY_ENV makes the OpenMP library print, as it starts, the spin count its
    // threads wait with: 0 is sleeping at once.
    struct Case {
        std::vector<std::string> environment;
        const char* spinCount;
    };
    const Case cases[] = {
        {{"OMP_WAIT_POLICY", "GOMP_SPINCOUNT"}, "GOMP_SPINCOUNT = '0'"},
        {{"OMP_WAIT_POLICY=active", "GOMP_SPINCOUNT"}, "GOMP_SPINCOUNT = '30000000000'"},
        {{"OMP_WAIT_POLICY", "GOMP_SPINCOUNT=1000"}, "GOMP_SPINCOUNT = '1000'"},
    };
    ScratchDir dir;
    writeLosslessVideo(dir / "in.mkv", sceneClip(3));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.spinCount);
        RunLimits limits;
        limits.environment = c.environment;
        limits.environment.push_back("OMP_DISPLAY_ENV=verbose");
        const ToolRun run = runTool({"in.mkv", "--preview", "p.png", "--overwrite", "--quiet"}, dir.path(), limits);
        ASSERT_EQ(run.exitCode, 0) << run.errorText;
        // The last report is the one of the process that ran.
        const size_t last = run.errorText.rfind("GOMP_SPINCOUNT");
        ASSERT_NE(last, std::string::npos) << run.errorText;
        EXPECT_EQ(run.errorText.find(c.spinCount, last), last) << run.errorText;
    }
}

// The stages overlap on threads, photos are decoded and written several at once: the output
// must not depend on how many threads there are (1 runs every stage in turn).
TEST(CliThreads, SameOutputBytesForAnyThreadCount) {
    ScratchDir dir;
    const auto clip = sceneClip(11, 96, 64);
    writeLosslessVideo(dir / "in.mkv", clip);
    fs::create_directory(dir / "photos");
    writePngs(dir / "photos/IMG_%03d.png", clip, 1);
    struct Case {
        const char* input;
        const char* output;  // a sequence: compared file by file; a video: frame by frame
    };
    const Case cases[] = {{"in.mkv", "seq"}, {"photos", "seq"}, {"photos", "clip.mkv"}, {"in.mkv", "clip.mkv"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.input) + " -> " + c.output);
        fs::remove_all(dir / "seq");  // photos and a video name their images differently
        std::vector<std::string> reference;  // the files of --threads 1, or the clip's frames
        std::vector<Frame> referenceFrames;
        for (const char* threads : {"1", "2", "5", ""}) {
            SCOPED_TRACE(std::string("--threads ") + threads);
            std::vector<std::string> args = {c.input, c.output, "--overwrite", "--codec", "ffv1"};
            if (*threads) args.insert(args.end(), {"--threads", threads});
            const ToolRun run = runTool(args, dir.path());
            ASSERT_EQ(run.exitCode, 0) << run.errorText;
            if (std::string(c.output) == "seq") {
                std::vector<std::string> files;
                for (const auto& name : dir.entries("seq")) files.push_back(name + ":" + readFile(dir / ("seq/" + name)));
                ASSERT_EQ(files.size(), clip.size());
                if (reference.empty()) reference = files;
                EXPECT_TRUE(files == reference);
            } else {
                const auto frames = readClip(dir / c.output);
                ASSERT_EQ(frames.size(), clip.size());
                if (referenceFrames.empty()) referenceFrames = frames;
                for (size_t n = 0; n < frames.size(); ++n) {
                    EXPECT_TRUE(samePicture(frames[n], referenceFrames[n])) << n;
                    EXPECT_EQ(frames[n].pts, referenceFrames[n].pts) << n;
                }
            }
        }
        // And that output is the cleaned clip, in order.
        std::string path = dir / c.output;
        const auto out = readClip(path);
        const Frame sky = background(96, 64);
        for (size_t n = 1; n + 1 < out.size(); ++n) EXPECT_TRUE(samePicture(out[n], sky)) << n;
        EXPECT_TRUE(samePicture(out.front(), clip.front()));
        EXPECT_TRUE(samePicture(out.back(), clip.back()));
    }
}

// The processor a thread last ran on (field 39 of /proc/PID/task/TID/stat), -1 if gone.
int lastProcessorOf(const std::string& taskFolder) {
    const std::string stat = readFile(taskFolder + "/stat");
    const size_t nameEnd = stat.rfind(')');
    if (nameEnd == std::string::npos) return -1;
    std::istringstream fields(stat.substr(nameEnd + 2));  // from field 3 on
    std::string field;
    for (int i = 3; i <= 39 && fields >> field; ++i)
        if (i == 39) return std::stoi(field);
    return -1;
}

// No thread of the process runs on a processor outside the affinity it was started with
// (taskset), libx265's worker pool included, which binds itself to whole NUMA nodes; with
// --threads and without.
TEST(CliThreads, NoThreadRunsOutsideTheAffinity) {
    cpu_set_t saved, mask;
    ASSERT_EQ(sched_getaffinity(0, sizeof saved, &saved), 0);
    CPU_ZERO(&mask);
    int picked = 0;
    for (int cpu = 0; cpu < CPU_SETSIZE && picked < 2; ++cpu)
        if (CPU_ISSET(cpu, &saved)) CPU_SET(cpu, &mask), ++picked;
    if (picked < 2 || CPU_COUNT(&saved) < 3) GTEST_SKIP() << "needs three processors or more";
    ScratchDir dir;
    writeLosslessVideo(dir / "in.mkv", sceneClip(40, 320, 240));
    const std::vector<std::vector<std::string>> extras = {{"--threads", "2"}, {}};
    for (const auto& extra : extras) {
        for (const std::string codec : {"libx265", "libx264"}) {
            SCOPED_TRACE(codec + (extra.empty() ? "" : " --threads 2"));
            std::vector<std::string> args = {"in.mkv", "out.mp4", "--overwrite", "--codec", codec};
            args.insert(args.end(), extra.begin(), extra.end());
            ASSERT_EQ(sched_setaffinity(0, sizeof mask, &mask), 0);
            const pid_t pid = startTool(args, dir.path(), dir / "stderr.txt");
            sched_setaffinity(0, sizeof saved, &saved);
            // Where every thread ran, polled until the run ends.
            std::set<int> outside;
            int samples = 0;
            for (;;) {
                int raw = 0;
                if (::waitpid(pid, &raw, WNOHANG) == pid) {
                    EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 0) << readFile(dir / "stderr.txt");
                    break;
                }
                std::error_code ec;
                for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
                    const int cpu = lastProcessorOf(task.path().string());
                    if (cpu < 0) continue;
                    ++samples;
                    if (!CPU_ISSET(cpu, &mask)) outside.insert(cpu);
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
            EXPECT_GT(samples, 0);
            EXPECT_TRUE(outside.empty()) << "threads ran on processors " << ::testing::PrintToString(outside);
        }
    }
}

}  // namespace
}  // namespace zelquin::clitest
