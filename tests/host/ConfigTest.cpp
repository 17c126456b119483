// configProc through the registered definition with the real dialog template on the
// headless dialog manager: OK answers 0, Cancel and a dialog that cannot open answer 1.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "HostTestSupport.h"
#include "SettingsDialogIds.h"
#include "Win32Api.h"
#include "win32/DialogTesting.h"

namespace zelquin {
namespace {

using harness::Instance;
using harness::RecordingPreview;

// Gives each test a freshly reset dialog manager with the compiled dialog resources registered
// under the module's instance handle. Without compiled resources SetUp skips the test, so no test
// body runs without a template it relies on.
class ConfigThroughHost : public ::testing::Test {
protected:
    void SetUp() override {
        win32layer::reset();
#ifndef ZELQUIN_DIALOG_RES
        GTEST_SKIP() << "built without a resource compiler: no compiled dialog template";
#else
        std::vector<win32layer::Resource> resources;
        ASSERT_TRUE(win32layer::readResourceFile(ZELQUIN_DIALOG_RES, resources));
        for (const auto& resource : resources)
            win32layer::registerResource(moduleInstance(), resource);
#endif
    }
    void TearDown() override { win32layer::reset(); }

    std::unique_ptr<harness::Module> module = testing::openLinkedModule(14);
};

// The button that closes the dialog, the answer configure must give for it, and the threshold the
// filter must hold afterwards.
struct ConfigCase {
    const char* name;
    int button;
    int32_t expected;
    float thresholdAfter;
};

class ConfigAnswers : public ConfigThroughHost, public ::testing::WithParamInterface<ConfigCase> {};

TEST_P(ConfigAnswers, TurnTheDialogResultIntoTheHostAnswer) {
    const ConfigCase c = GetParam();
    Instance instance(*module);
    RecordingPreview preview;
    HWND host = win32layer::createHostWindow();
    // The session is set before configure is called, because the edit and the click have to happen
    // while that call is still running the dialog. The lambda captures by reference, which works
    // because configure returns before these locals go out of scope.
    win32layer::setUserSession([&](HWND dialog) {
        win32layer::userReplaceText(GetDlgItem(dialog, IDC_THRESHOLD), "3.25");
        win32layer::userClick(GetDlgItem(dialog, c.button));
    });
    EXPECT_EQ(instance.configure(reinterpret_cast<VDXHWND>(host), &preview), c.expected);
    // The session typed 3.25 in both cases. OK keeps it; Cancel has to bring back the default 6.5,
    // although the live preview had already used the edited value.
    EXPECT_EQ(instance.settings().threshold, c.thresholdAfter);
    EXPECT_GE(preview.redoFrameCalls, 1);                // the edit was previewed live
    ASSERT_FALSE(preview.initButtonCalls.empty());       // the preview button was tied...
    EXPECT_EQ(preview.initButtonCalls.back(), nullptr);  // ...and untied at the end
    // The preview interface is present in the activation only during the call.
    EXPECT_EQ(instance.activation().ifp, nullptr);
}

INSTANTIATE_TEST_SUITE_P(Buttons, ConfigAnswers,
                         ::testing::Values(ConfigCase{"ok", IDOK, 0, 3.25f},
                                           ConfigCase{"cancel", IDCANCEL, 1, 6.5f}),
                         [](const ::testing::TestParamInfo<ConfigCase>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(ConfigThroughHost, ADialogThatCannotOpenAnswersOne) {
    // Drops the resources that SetUp registered, so opening the dialog fails. The answer is then
    // the same 1 as for Cancel, and the settings keep their defaults.
    win32layer::reset();  // no template registered
    Instance instance(*module);
    EXPECT_EQ(instance.configure(nullptr), 1);
    EXPECT_EQ(instance.settingString(), " (T6.5%, S7.0, P1.0, B2.0, D0)");
}

}  // namespace
}  // namespace zelquin
