// Two builds of the engine side by side in one process: each a module
// (zelquin_engine_module, or bench/engine-module.sh for another build), loaded with
// dlopen and timed on the same frames in alternating blocks. Runs one after another in
// separate processes move by 10 to 50 % on a shared machine (other work, where each
// process's memory lands); alternating blocks within one process cancel most of that.
//
//   zelquin_engine_ab <module A> <module B> [--sky=<jpeg>] [--size=4K|1080p|24MP]
//                     [--settings=0..3] [--scalar] [--frames=N] [--block=N] [--threads=1,2,4]
//
// --settings: 0 default, 1 search 12 pad 2 blend 3, 2 pad 10 blend 10, 3 search 30.
// Each block runs --block frames on one engine after a pause of 30 ms (so that the other
// engine's threads have stopped spinning) and times all but its first; the blocks of A
// and B alternate, B first in every other round. Figures are medians over the timed frames.
// The module loaded first has run up to 9 % faster than the same build loaded second (on
// a 4-core cpuset of a KVM guest), so compare two builds in both orders (A B, then B A)
// and take the geometric mean of the two ratios.

#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <string>
#include <vector>

#include "BenchFrames.h"

namespace {

// One loaded engine build.
struct Module {
    void* (*make)(int32_t threads, int32_t scalar) = nullptr;
    void (*free)(void* engine) = nullptr;
    void (*process)(void* engine, int32_t settings, uint8_t* current, const uint8_t* previous, const uint8_t* next,
                    ptrdiff_t pitch, int32_t width, int32_t height) = nullptr;
};

template <class Fn>
void bind(void* handle, const char* name, Fn& fn) {
    fn = reinterpret_cast<Fn>(dlsym(handle, name));
    if (fn == nullptr) throw std::runtime_error(std::string("no ") + name + " in the module");
}

// RTLD_LOCAL: the two builds' engine symbols stay apart.
Module load(const char* path) {
    void* handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) throw std::runtime_error(dlerror());
    Module m;
    bind(handle, "zelquin_module_engine", m.make);
    bind(handle, "zelquin_module_free", m.free);
    bind(handle, "zelquin_module_process", m.process);
    return m;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

std::vector<int32_t> countsOf(const char* list) {
    std::vector<int32_t> counts;
    for (const char* p = list; *p != '\0';) {
        counts.push_back(std::max(1, std::atoi(p)));
        p = std::strchr(p, ',');
        if (p == nullptr) break;
        ++p;
    }
    return counts;
}

struct Options {
    int32_t settings = 0, scalar = 0, frames = 30, block = 6;
};

// Median seconds per frame of A and B on `threads` threads.
void timePair(const Module (&modules)[2], const zelquin::bench::FrameTriple& f, const Options& o, int32_t threads,
              double (&seconds)[2]) {
    void* engines[2] = {modules[0].make(threads, o.scalar), modules[1].make(threads, o.scalar)};
    std::vector<uint8_t> work(f.current.size());
    std::vector<double> times[2];
    const int32_t rounds = std::max(1, (o.frames + o.block - 2) / (o.block - 1));
    for (int32_t round = 0; round < rounds; ++round) {
        for (int32_t turn = 0; turn < 2; ++turn) {
            const int32_t k = round % 2 == 0 ? turn : 1 - turn;
            usleep(30000);
            for (int32_t frame = 0; frame < o.block; ++frame) {
                std::memcpy(work.data(), f.current.data(), work.size());  // the frame as it came, untimed
                const auto start = std::chrono::steady_clock::now();
                modules[k].process(engines[k], o.settings, work.data(), f.previous.data(), f.next.data(), f.pitch,
                                   f.width, f.height);
                const double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
                if (frame > 0) times[k].push_back(t);
            }
        }
    }
    for (int32_t k = 0; k < 2; ++k) {
        modules[k].free(engines[k]);
        seconds[k] = median(times[k]);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: zelquin_engine_ab <module A> <module B> [--sky=<jpeg>] [--size=4K|1080p|24MP] "
                             "[--settings=0..3] [--scalar] [--frames=N] [--block=N] [--threads=1,2,4]\n");
        return 2;
    }
    std::string skyPath = ZELQUIN_SKY_JPEG, size = "4K";
    Options o;
    std::vector<int32_t> counts = {1, 2, 4};
    for (int i = 3; i < argc; ++i) {
        if (std::strncmp(argv[i], "--sky=", 6) == 0) skyPath = argv[i] + 6;
        else if (std::strncmp(argv[i], "--size=", 7) == 0) size = argv[i] + 7;
        else if (std::strncmp(argv[i], "--settings=", 11) == 0) o.settings = std::atoi(argv[i] + 11);
        else if (std::strcmp(argv[i], "--scalar") == 0) o.scalar = 1;
        else if (std::strncmp(argv[i], "--frames=", 9) == 0) o.frames = std::max(1, std::atoi(argv[i] + 9));
        else if (std::strncmp(argv[i], "--block=", 8) == 0) o.block = std::max(2, std::atoi(argv[i] + 8));
        else if (std::strncmp(argv[i], "--threads=", 10) == 0) counts = countsOf(argv[i] + 10);
        else {
            std::fprintf(stderr, "zelquin_engine_ab: unknown option %s\n", argv[i]);
            return 2;
        }
    }
    const int32_t width = size == "1080p" ? 1920 : size == "24MP" ? 6000 : 3840;
    const int32_t height = size == "1080p" ? 1080 : size == "24MP" ? 4000 : 2160;
    try {
        const Module modules[2] = {load(argv[1]), load(argv[2])};
        const auto f = zelquin::bench::makeFrameTriple(zelquin::bench::loadJpeg(skyPath), width, height);
        std::printf("%s real sky, settings %d, %s level, medians of about %d frames each, blocks of %d\n\n",
                    size.c_str(), o.settings, o.scalar != 0 ? "scalar" : "best", o.frames, o.block);
        std::printf("| threads | A fps | B fps | B / A |\n|---|---|---|---|\n");
        for (const int32_t threads : counts) {
            double seconds[2];
            timePair(modules, f, o, threads, seconds);
            std::printf("| %d | %.1f | %.1f | %.3f |\n", threads, 1 / seconds[0], 1 / seconds[1], seconds[0] / seconds[1]);
            std::fflush(stdout);
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "zelquin_engine_ab: %s\n", e.what());
        return 1;
    }
    return 0;
}
