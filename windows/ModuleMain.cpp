// Entry point of the Windows module TarvikZelquin_64bit.vdf.
//
// The OpenMP runtime is linked in statically, so its worker threads stay parked in this
// module's code between frames. The host frees the module after every use and loads it again
// later; a parked thread would then wake in unmapped memory and take the host down. The module
// therefore pins itself at load: once mapped it stays resident until the process ends, and
// every later load by the host only finds it again.

#include <windows.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) {
        HMODULE self = nullptr;
        if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_PIN | GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                                reinterpret_cast<LPCWSTR>(instance), &self)) {
            return FALSE;  // unpinned, an unload could crash the host: refuse to load instead
        }
    }
    return TRUE;
}
