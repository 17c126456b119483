#include "program/PartMetadata.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>

extern "C" {
#include <libavutil/mem.h>
#include <libavutil/sha.h>
}

#include "input/MediaReader.h"
#include "program/Options.h"

namespace fs = std::filesystem;

namespace zelquin::cli {

namespace {

class Sha256 {
public:
    Sha256() : context_(av_sha_alloc()) {
        if (!context_) throw std::bad_alloc();
        av_sha_init(context_, 256);
    }
    ~Sha256() { av_free(context_); }
    void add(const void* data, size_t size) { av_sha_update(context_, static_cast<const uint8_t*>(data), size); }
    void add(const std::string& text) { add(text.data(), text.size() + 1); }  // with its terminator
    // The first 16 bytes, as hex.
    std::string hex() {
        uint8_t digest[32];
        av_sha_final(context_, digest);
        std::string out;
        char byte[3];
        for (int i = 0; i < 16; ++i) {
            std::snprintf(byte, sizeof byte, "%02x", digest[i]);
            out += byte;
        }
        return out;
    }

private:
    AVSHA* context_;
};

int64_t fileSize(const std::string& path) {
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0 ? int64_t(st.st_size) : -1;
}

void hashEnds(Sha256& hash, const std::string& path) {
    constexpr int64_t kPiece = 1 << 20;
    std::ifstream in(path, std::ios::binary);
    const int64_t size = fileSize(path);
    std::vector<char> buffer(size_t(std::min(size, kPiece)));
    for (const int64_t at : {int64_t(0), std::max<int64_t>(size - kPiece, 0)}) {
        in.seekg(at);
        in.read(buffer.data(), std::streamsize(buffer.size()));
        hash.add(buffer.data(), size_t(in.gcount()));
        in.clear();
    }
}

std::string number(double value) {
    char text[40];
    std::snprintf(text, sizeof text, "%.9g", value);
    return text;
}

// Every setting that decides a frame's pixels or how they are coded (the encoder is told
// by the stream itself).
std::string settingsText(const Options& options) {
    const FilterSettings& s = options.settings;
    std::string text = "zelquin " ZELQUIN_VERSION;
    text += "; threshold " + number(s.threshold) + "; search-radius " + number(s.searchRadius) +
            "; padding-radius " + number(s.paddingRadius) + "; blend-radius " + number(s.blendRadius) +
            "; view " + std::to_string(s.debugMode) + "; gap " + std::to_string(options.gap);
    if (options.regionMode != RegionMode::Everywhere) {
        text += options.regionMode == RegionMode::Protect ? "; protect " : "; only ";
        text += inputIdentity({options.regionMask}, false);
    }
    if (!options.keep.empty()) text += "; keep " + inputIdentity({options.keep}, false);
    if (options.align) text += "; align";
    text += "; depth " + std::to_string(options.depth) + "; fps " + std::to_string(options.sequenceFps.num) + "/" + std::to_string(options.sequenceFps.den);
    // The codec itself is checked on the parts' streams.
    if (options.encoder.crf) text += "; crf " + std::to_string(*options.encoder.crf);
    return text;
}

}  // namespace

std::string inputIdentity(const std::vector<std::string>& files, bool isSequence) {
    Sha256 hash;
    if (isSequence) {
        for (const auto& file : files) {
            hash.add(fs::path(file).filename().string());
            hash.add(std::to_string(fileSize(file)));
        }
        return std::to_string(files.size()) + " photos from " + fs::path(files.at(0)).filename().string() + ", " +
               hash.hex();
    }
    const std::string& file = files.at(0);
    hashEnds(hash, file);
    return fs::path(file).filename().string() + ", " + std::to_string(fileSize(file)) + " bytes, " + hash.hex();
}

std::vector<std::pair<std::string, std::string>> partMetadata(const Options& options, MediaReader& reader,
                                                              const FrameInterval& range, int64_t clipFrames) {
    const std::string last = range.last == INT64_MAX ? "" : std::to_string(range.last);
    return {{kPartInputTag, inputIdentity(reader.files(), reader.info().isSequence)},
            {kPartSettingsTag, settingsText(options)},
            {kPartFramesTag, std::to_string(range.first) + "-" + last},
            {kPartClipFramesTag, std::to_string(clipFrames)}};
}

}  // namespace zelquin::cli
