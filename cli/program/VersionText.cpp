/*
 * Builds a multi-line text from three sources: the version passed in, the engine levels found for
 * this processor, and the media libraries. For each library it asks the loaded copy for its
 * version and sets that beside the version in the headers used at build time, so a mismatch shows
 * up in the text.
 */
#include "program/VersionText.h"

#include <exiv2/exiv2.hpp>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
#include <libswscale/swscale.h>
}

#include "EngineLevel.h"

namespace zelquin::cli {

namespace {

// FFmpeg's packed versions: major << 16 | minor << 8 | micro.
std::string ffmpegVersion(unsigned version) {
    // For example 3876196 is 59 << 16 | 37 << 8 | 100 and gives "59.37.100"; the masks drop the
    // higher fields.
    return std::to_string(version >> 16) + "." + std::to_string((version >> 8) & 0xFF) + "." +
           std::to_string(version & 0xFF);
}

// "libavcodec   59.37.100" with what it was built with beside it.
std::string libraryLine(std::string_view name, const std::string& running, const std::string& built) {
    std::string line(name);
    // Pads names to 12 columns: "libavutil" (9) gets three spaces. Testing the size first keeps
    // the unsigned subtraction from wrapping, and a longer name still gets one space.
    line.append(line.size() < 12 ? 12 - line.size() : 1, ' ');
    line += running + " (built with " + built + (running == built ? ")" : "; it differs)");
    return line + "\n";
}

}  // namespace

std::string versionText(std::string_view toolVersion) {
    std::string text = "zelquin " + std::string(toolVersion) + "\n";
    text += "engine levels this processor runs:";
    const EngineLevel highest = cpuEngineLevel();
    // The bound is inclusive, so level 0 is listed even when it is the highest.
    for (int32_t level = 0; level <= int32_t(highest); ++level)
        text += std::string(level == 0 ? " " : ", ") + engineLevelName(EngineLevel(level));
    const EngineLevel used = configuredEngineLevel();
    text += std::string(" (runs use ") + engineLevelName(used) + (used != highest ? ", set by ZELQUIN_ENGINE)\n" : ")\n");
    // The function call answers for the library loaded now, the macro for the headers compiled
    // against.
    text += libraryLine("libavformat", ffmpegVersion(avformat_version()), ffmpegVersion(LIBAVFORMAT_VERSION_INT));
    text += libraryLine("libavcodec", ffmpegVersion(avcodec_version()), ffmpegVersion(LIBAVCODEC_VERSION_INT));
    text += libraryLine("libswscale", ffmpegVersion(swscale_version()), ffmpegVersion(LIBSWSCALE_VERSION_INT));
    text += libraryLine("libavutil", ffmpegVersion(avutil_version()), ffmpegVersion(LIBAVUTIL_VERSION_INT));
    text += libraryLine("libexiv2", Exiv2::versionString(),
                        std::to_string(EXIV2_MAJOR_VERSION) + "." + std::to_string(EXIV2_MINOR_VERSION) + "." +
                            std::to_string(EXIV2_PATCH_VERSION));
    return text;
}

}  // namespace zelquin::cli
