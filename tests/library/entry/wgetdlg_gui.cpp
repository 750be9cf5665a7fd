// The data-entry dialog with real keys and clicks: every kind of item laid
// out as the dialog measures it, OK storing the values, Cancel leaving the
// caller's variables as the fields left them, the button captions, pages and tab clicks, the
// data-bound push button, the spin button's validation, the memo's letter
// toggle and a dialog without items.
#include "entry_testutil.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionComboBox>
#include "tests/support/value_text.h"


#include "library/entry/getpushbutton.h"
#include "library/entry/memospin.h"
#include "library/entry/wgetcombo.h"
#include "library/entry/wgetdlg.h"
#include "runtime/core/compiler.h"
#include "runtime/core/date.h"
#include "runtime/core/error.h"
#include "runtime/core/memvar.h"
#include "runtime/core/transform.h"
#include "runtime/ui/msgbox.h"

using namespace entrytest;
using voska::WGetDlg;

namespace {

rt::ui::Point posOf(const rt::Value& v) { return rt::ui::partOf(v)->currentPos(); }
rt::ui::Size sizeOf(const rt::Value& v) { return rt::ui::partOf(v)->currentSize(); }
rt::Ref<rt::VarCell> cell(rt::Value v) { return rt::make<rt::VarCell>(std::move(v)); }
rt::Value block(std::function<rt::Value(rt::Args&)> fn) { return rt::makeBlock(std::move(fn)); }

}  // namespace

class WGetDlgTest : public EntryTest {
protected:
    void SetUp() override {
        EntryTest::SetUp();
        rt::publicCreate("StdDlgFntSize", rt::Value(8));
        rt::publicCreate("StdDlgFntName", rt::Value("Arial"));
        rt::publicCreate("StdBrwsFntName", rt::Value("Arial"));
    }
    void TearDown() override {
        if (dlg && !dlg->wasDestroyed()) dlg->destroy();
        EntryTest::TearDown();
    }
    rt::Ref<WGetDlg> open(const char* title = "Customer") {
        dlg = WGetDlg::make(title);
        dlg->createDialog();
        return dlg;
    }
    // Runs the dialog without its own loop; the test's events drive it once
    // the dialog is up with the focus in it.
    void runModeless() {
        dlg->activate(rt::Value(false));
        ASSERT_TRUE(uitest::waitFor([&] { return focusIn(dlg); }));
    }
    static bool focusIn(const rt::Ref<WGetDlg>& d) {
        rt::ui::Part* f = rt::ui::partOf(rt::ui::appFocus());
        return d && d->isVisible() && f && f->topLevel() == d->topLevel() && uitest::idle();
    }
    bool focused(const rt::Value& p) { return rt::ui::appFocus().sameIdentity(p); }
    // Seen: the whole widget shows in the dialog (not cut by a scroll pane).
    static bool inView(const rt::Value& part) {
        QWidget* w = widget(part);
        return w && w->isVisible() && w->visibleRegion().boundingRect() == w->rect();
    }
    // A scroll bar shows beside the items the part scrolls with.
    static bool scrollBarBeside(const rt::Value& part) {
        for (QWidget* w = widget(part); w; w = w->parentWidget())
            if (auto* area = qobject_cast<QScrollArea*>(w)) return area->verticalScrollBar()->isVisible();
        return false;
    }
    // The dialog keeps within the screen, OK and Cancel in view.
    void withinTheScreen() {
        const Size screen = rt::ui::partOf(rt::ui::appDesktop())->currentSize();
        Point at = dlg->currentPos();
        Size whole = dlg->currentSize();
        EXPECT_GE(at.y, 0);
        EXPECT_LE(at.y + whole.h, screen.h) << at.y << " " << whole.h;
        EXPECT_TRUE(inView(dlg->okButton()));
        EXPECT_TRUE(inView(dlg->cancelButton()));
    }
    void click(const rt::Value& part, rt::ui::Point at = {5, 5}) {
        rt::ui::testing::click(rt::ui::partOf(part), at);
        handled();
    }
    // What the last key or click started is done.
    void handled() { ASSERT_TRUE(uitest::handled()); }
    void shot(const char* name) {
        std::string png = outDir() + "/" + name;
        ASSERT_TRUE(rt::ui::testing::screenshot(dlg.get(), png));
    }
    rt::Ref<WGetDlg> dlg;
};

TEST_F(WGetDlgTest, EveryKindOfItemLaysOutRunsAndAccepts) {
    open();
    auto name = cell(rt::Value("Anna      "));
    auto amount = cell(rt::Value::num(1250.5, 2));
    auto born = cell(rt::Value::date(rt::storageToDate("19800229")));
    auto member = cell(rt::Value(true));
    auto notes = cell(rt::Value("first line"));
    auto count = cell(rt::Value(3));
    auto city = cell(rt::Value("Riga   "));
    int radioPicked = 0;
    auto radio = cell(block([&](rt::Args&) {
        ++radioPicked;
        return rt::Value();
    }));
    auto code = cell(rt::makeArray({rt::Value("A1"), block([](rt::Args& a) {
                                        return rt::Value(a[0].isStr() ? "Code " + a[0].str() : std::string());
                                    }),
                                    block([](rt::Args&) { return rt::Value("B2"); })}));
    rt::Value fName = dlg->addItem(rt::Value("Name"), name);
    rt::Value fAmount = dlg->addItem(rt::Value("Amount"), amount, rt::Value("99,999.99"));
    rt::Value fBorn = dlg->addItem(rt::Value("Born"), born);
    rt::Value fMember = dlg->addItem(rt::Value("Member"), member);
    rt::Value fNotes = dlg->addItem(rt::Value("Notes"), notes, rt::Value("@M 3"));
    rt::Value fCount = dlg->addItem(rt::Value("Count"), count, rt::Value(" spinbtn "));
    rt::Value fCity = dlg->addItem(rt::Value("City"), city,
                                   rt::makeArray({rt::Value("Riga   "), rt::Value("Tallinn"), rt::Value("Vilnius")}));
    rt::Value fRadio = dlg->addItem(rt::Value("Express"), radio, rt::Value(true));
    rt::Value fCode = dlg->addItem(rt::Value("Code"), code);

    EXPECT_TRUE(fName.obj()->cls()->isDerivedFrom("XbpGet"));
    EXPECT_TRUE(fAmount.obj()->cls()->isDerivedFrom("XbpGet"));
    EXPECT_TRUE(fBorn.obj()->cls()->isDerivedFrom("XbpGet"));
    EXPECT_TRUE(fMember.obj()->cls()->isDerivedFrom("XbpCheckBox"));
    EXPECT_TRUE(fNotes.obj()->cls()->isDerivedFrom("XbpMemoEdit"));
    EXPECT_TRUE(fCount.obj()->cls()->isDerivedFrom("XbpGetSpinButton"));
    EXPECT_TRUE(fCity.obj()->cls()->isDerivedFrom("WGetComboBox"));
    EXPECT_TRUE(fRadio.obj()->cls()->isDerivedFrom("XbpRadioButton"));
    EXPECT_TRUE(fCode.obj()->cls()->isDerivedFrom("GetPushButton"));
    // A button item leaves the variable holding its value.
    EXPECT_EQ(code->value.str(), "A1");
    // The memo is 394 wide, 24 a row.
    EXPECT_EQ(sizeOf(fNotes), (Size{394, 72}));

    runModeless();
    shot("wgetdlg_every_item.png");
    // The frame and the buttons.
    double rowH = dlg->get("PointHeight").n();
    EXPECT_EQ(posOf(dlg->get("Box")), (Point{30, 56}));
    Size box = sizeOf(dlg->get("Box")), whole = dlg->currentSize();
    EXPECT_EQ(whole.w, box.w + 66);
    EXPECT_EQ(whole.h, int(box.h + 56 + 2 * rowH));
    Point ok = posOf(dlg->okButton()), cancel = posOf(dlg->cancelButton());
    EXPECT_EQ(ok.y, 16);
    EXPECT_EQ(cancel.y, 16);
    EXPECT_EQ(cancel.x - ok.x, 120);
    EXPECT_EQ(ok.x, int((whole.w - 4 - 204) / 2.0));
    // The first row at the top of the frame; the combo's list drops five rows.
    rt::Value cap1 = rt::Value(dlg->get("Caption").arr()->items[0]);
    EXPECT_EQ(posOf(cap1).y, 56 + box.h - int(2 * rowH));
    EXPECT_EQ(posOf(cap1).x, 60);
    // The data are loaded and the first field has the focus.
    EXPECT_TRUE(focused(fName));
    EXPECT_EQ(field(fName).text(), "Anna      ");
    EXPECT_EQ(rt::ui::partOf(fCity)->send("editBuffer").str(), "Riga   ");
    EXPECT_EQ(field(dynamic_cast<voska::GetPushButton*>(fCode.obj())->display()).text().substr(0, 8), " Code A1");

    // Typing replaces the name; Tab moves on and stores.
    typeText(fName, "Berta");
    type(fName, key::Tab);
    EXPECT_TRUE(focused(fAmount));
    EXPECT_EQ(name->value.str(), "Berta     ");
    // The push button chooses a new code with F3 and moves the focus on.
    focus(fCode);
    type(fCode, key::Virtual + 0x72);
    handled();
    EXPECT_EQ(code->value.str(), "B2");
    // The radio button runs its block when it is chosen.
    click(fRadio, {4, sizeOf(fRadio).h / 2});
    EXPECT_GE(radioPicked, 1);
    // The check box with the mouse; Tab goes through every kind of control
    // to the combo box, which keeps Down for its list.
    click(fMember, {4, sizeOf(fMember).h / 2});
    focus(fName);
    for (rt::Value from : {fName, fAmount, fBorn, fMember, fNotes, fCount}) {
        type(from, key::Tab);
        handled();
    }
    ASSERT_TRUE(focused(fCity));
    type(fCity, key::Down);
    // Enter in a field accepts the dialog once every field validates.
    focus(fName);
    type(fName, key::Enter);
    handled();
    EXPECT_TRUE(dlg->accepted());
    EXPECT_TRUE(dlg->wasDestroyed());
    EXPECT_EQ(name->value.str(), "Berta     ");
    EXPECT_FALSE(member->value.b());
    EXPECT_EQ(city->value.str(), "Tallinn");
    EXPECT_EQ(code->value.str(), "B2");
    EXPECT_DOUBLE_EQ(amount->value.n(), 1250.5);
}

// A number's field is as wide as the widest number of its picture, whatever
// number it opens with: one opened with 0 shows a number typed in full
// whole, where it showed 123456.78 as 23456.78.
TEST_F(WGetDlgTest, ANumberFieldIsAsWideAsItsPicture) {
    open("Amounts");
    auto zero = cell(rt::Value::num(0, 2)), full = cell(rt::Value::num(123456.78, 2));
    auto none = cell(rt::Value(0)), many = cell(rt::Value(1234567890));
    rt::Value fZero = dlg->addItem(rt::Value("From"), zero, rt::Value("999999.99"));
    rt::Value fFull = dlg->addItem(rt::Value("To"), full, rt::Value("999999.99"));
    rt::Value fNone = dlg->addItem(rt::Value("Count"), none);
    rt::Value fMany = dlg->addItem(rt::Value("Most"), many);
    EXPECT_EQ(sizeOf(fZero).w, sizeOf(fFull).w);
    EXPECT_EQ(sizeOf(fNone).w, sizeOf(fMany).w);
    runModeless();
    ASSERT_TRUE(focused(fZero));
    typeText(fZero, "123456.78");
    type(fZero, key::Tab);
    auto* line = static_cast<QLineEdit*>(widget(fZero));
    EXPECT_EQ(line->text(), "123456.78");
    // The whole number in sight, within the edit's frame and margins.
    const int frame = line->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, line);
    EXPECT_LE(line->fontMetrics().horizontalAdvance(line->text()) + 2 * frame + 4, line->width());
    shot("wgetdlg_numbers.png");
    click(dlg->okButton());
    EXPECT_DOUBLE_EQ(zero->value.n(), 123456.78);
}

// A password field shows one asterisk a letter and is wide enough for all
// of them: it showed wider dots, and a password typed in full ran past the
// field's edge.
TEST_F(WGetDlgTest, APasswordTypedInFullShowsWhole) {
    for (int len : {1, 8, 20}) {
        SCOPED_TRACE(len);
        open("Log in");
        auto secret = cell(rt::Value(std::string(std::size_t(len), ' ')));
        rt::Value f = dlg->addItem(rt::Value("Password"), secret, rt::Value(), rt::Value(), rt::Value(), true);
        runModeless();
        ASSERT_TRUE(focused(f));
        typeText(f, std::string(std::size_t(len), 'W'));
        auto* line = static_cast<QLineEdit*>(widget(f));
        EXPECT_EQ(line->displayText(), QString(len, '*'));
        const int frame = line->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, line);
        EXPECT_LE(line->fontMetrics().horizontalAdvance(line->displayText()) + 2 * frame + 4, line->width());
        if (len == 8) shot("wgetdlg_password.png");
        click(dlg->okButton());
        EXPECT_EQ(secret->value.str(), std::string(std::size_t(len), 'W'));
    }
}

// A variable without a value (a NULL field of a table another program wrote)
// shows as blanks and, left as it was, stays without a value whether the
// user tabs over it or not: the blanks were written back, a text where the
// field held a number, or none. What the user types into it is stored.
TEST_F(WGetDlgTest, AVariableWithoutAValueLeftAsItWasStaysSo) {
    for (bool tabbed : {false, true}) {
        SCOPED_TRACE(tabbed ? "tabbed over" : "not visited");
        open("Nulls");
        auto name = cell(rt::Value("Anna      ")), text = cell(rt::Value()), number = cell(rt::Value()),
             typed = cell(rt::Value()), notes = cell(rt::Value()), typedNotes = cell(rt::Value());
        dlg->addItem(rt::Value("Name"), name);
        rt::Value fText = dlg->addItem(rt::Value("Text"), text);
        rt::Value fNumber = dlg->addItem(rt::Value("Number"), number);
        rt::Value fTyped = dlg->addItem(rt::Value("Typed"), typed);
        rt::Value fNotes = dlg->addItem(rt::Value("Notes"), notes, rt::Value("@M 2"));
        rt::Value fTypedNotes = dlg->addItem(rt::Value("More notes"), typedNotes, rt::Value("@M 2"));
        runModeless();
        EXPECT_EQ(field(fText).text(), std::string(10, ' '));
        if (tabbed) {
            for (const rt::Value& f : {fText, fNumber, fNotes}) {
                focus(f);
                type(f, key::Tab);
            }
        }
        focus(fTyped);
        typeText(fTyped, "abc");
        focus(fTypedNotes);
        typeText(fTypedNotes, "note");
        click(dlg->okButton());
        ASSERT_TRUE(dlg->accepted());
        EXPECT_TRUE(text->value.isNil()) << testsupport::show(text->value);
        EXPECT_TRUE(number->value.isNil()) << testsupport::show(number->value);
        EXPECT_TRUE(notes->value.isNil()) << testsupport::show(notes->value);
        EXPECT_EQ(typed->value.str(), "abc       ");
        EXPECT_EQ(typedNotes->value.str(), "note");
        EXPECT_EQ(name->value.str(), "Anna      ");
    }
}

// Cancel writes nothing more and takes nothing back: a field that was left
// has stored what was typed, and it stays.
TEST_F(WGetDlgTest, CancelLeavesTheVariablesAsTyped) {
    open();
    auto name = cell(rt::Value("Anna      "));
    auto secret = cell(rt::Value("pass      "));
    auto count = cell(rt::Value(3));
    rt::Value fName = dlg->addItem(rt::Value("Name"), name);
    rt::Value fSecret = dlg->addItem(rt::Value("Password"), secret, rt::Value(), rt::Value(), rt::Value(), true);
    rt::Value fCount = dlg->addItem(rt::Value("Count"), count, rt::Value("SPINBTN"));
    runModeless();
    // The hidden field is cleared, not loaded.
    EXPECT_EQ(field(fSecret).text(), "");
    typeText(fName, "Zed");
    type(fName, key::Tab);
    EXPECT_EQ(name->value.str(), "Zeda      ");  // overtyped, stored on leaving the field
    typeText(fSecret, "hunter2");
    type(fSecret, key::Tab);
    EXPECT_TRUE(focused(fCount));
    type(fCount, key::End);
    type(fCount, key::Backspace);
    type(fCount, '4');
    type(fCount, key::ShiftTab);
    EXPECT_EQ(count->value.n(), 4);
    rt::Value secretTyped = secret->value;
    click(dlg->cancelButton());
    EXPECT_FALSE(dlg->accepted());
    EXPECT_TRUE(dlg->wasDestroyed());
    EXPECT_EQ(name->value.str(), "Zeda      ");
    EXPECT_EQ(count->value.n(), 4);
    EXPECT_TRUE(rt::valueEqual(secret->value, secretTyped, true));
    EXPECT_NE(secret->value.str(), "pass      ");
}

TEST_F(WGetDlgTest, EscClosesAndOkButtonStores) {
    for (bool viaOk : {false, true}) {
        open();
        auto name = cell(rt::Value("Anna      "));
        rt::Value f = dlg->addItem(rt::Value("Name"), name);
        runModeless();
        typeText(f, "Olga");
        if (viaOk) click(dlg->okButton());
        else type(f, key::Esc);
        handled();
        EXPECT_TRUE(dlg->wasDestroyed());
        EXPECT_EQ(dlg->accepted(), viaOk);
        EXPECT_EQ(name->value.str(), viaOk ? "Olga      " : "Anna      ") << viaOk;
    }
}

// A control the user clicked is where the keys go from: Tab after a click
// on a check box moves to the field after it. A value chosen with a button
// item's button, with the mouse or the keyboard, moves the focus on in the
// form's order (the layout makes the button, so it comes last, and the OK
// button follows it), and the keys after it reach the form.
TEST_F(WGetDlgTest, KeysAfterAClickedControlMoveOnFromIt) {
    for (bool viaKey : {false, true}) {
        SCOPED_TRACE(viaKey);
        open();
        auto name = cell(rt::Value("Anna      "));
        auto paid = cell(rt::Value(false));
        auto note = cell(rt::Value("none      "));
        auto city = cell(rt::makeArray({rt::Value("Riga"), block([](rt::Args& a) { return a[0]; }),
                                        block([](rt::Args&) { return rt::Value("Tallinn"); })}));
        dlg->addItem(rt::Value("Name"), name);
        rt::Value box = dlg->addItem(rt::Value("Paid"), paid);
        rt::Value f = dlg->addItem(rt::Value("Note"), note);
        rt::Value button = dlg->addItem(rt::Value("City"), city);
        runModeless();
        rt::ui::testing::focusingClick(rt::ui::partOf(box), {5, 5});
        handled();
        ASSERT_TRUE(focused(box));
        type(box, key::Tab);
        EXPECT_TRUE(uitest::waitFor([&] { return focused(f) && uitest::idle(); }));
        if (viaKey) {
            focus(button);
            type(button, ' ');
        } else {
            rt::ui::testing::focusingClick(rt::ui::partOf(button), {5, 5});
            handled();
        }
        EXPECT_EQ(city->value.str(), "Tallinn");
        EXPECT_TRUE(uitest::waitFor([&] { return focused(dlg->okButton()) && uitest::idle(); }));
        type(dlg->okButton(), key::Esc);
        EXPECT_TRUE(dlg->wasDestroyed());
        EXPECT_FALSE(dlg->accepted());
    }
}

// A click on the window's own surface (a caption, the blank area) leaves
// the focus in the form: the keys after it still reach the form.
TEST_F(WGetDlgTest, AClickOnTheWindowsSurfaceLeavesTheFocusInTheForm) {
    for (bool onCaption : {true, false}) {
        open();
        auto name = cell(rt::Value("Anna      ")), city = cell(rt::Value("Riga      "));
        dlg->addItem(rt::Value("Name"), name);
        rt::Value fCity = dlg->addItem(rt::Value("City"), city);
        runModeless();
        focus(fCity);
        rt::Value caption = dlg->get("Caption").arr()->items[0];
        if (onCaption) rt::ui::testing::focusingClick(rt::ui::partOf(caption), {2, 2});
        else rt::ui::testing::focusingClick(rt::ui::partOf(dlg->drawingAreaValue()), {4, 4});
        handled();
        EXPECT_TRUE(focused(fCity)) << onCaption;
        type(rt::ui::appFocus(), key::Esc);
        EXPECT_TRUE(dlg->wasDestroyed()) << onCaption;
    }
}

TEST_F(WGetDlgTest, ButtonCaptionsWithoutTheMessageTableOrAssigned) {
    dlg = WGetDlg::make("Captions");
    EXPECT_EQ(dlg->get("BtnCaption").arr()->items[0].str(), "Ok");
    EXPECT_EQ(dlg->get("BtnCaption").arr()->items[1].str(), "Cancel");
    dlg->set("BtnCaption", rt::makeArray({rt::Value("Labi"), rt::Value("Atcelt")}));
    dlg->createDialog();
    EXPECT_EQ(dlg->okButton().obj()->get("caption").str(), "Labi");
    EXPECT_EQ(dlg->cancelButton().obj()->get("caption").str(), "Atcelt");
}

TEST_F(WGetDlgTest, ADialogWithoutItemsOpensAndClosesCleanly) {
    open("Empty");
    rt::Ref<WGetDlg> d = dlg;
    // It is seen with its buttons (a window of no size is never shown, and
    // the read would wait for a user who sees nothing); nothing in it takes
    // the focus: the key goes to its OK button once it is up.
    bool seen = false;
    auto user = uitest::driveModal([d] { return d->isVisible() && uitest::idle(); },
                                   {[d, &seen] {
                                       seen = inView(d->okButton()) && inView(d->cancelButton());
                                       rt::ui::testing::typeKey(rt::ui::partOf(d->okButton()), key::Esc);
                                   }},
                                   [d] {
                                       // Ends a read that would otherwise hang the test.
                                       if (auto* c = d->controller()) c->killRead();
                                   });
    bool ok = dlg->activate();
    user->over = true;
    EXPECT_FALSE(user->gaveUp);
    EXPECT_TRUE(seen);
    EXPECT_FALSE(ok);
    EXPECT_TRUE(dlg->wasDestroyed());
}

TEST_F(WGetDlgTest, PagesTakeTheLargerSizeAndATabClickBringsItsPageToFront) {
    open("Pages");
    dlg->addPage(rt::Value("Main"));
    dlg->addPage(rt::Value("More"));
    dlg->addPage(rt::Value("Last"));
    auto a = cell(rt::Value("short")), b = cell(rt::Value(std::string(30, 'x'))), c = cell(rt::Value(7));
    auto flag = cell(rt::Value(false)), d = cell(rt::Value("d"));
    rt::Value fA = dlg->addPageItem(1, rt::Value("A"), a);
    dlg->addPageItem(2, rt::Value("A much longer caption"), b);
    dlg->addPageItem(2, rt::Value("C"), c, rt::Value("SPINBTN"));
    dlg->addPageItem(3, rt::Value("Flag"), flag);
    dlg->addPageItem(3, rt::Value("D"), d);
    runModeless();
    shot("wgetdlg_pages.png");
    std::vector<rt::Value> pages = dlg->get("TabPage").arr()->items;
    // Every page at {15, 56} with the size of the largest; no frame.
    for (auto& p : pages) {
        EXPECT_EQ(posOf(p), (Point{15, 56}));
        EXPECT_EQ(sizeOf(p), sizeOf(pages[1]));
    }
    EXPECT_FALSE(rt::ui::partOf(dlg->get("Box"))->isCreated());
    auto minimized = [&](int i) { return pages[std::size_t(i)].obj()->get("minimized").b(); };
    EXPECT_FALSE(minimized(0));
    EXPECT_TRUE(minimized(1));
    EXPECT_TRUE(focused(fA));
    // The fields of the pages behind are not seen: Tab passes them by.
    type(fA, key::Tab);
    EXPECT_TRUE(focused(dlg->okButton()));
    focus(fA);
    // A click on the third tab, where the window finds it: the page in front
    // leaves the other tabs to their pages.
    Point at = posOf(pages[2]);
    Size ps = sizeOf(pages[2]);
    rt::ui::testing::focusingClick(rt::ui::partOf(dlg->drawingAreaValue()), {at.x + ps.w * 50 / 100, at.y + ps.h - 6});
    handled();
    EXPECT_TRUE(minimized(0));
    EXPECT_TRUE(minimized(1));
    EXPECT_FALSE(minimized(2));
    // The focus goes to that page's first control, not to the window's
    // surface, where no key reached the form (Esc, Tab, typing).
    EXPECT_TRUE(focused(dlg->pageItems(3)[0]));
    // Its fields are the ones Tab goes to now.
    focus(fA);
    type(fA, key::Tab);
    EXPECT_TRUE(focused(dlg->pageItems(3)[0]));
    shot("wgetdlg_page3.png");
    click(dlg->cancelButton());
    EXPECT_TRUE(dlg->wasDestroyed());
}

// More pages than tabs of the width asked for fit in the row (the search's
// pages over a table of many fields, a tenth of the row each): the tabs
// share the row, and a click on the last one brings its page with its field.
TEST_F(WGetDlgTest, TheTabOfEveryPageIsInTheRowWhenTheyAreMany) {
    open("Search");
    const int n = 12;
    std::vector<rt::Ref<rt::VarCell>> vars;
    for (int p = 1; p <= n; ++p) dlg->addPage(rt::Value(std::to_string(p)), 10);
    for (int p = 1; p <= n; ++p) {
        vars.push_back(cell(rt::Value("          ")));
        dlg->addPageItem(p, rt::Value("Field " + std::to_string(p)), vars.back());
    }
    runModeless();
    std::vector<rt::Value> pages = dlg->get("TabPage").arr()->items;
    Point at = posOf(pages.back());
    Size ps = sizeOf(pages.back());
    double pre = pages.back().obj()->get("preOffset").n(), post = pages.back().obj()->get("postOffset").n();
    ASSERT_GE(post, 0);
    ASSERT_LT(pre, 100);
    rt::ui::testing::focusingClick(rt::ui::partOf(dlg->drawingAreaValue()),
                                   {at.x + int(ps.w * (pre + (100 - pre - post) / 2) / 100), at.y + ps.h - 6});
    handled();
    shot("wgetdlg_many_pages.png");
    EXPECT_FALSE(pages.back().obj()->get("minimized").b());
    EXPECT_TRUE(pages.front().obj()->get("minimized").b());
    ASSERT_TRUE(focused(dlg->pageItems(n)[0]));
    typeText(dlg->pageItems(n)[0], "last");
    click(dlg->okButton());
    EXPECT_TRUE(dlg->accepted());
    EXPECT_EQ(vars.back()->value.str(), "last      ");
}

TEST_F(WGetDlgTest, PlainLayoutRowsForCheckBoxesCombosAndWideFields) {
    open("Rows");
    auto flag = cell(rt::Value(true)), name = cell(rt::Value("Anna")), city = cell(rt::Value("Tallinn"));
    auto wide = cell(rt::Value(std::string(60, 'w'))), after = cell(rt::Value("x"));
    rt::Value fFlag = dlg->addItem(rt::Value("Flag"), flag);
    rt::Value fName = dlg->addItem(rt::Value("Name"), name);
    rt::Value fCity = dlg->addItem(rt::Value("City"), city, rt::makeArray({rt::Value("Riga"), rt::Value("Tallinn")}));
    rt::Value fAfter = dlg->addItem(rt::Value("After"), after);
    rt::Value fWide = dlg->addItem(rt::Value("Wide"), wide);
    // The first item, a check box, sets the row height: 1.5 times its own.
    double rowH = dlg->get("PointHeight").n();
    EXPECT_DOUBLE_EQ(rowH, sizeOf(fFlag).h * 1.5);
    EXPECT_GT(sizeOf(fWide).w, 280);
    runModeless();
    shot("wgetdlg_rows.png");
    Size box = sizeOf(dlg->get("Box"));
    int top = 56 + box.h - int(2 * rowH);
    const double gap = 3;
    // The check box two gaps above the first row; the field below it one gap lower.
    EXPECT_EQ(posOf(fFlag).y, int(top + 2 * gap));
    double yName = top + 2 * gap - (gap + rowH / 3 * 2) - gap;
    EXPECT_EQ(posOf(fName).y, int(yName));
    // The combo's top is level with its row; the next row one row, the gap and 4 lower.
    double yCity = yName - (gap + rowH);
    EXPECT_EQ(posOf(fCity).y + sizeOf(fCity).h, int(yCity - 5 * rowH) + int(6 * rowH));
    EXPECT_EQ(posOf(fAfter).y, int(yCity - 4 - gap - rowH));
    // The selection is the value's place among the choices.
    EXPECT_EQ(rt::ui::partOf(fCity)->send("editBuffer").str(), "Tallinn");
    // A field wider than 280 is laid out 280 wide, its automatic sizing off.
    EXPECT_EQ(sizeOf(fWide).w, 280);
    EXPECT_FALSE(fWide.obj()->get("autoSize").b());
    click(dlg->cancelButton());
}

// Whatever item comes first (a check box or a radio button makes the rows
// higher than the fields), every row lies inside the frame and above OK and
// Cancel: the rows ran on past the frame, and the last fields lay under
// the buttons and off the dialog.
TEST_F(WGetDlgTest, EveryRowLiesInsideTheFrame) {
    for (bool pages : {false, true}) {
        for (const char* first : {"check box", "radio button", "field"}) {
            SCOPED_TRACE(std::string(first) + (pages ? " on a page" : ""));
            open("Rows");
            if (pages) dlg->addPage(rt::Value("Main"));
            auto add = [&](const char* caption, rt::Ref<rt::VarCell> var, rt::Value picture = {}) {
                return pages ? dlg->addPageItem(1, rt::Value(caption), var, picture)
                             : dlg->addItem(rt::Value(caption), var, picture);
            };
            auto flag = cell(rt::Value(true)), radio = cell(block([](rt::Args&) { return rt::Value(); }));
            auto text = cell(rt::Value("Anna"));
            if (std::string(first) == "check box") add("Flag", flag);
            else if (std::string(first) == "radio button") add("Express", radio);
            else add("First", text);
            std::vector<rt::Ref<rt::VarCell>> vars;
            for (int i = 0; i < 12; ++i) {
                vars.push_back(cell(rt::Value("x" + std::to_string(i))));
                add(("Field " + std::to_string(i)).c_str(), vars.back());
                if (i == 4) add("City", vars.back(), rt::makeArray({rt::Value("x4"), rt::Value("Riga")}));
                if (i == 8) add("Member", flag);
            }
            runModeless();
            if (std::string(first) == "check box") shot(pages ? "wgetdlg_page_rows_in_frame.png" : "wgetdlg_rows_in_frame.png");
            // The frame, or the page the items lie on, in the dialog.
            QWidget* frame = widget(pages ? dlg->get("TabPage").arr()->items[0] : dlg->get("Box"));
            const QRect inside(frame->mapTo(frame->window(), QPoint(0, 0)), frame->size());
            QWidget* ok = widget(dlg->okButton());
            const int okTop = ok->mapTo(ok->window(), QPoint(0, 0)).y();
            for (const rt::Value& item : pages ? dlg->pageItems(1) : dlg->items()) {
                QWidget* w = widget(item);
                // A combo box's list drops below its box: its box is what shows.
                const int shownH = qobject_cast<QComboBox*>(w) ? w->sizeHint().height() : w->height();
                const QRect r(w->mapTo(w->window(), QPoint(0, 0)), QSize(w->width(), shownH));
                EXPECT_TRUE(inside.contains(r)) << rt::ui::partOf(item)->className() << " at " << r.y() << "+"
                                                << r.height() << " in " << inside.y() << "+" << inside.height();
                EXPECT_LT(r.bottom(), okTop);
            }
            click(dlg->cancelButton());
        }
    }
}

// After an edit field, whose height makes the rows, a check box and a radio
// button show their whole box and circle: a band of two thirds of a row cut
// them to two upright lines. Each stays in the middle of its band.
TEST_F(WGetDlgTest, CheckBoxesAndRadioButtonsShowTheirWholeBox) {
    open("Choices");
    auto name = cell(rt::Value("Anna")), member = cell(rt::Value(false)), after = cell(rt::Value("x"));
    auto express = cell(block([](rt::Args&) { return rt::Value(); }));
    dlg->addItem(rt::Value("Name"), name);
    rt::Value fMember = dlg->addItem(rt::Value("Member"), member);
    rt::Value fExpress = dlg->addItem(rt::Value("Express"), express);
    rt::Value fAfter = dlg->addItem(rt::Value("After"), after);
    const double rowH = dlg->get("PointHeight").n(), gap = 3, band = rowH / 3 * 2;
    runModeless();
    shot("wgetdlg_choices.png");
    for (const rt::Value& choice : {fMember, fExpress}) {
        EXPECT_GE(sizeOf(choice).h, rt::ui::partOf(choice)->naturalSize().h);
    }
    // The bands follow one another as before: the check box a row below
    // the name's, the radio button a band and a gap below it.
    const double yName = posOf(dlg->items()[0]).y;
    const double yMember = yName - rowH;
    EXPECT_NEAR(posOf(fMember).y + sizeOf(fMember).h / 2.0, int(yMember) + int(band) / 2.0, 1);
    const double yExpress = yMember - gap - band;
    EXPECT_NEAR(posOf(fExpress).y + sizeOf(fExpress).h / 2.0, int(yExpress) + int(band) / 2.0, 1);
    EXPECT_EQ(posOf(fAfter).y, int(yExpress - gap - band - gap));
    click(dlg->cancelButton());
}

TEST_F(WGetDlgTest, PushButtonItemChoosesAndMovesTheFocusOn) {
    rt::Value plain = dialog({300, 200}, "Items");
    rt::Value da = send(plain, "drawingArea");
    auto v = cell(rt::Value("old"));
    rt::Value result = rt::Value("new");
    bool allow = true;
    auto b = rt::newObject(voska::GetPushButton::classDesc(), {da, rt::Value(), rt::makeArray({10, 100}), rt::makeArray({200, 24})});
    b.obj()->set("dataBlock", voska::VARBLOCK(v));
    b.obj()->set("dispBlock", block([](rt::Args& a) { return rt::Value(a[0].isStr() ? a[0].str() : ""); }));
    b.obj()->set("GetBlock", block([&](rt::Args&) { return result; }));
    b.obj()->set("preBlock", block([&](rt::Args&) { return rt::Value(allow); }));
    b.obj()->set("caption", rt::Value("Pick"));
    send(b, "create");
    auto& item = *dynamic_cast<voska::GetPushButton*>(b.obj());
    rt::Value disp = item.display();
    EXPECT_EQ(posOf(b), (Point{10, 100}));
    EXPECT_EQ(sizeOf(b), (Size{24, 24}));
    EXPECT_EQ(posOf(disp), (Point{36, 100}));
    EXPECT_EQ(sizeOf(disp), (Size{175, 24}));
    EXPECT_EQ(field(disp).text().substr(0, 4), " old");
    // NIL from the choosing block changes nothing.
    result = rt::Value();
    click(b);
    EXPECT_EQ(v->value.str(), "old");
    // A refusing pre-validation: neither the button nor a click on the field chooses.
    result = rt::Value("new");
    allow = false;
    click(b);
    click(disp, {40, 10});
    EXPECT_EQ(v->value.str(), "old");
    allow = true;
    click(disp, {40, 10});
    EXPECT_EQ(v->value.str(), "new");
    EXPECT_EQ(field(disp).text().substr(0, 4), " new");
    EXPECT_TRUE(b.obj()->get("lActivated").b());
    // An empty text shows the original caption.
    v->value = rt::Value("");
    send(b, "setCaption");
    EXPECT_EQ(field(disp).text().substr(0, 5), " Pick");

    // Caption on top: a title above, "..." on the button, nothing in the field.
    auto t = rt::newObject(voska::GetPushButton::classDesc(), {da, rt::Value(), rt::makeArray({10, 40}), rt::makeArray({200, 24})});
    t.obj()->set("CaptionOnTop", rt::Value(true));
    t.obj()->set("caption", rt::Value("Title"));
    t.obj()->set("dispBlock", block([](rt::Args&) { return rt::Value(""); }));
    t.obj()->set("editable", rt::Value(false));
    send(t, "create");
    rt::Value title = t.obj()->get("Title");
    EXPECT_EQ(posOf(title), (Point{10, 64}));
    EXPECT_EQ(sizeOf(title), (Size{199, 16}));
    EXPECT_EQ(t.obj()->get("caption").str(), "...");
    EXPECT_FALSE(rt::ui::partOf(t)->isEnabled());
    std::string png = outDir() + "/getpushbutton.png";
    EXPECT_TRUE(rt::ui::testing::screenshot(rt::ui::partOf(plain), png));
    // Once its window is gone nothing holds the item: the field's click block
    // finds the button beside it.
    send(plain, "destroy");
    handled();
    dialogs.clear();
    std::vector<rt::Value> held = {b, disp};
    b = disp = t = title = plain = da = rt::Value();
    EXPECT_EQ(uitest::notFreed(std::move(held)), std::vector<std::string>{});
}

// The value of a push-button item shows whole beside its button: the item is
// measured for its text, the blank before it and the field's frame, with the
// button's square on top; a short text showed two letters or none.
TEST_F(WGetDlgTest, APushButtonItemShowsItsValueWhole) {
    struct Case {
        const char* caption;  // what the item shows for its value
        bool display;         // a display item (its own block) or a button item
    };
    for (const Case& c : {Case{"two", false}, Case{"Code A1", false}, Case{"Riga", true}}) {
        SCOPED_TRACE(c.caption);
        open("Pick");
        std::string shownText = c.caption;
        auto name = cell(rt::Value("Anna      "));
        dlg->addItem(rt::Value("Name"), name);
        rt::Value item;
        if (c.display) {
            auto city = cell(rt::Value(std::string(c.caption)));
            item = dlg->addItem(rt::Value("City"), city, {}, {}, {}, false, block([](rt::Args&) { return rt::Value(); }),
                                block([shownText](rt::Args&) { return rt::Value(shownText); }));
        } else {
            auto code = cell(rt::makeArray({rt::Value(1), block([shownText](rt::Args&) { return rt::Value(shownText); }),
                                            block([](rt::Args&) { return rt::Value(); })}));
            item = dlg->addItem(rt::Value("Code"), code);
        }
        runModeless();
        shot(c.display ? "wgetdlg_display_item.png" : "wgetdlg_button_item.png");
        rt::Value disp = dynamic_cast<voska::GetPushButton*>(item.obj())->display();
        auto* le = static_cast<QLineEdit*>(widget(disp));
        ASSERT_EQ(le->text().trimmed().toStdString(), shownText);
        // The text's own width and the edit's margins and frame.
        const int need = le->fontMetrics().horizontalAdvance(" " + le->text().trimmed()) + 8;
        EXPECT_GE(le->width(), need) << le->width();
        // The field lies inside the frame.
        EXPECT_LE(posOf(disp).x + sizeOf(disp).w, posOf(dlg->get("Box")).x + sizeOf(dlg->get("Box")).w);
        dlg->closeDialog();
        handled();
        dlg = {};
    }
}

TEST_F(WGetDlgTest, SpinButtonRefusedKeepsTheFocusAndMemoTypesBalticLetters) {
    open("Spin");
    auto n = cell(rt::Value(5)), memo = cell(rt::Value("")), next = cell(rt::Value("x"));
    rt::Value fN = dlg->addItem(rt::Value("N"), n, rt::Value("SPINBTN"),
                                block([](rt::Args& a) { return rt::Value(rt::ui::partOf(a[0])->send("getData").n() < 10); }));
    rt::Value fNext = dlg->addItem(rt::Value("Next"), next);
    rt::Value fMemo = dlg->addItem(rt::Value("Memo"), memo, rt::Value("@m5"));
    EXPECT_EQ(sizeOf(fMemo), (Size{394, 120}));
    runModeless();
    ASSERT_TRUE(focused(fN));
    type(fN, key::End);
    type(fN, key::Backspace);
    typeText(fN, "12");
    type(fN, key::Tab);
    handled();
    // 12 was taken over into the variable but refused: the focus stays.
    EXPECT_EQ(n->value.n(), 12);
    EXPECT_TRUE(focused(fN));
    type(fN, key::Backspace);
    type(fN, key::Backspace);
    type(fN, '7');
    type(fN, key::Tab);
    handled();
    EXPECT_EQ(n->value.n(), 7);
    EXPECT_TRUE(focused(fNext));
    type(fNext, key::Tab);
    EXPECT_TRUE(focused(fMemo));
    // The letter toggle in the memo.
    voska::USESELFLVTOGGLE(true);
    typeText(fMemo, "`s`Ab");
    EXPECT_EQ(rt::ui::partOf(fMemo)->send("editBuffer").str(), "\xF0\xC2" "b");
    voska::USESELFLVTOGGLE(false);
    typeText(fMemo, "`");
    EXPECT_EQ(rt::ui::partOf(fMemo)->send("editBuffer").str(), "\xF0\xC2" "b`");
    click(dlg->okButton());
    EXPECT_EQ(memo->value.str(), "\xF0\xC2" "b`");
}

TEST_F(WGetDlgTest, EnterWithoutExitOnEnterMovesAndValidationGuardsOk) {
    open("Enter");
    auto a = cell(rt::Value("aa")), b = cell(rt::Value("bb"));
    rt::Value fA = dlg->addItem(rt::Value("A"), a);
    rt::Value fB = dlg->addItem(rt::Value("B"), b, rt::Value(),
                                block([](rt::Args& x) { return rt::Value(x[0].obj()->get("value").str() != "no"); }));
    dlg->activate(rt::Value(false), rt::Value(), rt::Value(false));
    ASSERT_TRUE(uitest::waitFor([&] { return focusIn(dlg); }));
    type(fA, key::Enter);
    EXPECT_TRUE(focused(fB));
    EXPECT_FALSE(dlg->wasDestroyed());
    click(dlg->cancelButton());

    // With validation before OK, a refusing field keeps the dialog open.
    dlg = WGetDlg::make("Validate");
    a = cell(rt::Value("aa"));
    b = cell(rt::Value("no"));
    dlg->set("lExecPostValidate", rt::Value(true));
    dlg->createDialog();
    fA = dlg->addItem(rt::Value("A"), a);
    fB = dlg->addItem(rt::Value("B"), b, rt::Value(),
                      block([](rt::Args& x) { return rt::Value(x[0].obj()->get("value").str() != "no"); }));
    runModeless();
    // Enter in a field, and OK: the field that refused takes the focus and
    // the keys, and the user mends it there.
    type(fA, key::Enter);
    EXPECT_FALSE(dlg->wasDestroyed());
    EXPECT_TRUE(focused(fB));
    click(dlg->okButton());
    EXPECT_FALSE(dlg->wasDestroyed());
    EXPECT_FALSE(dlg->accepted());
    ASSERT_TRUE(focused(fB));
    typeText(fB, "ok");
    type(fB, key::Enter);
    handled();
    EXPECT_TRUE(dlg->accepted());
    EXPECT_EQ(b->value.str(), "ok");

    // On a page behind: that page comes to the front with the field.
    open("Pages");
    dlg->addPage(rt::Value("Main"));
    dlg->addPage(rt::Value("More"));
    b = cell(rt::Value("no"));
    fA = dlg->addPageItem(1, rt::Value("A"), a);
    fB = dlg->addPageItem(2, rt::Value("B"), b, rt::Value(),
                          block([](rt::Args& x) { return rt::Value(x[0].obj()->get("value").str() != "no"); }));
    runModeless();
    type(fA, key::Enter);
    EXPECT_FALSE(dlg->wasDestroyed());
    EXPECT_FALSE(dlg->get("TabPage").arr()->items[1].obj()->get("minimized").b());
    EXPECT_TRUE(focused(fB));
    EXPECT_TRUE(inView(fB));
    type(fB, key::Esc);
    EXPECT_TRUE(dlg->wasDestroyed());
}

TEST_F(WGetDlgTest, NestedDialogsAndTheLanguage) {
    // Host programs build the dialog from the language, variables by reference.
    rt::publicCreate("cName", rt::Value("Anna      "));
    rt::publicCreate("oDlg", rt::Value());
    rt::evalText("oDlg := WGetDlg():new('Outer')");
    rt::evalText("oDlg:create()");
    rt::evalText("oDlg:addItem('Name', @cName)");
    rt::Value outer = rt::memvarGet("oDlg");
    rt::Value seenInner, seenOuter;
    rt::Ref<WGetDlg> inner;
    auto* outerDlg = dynamic_cast<WGetDlg*>(outer.obj());
    auto host = uitest::driveModal(
        [&] { return focusIn(rt::Ref<WGetDlg>(outerDlg)); },
        {[&] {
            seenOuter = voska::ACTIVEWGETOBJ();
            inner = WGetDlg::make("Inner");
            inner->createDialog();
            auto x = cell(rt::Value("x"));
            inner->addItem(rt::Value("X"), x);
            auto user = uitest::driveModal([&] { return focusIn(inner); },
                                           {[&] {
                                               seenInner = voska::ACTIVEWGETOBJ();
                                               rt::ui::testing::typeKey(rt::ui::partOf(inner->okButton()), key::Enter);
                                           }},
                                           [&] { inner->closeDialog(); });
            inner->activate();
            user->over = true;
            EXPECT_FALSE(user->gaveUp);
            // Back in the outer read: the outer dialog is active again.
            EXPECT_TRUE(voska::ACTIVEWGETOBJ().sameIdentity(outer));
            // The outer dialog is cancelled by its host.
            send(outer, "close");
        }},
        [&] { send(outer, "close"); });
    rt::Value ok = rt::evalText("oDlg:activate()");
    host->over = true;
    EXPECT_FALSE(host->gaveUp);
    EXPECT_FALSE(ok.b());
    EXPECT_TRUE(seenOuter.sameIdentity(outer));
    EXPECT_TRUE(seenInner.sameIdentity(inner->self()));
    EXPECT_TRUE(inner->accepted());
    EXPECT_TRUE(voska::ACTIVEWGETOBJ().isNil());
    EXPECT_EQ(rt::memvarGet("cName").str(), "Anna      ");

    // The small functions.
    EXPECT_EQ(rt::evalText("A2MAX({1, 5}, {3, 2})[1]").n(), 3);
    EXPECT_EQ(rt::evalText("A2MAX({1, 5}, {3, 2})[2]").n(), 5);
    rt::publicCreate("xPick", rt::Value(1));
    rt::publicCreate("oBtn", rt::evalText("XbpPushButton():new()"));
    rt::evalText("oDlg:ButtonActivate(@xPick, {|x, b| {' two ', x + 1}}, NIL, oBtn)");
    EXPECT_TRUE(voska::LASTBUTTONOBJ().sameIdentity(rt::memvarGet("oBtn")));
    EXPECT_EQ(rt::memvarGet("oBtn").obj()->get("caption").str(), "two");
    EXPECT_TRUE(rt::memvarGet("xPick").isArray());
    rt::evalText("oDlg:ButtonActivate(@xPick, {|x, b| NIL}, NIL, oBtn)");
    EXPECT_TRUE(rt::memvarGet("xPick").isArray());
}

// A variable whose value is none of the choices (a code another program
// wrote, say): the list shows no choice, and OK without a choice keeps the
// variable; a choice made with the keys is stored.
TEST_F(WGetDlgTest, ComboOverAValueNotAmongTheChoicesKeepsIt) {
    struct Case {
        const char* start;
        bool choose;
        const char* shownAtStart;
        const char* stored;
    };
    for (const Case& c : {Case{"Narva  ", false, "", "Narva  "}, Case{"Narva  ", true, "", "Riga   "},
                          Case{"Vilnius", false, "Vilnius", "Vilnius"}}) {
        SCOPED_TRACE(std::string(c.start) + (c.choose ? " chosen" : ""));
        open();
        auto name = cell(rt::Value("Anna      "));
        auto city = cell(rt::Value(c.start));
        rt::Value fName = dlg->addItem(rt::Value("Name"), name);
        rt::Value fCity = dlg->addItem(rt::Value("City"), city,
                                       rt::makeArray({rt::Value("Riga   "), rt::Value("Tallinn"), rt::Value("Vilnius")}));
        runModeless();
        EXPECT_EQ(rt::ui::partOf(fCity)->send("editBuffer").str(), c.shownAtStart);
        if (std::string(c.start) == "Narva  " && !c.choose) shot("wgetdlg_combo_no_choice.png");
        type(fName, key::Tab);
        ASSERT_TRUE(focused(fCity));
        if (c.choose) type(fCity, key::Down);
        click(dlg->okButton());
        EXPECT_TRUE(dlg->accepted());
        EXPECT_EQ(city->value.isStr() ? city->value.str() : std::string("not a text"), c.stored);
        dlg = {};
    }
}

// A combo box whose variable is shorter than its choices (a one-letter code,
// a number) still shows every choice whole beside its arrow.
TEST_F(WGetDlgTest, AComboShowsItsChoicesWholeBesideItsArrow) {
    struct Case {
        rt::Value start;
        std::vector<rt::Value> choices;
    };
    const Case cases[] = {
        {rt::Value("B"), {rt::Value("A"), rt::Value("B"), rt::Value("C")}},
        {rt::Value("R"), {rt::Value("R"), rt::Value("Daugavpils"), rt::Value("\xD0iauliai")}},
        {rt::Value(2), {rt::Value(1), rt::Value(2), rt::Value(12345)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testsupport::show(c.start));
        open();
        auto v = cell(c.start);
        rt::Value fBox = dlg->addItem(rt::Value("Code"), v, rt::makeArray(c.choices));
        runModeless();
        auto* combo = qobject_cast<QComboBox*>(widget(fBox));
        ASSERT_NE(combo, nullptr);
        QStyleOptionComboBox opt;
        opt.initFrom(combo);
        opt.editable = combo->isEditable();
        const QRect textArea = combo->style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, combo);
        for (int i = 0; i < combo->count(); ++i)
            EXPECT_LE(combo->fontMetrics().horizontalAdvance(combo->itemText(i)), textArea.width()) << i;
        EXPECT_EQ(combo->currentText().toStdString(), rt::transform(c.start, ""));
        shot("wgetdlg_combo_short.png");
        click(dlg->cancelButton());
        dlg = {};
    }
}

// A click on OK or on a check box while the field being left refuses its
// validation, silently or with a message the user answers: the focus stays
// in the field, and the click neither accepts the dialog nor ticks the box.
TEST_F(WGetDlgTest, AClickWhileTheFieldLeftRefusesDoesNothing) {
    for (bool withMessage : {false, true}) {
        SCOPED_TRACE(withMessage ? "with a message" : "silently");
        open();
        auto name = cell(rt::Value("          "));
        auto member = cell(rt::Value(false));
        int refusals = 0;
        rt::Value fName = dlg->addItem(rt::Value("Name"), name, rt::Value(), block([&](rt::Args& a) {
            rt::Value v = a[0].obj()->get("value");
            if (v.isStr() && v.sv().find_first_not_of(' ') != std::string_view::npos) return rt::Value(true);
            ++refusals;
            if (withMessage) rt::ui::msgBox("The name must not be empty", "Check");
            return rt::Value(false);
        }));
        rt::Value fMember = dlg->addItem(rt::Value("Member"), member);
        runModeless();
        ASSERT_TRUE(focused(fName));
        for (const rt::Value& target : {fMember, dlg->okButton()}) {
            std::shared_ptr<uitest::ModalDriver> box;
            if (withMessage) box = uitest::closeNextModal();
            int before = refusals;
            rt::ui::testing::focusingClick(rt::ui::partOf(target), {5, 5});
            ASSERT_TRUE(uitest::waitFor([&] { return refusals > before && !QApplication::activeModalWidget() && uitest::idle(); }));
            handled();
            EXPECT_TRUE(focused(fName));
            EXPECT_FALSE(dlg->wasDestroyed());
            EXPECT_FALSE(dlg->accepted());
            rt::Value ticked = rt::ui::partOf(fMember)->send("getData");
            EXPECT_FALSE(ticked.isLog() && ticked.b());
        }
        // With a name the same click accepts.
        typeText(fName, "Ben");
        rt::ui::testing::focusingClick(rt::ui::partOf(dlg->okButton()), {5, 5});
        ASSERT_TRUE(uitest::waitFor([&] { return dlg->wasDestroyed() && uitest::idle(); }));
        EXPECT_TRUE(dlg->accepted());
        EXPECT_EQ(name->value.str(), "Ben       ");
        EXPECT_FALSE(member->value.b());
        dlg = {};
    }
}

// The spin button shows whole numbers within its range. A number it cannot
// show (decimals, beyond the range) that the user tabs over is stored back
// as it was, on leaving the field and on OK; a number the user types over it
// is stored as shown.
TEST_F(WGetDlgTest, SpinButtonsTabbedOverKeepNumbersTheyCannotShow) {
    open("Spin");
    auto part = cell(rt::Value::num(2.5, 1));
    auto big = cell(rt::Value::num(5000000000.0, 0));
    auto low = cell(rt::Value::num(-5000000000.0, 0));
    auto stepped = cell(rt::Value::num(7.75, 2));
    rt::Value fPart = dlg->addItem(rt::Value("Part"), part, rt::Value("SPINBTN"));
    rt::Value fBig = dlg->addItem(rt::Value("Big"), big, rt::Value("SPINBTN"));
    rt::Value fLow = dlg->addItem(rt::Value("Low"), low, rt::Value("SPINBTN"));
    rt::Value fStepped = dlg->addItem(rt::Value("Stepped"), stepped, rt::Value("SPINBTN"));
    runModeless();
    ASSERT_TRUE(focused(fPart));
    for (const rt::Value& f : {fPart, fBig, fLow}) type(f, key::Tab);
    ASSERT_TRUE(focused(fStepped));
    EXPECT_EQ(testsupport::show(part->value), "2.5");
    EXPECT_EQ(big->value.n(), 5000000000.0);
    EXPECT_EQ(low->value.n(), -5000000000.0);
    type(fStepped, key::End);
    type(fStepped, key::Backspace);
    type(fStepped, '8');
    click(dlg->okButton());
    EXPECT_TRUE(dlg->accepted());
    EXPECT_EQ(testsupport::show(part->value), "2.5");
    EXPECT_EQ(big->value.n(), 5000000000.0);
    EXPECT_EQ(low->value.n(), -5000000000.0);
    EXPECT_EQ(testsupport::show(stepped->value), "8");
}

// F3 and a word typed at once: the pick list the key opens is a dialog of
// its own, and the word and the Enter after it are that dialog's input, not
// the field's behind it (an Enter there would accept the dialog below).
TEST_F(WGetDlgTest, KeysTypedAheadIntoAPickDialogTheListKeyOpens) {
    open("Customer");
    auto name = cell(rt::Value("Anna      "));
    rt::Ref<WGetDlg> pick;
    bool picked = false;
    rt::Value list = block([&](rt::Args&) {
        pick = WGetDlg::make("Pick");
        pick->createDialog();
        auto word = cell(rt::Value("          "));
        pick->addItem(rt::Value("Find"), word);
        picked = pick->activate();
        return picked ? word->value : rt::Value();
    });
    rt::Value f = dlg->addItem(rt::Value("Name"), name, rt::Value(), rt::Value(), rt::Value(), false, list);
    rt::Ref<WGetDlg> outer = dlg;
    auto user = uitest::driveSteps({{[&] { return focusIn(outer); },
                                     [&] {
                                         // Each key reaches the field at once; none is handled
                                         // before the last one is in.
                                         for (int k : {key::F1 + 2, int('Z'), int('e'), int('d'), key::Enter})
                                             rt::ui::testing::typeKey(rt::ui::partOf(f), k);
                                     }},
                                    {[&] { return pick && pick->wasDestroyed() && uitest::idle(); },
                                     [&] { rt::ui::testing::typeKey(rt::ui::partOf(f), key::Esc); }}},
                                   [&] {
                                       std::printf("DBG pick=%d destroyed=%d focusIn=%d idle=%d focus=%s\n", bool(pick), pick ? pick->wasDestroyed() : -1, focusIn(outer), uitest::idle(), rt::ui::partOf(rt::ui::appFocus()) ? rt::ui::appFocus().obj()->cls()->name().c_str() : "none");
                                       if (pick && !pick->wasDestroyed()) pick->closeDialog();
                                       outer->closeDialog();
                                   });
    bool ok = dlg->activate();
    user->over = true;
    EXPECT_FALSE(user->gaveUp);
    EXPECT_TRUE(picked);
    EXPECT_FALSE(ok);  // Esc closed it; the Enter was the pick dialog's
    EXPECT_EQ(name->value.str(), "Zed       ");
}

// A combo box of many choices (a code list from a table) opens its list
// below the box, as the layout leaves room for, on the variable's choice;
// a choice made in the open list with the keys is stored.
TEST_F(WGetDlgTest, ALongChoiceListDropsBelowTheBoxOnTheChoiceHeld) {
    open();
    std::vector<rt::Value> texts;
    for (int i = 1; i <= 5000; ++i) texts.emplace_back("Code " + std::to_string(10000 + i));
    auto name = cell(rt::Value("Anna      "));
    auto code = cell(rt::Value("Code 13000"));
    rt::Value fName = dlg->addItem(rt::Value("Name"), name);
    rt::Value fCode = dlg->addItem(rt::Value("Code"), code, rt::makeArray(texts));
    runModeless();
    auto* box = dynamic_cast<rt::ui::ComboBox*>(rt::ui::partOf(fCode));
    EXPECT_EQ(box->send("editBuffer").str(), "Code 13000");
    type(fName, key::Tab);
    ASSERT_TRUE(focused(fCode));
    type(fCode, key::F4);
    ASSERT_TRUE(uitest::waitFor([&] { return box->popupShown() && uitest::idle(); }));
    auto* combo = qobject_cast<QComboBox*>(widget(fCode));
    QAbstractItemView* list = combo->view();
    EXPECT_GE(list->window()->geometry().top(), combo->mapToGlobal(QPoint(0, combo->height() - 1)).y());
    EXPECT_LE(list->window()->height(), 20 * combo->height());
    EXPECT_EQ(list->currentIndex().row(), 2999);
    EXPECT_TRUE(list->viewport()->rect().contains(list->visualRect(list->currentIndex())));
    type(fCode, key::Down);
    type(fCode, key::Enter);
    ASSERT_TRUE(uitest::waitFor([&] { return !box->popupShown() && uitest::idle(); }));
    EXPECT_EQ(box->send("editBuffer").str(), "Code 13001");
    click(dlg->okButton());
    EXPECT_TRUE(dlg->accepted());
    EXPECT_EQ(code->value.str(), "Code 13001");
}

// A record dialog of a table with many fields is higher than the screen: it
// keeps within the screen with OK and Cancel in reach, and its items scroll
// in their frame: the field Tab reaches is in view, the scroll bar scrolls, and
// what is typed in the last field is stored by OK.
TEST_F(WGetDlgTest, ADialogHigherThanTheScreenScrollsItsItems) {
    open("Record");
    std::vector<rt::Ref<rt::VarCell>> vars;
    std::vector<rt::Value> fields;
    auto memo = cell(rt::Value("note"));
    auto paid = cell(rt::Value(false));
    for (int i = 0; i < 60; ++i) {
        vars.push_back(cell(rt::Value("value " + std::to_string(i) + "   ")));
        fields.push_back(dlg->addItem(rt::Value("Field " + std::to_string(i)), vars.back()));
        if (i == 30) dlg->addItem(rt::Value("Notes"), memo, rt::Value("@M 3"));
        if (i == 40) dlg->addItem(rt::Value("Paid"), paid);
    }
    runModeless();
    shot("wgetdlg_higher_than_screen.png");
    withinTheScreen();
    EXPECT_TRUE(focused(fields.front()));
    EXPECT_TRUE(inView(fields.front()));
    EXPECT_FALSE(inView(fields.back()));
    // The scroll bar brings the lower ones up.
    QWidget* first = widget(fields.front());
    int firstY = first->mapTo(first->window(), QPoint()).y();
    ASSERT_TRUE(rt::ui::testing::clickScrollBar(dlg.get(), true));
    handled();
    EXPECT_LT(first->mapTo(first->window(), QPoint()).y(), firstY);
    // Tab through every item: each one is in view when it has the focus.
    rt::Value current = fields.front();
    for (std::size_t step = 0; step < fields.size() + 1 && !current.sameIdentity(fields.back()); ++step) {
        type(current, key::Tab);
        current = rt::ui::appFocus();
        ASSERT_TRUE(inView(current)) << step;
    }
    ASSERT_TRUE(focused(fields.back()));
    typeText(fields.back(), "last");
    click(dlg->okButton());
    EXPECT_TRUE(dlg->accepted());
    EXPECT_EQ(vars.back()->value.str().substr(0, 4), "last");
    EXPECT_EQ(vars.front()->value.str(), "value 0   ");
}

// A dialog whose pages hold more items than the screen does the same: each
// page scrolls its items below the tabs, Tab brings each one into view, and
// the fields of a page brought to front by its tab take the typing.
TEST_F(WGetDlgTest, PagesHigherThanTheScreenScrollTheirItems) {
    open("Paged");
    dlg->addPage(rt::Value("One"));
    dlg->addPage(rt::Value("Two"));
    std::vector<rt::Ref<rt::VarCell>> vars;
    std::vector<rt::Value> fields;
    for (int i = 0; i < 60; ++i) {
        vars.push_back(cell(rt::Value("value " + std::to_string(i) + "   ")));
        fields.push_back(dlg->addPageItem(i < 57 ? 1 : 2, rt::Value("Field " + std::to_string(i)), vars.back()));
    }
    runModeless();
    shot("wgetdlg_pages_higher_than_screen.png");
    withinTheScreen();
    EXPECT_TRUE(focused(fields.front()));
    EXPECT_TRUE(inView(fields.front()));
    EXPECT_FALSE(inView(fields[56]));
    EXPECT_TRUE(scrollBarBeside(fields.front()));
    rt::Value current = fields.front();
    for (std::size_t step = 0; step < 60 && !current.sameIdentity(fields[56]); ++step) {
        type(current, key::Tab);
        current = rt::ui::appFocus();
        ASSERT_TRUE(inView(current)) << step;
    }
    ASSERT_TRUE(focused(fields[56]));
    typeText(fields[56], "last");
    // The second page's tab, where the window finds it, and its short list.
    std::vector<rt::Value> pages = dlg->get("TabPage").arr()->items;
    Point at = posOf(pages[1]);
    Size ps = sizeOf(pages[1]);
    rt::ui::testing::focusingClick(rt::ui::partOf(dlg->drawingAreaValue()), {at.x + ps.w * 30 / 100, at.y + ps.h - 6});
    handled();
    ASSERT_TRUE(focused(fields[57]));
    EXPECT_TRUE(inView(fields[57]));
    EXPECT_TRUE(inView(fields[59]));
    // Its three items fit: no scroll bar beside them, as the first page has.
    EXPECT_FALSE(scrollBarBeside(fields[57]));
    typeText(fields[57], "next");
    shot("wgetdlg_pages_higher_second.png");
    click(dlg->okButton());
    EXPECT_TRUE(dlg->accepted());
    EXPECT_EQ(vars[56]->value.str().substr(0, 4), "last");
    EXPECT_EQ(vars[57]->value.str().substr(0, 4), "next");
    EXPECT_EQ(vars.front()->value.str(), "value 0   ");
}

// A block of the caller's that fails while the dialog runs (a validation
// naming a variable the program lacks) ends the dialog as Cancel does: the
// error reaches the caller, and the window the dialog disabled takes the
// user's input again, with no dialog left standing over it.
TEST_F(WGetDlgTest, AnErrorInAnItemsBlockEndsTheDialogAsCancel) {
    rt::Value owner = dialog({300, 200}, "Owner");
    rt::Value before = rt::ui::setAppWindow(owner);
    open("Failing");
    ASSERT_FALSE(rt::ui::partOf(owner)->isEnabled());
    auto name = cell(rt::Value("Anna      "));
    rt::Value fName = dlg->addItem(rt::Value("Name"), name, rt::Value(), rt::compileBlock("{|o| NOSUCHVAR > 0}"));
    dlg->addItem(rt::Value("City"), cell(rt::Value("Riga      ")));
    auto drive = uitest::driveModal([&] { return focusIn(dlg); },
                                    {[&] {
                                        rt::ui::testing::typeKey(rt::ui::partOf(fName), 'B');
                                        rt::ui::testing::typeKey(rt::ui::partOf(fName), key::Tab);
                                    }},
                                    [&] { dlg->closeDialog(); });
    std::string error;
    bool ran = rt::guarded([&] { dlg->activate(); }, [&](const rt::Value& e) {
        error = e.isObject() ? e.obj()->get("description").str() : std::string();
    });
    drive->over = true;
    EXPECT_FALSE(drive->gaveUp);
    EXPECT_FALSE(ran);
    EXPECT_FALSE(error.empty());
    EXPECT_TRUE(dlg->wasDestroyed());
    EXPECT_FALSE(dlg->accepted());
    EXPECT_TRUE(rt::ui::partOf(owner)->isEnabled());
    EXPECT_TRUE(voska::ACTIVEWGETOBJ().isNil());
    rt::ui::setAppWindow(before);
}

// A text pasted into a memo with letters its code page lacks is not taken:
// it showed in the memo and was stored as question marks. A Latvian one is.
TEST_F(WGetDlgTest, AMemoTakesNoPastedLettersItsCodePageLacks) {
    for (const char* text : {"Привет", "Rīga", "Ok \xF0\x9F\x99\x82"}) {
        SCOPED_TRACE(text);
        open();
        auto memo = cell(rt::Value("note"));
        rt::Value fMemo = dlg->addItem(rt::Value("Notes"), memo, rt::Value("@M 3"));
        runModeless();
        focus(fMemo);
        QApplication::clipboard()->setText(QString::fromUtf8(text));
        type(fMemo, 22);  // Ctrl+V
        click(dlg->okButton());
        ASSERT_TRUE(dlg->accepted());
        EXPECT_EQ(memo->value.str(), std::string(text) == "Rīga" ? "R\xEEganote" : "note");
    }
}

// A memo another program wrote with its own line ends (a bare LF, a lone CR)
// comes back from OK byte for byte when the user left it as it was; typed
// into, it is stored as typed.
TEST_F(WGetDlgTest, AMemoLeftAsItWasKeepsItsLineEnds) {
    for (const char* text : {"first\nsecond", "first\rsecond", "first\r\nsecond\n"}) {
        SCOPED_TRACE(text);
        for (bool typed : {false, true}) {
            open();
            auto name = cell(rt::Value("Anna      "));
            auto memo = cell(rt::Value(text));
            rt::Value fName = dlg->addItem(rt::Value("Name"), name);
            rt::Value fMemo = dlg->addItem(rt::Value("Notes"), memo, rt::Value("@M 3"));
            runModeless();
            typeText(fName, "B");
            if (typed) {
                focus(fMemo);
                type(fMemo, key::Ctrl + key::Home);
                typeText(fMemo, "X");
            }
            click(dlg->okButton());
            ASSERT_TRUE(dlg->accepted());
            EXPECT_EQ(name->value.str(), "Bnna      ");
            if (typed) EXPECT_EQ(memo->value.str().substr(0, 6), "Xfirst");
            else EXPECT_EQ(memo->value.str(), text);
        }
    }
}
// Tab and Shift+Tab follow the dialog's parts as they were made: the
// push-button items, which the layout creates last, come after every other
// field, with and without pages; Up and Down move between the fields in a
// spin button too, while Page Up and Page Down change its value.
TEST_F(WGetDlgTest, TabReachesPushButtonItemsLastAndArrowsMoveOutOfASpinButton) {
    for (bool pages : {false, true}) {
        SCOPED_TRACE(pages ? "pages" : "plain");
        open("Order");
        if (pages) dlg->addPage(rt::Value("Main"));
        auto a = cell(rt::Value("abc       ")), n = cell(rt::Value(5)), choice = cell(rt::Value("one")),
             b = cell(rt::Value("x"));
        auto add = [&](const char* caption, rt::Ref<rt::VarCell> var, rt::Value picture = {}, rt::Value list = {},
                       rt::Value disp = {}) {
            return pages ? dlg->addPageItem(1, rt::Value(caption), var, picture, {}, {}, false, list, disp)
                         : dlg->addItem(rt::Value(caption), var, picture, {}, {}, false, list, disp);
        };
        rt::Value fA = add("A", a);
        rt::Value fN = add("N", n, rt::Value("SPINBTN"));
        rt::Value fBtn = add("Choice", choice, {}, block([](rt::Args&) { return rt::Value("two"); }),
                             block([](rt::Args& x) { return x.count() && x[0].isStr() ? x[0] : rt::Value("one"); }));
        rt::Value fB = add("B", b);
        runModeless();
        const std::vector<std::pair<const char*, rt::Value>> names = {
            {"A", fA}, {"N", fN}, {"Choice", fBtn}, {"B", fB}, {"OK", dlg->okButton()}, {"Cancel", dlg->cancelButton()}};
        auto at = [&] {
            for (const auto& [name, part] : names)
                if (focused(part)) return std::string(name);
            return std::string("?");
        };
        auto walk = [&](int k, int steps) {
            std::string seen = at();
            for (int i = 0; i < steps; ++i) {
                type(rt::ui::appFocus(), k);
                seen += " " + at();
            }
            return seen;
        };
        EXPECT_EQ(walk(key::Tab, 6), "A N B Choice OK Cancel A");
        EXPECT_EQ(walk(key::ShiftTab, 6), "A Cancel OK Choice B N A");
        type(fA, key::Down);
        ASSERT_TRUE(focused(fN));
        type(fN, key::PgUp);
        EXPECT_EQ(rt::ui::partOf(fN)->send("getData").n(), 15);
        type(fN, key::Down);
        EXPECT_TRUE(focused(fB));
        type(fB, key::Down);
        EXPECT_TRUE(focused(fBtn));
        type(fBtn, key::Up);
        EXPECT_TRUE(focused(fB));
        type(fB, key::Up);
        type(fN, key::Up);
        EXPECT_TRUE(focused(fA));
        click(dlg->cancelButton());
        ASSERT_TRUE(uitest::waitFor([&] { return dlg->wasDestroyed(); }));
    }
}

// A host that passes an argument of the wrong type to addItem (the choices
// where the list block belongs) meets the argument error when it adds the
// item, naming the argument and what it takes; the dialog gets no item from
// it. The list block given that way drew a "..." button whose click ended
// the program in the user's hands.
TEST_F(WGetDlgTest, AWrongItemArgumentIsAnErrorWhereItIsPassed) {
    open();
    rt::publicCreate("oDlg", dlg->self());
    rt::publicCreate("cCity", rt::Value("Riga      "));
    rt::publicCreate("xPick", rt::Value());
    rt::evalText("xPick := {'Riga', {|v| v}, 'choose'}");
    const struct {
        const char* call;
        const char* says;
    } cases[] = {
        {"oDlg:addItem('City', @cCity, NIL, NIL, NIL, NIL, {'Riga', 'Tallinn'})",
         "bList takes a code block or NIL, not an array"},
        {"oDlg:addItem('City', @cCity, NIL, 'ok')", "bPost takes a code block or NIL, not a text"},
        {"oDlg:addItem('City', @cCity, NIL, NIL, .T.)", "bPre takes a code block or NIL, not a logical"},
        {"oDlg:addItem('City', @cCity, NIL, NIL, NIL, 'no')", "lUnreadable takes a logical or NIL, not a text"},
        {"oDlg:addItem('City', @cCity, NIL, NIL, NIL, NIL, NIL, {'Riga'})", "bDisp takes a code block or NIL"},
        {"oDlg:addItem('City', @cCity, NIL, NIL, NIL, NIL, NIL, NIL, 1)", "lEditable takes a logical or NIL"},
        {"oDlg:addItem('City', @cCity, 12)", "xPicture takes a text, an array of choices, a logical or NIL"},
        {"oDlg:addItem(1, @cCity)", "cCaption takes a text, not a number"},
        {"oDlg:addItem('Pick', @xPick)", "the action block of a push-button item takes a code block or NIL"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.call);
        rt::ErrorInfo got;
        EXPECT_FALSE(rt::guarded([&] { rt::evalText(c.call); }, [&](const rt::Value& e) { got = rt::errorInfoOf(e); }));
        EXPECT_EQ(got.genCode, rt::EG_ARG);
        EXPECT_EQ(got.operation, "addItem");
        EXPECT_NE(got.description.find(c.says), std::string::npos) << got.description;
        EXPECT_TRUE(dlg->items().empty());
    }
    // A C++ host's empty variable reference: the same error, naming the
    // variable, where it ended the program.
    rt::ErrorInfo empty;
    EXPECT_FALSE(rt::guarded([&] { dlg->addItem(rt::Value("Name"), rt::Ref<rt::RefTarget>()); },
                             [&](const rt::Value& e) { empty = rt::errorInfoOf(e); }));
    EXPECT_EQ(empty.genCode, rt::EG_ARG);
    EXPECT_EQ(empty.operation, "addItem");
    EXPECT_NE(empty.description.find("xVar takes a variable"), std::string::npos) << empty.description;
    EXPECT_TRUE(dlg->items().empty());
    // On a page the error names addPageItem.
    dlg->addPage(rt::Value("First"));
    rt::ErrorInfo page;
    rt::guarded([] { rt::evalText("oDlg:addPageItem(1, 'City', @cCity, NIL, NIL, NIL, NIL, {'Riga'})"); },
                [&](const rt::Value& e) { page = rt::errorInfoOf(e); });
    EXPECT_EQ(page.operation, "addPageItem");
    EXPECT_NE(page.description.find("bList"), std::string::npos) << page.description;
    rt::guarded([&] { dlg->addPageItem(1, rt::Value("Name"), rt::Ref<rt::RefTarget>()); },
                [&](const rt::Value& e) { page = rt::errorInfoOf(e); });
    EXPECT_EQ(page.operation, "addPageItem");
    EXPECT_NE(page.description.find("xVar"), std::string::npos) << page.description;
    EXPECT_TRUE(dlg->pageItems(1).empty());

    // Right arguments make their items, and the dialog runs with them.
    dlg->destroy();
    open();
    rt::memvarSet("oDlg", dlg->self());
    rt::Value combo = rt::evalText("oDlg:addItem('City', @cCity, {'Riga', 'Tallinn'}, {|o| .T.}, NIL, .F., NIL, NIL, .T.)");
    rt::Value field = rt::evalText("oDlg:addItem('Town', @cCity, NIL, NIL, NIL, NIL, {|| NIL})");
    EXPECT_NE(dynamic_cast<voska::WGetComboBox*>(rt::ui::partOf(combo)), nullptr);
    EXPECT_EQ(dlg->items().size(), 2u);
    runModeless();
    EXPECT_TRUE(focused(combo));
    EXPECT_TRUE(inView(field));
    click(dlg->okButton());
    handled();
    EXPECT_TRUE(dlg->wasDestroyed());
    EXPECT_TRUE(dlg->accepted());
}
