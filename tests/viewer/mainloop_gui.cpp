// The viewer's main procedure and loop with stand-ins for the message table
// and the report viewer: the invisible main window and its font, and a loop
// that serves the viewer window until that window is gone.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "runtime/core/runtime.h"
#include "runtime/ui/app.h"
#include "runtime/ui/events.h"
#include "viewer/viewer.h"

namespace fs = std::filesystem;
using namespace rt;

namespace {

Value send(const Value& o, const char* m, std::vector<Value> a = {}) {
    return sendMessage(o, m, a.data(), nullptr, nullptr, int(a.size()));
}
Value pt(int x, int y) { return makeArray({Value(x), Value(y)}); }
bool alive(const Value& w) { return w.isObject() && send(w, "status").asInt() == 1; }

class ViewerMain : public ::testing::Test {
protected:
    void SetUp() override {
        rt::ui::initApplication();
        dir = fs::temp_directory_path() / ("qrfview_main_" + std::to_string(::getpid()));
        fs::create_directories(dir);
        old = fs::current_path();
        fs::current_path(dir);
        ::setenv("windir", dir.c_str(), 1);
        std::ofstream("QRFVIEW.INI", std::ios::binary) << "[QRFVIEW.INI]\r\nDialogLanguage=2\r\n";
        std::ofstream("report.qrf") << "x";
        registerFunction("OPENRESRC", [this](Args& a) {
            resources = a[0].str();
            return Value(true);
        });
    }
    void TearDown() override {
        fs::current_path(old);
        fs::remove_all(dir);
    }
    fs::path dir, old;
    std::string resources;
};

TEST_F(ViewerMain, InvisibleDesktopSizedMainWindowWithTheDialogFont) {
    registerFunction("VIEWQRFREPORT", [](Args&) { return Value(false); });
    qrfview::MAIN(Value("report.qrf"));
    EXPECT_EQ(resources, "C:\\Pelvanor\\System\\voskrsc");
    Value desk = callFunction("AppDesktop");
    Value main = memvarGet("oMainDlg");
    ASSERT_TRUE(alive(main));
    EXPECT_FALSE(send(main, "isVisible").b());
    EXPECT_TRUE(getMember(main, "drawingArea").sameIdentity(desk));
    Value size = send(main, "currentSize"), dsize = send(desk, "currentSize");
    EXPECT_EQ((*size.arr())[0].n(), (*dsize.arr())[0].n());
    EXPECT_EQ((*size.arr())[1].n(), (*dsize.arr())[1].n());
    // Asked without a text, the font stays and the current one comes back.
    EXPECT_EQ(send(desk, "setFontCompoundName", {Value()}).str(), "9." + memvarGet("StdDlgFntName").str());
}

TEST_F(ViewerMain, NoViewerWindowEndsTheLoopAtOnce) {
    // The report could not be built (false), or its Show setting is off (true, no window).
    for (bool result : {false, true}) {
        registerFunction("VIEWQRFREPORT", [result](Args&) { return Value(result); });
        qrfview::OPENFILE("report.qrf");  // returns instead of waiting for a close that never comes
    }
}

TEST_F(ViewerMain, LoopServesTheViewerWindowUntilItIsGone) {
    Value desk = callFunction("AppDesktop");
    Value other = send(callFunction("XbpDialog"), "new", {desk, Value(), pt(20, 20), pt(200, 100)});
    send(other, "create");
    int otherCloses = 0;
    other.obj()->set("close", makeBlock([&](Args&) {
        ++otherCloses;
        return Value();
    }));
    Value viewer;
    int closes = 0;
    registerFunction("VIEWQRFREPORT", [&](Args& a) {
        EXPECT_EQ(a[1].str(), "report.qrf");
        EXPECT_TRUE(a[3].b());  // the application's own task
        viewer = send(callFunction("XbpDialog"), "new", {desk, Value(), pt(50, 50), pt(300, 200)});
        send(viewer, "create");
        viewer.obj()->set("close", makeBlock([&](Args&) {
            // The first close is declined (the user keeps the window and its
            // edits); a close of another window follows, then the real one.
            if (++closes == 1) {
                rt::ui::postAppEvent(rt::ui::ev::Close, Value(), Value(), other);
                rt::ui::postAppEvent(rt::ui::ev::Close, Value(), Value(), viewer);
            } else {
                send(viewer, "destroy");
            }
            return Value();
        }));
        callFunction("SetAppWindow", {viewer});
        send(viewer, "show");
        rt::ui::postAppEvent(rt::ui::ev::Close, Value(), Value(), viewer);
        return Value(true);
    });
    qrfview::OPENFILE("report.qrf");
    EXPECT_EQ(closes, 2);
    EXPECT_EQ(otherCloses, 1);
    EXPECT_FALSE(alive(viewer));
    EXPECT_TRUE(alive(other));
    send(other, "destroy");
    viewer.obj()->set("close", Value());  // drops the block that holds the window
}

}  // namespace
