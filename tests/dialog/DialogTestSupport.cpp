/*
 * Feeds the compiled dialog template to the headless dialog manager and tallies recorded preview
 * calls. The fixture resets the manager before registering the template, since a reset drops
 * registered resources, and skips its tests when no template was compiled.
 */
#include "DialogTestSupport.h"

namespace zelquin::testing {

bool loadDialogResources() {
#ifdef ZELQUIN_DIALOG_RES
    std::vector<win32layer::Resource> resources;
    if (!win32layer::readResourceFile(ZELQUIN_DIALOG_RES, resources)) return false;
    for (const auto& resource : resources) win32layer::registerResource(moduleInstance(), resource);
    return true;
#else
    return false;
#endif
}

int RecordingPreview::count(Call call) const {
    int n = 0;
    for (const Event& event : events) n += event.call == call;
    return n;
}

void DialogFixture::SetUp() {
    win32layer::reset();
#ifndef ZELQUIN_DIALOG_RES
    GTEST_SKIP() << "built without a resource compiler: no compiled dialog template";
#endif
    ASSERT_TRUE(loadDialogResources()) << "the compiled dialog template cannot be read";
}

}  // namespace zelquin::testing
