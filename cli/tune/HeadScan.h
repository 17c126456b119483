#pragma once

// Follows a request's head as its bytes arrive, so that the tuning server bounds it while it
// is read: the request line and each header line at most kMaxHeadLine bytes, at most
// kHeadHeaders headers. cpp-httplib parses the head; this only finds its end.

#include <cstddef>
#include <string_view>

namespace zelquin::cli {

inline constexpr size_t kMaxHeadLine = 8192;  // with its line end
inline constexpr size_t kHeadHeaders = 64;

enum class HeadState {
    Incomplete,      // no empty line yet, within the bounds
    Complete,        // an empty line ended it
    UriTooLong,      // the request line is over the bound (414)
    HeaderTooLarge,  // a header line over the bound, or too many headers (431)
};

class HeadScanner {
public:
    // The next bytes the connection sent. Returns how many of them belong to the head (all
    // of them until it is complete or refused); the state tells which.
    size_t feed(std::string_view bytes);
    HeadState state() const { return state_; }

private:
    HeadState state_ = HeadState::Incomplete;
    size_t line_ = 0;        // lines ended so far (the request line is line 0)
    size_t lineBytes_ = 0;   // bytes of the line being read
    bool onlyCr_ = false;    // the line so far is a lone CR
};

}  // namespace zelquin::cli
