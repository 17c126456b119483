// The settings dialog of TarvikZelquin_64bit.vdf with the real user32 (under Wine): opened
// through the definition's config callback as the host opens it, in a real window, and driven
// only by messages to its controls, the way a user's keystrokes and clicks reach it. The modal
// loop runs on this thread; a thread timer fires inside it and runs each test's steps.

#include <gtest/gtest.h>

#include <windows.h>

#include <cmath>
#include <cstring>
#include <iterator>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "Harness.h"
#include "SettingsDialogIds.h"
#include "TestModule.h"

namespace {

using namespace zelquin;
using zelquin::wintest::openTestModule;
using zelquin::wintest::testOptions;

constexpr float kInf = std::numeric_limits<float>::infinity();

// ---------------------------------------------------------------------------------------
// Driving the modal dialog

struct Session {
    std::function<void(HWND)> steps;
    HWND dialog = nullptr;
    bool stepsRan = false;
    bool forcedClosed = false;
};
Session* session = nullptr;

BOOL CALLBACK findDialog(HWND window, LPARAM found) {
    char className[64] = {}, caption[64] = {};
    GetClassNameA(window, className, sizeof className);
    GetWindowTextA(window, caption, sizeof caption);
    if (std::string(className) == "#32770" && std::string(caption) == "Tarvik Zelquin") {
        *reinterpret_cast<HWND*>(found) = window;
        return FALSE;
    }
    return TRUE;
}

// A dialog left open after its steps is closed with Cancel and the test fails.
VOID CALLBACK onWatchdog(HWND, UINT, UINT_PTR timer, DWORD) {
    KillTimer(nullptr, timer);
    if (session && session->dialog && IsWindow(session->dialog)) {
        session->forcedClosed = true;
        SendMessageA(session->dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
    }
}

VOID CALLBACK onTimer(HWND, UINT, UINT_PTR timer, DWORD) {
    HWND dialog = nullptr;
    EnumThreadWindows(GetCurrentThreadId(), findDialog, reinterpret_cast<LPARAM>(&dialog));
    // The modal loop shows the dialog when it first runs out of messages: wait for that.
    if (!dialog || !IsWindowVisible(dialog) || !session || session->stepsRan) return;
    KillTimer(nullptr, timer);
    session->dialog = dialog;
    session->stepsRan = true;
    session->steps(dialog);
    SetTimer(nullptr, 0, 5000, onWatchdog);
}

// The host's main window, the dialog's parent.
HWND hostWindow() {
    static HWND window = [] {
        WNDCLASSA windowClass{};
        windowClass.lpfnWndProc = DefWindowProcA;
        windowClass.hInstance = GetModuleHandleA(nullptr);
        windowClass.lpszClassName = "ZelquinTestHost";
        RegisterClassA(&windowClass);
        return CreateWindowExA(0, "ZelquinTestHost", "Host", WS_OVERLAPPEDWINDOW, 0, 0, 640, 480,
                               nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
    }();
    return window;
}

// configProc with the host's window and `preview` (null: the host offers none); `steps` run
// once the dialog is open and must end it. Returns configProc's result: 0 OK, 1 cancelled.
int32_t runDialog(harness::Instance& instance, harness::RecordingPreview* preview,
                  std::function<void(HWND)> steps) {
    Session current{std::move(steps)};
    session = &current;
    const UINT_PTR timer = SetTimer(nullptr, 0, 20, onTimer);
    const int32_t result = instance.configure(reinterpret_cast<VDXHWND>(hostWindow()), preview);
    KillTimer(nullptr, timer);
    session = nullptr;
    EXPECT_TRUE(current.stepsRan) << "the dialog never opened";
    EXPECT_FALSE(current.forcedClosed) << "the dialog stayed open after its steps";
    return result;
}

// ---------------------------------------------------------------------------------------
// What a user does

HWND item(HWND dialog, int id) { return GetDlgItem(dialog, id); }

std::string textOf(HWND window) {
    char text[1024] = {};
    GetWindowTextA(window, text, sizeof text);
    return text;
}

// Replaces the field's text at once (pasting over a selection).
void setText(HWND dialog, int id, const char* text) {
    SendMessageA(item(dialog, id), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text));
}

// Keystrokes into a field: each character is one edit and one change notification.
void type(HWND dialog, int id, const char* keys, bool overwrite) {
    HWND edit = item(dialog, id);
    SendMessageA(dialog, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(edit), TRUE);
    SendMessageA(edit, EM_SETSEL, overwrite ? 0 : -1, -1);
    for (const char* key = keys; *key; ++key) SendMessageA(edit, WM_CHAR, WPARAM(*key), 1);
}

// Picking an entry of the drop-down list: the combo box selects it and tells the dialog.
void pick(HWND dialog, int index) {
    HWND combo = item(dialog, IDC_DEBUG_MODE);
    SendMessageA(combo, CB_SETCURSEL, WPARAM(index), 0);
    SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDC_DEBUG_MODE, CBN_SELCHANGE),
                 reinterpret_cast<LPARAM>(combo));
}

// Choosing the next entry with the arrow key in the focused combo box, as a user does.
void pressDown(HWND dialog) {
    HWND combo = item(dialog, IDC_DEBUG_MODE);
    SendMessageA(dialog, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(combo), TRUE);
    SendMessageA(GetFocus(), WM_KEYDOWN, VK_DOWN, 0x01500001);
    SendMessageA(GetFocus(), WM_KEYUP, VK_DOWN, 0xC1500001);
}

void click(HWND dialog, int id) { SendMessageA(item(dialog, id), BM_CLICK, 0, 0); }

// Escape pressed in the focused field goes through the modal loop's dialog manager.
void pressEscape() { PostMessageA(GetFocus(), WM_KEYDOWN, VK_ESCAPE, 0x00010001); }

bool sameSettings(const FilterSettings& a, const FilterSettings& b) {
    auto same = [](float x, float y) { return std::signbit(x) == std::signbit(y) && (x == y || (x != x && y != y)); };
    return same(a.threshold, b.threshold) && same(a.searchRadius, b.searchRadius) &&
           same(a.paddingRadius, b.paddingRadius) && same(a.blendRadius, b.blendRadius) &&
           a.debugMode == b.debugMode;
}

std::string describe(const FilterSettings& s) {
    char text[160];
    std::snprintf(text, sizeof text, "{%.9g, %.9g, %.9g, %.9g, %d}", double(s.threshold),
                  double(s.searchRadius), double(s.paddingRadius), double(s.blendRadius),
                  int(s.debugMode));
    return text;
}

#define EXPECT_SETTINGS(actual, expected) \
    EXPECT_TRUE(sameSettings(actual, expected)) << describe(actual) << " vs " << describe(expected)

// Serves the dialog's messages for `milliseconds`, as its modal loop would.
void pumpMessages(HWND dialog, DWORD milliseconds) {
    for (DWORD until = GetTickCount() + milliseconds; GetTickCount() < until;) {
        MSG message;
        while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
            if (!IsDialogMessageA(dialog, &message)) {
                TranslateMessage(&message);
                DispatchMessageA(&message);
            }
        }
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
}

// The dialog as the display shows it, written as a PNG at `path` (a path on the machine that
// runs Wine). Wine starts Unix programs too: ImageMagick's import grabs the window's area.
void writeScreenshot(HWND dialog, const std::string& path) {
    pumpMessages(dialog, 500);  // let it paint
    RECT frame;
    GetWindowRect(dialog, &frame);
    // Wine runs the Unix program detached, without a process handle: it writes a partial file
    // and renames it when done, and the test waits for the name to appear.
    const std::string windowsPath = "Z:" + path;
    DeleteFileA(windowsPath.c_str());
    char command[1024];
    std::snprintf(command, sizeof command,
                  "Z:\\bin\\sh -c \"/usr/bin/import -window root -crop %ldx%ld+%ld+%ld +repage "
                  "'%s.part.png' && mv -f '%s.part.png' '%s'\"",
                  frame.right - frame.left, frame.bottom - frame.top, frame.left, frame.top,
                  path.c_str(), path.c_str(), path.c_str());
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    ASSERT_TRUE(CreateProcessA(nullptr, command, nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                               &startup, &process))
        << command;
    if (process.hThread) CloseHandle(process.hThread);
    if (process.hProcess) CloseHandle(process.hProcess);
    bool written = false;
    for (DWORD until = GetTickCount() + 30000; !written && GetTickCount() < until;) {
        pumpMessages(dialog, 50);  // the window keeps drawing itself while it is grabbed
        written = GetFileAttributesA(windowsPath.c_str()) != INVALID_FILE_ATTRIBUTES;
    }
    EXPECT_TRUE(written) << "no screenshot from: " << command;
}

class SettingsDialog : public testing::Test {
protected:
    void SetUp() override {
        module = openTestModule();
        instance = std::make_unique<harness::Instance>(*module);
    }
    void TearDown() override {
        instance.reset();
        module.reset();
    }
    FilterSettings& settings() { return instance->settings(); }

    std::unique_ptr<harness::Module> module;
    std::unique_ptr<harness::Instance> instance;
    harness::RecordingPreview preview;
};

// ---------------------------------------------------------------------------------------

TEST_F(SettingsDialog, OpensShowingTheSettingsWithThePreviewButtonTied) {
    HWND button = nullptr;
    const int32_t result = runDialog(*instance, &preview, [&](HWND dialog) {
        EXPECT_EQ(textOf(dialog), "Tarvik Zelquin");
        EXPECT_EQ(textOf(item(dialog, IDC_THRESHOLD)), "6.500000");
        EXPECT_EQ(textOf(item(dialog, IDC_SEARCH_RADIUS)), "7.000000");
        EXPECT_EQ(textOf(item(dialog, IDC_PADDING_RADIUS)), "1.000000");
        EXPECT_EQ(textOf(item(dialog, IDC_BLEND_RADIUS)), "2.000000");
        HWND combo = item(dialog, IDC_DEBUG_MODE);
        EXPECT_EQ(textOf(combo), "None");
        const char* entries[] = {"None", "Detected pixels", "Mask or Alpha of changes",
                                 "Outline changed regions"};
        ASSERT_EQ(SendMessageA(combo, CB_GETCOUNT, 0, 0), 4);
        for (int i = 0; i < 4; ++i) {
            char entry[64] = {};
            SendMessageA(combo, CB_GETLBTEXT, WPARAM(i), reinterpret_cast<LPARAM>(entry));
            EXPECT_STREQ(entry, entries[i]);
        }
        button = item(dialog, IDC_PREVIEW);
        EXPECT_TRUE(IsWindowEnabled(button));
        EXPECT_EQ(preview.initButtonCalls, std::vector<VDXHWND>{reinterpret_cast<VDXHWND>(button)});
        EXPECT_EQ(preview.redoFrameCalls, 0) << "filling the fields is no edit";
        if (!testOptions().screenshotPath.empty()) writeScreenshot(dialog, testOptions().screenshotPath);
        click(dialog, IDOK);
    });
    EXPECT_EQ(result, 0);
    EXPECT_SETTINGS(settings(), FilterSettings{});
    EXPECT_EQ(preview.redoFrameCalls, 0);
    // Closing unties the button.
    EXPECT_EQ(preview.initButtonCalls,
              (std::vector<VDXHWND>{reinterpret_cast<VDXHWND>(button), nullptr}));
}

// The dialog template: every control in template (creation and tab) order.
struct Control {
    int id;
    const char* windowClass;
    const char* text;
    int x, y, width, height;
    DWORD style;
};
constexpr DWORD kLabel = 0x50020200, kEdit = 0x50810080;
const Control kControls[] = {
    {IDC_PREVIEW, "Button", "Show &preview", 7, 88, 50, 14, 0x58010000},
    {IDOK, "Button", "OK", 77, 88, 50, 14, 0x50010001},
    {IDCANCEL, "Button", "Cancel", 129, 88, 50, 14, 0x50010000},
    {IDC_DEBUG_MODE, "ComboBox", "", 66, 69, 113, 130, 0x50210002},
    {-1, "Static", "Debug Mode", 10, 68, 41, 15, kLabel},
    {IDC_THRESHOLD, "Edit", "", 66, 5, 78, 14, kEdit},
    {-1, "Static", "Threshold", 10, 5, 41, 15, kLabel},
    {-1, "Static", "Search Radius", 10, 21, 46, 15, kLabel},
    {-1, "Static", "Padding Radius", 10, 36, 51, 15, kLabel},
    {IDC_SEARCH_RADIUS, "Edit", "", 66, 21, 78, 14, kEdit},
    {IDC_PADDING_RADIUS, "Edit", "", 66, 37, 78, 14, kEdit},
    {-1, "Static", "%", 149, 5, 26, 15, kLabel},
    {-1, "Static", "pixels", 149, 20, 26, 15, kLabel},
    {-1, "Static", "pixels", 149, 36, 26, 15, kLabel},
    {-1, "Static", "Blend Radius", 10, 52, 46, 15, kLabel},
    {IDC_BLEND_RADIUS, "Edit", "", 66, 53, 78, 14, kEdit},
    {-1, "Static", "pixels", 150, 52, 26, 15, kLabel},
};

std::string describe(const Control& control) {
    char text[96];
    std::snprintf(text, sizeof text, "%s %d \"%s\"", control.windowClass, control.id, control.text);
    return text;
}

// Reads an extended dialog template as the dialog manager does.
class TemplateReader {
public:
    explicit TemplateReader(const uint8_t* at) : at_(at) {}
    uint16_t word() { uint16_t v; std::memcpy(&v, at_, 2); at_ += 2; return v; }
    uint32_t dword() { uint32_t v; std::memcpy(&v, at_, 4); at_ += 4; return v; }
    uint8_t byte() { return *at_++; }
    std::string text() {  // a string of UTF-16 units, ASCII here
        std::string out;
        for (uint16_t unit = word(); unit != 0; unit = word()) out += char(unit);
        return out;
    }
    // A string, an ordinal (0xFFFF then a number, given as "#n"), or nothing.
    std::string textOrOrdinal() {
        uint16_t first;
        std::memcpy(&first, at_, 2);
        if (first == 0xFFFF) {
            word();
            return std::string("#") += std::to_string(word());
        }
        return text();
    }
    void alignToDword(const uint8_t* base) {
        while ((at_ - base) % 4) ++at_;
    }
    const uint8_t* at() const { return at_; }
    void skip(size_t bytes) { at_ += bytes; }

private:
    const uint8_t* at_;
};

std::string className(const std::string& raw) {
    static const char* predefined[] = {"Button", "Edit", "Static", "ListBox", "ScrollBar", "ComboBox"};
    if (raw.size() > 1 && raw[0] == '#') {
        const int ordinal = std::stoi(raw.substr(1));
        if (ordinal >= 0x80 && ordinal <= 0x85) return predefined[ordinal - 0x80];
    }
    return raw;
}

// The dialog moves the keyboard focus to the Threshold field while it initialises, and then
// answers WM_INITDIALOG with TRUE, which tells user32 to put the focus on the first tab stop
// (Show preview with a preview, OK without). Disabled until the dialog keeps the focus where it
// put it; run it with --gtest_also_run_disabled_tests.
TEST_F(SettingsDialog, DISABLED_FocusStartsOnTheThresholdField) {
    for (harness::RecordingPreview* offered : {&preview, static_cast<harness::RecordingPreview*>(nullptr)}) {
        runDialog(*instance, offered, [&](HWND dialog) {
            EXPECT_EQ(GetFocus(), item(dialog, IDC_THRESHOLD));
            click(dialog, IDCANCEL);
        });
    }
}

// The compiled template in the module's resources, field by field.
TEST_F(SettingsDialog, CompiledTemplateIsAsDesigned) {
    HMODULE moduleImage = GetModuleHandleA("TarvikZelquin_64bit.vdf");
    ASSERT_NE(moduleImage, nullptr);
    HRSRC resource = FindResourceExA(moduleImage, MAKEINTRESOURCEA(5) /* RT_DIALOG */,
                                     MAKEINTRESOURCEA(IDD_SETTINGS),
                                     MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US));
    ASSERT_NE(resource, nullptr) << "no English (United States) dialog 102";
    const auto* base = static_cast<const uint8_t*>(LockResource(LoadResource(moduleImage, resource)));
    ASSERT_NE(base, nullptr);

    TemplateReader read(base);
    EXPECT_EQ(read.word(), 1) << "extended template";
    EXPECT_EQ(read.word(), 0xFFFF);
    EXPECT_EQ(read.dword(), 0u) << "help id";
    EXPECT_EQ(read.dword(), 0u) << "extended style";
    EXPECT_EQ(read.dword(), 0x80C800C8u) << "style";
    const uint16_t count = read.word();
    ASSERT_EQ(count, std::size(kControls));
    const int16_t x = int16_t(read.word()), y = int16_t(read.word());
    const int16_t width = int16_t(read.word()), height = int16_t(read.word());
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 0);
    EXPECT_EQ(width, 186);
    EXPECT_EQ(height, 109);
    EXPECT_EQ(read.textOrOrdinal(), "") << "menu";
    EXPECT_EQ(read.textOrOrdinal(), "") << "class";
    EXPECT_EQ(read.text(), "Tarvik Zelquin");
    EXPECT_EQ(read.word(), 8) << "points";
    EXPECT_EQ(read.word(), 400) << "weight";
    EXPECT_EQ(read.byte(), 0) << "italic";
    EXPECT_EQ(read.byte(), 1) << "character set";
    EXPECT_EQ(read.text(), "MS Shell Dlg");

    for (const Control& expected : kControls) {
        SCOPED_TRACE(describe(expected));
        read.alignToDword(base);
        EXPECT_EQ(read.dword(), 0u) << "help id";
        EXPECT_EQ(read.dword(), 0u) << "extended style";
        EXPECT_EQ(read.dword(), expected.style) << std::hex << "style";
        EXPECT_EQ(int16_t(read.word()), expected.x);
        EXPECT_EQ(int16_t(read.word()), expected.y);
        EXPECT_EQ(int16_t(read.word()), expected.width);
        EXPECT_EQ(int16_t(read.word()), expected.height);
        EXPECT_EQ(int32_t(read.dword()), expected.id);
        EXPECT_EQ(lstrcmpiA(className(read.textOrOrdinal()).c_str(), expected.windowClass), 0);
        EXPECT_EQ(read.textOrOrdinal(), expected.text);
        read.skip(read.word());  // creation data: none expected
    }
}

// The live controls the dialog manager made of the template: the same ids, classes, texts and
// places; their styles as user32 keeps them (an edit turns its border into a client edge, a
// combo box hands its scroll bar to its list). Without a preview, so the preview button keeps
// its disabled style.
TEST_F(SettingsDialog, EveryTemplateControlIsLiveInTheDialog) {
    const int32_t result = runDialog(*instance, nullptr, [&](HWND dialog) {
        RECT client;
        GetClientRect(dialog, &client);
        RECT size{0, 0, 186, 109};
        MapDialogRect(dialog, &size);
        EXPECT_EQ(client.right, size.right);
        EXPECT_EQ(client.bottom, size.bottom);

        HWND child = GetWindow(dialog, GW_CHILD);
        for (const Control& expected : kControls) {
            SCOPED_TRACE(describe(expected));
            ASSERT_NE(child, nullptr) << "missing control";
            EXPECT_EQ(GetDlgCtrlID(child), expected.id);
            char windowClass[64] = {};
            GetClassNameA(child, windowClass, sizeof windowClass);
            EXPECT_EQ(lstrcmpiA(windowClass, expected.windowClass), 0) << windowClass;
            const bool isEdit = expected.style == kEdit;
            const bool isCombo = expected.id == IDC_DEBUG_MODE;
            if (!isEdit && !isCombo) {
                EXPECT_EQ(textOf(child), expected.text);
            }
            DWORD style = expected.style, exStyle = 0;
            if (isEdit) {
                style &= ~DWORD(WS_BORDER);
                exStyle = WS_EX_CLIENTEDGE;
            }
            if (isCombo) {
                style &= ~DWORD(WS_VSCROLL);
            }
            EXPECT_EQ(DWORD(GetWindowLongA(child, GWL_STYLE)), style)
                << std::hex << GetWindowLongA(child, GWL_STYLE);
            EXPECT_EQ(DWORD(GetWindowLongA(child, GWL_EXSTYLE)) & ~DWORD(WS_EX_NOPARENTNOTIFY), exStyle);

            RECT place{expected.x, expected.y, expected.width, expected.height};
            MapDialogRect(dialog, &place);  // each field scaled on its own, as for the controls
            RECT actual;
            GetWindowRect(child, &actual);
            MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&actual), 2);
            EXPECT_EQ(actual.left, place.left);
            EXPECT_EQ(actual.top, place.top);
            EXPECT_EQ(actual.right - actual.left, place.right);
            if (!isCombo) {  // a closed combo box is shorter than its list
                EXPECT_EQ(actual.bottom - actual.top, place.bottom);
            }
            child = GetWindow(child, GW_HWNDNEXT);
        }
        EXPECT_EQ(child, nullptr) << "a control the template does not have";
        click(dialog, IDCANCEL);
    });
    EXPECT_EQ(result, 1);
}

// With a preview every edit goes into the live settings at once and redraws when something
// changed; Cancel puts back exactly what the dialog opened with, without a redraw.
TEST_F(SettingsDialog, LivePreviewFollowsEveryEditAndCancelRestores) {
    const FilterSettings opened{5.5f, 6.0f, 1.5f, 2.5f, 1};
    settings() = opened;
    const int32_t result = runDialog(*instance, &preview, [&](HWND dialog) {
        type(dialog, IDC_SEARCH_RADIUS, "9", true);
        EXPECT_SETTINGS(settings(), (FilterSettings{5.5f, 9.0f, 1.5f, 2.5f, 1}));
        EXPECT_EQ(preview.redoFrameCalls, 1);
        type(dialog, IDC_SEARCH_RADIUS, ".", false);  // "9." reads as 9: nothing changed
        EXPECT_EQ(preview.redoFrameCalls, 1);
        type(dialog, IDC_SEARCH_RADIUS, "5", false);
        EXPECT_EQ(settings().searchRadius, 9.5f);
        EXPECT_EQ(preview.redoFrameCalls, 2);
        setText(dialog, IDC_THRESHOLD, "5.50");  // the same number written differently
        EXPECT_EQ(preview.redoFrameCalls, 2);
        pressDown(dialog);  // from "Detected pixels" to the next entry
        EXPECT_EQ(settings().debugMode, 2);
        EXPECT_EQ(preview.redoFrameCalls, 3);
        pick(dialog, 3);
        EXPECT_EQ(settings().debugMode, 3);
        EXPECT_EQ(preview.redoFrameCalls, 4);
        pick(dialog, -1);  // no entry selected
        EXPECT_EQ(settings().debugMode, -1);
        EXPECT_EQ(preview.redoFrameCalls, 5);
        setText(dialog, IDC_BLEND_RADIUS, "");  // an emptied field reads as 0 at once
        EXPECT_SETTINGS(settings(), (FilterSettings{5.5f, 9.5f, 1.5f, 0.0f, -1}));
        EXPECT_EQ(preview.redoFrameCalls, 6);
        click(dialog, IDCANCEL);
    });
    EXPECT_EQ(result, 1);
    EXPECT_SETTINGS(settings(), opened);
    EXPECT_EQ(preview.redoFrameCalls, 6) << "Cancel requests no redraw";
}

TEST_F(SettingsDialog, EscapeTakesTheCancelPath) {
    const int32_t result = runDialog(*instance, &preview, [&](HWND dialog) {
        type(dialog, IDC_PADDING_RADIUS, "3", true);
        EXPECT_EQ(settings().paddingRadius, 3.0f);
        pressEscape();
    });
    EXPECT_EQ(result, 1);
    EXPECT_SETTINGS(settings(), FilterSettings{});
}

TEST_F(SettingsDialog, ShowPreviewTogglesThePreviewAndKeepsTheDialogOpen) {
    const int32_t result = runDialog(*instance, &preview, [&](HWND dialog) {
        click(dialog, IDC_PREVIEW);
        click(dialog, IDC_PREVIEW);
        EXPECT_EQ(preview.toggleCalls, (std::vector<VDXHWND>(2, reinterpret_cast<VDXHWND>(dialog))));
        EXPECT_TRUE(IsWindowVisible(dialog));
        click(dialog, IDOK);
    });
    EXPECT_EQ(result, 0);
}

// Without a preview the live settings wait for OK, which stores what the fields say; the
// preview button stays disabled and does nothing.
TEST_F(SettingsDialog, WithoutPreviewEditsWaitForOk) {
    int32_t result = runDialog(*instance, nullptr, [&](HWND dialog) {
        EXPECT_FALSE(IsWindowEnabled(item(dialog, IDC_PREVIEW)));
        click(dialog, IDC_PREVIEW);
        type(dialog, IDC_THRESHOLD, "4.25", true);
        pick(dialog, 2);
        EXPECT_SETTINGS(settings(), FilterSettings{});
        click(dialog, IDOK);
    });
    EXPECT_EQ(result, 0);
    EXPECT_SETTINGS(settings(), (FilterSettings{4.25f, 7.0f, 1.0f, 2.0f, 2}));

    result = runDialog(*instance, nullptr, [&](HWND dialog) {
        type(dialog, IDC_BLEND_RADIUS, "8", true);
        click(dialog, IDCANCEL);
    });
    EXPECT_EQ(result, 1);
    EXPECT_SETTINGS(settings(), (FilterSettings{4.25f, 7.0f, 1.0f, 2.0f, 2}));
}

// Numbers as "%f" shows them and as the standard text-to-double conversion reads them, the
// same as the Linux build: ties rounded to even on the exact binary value, exact digits of
// huge values, "inf", hexadecimal and exponent forms, leading blanks, trailing rubbish.
TEST_F(SettingsDialog, NumbersAreShownAndReadAsOnLinux) {
    settings() = FilterSettings{0.0078125f, 1e30f, kInf, -0.0f, 0};
    int32_t result = runDialog(*instance, nullptr, [&](HWND dialog) {
        EXPECT_EQ(textOf(item(dialog, IDC_THRESHOLD)), "0.007812");
        EXPECT_EQ(textOf(item(dialog, IDC_SEARCH_RADIUS)), "1000000015047466219876688855040.000000");
        EXPECT_EQ(textOf(item(dialog, IDC_PADDING_RADIUS)), "inf");
        EXPECT_EQ(textOf(item(dialog, IDC_BLEND_RADIUS)), "-0.000000");
        click(dialog, IDOK);
    });
    EXPECT_EQ(result, 0);
    // OK passes every value through its text.
    EXPECT_SETTINGS(settings(), (FilterSettings{0.007812f, 1e30f, kInf, -0.0f, 0}));

    settings() = FilterSettings{0.1234567f, 0.0000001f, 6.5f, 2.0f, 0};
    runDialog(*instance, nullptr, [&](HWND dialog) { click(dialog, IDOK); });
    EXPECT_SETTINGS(settings(), (FilterSettings{0.123457f, 0.0f, 6.5f, 2.0f, 0}));

    struct Typed {
        const char* text;
        float value;
    };
    const Typed typed[][4] = {
        {{" 2.5e1x", 25.0f}, {"0x1.8p1", 3.0f}, {"abc", 0.0f}, {"-0", -0.0f}},
        {{"infinity", kInf}, {"1e-2", 0.01f}, {"\t+7.", 7.0f}, {"1e39", kInf}},
    };
    for (const auto& row : typed) {
        runDialog(*instance, nullptr, [&](HWND dialog) {
            const int fields[4] = {IDC_THRESHOLD, IDC_SEARCH_RADIUS, IDC_PADDING_RADIUS,
                                   IDC_BLEND_RADIUS};
            for (int i = 0; i < 4; ++i) setText(dialog, fields[i], row[i].text);
            click(dialog, IDOK);
        });
        EXPECT_SETTINGS(settings(), (FilterSettings{row[0].value, row[1].value, row[2].value,
                                                    row[3].value, 0}))
            << row[0].text << " | " << row[1].text << " | " << row[2].text << " | " << row[3].text;
    }
}

}  // namespace
