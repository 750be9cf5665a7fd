// A form on a real X server under a window manager (openbox), with the
// user's clicks and keys through the server: the focus as the window
// manager moves it between windows.
#include <QScreen>
#include <cstdlib>

#include "entry_testutil.h"
#include "library/entry/wgetdlg.h"
#include "runtime/core/date.h"
#include "runtime/core/memvar.h"
#include "tests/support/wm_user.h"
#include "tests/support/xserver.h"

using namespace entrytest;

namespace {

[[maybe_unused]] const auto* g_server = ::testing::AddGlobalTestEnvironment(new testsupport::XServer);

void xdotool(const std::string& args) { ASSERT_EQ(std::system(("xdotool " + args).c_str()), 0) << args; }
// A point of a widget on the screen, where the window is now.
QPoint at(QWidget* w, QPoint p) { return w->mapToGlobal(p); }
// The user clicks at a point of the widget; the window is placed first, as
// a click before that lands on what lay under it.
void userClick(QWidget* w, QPoint p) {
    ASSERT_TRUE(uitest::waitFor([&] { return testsupport::placed(w->window()); }, 20000));
    ASSERT_TRUE(testsupport::userClick(at(w, p)));
}

class FormOnScreenTest : public EntryTest {
protected:
    void SetUp() override {
        if (!testsupport::XServer::running()) GTEST_SKIP() << "no Xvfb";
        for (const char* prog : {"openbox", "xdotool"}) ASSERT_TRUE(testsupport::onPath(prog)) << "scripts/setup installs " << prog;
        EntryTest::SetUp();
    }
    void TearDown() override {
        if (ctl && !ctl->destroyed()) ctl->destroy();
        EntryTest::TearDown();
    }
    // Every event the server and the window manager send for what the user
    // did is handled.
    static void settled() {
        for (int i = 0; i < 10; ++i) uitest::waitFor([] { return false; }, 30);
        ASSERT_TRUE(uitest::handled());
    }
    rt::Ref<voska::XbpGetController> ctl;
};

}  // namespace

// A click into a field of a form whose window the user left puts the focus
// in that field: what is typed next goes there, not into the field the form
// had before. Leaving that field validates it as any move does: a refused
// value keeps the focus in it.
TEST_F(FormOnScreenTest, AClickIntoAFieldOfAnotherWindowPutsTheFocusThere) {
    for (bool refused : {false, true}) {
        SCOPED_TRACE(refused ? "the field left refuses" : "the field left accepts");
        // Side by side: the click meant for the other window must not land
        // on the form. Each is made where it stays: a window moved right
        // after it is made can lose that move to the window manager on a
        // loaded machine, and the clicks then miss it.
        rt::Value other = dialog({300, 200}, "Other", {20, 400});
        rt::Value form = dialog({360, 200}, "Form", {420, 400});
        Var a(rt::Value("aaaa      ")), b(rt::Value(refused ? "          " : "bbbb      ")), c(rt::Value("cccc      "));
        rt::Value fA = addField(form, {10, 130}, a), fB = addField(form, {10, 90}, b), fC = addField(form, {10, 50}, c);
        int refusals = 0;
        fB.obj()->set("postBlock", rt::makeBlock([&](rt::Args& x) {
            bool blank = x[0].obj()->get("value").str().find_first_not_of(' ') == std::string::npos;
            refusals += blank;
            return rt::Value(!blank);
        }));
        ctl = voska::XbpGetController::make(form);
        ctl->create();
        ctl->read(rt::Value(2), rt::Value(false));
        QWidget* formWindow = widget(form);
        ASSERT_TRUE(uitest::waitFor([&] { return formWindow->isActiveWindow() && uitest::idle(); }, 20000));
        settled();
        settled();
        ASSERT_TRUE(rt::ui::appFocus().sameIdentity(fB));
        // The user goes to the other window, then clicks into C.
        QWidget* otherWindow = widget(other);
        ASSERT_TRUE(testsupport::clickUntilActive(otherWindow, [&] { return at(otherWindow, {150, 100}); }));
        settled();
        QWidget* cField = widget(fC);
        ASSERT_TRUE(testsupport::clickUntilActive(formWindow, [&] { return at(cField, {10, 10}); }));
        settled();
        xdotool("type Q");
        settled();
        if (refused) {
            EXPECT_GE(refusals, 1);
            EXPECT_TRUE(rt::ui::appFocus().sameIdentity(fB));
            EXPECT_EQ(field(fC).text(), "cccc      ");
            EXPECT_EQ(field(fB).text(), "Q         ");  // the whole refused text was marked
        } else {
            EXPECT_TRUE(rt::ui::appFocus().sameIdentity(fC));
            EXPECT_NE(field(fC).text().find('Q'), std::string::npos);
            EXPECT_EQ(field(fB).text(), "bbbb      ");
        }
        ctl->destroy();
        for (auto& d : dialogs) send(d, "destroy");
        dialogs.clear();
        settled();
    }
}

// A data-entry dialog higher than the screen, framed by the window manager:
// the whole window with its title bar is on the screen, the wheel rolled
// over the items scrolls them, and a click on OK stores what was typed.
TEST_F(FormOnScreenTest, ADialogHigherThanTheScreenStaysOnItAndScrolls) {
    rt::publicCreate("StdDlgFntSize", rt::Value(8));
    rt::publicCreate("StdDlgFntName", rt::Value("Arial"));
    rt::publicCreate("StdBrwsFntName", rt::Value("Arial"));
    rt::Ref<voska::WGetDlg> dlg = voska::WGetDlg::make("Record");
    dlg->createDialog();
    std::vector<rt::Ref<rt::VarCell>> vars;
    std::vector<rt::Value> fields;
    for (int i = 0; i < 120; ++i) {
        vars.push_back(rt::make<rt::VarCell>(rt::Value("value " + std::to_string(i) + "   ")));
        fields.push_back(dlg->addItem(rt::Value("Field " + std::to_string(i)), vars.back()));
    }
    dlg->activate(rt::Value(false));
    QWidget* window = widget(dlg->self());
    ASSERT_TRUE(uitest::waitFor([&] { return window->isActiveWindow() && uitest::idle(); }, 20000));
    settled();
    settled();
    QRect screen = window->screen()->geometry();
    EXPECT_TRUE(screen.contains(window->frameGeometry())) << window->frameGeometry().y() << " "
                                                          << window->frameGeometry().height();
    QWidget* ok = widget(dlg->okButton());
    EXPECT_TRUE(screen.contains(QRect(ok->mapToGlobal(QPoint()), ok->size())));
    QWidget* first = widget(fields.front());
    int firstY = first->mapToGlobal(QPoint()).y();
    userClick(widget(fields[2]), {5, 5});
    settled();
    xdotool("click --repeat 3 5");
    settled();
    EXPECT_LT(first->mapToGlobal(QPoint()).y(), firstY);
    xdotool("type Q");
    settled();
    userClick(ok, {10, 10});
    settled();
    EXPECT_TRUE(dlg->accepted());
    EXPECT_EQ(vars[2]->value.str().substr(0, 1), "Q");
    if (!dlg->wasDestroyed()) dlg->destroy();
    settled();
}

// The user's keys through the server after a choice in the data-entry
// dialog's combo list: the control that shows the focus is the one the next
// key acts on, and Tab goes on through every control in order.
TEST_F(FormOnScreenTest, AfterAChoiceInAComboListTheKeysGoWhereTheFocusShows) {
    rt::publicCreate("StdDlgFntSize", rt::Value(8));
    rt::publicCreate("StdDlgFntName", rt::Value("Arial"));
    rt::publicCreate("StdBrwsFntName", rt::Value("Arial"));
    rt::Ref<voska::WGetDlg> dlg = voska::WGetDlg::make("Client");
    dlg->createDialog();
    auto var = [](rt::Value v) { return rt::make<rt::VarCell>(std::move(v)); };
    auto name = var(rt::Value("Anna      ")), amount = var(rt::Value::num(10, 2));
    auto born = var(rt::Value::date(rt::storageToDate("19800229")));
    auto city = var(rt::Value("Riga   ")), member = var(rt::Value(false));
    int picks = 0;
    auto code = var(rt::makeArray({rt::Value("A1"), rt::makeBlock([](rt::Args& a) { return a[0]; }),
                                   rt::makeBlock([&](rt::Args&) { ++picks; return rt::Value("B2"); })}));
    const std::vector<std::pair<const char*, rt::Value>> names = {
        {"name", dlg->addItem(rt::Value("Name"), name)},
        {"amount", dlg->addItem(rt::Value("Amount"), amount, rt::Value("99,999.99"))},
        {"born", dlg->addItem(rt::Value("Born"), born)},
        {"city", dlg->addItem(rt::Value("City"), city,
                              rt::makeArray({rt::Value("Riga   "), rt::Value("Tallinn"), rt::Value("Vilnius"),
                                             rt::Value("Kaunas "), rt::Value("Narva  ")}))},
        {"member", dlg->addItem(rt::Value("Member"), member)},
        {"code", dlg->addItem(rt::Value("Code"), code)},
        {"OK", dlg->okButton()},
        {"Cancel", dlg->cancelButton()}};
    dlg->activate(rt::Value(false));
    QWidget* window = widget(dlg->self());
    ASSERT_TRUE(uitest::waitFor([&] { return window->isActiveWindow() && uitest::idle(); }, 20000));
    settled();
    // The control whose widget has the keyboard focus, which shows it.
    auto shown = [&] {
        QWidget* f = QApplication::focusWidget();
        rt::ui::Part* p = f && f->window()->isActiveWindow() ? rt::ui::partOfWidget(f) : nullptr;
        for (const auto& [n, part] : names)
            for (rt::ui::Part* up = p; up; up = up->parentPart())
                if (up == rt::ui::partOf(part)) return std::string(n);
        return std::string("?");
    };
    auto keys = [&](const std::string& k) {
        xdotool("key --delay 50 " + k);
        settled();
    };
    // As fast as the user types: the list opens while the keys after
    // Alt+Down wait.
    keys("Tab Tab Tab alt+Down Down Down Down Return Tab space Tab");
    EXPECT_EQ(shown(), "code");
    EXPECT_EQ(picks, 0);
    std::string seen = shown();
    for (int i = 0; i < 4; ++i) {
        keys("Tab");
        seen += " " + shown();
    }
    EXPECT_EQ(seen, "code OK Cancel name amount");
    keys("shift+Tab shift+Tab shift+Tab");
    EXPECT_EQ(shown(), "OK");
    keys("space");
    EXPECT_EQ(picks, 0);
    ASSERT_TRUE(uitest::waitFor([&] { return dlg->wasDestroyed(); }, 5000));
    EXPECT_TRUE(dlg->accepted());
    EXPECT_TRUE(member->value.b());
    EXPECT_EQ(city->value.str(), "Kaunas ");
    if (!dlg->wasDestroyed()) dlg->destroy();
    settled();
}

// A modal data-entry dialog opened from one window disables the program's
// main window while it is up. After OK the keys go to the field the user
// left for the dialog, and when the user returns to the main window its keys
// go to the field that had them there, not to its first control.
TEST_F(FormOnScreenTest, AfterAModalDialogEachWindowGivesTheKeysToTheFieldThatHadThem) {
    rt::Value main = dialog({360, 200}, "Main", {20, 400});
    rt::Value work = dialog({360, 200}, "Work", {420, 400});
    auto edit = [](const rt::Value& window, int y, const char* text) {
        rt::Value e = rt::newObject(rt::ui::Sle::classDesc(), {send(window, "drawingArea"), rt::Value(),
                                                             rt::makeArray({10, y}), rt::makeArray({200, 24})});
        send(e, "create");
        dynamic_cast<rt::ui::Sle&>(*e.obj()).setText(text);
        return e;
    };
    auto text = [](const rt::Value& e) { return dynamic_cast<rt::ui::Sle&>(*e.obj()).text(); };
    rt::Value fM1 = edit(main, 130, "main one"), fM2 = edit(main, 90, "main two");
    rt::Value fW2 = edit(work, 90, "work two");
    rt::Value appWindowBefore = rt::ui::setAppWindow(main);
    struct Restore {
        rt::Value w;
        ~Restore() { rt::ui::setAppWindow(w); }
    } restore{appWindowBefore};
    // The user works in the main window's second field, then in the other
    // window's second field.
    QWidget* mainWindow = widget(main);
    ASSERT_TRUE(testsupport::clickUntilActive(mainWindow, [&] { return at(widget(fM2), {10, 10}); }));
    settled();
    ASSERT_TRUE(rt::ui::appFocus().sameIdentity(fM2));
    QWidget* workWindow = widget(work);
    ASSERT_TRUE(testsupport::clickUntilActive(workWindow, [&] { return at(widget(fW2), {10, 10}); }));
    settled();
    ASSERT_TRUE(rt::ui::appFocus().sameIdentity(fW2));

    rt::Ref<voska::WGetDlg> dlg = voska::WGetDlg::make("Record");
    dlg->createDialog();
    auto edited = rt::make<rt::VarCell>(rt::Value("          "));
    dlg->addItem(rt::Value("Name"), edited);
    EXPECT_FALSE(rt::ui::partOf(main)->isEnabled());
    auto user = uitest::driveModal(
        [&] {
            QWidget* w = widget(dlg->self());
            return w && w->isActiveWindow() && uitest::idle();
        },
        {[] { xdotool("type Q"); }, [] { xdotool("key Return"); }},
        [&] {
            if (auto* c = dlg->controller()) c->killRead();
        },
        30000);
    const bool ok = dlg->activate();
    user->end();
    ASSERT_FALSE(user->gaveUp);
    EXPECT_TRUE(ok);
    EXPECT_EQ(edited->value.str().substr(0, 1), "Q");
    EXPECT_TRUE(rt::ui::partOf(main)->isEnabled());

    // The keys go to the field the user left for the dialog.
    ASSERT_TRUE(uitest::waitFor([&] { return workWindow->isActiveWindow() && uitest::idle(); }, 20000));
    settled();
    EXPECT_TRUE(rt::ui::appFocus().sameIdentity(fW2));
    xdotool("type 1");
    settled();
    EXPECT_NE(text(fW2).find('1'), std::string::npos) << text(fW2);
    // The window manager activates the main window (the user leaves the
    // other one): its keys go to its second field.
    xdotool("windowactivate --sync " + std::to_string(mainWindow->winId()));
    ASSERT_TRUE(uitest::waitFor([&] { return mainWindow->isActiveWindow() && uitest::idle(); }, 20000));
    settled();
    EXPECT_TRUE(rt::ui::appFocus().sameIdentity(fM2));
    xdotool("type 2");
    settled();
    EXPECT_NE(text(fM2).find('2'), std::string::npos) << text(fM2);
    EXPECT_EQ(text(fM1), "main one");
    for (auto& d : dialogs) send(d, "destroy");
    dialogs.clear();
    settled();
}
