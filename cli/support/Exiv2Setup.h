#pragma once

namespace zelquin::cli {

// Prepares libexiv2 once per process (thread-safe) and mutes its messages: what it finds
// wrong in a file shows as an exception, which the callers handle.
void initialiseExiv2();

}  // namespace zelquin::cli
