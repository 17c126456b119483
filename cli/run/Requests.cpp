#include "run/Requests.h"

#include "filter/Views.h"

namespace zelquin::cli {

FilterSettings filterSettingsOf(const Options& options) {
    FilterSettings settings = options.settings;
    settings.debugMode = debugModeOf(options.view);
    return settings;
}

FilterRequest filterRequestOf(const Options& options) {
    FilterRequest request;
    request.settings = filterSettingsOf(options);
    request.gap = options.gap;
    request.gaps = options.gaps;
    request.gapGiven = options.gapGiven;
    request.whole = options.whole;
    request.regionMask = options.regionMask;
    request.regionMode = options.regionMode;
    request.keep = options.keep;
    request.handDetection = !options.report.empty();
    request.maxMarked = options.maxMarked;
    request.matchExposure = options.matchExposure;
    request.align = options.align;
    request.threads = options.threads;
    return request;
}

TuneRequest tuneRequestOf(const Options& options) {
    TuneRequest request;
    request.filter = filterRequestOf(options);
    request.input = options.input;
    request.output = options.output;
    request.sequenceFps = options.sequenceFps;
    request.sequenceFpsGiven = options.sequenceFpsGiven;
    request.depth = options.depth;
    request.codec = options.encoder.codec;
    request.crf = options.encoder.crf;
    if (options.frames) request.frames = options.frames->text;
    request.startNumber = options.startNumber;
    request.overwrite = options.overwrite;
    request.port = options.tunePort;
    request.openBrowser = options.tuneOpen;
    request.quiet = options.quiet;
    return request;
}

}  // namespace zelquin::cli
