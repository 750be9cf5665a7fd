// The desktop notice: sized to its text in the dialog font, placed near the
// lower right corner of the desktop.
#include <gtest/gtest.h>

#include <cmath>

#include "library/base/msgbox.h"
#include "runtime/core/runtime.h"
#include "runtime/ui/app.h"

using namespace rt;

namespace {

Value send(const Value& o, const char* m, std::vector<Value> a = {}) {
    return sendMessage(o, m, a.data(), nullptr, nullptr, int(a.size()));
}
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
