#pragma once

// The tests' side of the headless dialog manager (DialogManager.h): the resources they
// register, the simulated user that acts inside the modal loop, and what they look at
// afterwards. Library zelquin_dialog_testing; the module and the command-line tool do not
// link it.

#include <string>
#include <vector>

#include "DialogManager.h"
#include "DialogTemplate.h"
#include "Win32Layer.h"

namespace zelquin::win32layer {

// ---------------------------------------------------------------------------------------
// Resources

// Makes a resource available to the dialog services under the given module instance.
void registerResource(HINSTANCE module, const Resource& resource);

// ---------------------------------------------------------------------------------------
// The user: a session (DialogManager.h) runs inside the modal loop and acts through these.

void setUserSession(UserSession session);

// Replaces an edit's text in one step (select all, paste): one EN_CHANGE.
bool userReplaceText(HWND edit, const std::string& text);
// Types one character at the end of an edit's text: one EN_CHANGE.
bool userTypeChar(HWND edit, char character);
// Picks an entry from a combo box's dropped-down list: CBN_DROPDOWN, CBN_SELCHANGE,
// CBN_CLOSEUP.
bool userPickEntry(HWND combo, int index);
// Clicks a button: BN_CLICKED, unless the button is disabled (then nothing happens).
bool userClick(HWND button);
// Escape (IDCANCEL), and the window's close box (WM_SYSCOMMAND SC_CLOSE, then WM_CLOSE, then
// IDCANCEL unless the dialog procedure handles one of them).
bool userPressEscape(HWND dialog);
bool userClickCloseBox(HWND dialog);

// ---------------------------------------------------------------------------------------
// Looking at windows (also after the dialog is gone: windows are kept until reset)

// A window that stands for the host's main window, to be passed as a dialog's parent.
HWND createHostWindow();

std::string windowText(HWND window);
bool isWindowEnabled(HWND window);
bool isDialogOpen(HWND dialog);
HWND parentOf(HWND window);
int controlId(HWND window);
std::string className(HWND window);
std::vector<HWND> childrenOf(HWND dialog);  // in template order
std::vector<std::string> comboEntries(HWND combo);
int comboSelection(HWND combo);
HWND focusedWindow();

const std::vector<DialogBoxCall>& dialogBoxCalls();
// Every message the dialog procedure of the latest dialog received, in order of arrival,
// with its answer.
const std::vector<DialogProcCall>& dialogProcCalls();

// Forgets every window, resource, session and record.
void reset();

}  // namespace zelquin::win32layer
