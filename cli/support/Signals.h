#pragma once

// Stop signals: SIGINT, SIGTERM and SIGHUP ask the run to stop; every stage polls the same
// flag and unwinds, so that the outputs' temporaries are removed on the way out. A second
// signal does not wait: it removes the registered temporary files and exits at once.

#include <atomic>
#include <string>

namespace zelquin::cli {

// Installs the handlers (a signal ignored when the tool started stays ignored) and ignores
// SIGXFSZ so that a file-size limit shows as a write error. The handlers do not restart
// system calls: a blocking open or read (a FIFO, a slow device) returns at once with EINTR.
void installSignalHandlers();

bool interruptRequested();
int interruptSignal();  // the signal that came, or 0

// The flag the handlers set, for the engine's FrameOptions::stop: the row loops of a frame
// in progress skip their remaining rows once it reads true.
const std::atomic<bool>* interruptFlag();

// Throws Error("interrupted; no output was written") once a stop signal came.
void throwIfInterrupted();

// The temporary files a second signal removes before it exits (the clip's and the report's):
// registerTempFile returns the slot to unregister, or -1 when no slot is free or the path is
// too long for the handler's buffer.
int registerTempFile(const std::string& path);
void unregisterTempFile(int slot);

}  // namespace zelquin::cli
