// The headless dialog manager of the Win32 layer (see DialogManager.h).

#include "DialogManager.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <strings.h>

namespace zelquin {

namespace {
// Only the address of this object matters: it serves as a unique module handle and is never read
// through. Dialog resources must be registered under the same handle for DialogBoxParamA to find
// them.
struct ModuleStandIn {
    char unused;
} thisModule;
}  // namespace

HINSTANCE moduleInstance() { return reinterpret_cast<HINSTANCE>(&thisModule); }

}  // namespace zelquin

namespace zelquin::win32layer {

// Built on first use, so it is ready even when another file's static initialiser calls in early.
// Windows, resources, focus and call logs all live in this one object.
State& state() {
    static State instance;
    return instance;
}

// Compares addresses without reading through the handle, so a stale or foreign handle can be
// tested. Destroyed windows stay in the list and still count as known.
bool isKnown(HWND window) {
    if (!window) return false;
    for (const auto& owned : state().windows) {
        if (owned.get() == window) return true;
    }
    return false;
}

bool isLive(HWND window) { return isKnown(window) && !window->destroyed; }

// Each window is allocated separately, so handles stay valid when the vector grows.
HWND newWindow() {
    state().windows.push_back(std::make_unique<HWND__>());
    return state().windows.back().get();
}

// Accepts a dialog or one of its controls. A dialog that EndDialog has marked gives null here,
// although it is still live until it is destroyed.
HWND openDialogOf(HWND window) {
    if (!isLive(window)) return nullptr;
    HWND dialog = window->isDialog ? window : window->parent;
    if (!isLive(dialog) || !dialog->isDialog || dialog->ended) return nullptr;
    return dialog;
}

// The low word of wParam carries the control's id and the high word the code: id 1001 with
// EN_CHANGE (0x0300) gives 0x030003E9.
void notifyParent(HWND control, WORD code) {
    HWND dialog = control->parent;
    if (!isLive(dialog) || !dialog->isDialog) return;
    sendToDialog(dialog, WM_COMMAND, MAKEWPARAM(WORD(control->id), code),
                 reinterpret_cast<LPARAM>(control));
}

// Takes the full path of a user's click: WM_SYSCOMMAND leads to WM_CLOSE and that to WM_COMMAND
// with IDCANCEL. The dialog procedure sees each step and can stop the chain by answering nonzero.
void clickCloseBox(HWND dialog) { sendToDialog(dialog, WM_SYSCOMMAND, SC_CLOSE, 0); }

namespace {

INT_PTR callDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    if (!dialog->dialogProc) return 0;
    auto& log = state().dialogProcCalls;
    // An index, not a reference: the procedure may send further messages, and those grow the log
    // and can move its entries. Logging before the call lists an outer message ahead of the ones
    // it causes.
    const size_t slot = log.size();
    log.push_back({message, wParam, lParam, 0});
    const INT_PTR result = dialog->dialogProc(dialog, message, wParam, lParam);
    state().dialogProcCalls[slot].result = result;
    return result;
}

std::string textArgument(LPARAM lParam) {
    const char* text = reinterpret_cast<const char*>(lParam);
    // Constructing a std::string from a null pointer is undefined, so null becomes empty text.
    return text ? std::string(text) : std::string();
}

// The text messages every window answers alike; nothing for any other message.
std::optional<LRESULT> textMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_SETTEXT:
        window->text = textArgument(lParam);
        return TRUE;
    case WM_GETTEXT: {
        char* out = reinterpret_cast<char*>(lParam);
        if (!out || wParam == 0) return 0;
        // wParam counts the terminator. With the text "12.5" and wParam 3, "12" is copied and 2 is
        // returned.
        const size_t count = std::min<size_t>(window->text.size(), size_t(wParam) - 1);
        std::memcpy(out, window->text.data(), count);
        out[count] = '\0';
        return LRESULT(count);
    }
    case WM_GETTEXTLENGTH:
        return LRESULT(window->text.size());
    default:
        return std::nullopt;
    }
}

// The default processing of the dialog class, for messages the dialog procedure left alone.
LRESULT defaultDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_NEXTDLGCTL:
        // A nonzero lParam means wParam is a window handle. The other form, a move to the next or
        // previous control, leaves the focus as it is.
        if (lParam) {
            HWND target = reinterpret_cast<HWND>(wParam);
            if (isLive(target) && target->parent == dialog) state().focus = target;
        }
        return 0;
    case WM_SYSCOMMAND:
        // Windows uses the low four bits of the command internally, so they are masked off: 0xF063
        // still counts as SC_CLOSE, 0xF060.
        if ((wParam & 0xFFF0) == SC_CLOSE) sendToDialog(dialog, WM_CLOSE, 0, 0);
        return 0;
    case WM_CLOSE:
        // Sent even when the dialog has no Cancel button; lParam is then null.
        sendToDialog(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED),
                     reinterpret_cast<LPARAM>(GetDlgItem(dialog, IDCANCEL)));
        return 0;
    default:
        return textMessage(dialog, message, wParam, lParam).value_or(0);
    }
}

LRESULT comboProc(HWND combo, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case CB_ADDSTRING: {
        const std::string entry = textArgument(lParam);
        // Without CBS_SORT the entry goes to the end. With it, the entry goes before the first one
        // that is greater, ignoring case: "Beta" added to "Alpha" and "gamma" gets index 1, and an
        // equal entry goes behind the existing one.
        auto at = combo->entries.end();
        if (combo->style & CBS_SORT) {
            at = std::find_if(combo->entries.begin(), combo->entries.end(),
                              [&](const std::string& other) {
                                  return strcasecmp(entry.c_str(), other.c_str()) < 0;
                              });
        }
        // Taken before the insertion, which invalidates the iterator.
        const int index = int(at - combo->entries.begin());
        combo->entries.insert(at, entry);
        // Keeps the same entry selected: with 1 selected, an insertion at 0 makes it 2. No
        // selection is -1, which is below every index and stays put.
        if (combo->selection >= index) ++combo->selection;
        return index;
    }
    case CB_SETCURSEL: {
        const int index = int(wParam);
        // An index of -1 is the usual way to clear the selection, and it too returns CB_ERR. A
        // caller cannot tell the two cases apart by the result.
        if (index < 0 || size_t(index) >= combo->entries.size()) {
            combo->selection = -1;
            combo->text.clear();
            return CB_ERR;
        }
        combo->selection = index;
        // The text follows the selection. No notification is sent, as in Win32, so the dialog must
        // update anything that depends on the choice itself.
        combo->text = combo->entries[size_t(index)];
        return index;
    }
    case CB_GETCURSEL:
        return combo->selection;
    case CB_GETCOUNT:
        return LRESULT(combo->entries.size());
    case CB_GETLBTEXT: {
        const int index = int(wParam);
        if (index < 0 || size_t(index) >= combo->entries.size()) return CB_ERR;
        const std::string& entry = combo->entries[size_t(index)];
        // The message carries no buffer size, so the caller's buffer must hold the entry and its
        // terminator. The returned length leaves the terminator out.
        std::memcpy(reinterpret_cast<char*>(lParam), entry.c_str(), entry.size() + 1);
        return LRESULT(entry.size());
    }
    default:
        return textMessage(combo, message, wParam, lParam).value_or(0);
    }
}

// Edits announce every change of their text to the dialog, a change from WM_SETTEXT too.
LRESULT controlProc(HWND control, UINT message, WPARAM wParam, LPARAM lParam) {
    if (control->className == "COMBOBOX") return comboProc(control, message, wParam, lParam);
    const std::optional<LRESULT> result = textMessage(control, message, wParam, lParam);
    // Sent after the text is stored, so the handler reads the new value. A handler that sets the
    // text of the same edit triggers another EN_CHANGE and needs a guard of its own against
    // recursion.
    if (message == WM_SETTEXT && control->className == "EDIT") notifyParent(control, EN_CHANGE);
    return result.value_or(0);
}

// Children are kept in template order, so that order decides the result. Null means that no
// control is visible, enabled and a tab stop at once.
HWND firstTabStop(HWND dialog) {
    for (HWND control : dialog->children) {
        if ((control->style & WS_TABSTOP) && (control->style & WS_VISIBLE) && control->enabled) {
            return control;
        }
    }
    return nullptr;
}

HWND createDialog(const DialogTemplate& layout, HWND parent, DLGPROC dialogProc) {
    HWND dialog = newWindow();
    dialog->parent = parent;
    dialog->className = layout.hasClass ? "" : "#32770";
    dialog->style = layout.style;
    dialog->text = layout.caption;
    dialog->enabled = !(layout.style & WS_DISABLED);
    dialog->isDialog = true;
    for (const DialogItemTemplate& item : layout.items) {
        HWND control = newWindow();
        control->parent = dialog;
        control->className = item.className;
        control->id = item.id;
        control->style = item.style;
        control->text = item.text;
        control->enabled = !(item.style & WS_DISABLED);
        // A combo box starts without a selection, so any text the template gives it is dropped.
        if (control->className == "COMBOBOX") control->text.clear();
        dialog->children.push_back(control);
    }
    // As in Win32, the dialog procedure is attached once the window exists, so creation
    // messages do not reach it; WM_SETFONT does.
    dialog->dialogProc = dialogProc;
    if (layout.style & DS_SETFONT) sendToDialog(dialog, WM_SETFONT, 0, 0);
    return dialog;
}

// As in Win32: WM_DESTROY reaches the dialog while its controls still exist, then the
// controls go, then WM_NCDESTROY.
void destroyWindow(HWND window) {
    if (window->isDialog) sendToDialog(window, WM_DESTROY, 0, 0);
    // Controls are only marked, not freed. A handle the dialog still holds can be passed to
    // SendMessageA, which then returns 0.
    for (HWND child : window->children) child->destroyed = true;
    if (window->isDialog) sendToDialog(window, WM_NCDESTROY, 0, 0);
    // Marked last, so that the dialog still counts as live while it handles both messages above.
    window->destroyed = true;
    if (state().focus && (state().focus == window || state().focus->parent == window)) {
        state().focus = nullptr;
    }
}

}  // namespace

// The procedure's answer says whether it handled the message; the actual result is read from
// msgResult, which it sets through DWLP_MSGRESULT. WM_INITDIALOG is the exception: its answer is
// returned directly, because it decides the focus.
LRESULT sendToDialog(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    const INT_PTR handled = callDialogProc(dialog, message, wParam, lParam);
    if (message == WM_INITDIALOG) return handled;
    if (handled) return dialog->msgResult;
    return defaultDialogProc(dialog, message, wParam, lParam);
}

}  // namespace zelquin::win32layer

// ---- the Win32 calls ------------------------------------------------------------------

using namespace zelquin::win32layer;

INT_PTR DialogBoxParamA(HINSTANCE instance, LPCSTR templateName, HWND parent,
                        DLGPROC dialogProc, LPARAM initParam) {
    State& s = state();
    // Recorded before any check, so that failed calls show up in the log as well, with -1 as the
    // initial result.
    s.dialogBoxCalls.push_back({instance, templateName, parent, initParam, nullptr, -1, false});
    const size_t call = s.dialogBoxCalls.size() - 1;
    // As in Win32: an invalid parent gives 0, every other failure -1.
    if (parent && !isLive(parent)) {
        s.dialogBoxCalls[call].result = 0;
        return 0;
    }
    const UINT_PTR name = reinterpret_cast<UINT_PTR>(templateName);
    const Resource* found = nullptr;
    // Values up to 0xFFFF are integer ids made by MAKEINTRESOURCE. A pointer to a name is larger,
    // finds no resource here and ends in -1.
    if (name <= 0xFFFF) {
        for (const RegisteredResource& entry : s.resources) {
            if (entry.module == instance && entry.resource.type == kResourceTypeDialog &&
                entry.resource.id == name) {
                found = &entry.resource;
                break;
            }
        }
    }
    DialogTemplate layout;
    if (!found || !dialogProc ||
        !parseDialogTemplate(found->data.data(), found->data.size(), layout)) {
        return -1;
    }

    // Cleared before creation, so the log starts with this dialog's own first message, which can
    // be WM_SETFONT.
    s.dialogProcCalls.clear();
    HWND dialog = createDialog(layout, parent, dialogProc);
    s.dialogBoxCalls[call].dialog = dialog;

    // WM_INITDIALOG carries the first control that can take the focus. A nonzero answer asks
    // for the default focus: the first tab stop as the dialog procedure left the controls,
    // whatever focus it set itself.
    if (sendToDialog(dialog, WM_INITDIALOG, reinterpret_cast<WPARAM>(firstTabStop(dialog)),
                     initParam) &&
        !dialog->ended) {
        if (HWND focus = firstTabStop(dialog)) state().focus = focus;
    }

    if (!dialog->ended && state().session) {
        // The copy keeps the running function alive even if the session replaces or clears
        // state().session.
        UserSession session = state().session;
        session(dialog);
    }
    // No user remains to close a dialog the session left open, so the close box is clicked to let
    // the modal call return. If the procedure refuses even that, the result is -1.
    if (!dialog->ended) {
        state().dialogBoxCalls[call].closedForUser = true;
        clickCloseBox(dialog);
    }
    // Read before destruction, so an EndDialog call made during WM_DESTROY can no longer change
    // what is returned.
    const INT_PTR result = dialog->ended ? dialog->endResult : -1;
    destroyWindow(dialog);
    state().dialogBoxCalls[call].result = result;
    return result;
}

// Only marks the dialog; DialogBoxParamA destroys it later, so the handler that called this can go
// on using its controls. A second call replaces the result.
BOOL EndDialog(HWND dialog, INT_PTR result) {
    if (!isLive(dialog) || !dialog->isDialog) return FALSE;
    dialog->ended = true;
    dialog->endResult = result;
    return TRUE;
}

// Looks at direct children only, and the first one in template order wins when ids repeat.
HWND GetDlgItem(HWND dialog, int id) {
    if (!isLive(dialog)) return nullptr;
    for (HWND child : dialog->children) {
        if (child->id == id) return child;
    }
    return nullptr;
}

LRESULT SendMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (!isLive(window)) return 0;
    if (window->isDialog) return sendToDialog(window, message, wParam, lParam);
    return controlProc(window, message, wParam, lParam);
}

LRESULT SendDlgItemMessageA(HWND dialog, int id, UINT message, WPARAM wParam, LPARAM lParam) {
    // An unknown id gives a null handle, for which SendMessageA returns 0.
    return SendMessageA(GetDlgItem(dialog, id), message, wParam, lParam);
}

BOOL EnableWindow(HWND window, BOOL enable) {
    if (!isLive(window)) return FALSE;
    // The result reports the earlier state, TRUE if the window was disabled before, not whether
    // the call succeeded.
    const bool wasDisabled = !window->enabled;
    window->enabled = enable != FALSE;
    // The flag and the style bit must change together, since both describe the same state.
    if (window->enabled) window->style &= ~WS_DISABLED;
    else window->style |= WS_DISABLED;
    return wasDisabled ? TRUE : FALSE;
}

LONG_PTR SetWindowLongPtrA(HWND window, int index, LONG_PTR value) {
    if (!isLive(window)) return 0;
    LONG_PTR* slot = nullptr;
    // Only dialogs have these two slots. DWLP_USER can carry a pointer to the object behind the
    // dialog, and DWLP_MSGRESULT feeds the return value of sendToDialog.
    if (window->isDialog && index == DWLP_USER) slot = &window->user;
    if (window->isDialog && index == DWLP_MSGRESULT) slot = &window->msgResult;
    if (!slot) return 0;
    const LONG_PTR previous = *slot;
    *slot = value;
    return previous;
}

LONG_PTR GetWindowLongPtrA(HWND window, int index) {
    if (!isLive(window)) return 0;
    // The id can be read from any live window, whereas the two slots below need a dialog. A result
    // of 0 may be a stored zero or an unsupported request.
    if (index == GWLP_ID) return window->id;
    if (window->isDialog && index == DWLP_USER) return window->user;
    if (window->isDialog && index == DWLP_MSGRESULT) return window->msgResult;
    return 0;
}
