// The form controller with real keys: collection, Tab/Shift+Tab/Enter/Esc
// and the arrow keys, pre- and post-validation refusing, the modal read
// loop ended by killRead, the one-control Enter rule and the callbacks
// given back on destroy. Also a screenshot of a small form.
#include <QImage>
#include <QLineEdit>

#include "entry_testutil.h"
#include "library/entry/getcolumn.h"


#include "tests/support/value_text.h"

using namespace entrytest;
using voska::XbpGetController;

namespace {

rt::Value counter(int& n) {
    return rt::makeBlock([&n](rt::Args&) {
        ++n;
        return rt::Value(true);
    });
}

}  // namespace

class GetCtrlTest : public EntryTest {
protected:
    // Three fields, a static label and a push button on a dialog.
    void buildForm() {
        dlg = dialog({380, 260}, "Customer");
        rt::Value da = send(dlg, "drawingArea");
        rt::Value label = rt::newObject("XbpStatic", {da, rt::Value(), rt::makeArray({10, 200}), rt::makeArray({200, 20})});
        label.obj()->set("caption", rt::Value("Name, city and amount"));
        send(label, "create");
        f1 = addField(dlg, {10, 170}, name);
        f2 = addField(dlg, {10, 135}, city);
        f3 = addField(dlg, {10, 100}, amount, "99,999.99", 120);
        button = rt::newObject("XbpPushButton", {da, rt::Value(), rt::makeArray({10, 40}), rt::makeArray({90, 26})});
        button.obj()->set("caption", rt::Value("OK"));
        button.obj()->set("tabStop", rt::Value(true));
        button.obj()->set("activate", counter(activated));
        send(button, "create");
        dlg.obj()->set("close", counter(closed));
        ctl = XbpGetController::make(dlg);
    }
    // The controller and the parts it serves hold each other until it is
    // destroyed, as the window that made it does when it closes.
    void TearDown() override {
        if (ctl && !ctl->destroyed()) ctl->destroy();
        EntryTest::TearDown();
    }
    rt::Value focused() { return rt::ui::appFocus(); }
    bool isFocused(const rt::Value& p) { return focused().sameIdentity(p); }

    Var name{rt::Value("Anna      ")}, city{rt::Value("Riga      ")}, amount{rt::Value::num(1250.5, 2)};
    rt::Value dlg, f1, f2, f3, button;
    rt::Ref<XbpGetController> ctl;
    int activated = 0, closed = 0;
};

TEST_F(GetCtrlTest, CollectsTheFormAndMovesTheFocusWithKeys) {
    buildForm();
    ctl->create();
    ASSERT_EQ(ctl->focusList().size(), 4u);  // the label joins no list
    EXPECT_EQ(ctl->getList().size(), 3u);
    EXPECT_TRUE(field(f1).get("controller").sameIdentity(ctl->self()));
    EXPECT_TRUE(field(f1).get("tabStop").b());  // an edit control gets tabStop
    ctl->read(rt::Value(), rt::Value(false));
    ASSERT_TRUE(uitest::waitFor([&] { return isFocused(f1); }));
    EXPECT_EQ(field(f1).text(), "Anna      ");
    EXPECT_EQ(field(f3).text(), " 1,250.50");

    type(f1, key::Tab);
    EXPECT_TRUE(isFocused(f2));
    type(f2, key::ShiftTab);
    EXPECT_TRUE(isFocused(f1));
    type(f1, key::Enter);
    EXPECT_TRUE(isFocused(f2));
    type(f2, key::Down);
    EXPECT_TRUE(isFocused(f3));
    type(f3, key::Ctrl + key::Home);
    EXPECT_TRUE(isFocused(f1));
    type(f1, key::Ctrl + key::End);
    EXPECT_TRUE(isFocused(button));
    // Tab from the last control wraps to the first.
    type(button, key::Tab);
    EXPECT_TRUE(isFocused(f1));
    type(f1, key::Up);
    EXPECT_TRUE(isFocused(button));
    // Enter on a push button runs its activation.
    type(button, key::Enter);
    EXPECT_EQ(activated, 1);
    EXPECT_TRUE(isFocused(button));
    // Esc closes the form through the window's close callback.
    type(button, key::Esc);
    EXPECT_EQ(closed, 1);
    EXPECT_TRUE(ctl->destroyed());
}

// Keys typed while the program was busy wait until it is free again: each
// goes to the field the keys before it left the focus in, as a typist
// typing ahead means it.
TEST_F(GetCtrlTest, KeysTypedAheadGoWhereTheKeysBeforeThemMovedTheFocus) {
    buildForm();
    ctl->create();
    ctl->read(rt::Value(), rt::Value(false));
    ASSERT_TRUE(uitest::waitFor([&] { return isFocused(f1) && uitest::idle(); }));
    rt::settings().insert = false;
    // Each key reaches the window system's focus at once; none is handled
    // before the last one is in.
    for (int k : {int('B'), int('o'), key::Tab, int('C'), int('e'), int('s'), key::Tab, int('7'), key::Tab})
        rt::ui::testing::typeKey(rt::ui::partOf(focused()), k);
    handled();
    EXPECT_EQ(field(f1).text(), "Bona      ");
    EXPECT_EQ(field(f2).text(), "Cesa      ");
    EXPECT_EQ(testsupport::show(amount.value()), "7.00");
    EXPECT_TRUE(isFocused(button));
}

// Only the field with the focus shows a cursor: a field the keys moved
// the focus from keeps no marking that would look like one.
TEST_F(GetCtrlTest, AFieldLeftByAKeyShowsNoCursor) {
    rt::settings().insert = false;
    buildForm();
    ctl->create();
    ctl->read(rt::Value(), rt::Value(false));
    ASSERT_TRUE(uitest::waitFor([&] { return isFocused(f1); }));
    auto shows = [](const rt::Value& f) { return static_cast<QLineEdit*>(widget(f))->hasSelectedText(); };
    struct Move {
        int key;
        rt::Value* from;
        rt::Value* to;
    } moves[] = {{key::Tab, &f1, &f2}, {key::ShiftTab, &f2, &f1}, {key::Enter, &f1, &f2},
                 {key::Up, &f2, &f1}, {key::Down, &f1, &f2}};
    for (const Move& m : moves) {
        SCOPED_TRACE(m.key);
        type(*m.from, 'x');  // the cursor stands inside the text
        ASSERT_TRUE(shows(*m.from));
        type(*m.from, m.key);
        ASSERT_TRUE(isFocused(*m.to));
        EXPECT_FALSE(shows(*m.from));
        EXPECT_TRUE(shows(*m.to));
    }
}

// The form's keys move the focus as the toolkit's Tab does: a push button
// reached by Tab shows its focus mark, or the user cannot see where Enter
// and Space will go.
TEST_F(GetCtrlTest, AControlTheKeysMoveToShowsItsFocus) {
    buildForm();
    ctl->create();
    ctl->read(rt::Value(), rt::Value(false));
    ASSERT_TRUE(uitest::waitFor([&] { return isFocused(f1); }));
    focus(f3);
    QImage before = widget(button)->grab().toImage();
    type(f3, key::Tab);
    ASSERT_TRUE(uitest::waitFor([&] { return isFocused(button) && uitest::idle(); }));
    EXPECT_NE(widget(button)->grab().toImage(), before);
}

TEST_F(GetCtrlTest, RefusedValidationKeepsOrSkipsTheFocus) {
    buildForm();
    // The city cannot be entered; the name must not be empty.
    f2.obj()->set("preBlock", rt::makeBlock([](rt::Args&) { return rt::Value(false); }));
    int postRuns = 0;
    f1.obj()->set("postBlock", rt::makeBlock([&postRuns](rt::Args& a) {
        ++postRuns;
        rt::Value v = a[0].obj()->get("value");
        return rt::Value(v.isStr() && v.sv().find_first_not_of(' ') != std::string_view::npos);
    }));
    ctl->create();
    ctl->read(rt::Value(), rt::Value(false));
    ASSERT_TRUE(uitest::waitFor([&] { return isFocused(f1); }));
    type(f1, key::Tab);
    EXPECT_TRUE(isFocused(f3));  // the refusing field is skipped
    type(f3, key::ShiftTab);
    EXPECT_TRUE(isFocused(f1));  // moving up skips it too
    // An empty name is refused: the focus comes back and the text is marked.
    rt::settings().insert = true;
    type(f1, key::Ctrl + 'Y' - 64);  // Ctrl+Y clears to the end
    EXPECT_EQ(field(f1).text(), "          ");
    int before = postRuns;
    type(f1, key::Tab);
    ASSERT_TRUE(uitest::waitFor(uitest::idle));
    EXPECT_GT(postRuns, before);
    EXPECT_TRUE(isFocused(f1));
    EXPECT_EQ(marked(f1), std::make_pair(1, 11));
    EXPECT_EQ(name.value().str(), "          ");  // post-validation stored it
    typeText(f1, "Ben");
    type(f1, key::Tab);
    EXPECT_TRUE(uitest::waitFor([&] { return isFocused(f3); }));
    EXPECT_EQ(name.value().str(), "Ben       ");
}

// A refused field keeps the focus also when the next control is no edit
// field (a check box, a push button): the key meant for the field (Space,
// Enter) must not toggle or press what lies beyond it.
TEST_F(GetCtrlTest, ARefusedFieldKeepsTheFocusWhateverControlComesNext) {
    rt::settings().insert = false;
    buildForm();
    rt::Value da = send(dlg, "drawingArea");
    rt::Value box = rt::newObject("XbpCheckBox", {da, rt::Value(), rt::makeArray({200, 170}), rt::makeArray({120, 24})});
    box.obj()->set("caption", rt::Value("Active"));
    box.obj()->set("tabStop", rt::Value(true));
    send(box, "create");
    send(box, "setData", {rt::Value(true)});
    auto notEmpty = rt::makeBlock([](rt::Args& a) {
        rt::Value v = a[0].obj()->get("value");
        return rt::Value(v.isNum() ? v.n() != 0 : v.sv().find_first_not_of(' ') != std::string_view::npos);
    });
    f1.obj()->set("postBlock", notEmpty);
    f3.obj()->set("postBlock", notEmpty);
    ctl->create();
    ASSERT_EQ(ctl->focusList().size(), 5u);
    ctl->read(rt::Value(), rt::Value(false));
    ASSERT_TRUE(uitest::waitFor([&] { return isFocused(f1); }));
    // The name emptied is refused: Shift+Tab would wrap to the check box,
    // which the Space meant for the name must not toggle.
    type(f1, key::Ctrl + 'Y' - 64);
    type(f1, key::ShiftTab);
    ASSERT_TRUE(uitest::waitFor(uitest::idle));
    EXPECT_TRUE(uitest::waitFor([&] { return isFocused(f1); }));
    type(focused(), ' ');
    handled();
    EXPECT_TRUE(send(box, "getData").b());
    typeText(f1, "Ben");
    type(f1, key::Tab);
    EXPECT_TRUE(uitest::waitFor([&] { return isFocused(f2); }));
    EXPECT_EQ(name.value().str(), " Ben      ");
    // The amount refused: the button after it is not pressed.
    type(f2, key::Tab);
    ASSERT_TRUE(uitest::waitFor([&] { return isFocused(f3); }));
    typeText(f3, "0");
    type(f3, key::Tab);
    ASSERT_TRUE(uitest::waitFor(uitest::idle));
    EXPECT_TRUE(uitest::waitFor([&] { return isFocused(f3); }));
    type(focused(), key::Enter);
    handled();
    EXPECT_EQ(activated, 0);
    EXPECT_TRUE(isFocused(f3));
    typeText(f3, "5");
    type(f3, key::Tab);
    EXPECT_TRUE(uitest::waitFor([&] { return isFocused(button); }));
    EXPECT_EQ(testsupport::show(amount.value()), "5.00");
}

TEST_F(GetCtrlTest, AFieldTheRefusalSentTheFocusBackFromShowsNoCursor) {
    rt::settings().insert = false;
    buildForm();
    f1.obj()->set("postBlock", rt::makeBlock([](rt::Args&) { return rt::Value(false); }));
    ctl->create();
    ctl->read(rt::Value(), rt::Value(false));
    ASSERT_TRUE(uitest::waitFor([&] { return isFocused(f1); }));
    type(f1, key::Tab);
    ASSERT_TRUE(uitest::waitFor(uitest::idle));
    ASSERT_TRUE(isFocused(f1));
    EXPECT_FALSE(static_cast<QLineEdit*>(widget(f2))->hasSelectedText());
    EXPECT_FALSE(field(f2).engine()->hasFocus());
}

TEST_F(GetCtrlTest, ModalReadRunsUntilKillRead) {
    buildForm();
    ctl->create();
    int modalState = 0;
    bool ran = false;
    // The user types a new city and presses Esc; the form's exit block ends the read.
    ctl->set("ExitBlock", rt::makeBlock([this](rt::Args& a) {
        if (!a[0].b()) ctl->killRead();
        return rt::Value();
    }));
    auto user = uitest::driveSteps(
        {{[&] { return isFocused(f1); },
          [&] {
              ran = true;
              modalState = rt::ui::partOf(dlg)->modalState();
              rt::ui::setAppFocus(f2);
          }},
         {[&] { return isFocused(f2) && uitest::idle(); },
          [&] {
              for (char c : std::string("Tartu")) rt::ui::testing::typeKey(rt::ui::partOf(f2), c);
              rt::ui::testing::typeKey(rt::ui::partOf(f2), key::Tab);
          }},
         {[&] { return isFocused(f3) && uitest::idle(); },
          [&] { rt::ui::testing::typeKey(rt::ui::partOf(f3), key::Esc); }}},
        [&] { ctl->killRead(); });
    ctl->read();
    user->over = true;
    EXPECT_FALSE(user->gaveUp);
    EXPECT_TRUE(ran);
    EXPECT_EQ(modalState, rt::ui::kAppModal);
    EXPECT_TRUE(ctl->readExit());
    EXPECT_EQ(closed, 1);  // killRead closes through the window's close callback
    EXPECT_TRUE(ctl->destroyed());
    EXPECT_EQ(city.value().str(), "Tartu     ");  // stored when the field was left
}

TEST_F(GetCtrlTest, KillReadWithCloseRefusedKeepsTheController) {
    buildForm();
    ctl->create();
    auto user = uitest::driveModal([&] { return isFocused(f1); },
                                   {[&] {
                                       ctl->set("lCanClose", rt::Value(false));
                                       ctl->killRead();
                                   }},
                                   // The focus never came: end the read rather than wait for ever.
                                   [&] { ctl->killRead(); });
    ctl->read();
    user->over = true;
    EXPECT_FALSE(user->gaveUp);
    EXPECT_TRUE(ctl->readExit());
    EXPECT_EQ(closed, 0);
    EXPECT_FALSE(ctl->destroyed());
    ctl->destroy();
}

TEST_F(GetCtrlTest, EnterInAOneControlFormValidatesBeforeItStores) {
    dlg = dialog({300, 120}, "Search");
    Var text(rt::Value("          "));
    rt::Value f = addField(dlg, {10, 40}, text);
    f.obj()->set("postBlock", rt::makeBlock([](rt::Args& a) {
        rt::Value v = a[0].obj()->get("value");
        return rt::Value(v.isStr() && v.sv().substr(0, 1) != " ");
    }));
    ctl = XbpGetController::make(dlg);
    int accepted = 0;
    ctl->set("ExitBlock", rt::makeBlock([&](rt::Args& a) {
        if (a[0].b()) ++accepted;
        ctl->killRead();
        return rt::Value();
    }));
    ctl->create();
    auto user = uitest::driveModal([&] { return isFocused(f); },
                                   {[&] { rt::ui::testing::typeKey(rt::ui::partOf(f), key::Enter); },  // empty: refused
                                    [&] {
                                        EXPECT_EQ(accepted, 0);
                                        for (char c : std::string("lv")) rt::ui::testing::typeKey(rt::ui::partOf(f), c);
                                        rt::ui::testing::typeKey(rt::ui::partOf(f), key::Enter);
                                    }},
                                   [&] { ctl->killRead(); });
    ctl->read();
    user->over = true;
    EXPECT_FALSE(user->gaveUp);
    EXPECT_EQ(accepted, 1);
    EXPECT_EQ(text.value().str(), "lv        ");
}

TEST_F(GetCtrlTest, DestroyGivesEveryCallbackBack) {
    buildForm();
    int keys = 0;
    rt::Value buttonKeys = counter(keys);
    button.obj()->set("keyboard", buttonKeys);
    rt::Value closeBlock = dlg.obj()->get("close");
    ctl->create();
    EXPECT_FALSE(button.obj()->get("keyboard").sameIdentity(buttonKeys));
    EXPECT_TRUE(field(f1).get("keyboard").isNil());
    // Registered again: its keyboard callback is taken a second time.
    ctl->registerXbp(button, 4);
    ctl->destroy();
    EXPECT_TRUE(button.obj()->get("keyboard").sameIdentity(buttonKeys));
    EXPECT_TRUE(dlg.obj()->get("close").sameIdentity(closeBlock));
    EXPECT_TRUE(dlg.obj()->get("setDisplayFocus").isNil());
    EXPECT_TRUE(field(f1).get("controller").isNil());
    // Keys reach the button's own callback again and nothing of the controller.
    rt::ui::setAppFocus(button);
    handled();
    type(button, 'x');
    EXPECT_EQ(keys, 1);
}

TEST_F(GetCtrlTest, ScreenshotOfASmallForm) {
    buildForm();
    ctl->create();
    ctl->read(rt::Value(), rt::Value(false));
    handled();
    rt::settings().insert = false;
    type(f1, key::End);
    type(f1, key::Shift + key::Left);
    std::string png = outDir() + "/entry_form.png";
    ASSERT_TRUE(rt::ui::testing::screenshot(rt::ui::partOf(dlg), png));
    EXPECT_TRUE(std::filesystem::file_size(png) > 1000);
    ctl->destroy();
}

// Names a host program calls on the entry classes by name: the class set-up
// of the edit field's engine and of the form controller, and the cell
// editor column's highlighting, resizing and double click.
TEST(EntryClassNames, ClassSetUpAndCellEditorHooksAreRegistered) {
    voska::GetColumn::classDesc();
    voska::XbpGetController::classDesc();
    voska::XbpGet::classDesc();
    const std::pair<const char*, const char*> names[] = {
        {"InvisibleGet", "INITCLASS"},   {"XbpGetController", "INITCLASS"}, {"XbpGetColumn", "hiliteRow"},
        {"XbpGetColumn", "resize"},      {"XbpGetColumn", "_lbDblClick"},   {"XbpGetColumn", "initClass"},
    };
    for (auto [cls, method] : names) {
        rt::ClassDesc* c = rt::findClass(cls);
        ASSERT_NE(c, nullptr) << cls;
        EXPECT_NE(c->findMethod(method), nullptr) << cls << ":" << method;
    }
}
