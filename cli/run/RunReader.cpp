#include "run/RunReader.h"

#include "support/Signals.h"

namespace zelquin::cli {

std::unique_ptr<MediaReader> openReader(const Options& options, const ThreadPlan& threads) {
    auto reader = std::make_unique<MediaReader>(options.input, options.sequenceFps);
    reader->setInterruptCheck(interruptRequested);
    reader->setVerbose(options.verbose);
    reader->setThreads(threads.explicitCount ? threads.stage : 0, threads.stage);
    reader->setStrict(options.strict);
    return reader;
}

int64_t clipLength(const Options& options, const ThreadPlan& threads) {
    const std::unique_ptr<MediaReader> reader = openReader(options, threads);
    const int64_t exact = reader->exactFrameCount();
    return exact >= 0 ? exact : reader->skip(INT64_MAX);
}

}  // namespace zelquin::cli
