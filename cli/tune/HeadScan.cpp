#include "tune/HeadScan.h"

namespace zelquin::cli {

size_t HeadScanner::feed(std::string_view bytes) {
    size_t used = 0;
    while (state_ == HeadState::Incomplete && used < bytes.size()) {
        const char c = bytes[used++];
        ++lineBytes_;
        if (lineBytes_ > kMaxHeadLine) {
            state_ = line_ == 0 ? HeadState::UriTooLong : HeadState::HeaderTooLarge;
            break;
        }
        if (c != '\n') {
            onlyCr_ = lineBytes_ == 1 && c == '\r';
            continue;
        }
        // An empty line ends the head (the first line too: cpp-httplib refuses that request).
        if (lineBytes_ == 1 || (lineBytes_ == 2 && onlyCr_)) {
            state_ = HeadState::Complete;
            break;
        }
        if (line_ > kHeadHeaders) {  // a header past the 64th
            state_ = HeadState::HeaderTooLarge;
            break;
        }
        ++line_;
        lineBytes_ = 0;
        onlyCr_ = false;
    }
    return used;
}

}  // namespace zelquin::cli
