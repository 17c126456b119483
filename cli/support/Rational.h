#pragma once

namespace zelquin::cli {

// A ratio of whole numbers: a frame rate or a time base.
struct Rational {
    int num = 0;
    int den = 1;
};

}  // namespace zelquin::cli
