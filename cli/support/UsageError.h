#pragma once

#include "support/Error.h"

namespace zelquin::cli {

// A command line the tool cannot act on; reported with a hint to --help, exit status 2.
class UsageError : public Error {
public:
    using Error::Error;
};

}  // namespace zelquin::cli
