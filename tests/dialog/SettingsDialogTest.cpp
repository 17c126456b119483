// The settings dialog on the headless dialog manager, opened as the host opens it: through
// ZelquinFilter::configure (and the config callback), with or without a preview.

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "DialogTestSupport.h"
#include "FilterCallbacks.h"
#include "SettingsDialog.h"
#include "SettingsDialogIds.h"
#include "ZelquinFilter.h"

namespace zelquin::testing {
namespace {

using Call = RecordingPreview::Call;
using win32layer::UserSession;

// The typing test indexes its `expected` and `typed` arrays by position in this list, so the order
// must stay threshold, search, padding, blend.
constexpr int kFields[4] = {IDC_THRESHOLD, IDC_SEARCH_RADIUS, IDC_PADDING_RADIUS,
                            IDC_BLEND_RADIUS};

// Compares bytes, not values: 0.0f and -0.0f differ here although == calls them equal, and a NaN
// matches an identical NaN. This works only while FilterSettings has no padding bytes.
bool sameBits(const FilterSettings& a, const FilterSettings& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

std::string text(HWND dialog, int id) { return win32layer::windowText(item(dialog, id)); }

// The filter points to the activation and the activation to the preview, so all three are members
// and outlive each dialog. Recorded events pile up over several configure calls in one test, which
// is why the looping tests clear them.
class SettingsDialogTest : public DialogFixture {
protected:
    void SetUp() override {
        // Must come first, because it resets the manager in which the host window is then created.
        // A skip in there returns from the base SetUp only: the next line still runs, but the test
        // body does not.
        DialogFixture::SetUp();
        host = win32layer::createHostWindow();
    }

    // Opens the dialog of `filter` as the host would, the user acting through `session`.
    bool configure(UserSession session, bool withPreview = true) {
        activation = VDXFilterActivation{};
        activation.ifp = withPreview ? &preview : nullptr;
        filter.activation = &activation;
        filter.functions = nullptr;
        // The session has to be in place before configure, which does not return until the modal
        // dialog has ended. The lambda therefore runs inside the call below and may refer to
        // locals of the test.
        win32layer::setUserSession(std::move(session));
        return filter.configure(reinterpret_cast<VDXHWND>(host));
    }

    HWND host = nullptr;
    ZelquinFilter filter;
    VDXFilterActivation activation{};
    RecordingPreview preview;
};

// ---------------------------------------------------------------------------------------
// Opening

TEST_F(SettingsDialogTest, FreshInstanceOpensWithDefaultsAndNoRedraw) {
    // Expectations inside the session check nothing if the session is not run, so the flag proves
    // that it was.
    bool ran = false;
    EXPECT_FALSE(configure([&](HWND dialog) {
        ran = true;
        EXPECT_EQ(text(dialog, IDC_THRESHOLD), "6.500000");
        EXPECT_EQ(text(dialog, IDC_SEARCH_RADIUS), "7.000000");
        EXPECT_EQ(text(dialog, IDC_PADDING_RADIUS), "1.000000");
        EXPECT_EQ(text(dialog, IDC_BLEND_RADIUS), "2.000000");
        HWND combo = item(dialog, IDC_DEBUG_MODE);
        EXPECT_EQ(win32layer::comboEntries(combo),
                  (std::vector<std::string>{"None", "Detected pixels", "Mask or Alpha of changes",
                                            "Outline changed regions"}));
        EXPECT_EQ(win32layer::comboSelection(combo), 0);
        EXPECT_EQ(win32layer::windowText(combo), "None");

        // Filling the fields sent EN_CHANGE four times, none of which counted as an edit.
        int changes = 0;
        for (const auto& call : win32layer::dialogProcCalls()) {
            changes += call.message == WM_COMMAND && HIWORD(call.wParam) == EN_CHANGE;
        }
        EXPECT_EQ(changes, 4);
        EXPECT_EQ(preview.redraws(), 0);

        // The preview button is enabled and tied to the preview.
        HWND button = item(dialog, IDC_PREVIEW);
        EXPECT_TRUE(win32layer::isWindowEnabled(button));
        // A failed ASSERT leaves only the lambda. The dialog would still be open then, and the
        // manager would end it through the close box.
        ASSERT_EQ(preview.events.size(), 1u);
        EXPECT_EQ(preview.events[0].call, Call::InitButton);
        EXPECT_EQ(preview.events[0].window, reinterpret_cast<VDXHWND>(button));
        win32layer::userClick(item(dialog, IDCANCEL));
    }));
    EXPECT_TRUE(ran);
    EXPECT_TRUE(sameBits(filter.settings, FilterSettings{}));
}

TEST_F(SettingsDialogTest, DialogProcedureAnswers) {
    HWND focusAfterOpening = nullptr;
    configure([&](HWND dialog) {
        // Read while the dialog is open, because the focus is gone once it is destroyed. The
        // handle is compared later through controlOf, which still finds controls of a destroyed
        // dialog.
        focusAfterOpening = win32layer::focusedWindow();
        // Makes the text "6.5000001", which narrows to the same float as 6.5. The notification is
        // nevertheless answered 1 below, so the answer says that the message was handled, not that
        // a value changed.
        win32layer::userTypeChar(item(dialog, IDC_THRESHOLD), '1');
        win32layer::userClick(item(dialog, IDOK));
    });
    const auto& calls = win32layer::dialogProcCalls();
    size_t init = 0;
    while (init < calls.size() && calls[init].message != WM_INITDIALOG) ++init;
    ASSERT_LT(init, calls.size());
    ASSERT_GT(init, 0u) << "the dialog manager sends WM_SETFONT first";
    for (size_t i = 0; i < init; ++i) EXPECT_EQ(calls[i].result, 0) << "message " << calls[i].message;
    EXPECT_EQ(calls[init].result, 1) << "WM_INITDIALOG is answered TRUE";

    // During WM_INITDIALOG: the focus request for the Threshold field.
    HWND dialog = win32layer::dialogBoxCalls().back().dialog;
    bool focusRequested = false;
    for (const auto& call : calls) {
        // With lParam TRUE, wParam is the handle of the control to focus; with FALSE it would be a
        // direction to move in.
        focusRequested |= call.message == WM_NEXTDLGCTL &&
                          call.wParam == WPARAM(controlOf(dialog, IDC_THRESHOLD)) &&
                          call.lParam == TRUE;
    }
    EXPECT_TRUE(focusRequested);
    // The template disables this button. It can take the default focus because opening with a
    // preview enables it, which makes it the first enabled tab stop by the time the manager acts
    // on the TRUE answer.
    EXPECT_EQ(focusAfterOpening, controlOf(dialog, IDC_PREVIEW))
        << "the default focus that the TRUE answer asks for wins over the request";

    // The dialog's own four EN_CHANGE while it fills the fields are no edits and are not
    // handled (0); the user's one is (1), and so is OK. Everything else is answered 0.
    std::vector<INT_PTR> changes;
    for (const auto& call : calls) {
        if (call.message == WM_INITDIALOG) continue;
        if (call.message == WM_COMMAND && HIWORD(call.wParam) == EN_CHANGE) {
            changes.push_back(call.result);
        } else if (call.message == WM_COMMAND && LOWORD(call.wParam) == IDOK) {
            EXPECT_EQ(call.result, 1);
        } else {
            EXPECT_EQ(call.result, 0) << "message " << call.message;
        }
    }
    EXPECT_EQ(changes, (std::vector<INT_PTR>{0, 0, 0, 0, 1}));
    EXPECT_EQ(calls.back().message, WM_NCDESTROY);
}

// Messages that reach the procedure before WM_INITDIALOG find no object: even a command
// that would end the dialog, or an edit notification, is answered 0 and changes nothing.
INT_PTR CALLBACK earlyCommandsProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // WM_SETFONT arrives ahead of WM_INITDIALOG, whose lParam brings the object. At this point the
    // window exists but no object belongs to it yet, so the procedure can be called in that state.
    if (message == WM_SETFONT) {
        EXPECT_EQ(SettingsDialog::dialogProc(window, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0), 0);
        EXPECT_EQ(SettingsDialog::dialogProc(window, WM_COMMAND, MAKEWPARAM(IDC_THRESHOLD, EN_CHANGE), 0), 0);
        EXPECT_EQ(SettingsDialog::dialogProc(window, WM_DESTROY, 0, 0), 0);
        EXPECT_TRUE(win32layer::isDialogOpen(window));
    }
    return SettingsDialog::dialogProc(window, message, wParam, lParam);
}

TEST_F(SettingsDialogTest, MessagesBeforeInitDialogTouchNothing) {
    // Values that "%f" text reproduces exactly, with a view the list holds. The OK at the end
    // therefore rewrites them unchanged, and a difference found afterwards would have to come from
    // the early messages.
    FilterSettings live{1.5f, 2.5f, 3.5f, 4.5f, 2};
    const FilterSettings before = live;
    SettingsDialog dialog(&live, &preview);
    win32layer::setUserSession([&](HWND window) {
        EXPECT_EQ(dialog.window, window);
        EXPECT_FALSE(dialog.busy);
        win32layer::userClick(item(window, IDOK));
    });
    // Opened directly instead of through configure, because the test needs its own procedure in
    // front. The last argument becomes the lParam of WM_INITDIALOG, so it must point to the dialog
    // object.
    EXPECT_EQ(DialogBoxParamA(moduleInstance(), MAKEINTRESOURCEA(IDD_SETTINGS), nullptr,
                              earlyCommandsProc, reinterpret_cast<LPARAM>(&dialog)),
              1);
    EXPECT_TRUE(sameBits(live, before));
    EXPECT_TRUE(sameBits(dialog.savedSettings, before));
    // A WM_DESTROY handled before opening would have added a third call.
    EXPECT_EQ(preview.count(Call::InitButton), 2);  // tie at opening, untie at WM_DESTROY
}

// ---------------------------------------------------------------------------------------
// OK, and what the "%f" text does to the values

TEST_F(SettingsDialogTest, OkRoundTripsEveryValueThroughItsText) {
    struct Case {
        FilterSettings before;
        FilterSettings after;
    };
    // "%f" keeps six decimals. 0.1234567 becomes "0.123457", 0.0000001 becomes "0.000000", and
    // -0.0000004 becomes "-0.000000", which reads back as negative zero and passes only because
    // sameBits compares bytes. 1e10 is exact as a float and survives.
    const Case cases[] = {
        {{0.1234567f, 7.0f, 1.0f, 2.0f, 0}, {0.123457f, 7.0f, 1.0f, 2.0f, 0}},
        {{0.0000001f, -0.0000004f, 1e10f, 2.75f, 3}, {0.0f, -0.0f, 1e10f, 2.75f, 3}},
        {{6.5f, 7.0f, 1.0f, 2.0f, 2}, {6.5f, 7.0f, 1.0f, 2.0f, 2}},
        // A view the list does not hold shows no selection and is read back as -1.
        {{6.5f, 7.0f, 1.0f, 2.0f, 7}, {6.5f, 7.0f, 1.0f, 2.0f, -1}},
        {{6.5f, 7.0f, 1.0f, 2.0f, -1}, {6.5f, 7.0f, 1.0f, 2.0f, -1}},
    };
    // OK must store the values whether or not live editing is on.
    for (bool withPreview : {true, false}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(::testing::Message() << "threshold " << c.before.threshold << ", view "
                                            << c.before.debugMode << ", preview " << withPreview);
            // Set before configure, since the dialog fills its fields from these settings as it
            // opens.
            filter.settings = c.before;
            preview.events.clear();
            EXPECT_TRUE(configure([](HWND dialog) { win32layer::userClick(item(dialog, IDOK)); },
                                  withPreview));
            EXPECT_TRUE(sameBits(filter.settings, c.after))
                << filter.settings.threshold << " " << filter.settings.searchRadius << " "
                << filter.settings.debugMode;
            EXPECT_EQ(preview.redraws(), 0) << "OK asks for no redraw";
        }
    }
}

// ---------------------------------------------------------------------------------------
// Live editing with a preview

TEST_F(SettingsDialogTest, OneTypedCharacterStoresAllFiveAndRedrawsOnce) {
    for (int field = 0; field < 4; ++field) {
        SCOPED_TRACE("field " + std::to_string(kFields[field]));
        // The threshold shows as 0.123457 and the view has no entry: whichever field the
        // user types into, all five values shown are stored.
        filter.settings = {0.1234567f, 7.0f, 1.0f, 2.0f, 9};
        preview.events.clear();
        configure([&](HWND dialog) {
            win32layer::userTypeChar(item(dialog, kFields[field]), '9');
            EXPECT_EQ(preview.redraws(), 1);
            win32layer::userClick(item(dialog, IDOK));
        });
        float expected[4] = {0.123457f, 7.0f, 1.0f, 2.0f};
        // The text shown at opening with the typed 9 at its end. The digit has to move the float
        // or no redraw would follow: near 7 neighbouring floats lie about 0.00000048 apart, so
        // 0.0000009 moves the value by two steps.
        const char* typed[4] = {"0.1234579", "7.0000009", "1.0000009", "2.0000009"};
        expected[field] = float(std::strtod(typed[field], nullptr));
        const FilterSettings& s = filter.settings;
        EXPECT_EQ(s.threshold, expected[0]);
        EXPECT_EQ(s.searchRadius, expected[1]);
        EXPECT_EQ(s.paddingRadius, expected[2]);
        EXPECT_EQ(s.blendRadius, expected[3]);
        EXPECT_EQ(s.debugMode, -1);
        EXPECT_EQ(preview.redraws(), 1);
    }
}

TEST_F(SettingsDialogTest, TypedTextReadsAsTextToDouble) {
    struct Case {
        const char* text;
        float threshold;
        bool redraw;
    };
    // Parsing follows strtod: leading blanks are skipped, text after the number is ignored, and
    // text without a number gives 0. What decides about storing and redrawing is the resulting
    // float, not the text: 6.5000001 is less than half a float step away from 6.5 and so counts as
    // unchanged.
    const Case cases[] = {
        {"6.50", 6.5f, false},  // the same value: nothing stored, no redraw
        {"  6.5abc", 6.5f, false},
        {"6.5000001", 6.5f, false},  // narrowed to the same float
        {"", 0.0f, true},            // an empty field stores 0 at once
        {"abc", 0.0f, true},
        {"-12.25", -12.25f, true},
        {"1e3", 1000.0f, true},
        {"1e39", INFINITY, true},  // beyond float range
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("text \"") + c.text + "\"");
        filter.settings = FilterSettings{};
        preview.events.clear();
        configure([&](HWND dialog) {
            win32layer::userReplaceText(item(dialog, IDC_THRESHOLD), c.text);
            // Checked while the dialog is open, because Escape puts the opening settings back.
            EXPECT_EQ(filter.settings.threshold, c.threshold);
            EXPECT_EQ(preview.redraws(), c.redraw ? 1 : 0);
            win32layer::userPressEscape(dialog);
        });
        EXPECT_TRUE(sameBits(filter.settings, FilterSettings{}));
    }
}

TEST_F(SettingsDialogTest, PickingAViewSetsDebugModeAndRedraws) {
    configure([&](HWND dialog) {
        HWND combo = item(dialog, IDC_DEBUG_MODE);
        win32layer::userPickEntry(combo, 3);
        EXPECT_EQ(filter.settings.debugMode, 3);
        EXPECT_EQ(preview.redraws(), 1);
        // Picking the same entry does notify the dialog, as the NaN test shows by its extra
        // redraw. No redraw follows here because the values read equal the stored ones.
        win32layer::userPickEntry(combo, 3);  // the same entry again
        EXPECT_EQ(preview.redraws(), 1);
        win32layer::userPickEntry(combo, 1);
        EXPECT_EQ(filter.settings.debugMode, 1);
        EXPECT_EQ(preview.redraws(), 2);
        win32layer::userClick(item(dialog, IDOK));
    });
    EXPECT_EQ(filter.settings.debugMode, 1);
    EXPECT_EQ(preview.redraws(), 2);
}

TEST_F(SettingsDialogTest, CancelRestoresTheOpeningSettingsExactly) {
    // 0.1234567 has no "%f" text of its own: only the snapshot brings it back.
    const FilterSettings opening{0.1234567f, 7.9f, -1.0f, 2.25f, 7};
    const char* ways[] = {"Cancel button", "Escape", "close box"};
    for (int way = 0; way < 3; ++way) {
        SCOPED_TRACE(ways[way]);
        filter.settings = opening;
        preview.events.clear();
        EXPECT_FALSE(configure([&](HWND dialog) {
            win32layer::userReplaceText(item(dialog, IDC_THRESHOLD), "3");
            win32layer::userTypeChar(item(dialog, IDC_SEARCH_RADIUS), '5');
            win32layer::userReplaceText(item(dialog, IDC_PADDING_RADIUS), "4");
            win32layer::userReplaceText(item(dialog, IDC_BLEND_RADIUS), "0");
            win32layer::userPickEntry(item(dialog, IDC_DEBUG_MODE), 2);
            // 7.9 shows as "7.900000", and the typed 5 makes it "7.9000005". Each of the five
            // edits changes a value, hence five redraws.
            EXPECT_TRUE(sameBits(filter.settings, FilterSettings{3.0f, 7.9000005f, 4.0f, 0.0f, 2}));
            EXPECT_EQ(preview.redraws(), 5);
            if (way == 0) win32layer::userClick(item(dialog, IDCANCEL));
            if (way == 1) win32layer::userPressEscape(dialog);
            if (way == 2) win32layer::userClickCloseBox(dialog);
        }));
        EXPECT_TRUE(sameBits(filter.settings, opening));
        EXPECT_EQ(preview.redraws(), 5) << "Cancel asks for no redraw";
    }
}

// A field that reads as NaN compares unequal to everything, itself included: while it stays
// NaN, every notification stores the five values again and redraws. The stored values stay
// the same, so the extra redraws cost time but show nothing wrong.
TEST_F(SettingsDialogTest, NanTextCountsAsAChangeEveryTime) {
    EXPECT_TRUE(configure([&](HWND dialog) {
        win32layer::userReplaceText(item(dialog, IDC_THRESHOLD), "nan");
        EXPECT_TRUE(std::isnan(filter.settings.threshold));
        EXPECT_EQ(preview.redraws(), 1);
        // "7.0" replaces "7.000000", so the text differs but the value does not; the redraw comes
        // from the NaN in the threshold field alone.
        win32layer::userReplaceText(item(dialog, IDC_SEARCH_RADIUS), "7.0");  // same value
        EXPECT_EQ(preview.redraws(), 2);
        win32layer::userPickEntry(item(dialog, IDC_DEBUG_MODE), 0);  // same entry
        EXPECT_EQ(preview.redraws(), 3);
        EXPECT_EQ(filter.settings.searchRadius, 7.0f);
        win32layer::userClick(item(dialog, IDOK));
    }));
    // OK accepts NaN and stores it. The check needs isnan, as == fails for NaN even against
    // itself.
    EXPECT_TRUE(std::isnan(filter.settings.threshold));
    EXPECT_EQ(preview.redraws(), 3);
}

TEST_F(SettingsDialogTest, TextBeyondTheBufferIsReadTruncated) {
    // 1023 blanks fill the buffer up to its terminator: the 5 behind them is never read.
    configure([&](HWND dialog) {
        // With only blanks left to read there is no number, which gives 0.
        win32layer::userReplaceText(item(dialog, IDC_THRESHOLD), std::string(1023, ' ') + "5");
        EXPECT_EQ(filter.settings.threshold, 0.0f);
        // Cut to 1023 characters, this is a 3 with 1022 zeros. That exceeds even the range of a
        // double, so the parse itself yields infinity, unlike 1e39, which overflows only when
        // narrowed to float.
        win32layer::userReplaceText(item(dialog, IDC_SEARCH_RADIUS), "3" + std::string(5000, '0'));
        EXPECT_EQ(filter.settings.searchRadius, INFINITY);
        // The longest text that still fits: 1022 blanks and the digit make 1023 characters,
        // leaving one byte for the terminator.
        win32layer::userReplaceText(item(dialog, IDC_PADDING_RADIUS), std::string(1022, ' ') + "5");
        EXPECT_EQ(filter.settings.paddingRadius, 5.0f);
        win32layer::userClick(item(dialog, IDOK));
    });
    EXPECT_EQ(filter.settings.threshold, 0.0f);
}

// ---------------------------------------------------------------------------------------
// Without a preview

TEST_F(SettingsDialogTest, WithoutPreviewEditsWaitForOk) {
    EXPECT_TRUE(configure(
        [&](HWND dialog) {
            // The template's disabled state stays in force when there is no preview to tie the
            // button to.
            HWND button = item(dialog, IDC_PREVIEW);
            EXPECT_FALSE(win32layer::isWindowEnabled(button));
            EXPECT_FALSE(win32layer::userClick(button));
            win32layer::userReplaceText(item(dialog, IDC_THRESHOLD), "3.25");
            win32layer::userTypeChar(item(dialog, IDC_BLEND_RADIUS), '5');
            win32layer::userPickEntry(item(dialog, IDC_DEBUG_MODE), 2);
            // The same edits would have been stored at once with a preview. Here the live settings
            // keep their defaults until OK reads all five controls together.
            EXPECT_TRUE(sameBits(filter.settings, FilterSettings{}));
            win32layer::userClick(item(dialog, IDOK));
        },
        false));
    EXPECT_TRUE(sameBits(filter.settings, FilterSettings{3.25f, 7.0f, 1.0f, 2.0000005f, 2}));
    EXPECT_TRUE(preview.events.empty());
}

TEST_F(SettingsDialogTest, WithoutPreviewCancelReturnsFalse) {
    const FilterSettings opening{0.1234567f, 7.0f, 1.0f, 2.0f, 3};
    filter.settings = opening;
    EXPECT_FALSE(configure(
        [&](HWND dialog) {
            // The edit never reaches the settings, so 0.1234567 must survive with its exact bits
            // although the field shows it rounded.
            win32layer::userReplaceText(item(dialog, IDC_THRESHOLD), "9");
            win32layer::userClick(item(dialog, IDCANCEL));
        },
        false));
    EXPECT_TRUE(sameBits(filter.settings, opening));
}

// ---------------------------------------------------------------------------------------
// The preview button

TEST_F(SettingsDialogTest, ShowPreviewTogglesWithTheDialogWindowAndStaysOpen) {
    HWND shown = nullptr;
    configure([&](HWND dialog) {
        shown = dialog;
        EXPECT_TRUE(win32layer::userClick(item(dialog, IDC_PREVIEW)));
        EXPECT_TRUE(win32layer::userClick(item(dialog, IDC_PREVIEW)));
        EXPECT_TRUE(win32layer::isDialogOpen(dialog));
        win32layer::userClick(item(dialog, IDOK));
    });
    // Hides the fixture's `host` window for the rest of this test.
    const auto host = [](HWND window) { return reinterpret_cast<VDXHWND>(window); };
    ASSERT_EQ(preview.events.size(), 4u);
    EXPECT_EQ(preview.events[0].call, Call::InitButton);
    EXPECT_EQ(preview.events[1].call, Call::Toggle);
    // Toggle is given the dialog window, whereas InitButton is given the button.
    EXPECT_EQ(preview.events[1].window, host(shown));
    EXPECT_EQ(preview.events[2].call, Call::Toggle);
    EXPECT_EQ(preview.events[2].window, host(shown));
    EXPECT_EQ(preview.events[3].call, Call::InitButton) << "WM_DESTROY unties the button";
    EXPECT_EQ(preview.events[3].window, nullptr);
}

TEST_F(SettingsDialogTest, ShowPreviewCommandWithoutPreviewIsHandled) {
    FilterSettings live;
    // No dialog is opened: the messages go straight to the object, which has neither a window nor
    // a preview. The preview command still counts as handled (1), an unknown control does not (0),
    // and WM_DESTROY must cope with having no button to untie.
    SettingsDialog dialog(&live, nullptr);
    EXPECT_EQ(dialog.handleMessage(WM_COMMAND, MAKEWPARAM(IDC_PREVIEW, BN_CLICKED), 0), 1);
    EXPECT_EQ(dialog.handleMessage(WM_COMMAND, MAKEWPARAM(4242, BN_CLICKED), 0), 0);
    EXPECT_EQ(dialog.handleMessage(WM_DESTROY, 0, 0), 0);
}

// ---------------------------------------------------------------------------------------
// configure and the config callback

TEST_F(SettingsDialogTest, ConfigureOpensTemplate102OfThisModuleOverTheHostWindow) {
    configure([](HWND dialog) { win32layer::userClick(item(dialog, IDOK)); });
    ASSERT_EQ(win32layer::dialogBoxCalls().size(), 1u);
    const auto& call = win32layer::dialogBoxCalls()[0];
    EXPECT_EQ(call.instance, moduleInstance());
    // MAKEINTRESOURCE carries the number in the pointer value itself, so it is compared as an
    // integer and must not be read as a string.
    EXPECT_EQ(reinterpret_cast<UINT_PTR>(call.templateName), UINT_PTR(102));
    EXPECT_EQ(call.parent, host);
    EXPECT_EQ(call.result, 1);
    EXPECT_FALSE(call.closedForUser);
}

TEST_F(SettingsDialogTest, ADialogThatCannotBeCreatedIsNotAnOk) {
    win32layer::reset();  // the module's template is gone: the dialog service answers -1
    host = win32layer::createHostWindow();
    // Chosen so that a mistaken OK would show: reading the values back from controls would turn
    // 0.1234567 into 0.123457 and the view 7 into -1.
    filter.settings = {0.1234567f, 7.0f, 1.0f, 2.0f, 7};
    // The service's -1 is nonzero, so configure may report true only for the dialog result 1, not
    // for just any nonzero result.
    EXPECT_FALSE(configure([](HWND) { ADD_FAILURE() << "no dialog to act on"; }));
    EXPECT_EQ(win32layer::dialogBoxCalls().back().result, -1);
    EXPECT_TRUE(sameBits(filter.settings, FilterSettings{0.1234567f, 7.0f, 1.0f, 2.0f, 7}));
    EXPECT_TRUE(preview.events.empty());
}

// The callback's answer runs opposite to configure's: 0 stands for OK, and both Cancel and a
// dialog that could not open give 1.
TEST_F(SettingsDialogTest, ConfigCallbackAnswersZeroForOkOnly) {
    struct Case {
        const char* what;
        bool templatePresent;
        int button;
        int32_t expected;
    };
    const Case cases[] = {
        {"OK", true, IDOK, 0},
        {"Cancel", true, IDCANCEL, 1},
        {"no dialog", false, IDOK, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Drops the template the fixture registered, so that each case decides for itself whether
        // there is one. In the "no dialog" case the session does not run and its button is not
        // used.
        win32layer::reset();
        if (c.templatePresent) {
            ASSERT_TRUE(loadDialogResources());
        }
        // initProc places a pointer to the filter at the start of this block, so the block needs
        // pointer alignment and must outlive the callbacks.
        alignas(16) unsigned char block[kInstanceBlockSize] = {};
        VDXFilterActivation fa{};
        fa.filter_data = block;
        fa.ifp = &preview;
        VDXFilterFunctions ff{};
        ASSERT_EQ(callbacks::initProc(&fa, &ff), 0);
        win32layer::setUserSession([&](HWND dialog) {
            win32layer::userReplaceText(item(dialog, IDC_THRESHOLD), "5");
            win32layer::userClick(item(dialog, c.button));
        });
        EXPECT_EQ(callbacks::configProc(&fa, &ff, nullptr), c.expected);
        // Has to be read before deinitProc, while the instance is still there.
        const auto* instance = *reinterpret_cast<ZelquinFilter* const*>(block);
        // 5 is the typed threshold kept by OK. 6.5 is the default, which Cancel restores and which
        // stays untouched when no dialog opens.
        EXPECT_EQ(instance->settings.threshold, c.expected == 0 ? 5.0f : 6.5f);
        callbacks::deinitProc(&fa, &ff);
    }
}

}  // namespace
}  // namespace zelquin::testing
