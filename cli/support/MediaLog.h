#pragma once

// FFmpeg's log as the tool uses it: quiet unless --verbose, but the last error FFmpeg
// logged on a thread is kept, so that a failure can say what FFmpeg found wrong (a header
// too large, a picture size out of range) instead of a bare error code.

#include <string>

namespace zelquin::cli {

// Installs the log callback; verbose also prints FFmpeg's messages at its info level.
void installMediaLog(bool verbose);

// Forgets the calling thread's last logged error.
void clearMediaError();

// The calling thread's last error-level message since clearMediaError (without FFmpeg's
// "[name @ address]" prefix and the newline), or "" when none was logged.
std::string lastMediaError();

// Collects, on the calling thread, the first warning or error a decoder or demuxer logs
// (FFmpeg's "EOI missing" on a cut JPEG) until endDamageCapture, which returns it ("" for
// none). Conversion messages (libswscale's) do not count.
void beginDamageCapture();
std::string endDamageCapture();

}  // namespace zelquin::cli
