/*
 * Routes FFmpeg's log through one callback that keeps messages in thread-local strings: the latest
 * error, and the first damage message of a capture. A caller therefore sees only what was logged
 * on its own thread, while the verbose switch is atomic because all threads read it.
 */
#include "support/MediaLog.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

extern "C" {
#include <libavutil/log.h>
}

namespace zelquin::cli {

namespace {

std::atomic<bool> g_verbose{false};
thread_local std::string t_lastError;

thread_local bool t_capturing = false;
thread_local std::string t_damage;

// Formats from a copy of the argument list, since vsnprintf uses it up and the callback may need
// it again for the damage text and FFmpeg's default callback. Text past 511 characters is cut off.
std::string formatted(const char* format, va_list args) {
    va_list copy;
    va_copy(copy, args);
    char text[512];
    std::vsnprintf(text, sizeof text, format, copy);
    va_end(copy);
    std::string message = text;
    while (!message.empty() && (message.back() == '\n' || message.back() == '.' || message.back() == ' '))
        message.pop_back();
    return message;
}

// Messages of the decoders and demuxers, not of the conversions.
bool isCodecOrFormat(void* context) {
    // By FFmpeg's convention a logging context is a struct whose first member points to its
    // AVClass, hence the double pointer.
    if (!context) return false;
    const AVClass* type = *static_cast<const AVClass**>(context);
    return type && (std::strcmp(type->class_name, "AVCodecContext") == 0 ||
                    std::strcmp(type->class_name, "AVFormatContext") == 0);
}

void logCallback(void* context, int level, const char* format, va_list args) {
    if (level <= AV_LOG_ERROR) {
        std::string message = formatted(format, args);
        if (!message.empty()) t_lastError = message;
    }
    if (t_capturing && level <= AV_LOG_WARNING && t_damage.empty() && isCodecOrFormat(context))
        t_damage = formatted(format, args);
    if (g_verbose.load(std::memory_order_relaxed)) av_log_default_callback(context, level, format, args);
}

}  // namespace

void installMediaLog(bool verbose) {
    g_verbose.store(verbose, std::memory_order_relaxed);
    av_log_set_level(verbose ? AV_LOG_INFO : AV_LOG_ERROR);
    av_log_set_callback(logCallback);
}

void clearMediaError() { t_lastError.clear(); }

std::string lastMediaError() { return t_lastError; }

void beginDamageCapture() {
    t_damage.clear();
    t_capturing = true;
}

std::string endDamageCapture() {
    t_capturing = false;
    std::string damage = std::move(t_damage);
    t_damage.clear();
    return damage;
}

}  // namespace zelquin::cli
