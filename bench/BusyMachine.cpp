// The engine's speed on a machine that other work shares: one engine held across frames
// on 1 core, on 4 cores, on 4 cores with a busy loop pinned to one of them, on every core
// and on every core with one busy; and the one-shot processFrame against a held engine.
// Every case runs once per round, the rounds interleaved; each figure is the median over
// the rounds of frames per second over --frames frames. Linux only (CPU affinity, fork).
//
//   zelquin_busy_bench [--sky=<jpeg>] [--size=4K|1080p|24MP] [--rounds=5] [--frames=10] [--case=N]
//
// --case=N runs the table's row N (from 0) alone, for a profiler.

#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <functional>
#include <string>
#include <vector>

#include "BenchFrames.h"
#include "Engine.h"
#include "ProcessFrame.h"

namespace {

using zelquin::bench::FrameTriple;

std::vector<int> allowedCores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    sched_getaffinity(0, sizeof(set), &set);
    std::vector<int> cores;
    for (int c = 0; c < CPU_SETSIZE; ++c)
        if (CPU_ISSET(c, &set)) cores.push_back(c);
    return cores;
}

void pinTo(const std::vector<int>& cores) {
    cpu_set_t set;
    CPU_ZERO(&set);
    for (int c : cores) CPU_SET(c, &set);
    if (sched_setaffinity(0, sizeof(set), &set) != 0) std::perror("sched_setaffinity");
}

// A busy loop in a process of its own, pinned to one core, as `taskset -c N sh -c 'while :;
// do :; done'` would be; ends with the object. A core below 0 starts none.
class BusyLoop {
public:
    explicit BusyLoop(int core) {
        if (core < 0) return;  // no loop
        pid_ = fork();
        if (pid_ == 0) {
            pinTo({core});
            for (;;) __asm__ volatile("");
        }
    }
    ~BusyLoop() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    BusyLoop(const BusyLoop&) = delete;
    BusyLoop& operator=(const BusyLoop&) = delete;

private:
    pid_t pid_ = -1;
};

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

struct Case {
    std::string name;
    std::vector<int> engineCores;  // the affinity of the calling thread (and so the pool's)
    int busyCore;                  // -1: no busy loop
    bool oneShot;                  // processFrame per frame instead of a held engine
    std::vector<double> fps;
};

// Frames per second over `frames` frames of one case (after one untimed frame).
double runCase(const Case& c, const FrameTriple& f, int frames) {
    pinTo(c.engineCores);
    std::vector<uint8_t> work(f.current.size());
    const zelquin::FrameTriple view{work.data(), f.previous.data(), f.next.data(), f.pitch, f.width, f.height};
    zelquin::Engine engine(int32_t(c.engineCores.size()));
    const zelquin::FilterSettings settings;
    std::function<void()> frame;
    if (c.oneShot) {
        frame = [&] { zelquin::processFrame(settings, work.data(), f.previous.data(), f.next.data(), f.pitch, f.width, f.height); };
    } else {
        frame = [&] { engine.process(settings, view); };
    }
    std::memcpy(work.data(), f.current.data(), work.size());
    frame();
    const BusyLoop busy(c.busyCore);
    if (c.busyCore >= 0) usleep(20000);  // the loop is running before the timing starts
    double seconds = 0;
    for (int i = 0; i < frames; ++i) {
        std::memcpy(work.data(), f.current.data(), work.size());  // the frame as it came, untimed
        const auto start = std::chrono::steady_clock::now();
        frame();
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    return frames / seconds;
}

}  // namespace

int main(int argc, char** argv) {
    std::string skyPath = ZELQUIN_SKY_JPEG;
    std::string size = "4K";
    int rounds = 5, frames = 10, only = -1;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--sky=", 6) == 0) skyPath = argv[i] + 6;
        else if (std::strncmp(argv[i], "--size=", 7) == 0) size = argv[i] + 7;
        else if (std::strncmp(argv[i], "--rounds=", 9) == 0) rounds = std::max(1, std::atoi(argv[i] + 9));
        else if (std::strncmp(argv[i], "--frames=", 9) == 0) frames = std::max(1, std::atoi(argv[i] + 9));
        else if (std::strncmp(argv[i], "--case=", 7) == 0) only = std::atoi(argv[i] + 7);
        else {
            std::fprintf(stderr, "usage: zelquin_busy_bench [--sky=<jpeg>] [--size=4K|1080p|24MP] [--rounds=N] [--frames=N] [--case=N]\n");
            return 2;
        }
    }
    const int32_t width = size == "1080p" ? 1920 : size == "24MP" ? 6000 : 3840;
    const int32_t height = size == "1080p" ? 1080 : size == "24MP" ? 4000 : 2160;
    try {
        const FrameTriple f = zelquin::bench::makeFrameTriple(zelquin::bench::loadJpeg(skyPath), width, height);
        const std::vector<int> all = allowedCores();
        const std::vector<int> four(all.begin(), all.begin() + std::min<size_t>(4, all.size()));
        const std::vector<int> one(all.begin(), all.begin() + 1);
        std::vector<Case> cases = {
            {"1 core", one, -1, false, {}},
            {"4 cores", four, -1, false, {}},
            {"4 cores, a busy loop pinned to one of them", four, four.back(), false, {}},
            {"all cores", all, -1, false, {}},
            {"all cores, a busy loop pinned to one", all, all.back(), false, {}},
            {"all cores, processFrame (the one-shot call)", all, -1, true, {}},
        };
        std::printf("%s frames, default settings, %zu cores allowed, load average at the start: ", size.c_str(),
                    all.size());
        if (FILE* load = std::fopen("/proc/loadavg", "r")) {
            char text[64] = {};
            if (std::fgets(text, sizeof(text), load) != nullptr) std::printf("%s", text);
            std::fclose(load);
        }
        std::printf("medians of %d interleaved rounds of %d frames\n\n", rounds, frames);
        if (only >= 0 && only < int(cases.size())) {
            Case c = cases[size_t(only)];
            for (int r = 0; r < rounds; ++r) c.fps.push_back(runCase(c, f, frames));
            std::printf("%s: %.1f frames per second\n", c.name.c_str(), median(c.fps));
            return 0;
        }
        for (int r = 0; r < rounds; ++r)
            for (Case& c : cases) c.fps.push_back(runCase(c, f, frames));
        pinTo(all);
        const double quietFour = median(cases[1].fps), quietAll = median(cases[3].fps);
        std::printf("| case | engine threads | frames per second | against the same cores quiet |\n|---|---|---|---|\n");
        for (const Case& c : cases) {
            const double fps = median(c.fps);
            const bool onAll = c.engineCores.size() == all.size() && all.size() != four.size();
            const double quiet = c.engineCores.size() == 1 ? fps : onAll ? quietAll : quietFour;
            std::printf("| %s | %zu | %.1f | %.2fx |\n", c.name.c_str(), c.engineCores.size(), fps, fps / quiet);
        }
        std::printf("\n4 cores with one busy against 1 core: %.2fx\n", median(cases[2].fps) / median(cases[0].fps));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "zelquin_busy_bench: %s\n", e.what());
        return 1;
    }
    return 0;
}
