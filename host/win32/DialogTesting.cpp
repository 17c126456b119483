// The tests' side of the headless dialog manager (see DialogTesting.h).

#include "DialogTesting.h"

#include <utility>

namespace zelquin::win32layer {

// ---- resources ----------------------------------------------------------------------

void registerResource(HINSTANCE module, const Resource& resource) {
    // Stores a copy, so the caller's resource may go away. Registering the same id twice keeps
    // both entries.
    state().resources.push_back({module, resource});
}

// ---- the user -----------------------------------------------------------------------

void setUserSession(UserSession session) { state().session = std::move(session); }

// The text changes before the notification, so a dialog procedure that reads the edit while
// handling EN_CHANGE sees the new text. False means that nothing changed and no message was sent.
bool userReplaceText(HWND edit, const std::string& text) {
    // openDialogOf comes first because it screens out null and closed windows before edit is
    // dereferenced.
    if (!openDialogOf(edit) || edit->className != "EDIT" || !edit->enabled) return false;
    edit->text = text;
    notifyParent(edit, EN_CHANGE);
    return true;
}

bool userTypeChar(HWND edit, char character) {
    if (!openDialogOf(edit) || edit->className != "EDIT" || !edit->enabled) return false;
    edit->text.push_back(character);
    notifyParent(edit, EN_CHANGE);
    return true;
}

// Picking the entry that is already selected sends the same three notifications again. A bad index
// is refused before the first of them.
bool userPickEntry(HWND combo, int index) {
    if (!openDialogOf(combo) || combo->className != "COMBOBOX" || !combo->enabled) return false;
    if (index < 0 || size_t(index) >= combo->entries.size()) return false;
    constexpr WORD kDropDown = 7, kCloseUp = 8;
    notifyParent(combo, kDropDown);
    // Selection and text are both set ahead of CBN_SELCHANGE, whose handler may query either one.
    combo->selection = index;
    combo->text = combo->entries[size_t(index)];
    notifyParent(combo, CBN_SELCHANGE);
    notifyParent(combo, kCloseUp);
    return true;
}

bool userClick(HWND button) {
    if (!openDialogOf(button) || button->className != "BUTTON" || !button->enabled) return false;
    notifyParent(button, BN_CLICKED);
    return true;
}

bool userPressEscape(HWND dialog) {
    if (!openDialogOf(dialog)) return false;
    // The code BN_CLICKED is 0, so wParam is plain 2, just as if the Cancel button had been
    // clicked. Whether that button is enabled is not checked.
    sendToDialog(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(dialog, IDCANCEL)));
    return true;
}

bool userClickCloseBox(HWND dialog) {
    if (!openDialogOf(dialog)) return false;
    clickCloseBox(dialog);
    return true;
}

// ---- looking at windows -------------------------------------------------------------

HWND createHostWindow() {
    // The manager's state owns this window, so the handle lasts until reset().
    HWND window = newWindow();
    window->className = "HOST";
    return window;
}

// These lookups test isKnown, not isLive, so they still answer for destroyed windows; an unknown
// handle gives an empty or neutral value.
std::string windowText(HWND window) { return isKnown(window) ? window->text : std::string(); }
bool isWindowEnabled(HWND window) { return isKnown(window) && window->enabled; }
// True for the dialog itself, not for a control inside it. The last test keeps null from matching
// a null answer.
bool isDialogOpen(HWND dialog) { return openDialogOf(dialog) == dialog && dialog; }
HWND parentOf(HWND window) { return isKnown(window) ? window->parent : nullptr; }
int controlId(HWND window) { return isKnown(window) ? window->id : 0; }
std::string className(HWND window) { return isKnown(window) ? window->className : ""; }
std::vector<HWND> childrenOf(HWND dialog) {
    return isKnown(dialog) ? dialog->children : std::vector<HWND>();
}
std::vector<std::string> comboEntries(HWND combo) {
    return isKnown(combo) ? combo->entries : std::vector<std::string>();
}
// -1 stands both for no selection and for an unknown window.
int comboSelection(HWND combo) { return isKnown(combo) ? combo->selection : -1; }
HWND focusedWindow() { return state().focus; }

// Both records are returned by reference and keep changing as dialogs run; copy them to compare
// before and after.
const std::vector<DialogBoxCall>& dialogBoxCalls() { return state().dialogBoxCalls; }
const std::vector<DialogProcCall>& dialogProcCalls() { return state().dialogProcCalls; }

// Clearing the windows frees them, so every HWND obtained earlier dangles afterwards, and focus
// has to be nulled along with them.
void reset() {
    State& s = state();
    s.windows.clear();
    s.resources.clear();
    s.session = nullptr;
    s.dialogBoxCalls.clear();
    s.dialogProcCalls.clear();
    s.focus = nullptr;
}

}  // namespace zelquin::win32layer
