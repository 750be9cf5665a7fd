// A form on a real X server under a window manager (openbox), with the
// user's clicks and keys through the server: the focus as the window
// manager moves it between windows.
#include <cstdlib>

#include "entry_testutil.h"
#include "tests/support/xserver.h"

using namespace entrytest;

namespace {

[[maybe_unused]] const auto* g_server = ::testing::AddGlobalTestEnvironment(new testsupport::XServer);

void xdotool(const std::string& args) { ASSERT_EQ(std::system(("xdotool " + args).c_str()), 0) << args; }
// At a point of the widget, where the server has its window now: the
// toolkit may not yet know where the window manager put it.
void userClick(QWidget* w, QPoint at) {
    QWidget* top = w->window();
    QPoint p = w->mapTo(top, at);
    xdotool("mousemove --window " + std::to_string(top->winId()) + " " + std::to_string(p.x()) + " " +
            std::to_string(p.y()) + " click 1");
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
        // on the form (the window manager may put a new window anywhere).
        rt::Value other = dialog({300, 200}, "Other");
        rt::ui::partOf(other)->setPos({20, 400});
        rt::Value form = dialog({360, 200}, "Form");
        rt::ui::partOf(form)->setPos({420, 400});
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
        userClick(widget(other), {150, 100});
        ASSERT_TRUE(uitest::waitFor([&] { return widget(other)->isActiveWindow() && uitest::idle(); }, 20000));
        settled();
        userClick(widget(fC), {10, 10});
        ASSERT_TRUE(uitest::waitFor([&] { return formWindow->isActiveWindow() && uitest::idle(); }, 20000));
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
