#ifndef ZELQUIN_SETTINGS_DIALOG_IDS_H
#define ZELQUIN_SETTINGS_DIALOG_IDS_H

// Resource and control ids of the settings dialog, shared by the dialog template
// (SettingsDialog.rc, read by the resource compiler) and the dialog code. Plain macros so the
// resource compiler's preprocessor understands them. IDOK (1) and IDCANCEL (2) come from
// the Win32 headers.

#define IDD_SETTINGS 102

#define IDC_PREVIEW 3
#define IDC_DEBUG_MODE 1006
#define IDC_THRESHOLD 1007
#define IDC_SEARCH_RADIUS 1008
#define IDC_PADDING_RADIUS 1009
#define IDC_BLEND_RADIUS 1010

#endif
