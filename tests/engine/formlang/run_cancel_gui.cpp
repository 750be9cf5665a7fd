// Cancel through a window of the user-interface runtime: the run gives the
// progress window slices of event handling while it works, so a press that
// reaches the window's queue sets its flag and ends an endless run.

#include <chrono>
#include <thread>

#include "run_support.h"
#include "runtime/core/runtime.h"
#include "runtime/ui/app.h"
#include "runtime/ui/part.h"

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
}

}  // namespace
