#include "program/RunWarnings.h"

#include "filter/SettingWarnings.h"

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

}  // namespace zelquin::cli
