#pragma once

#include <framework/mlt.h>

namespace zelquin::mlt {

// The constructor of the video filter `zelquin`, as MLT's repository calls it.
mlt_filter createZelquinFilter(mlt_profile profile, mlt_service_type type, const char* id, char* arg);

}  // namespace zelquin::mlt
