#pragma once

// The project's own declarations of the few Win32 types, values and dialog services the
// settings dialog uses, for builds without Windows. Values and sizes are Win32's on a 64-bit
// target; the calls are implemented by the headless dialog manager in DialogManager.cpp.

#include <cstdint>

#ifndef CALLBACK
#define CALLBACK
#endif

struct HWND__;
struct HINSTANCE__;
using HWND = HWND__*;
using HINSTANCE = HINSTANCE__*;

using BOOL = int;
using UINT = unsigned int;
using WORD = uint16_t;
using DWORD = uint32_t;
using LONG_PTR = int64_t;
using UINT_PTR = uint64_t;
using INT_PTR = int64_t;
using WPARAM = UINT_PTR;
using LPARAM = LONG_PTR;
using LRESULT = LONG_PTR;
using LPCSTR = const char*;
using LPSTR = char*;
using DLGPROC = INT_PTR(CALLBACK*)(HWND, UINT, WPARAM, LPARAM);

constexpr BOOL FALSE = 0;
constexpr BOOL TRUE = 1;

// Window messages.
constexpr UINT WM_CREATE = 0x0001;
constexpr UINT WM_DESTROY = 0x0002;
constexpr UINT WM_SETTEXT = 0x000C;
constexpr UINT WM_GETTEXT = 0x000D;
constexpr UINT WM_GETTEXTLENGTH = 0x000E;
constexpr UINT WM_CLOSE = 0x0010;
constexpr UINT WM_SETFONT = 0x0030;
constexpr UINT WM_NEXTDLGCTL = 0x0028;
constexpr UINT WM_NCCREATE = 0x0081;
constexpr UINT WM_NCDESTROY = 0x0082;
constexpr UINT WM_INITDIALOG = 0x0110;
constexpr UINT WM_COMMAND = 0x0111;
constexpr UINT WM_SYSCOMMAND = 0x0112;
constexpr UINT CB_GETCOUNT = 0x0146;
constexpr UINT CB_GETCURSEL = 0x0147;
constexpr UINT CB_GETLBTEXT = 0x0148;
constexpr UINT CB_ADDSTRING = 0x0143;
constexpr UINT CB_SETCURSEL = 0x014E;

constexpr WPARAM SC_CLOSE = 0xF060;

// Notification codes (HIWORD of WM_COMMAND's wParam).
constexpr WORD BN_CLICKED = 0;
constexpr WORD EN_CHANGE = 0x0300;
constexpr WORD CBN_SELCHANGE = 1;
constexpr WORD CBN_EDITCHANGE = 5;

constexpr LRESULT CB_ERR = -1;

// Command ids of the standard buttons.
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;

// Window-data slots of a dialog on a 64-bit target.
constexpr int DWLP_MSGRESULT = 0;
constexpr int DWLP_DLGPROC = 8;
constexpr int DWLP_USER = 16;
constexpr int GWLP_ID = -12;

// Window and control styles.
constexpr DWORD WS_POPUP = 0x80000000u;
constexpr DWORD WS_CHILD = 0x40000000u;
constexpr DWORD WS_VISIBLE = 0x10000000u;
constexpr DWORD WS_DISABLED = 0x08000000u;
constexpr DWORD WS_CAPTION = 0x00C00000u;
constexpr DWORD WS_BORDER = 0x00800000u;
constexpr DWORD WS_SYSMENU = 0x00080000u;
constexpr DWORD WS_VSCROLL = 0x00200000u;
constexpr DWORD WS_GROUP = 0x00020000u;
constexpr DWORD WS_TABSTOP = 0x00010000u;
constexpr DWORD DS_FIXEDSYS = 0x0008u;
constexpr DWORD DS_SETFONT = 0x0040u;
constexpr DWORD DS_MODALFRAME = 0x0080u;
constexpr DWORD BS_PUSHBUTTON = 0x0000u;
constexpr DWORD BS_DEFPUSHBUTTON = 0x0001u;
constexpr DWORD CBS_DROPDOWN = 0x0002u;
constexpr DWORD CBS_DROPDOWNLIST = 0x0003u;
constexpr DWORD CBS_SORT = 0x0100u;
constexpr DWORD SS_LEFT = 0x0000u;
constexpr DWORD SS_CENTERIMAGE = 0x0200u;
constexpr DWORD ES_AUTOHSCROLL = 0x0080u;
constexpr DWORD ES_NUMBER = 0x2000u;

inline WORD LOWORD(UINT_PTR value) { return WORD(value & 0xFFFFu); }
inline WORD HIWORD(UINT_PTR value) { return WORD((value >> 16) & 0xFFFFu); }
inline WPARAM MAKEWPARAM(WORD low, WORD high) { return WPARAM(DWORD(low) | (DWORD(high) << 16)); }
inline LPSTR MAKEINTRESOURCEA(int id) { return reinterpret_cast<LPSTR>(UINT_PTR(WORD(id))); }

// The dialog services.
INT_PTR DialogBoxParamA(HINSTANCE instance, LPCSTR templateName, HWND parent, DLGPROC dialogProc,
                        LPARAM initParam);
BOOL EndDialog(HWND dialog, INT_PTR result);
HWND GetDlgItem(HWND dialog, int id);
LRESULT SendMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT SendDlgItemMessageA(HWND dialog, int id, UINT message, WPARAM wParam, LPARAM lParam);
BOOL EnableWindow(HWND window, BOOL enable);
LONG_PTR SetWindowLongPtrA(HWND window, int index, LONG_PTR value);
LONG_PTR GetWindowLongPtrA(HWND window, int index);

namespace zelquin {
// The instance handle of "this module": the layer's stand-in, under which the module's
// resources (the dialog template) are registered with the dialog manager.
HINSTANCE moduleInstance();
}  // namespace zelquin
