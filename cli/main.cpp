// zelquin: removes birds and other one-frame artefacts from time-lapse clips, through the
// same module callbacks and frame requests that the video host uses.

#include <cstdio>
#include <exception>
#include <new>

#include "FfmpegSupport.h"
#include "Options.h"
#include "Output.h"
#include "Render.h"

using namespace zelquin::cli;

namespace {

// Reports on stderr, which leaves stdout to the help and version texts. A preview run gets a
// shorter line with the path and time alone, since it returns before the frame and pixel counts
// are printed.
void printSummary(const Options& options, const RenderSummary& summary) {
    if (options.quiet) return;
    // 300 frames in 12.0 s give 25.0 fps; a run measured at zero seconds prints 0.0 instead of
    // dividing by zero.
    const double fps = summary.seconds > 0 ? double(summary.frames) / summary.seconds : 0.0;
    if (!options.preview.empty()) {
        std::fprintf(stderr, "zelquin: preview written to %s (%.1f s)\n", options.preview.c_str(), summary.seconds);
        return;
    }
    const char* what = options.settings.debugMode == 0 ? "repaired" : "drawn by the view";
    std::fprintf(stderr, "zelquin: %lld frames, %lld pixels %s, %.1f s (%.1f fps) -> %s\n",
                 (long long)summary.frames, (long long)summary.changedPixels, what, summary.seconds, fps,
                 options.output.c_str());
}

}  // namespace

// The exit status tells a calling script how the run went: 0 for success, help or version, 2 for a
// usage error, whether found while parsing or only once rendering began, 128 plus the signal
// number after an interruption, and 1 for the other failures caught here.
int main(int argc, char** argv) {
    Options options;
    try {
        options = parseOptions(argc, argv);
    } catch (const UsageError& e) {
        std::fprintf(stderr, "zelquin: %s (see zelquin --help)\n", e.what());
        return 2;
    }
    if (options.help) {
        std::fputs(usageText(), stdout);
        return 0;
    }
    if (options.version) {
        std::puts("zelquin " ZELQUIN_VERSION);
        return 0;
    }
    setMediaLogVerbose(options.verbose);
    // Must come before rendering, as the Error handler below asks interruptRequested() to tell a
    // stopped run from a real failure.
    installSignalHandlers();
    try {
        const RenderSummary summary = options.preview.empty() ? renderClip(options) : renderPreview(options);
        printSummary(options, summary);
        return 0;
    } catch (const UsageError& e) {
        std::fprintf(stderr, "zelquin: %s (see zelquin --help)\n", e.what());
        return 2;
    } catch (const Error& e) {
        // A stop signal makes blocked system calls fail on the way out: say why the run ended.
        if (interruptRequested()) {
            std::fprintf(stderr, "zelquin: interrupted; no output was written\n");
            // The shell's convention for a run ended by a signal: SIGINT, number 2, gives 130.
            return 128 + interruptSignal();
        }
        std::fprintf(stderr, "zelquin: %s\n", e.what());
        return 1;
    } catch (const std::bad_alloc&) {
        // bad_alloc derives from std::exception, so its handler has to stand before the general
        // one to be reached.
        std::fprintf(stderr, "zelquin: out of memory\n");
        return 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "zelquin: %s\n", e.what());
        return 1;
    }
}
