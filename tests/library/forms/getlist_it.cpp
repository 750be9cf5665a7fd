// A selection list on a real X server under a window manager (openbox),
// which frames the list some time after it is shown: the list still ends
// exactly 16 wider than its columns, on its first use and with a stored size.
#include <QWindow>

#include "getlist_testutil.h"
#include "runtime/ui/part_p.h"
#include "tests/support/xserver.h"

using namespace formtest;

namespace {

[[maybe_unused]] const auto* g_server = ::testing::AddGlobalTestEnvironment(new testsupport::XServer);

class FramedListTest : public ListTest {
protected:
    void SetUp() override {
        if (!testsupport::XServer::running()) GTEST_SKIP() << "no Xvfb";
        ASSERT_TRUE(testsupport::onPath("openbox")) << "scripts/setup installs openbox";
        ListTest::SetUp();
    }
};

TEST_F(FramedListTest, TheListFitsItsColumnsOnceTheWindowManagerFramedIt) {
    for (int use : {1, 2}) {
        SCOPED_TRACE(use);
        runList(plain(), [&](const rt::Value& dlg, const rt::Value& browse) {
            QWidget* w = static_cast<QWidget*>(part(dlg)->d()->w);
            ASSERT_TRUE(uitest::waitFor([w] { return !w->windowHandle()->frameMargins().isNull(); }, 30000));
            // The list is fitted again once the frame is there: on a busy
            // machine that comes some time after the margins do.
            const double want = member(browse, "TotalWidth").n() + 16;
            auto width = [&] { return part(member(dlg, "drawingArea"))->currentSize().w; };
            uitest::waitFor([&] { return uitest::idle() && width() == want; }, 20000);
            EXPECT_EQ(width(), want);
            // The user makes it wider: the next list is stored wider than it needs.
            if (use == 1) {
                Size s = part(dlg)->currentSize();
                ui::resizeByUser(part(dlg), {s.w + 100, s.h});
                settle(200);
                handled();
            }
            ui::closeByUser(part(dlg));
        });
    }
}

}  // namespace
