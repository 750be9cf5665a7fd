// A box that a form line shows while the report runs under its real
// progress window: the window is out of the way while the box is up (it
// stood in front of the warning, as if the run went on behind it) and is
// back when the user has answered.

#include <QApplication>

#include "library/base/msgbox.h"
#include "run_support.h"
#include "runtime/ui/app.h"
#include "runtime/ui/part.h"
#include "tests/support/ui_testutil.h"

namespace {

TEST(ProgressGui, AWarningOfAFormLineHidesTheProgressWindow) {
    rt::ui::initApplication();
    uitest::defineSettings();
    formtest::defineHostSettings();
    formtest::TempDir dir;
    const std::string form = dir.write(
        "warn.frm", formtest::crlf({"[Begin]", "{'before'}", "MSGWARN('Stock is low')", "{'after'}", "[End]"}));
    // The real progress window; messages answer their keys.
    runtest::ProgressStandIn realWindow{voska::MessageWindowFactory{}};

    QString shown;
    bool progressUp = true, progressSeen = false;
    auto driver = uitest::driveSteps({{[&shown] { return uitest::readBox(shown); },
                                       [&] {
                                           // The window the run registered is its own progress window.
                                           rt::ui::Part* progress = rt::ui::partOf(voska::MSGOBJECT());
                                           progressSeen = progress != nullptr;
                                           progressUp = progress && progress->isVisible();
                                           uitest::pressEnterOnModal();
                                       }}},
                                     [] {
                                         if (QWidget* m = QApplication::activeModalWidget()) m->close();
                                     },
                                     30000);
    rt::Value oMsg;
    rt::Value q = qrfeng::REPORT(form, rt::Value(), true, true, &oMsg);
    driver->over = true;

    ASSERT_TRUE(q.isArray());
    EXPECT_EQ(runtest::allTexts(q), (std::vector<std::string>{"before", "after"}));
    EXPECT_TRUE(shown.contains("Stock is low")) << shown.toStdString();
    EXPECT_TRUE(progressSeen);
    EXPECT_FALSE(progressUp);
    // Shown again once answered, and handed to the caller.
    rt::ui::Part* progress = rt::ui::partOf(oMsg);
    ASSERT_NE(progress, nullptr);
    EXPECT_TRUE(progress->isVisible());
    EXPECT_TRUE(voska::MSGOBJECT().isNil());
    rt::sendMessage(oMsg, "destroy", nullptr, nullptr, nullptr, 0);
}

}  // namespace
