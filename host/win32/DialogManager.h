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
//   - a disabled button cannot be clicked;
//   - the dialog procedure sees WM_SETFONT before WM_INITDIALOG, WM_DESTROY at the end;
//   - answering WM_INITDIALOG with TRUE puts the focus on the first enabled tab stop, over
//     any focus the procedure set while it initialised.
// The "user" is a callback that runs inside the modal loop and acts through the user
// functions below. Everything here is for one thread, like Win32's own window objects.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Win32Layer.h"

namespace zelquin::win32layer {

// ---------------------------------------------------------------------------------------
// Compiled resources

constexpr uint16_t kResourceTypeDialog = 5;  // RT_DIALOG

struct Resource {
    uint16_t type = 0;  // ordinal type; named types are not kept
    uint16_t id = 0;    // ordinal name; named resources are not kept
    uint16_t language = 0;
    std::vector<uint8_t> data;
};

// Reads a compiled resource file (.res, as a resource compiler writes it). False when the
// file cannot be read or is malformed.
bool readResourceFile(const std::string& path, std::vector<Resource>& resources);

// Makes a resource available to the dialog services under the given module instance.
void registerResource(HINSTANCE module, const Resource& resource);

struct DialogItemTemplate {
    uint32_t helpId = 0;
    uint32_t exStyle = 0;
    uint32_t style = 0;
    int16_t x = 0, y = 0, cx = 0, cy = 0;
    int32_t id = 0;
    uint16_t classOrdinal = 0;  // 0x80 BUTTON ... 0x85 COMBOBOX; 0 when named
    std::string className;      // upper-case name of the ordinal classes
    std::string text;
    uint16_t textOrdinal = 0;  // an ordinal title (e.g. an icon), 0 for text
    std::vector<uint8_t> creationData;
};

struct DialogTemplate {
    uint16_t version = 0;
    uint16_t signature = 0;
    uint32_t helpId = 0;
    uint32_t exStyle = 0;
    uint32_t style = 0;
    int16_t x = 0, y = 0, cx = 0, cy = 0;
    bool hasMenu = false;
    bool hasClass = false;  // false: the standard dialog class
    std::string caption;
    uint16_t pointSize = 0;
    uint16_t weight = 0;
    uint8_t italic = 0;
    uint8_t charset = 0;
    std::string typeface;
    std::vector<DialogItemTemplate> items;
};

// Reads an extended dialog template (DIALOGEX). False when it is malformed or not extended.
bool parseDialogTemplate(const uint8_t* data, size_t size, DialogTemplate& dialog);

// ---------------------------------------------------------------------------------------
// The user

// Runs once inside the modal loop, right after WM_INITDIALOG (unless the dialog already
// ended). A dialog still open when it returns is closed with the close box, as a user who
// walks away would; one that stays open even then ends with -1.
using UserSession = std::function<void(HWND dialog)>;
void setUserSession(UserSession session);

// Replaces an edit's text in one step (select all, paste): one EN_CHANGE.
bool userReplaceText(HWND edit, const std::string& text);
// Types one character at the end of an edit's text: one EN_CHANGE.
bool userTypeChar(HWND edit, char character);
// Picks an entry from a combo box's dropped-down list: CBN_DROPDOWN, CBN_SELCHANGE,
// CBN_CLOSEUP.
bool userPickEntry(HWND combo, int index);
// Clicks a button: BN_CLICKED, unless the button is disabled.
bool userClick(HWND button);
// Escape, and the window's close box (WM_SYSCOMMAND SC_CLOSE, then WM_CLOSE, then IDCANCEL
// unless the dialog procedure handles one of them).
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

struct DialogBoxCall {
    HINSTANCE instance = nullptr;
    LPCSTR templateName = nullptr;
    HWND parent = nullptr;
    LPARAM initParam = 0;
    HWND dialog = nullptr;  // null when the dialog could not be created
    INT_PTR result = 0;
    bool closedForUser = false;  // the session left the dialog open
};
const std::vector<DialogBoxCall>& dialogBoxCalls();

// Every message the dialog procedure of the latest dialog received, in order of arrival,
// with its answer.
struct DialogProcCall {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    INT_PTR result;
};
const std::vector<DialogProcCall>& dialogProcCalls();

// Forgets every window, resource, session and record.
void reset();

}  // namespace zelquin::win32layer
