#pragma once

#include "FilterSettings.h"
#include "VdxFilterApi.h"
#include "Win32Api.h"

namespace zelquin {

// The modal settings dialog of one filter instance (template IDD_SETTINGS). While the host
// offers a preview, every edit goes straight into the instance's live settings and the
// preview frame is rendered again; Cancel puts back the settings the dialog opened with.
//
// The object lives on the stack of ZelquinFilter::configure for the length of the modal
// loop; the dialog window keeps its address in the DWLP_USER slot.
class SettingsDialog {
public:
    SettingsDialog(FilterSettings* liveSettings, IVDXFilterPreview* preview)
        : liveSettings(liveSettings), preview(preview) {}

    // The dialog procedure: binds the object at WM_INITDIALOG and hands it every later
    // message. Messages that arrive before WM_INITDIALOG find no object and are answered 0.
    static INT_PTR CALLBACK dialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

    // The dialog-procedure result of one message.
    INT_PTR handleMessage(UINT message, WPARAM wParam, LPARAM lParam);

    bool onInitDialog();      // snapshot, fill the controls, tie the preview button; false
    bool onCommand(int id);   // OK, Cancel, Show preview; true when the id was handled
    void loadControls();      // settings -> controls
    bool readControls();      // controls -> live settings; true when new values were stored

    HWND window = nullptr;  // null until WM_INITDIALOG
    bool busy = false;      // set while the dialog changes its own controls or applies an edit
    FilterSettings* liveSettings;
    FilterSettings savedSettings;  // the live settings as they were at WM_INITDIALOG
    IVDXFilterPreview* preview;    // null when the host offers no preview
};

}  // namespace zelquin
