#include "run/RunWarnings.h"

#include <algorithm>
#include <cstdio>
#include <optional>

#include "filter/SettingWarnings.h"
#include "frames/ProfilePrimaries.h"
#include "input/ImageFormats.h"
#include "output/PhotoMetadata.h"

namespace zelquin::cli {

std::vector<std::string> runWarnings(const Options& options, bool inputIsVideo) {
    std::vector<std::string> out = settingWarnings(options.settings);
    if (options.sequenceFpsGiven && !options.preview.empty())
        out.push_back("--fps does nothing for a preview, which is one still image");
    else if (options.sequenceFpsGiven && inputIsVideo)
        out.push_back("--fps sets the frame rate of photo sequences; the video " + options.input +
                      " keeps its own rate");
    if (options.depth == 16 && !options.preview.empty())
        out.push_back("--depth 16 does nothing for a preview, which is written at 8 bits");
    return out;
}

void warnOfSlowSettings(const FilterSettings& settings, int32_t width, int32_t height, bool quiet) {
    if (quiet) return;
    if (const std::optional<std::string> warning = slowSettingsWarning(settings, width, height))
        std::fprintf(stderr, "zelquin: warning: %s\n", warning->c_str());
}

void warnOfLostProfile(const std::string& photo) {
    const PhotoMetadata metadata = readPhotoMetadata(photo);
    if (metadata.icc.empty() || hasBt709Primaries(metadata.icc)) return;
    std::fprintf(stderr, "zelquin: warning: the photos' ICC profile is not carried into the video, which is tagged "
                 "BT.709 (sRGB colours): colours of a wide-gamut profile such as Adobe RGB look duller\n");
}

void warnOfDroppedProfiles(const std::vector<std::string>& files, const std::vector<PhotoHeader>& headers,
                           const std::string& formatName) {
    const size_t limit = maxProfileBytes(formatName);
    for (size_t i = 0; i < headers.size(); ++i) {
        if (headers[i].iccBytes <= limit) continue;
        std::fprintf(stderr,
                     "zelquin: warning: the ICC profile of %s (%zu bytes) is larger than a %s image holds (%zu bytes): "
                     "the images of photos with such a profile are written without it\n",
                     files[i].c_str(), headers[i].iccBytes, lowerExtension(formatName).substr(1).c_str(), limit);
        return;
    }
}

void warnOfDepthLoss(const Options& options, const ClipInfo& info, bool deep, int written) {
    if (!deep) return;
    const bool asked = options.depth == 16;
    const int wanted = asked ? std::max(16, info.sourceDepth) : info.sourceDepth;
    if (written >= wanted) return;
    const std::string why = asked ? "--depth 16 asks for 16" : "the input has " + std::to_string(info.sourceDepth);
    std::fprintf(stderr,
                 "zelquin: warning: %s is written at %d bits a sample, the most its format holds here (%s); "
                 "16-bit PNG or TIFF images, or --codec ffv1 in .mkv, keep 16 bits\n",
                 options.output.c_str(), written, why.c_str());
}

}  // namespace zelquin::cli
