// The compiled dialog template, as the resource compiler of the cross toolchain builds it
// from resources/SettingsDialog.rc.

#include <cstdint>
#include <string>
#include <vector>

#include "DialogTestSupport.h"

namespace zelquin::testing {
namespace {

using win32layer::DialogTemplate;
using win32layer::Resource;

// Reads the resource file afresh for every test. A skip or a failed ASSERT in SetUp keeps the test
// body from running, so a body that starts has had a successful read behind it.
class DialogTemplateTest : public ::testing::Test {
protected:
    void SetUp() override {
#ifndef ZELQUIN_DIALOG_RES
        GTEST_SKIP() << "built without a resource compiler: no compiled dialog template";
#else
        ASSERT_TRUE(win32layer::readResourceFile(ZELQUIN_DIALOG_RES, resources));
#endif
    }

    std::vector<Resource> resources;
};

TEST_F(DialogTemplateTest, ModuleCarriesOneUsEnglishExtendedDialog102) {
    // Fatal, because the next line indexes element 0.
    ASSERT_EQ(resources.size(), 1u);
    const Resource& resource = resources[0];
    EXPECT_EQ(resource.type, win32layer::kResourceTypeDialog);
    EXPECT_EQ(resource.id, 102);
    EXPECT_EQ(resource.language, 0x0409);  // English (United States)

    DialogTemplate dialog;
    ASSERT_TRUE(win32layer::parseDialogTemplate(resource.data.data(), resource.data.size(), dialog));
    EXPECT_EQ(dialog.version, 1);
    // An extended template starts with version 1 and 0xFFFF, where a classic one has its style;
    // the pair tells the two formats apart.
    EXPECT_EQ(dialog.signature, 0xFFFF);
    EXPECT_EQ(dialog.caption, "Tarvik Zelquin");
    // 0x80C80000 is popup, caption and system menu, and 0xC8 is 0x80 + 0x40 + 0x08 for the three
    // DS_ flags. DS_SETFONT also decides whether the template carries the font fields checked
    // below.
    EXPECT_EQ(dialog.style, 0x80C800C8u);
    EXPECT_EQ(dialog.style, WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT | DS_FIXEDSYS);
    EXPECT_EQ(dialog.exStyle, 0u);
    EXPECT_EQ(dialog.helpId, 0u);
    // Dialog units, not pixels. The extra parentheses are needed: braces do not shield their
    // commas from the macro.
    EXPECT_EQ((std::vector<int>{dialog.x, dialog.y, dialog.cx, dialog.cy}),
              (std::vector<int>{0, 0, 186, 109}));
    EXPECT_FALSE(dialog.hasMenu);
    EXPECT_FALSE(dialog.hasClass);
    EXPECT_EQ(dialog.typeface, "MS Shell Dlg");
    EXPECT_EQ(dialog.pointSize, 8);
    EXPECT_EQ(dialog.weight, 400);
    EXPECT_EQ(dialog.italic, 0);
    EXPECT_EQ(dialog.charset, 1);

    // The last control cut short.
    DialogTemplate cut;
    // An extended item ends in a 16-bit count of creation data, so dropping two bytes takes away
    // that count and leaves the text before it whole.
    EXPECT_FALSE(win32layer::parseDialogTemplate(resource.data.data(), resource.data.size() - 2, cut));
}

TEST_F(DialogTemplateTest, ControlsInTabOrderWithExactStyles) {
    struct Row {
        int id;
        const char* className;
        const char* text;
        int x, y, cx, cy;
        uint32_t style;
    };
    // 0x50000000 is WS_CHILD | WS_VISIBLE in both. The label adds 0x20000 (group) and 0x200
    // (centred), SS_LEFT being 0; the edit adds 0x800000 (border), 0x10000 (tab stop) and 0x80
    // (horizontal scrolling).
    constexpr uint32_t label = 0x50020200, edit = 0x50810080;
    // Position in this table is position in the template, so moving a control in the script fails
    // here even if nothing else about it changes. The 0x08000000 in the first row is WS_DISABLED:
    // the preview button starts disabled, which leaves OK as the first enabled tab stop.
    const Row expected[] = {
        {3, "BUTTON", "Show &preview", 7, 88, 50, 14, 0x58010000},
        {1, "BUTTON", "OK", 77, 88, 50, 14, 0x50010001},
        {2, "BUTTON", "Cancel", 129, 88, 50, 14, 0x50010000},
        {1006, "COMBOBOX", "", 66, 69, 113, 130, 0x50210002},
        {-1, "STATIC", "Debug Mode", 10, 68, 41, 15, label},
        {1007, "EDIT", "", 66, 5, 78, 14, edit},
        {-1, "STATIC", "Threshold", 10, 5, 41, 15, label},
        {-1, "STATIC", "Search Radius", 10, 21, 46, 15, label},
        {-1, "STATIC", "Padding Radius", 10, 36, 51, 15, label},
        {1008, "EDIT", "", 66, 21, 78, 14, edit},
        {1009, "EDIT", "", 66, 37, 78, 14, edit},
        {-1, "STATIC", "%", 149, 5, 26, 15, label},
        {-1, "STATIC", "pixels", 149, 20, 26, 15, label},
        {-1, "STATIC", "pixels", 149, 36, 26, 15, label},
        {-1, "STATIC", "Blend Radius", 10, 52, 46, 15, label},
        {1010, "EDIT", "", 66, 53, 78, 14, edit},
        {-1, "STATIC", "pixels", 150, 52, 26, 15, label},
    };
    // The label and edit styles spelled out, and what the combo box must not be.
    EXPECT_EQ(label, WS_CHILD | WS_VISIBLE | WS_GROUP | SS_LEFT | SS_CENTERIMAGE);
    EXPECT_EQ(edit, WS_CHILD | WS_VISIBLE | WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL);

    ASSERT_EQ(resources.size(), 1u);
    DialogTemplate dialog;
    ASSERT_TRUE(win32layer::parseDialogTemplate(resources[0].data.data(), resources[0].data.size(),
                                                dialog));
    // Fatal, so that the loop and the fixed indexes after it stay within the items.
    ASSERT_EQ(dialog.items.size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE("control #" + std::to_string(i + 1));
        const Row& row = expected[i];
        const auto& control = dialog.items[i];
        EXPECT_EQ(control.id, row.id);
        EXPECT_EQ(control.className, row.className);
        EXPECT_EQ(control.text, row.text);
        EXPECT_EQ((std::vector<int>{control.x, control.y, control.cx, control.cy}),
                  (std::vector<int>{row.x, row.y, row.cx, row.cy}));
        EXPECT_EQ(control.style, row.style) << std::hex << control.style;
        EXPECT_EQ(control.exStyle, 0u);
        EXPECT_EQ(control.helpId, 0u);
        EXPECT_TRUE(control.creationData.empty());
    }
    // CBS_DROPDOWNLIST is 3 and CBS_DROPDOWN is 2, so the mask must keep bit 0 to tell them apart.
    // Sorting would break the match between an entry's index and the debug mode it stands for.
    EXPECT_EQ(dialog.items[3].style & (CBS_DROPDOWNLIST | CBS_SORT), CBS_DROPDOWN);
    // ES_NUMBER would refuse the point and the minus sign.
    EXPECT_EQ(dialog.items[5].style & ES_NUMBER, 0u);
}

// Uses no fixture, so it also runs in a build without a resource compiler.
TEST(DialogTemplateParse, RejectsTruncatedAndClassicTemplates) {
    // A DIALOGEX header cut short, and a classic DIALOG (no 1/0xFFFF signature).
    const uint8_t truncated[] = {1, 0, 0xFF, 0xFF, 0, 0, 0};
    // Little-endian style 0x80C800C8: read as an extended header, it gives version 0x00C8 and
    // signature 0x80C8.
    const uint8_t classic[] = {0xC8, 0x00, 0xC8, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    DialogTemplate dialog;
    EXPECT_FALSE(win32layer::parseDialogTemplate(truncated, sizeof truncated, dialog));
    EXPECT_FALSE(win32layer::parseDialogTemplate(classic, sizeof classic, dialog));
}

}  // namespace
}  // namespace zelquin::testing
