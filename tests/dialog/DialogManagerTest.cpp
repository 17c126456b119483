// The headless dialog manager itself: the Win32 behaviours the dialog tests rely on.

#include <cstring>

#include "DialogTestSupport.h"
#include "SettingsDialogIds.h"

namespace zelquin::testing {
namespace {

using win32layer::DialogProcCall;

// A dialog procedure that handles nothing; the test acts through the session.
INT_PTR CALLBACK passiveProc(HWND, UINT, WPARAM, LPARAM) { return 0; }

INT_PTR runPassive(win32layer::UserSession session, HWND parent = nullptr) {
    win32layer::setUserSession(std::move(session));
    return DialogBoxParamA(moduleInstance(), MAKEINTRESOURCEA(IDD_SETTINGS), parent, passiveProc, 0);
}

bool isCommand(const DialogProcCall& call, int id, WORD code) {
    return call.message == WM_COMMAND && LOWORD(call.wParam) == id && HIWORD(call.wParam) == code;
}

using DialogManagerTest = DialogFixture;

TEST_F(DialogManagerTest, ControlsAnswerAsWin32Does) {
    runPassive([](HWND dialog) {
        const auto& log = win32layer::dialogProcCalls();

        // WM_SETTEXT on an edit notifies EN_CHANGE before it returns.
        size_t before = log.size();
        SendDlgItemMessageA(dialog, IDC_THRESHOLD, WM_SETTEXT, 0, LPARAM("abcdef"));
        ASSERT_EQ(log.size(), before + 1);
        EXPECT_TRUE(isCommand(log.back(), IDC_THRESHOLD, EN_CHANGE));
        EXPECT_EQ(log.back().lParam, LPARAM(item(dialog, IDC_THRESHOLD)));

        // WM_GETTEXT copies at most the given bytes, terminator included.
        char buffer[8];
        std::memset(buffer, 'x', sizeof buffer);
        EXPECT_EQ(SendDlgItemMessageA(dialog, IDC_THRESHOLD, WM_GETTEXT, 4, LPARAM(buffer)), 3);
        EXPECT_STREQ(buffer, "abc");
        EXPECT_EQ(buffer[4], 'x');
        EXPECT_EQ(SendDlgItemMessageA(dialog, IDC_THRESHOLD, WM_GETTEXT, 0, LPARAM(buffer)), 0);
        EXPECT_EQ(buffer[0], 'a');

        // The combo box: no selection at first, none from an index out of range, and no
        // notification from CB_SETCURSEL.
        EXPECT_EQ(SendDlgItemMessageA(dialog, IDC_DEBUG_MODE, CB_GETCURSEL, 0, 0), -1);
        EXPECT_EQ(SendDlgItemMessageA(dialog, IDC_DEBUG_MODE, CB_ADDSTRING, 0, LPARAM("b")), 0);
        EXPECT_EQ(SendDlgItemMessageA(dialog, IDC_DEBUG_MODE, CB_ADDSTRING, 0, LPARAM("a")), 1);
        before = log.size();
        EXPECT_EQ(SendDlgItemMessageA(dialog, IDC_DEBUG_MODE, CB_SETCURSEL, 1, 0), 1);
        EXPECT_EQ(SendDlgItemMessageA(dialog, IDC_DEBUG_MODE, CB_GETCURSEL, 0, 0), 1);
        EXPECT_EQ(win32layer::windowText(item(dialog, IDC_DEBUG_MODE)), "a");
        EXPECT_EQ(SendDlgItemMessageA(dialog, IDC_DEBUG_MODE, CB_SETCURSEL, 2, 0), CB_ERR);
        EXPECT_EQ(SendDlgItemMessageA(dialog, IDC_DEBUG_MODE, CB_GETCURSEL, 0, 0), -1);
        EXPECT_EQ(log.size(), before);

        // A disabled button cannot be clicked; an enabled one sends BN_CLICKED.
        EXPECT_FALSE(win32layer::userClick(item(dialog, IDC_PREVIEW)));
        EXPECT_EQ(log.size(), before);
        EXPECT_TRUE(EnableWindow(item(dialog, IDC_PREVIEW), TRUE));  // it was disabled
        EXPECT_TRUE(win32layer::userClick(item(dialog, IDC_PREVIEW)));
        EXPECT_TRUE(isCommand(log.back(), IDC_PREVIEW, BN_CLICKED));

        EXPECT_EQ(GetDlgItem(dialog, 4242), nullptr);
        EndDialog(dialog, 7);
    });
}

TEST_F(DialogManagerTest, EscapeAndCloseBoxArriveAsCancel) {
    for (bool escape : {true, false}) {
        SCOPED_TRACE(escape ? "Escape" : "close box");
        runPassive([&](HWND dialog) {
            if (escape) win32layer::userPressEscape(dialog);
            else win32layer::userClickCloseBox(dialog);
            const auto& log = win32layer::dialogProcCalls();
            ASSERT_FALSE(log.empty());
            EXPECT_TRUE(isCommand(log.back(), IDCANCEL, BN_CLICKED));
            EXPECT_EQ(log.back().lParam, LPARAM(item(dialog, IDCANCEL)));
            EndDialog(dialog, 0);
        });
    }
}

TEST_F(DialogManagerTest, ModalLoopMessagesAndFailures) {
    HWND host = win32layer::createHostWindow();
    EXPECT_EQ(runPassive([](HWND dialog) { EndDialog(dialog, 42); }, host), 42);
    const auto& log = win32layer::dialogProcCalls();
    ASSERT_GE(log.size(), 3u);
    EXPECT_EQ(log.front().message, WM_SETFONT);  // before WM_INITDIALOG
    EXPECT_EQ(log[1].message, WM_INITDIALOG);
    EXPECT_EQ(log[1].wParam, WPARAM(controlOf(win32layer::dialogBoxCalls().back().dialog, IDOK)))
        << "the first enabled tab stop";
    EXPECT_EQ(win32layer::focusedWindow(), nullptr) << "gone with the dialog";
    EXPECT_EQ(log[log.size() - 2].message, WM_DESTROY);
    EXPECT_EQ(log.back().message, WM_NCDESTROY);
    EXPECT_EQ(win32layer::parentOf(win32layer::dialogBoxCalls().back().dialog), host);

    // A session that leaves the dialog open: the close box, which this procedure ignores,
    // so the dialog ends with -1.
    EXPECT_EQ(runPassive(nullptr), -1);
    EXPECT_TRUE(win32layer::dialogBoxCalls().back().closedForUser);

    // No such template: -1; a parent that is no window: 0.
    EXPECT_EQ(DialogBoxParamA(moduleInstance(), MAKEINTRESOURCEA(99), nullptr, passiveProc, 0), -1);
    EXPECT_EQ(DialogBoxParamA(nullptr, MAKEINTRESOURCEA(IDD_SETTINGS), nullptr, passiveProc, 0), -1);
    int notAWindow = 0;
    EXPECT_EQ(runPassive(nullptr, reinterpret_cast<HWND>(&notAWindow)), 0);
}

}  // namespace
}  // namespace zelquin::testing
