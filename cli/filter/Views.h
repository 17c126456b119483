#pragma once

// The filter's views: the engine's DebugView, the name --view and the report give it, and
// the preview's caption.

#include <cstdint>
#include <optional>
#include <string_view>

#include "FilterSettings.h"

namespace zelquin::cli {

struct ViewName {
    DebugView view;
    std::string_view option;   // --view's word
    std::string_view caption;  // the preview sheet's label
};

inline constexpr ViewName kViewNames[] = {
    {DebugView::None, "none", "repaired"},
    {DebugView::DetectedPixels, "detected", "detected"},
    {DebugView::ChangeAlpha, "alpha", "alpha"},
    {DebugView::Outline, "outline", "outline"},
};

// The view's names; the repaired view's for a value the engine does not know.
const ViewName& viewName(DebugView view);

// The view --view names, if any.
std::optional<DebugView> viewNamed(std::string_view option);

// The engine's setting of the view.
inline int32_t debugModeOf(DebugView view) { return int32_t(view); }

}  // namespace zelquin::cli
