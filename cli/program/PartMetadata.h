#pragma once

// What a range's video stores about itself, so that --join can tell the parts of one run
// from anything else: the input's identity, the range, and every setting that shapes the
// frames or their coding.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "program/FramePosition.h"

namespace zelquin::cli {

class MediaReader;
struct Options;

inline constexpr const char* kPartInputTag = "zelquin_input";
inline constexpr const char* kPartSettingsTag = "zelquin_settings";
inline constexpr const char* kPartFramesTag = "zelquin_frames";       // "A-B" ("A-": to the end)
inline constexpr const char* kPartClipFramesTag = "zelquin_clip_frames";  // the clip's length, -1 unknown

// The container tags of a range's video. clipFrames: the clip's exact length, or -1.
std::vector<std::pair<std::string, std::string>> partMetadata(const Options& options, MediaReader& reader,
                                                              const FrameInterval& range, int64_t clipFrames);

// The settings a part stores and --join compares: every option given that can change a byte
// of the output (the option table says which), in the table's order, with its value as it
// acts. An option left out and one given its default value are told apart.
std::string partSettings(const Options& options);

// The input as a short text that does not change when the file is copied or moved: its
// name, size and a hash of its first and last mebibyte (a sequence: its photos' names
// and sizes).
std::string inputIdentity(const std::vector<std::string>& files, bool isSequence);

struct PartInfo {
    std::string input;
    std::string settings;
    int64_t first = 0;
    int64_t last = -1;  // -1: to the clip's end
    int64_t clipFrames = -1;
};

// The description read back from a part's tags (each looked up by `tag`); nothing when a
// tag is missing or malformed.
template <class Lookup>
std::optional<PartInfo> readPartInfo(Lookup tag) {
    PartInfo part;
    const std::optional<std::string> input = tag(kPartInputTag), settings = tag(kPartSettingsTag),
                                     frames = tag(kPartFramesTag), clip = tag(kPartClipFramesTag);
    if (!input || !settings || !frames || !clip) return std::nullopt;
    part.input = *input;
    part.settings = *settings;
    try {
        const size_t dash = frames->find('-');
        if (dash == std::string::npos || dash == 0) return std::nullopt;
        part.first = std::stoll(frames->substr(0, dash));
        part.last = dash + 1 < frames->size() ? std::stoll(frames->substr(dash + 1)) : -1;
        part.clipFrames = std::stoll(*clip);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    if (part.first < 0 || (part.last >= 0 && part.last < part.first)) return std::nullopt;
    return part;
}

}  // namespace zelquin::cli
