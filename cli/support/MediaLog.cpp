#include "support/MediaLog.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>

extern "C" {
#include <libavutil/log.h>
}

namespace zelquin::cli {

namespace {

std::atomic<bool> g_verbose{false};
thread_local std::string t_lastError;

void logCallback(void* context, int level, const char* format, va_list args) {
    if (level <= AV_LOG_ERROR) {
        va_list copy;
        va_copy(copy, args);
        char text[512];
        std::vsnprintf(text, sizeof text, format, copy);
        va_end(copy);
        std::string message = text;
        while (!message.empty() && (message.back() == '\n' || message.back() == '.' || message.back() == ' '))
            message.pop_back();
        if (!message.empty()) t_lastError = message;
    }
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

}  // namespace zelquin::cli
