#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "VdxFilterApi.h"
#include "Win32Api.h"
#include "win32/DialogTesting.h"

namespace zelquin::testing {

// Registers the compiled dialog template under this module's instance handle. False when
// the build had no resource compiler.
bool loadDialogResources();

// Records what the dialog asks of the host's preview.
class RecordingPreview : public IVDXFilterPreview {
public:
    enum class Call { InitButton, Toggle, RedoFrame, Other };
    struct Event {
        Call call;
        VDXHWND window;
    };

    int count(Call call) const;
    int redraws() const { return count(Call::RedoFrame); }

    std::vector<Event> events;

    void SetButtonCallback(VDXFilterPreviewButtonCallback, void*) override { other(); }
    void SetSampleCallback(VDXFilterPreviewSampleCallback, void*) override { other(); }
    bool isPreviewEnabled() override { return other(), false; }
    void Toggle(VDXHWND window) override { events.push_back({Call::Toggle, window}); }
    void Display(VDXHWND, bool) override { other(); }
    void RedoFrame() override { events.push_back({Call::RedoFrame, nullptr}); }
    void RedoSystem() override { other(); }
    void UndoSystem() override { other(); }
    void InitButton(VDXHWND window) override { events.push_back({Call::InitButton, window}); }
    void Close() override { other(); }
    bool SampleCurrentFrame() override { return other(), false; }
    int32_t SampleFrames() override { return other(), 0; }

private:
    void other() { events.push_back({Call::Other, nullptr}); }
};

// A fresh dialog manager with the module's template registered.
class DialogFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override { win32layer::reset(); }
};

inline HWND item(HWND dialog, int id) { return GetDlgItem(dialog, id); }

// A control of a dialog, also after the dialog has been destroyed.
inline HWND controlOf(HWND dialog, int id) {
    for (HWND child : win32layer::childrenOf(dialog)) {
        if (win32layer::controlId(child) == id) return child;
    }
    return nullptr;
}

}  // namespace zelquin::testing
