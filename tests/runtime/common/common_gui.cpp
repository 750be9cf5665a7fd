// The outside library's set-up functions and its language dialog.
#include <gtest/gtest.h>

#include "runtime/common/common.h"
#include "runtime/core/memvar.h"
#include "runtime/core/registry.h"
#include "runtime/ui/app.h"
#include "runtime/ui/codepage.h"
#include "runtime/ui/controls.h"
#include "runtime/ui/dialog.h"
#include "runtime/ui/font.h"
#include "runtime/ui/testing.h"
#include "tests/support/ui_testutil.h"

using namespace rt::ui;
namespace ui = rt::ui::testing;

namespace {

// The dialog's parts in the order they were made: Russian, Latvian, OK, Cancel.
std::vector<Part*> partsOf(Dialog* dlg) {
    std::vector<Part*> out;
    for (auto& v : dlg->drawingArea()->childList()) out.push_back(partOf(v));
    return out;
}

class CommonTest : public ::testing::Test {
protected:
    void SetUp() override { initApplication(); }
    void TearDown() override { common::setLanguageDialogObserver({}); }
};

}  // namespace

TEST_F(CommonTest, FontFacesComeFromTheSettingsVariables) {
    rt::memvarRelease("StdDlgFntName");
    rt::memvarRelease("DialogFntName");
    rt::publicCreate("DialogFntName", rt::Value(""));
    EXPECT_TRUE(rt::callFunction("DEFINEDLGFONT").b());
    EXPECT_EQ(rt::memvarGet("StdDlgFntName").str(), "Arial");
    rt::memvarSet("DialogFntName", rt::Value("  Times New Roman   "));
    common::DEFINEDLGFONT();
    EXPECT_EQ(rt::memvarGet("StdDlgFntName").str(), "Times New Roman");

    rt::publicCreate("BaseFntName", rt::Value("Courier New                   "));
    EXPECT_TRUE(rt::callFunction("DEFINESYSFONT").b());
    EXPECT_EQ(rt::memvarGet("StdBrwsFntName").str(), "Courier New");
    EXPECT_EQ(rt::memvarGet("StdDlgFntName").str(), "Times New Roman");  // kept

    EXPECT_TRUE(rt::callFunction("SETSYSTEMLOCALE").b());
    std::string dec = rt::callFunction("SysNlsDecimal").str();
    ASSERT_EQ(dec.size(), 1u);
    EXPECT_TRUE(dec == "." || dec == ",");
}

// The bytes 192 to 255 are Russian letters in Windows-1251 and Baltic ones
// in Windows-1257: a font that names neither reads them in the language's.
TEST_F(CommonTest, TextInAFontWithoutCharacterSetReadsInTheLanguagesCodePage) {
    const std::string russian = "\xF0\xE5\xE7\xF3\xEB\xFC\xF2\xE0\xF2";  // "результат" in 1251
    struct Case {
        int language;
        const char* shown;
    } cases[] = {{1, "результат"}, {2, "šåēóėüņąņ"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.language);
        rt::publicCreate("StdLang", rt::Value(c.language));
        EXPECT_TRUE(rt::callFunction("DEFINEDLGFONT").b());
        for (const char* font : {"9.Arial", "Arial", "10.Courier New.bold"})
            EXPECT_EQ(toUtf8(russian, FontSpec::parse(font).codePage()), c.shown) << font;
        // Fonts that name their character set keep it.
        EXPECT_EQ(toUtf8(russian, FontSpec::parse("9.Arial Cyr").codePage()), "результат");
        EXPECT_EQ(toUtf8(russian, FontSpec::parse("9.Arial Baltic").codePage()), "šåēóėüņąņ");
    }
    rt::memvarRelease("StdLang");
    setDefaultCodePage(1257);
}

TEST_F(CommonTest, LanguageDialogAnswersWithTheChoiceOrZero) {
    // Latvian chosen over the Russian preset, then OK.
    common::setLanguageDialogObserver([](Dialog* dlg) {
        auto parts = partsOf(dlg);
        ASSERT_EQ(parts.size(), 4u);
        EXPECT_EQ(dlg->modalState(), kAppModal);
        EXPECT_TRUE(parts[0]->send("getData").b());
        ui::click(parts[1], {5, 12});
        ui::click(parts[2], {40, 12});
    });
    EXPECT_EQ(common::SELECTLANGUAGEDIALOG(1), 2);

    // OK with the preset.
    common::setLanguageDialogObserver([](Dialog* dlg) { ui::click(partsOf(dlg)[2], {40, 12}); });
    EXPECT_EQ(common::SELECTLANGUAGEDIALOG(1), 1);

    // Cancel, and the window's close button, both answer 0.
    common::setLanguageDialogObserver([](Dialog* dlg) { ui::click(partsOf(dlg)[3], {40, 12}); });
    EXPECT_EQ(common::SELECTLANGUAGEDIALOG(2), 0);
    common::setLanguageDialogObserver([](Dialog* dlg) { ui::closeByUser(dlg); });
    EXPECT_EQ(common::SELECTLANGUAGEDIALOG(2), 0);

    // Unanswered on the offscreen platform: cancelled after a while instead of waiting forever.
    common::setLanguageDialogObserver({});
    setenv("QRF_UNANSWERED_MS", "100", 1);
    EXPECT_EQ(common::SELECTLANGUAGEDIALOG(2), 0);
    unsetenv("QRF_UNANSWERED_MS");

    // Called by name, the choice is left in the variable passed by reference.
    common::setLanguageDialogObserver([](Dialog* dlg) { ui::click(partsOf(dlg)[2], {40, 12}); });
    auto cell = rt::make<rt::VarCell>(rt::Value(2));
    rt::Value argv[1] = {rt::Value(2)};
    rt::Ref<rt::RefTarget> refs[1] = {rt::Ref<rt::RefTarget>(cell.get())};
    bool omitted[1] = {false};
    rt::callEntry(rt::findFunction("SELECTLANGUAGEDIALOG"), "SELECTLANGUAGEDIALOG", argv, refs, omitted, 1);
    EXPECT_EQ(cell->value.asInt(), 2);
}

// Enter confirms the choice and Esc cancels wherever the focus is in the
// dialog: on the background after a click there, on a language, on OK; Enter
// on Cancel presses Cancel. Where no key answers, the driver closes the
// dialog and the case fails.
TEST_F(CommonTest, LanguageDialogKeysAnswerWhereverTheFocusIs) {
    const Point background{10, 55};  // left of the buttons' row and the languages
    struct Case {
        const char* what;
        int focusPart;  // -1 the drawing area, else Russian, Latvian, OK, Cancel
        int key;
        int answer;
    } cases[] = {
        {"background, Enter", -1, key::Enter, 2}, {"background, Esc", -1, key::Esc, 0},
        {"Russian, Enter", 0, key::Enter, 1},      {"OK, Esc", 2, key::Esc, 0},
        {"Cancel, Enter", 3, key::Enter, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Dialog* shown = nullptr;
        Part *focused = nullptr, *expected = nullptr;
        common::setLanguageDialogObserver([&](Dialog* dlg) { shown = dlg; });
        auto driver = uitest::driveSteps(
            {{[&] { return shown && uitest::idle(); },
              [&] {
                  auto parts = partsOf(shown);
                  if (c.focusPart == -1) ui::focusingClick(shown->drawingArea(), background);
                  else if (c.focusPart == 0) ui::focusingClick(parts[0], {5, 12});
                  else if (c.focusPart == 3) ui::typeKey(parts[2], key::Tab);  // from OK, where it starts
              }},
             {{},
              [&] {
                  focused = partOf(appFocus());
                  if (&c == cases) ui::screenshot(shown, uitest::outDir() + "/language_dialog.png");
                  expected = c.focusPart == -1 ? shown->drawingArea() : partsOf(shown)[size_t(c.focusPart)];
                  if (focused) ui::typeKey(focused, c.key);
              }}},
            [&] { ui::closeByUser(shown); }, 5000);
        int answer = common::SELECTLANGUAGEDIALOG(2);
        driver->end();
        EXPECT_FALSE(driver->gaveUp) << "the key left the dialog open";
        EXPECT_EQ(answer, c.answer);
        EXPECT_EQ(focused, expected);
    }
}
