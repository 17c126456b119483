/*
 * Runs the settings dialog by moving values between its controls and the instance's live settings.
 * dialogProc finds the object behind the window and passes messages to handleMessage, which sends
 * edits through readControls to a new preview frame and button presses to onCommand. The busy flag
 * separates the user's edits from changes the dialog makes itself.
 */
#include "SettingsDialog.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "SettingsDialogIds.h"

namespace zelquin {

namespace {

// Both directions go through a zeroed buffer of this size.
constexpr int kTextBufferSize = 1024;

// The edit fields in the order of FilterSettings.
constexpr int kNumberFields[4] = {IDC_THRESHOLD, IDC_SEARCH_RADIUS, IDC_PADDING_RADIUS,
                                  IDC_BLEND_RADIUS};

// The debug views, so that an entry's index is its DebugView value.
constexpr const char* kDebugModeEntries[4] = {"None", "Detected pixels", "Mask or Alpha of changes",
                                              "Outline changed regions"};

VDXHWND toHost(HWND window) { return reinterpret_cast<VDXHWND>(window); }

// Equality in which a NaN on either side counts as a difference.
bool sameValue(float a, float b) { return a == b; }

}  // namespace

INT_PTR CALLBACK SettingsDialog::dialogProc(HWND window, UINT message, WPARAM wParam,
                                            LPARAM lParam) {
    SettingsDialog* dialog = nullptr;
    if (message == WM_INITDIALOG) {
        dialog = reinterpret_cast<SettingsDialog*>(lParam);
        // Stored before the message is handled, because filling the controls sends notifications
        // that re-enter dialogProc and look the object up here.
        SetWindowLongPtrA(window, DWLP_USER, lParam);
        if (dialog) dialog->window = window;
    } else {
        dialog = reinterpret_cast<SettingsDialog*>(GetWindowLongPtrA(window, DWLP_USER));
    }
    return dialog ? dialog->handleMessage(message, wParam, lParam) : 0;
}

INT_PTR SettingsDialog::handleMessage(UINT message, WPARAM wParam, LPARAM) {
    switch (message) {
    case WM_DESTROY:
        // The button's window goes away with the dialog, so the preview is given null in its
        // place.
        if (preview) preview->InitButton(nullptr);
        return 0;
    case WM_INITDIALOG:
        return onInitDialog() ? 0 : 1;
    case WM_COMMAND: {
        const unsigned code = HIWORD(wParam);
        const int id = LOWORD(wParam);
        // Setting an edit field's text raises EN_CHANGE as typing does. With busy set, that
        // notification falls through to onCommand, which ignores the field's id, so a half-filled
        // dialog is never read back.
        if (!busy && (code == EN_CHANGE || code == CBN_SELCHANGE)) {
            busy = true;
            // Each keystroke counts: typing 25 into an empty field applies 2 and then 25. Without
            // a preview nothing is read here, and the live settings stay as they were until OK.
            if (preview && readControls()) preview->RedoFrame();
            busy = false;
            return 1;
        }
        return onCommand(id) ? 1 : 0;
    }
    default:
        return 0;
    }
}

bool SettingsDialog::onInitDialog() {
    busy = true;
    // Taken before any control can change the live settings, since Cancel restores this copy.
    savedSettings = *liveSettings;
    for (const char* entry : kDebugModeEntries) {
        SendDlgItemMessageA(window, IDC_DEBUG_MODE, CB_ADDSTRING, 0,
                            reinterpret_cast<LPARAM>(entry));
    }
    loadControls();
    if (HWND threshold = GetDlgItem(window, IDC_THRESHOLD)) {
        SendMessageA(window, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(threshold), TRUE);
    }
    HWND previewButton = GetDlgItem(window, IDC_PREVIEW);
    if (previewButton && preview) {
        EnableWindow(previewButton, TRUE);
        preview->InitButton(toHost(previewButton));
    }
    busy = false;
    return false;
}

void SettingsDialog::loadControls() {
    const float values[4] = {liveSettings->threshold, liveSettings->searchRadius,
                             liveSettings->paddingRadius, liveSettings->blendRadius};
    char text[kTextBufferSize];
    for (int i = 0; i < 4; ++i) {
        std::memset(text, 0, sizeof text);
        std::snprintf(text, sizeof text, "%f", double(values[i]));
        SendDlgItemMessageA(window, kNumberFields[i], WM_SETTEXT, 0,
                            reinterpret_cast<LPARAM>(text));
    }
    // The entries were added in DebugView order, so the setting's value serves directly as the
    // list index.
    SendDlgItemMessageA(window, IDC_DEBUG_MODE, CB_SETCURSEL, WPARAM(liveSettings->debugMode), 0);
}

bool SettingsDialog::readControls() {
    float values[4];
    char text[kTextBufferSize];
    for (int i = 0; i < 4; ++i) {
        std::memset(text, 0, sizeof text);
        SendDlgItemMessageA(window, kNumberFields[i], WM_GETTEXT, sizeof text,
                            reinterpret_cast<LPARAM>(text));
        text[sizeof text - 1] = '\0';  // whatever the control did, the text ends in the buffer
        // strtod reads the longest leading number: "12.5abc" gives 12.5, while empty text or "abc"
        // gives 0.
        values[i] = float(std::strtod(text, nullptr));
    }
    const int32_t debugMode =
        int32_t(SendDlgItemMessageA(window, IDC_DEBUG_MODE, CB_GETCURSEL, 0, 0));

    FilterSettings& live = *liveSettings;
    // Unchanged values return false, which spares the preview a redraw. A field reading "nan"
    // never compares equal, so it is stored and reported as new on every read.
    if (debugMode == live.debugMode && sameValue(values[0], live.threshold) &&
        sameValue(values[1], live.searchRadius) && sameValue(values[2], live.paddingRadius) &&
        sameValue(values[3], live.blendRadius)) {
        return false;
    }
    live.threshold = values[0];
    live.searchRadius = values[1];
    live.paddingRadius = values[2];
    live.blendRadius = values[3];
    live.debugMode = debugMode;
    return true;
}

bool SettingsDialog::onCommand(int id) {
    switch (id) {
    case IDOK:
        // The result does not matter here, as the dialog closes either way. Without a preview this
        // is the one place where the edits reach the live settings.
        readControls();
        EndDialog(window, 1);
        return true;
    case IDCANCEL:
        *liveSettings = savedSettings;
        EndDialog(window, 0);
        return true;
    case IDC_PREVIEW:
        if (preview) preview->Toggle(toHost(window));
        return true;
    default:
        return false;
    }
}

}  // namespace zelquin
