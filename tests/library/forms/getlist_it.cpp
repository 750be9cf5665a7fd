// A selection list on a real X server under a window manager (openbox),
// which frames the list some time after it is shown: the list still ends
// exactly 16 wider than its columns, on its first use and with a stored size.
#include <QWindow>

#include "getlist_testutil.h"
#include "runtime/ui/browse.h"
#include "runtime/ui/codepage.h"
#include "runtime/ui/part_p.h"
#include "tests/support/wm_user.h"
#include "tests/support/xserver.h"

using namespace formtest;

namespace {

[[maybe_unused]] const auto* g_server = ::testing::AddGlobalTestEnvironment(new testsupport::XServer);

class FramedListTest : public ListTest {
protected:
    void SetUp() override {
        if (!testsupport::XServer::running()) GTEST_SKIP() << "no Xvfb";
        ASSERT_TRUE(testsupport::onPath("openbox")) << "scripts/setup installs openbox";
        ASSERT_TRUE(testsupport::XServer::managing()) << "the window manager is not running: " << testsupport::XServer::managerLog();
        ListTest::SetUp();
    }
    static QWidget* window(const rt::Value& dlg) { return static_cast<QWidget*>(part(dlg)->d()->w); }
    // Once the window manager framed the list, its drawing area is 16 wider
    // than its columns.
    static void expectFittedOnceFramed(const rt::Value& dlg, const rt::Value& browse) {
        QWidget* w = window(dlg);
        ASSERT_TRUE(uitest::waitFor([w] { return testsupport::framed(w); }, 30000));
        const double want = member(browse, "TotalWidth").n() + 16;
        uitest::handled();
        EXPECT_EQ(part(member(dlg, "drawingArea"))->currentSize().w, want);
    }
};

TEST_F(FramedListTest, TheListFitsItsColumnsOnceTheWindowManagerFramedIt) {
    for (int use : {1, 2}) {
        SCOPED_TRACE(use);
        runList(plain(), [&](const rt::Value& dlg, const rt::Value& browse) {
            expectFittedOnceFramed(dlg, browse);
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

// A Latvian and a Russian list whose columns need more than the first-use
// width: once the window manager framed it, it is no wider than it opened,
// and the horizontal scroll bar reaches its last column.
TEST_F(FramedListTest, AWideListIsNeverWidenedOnceFramed) {
    struct Case {
        const char* lang;
        const char* font;
        int codePage;
        std::vector<const char*> headers;  // UTF-8
    } cases[] = {
        {"lv", "Arial Baltic", 1257, {"Kods", "Nosaukums", "Pilsēta", "Parāda summa"}},
        {"ru", "Arial Cyr", 1251, {"Код", "Наименование", "Город", "Сумма долга"}},
    };
    int n = 0;
    for (auto& c : cases) {
        SCOPED_TRACE(c.lang);
        std::filesystem::remove(file("USERS.INI"));
        voska::iniCacheClear();
        for (const char* face : {"StdBrwsFntName", "StdDlgFntName"}) rt::memvarSet(face, rt::Value(c.font));
        std::vector<rt::Value> headers;
        for (const char* h : c.headers) headers.push_back(rt::Value(rt::ui::fromUtf8(h, c.codePage)));
        runList(amountsList("DEBTORS" + std::to_string(++n), 6, 36, 20, 12, rt::makeArray(headers)),
                [&](const rt::Value& dlg, const rt::Value& browse) {
            QWidget* w = window(dlg);
            ASSERT_TRUE(uitest::waitFor([w] { return testsupport::framed(w); }, 30000));
            uitest::handled();
            EXPECT_LE(part(dlg)->currentSize().w, 600);
            EXPECT_GT(static_cast<rt::ui::Browse*>(part(browse))->hScrollHeight(), 0);
            shot(dlg, std::string("getlist_wide_framed_") + c.lang);
            ui::closeByUser(part(dlg));
        });
    }
}

}  // namespace
