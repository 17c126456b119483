#include "support/Signals.h"

#include <unistd.h>

#include <csignal>
#include <cstring>

#include "support/Error.h"

namespace zelquin::cli {

namespace {

volatile std::sig_atomic_t g_signal = 0;
std::atomic<bool> g_stop{false};  // lock-free, so the handler may set it
static_assert(std::atomic<bool>::is_always_lock_free);
// The temporary files of the run (the clip and the report), removed by a second signal that
// cannot wait for the run. A slot is in use while its first byte is set.
constexpr int kTempSlots = 4;
char g_tempFile[kTempSlots][4096] = {};

void onSignal(int sig) {
    if (g_signal != 0) {
        for (int slot = 0; slot < kTempSlots; ++slot)
            if (g_tempFile[slot][0]) ::unlink(g_tempFile[slot]);
        ::_exit(128 + sig);
    }
    g_signal = sig;
    g_stop.store(true, std::memory_order_relaxed);
}

}  // namespace

void installSignalHandlers() {
    struct sigaction action{};
    action.sa_handler = onSignal;
    // No SA_RESTART: a blocking open or read returns EINTR, so the first signal stops a run
    // that waits for a FIFO's writer or a slow device (FFmpeg's reads then consult the
    // interrupt check); filtering stops through the flag.
    action.sa_flags = 0;
    sigemptyset(&action.sa_mask);
    for (const int sig : {SIGINT, SIGTERM, SIGHUP}) {
        // A signal ignored from the start stays ignored: nohup, or a background job of a script.
        struct sigaction previous{};
        if (sigaction(sig, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN) continue;
        sigaction(sig, &action, nullptr);
    }
    std::signal(SIGXFSZ, SIG_IGN);
}

bool interruptRequested() { return g_signal != 0; }
int interruptSignal() { return g_signal; }
const std::atomic<bool>* interruptFlag() { return &g_stop; }

void throwIfInterrupted() {
    if (interruptRequested()) throw Error("interrupted; no output was written");
}

int registerTempFile(const std::string& path) {
    if (path.empty() || path.size() >= sizeof g_tempFile[0]) return -1;
    for (int slot = 0; slot < kTempSlots; ++slot) {
        char* entry = g_tempFile[slot];
        if (entry[0]) continue;
        // The handler may run at any moment: publish the first byte last.
        std::memcpy(entry + 1, path.c_str() + 1, path.size());
        entry[0] = path[0];
        return slot;
    }
    return -1;
}

void unregisterTempFile(int slot) {
    if (slot >= 0) g_tempFile[slot][0] = 0;
}

}  // namespace zelquin::cli
