// The headless dialog manager of the Win32 layer (see DialogManager.h).

#include "DialogManager.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <strings.h>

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

namespace zelquin {

namespace {
struct ModuleStandIn {
    char unused;
} thisModule;
}  // namespace

HINSTANCE moduleInstance() { return reinterpret_cast<HINSTANCE>(&thisModule); }

}  // namespace zelquin

namespace zelquin::win32layer {

namespace {

struct RegisteredResource {
    HINSTANCE module;
    Resource resource;
};

struct State {
    std::vector<std::unique_ptr<HWND__>> windows;
    std::vector<RegisteredResource> resources;
    UserSession session;
    std::vector<DialogBoxCall> dialogBoxCalls;
    std::vector<DialogProcCall> dialogProcCalls;
    HWND focus = nullptr;
};

State& state() {
    static State instance;
    return instance;
}

bool isLive(HWND window) {
    if (!window) return false;
    for (const auto& owned : state().windows) {
        if (owned.get() == window) return !window->destroyed;
    }
    return false;
}

bool isKnown(HWND window) {
    for (const auto& owned : state().windows) {
        if (owned.get() == window) return true;
    }
    return false;
}

HWND newWindow() {
    state().windows.push_back(std::make_unique<HWND__>());
    return state().windows.back().get();
}

// The dialog a user action on this window goes to, or null when it is gone or ended.
HWND openDialogOf(HWND window) {
    if (!isLive(window)) return nullptr;
    HWND dialog = window->isDialog ? window : window->parent;
    if (!isLive(dialog) || !dialog->isDialog || dialog->ended) return nullptr;
    return dialog;
}

// ---- reading binary resources -------------------------------------------------------

class Reader {
public:
    Reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    bool ok() const { return ok_; }
    size_t offset() const { return offset_; }
    void seek(size_t offset) {
        if (offset > size_) ok_ = false;
        else offset_ = offset;
    }
    void alignTo4() { seek((offset_ + 3) & ~size_t(3)); }
    uint8_t u8() { return uint8_t(read(1)); }
    uint16_t u16() { return uint16_t(read(2)); }
    uint32_t u32() { return uint32_t(read(4)); }
    std::vector<uint8_t> bytes(size_t count) {
        if (count > size_ - offset_) {
            ok_ = false;
            return {};
        }
        std::vector<uint8_t> out(data_ + offset_, data_ + offset_ + count);
        offset_ += count;
        return out;
    }
    // A zero-terminated UTF-16 text, narrowed (code units above 0xFF become '?').
    std::string text() {
        std::string out;
        for (;;) {
            const uint16_t unit = u16();
            if (!ok_ || unit == 0) return out;
            out.push_back(unit <= 0xFF ? char(unit) : '?');
        }
    }
    // A name-or-ordinal field: 0 = none, 0xFFFF then an ordinal, else a text.
    void nameOrOrdinal(bool& present, uint16_t& ordinal, std::string& name) {
        const uint16_t first = u16();
        present = first != 0;
        ordinal = 0;
        name.clear();
        if (first == 0) return;
        if (first == 0xFFFF) {
            ordinal = u16();
            return;
        }
        offset_ -= 2;
        name = text();
    }

private:
    uint32_t read(size_t count) {
        if (!ok_ || count > size_ - offset_) {
            ok_ = false;
            return 0;
        }
        uint32_t value = 0;
        for (size_t i = 0; i < count; ++i) value |= uint32_t(data_[offset_ + i]) << (8 * i);
        offset_ += count;
        return value;
    }

    const uint8_t* data_;
    size_t size_;
    size_t offset_ = 0;
    bool ok_ = true;
};

std::string ordinalClassName(uint16_t ordinal) {
    switch (ordinal) {
    case 0x80: return "BUTTON";
    case 0x81: return "EDIT";
    case 0x82: return "STATIC";
    case 0x83: return "LISTBOX";
    case 0x84: return "SCROLLBAR";
    case 0x85: return "COMBOBOX";
    default: return "";
    }
}

std::string upperCase(std::string text) {
    for (char& c : text) {
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    }
    return text;
}

// ---- messages -----------------------------------------------------------------------

INT_PTR callDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    if (!dialog->dialogProc) return 0;
    auto& log = state().dialogProcCalls;
    const size_t slot = log.size();
    log.push_back({message, wParam, lParam, 0});
    const INT_PTR result = dialog->dialogProc(dialog, message, wParam, lParam);
    state().dialogProcCalls[slot].result = result;
    return result;
}

LRESULT sendToDialog(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

void notifyParent(HWND control, WORD code) {
    HWND dialog = control->parent;
    if (!isLive(dialog) || !dialog->isDialog) return;
    sendToDialog(dialog, WM_COMMAND, MAKEWPARAM(WORD(control->id), code),
                 reinterpret_cast<LPARAM>(control));
}

LRESULT copyText(const std::string& text, WPARAM capacity, LPARAM buffer) {
    char* out = reinterpret_cast<char*>(buffer);
    if (!out || capacity == 0) return 0;
    const size_t count = std::min<size_t>(text.size(), size_t(capacity) - 1);
    std::memcpy(out, text.data(), count);
    out[count] = '\0';
    return LRESULT(count);
}

std::string textArgument(LPARAM lParam) {
    const char* text = reinterpret_cast<const char*>(lParam);
    return text ? std::string(text) : std::string();
}

// The default processing of the dialog class, for messages the dialog procedure left alone.
LRESULT defaultDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_NEXTDLGCTL:
        if (lParam) {
            HWND target = reinterpret_cast<HWND>(wParam);
            if (isLive(target) && target->parent == dialog) state().focus = target;
        }
        return 0;
    case WM_SYSCOMMAND:
        if ((wParam & 0xFFF0) == SC_CLOSE) sendToDialog(dialog, WM_CLOSE, 0, 0);
        return 0;
    case WM_CLOSE:
        sendToDialog(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED),
                     reinterpret_cast<LPARAM>(GetDlgItem(dialog, IDCANCEL)));
        return 0;
    case WM_SETTEXT:
        dialog->text = textArgument(lParam);
        return TRUE;
    case WM_GETTEXT:
        return copyText(dialog->text, wParam, lParam);
    case WM_GETTEXTLENGTH:
        return LRESULT(dialog->text.size());
    default:
        return 0;
    }
}

LRESULT sendToDialog(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    const INT_PTR handled = callDialogProc(dialog, message, wParam, lParam);
    if (message == WM_INITDIALOG) return handled;
    if (handled) return dialog->msgResult;
    return defaultDialogProc(dialog, message, wParam, lParam);
}

LRESULT editProc(HWND edit, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_SETTEXT:
        edit->text = textArgument(lParam);
        notifyParent(edit, EN_CHANGE);
        return TRUE;
    case WM_GETTEXT:
        return copyText(edit->text, wParam, lParam);
    case WM_GETTEXTLENGTH:
        return LRESULT(edit->text.size());
    default:
        return 0;
    }
}

LRESULT comboProc(HWND combo, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case CB_ADDSTRING: {
        const std::string entry = textArgument(lParam);
        auto at = combo->entries.end();
        if (combo->style & CBS_SORT) {
            at = std::find_if(combo->entries.begin(), combo->entries.end(),
                              [&](const std::string& other) {
                                  return strcasecmp(entry.c_str(), other.c_str()) < 0;
                              });
        }
        const int index = int(at - combo->entries.begin());
        combo->entries.insert(at, entry);
        if (combo->selection >= index) ++combo->selection;
        return index;
    }
    case CB_SETCURSEL: {
        const int index = int(wParam);
        if (index < 0 || size_t(index) >= combo->entries.size()) {
            combo->selection = -1;
            combo->text.clear();
            return CB_ERR;
        }
        combo->selection = index;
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
        std::memcpy(reinterpret_cast<char*>(lParam), entry.c_str(), entry.size() + 1);
        return LRESULT(entry.size());
    }
    case WM_SETTEXT:
        combo->text = textArgument(lParam);
        return TRUE;
    case WM_GETTEXT:
        return copyText(combo->text, wParam, lParam);
    case WM_GETTEXTLENGTH:
        return LRESULT(combo->text.size());
    default:
        return 0;
    }
}

LRESULT plainControlProc(HWND control, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_SETTEXT:
        control->text = textArgument(lParam);
        return TRUE;
    case WM_GETTEXT:
        return copyText(control->text, wParam, lParam);
    case WM_GETTEXTLENGTH:
        return LRESULT(control->text.size());
    default:
        return 0;
    }
}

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
    for (HWND child : window->children) child->destroyed = true;
    if (window->isDialog) sendToDialog(window, WM_NCDESTROY, 0, 0);
    window->destroyed = true;
    if (state().focus && (state().focus == window || state().focus->parent == window)) {
        state().focus = nullptr;
    }
}

}  // namespace

// ---- resources ----------------------------------------------------------------------

bool readResourceFile(const std::string& path, std::vector<Resource>& resources) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return false;
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)),
                                     std::istreambuf_iterator<char>());
    Reader reader(bytes.data(), bytes.size());
    resources.clear();
    while (reader.ok() && reader.offset() < bytes.size()) {
        const size_t start = reader.offset();
        const uint32_t dataSize = reader.u32();
        const uint32_t headerSize = reader.u32();
        bool typePresent = false, namePresent = false;
        uint16_t type = 0, id = 0;
        std::string typeName, name;
        reader.nameOrOrdinal(typePresent, type, typeName);
        reader.nameOrOrdinal(namePresent, id, name);
        reader.alignTo4();
        reader.u32();  // data version
        reader.u16();  // memory flags
        const uint16_t language = reader.u16();
        reader.u32();  // version
        reader.u32();  // characteristics
        if (!reader.ok() || headerSize < reader.offset() - start) return false;
        reader.seek(start + headerSize);
        std::vector<uint8_t> data = reader.bytes(dataSize);
        if (!reader.ok()) return false;
        if (type != 0 && id != 0) resources.push_back({type, id, language, std::move(data)});
        reader.alignTo4();
    }
    return reader.ok();
}

void registerResource(HINSTANCE module, const Resource& resource) {
    state().resources.push_back({module, resource});
}

bool parseDialogTemplate(const uint8_t* data, size_t size, DialogTemplate& dialog) {
    Reader reader(data, size);
    dialog = DialogTemplate();
    dialog.version = reader.u16();
    dialog.signature = reader.u16();
    if (!reader.ok() || dialog.version != 1 || dialog.signature != 0xFFFF) return false;
    dialog.helpId = reader.u32();
    dialog.exStyle = reader.u32();
    dialog.style = reader.u32();
    const uint16_t itemCount = reader.u16();
    dialog.x = int16_t(reader.u16());
    dialog.y = int16_t(reader.u16());
    dialog.cx = int16_t(reader.u16());
    dialog.cy = int16_t(reader.u16());
    uint16_t ordinal = 0;
    std::string name;
    reader.nameOrOrdinal(dialog.hasMenu, ordinal, name);
    reader.nameOrOrdinal(dialog.hasClass, ordinal, name);
    dialog.caption = reader.text();
    if (dialog.style & DS_SETFONT) {
        dialog.pointSize = reader.u16();
        dialog.weight = reader.u16();
        dialog.italic = reader.u8();
        dialog.charset = reader.u8();
        dialog.typeface = reader.text();
    }
    for (uint16_t i = 0; i < itemCount && reader.ok(); ++i) {
        reader.alignTo4();
        DialogItemTemplate item;
        item.helpId = reader.u32();
        item.exStyle = reader.u32();
        item.style = reader.u32();
        item.x = int16_t(reader.u16());
        item.y = int16_t(reader.u16());
        item.cx = int16_t(reader.u16());
        item.cy = int16_t(reader.u16());
        item.id = int32_t(reader.u32());
        bool present = false;
        reader.nameOrOrdinal(present, item.classOrdinal, item.className);
        item.className = item.classOrdinal ? ordinalClassName(item.classOrdinal)
                                           : upperCase(item.className);
        reader.nameOrOrdinal(present, item.textOrdinal, item.text);
        const uint16_t extra = reader.u16();
        item.creationData = reader.bytes(extra);
        dialog.items.push_back(std::move(item));
    }
    return reader.ok();
}

// ---- the user -----------------------------------------------------------------------

void setUserSession(UserSession session) { state().session = std::move(session); }

bool userReplaceText(HWND edit, const std::string& text) {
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

bool userPickEntry(HWND combo, int index) {
    if (!openDialogOf(combo) || combo->className != "COMBOBOX" || !combo->enabled) return false;
    if (index < 0 || size_t(index) >= combo->entries.size()) return false;
    constexpr WORD kDropDown = 7, kCloseUp = 8;
    notifyParent(combo, kDropDown);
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
    sendToDialog(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(dialog, IDCANCEL)));
    return true;
}

bool userClickCloseBox(HWND dialog) {
    if (!openDialogOf(dialog)) return false;
    sendToDialog(dialog, WM_SYSCOMMAND, SC_CLOSE, 0);
    return true;
}

// ---- looking at windows -------------------------------------------------------------

HWND createHostWindow() {
    HWND window = newWindow();
    window->className = "HOST";
    return window;
}

std::string windowText(HWND window) { return isKnown(window) ? window->text : std::string(); }
bool isWindowEnabled(HWND window) { return isKnown(window) && window->enabled; }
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
int comboSelection(HWND combo) { return isKnown(combo) ? combo->selection : -1; }
HWND focusedWindow() { return state().focus; }

const std::vector<DialogBoxCall>& dialogBoxCalls() { return state().dialogBoxCalls; }
const std::vector<DialogProcCall>& dialogProcCalls() { return state().dialogProcCalls; }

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

// ---- the Win32 calls ------------------------------------------------------------------

using namespace zelquin::win32layer;

INT_PTR DialogBoxParamA(HINSTANCE instance, LPCSTR templateName, HWND parent,
                        DLGPROC dialogProc, LPARAM initParam) {
    State& s = state();
    s.dialogBoxCalls.push_back({instance, templateName, parent, initParam, nullptr, -1, false});
    const size_t call = s.dialogBoxCalls.size() - 1;
    // As in Win32: an invalid parent gives 0, every other failure -1.
    if (parent && !isLive(parent)) {
        s.dialogBoxCalls[call].result = 0;
        return 0;
    }
    const UINT_PTR name = reinterpret_cast<UINT_PTR>(templateName);
    const Resource* found = nullptr;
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
        UserSession session = state().session;
        session(dialog);
    }
    if (!dialog->ended) {
        state().dialogBoxCalls[call].closedForUser = true;
        userClickCloseBox(dialog);
    }
    const INT_PTR result = dialog->ended ? dialog->endResult : -1;
    destroyWindow(dialog);
    state().dialogBoxCalls[call].result = result;
    return result;
}

BOOL EndDialog(HWND dialog, INT_PTR result) {
    if (!isLive(dialog) || !dialog->isDialog) return FALSE;
    dialog->ended = true;
    dialog->endResult = result;
    return TRUE;
}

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
    if (window->className == "EDIT") return editProc(window, message, wParam, lParam);
    if (window->className == "COMBOBOX") return comboProc(window, message, wParam, lParam);
    return plainControlProc(window, message, wParam, lParam);
}

LRESULT SendDlgItemMessageA(HWND dialog, int id, UINT message, WPARAM wParam, LPARAM lParam) {
    return SendMessageA(GetDlgItem(dialog, id), message, wParam, lParam);
}

BOOL EnableWindow(HWND window, BOOL enable) {
    if (!isLive(window)) return FALSE;
    const bool wasDisabled = !window->enabled;
    window->enabled = enable != FALSE;
    if (window->enabled) window->style &= ~WS_DISABLED;
    else window->style |= WS_DISABLED;
    return wasDisabled ? TRUE : FALSE;
}

LONG_PTR SetWindowLongPtrA(HWND window, int index, LONG_PTR value) {
    if (!isLive(window)) return 0;
    LONG_PTR* slot = nullptr;
    if (window->isDialog && index == DWLP_USER) slot = &window->user;
    if (window->isDialog && index == DWLP_MSGRESULT) slot = &window->msgResult;
    if (!slot) return 0;
    const LONG_PTR previous = *slot;
    *slot = value;
    return previous;
}

LONG_PTR GetWindowLongPtrA(HWND window, int index) {
    if (!isLive(window)) return 0;
    if (index == GWLP_ID) return window->id;
    if (window->isDialog && index == DWLP_USER) return window->user;
    if (window->isDialog && index == DWLP_MSGRESULT) return window->msgResult;
    return 0;
}
