#include "filter/Views.h"

namespace zelquin::cli {

const ViewName& viewName(DebugView view) {
    for (const ViewName& name : kViewNames)
        if (name.view == view) return name;
    return kViewNames[0];
}

std::optional<DebugView> viewNamed(std::string_view option) {
    for (const ViewName& name : kViewNames)
        if (name.option == option) return name.view;
    return std::nullopt;
}

}  // namespace zelquin::cli
