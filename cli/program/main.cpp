// zelquin: removes birds and other one-frame artefacts from time-lapse clips, through the
// same module callbacks and frame requests that the video host uses.

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <new>
#include <string>
#include <string_view>

#include "support/FfmpegSupport.h"
#include "input/InputNames.h"
#include "program/ManPage.h"
#include "program/Options.h"
#include "program/Join.h"
#include "program/Render.h"
#include "input/MediaReader.h"
#include "program/VersionText.h"
#include "filter/SceneHints.h"
#include "filter/SettingWarnings.h"
#include "support/Signals.h"
#include "tune/TuneServer.h"

using namespace zelquin::cli;

namespace {

// The tool's own row loops outside the engine (frame copies, change marking, conversions)
// are OpenMP loops, whose threads idle between frames while the decoder and encoder work.
// OpenMP's default lets them spin there (burning cores the encoder needs, and stalling when
// the machine is busy), so the tool asks for sleeping waits unless the user chose a policy.
// (The engine's own threads block between loops whatever the setting.) OpenMP reads the setting once,
// while its library starts before main(), and the C library starts after the executable's
// pre-initialisers (discarding what they set): the tool runs itself again with the setting.
// Without /proc it runs on with OpenMP's default.
void preferPassiveOpenMpWaits(char** argv) {
    if (std::getenv("OMP_WAIT_POLICY") || std::getenv("GOMP_SPINCOUNT")) return;
    if (setenv("OMP_WAIT_POLICY", "passive", 1) != 0) return;
    ::execv("/proc/self/exe", argv);
}

// A frame as messages name it: its number, and its photo where it has one ("19 (IMG_0121.JPG)").
std::string frameText(int64_t frame, const std::string& photo) {
    return std::to_string(frame) + (photo.empty() ? "" : " (" + photo + ")");
}

void printSummary(const Options& options, const RenderSummary& summary) {
    if (options.quiet) return;
    const double fps = summary.seconds > 0 ? double(summary.frames) / summary.seconds : 0.0;
    if (!options.preview.empty()) {
        std::fprintf(stderr, "zelquin: preview of frame %s written to %s: %lld pixels detected, %lld repaired (%.1f s)\n",
                     frameText(summary.frame, summary.photo).c_str(), options.preview.c_str(),
                     (long long)summary.detectedPixels,
                     (long long)summary.changedPixels, summary.seconds);
        return;
    }
    const char* what = options.settings.debugMode == 0 ? "repaired" : "drawn by the view";
    // Formats of fewer than 8 bits a sample pack a pixel into one byte (a GIF's 3-3-2 bits).
    const std::string depth = summary.depth >= 8 ? std::to_string(summary.depth) + "-bit" : "256 colours";
    std::fprintf(stderr, "zelquin: %lld frames, %lld pixels %s, %.1f s (%.1f fps) -> %s (%s)\n",
                 (long long)summary.frames, (long long)summary.changedPixels, what, summary.seconds, fps,
                 options.output.c_str(), depth.c_str());
}

// "4, 19 and 30" with ", and N more" past the shown ones.
std::string frameListText(const FrameList& list) {
    std::string text;
    for (size_t i = 0; i < list.frames.size(); ++i) {
        if (i > 0) text += i + 1 == list.frames.size() && list.count == int64_t(list.frames.size()) ? " and " : ", ";
        text += frameText(list.frames[i], i < list.photos.size() ? list.photos[i] : std::string());
    }
    const int64_t more = list.count - int64_t(list.frames.size());
    if (more > 0) text += ", and " + std::to_string(more) + " more";
    return text;
}

// The frames the run names at its end, on stderr even with --quiet: flagged ones kept
// unchanged, or (without --max-marked) frames repaired more than half, which a flash, a cut or
// flicker leaves.
void printFrameNotes(const Options& options, const RenderSummary& summary) {
    if (summary.flagged.count > 0) {
        const bool one = summary.flagged.count == 1;
        std::fprintf(stderr, "zelquin: warning: frame%s %s had more than %g%% of %s pixels detected: flagged, written "
                             "unchanged and not used as %s%s\n",
                     one ? "" : "s", frameListText(summary.flagged).c_str(), *options.maxMarked, one ? "its" : "their",
                     one ? "a neighbour" : "neighbours",
                     options.matchExposure ? "" : " (if the exposure changes from frame to frame, add --match-exposure)");
    }
    if (!summary.sceneAware && summary.mostlyRepaired.count > 0) {
        const bool one = summary.mostlyRepaired.count == 1;
        std::fprintf(stderr, "zelquin: warning: frame%s %s had more than half of %s pixels repaired (a flash, a cut or "
                             "flicker?); --max-marked 30 keeps such frames and chooses neighbours by the scene\n",
                     one ? "" : "s", frameListText(summary.mostlyRepaired).c_str(), one ? "its" : "their");
    }
}

// "frame 3 was" or "frames 3 and 5 were"
std::string framesWere(const FrameList& list) {
    return list.count == 1 ? "frame " + frameListText(list) + " was" : "frames " + frameListText(list) + " were";
}

// Without --max-marked: the frames the plain neighbours harmed, which the option mends.
void printSceneHints(const RenderSummary& summary) {
    if (summary.sceneAware || (summary.nextToFlash.count == 0 && summary.acrossCut.count == 0)) return;
    std::string text;
    if (summary.nextToFlash.count > 0) {
        text = framesWere(summary.nextToFlash) + " repaired from a frame that looks like a flash";
        if (summary.flashLike.count > 0) {
            const bool one = summary.flashLike.count == 1;
            text += std::string(" (frame") + (one ? " " : "s ") + frameListText(summary.flashLike) + ": more than " +
                    std::to_string(int(kHintPercent)) + "% of " + (one ? "its" : "their") + " pixels detected)";
        }
    }
    if (summary.acrossCut.count > 0)
        text += (text.empty() ? "" : "; ") + framesWere(summary.acrossCut) + " repaired from across a cut";
    std::fprintf(stderr, "zelquin: warning: %s; --max-marked %d fixes them: it keeps such frames unchanged and takes "
                         "the neighbours from the frame's own scene\n",
                 text.c_str(), int(kHintPercent));
}

// Warnings go to stderr even with --quiet: they say why a run may not do what was asked.
void printWarnings(const Options& options) {
    bool inputIsVideo = false;
    try {
        inputIsVideo = !findInputFiles(options.input).isSequence;
    } catch (const Error&) {
        // The run reports an input it cannot find.
    }
    for (const std::string& warning : settingWarnings(options, inputIsVideo))
        std::fprintf(stderr, "zelquin: warning: %s\n", warning.c_str());
}

}  // namespace

int main(int argc, char** argv) {
    // The build writes the manual page and the shell completions with these (not listed:
    // they are for the build, not for users).
    if (argc == 2 && std::string_view(argv[1]) == "--print-man") {
        std::fputs(manPage().c_str(), stdout);
        return 0;
    }
    if (argc == 3 && std::string_view(argv[1]) == "--print-completion") {
        const std::string script = completionScript(argv[2]);
        if (script.empty()) {
            std::fprintf(stderr, "zelquin: no completion for the shell %s (bash, zsh, fish)\n", argv[2]);
            return 2;
        }
        std::fputs(script.c_str(), stdout);
        return 0;
    }
    Options options;
    try {
        options = parseOptions(argc, argv);
    } catch (const UsageError& e) {
        std::fprintf(stderr, "zelquin: %s (see zelquin --help)\n", e.what());
        return 2;
    }
    if (options.help) {
        std::fputs(usageText().c_str(), stdout);
        return 0;
    }
    if (options.version) {
        std::fputs(versionText(ZELQUIN_VERSION).c_str(), stdout);
        return 0;
    }
    preferPassiveOpenMpWaits(argv);
    setMediaLogVerbose(options.verbose);
    installSignalHandlers();
    if (!options.join && !options.countFrames) printWarnings(options);
    try {
        if (options.tune) return runTuneServer(options);
        if (options.join) {
            const JoinSummary joined = joinParts(options);
            if (!options.quiet)
                std::fprintf(stderr, "zelquin: %lld parts joined, %lld frames -> %s\n", (long long)joined.parts,
                             (long long)joined.frames, options.output.c_str());
            return 0;
        }
        if (options.countFrames) {
            MediaReader reader(options.input, options.sequenceFps);
            reader.setInterruptCheck(interruptRequested);
            int64_t count = reader.exactFrameCount();
            if (count < 0) count = reader.skip(INT64_MAX);  // decoded to its end
            std::printf("%lld\n", (long long)count);
            return 0;
        }
        const RenderSummary summary = options.preview.empty() ? renderClip(options) : renderPreview(options);
        printSummary(options, summary);
        printFrameNotes(options, summary);
        printSceneHints(summary);
        return 0;
    } catch (const UsageError& e) {
        std::fprintf(stderr, "zelquin: %s (see zelquin --help)\n", e.what());
        return 2;
    } catch (const Error& e) {
        // A stop signal makes blocked system calls fail on the way out: say why the run ended.
        if (interruptRequested()) {
            std::fprintf(stderr, "zelquin: interrupted; no output was written\n");
            return 128 + interruptSignal();
        }
        std::fprintf(stderr, "zelquin: %s\n", e.what());
        return 1;
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "zelquin: out of memory\n");
        return 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "zelquin: %s\n", e.what());
        return 1;
    }
}
