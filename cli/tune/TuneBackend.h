#pragma once

// What the tuning page's requests ask of the tool, apart from HTTP: the clip, frames
// rendered with given settings, the per-frame counts and the command line. The request
// handling (TuneApi) speaks to this interface only, so that tests and the fuzzer can drive
// it with a backend of their own.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "FilterSettings.h"
#include "frames/Frame.h"

namespace zelquin::cli {

// The settings the page can change: the plug-in's four and the options beyond it.
struct TuneSettings {
    FilterSettings filter;  // debugMode unused: the view is chosen per image
    int64_t gap = 1;
    std::optional<float> maxMarked;  // --max-marked PERCENT
    bool matchExposure = false;      // --match-exposure
    bool whole = false;              // --whole
    bool align = false;              // --align

    bool operator==(const TuneSettings& other) const;
};

enum class TuneView { Repaired, Detected, Alpha, Outline, Input };

// The page shows up to three images at once; a newer request for one of them supersedes an
// older one for the same image only.
enum class ImageSlot { Main, Previous, Next };
inline constexpr int kImageSlots = 3;

struct FrameRequest {
    int64_t frame = 0;
    ImageSlot slot = ImageSlot::Main;
    TuneView view = TuneView::Repaired;
    TuneSettings settings;
    bool jpeg = false;  // "fast preview": JPEG instead of PNG
    // The panel's size in image pixels: the picture is the frame fitted inside it (reduced,
    // never enlarged); 0 x 0 is the frame's own size.
    int32_t fitWidth = 0;
    int32_t fitHeight = 0;
};

struct RenderedFrame {
    std::vector<uint8_t> image;  // PNG or JPEG
    int64_t frame = 0;
    int64_t detected = 0;   // pixels the detection marks (the detected view paints them)
    int64_t repaired = 0;   // pixels whose colour the repaired frame changed
    double renderMs = 0.0;  // decoding and filtering
    double encodeMs = 0.0;  // the image encoding
};

struct ClipFacts {
    std::string input;  // as given on the command line
    int32_t width = 0;
    int32_t height = 0;
    int64_t frames = 0;        // exact once framesExact, else the container's estimate
    bool framesExact = false;
    double fps = 0.0;
    bool hasMask = false;      // --protect or --only was given
    std::string maskMode;      // "protect" or "only"
};

struct CountSnapshot {
    int64_t done = 0;             // frames counted so far, from frame 0
    bool complete = false;
    std::vector<int64_t> counts;  // detected pixels of frames 0 .. done - 1
};

// The frame asked for lies past the clip's end.
class FrameOutOfRange : public Error {
public:
    using Error::Error;
};

// A newer request for the same image arrived while this one waited or rendered; dropped.
class Superseded : public Error {
public:
    Superseded() : Error("superseded by a newer request") {}
};

class TuneBackend {
public:
    virtual ~TuneBackend() = default;
    virtual ClipFacts clip() = 0;
    // The settings the command line gave.
    virtual TuneSettings initialSettings() = 0;
    // Throws FrameOutOfRange, Superseded, or Error when the clip cannot be decoded.
    virtual RenderedFrame render(const FrameRequest& request) = 0;
    // The counts of the background pass for these settings; a pass with other settings
    // starts over with these.
    virtual CountSnapshot counts(const TuneSettings& settings) = 0;
    // The mask of --protect or --only as a PNG (white where it is set); nullopt without one.
    virtual std::optional<std::vector<uint8_t>> maskImage() = 0;
    // The zelquin command line that renders the clip with these settings.
    virtual std::string command(const TuneSettings& settings) = 0;
};

}  // namespace zelquin::cli
