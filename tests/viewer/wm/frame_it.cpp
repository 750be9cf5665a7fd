// Windows under a real window manager: the program starts its own X server
// (Xvfb) with a small window manager (openbox), which puts its frame around
// a window some time after the window is shown. A window closed and opened
// again comes back exactly where and as large as it was.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QWidget>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <string>

#include "runtime/ui/part_p.h"
#include "runtime/core/runtime.h"
#include "runtime/data/workarea.h"
#include "runtime/ui/app.h"
#include "runtime/ui/testing.h"
#include "tests/support/ui_testutil.h"
#include "viewer/viewer.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wm_user.h"
#include "tests/support/xserver.h"

namespace fs = std::filesystem;

namespace {

[[maybe_unused]] const auto* g_server = ::testing::AddGlobalTestEnvironment(new testsupport::XServer);

QWidget* widgetOf(const rt::Value& w) { return rt::ui::partOf(w)->d()->w; }

// The window manager's frame is around the window, and the window has the
// outer frame it was given.
bool framed(const rt::Value& w) {
    QWidget* q = widgetOf(w);
    return q && testsupport::framed(q);
}

class FrameTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!testsupport::XServer::running()) GTEST_SKIP() << "no Xvfb";
        ASSERT_TRUE(testsupport::onPath("openbox")) << "scripts/setup installs openbox";
        ASSERT_TRUE(testsupport::XServer::managing()) << "the window manager is not running: " << testsupport::XServer::managerLog();
        rt::ui::initApplication();
        old = fs::current_path();
        fs::current_path(dir);
        ::setenv("windir", dir.c_str(), 1);
        std::ofstream("QRFVIEW.INI", std::ios::binary)
            << "[QRFVIEW.INI]\r\nDialogLanguage=2\r\nSysPath=" << QRF_SOURCE_DIR << "/examples\r\n";
    }
    void TearDown() override {
        if (!old.empty()) fs::current_path(old);
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    fs::path dir = testsupport::makeTempDir("qrfframe");
    fs::path old;
};

}  // namespace

// The viewer program started again and again, its window closed each time:
// it comes back where and as large as it was closed, by the window manager's
// outer frame.
TEST_F(FrameTest, TheViewerComesBackWhereAndAsLargeAsItWasClosed) {
    std::ofstream("framed.frm") << "[Control]\r\n[Begin]\r\n{'a framed report'}\r\n[End]\r\n";
    rt::ui::Point pos;
    rt::ui::Size size;
    for (int start = 1; start <= 4; ++start) {
        SCOPED_TRACE("start " + std::to_string(start));
        rt::Value viewer;
        rt::ui::Point shownPos, closedPos;
        rt::ui::Size shownSize, closedSize, frameSize;
        int barTop = 0, roomHeight = -1;
        auto driver = uitest::driveSteps(
            {{[&] {
                  viewer = rt::ui::appWindow();
                  return viewer.isObject() && viewer.obj()->className() == "QRFDialog" && framed(viewer) &&
                         uitest::idle();
              },
              [&] {
                  rt::ui::Part* w = rt::ui::partOf(viewer);
                  shownPos = w->currentPos();
                  shownSize = w->currentSize();
                  QRect fg = rt::ui::outerFrame(widgetOf(viewer));
                  frameSize = {fg.width(), fg.height()};
                  // The frame came after the window was laid out: the bar is
                  // at the top of the drawing area all the same.
                  rt::ui::Part* da = rt::ui::partOf(viewer.obj()->get("drawingArea"));
                  rt::ui::Part* bar = rt::ui::partOf(viewer.obj()->get("BtnBar"));
                  barTop = bar->currentPos().y + bar->currentSize().h;
                  roomHeight = da->currentSize().h;
                  if (start == 1) rt::ui::testing::screenshot(w, uitest::outDir() + "/viewer_framed.png");
              }},
             {[&] { return uitest::idle(); },
              [&] {
                  rt::ui::Part* w = rt::ui::partOf(viewer);
                  closedPos = w->currentPos();
                  closedSize = w->currentSize();
                  rt::ui::testing::typeKey(rt::ui::partOf(viewer.obj()->get("ReportArea")), 27);
              }}},
            [&] {
                if (viewer.isObject()) uitest::send(viewer, "destroy");
            });
        qrfview::MAIN(rt::Value("framed.frm"));
        driver->end();
        ASSERT_FALSE(driver->gaveUp) << "step " << driver->done;
        // What the program sees is the window manager's outer frame.
        EXPECT_EQ(shownSize, frameSize);
        EXPECT_EQ(barTop, roomHeight);
        EXPECT_EQ(closedPos, shownPos);
        EXPECT_EQ(closedSize, shownSize);
        if (start > 1) {
            EXPECT_EQ(shownPos, pos);
            EXPECT_EQ(shownSize, size);
        }
        pos = closedPos;
        size = closedSize;
        uitest::send(rt::memvarGet("oMainDlg"), "destroy");
        rt::closeAll();  // the message table, opened again at the next start
    }
}

// Also when the window manager, busy on a loaded machine, frames the window
// only many seconds after it was shown: the window kept the size it was
// shown with, the frame on top, when it had stopped looking for the frame.
TEST_F(FrameTest, AWindowGivenAPlaceBeforeItIsShownGetsItWithTheFrame) {
    for (bool late : {false, true}) {
        SCOPED_TRACE(late ? "framed late" : "framed at once");
        struct Resume {
            ~Resume() { testsupport::XServer::pauseWindowManager(false); }
        } resume;
        if (late) testsupport::XServer::pauseWindowManager(true);
        rt::Value d = rt::newObject("XbpDialog", {rt::ui::appDesktop(), rt::Value(), rt::makeArray({100, 150}),
                                                  rt::makeArray({400, 300})});
        uitest::send(d, "create");
        uitest::send(d, "show");
        if (late) {
            uitest::settle(11000);  // the manager is late: longer than a window looked at first
            testsupport::XServer::pauseWindowManager(false);
        }
        ASSERT_TRUE(uitest::waitFor([&] { return framed(d); }));
        uitest::waitFor(uitest::idle);
        rt::ui::Part* p = rt::ui::partOf(d);
        EXPECT_EQ(p->currentPos(), (rt::ui::Point{100, 150}));
        EXPECT_EQ(p->currentSize(), (rt::ui::Size{400, 300}));
        // The frame is around the window's drawing area, not added to the size.
        QWidget* q = widgetOf(d);
        EXPECT_EQ(rt::ui::outerFrame(q).size(), QSize(400, 300));
        EXPECT_LT(q->geometry().width(), 400);
        uitest::send(d, "destroy");
    }
}

namespace {

std::string run(const std::string& cmd) {
    std::string out;
    FILE* p = ::popen(cmd.c_str(), "r");
    if (!p) return out;
    char buf[256];
    while (std::fgets(buf, sizeof buf, p)) out += buf;
    ::pclose(p);
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
    return out;
}

// Waits up to half a minute for a program the test started to end; one
// that does not is killed. True when it ended by itself.
bool endedBy(pid_t pid, int& status) {
    for (int i = 0; i < 600; ++i) {
        if (::waitpid(pid, &status, WNOHANG) == pid) return true;
        ::usleep(50000);
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    return false;
}

// Does what the user does until it shows: a key sent to a window that is
// on the screen but not yet taking keys (a loaded machine, the report still
// coming) is lost, and the user presses it again. True once done() holds;
// each try waits up to five seconds.
bool pressUntil(const std::string& press, const std::function<bool()>& done, int tries = 6) {
    for (int t = 0; t < tries; ++t) {
        run(press);
        for (int i = 0; i < 100; ++i) {
            if (done()) return true;
            ::usleep(50000);
        }
    }
    return done();
}

// Whether a program the test started has ended; its status in status.
bool hasEnded(pid_t pid, int& status, bool& reaped) {
    if (!reaped && ::waitpid(pid, &status, WNOHANG) == pid) reaped = true;
    return reaped;
}

// The viewer program started in dir on a form, as a user starts it there
// (the settings in dir); what it writes goes to log.
pid_t startViewer(const fs::path& dir, const char* form, const std::string& log) {
    pid_t viewer = ::fork();
    if (viewer == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (::chdir(dir.c_str()) != 0) ::_exit(126);
        ::setenv("windir", dir.c_str(), 1);
        int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(out, 1);
        ::dup2(out, 2);
        const std::string prog = std::string(QRF_BIN_DIR) + "/QRFView";
        ::execl(prog.c_str(), "QRFView", form, static_cast<char*>(nullptr));
        ::_exit(127);
    }
    return viewer;
}

}  // namespace

// The example host program as its usage line says: `qrfhost FORM.FRM` shows
// the report in a window, and the program ends when the user closes it.
TEST(HostProgram, ShowsTheReportAndEndsWhenTheUserClosesIt) {
    if (!testsupport::XServer::running()) GTEST_SKIP() << "no Xvfb";
    ASSERT_TRUE(testsupport::onPath("xdotool")) << "scripts/setup installs xdotool";
    fs::path dir = testsupport::makeTempDir("qrfhostrun");
    fs::create_directories(dir / "Pelvanor" / "System");
    for (const char* ext : {".dbf", ".fpt", ".cdx"})
        fs::copy_file(fs::path(QRF_SOURCE_DIR) / "examples" / (std::string("voskrsc") + ext),
                      dir / "Pelvanor" / "System" / (std::string("voskrsc") + ext));
    for (const char* f : {"CLIENTS.FRM", "CLIENTS.DBF"}) fs::copy_file(fs::path(QRF_SOURCE_DIR) / "examples" / f, dir / f);
    std::string log = (dir / "host.log").string();
    pid_t host = ::fork();
    if (host == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (::chdir(dir.c_str()) != 0) ::_exit(126);
        ::setenv("QRF_DRIVE_C", dir.c_str(), 1);
        ::setenv("HOME", dir.c_str(), 1);
        int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(out, 1);
        ::dup2(out, 2);
        std::string prog = std::string(QRF_BIN_DIR) + "/qrfhost";
        ::execl(prog.c_str(), "qrfhost", "CLIENTS.FRM", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ASSERT_GT(host, 0);
    // The program's window comes up on the screen; Esc closes the report.
    std::string id = testsupport::waitForVisibleWindow("--name '^qrfhost CLIENTS.FRM$'");
    EXPECT_FALSE(id.empty()) << "no window shown";
    if (!id.empty()) {
        // The whole window lies on the screen, none of it under an edge.
        const std::string geometry = run("xdotool getwindowgeometry --shell " + id + " 2>/dev/null");
        const std::string display = run("xdotool getdisplaygeometry 2>/dev/null");
        std::smatch g, d;
        const bool read = std::regex_search(geometry, g, std::regex("X=(-?\\d+)\\nY=(-?\\d+)\\nWIDTH=(\\d+)\\nHEIGHT=(\\d+)")) &&
                          std::regex_search(display, d, std::regex("(\\d+) (\\d+)"));
        EXPECT_TRUE(read) << geometry << "\n" << display;
        if (read) {
            EXPECT_GE(std::stoi(g[1]), 0) << geometry;
            EXPECT_GE(std::stoi(g[2]), 0) << geometry;
            EXPECT_LE(std::stoi(g[1]) + std::stoi(g[3]), std::stoi(d[1])) << geometry << "\n" << display;
            EXPECT_LE(std::stoi(g[2]) + std::stoi(g[4]), std::stoi(d[2])) << geometry << "\n" << display;
        }
    }
    int status = 0;
    bool reaped = false;
    if (!id.empty())
        pressUntil("xdotool windowactivate --sync " + id + " 2>/dev/null; xdotool key --clearmodifiers Escape",
                   [&] { return hasEnded(host, status, reaped); });
    const bool ended = reaped || endedBy(host, status);
    std::ifstream in(log);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_TRUE(ended) << "the program did not end: " << text;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << text;
    // The clients form's rows: title, headings, four clients and the total.
    EXPECT_NE(text.find("REPORT 7 rows"), std::string::npos) << text;
    std::error_code ec;
    fs::remove_all(dir, ec);
}

// The window framework's example under the window manager: the main window's
// button bar is laid out across the top of its drawing area from the start.
TEST(WinHostProgram, TheMainButtonBarShowsUnderAWindowManager) {
    if (!testsupport::XServer::running()) GTEST_SKIP() << "no Xvfb";
    fs::path dir = testsupport::makeTempDir("qrfwinhostwm");
    std::string png = (dir / "winhost.png").string();
    std::string out = run("cd " + dir.string() + " && WINDIR=" + dir.string() + " timeout 120 " + QRF_BIN_DIR +
                          "/winhost --shot " + png + " " + QRF_SOURCE_DIR + "/examples 2>&1");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(out, m, std::regex("BAR (\\d+)x(\\d+) at (\\d+) of (\\d+)x(\\d+)"))) << out;
    EXPECT_EQ(m[1], m[4]) << out;  // as wide as the drawing area
    EXPECT_GT(std::stoi(m[2]), 40) << out;
    EXPECT_EQ(m[3], m[5]) << out;  // at its top
    EXPECT_NE(out.find("SHOT written"), std::string::npos) << out;
    std::error_code ec;
    fs::copy_file(png, uitest::outDir() + "/winhost_wm.png", fs::copy_options::overwrite_existing, ec);
    fs::remove_all(dir, ec);
}

// The viewer program with a Cyrillic keyboard layout, as a Russian user
// types: Alt and Ctrl with the letters of the layout are the viewer's keys
// of those places (Alt+O exports, Ctrl+S saves), and Esc closes.
TEST(ViewerProgram, KeysWithACyrillicLayoutActAsWithTheLatinOne) {
    if (!testsupport::XServer::running()) GTEST_SKIP() << "no Xvfb";
    for (const char* prog : {"xdotool", "setxkbmap"}) ASSERT_TRUE(testsupport::onPath(prog)) << "scripts/setup installs " << prog;
    fs::path dir = testsupport::makeTempDir("qrfcyrkeys");
    const std::string exported = (dir / "exported.txt").string();
    std::ofstream(dir / "QRFVIEW.INI", std::ios::binary)
        << "[QRFVIEW.INI]\r\nDialogLanguage=1\r\nSysPath=" << QRF_SOURCE_DIR << "/examples\r\n";
    std::ofstream(dir / "export.frm", std::ios::binary) << "[Begin]\r\nMemoWrit('" << exported << "', 'done')\r\n[End]\r\n";
    std::ofstream(dir / "keys.frm", std::ios::binary)
        << "[Control]\r\nFont=9.Arial\r\n[Begin]\r\n{SetExportFrmFile('export.frm')}\r\n{'a report', 100}\r\n[End]\r\n";
    ASSERT_EQ(std::system("setxkbmap ru"), 0);
    struct Latin {
        ~Latin() { (void)std::system("setxkbmap us"); }
    } latinAfter;
    const std::string log = (dir / "viewer.log").string();
    const pid_t viewer = startViewer(dir, "keys.frm", log);
    ASSERT_GT(viewer, 0);
    std::string id = testsupport::waitForVisibleWindow("--name '^keys.frm$'");
    EXPECT_FALSE(id.empty()) << "no window shown";
    int status = 0;
    bool reaped = false;
    if (!id.empty()) {
        const std::string activate = "xdotool windowactivate --sync " + id + " 2>/dev/null; ";
        EXPECT_TRUE(pressUntil(activate + "xdotool key alt+Cyrillic_shcha", [&] { return fs::exists(exported); }))
            << "Alt+O (Alt+Щ) exported nothing";
        auto dialog = [] { return testsupport::visibleWindow("--name '^Save report$'"); };
        const bool asked = pressUntil(activate + "xdotool key ctrl+Cyrillic_yeru", [&] { return !dialog().empty(); });
        EXPECT_TRUE(asked) << "Ctrl+S (Ctrl+Ы) asked for no file name";
        if (asked) {
            pressUntil("xdotool windowactivate --sync " + dialog() + " 2>/dev/null; xdotool key Escape",
                       [&] { return dialog().empty(); });
        }
        pressUntil(activate + "xdotool key Escape", [&] { return hasEnded(viewer, status, reaped); });
    }
    const bool ended = reaped || endedBy(viewer, status);
    std::ifstream in(log);
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_TRUE(ended) << "Esc did not close the viewer: " << text;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << text;
    std::error_code ec;
    fs::remove_all(dir, ec);
}

// A form that asks the user something while it runs: the question comes up
// while the program may still be reading the installed fonts beside the
// form, and once it is answered the form goes on and its report is shown.
TEST(ViewerProgram, AQuestionTheFormAsksWhileItRunsIsShownAndTheReportFollows) {
    if (!testsupport::XServer::running()) GTEST_SKIP() << "no Xvfb";
    ASSERT_TRUE(testsupport::onPath("xdotool")) << "scripts/setup installs xdotool";
    fs::path dir = testsupport::makeTempDir("qrfasked");
    std::ofstream(dir / "QRFVIEW.INI", std::ios::binary)
        << "[QRFVIEW.INI]\r\nDialogLanguage=2\r\nSysPath=" << QRF_SOURCE_DIR << "/examples\r\n";
    std::ofstream(dir / "ask.frm", std::ios::binary)
        << "[Control]\r\nFont=9.Arial\r\n[Begin]\r\nMsgBox('Go on with the report?', 'Asked while running')\r\n"
           "{'after the question', 100}\r\n[End]\r\n";
    const std::string log = (dir / "viewer.log").string();
    const pid_t viewer = startViewer(dir, "ask.frm", log);
    ASSERT_GT(viewer, 0);
    const std::string box = testsupport::waitForVisibleWindow("--name '^Asked while running$'");
    EXPECT_FALSE(box.empty()) << "the question was not shown";
    auto report = [] { return testsupport::visibleWindow("--name '^ask.frm$'"); };
    if (!box.empty()) {
        EXPECT_TRUE(report().empty()) << "the report came before the answer";
        EXPECT_TRUE(pressUntil("xdotool windowactivate --sync " + box + " 2>/dev/null; xdotool key --clearmodifiers Return",
                               [&] { return !report().empty(); }))
            << "the answered form showed no report";
    }
    int status = 0;
    bool reaped = false;
    const std::string id = report();
    if (!id.empty())
        pressUntil("xdotool windowactivate --sync " + id + " 2>/dev/null; xdotool key --clearmodifiers Escape",
                   [&] { return hasEnded(viewer, status, reaped); });
    const bool ended = reaped || endedBy(viewer, status);
    std::ifstream in(log);
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_TRUE(ended) << "the viewer did not end: " << text;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << text;
    std::error_code ec;
    fs::remove_all(dir, ec);
}

namespace {
// The resident memory of a process in kB (0 when it is gone).
long residentKb(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    return 0;
}
}  // namespace

// A form that never ends: after a moment the viewer shows its progress
// window, the process's memory stays as it is while the form loops, and
// Cancel, by the mouse or by Esc, stops the run: nothing is shown and the
// program ends with exit code 1.
TEST(ViewerProgram, AFormThatRunsForEverIsStoppedByCancelOrEsc) {
    if (!testsupport::XServer::running()) GTEST_SKIP() << "no Xvfb";
    ASSERT_TRUE(testsupport::onPath("xdotool")) << "scripts/setup installs xdotool";
    for (const std::string how : {"click", "Esc"}) {
        SCOPED_TRACE(how);
        fs::path dir = testsupport::makeTempDir("qrfrunaway");
        std::ofstream(dir / "QRFVIEW.INI", std::ios::binary)
            << "[QRFVIEW.INI]\r\nDialogLanguage=2\r\nSysPath=" << QRF_SOURCE_DIR << "/examples\r\n";
        std::ofstream(dir / "loop.frm", std::ios::binary)
            << "[Control]\r\nFont=9.Arial\r\n[Declare]\r\nn := 0\r\n[Begin]\r\nDO WHILE .T.\r\nn := n + 1\r\nEND\r\n"
               "{'never reached', 100}\r\n[End]\r\n";
        // The checker's quarantine of freed blocks would count as growth.
        const char* asan = std::getenv("ASAN_OPTIONS");
        const std::string asanBefore = asan ? asan : "";
        if (asan) ::setenv("ASAN_OPTIONS", (asanBefore + ":quarantine_size_mb=4").c_str(), 1);
        const std::string log = (dir / "viewer.log").string();
        const pid_t viewer = startViewer(dir, "loop.frm", log);
        if (asan) ::setenv("ASAN_OPTIONS", asanBefore.c_str(), 1);
        ASSERT_GT(viewer, 0);
        const std::string id =
            testsupport::waitForVisibleWindow("--pid " + std::to_string(viewer));
        EXPECT_FALSE(id.empty()) << "no progress window";
        int status = 0;
        bool reaped = false;
        if (!id.empty()) {
            // Memory: what the running form holds after a second and a half.
            const long before = residentKb(viewer);
            ::usleep(1500000);
            const long after = residentKb(viewer);
            EXPECT_LT(after - before, 16 * 1024) << before << " kB, then " << after << " kB";
            if (how == "click") {
                std::smatch m;
                const std::string geometry = run("xdotool getwindowgeometry --shell " + id + " 2>/dev/null");
                const std::regex field("X=(-?\\d+)\\s+Y=(-?\\d+)\\s+WIDTH=(\\d+)\\s+HEIGHT=(\\d+)");
                ASSERT_TRUE(std::regex_search(geometry, m, field)) << geometry;
                const int x = std::stoi(m[1]), y = std::stoi(m[2]), w = std::stoi(m[3]), h = std::stoi(m[4]);
                // The Cancel button: centred, 12 pixels above the window's bottom, 24 high.
                rt::ui::initApplication();
                QGuiApplication::primaryScreen()->grabWindow(0).save(QString::fromStdString(uitest::outDir() + "/viewer_progress.png"));
                const std::string click = "xdotool mousemove --sync " + std::to_string(x + w / 2) + " " +
                                          std::to_string(y + h - 24) + " click 1";
                EXPECT_TRUE(pressUntil(click, [&] { return hasEnded(viewer, status, reaped); }))
                    << "a click on Cancel did not stop the run";
            } else {
                EXPECT_TRUE(pressUntil("xdotool windowactivate --sync " + id + " 2>/dev/null; xdotool key Escape",
                                       [&] { return hasEnded(viewer, status, reaped); }))
                    << "Esc did not stop the run";
            }
        }
        const bool ended = reaped || endedBy(viewer, status);
        std::ifstream in(log);
        const std::string text((std::istreambuf_iterator<char>(in)), {});
        EXPECT_TRUE(ended) << text;
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << text;
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
}

// Alt+P in a report, then three Tabs or a click in the copies field of the
// printer settings dialog, then Esc, twenty times: each time the dialog
// closes and the viewer goes on, and Esc then ends it normally (the focus
// moves the dialog's closing queued were served after it was let go).
TEST(ViewerProgram, EscInThePrintDialogAfterTabsOrAClickLeavesTheViewerRunning) {
    if (!testsupport::XServer::running()) GTEST_SKIP() << "no Xvfb";
    ASSERT_TRUE(testsupport::onPath("xdotool")) << "scripts/setup installs xdotool";
    fs::path dir = testsupport::makeTempDir("qrfprintesc");
    std::ofstream(dir / "QRFVIEW.INI", std::ios::binary)
        << "[QRFVIEW.INI]\r\nDialogLanguage=2\r\nSysPath=" << QRF_SOURCE_DIR << "/examples\r\n";
    std::ofstream(dir / "print.frm", std::ios::binary) << "[Control]\r\nFont=9.Arial\r\n[Begin]\r\n{'a report', 100}\r\n[End]\r\n";
    const std::string log = (dir / "viewer.log").string();
    const pid_t viewer = startViewer(dir, "print.frm", log);
    ASSERT_GT(viewer, 0);
    const std::string id = testsupport::waitForVisibleWindow("--name '^print.frm$'");
    EXPECT_FALSE(id.empty()) << "no report shown";
    int status = 0;
    bool reaped = false;
    auto active = [] { return run("xdotool getactivewindow 2>/dev/null"); };
    for (int i = 0; i < 20 && !id.empty() && !hasEnded(viewer, status, reaped); ++i) {
        SCOPED_TRACE(i);
        std::string dialog;
        ASSERT_TRUE(pressUntil("xdotool windowactivate --sync " + id + " 2>/dev/null; xdotool key --clearmodifiers alt+p", [&] {
            dialog = active();
            return !dialog.empty() && dialog != id;
        })) << "Alt+P opened no dialog";
        if (i % 2 == 0) {
            run("xdotool key --clearmodifiers Tab Tab Tab");
        } else {
            // The copies field: 208, 166 from the drawing area's lower left, 64 x 24.
            std::smatch m;
            const std::string geometry = run("xdotool getwindowgeometry --shell " + dialog + " 2>/dev/null");
            const std::regex field("X=(-?\\d+)\\s+Y=(-?\\d+)\\s+WIDTH=(\\d+)\\s+HEIGHT=(\\d+)");
            ASSERT_TRUE(std::regex_search(geometry, m, field)) << geometry;
            const int x = std::stoi(m[1]), y = std::stoi(m[2]), h = std::stoi(m[4]);
            // Without --sync: the pointer may stand there already from the last round.
            run("xdotool mousemove " + std::to_string(x + 230) + " " + std::to_string(y + h - 178) + " click 1");
        }
        EXPECT_TRUE(pressUntil("xdotool key --clearmodifiers Escape", [&] { return hasEnded(viewer, status, reaped) || active() == id; }))
            << "Esc did not close the dialog";
        ::usleep(200000);  // what the closing queued is served
        ASSERT_FALSE(hasEnded(viewer, status, reaped)) << "the viewer ended, status " << status;
    }
    if (!id.empty() && !reaped)
        pressUntil("xdotool windowactivate --sync " + id + " 2>/dev/null; xdotool key --clearmodifiers Escape",
                   [&] { return hasEnded(viewer, status, reaped); });
    const bool ended = reaped || endedBy(viewer, status);
    std::ifstream in(log);
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_TRUE(ended) << text;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << text;
    std::error_code ec;
    fs::remove_all(dir, ec);
}
