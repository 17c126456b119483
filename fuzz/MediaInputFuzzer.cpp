// The command-line tool's input path on mutated small clips and photos: the container and
// decoder of one file (its name's extension chosen by the first byte), or a folder of two
// photos (the input split in two) read as a sequence; frames decoded, skipped and
// converted to BGRX as a run reads them. Refusals are Error; everything else must pass
// the sanitizers.

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "input/MediaReader.h"
#include "support/FfmpegSupport.h"

using namespace zelquin::cli;
namespace fs = std::filesystem;

namespace {

const fs::path& scratch() {
    static const fs::path folder = [] {
        setMediaLogVerbose(false);
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/zelquin-fuzz-media.XXXXXX";
        if (!::mkdtemp(pattern.data())) std::abort();
        std::atexit([] {
            std::error_code ec;
            fs::remove_all(scratch(), ec);
        });
        return fs::path(pattern);
    }();
    return folder;
}

void writeFile(const fs::path& path, const uint8_t* data, size_t size) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(data), std::streamsize(size));
}

// Reads the clip as a run does: at most a few frames, the rest passed over.
void readClip(const std::string& path) {
    try {
        MediaReader reader(path, {25, 1});
        const ClipInfo& info = reader.info();
        // Frames this large are legal but only cost the fuzzer memory and time.
        if (int64_t(info.width) * info.height > 4096 * 4096) return;
        Frame frame;
        for (int i = 0; i < 4 && reader.read(frame); ++i) {
            if (frame.width != info.width || frame.height != info.height) std::abort();
        }
        reader.skip(3);
        reader.read(frame);
    } catch (const Error&) {
        // A refusal with a message: the tool's answer to damaged input.
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    static const char* const kNames[] = {"in.mkv", "in.mp4", "in.mov", "in.avi", "in.y4m", "in.png",
                                         "in.jpg", "in.tif", "in.webm", "in.bin"};
    const uint8_t choice = data[0];
    ++data;
    --size;
    const fs::path& folder = scratch();
    std::error_code ec;
    if (choice < 200) {
        const fs::path file = folder / kNames[choice % 10];
        writeFile(file, data, size);
        readClip(file.string());
        fs::remove(file, ec);
    } else {
        // Two photos of one format, read as a sequence in name order.
        static const char* const kExtensions[] = {".png", ".jpg", ".tif"};
        const char* extension = kExtensions[choice % 3];
        const fs::path photos = folder / "photos";
        fs::create_directory(photos, ec);
        const size_t half = size / 2;
        writeFile(photos / (std::string("IMG_0001") + extension), data, half);
        writeFile(photos / (std::string("IMG_0002") + extension), data + half, size - half);
        readClip(photos.string());
        fs::remove_all(photos, ec);
    }
    return 0;
}
