/*
 * Sets up the XMP parser under a once flag; callers arriving meanwhile wait until it is done.
 */
#include "support/Exiv2Setup.h"

#include <mutex>

#include <exiv2/exiv2.hpp>

namespace zelquin::cli {

void initialiseExiv2() {
    static std::once_flag once;
    std::call_once(once, [] {
        Exiv2::XmpParser::initialize();
        Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
    });
}

}  // namespace zelquin::cli
