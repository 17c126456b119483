#pragma once

#include <stdexcept>

namespace zelquin::harness {

// Misuse of the harness, or a module that the harness as host refuses (entry failed,
// nothing registered, init failed). Never raised by the module.
class HarnessError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace zelquin::harness
