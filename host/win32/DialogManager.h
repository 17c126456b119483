#pragma once

// The headless dialog manager behind the Win32 layer of non-Windows builds: it creates a
// dialog from a module's compiled DIALOGEX template, runs the modal loop of DialogBoxParamA
// and behaves as Win32's dialog manager and standard controls do in what the settings dialog
// relies on:
//   - WM_SETTEXT on an edit sends EN_CHANGE to the dialog at once (inside the call);
//   - CB_SETCURSEL sends no notification; an index out of range clears the selection;
//   - WM_GETTEXT copies at most wParam bytes, the terminator included;
//   - CB_GETCURSEL answers -1 (CB_ERR) while nothing is selected;
//   - Escape and the close box reach the dialog as the command IDCANCEL;
//   - the dialog procedure sees WM_SETFONT before WM_INITDIALOG, WM_DESTROY at the end;
//   - answering WM_INITDIALOG with TRUE puts the focus on the first enabled tab stop, over
//     any focus the procedure set while it initialised.
// Everything here is for one thread, like Win32's own window objects.
//
// This header is the manager's inside, shared by the files of the layer: the window objects,
// the manager's state and the routing of messages. The Win32 calls it implements are declared
// in Win32Layer.h; the simulated user and the inspection API of the tests are in
// DialogTesting.h, a library of their own that the module and the command-line tool do not
// link.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "DialogTemplate.h"
#include "Win32Layer.h"

// The window object behind an HWND.
struct HWND__ {
    HWND parent = nullptr;
    std::string className;  // upper case: "#32770" for dialogs, BUTTON, EDIT, ...
    int id = 0;
    uint32_t style = 0;
    std::string text;
    bool enabled = true;
    bool destroyed = false;
    std::vector<HWND> children;

    // Dialogs.
    bool isDialog = false;
    DLGPROC dialogProc = nullptr;
    LONG_PTR msgResult = 0;
    LONG_PTR user = 0;
    bool ended = false;
    INT_PTR endResult = 0;

    // Combo boxes.
    std::vector<std::string> entries;
    int selection = -1;
};

namespace zelquin::win32layer {

// Runs once inside the modal loop, right after WM_INITDIALOG (unless the dialog already
// ended). A dialog still open when it returns is closed with the close box, as a user who
// walks away would; one that stays open even then ends with -1.
using UserSession = std::function<void(HWND dialog)>;

// One DialogBoxParamA call as the manager saw it.
struct DialogBoxCall {
    HINSTANCE instance = nullptr;
    LPCSTR templateName = nullptr;
    HWND parent = nullptr;
    LPARAM initParam = 0;
    HWND dialog = nullptr;  // null when the dialog could not be created
    INT_PTR result = 0;
    bool closedForUser = false;  // the session left the dialog open
};

// One message the dialog procedure received, with its answer.
struct DialogProcCall {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    INT_PTR result;
};

struct RegisteredResource {
    HINSTANCE module;
    Resource resource;
};

// The manager's state: every window ever created (kept until reset, so that tests can look
// at a dialog after it is gone), the registered resources, the session and the records.
struct State {
    std::vector<std::unique_ptr<HWND__>> windows;
    std::vector<RegisteredResource> resources;
    UserSession session;
    std::vector<DialogBoxCall> dialogBoxCalls;
    std::vector<DialogProcCall> dialogProcCalls;  // of the latest dialog, in order of arrival
    HWND focus = nullptr;
};

State& state();

bool isLive(HWND window);   // created by the manager and not destroyed
bool isKnown(HWND window);  // created by the manager, destroyed or not
HWND newWindow();
// The dialog a user action on this window goes to, or null when it is gone or ended.
HWND openDialogOf(HWND window);

// Sends a message to a dialog: its procedure first, the dialog class's default processing
// for what the procedure leaves alone.
LRESULT sendToDialog(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
// WM_COMMAND with `code` from a control to its dialog.
void notifyParent(HWND control, WORD code);
// The close box: WM_SYSCOMMAND SC_CLOSE, then WM_CLOSE, then IDCANCEL unless the dialog
// procedure handles one of them.
void clickCloseBox(HWND dialog);

}  // namespace zelquin::win32layer
