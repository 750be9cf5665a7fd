// The desktop notice: sized to its text in the dialog font, placed near the
// lower right corner of the desktop.
#include <gtest/gtest.h>

#include <cmath>

#include "library/base/msgbox.h"
#include "runtime/core/runtime.h"
#include "runtime/ui/app.h"
#include "runtime/ui/msgbox.h"
#include "tests/support/ui_testutil.h"

using namespace rt;

namespace {

using uitest::send;
double at(const Value& a, int i) { return (*a.arr())[std::size_t(i)].n(); }

TEST(DesktopMsg, SizedToTheTextNearTheLowerRightCorner) {
    rt::ui::initApplication();
    memvarRelease("StdDlgFntName");
    Value desk = callFunction("AppDesktop");
    Value dsize = send(desk, "currentSize");
    Value win = voska::DESKTOPMSG(Value("Opening: CLIENTS"));
    ASSERT_TRUE(win.isObject());
    EXPECT_EQ(send(win, "status").asInt(), 1);
    // The same text measured in the default face "8.Arial".
    Value ps = send(win, "lockPS");
    Value font = send(callFunction("XbpFont"), "new");
    send(font, "create", {Value("8.Arial")});
    callFunction("GraSetFont", {ps, font});
    Value box = callFunction("GraQueryTextBox", {ps, Value("Opening: CLIENTS")});
    double w = std::ceil(at((*box.arr())[2], 0) - at((*box.arr())[0], 0) - 1e-9);
    double h = std::ceil(at((*box.arr())[0], 1) - at((*box.arr())[1], 1) - 1e-9);
    Value size = send(win, "currentSize");
    EXPECT_EQ(at(size, 0), w + 8);
    EXPECT_EQ(at(size, 1), h + 4);
    Value pos = send(win, "currentPos");
    EXPECT_EQ(at(pos, 0), at(dsize, 0) - (w + 8) - 10);
    EXPECT_EQ(at(pos, 1), 24);
    send(win, "destroy");
    EXPECT_NE(send(win, "status").asInt(), 1);
}

}  // namespace

namespace {

// A question on a real window: the edit that had the focus has it again,
// with its modal state, after the box.
TEST(MessageBoxesOnWindows, FocusAndModalStateComeBack) {
    rt::ui::initApplication();
    publicCreate("__STDPROGT__", Value("QRFView"));
    Value desk = callFunction("AppDesktop");
    auto pt = [](int x, int y) { return makeArray({Value(x), Value(y)}); };
    Value dlg = send(callFunction("XbpDialog"), "new", {desk, Value(), pt(100, 100), pt(300, 200)});
    send(dlg, "create");
    Value area = send(dlg, "drawingArea");
    Value edit = send(callFunction("XbpSLE"), "new", {area, Value(), pt(10, 10), pt(100, 24)});
    send(edit, "create");
    send(dlg, "show");
    send(dlg, "toFront");
    rt::ui::processEvents(50);
    callFunction("SetAppFocus", {edit});
    rt::ui::processEvents(50);
    ASSERT_TRUE(callFunction("SetAppFocus").sameIdentity(edit));
    send(edit, "setModalState", {Value(2)});
    int asked = 0;
    auto prev = rt::ui::setMessageBoxHook([&](const rt::ui::MessageBoxRequest& r) {
        ++asked;
        callFunction("SetAppFocus", {dlg});  // the box takes the focus away
        rt::ui::processEvents(20);
        send(edit, "setModalState", {Value(0)});
        return 6;
    });
    EXPECT_TRUE(voska::YESNO(Value("Go on?")).b());
    EXPECT_EQ(voska::YESNOCONT(Value("Save?")).n(), 1);
    rt::ui::setMessageBoxHook(prev);
    EXPECT_EQ(asked, 2);
    EXPECT_TRUE(callFunction("SetAppFocus").sameIdentity(edit));
    EXPECT_EQ(send(edit, "getModalState").asInt(), 2);
    // The nearest enclosing part of a class, through the drawing area.
    EXPECT_TRUE(voska::SETCLASS(edit, Value("XbpDialog")).sameIdentity(dlg));
    EXPECT_TRUE(voska::SETCLASS(Value(), Value("xbpdialog")).sameIdentity(dlg));  // from the focus
    EXPECT_TRUE(voska::SETCLASS(edit, Value("XbpBrowse")).isNil());
    send(dlg, "destroy");
}

}  // namespace
