#include "SettingsDialog.h"
#include "SettingsDialogIds.h"
#include "ZelquinFilter.h"

namespace zelquin {

// Runs the settings dialog modally on the calling thread. True after OK, false after Cancel,
// and false as well when the dialog could not be created at all (the dialog service answers
// -1): nothing was shown, so nothing was accepted.
bool ZelquinFilter::configure(VDXHWND parent) {
    IVDXFilterPreview* preview = activation ? activation->ifp : nullptr;
    SettingsDialog dialog(&settings, preview);
    const INT_PTR result = DialogBoxParamA(moduleInstance(), MAKEINTRESOURCEA(IDD_SETTINGS),
                                           reinterpret_cast<HWND>(parent),
                                           &SettingsDialog::dialogProc,
                                           reinterpret_cast<LPARAM>(&dialog));
    return result != 0 && result != -1;
}

}  // namespace zelquin
