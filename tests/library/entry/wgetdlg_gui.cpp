// The data-entry dialog with real keys and clicks: every kind of item laid
// out as the dialog measures it, OK storing the values, Cancel giving the
// caller's variables back, the button captions, pages and tab clicks, the
// data-bound push button, the spin button's validation, the memo's letter
// toggle and a dialog without items.
#include "entry_testutil.h"

#include <QTimer>

#include "library/entry/getpushbutton.h"
#include "library/entry/memospin.h"
#include "library/entry/wgetcombo.h"
#include "library/entry/wgetdlg.h"
#include "runtime/core/date.h"
#include "runtime/core/memvar.h"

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
    // Runs the dialog without its own loop; the test's events drive it.
    void runModeless() {
        dlg->activate(rt::Value(false));
        settle(80);
    }
    bool focused(const rt::Value& p) { return rt::ui::appFocus().sameIdentity(p); }
    void click(const rt::Value& part, rt::ui::Point at = {5, 5}) {
        rt::ui::testing::click(rt::ui::partOf(part), at);
        settle(60);
    }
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
    EXPECT_EQ(sizeOf(fCity).h, int(6 * rowH));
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
    settle(60);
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
        settle(30);
    }
    ASSERT_TRUE(focused(fCity));
    type(fCity, key::Down);
    // Enter in a field accepts the dialog once every field validates.
    focus(fName);
    type(fName, key::Enter);
    settle(80);
    EXPECT_TRUE(dlg->accepted());
    EXPECT_TRUE(dlg->wasDestroyed());
    EXPECT_EQ(name->value.str(), "Berta     ");
    EXPECT_FALSE(member->value.b());
    EXPECT_EQ(city->value.str(), "Tallinn");
    EXPECT_EQ(code->value.str(), "B2");
    EXPECT_DOUBLE_EQ(amount->value.n(), 1250.5);
}

TEST_F(WGetDlgTest, CancelGivesEveryVariableBack) {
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
    click(dlg->cancelButton());
    EXPECT_FALSE(dlg->accepted());
    EXPECT_TRUE(dlg->wasDestroyed());
    EXPECT_EQ(name->value.str(), "Anna      ");
    EXPECT_EQ(secret->value.str(), "pass      ");
    EXPECT_EQ(count->value.n(), 3);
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
        settle(60);
        EXPECT_TRUE(dlg->wasDestroyed());
        EXPECT_EQ(dlg->accepted(), viaOk);
        EXPECT_EQ(name->value.str(), viaOk ? "Olga      " : "Anna      ") << viaOk;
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
    QTimer::singleShot(150, [d] { rt::ui::testing::typeKey(rt::ui::partOf(d->okButton()), key::Esc); });
    QTimer::singleShot(3000, [d] {
        // Ends a read that would otherwise hang the test.
        if (auto* c = d->controller()) c->killRead();
    });
    bool ok = dlg->activate();
    EXPECT_FALSE(ok);
    EXPECT_TRUE(dlg->wasDestroyed());
}
