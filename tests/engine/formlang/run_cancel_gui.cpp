// Cancel through a window of the user-interface runtime: the run gives the
// progress window slices of event handling while it works, so a press that
// reaches the window's queue sets its flag and ends an endless run.

#include <chrono>
#include <thread>

#include "library/base/msgbox.h"
#include "run_support.h"
#include "runtime/core/runtime.h"
#include "runtime/ui/app.h"
#include "runtime/ui/part.h"
#include "runtime/ui/testing.h"
#include "tests/support/make_table.h"

namespace {

TEST(CancelGui, KeyPressInTheProgressWindowEndsAnEndlessRun) {
    rt::ui::initApplication();
    formtest::defineHostSettings();
    formtest::TempDir dir;
    const std::string form =
        dir.write("endless.frm", formtest::crlf({"[Begin]", "DO WHILE .T.", "{'again'}", "END", "[End]"}));

    // A window part standing in for the progress window: its Cancel is a key.
    rt::ClassDesc* cls = rt::buildClass("RunTestProgressPart", {"terminated"}, {rt::ui::Part::classDesc()});
    rt::Value window = rt::newObject(cls);
    rt::setMember(window, "terminated", rt::Value(false));
    rt::setMember(window, "keyboard", rt::makeBlock([window](rt::Args&) -> rt::Value {
                      rt::setMember(window, "terminated", rt::Value(true));
                      return {};
                  }));
    runtest::ProgressStandIn standIn([&](const rt::Value&, const rt::Value&, const rt::Value& cancel, const rt::Value&) {
        return cancel.isLog() && cancel.b() ? window : rt::Value();
    });

    std::thread press([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        rt::ui::postAppEvent(rt::ui::ev::Keyboard, rt::Value(27), rt::Value(), window);
    });
    rt::Value oMsg;
    rt::Value q = qrfeng::REPORT(form, rt::Value(), true, true, &oMsg);
    press.join();
    EXPECT_TRUE(q.isNil());
    EXPECT_TRUE(rt::getMember(window, "terminated").b());
    // The block holds the window: the two would keep each other.
    rt::setMember(window, "keyboard", rt::Value());
}

// A record loop whose filter refuses record after record passes over them
// within one line: the Cancel of the real progress window, clicked while it
// does, stops the run there (it went on to the end of the table).
TEST(CancelGui, CancelStopsARecordLoopPassingOverFilteredRecords) {
    rt::ui::initApplication();
    formtest::defineHostSettings();
    formtest::TempDir dir;
    constexpr int kRecords = 300;
    ASSERT_NE(testsupport::makeTable(dir.file("MANY.DBF"), {{"N", 'N', 5, 0}}, kRecords,
                                     [](int r, int) { return rt::Value(r); }, "MANY"),
              nullptr);
    runtest::ProgressStandIn realWindow{voska::MessageWindowFactory{}};
    // The filter refuses every record; at the second one the user clicks
    // Cancel, tied to the loop's progress rather than to a clock. Each record
    // takes a few milliseconds, so the loop outlasts the window's pause
    // between two slices of event handling many times over.
    int visited = 0;
    bool clicked = false;
    formtest::FunctionOverride probe("CANCELPROBE", [&](rt::Args&) -> rt::Value {
        if (++visited == 2) {
            const rt::Value cancel = rt::getMember(voska::MSGOBJECT(), "oCancel");
            if (rt::ui::Part* button = rt::ui::partOf(cancel)) {
                rt::ui::testing::click(button, {50, 12});
                clicked = true;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return rt::Value(false);
    });
    const std::string form = dir.write(
        "filtered.frm", formtest::crlf({"[Begin]", "INSERT DATA MANY FOR {{|| dbGoTop()}, {|| !Eof()}, {|| CANCELPROBE()}}",
                                        "{'never'}", "END", "{'after'}", "[End]"}));
    rt::Value oMsg;
    rt::Value q = qrfeng::REPORT(form, rt::Value(), true, true, &oMsg);
    rt::callFunction("DbCloseAll");
    EXPECT_TRUE(clicked);
    EXPECT_TRUE(q.isNil());
    EXPECT_TRUE(oMsg.isNil());  // the run closed its window
    EXPECT_LT(visited, kRecords / 3);
}

}  // namespace
