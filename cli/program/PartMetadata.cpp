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
#include "program/OptionTable.h"
#include "program/Options.h"

namespace fs = std::filesystem;

namespace zelquin::cli {

namespace {

// Wraps libavutil's SHA-256. It owns the context through a raw pointer, so an object is passed by
// reference, not copied.
class Sha256 {
public:
    Sha256() : context_(av_sha_alloc()) {
        if (!context_) throw std::bad_alloc();
        av_sha_init(context_, 256);
    }
    ~Sha256() { av_free(context_); }
    void add(const void* data, size_t size) { av_sha_update(context_, static_cast<const uint8_t*>(data), size); }
    // The terminator marks where each text ends: "ab" then "c" hashes differently from "a" then
    // "bc".
    void add(const std::string& text) { add(text.data(), text.size() + 1); }  // with its terminator
    // The first 16 bytes, as hex.
    std::string hex() {
        uint8_t digest[32];
        // This finishes the hash, so hex() comes last, after every add().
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

// Gives -1 when the file cannot be examined, which differs from the 0 of an empty file.
int64_t fileSize(const std::string& path) {
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0 ? int64_t(st.st_size) : -1;
}

void hashEnds(Sha256& hash, const std::string& path) {
    constexpr int64_t kPiece = 1 << 20;
    std::ifstream in(path, std::ios::binary);
    const int64_t size = fileSize(path);
    if (size <= 0) return;
    std::vector<char> buffer(size_t(std::min(size, kPiece)));
    for (const int64_t at : {int64_t(0), std::max<int64_t>(size - kPiece, 0)}) {
        in.seekg(at);
        in.read(buffer.data(), std::streamsize(buffer.size()));
        hash.add(buffer.data(), size_t(in.gcount()));
        in.clear();
    }
}

// Nine significant digits are enough to tell any two floats apart.
std::string number(double value) {
    char text[40];
    std::snprintf(text, sizeof text, "%.9g", value);
    return text;
}

// A whole number, or a list of them (--gap 1,3), as read: ascending, without zeros in front.
std::string wholeNumbersText(std::string_view name, const std::string& value) {
    std::vector<int64_t> numbers;
    for (size_t start = 0;;) {
        const size_t comma = value.find(',', start);
        numbers.push_back(parseIntOption(name, value.substr(start, comma - start), INT64_MIN, INT64_MAX));
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    std::sort(numbers.begin(), numbers.end());
    std::string text;
    for (const int64_t n : numbers) {
        if (!text.empty()) text += ',';
        text += std::to_string(n);
    }
    return text;
}

// An option's value as it acts: numbers as they are read (6.50 is 6.5, 03,1 is 1,3), a rate
// reduced, a file as its identity (a changed mask under the same name is another setting).
std::string valueText(const OptionSpec& option, const std::string& value) {
    switch (option.kind) {
        case ValueKind::None: return "";
        case ValueKind::Number: return number(parseFloatOption(option.name, value));
        case ValueKind::WholeNumber: return wholeNumbersText(option.name, value);
        case ValueKind::Rate: {
            const Rational rate = parseFrameRate(option.name, value);
            return std::to_string(rate.num) + "/" + std::to_string(rate.den);
        }
        case ValueKind::InputFile: return inputIdentity({value}, false);
        default: return value;
    }
}

}  // namespace

std::string partSettings(const Options& options) {
    std::string text = "zelquin " ZELQUIN_VERSION;
    for (const OptionSpec& option : optionTable()) {
        if (option.effect != OutputEffect::Shapes) continue;
        for (const auto& [name, value] : options.given) {
            if (name != option.name) continue;
            text += "; ";
            text += name;
            if (option.kind == ValueKind::None) continue;
            text += ' ';
            text += valueText(option, value);
        }
    }
    return text;
}

std::string inputIdentity(const std::vector<std::string>& files, bool isSequence) {
    Sha256 hash;
    if (isSequence) {
        // Photos are not opened: their names and sizes are hashed in list order, so a renamed,
        // resized or reordered photo changes the result.
        for (const auto& file : files) {
            hash.add(fs::path(file).filename().string());
            hash.add(std::to_string(fileSize(file)));
        }
        return std::to_string(files.size()) + " photos from " + fs::path(files.at(0)).filename().string() + ", " +
               hash.hex();
    }
    // at() throws on an empty list, so callers must pass at least one file.
    const std::string& file = files.at(0);
    hashEnds(hash, file);
    return fs::path(file).filename().string() + ", " + std::to_string(fileSize(file)) + " bytes, " + hash.hex();
}

std::vector<std::pair<std::string, std::string>> partMetadata(const Options& options, MediaReader& reader,
                                                              const FrameInterval& range, int64_t clipFrames) {
    const std::string last = range.last == INT64_MAX ? "" : std::to_string(range.last);
    return {{kPartInputTag, inputIdentity(reader.files(), reader.info().isSequence)},
            {kPartSettingsTag, partSettings(options)},
            {kPartFramesTag, std::to_string(range.first) + "-" + last},
            {kPartClipFramesTag, std::to_string(clipFrames)}};
}

}  // namespace zelquin::cli
