#pragma once

#include <stdexcept>

namespace zelquin::cli {

// A failure the tool reports to the user as one line and a non-zero exit.
class Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace zelquin::cli
