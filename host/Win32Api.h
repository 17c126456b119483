#pragma once

// The one header through which the settings dialog reaches the Win32 dialog services.
// Windows builds use the real API; every other build uses the project's own small layer
// (host/win32/), which declares the same names with Win32's values and implements them on
// a headless dialog manager, so the dialog can be built and exercised without Windows.

#ifdef _WIN32

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

// The linker's symbol for the start of this module's own image: its instance handle,
// whichever process loaded it (GetModuleHandle(NULL) would be the host's executable).
extern "C" IMAGE_DOS_HEADER __ImageBase;

namespace zelquin {
inline HINSTANCE moduleInstance() { return reinterpret_cast<HINSTANCE>(&__ImageBase); }
}  // namespace zelquin

#else

#include "win32/Win32Layer.h"

#endif
