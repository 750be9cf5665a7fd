// The window framework's example host program as the user meets it: its
// main window with the menu bar from the definition text, the logo, child
// windows opened from the menu and the button bar and listed in the window
// list, their frames, the window commands, the context menu, the about box,
// tooltips and the exit; and the program itself started as a process.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QMessageBox>
#include <QPushButton>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>

#include "examples/winhost/winhost.h"
#include "library/base/sysvar.h"
#include "library/windows/winlist.h"
#include "runtime/core/runtime.h"
#include "runtime/data/workarea.h"
#include "runtime/ui/app.h"
#include "runtime/ui/dialog.h"
#include "runtime/ui/events.h"
#include "runtime/ui/menu.h"
#include "runtime/ui/testing.h"
#include "tests/support/menu_testutil.h"
#include "tests/support/temp_dir.h"
#include "tests/support/ui_testutil.h"

namespace fs = std::filesystem;
namespace ui = rt::ui::testing;
using rt::ui::partOf;
using uitest::send;

namespace {

// Serves the program's loop until the condition holds (false after 10 s).
bool waitFor(const std::function<bool()>& cond) {
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!cond()) {
        if (std::chrono::steady_clock::now() > end) return false;
        winhost::serve(5);
    }
    return true;
}

// The lower line of a status bar.
std::string captionOfStatus(const rt::Value& status) {
    rt::Value line = status.obj()->get("captions").arr()->items[0];
    rt::Value c = line.obj()->get("caption");
    return c.isStr() ? c.str() : std::string();
}

rt::Value itemOf(const rt::Value& menu, int n) { return send(menu, "getItem", {rt::Value(n)}); }
rt::Value captionOf(const rt::Value& item) { return item.arr()->items[0]; }
bool disabled(const rt::Value& item) {
    rt::Array* a = item.arr();
    return a->size() > 3 && a->items[3].isNum() && (a->items[3].asInt() & rt::ui::kMenuAttrDisabled);
}

// The about box runs its own loop: once its Ok button has the focus,
// look(box) sees it and Enter dismisses it.
void enterOnTheAboutBox(std::function<void(rt::ui::Part*)> look) {
    auto* poll = new QTimer(qApp);
    QObject::connect(poll, &QTimer::timeout, poll, [look, poll] {
        rt::ui::Part* ok = partOf(rt::ui::appFocus());
        if (!ok || !ok->hasMember("caption") || !ok->get("caption").isStr() || ok->get("caption").str() != "Ok") return;
        poll->stop();
        poll->deleteLater();
        look(ok->topLevel());
        ui::typeKey(ok, rt::ui::key::Enter);
    });
    poll->start(10);
}

// The submenu of the bar's item n.
rt::Value dropDown(const rt::Value& main, int n) { return captionOf(itemOf(send(main, "MenuBar"), n)); }

class WinHostTest : public ::testing::Test {
protected:
    void SetUp() override {
        rt::closeAll();
        main = winhost::start(std::string(QRF_SOURCE_DIR) + "/examples", (dir / "USERS.INI").string());
        ASSERT_TRUE(main.isObject());
        // The logo stays until a key or a click, whatever the machine's speed.
        main.obj()->set("LogoShowInt", rt::Value(600));
    }
    void TearDown() override {
        if (main.isObject() && send(main, "status").asInt() == 1) {
            send(main, "closeAll");
            send(main, "destroy");
        }
        rt::ui::processEvents(20);
        rt::closeAll();
    }
    void show() {
        send(main, "show");
        ASSERT_TRUE(waitFor([&] { return partOf(main)->isVisible(); }));
    }
    std::size_t children() { return main.obj()->get("ChildList").arr()->size(); }
    rt::Value child(std::size_t i) { return main.obj()->get("ChildList").arr()->items[i - 1].arr()->items[1]; }
    // The numbered items of the window list.
    std::vector<std::string> windowList() {
        std::vector<std::string> out;
        rt::Value list = voska::winlist::submenu(main);
        int n = int(send(list, "numItems").asInt());
        for (int i = 1; i <= n; ++i) {
            rt::Value cap = captionOf(itemOf(list, i));
            if (voska::winlist::isWindowItemCaption(cap)) out.push_back(cap.str());
        }
        return out;
    }
    // Item n of drop-down d of the bar, chosen with the mouse.
    void choose(int d, int n, const char* shot = nullptr) {
        QMenu* m = menutest::openDropDown(main, d);
        ASSERT_NE(m, nullptr);
        QAction* a = m->actions().value(n - 1);
        ASSERT_NE(a, nullptr);
        menutest::mouseOn(m, m->actionGeometry(a).center(), QEvent::MouseMove);
        rt::ui::processEvents(20);
        if (shot) m->grab().save(QString::fromStdString(uitest::outDir() + "/" + shot));
        menutest::clickOn(m, m->actionGeometry(a).center());
    }
    void screenshot(const char* name) { ASSERT_TRUE(ui::screenshot(partOf(main), uitest::outDir() + "/" + name)); }

    fs::path dir = testsupport::makeTempDir("qrfwinhost");
    rt::Value main;

public:
    ~WinHostTest() override {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
};

}  // namespace

TEST_F(WinHostTest, TheMenuBarComesFromTheDefinitionText) {
    show();
    rt::Value bar = send(main, "MenuBar");
    ASSERT_EQ(send(bar, "numItems").asInt(), 4);
    // Each drop-down is an image menu with its section's name as side bar.
    const char* titles[] = {"~File", "~Document", "~Help", "~Window"};
    const char* sides[] = {"File", "Document", "Help", "Windows"};
    for (int i = 1; i <= 4; ++i) {
        rt::Value d = dropDown(main, i);
        ASSERT_TRUE(rt::isDerivedFrom(d, "XbpImageMenu")) << i;
        EXPECT_EQ(d.obj()->get("title").str(), titles[i - 1]);
        EXPECT_EQ(d.obj()->get("BarText").str(), sides[i - 1]);
    }
    // File: a command, a separator, the Options submenu (its false condition
    // leaves Administration out), a separator, Exit.
    rt::Value file = dropDown(main, 1);
    ASSERT_EQ(send(file, "numItems").asInt(), 5);
    EXPECT_EQ(captionOf(itemOf(file, 1)).str(), "~New window\tCtrl+N");
    EXPECT_TRUE(itemOf(file, 1).arr()->items[1].isBlock());
    rt::Value options = captionOf(itemOf(file, 3));
    ASSERT_TRUE(options.isObject());
    EXPECT_EQ(options.obj()->get("BarText").str(), "");  // not a drop-down of the bar
    ASSERT_EQ(send(options, "numItems").asInt(), 2);
    EXPECT_EQ(captionOf(itemOf(options, 1)).str(), "~Large buttons");
    EXPECT_EQ(captionOf(itemOf(options, 2)).str(), "~Colours");
    // The host's own items with pictures, the second one disabled.
    rt::Value doc = dropDown(main, 2);
    ASSERT_EQ(send(doc, "numItems").asInt(), 3);
    EXPECT_TRUE(doc.obj()->get("ItemImages").arr()->items[1].isObject());
    EXPECT_TRUE(disabled(itemOf(doc, 3)));
    // The window commands start disabled.
    rt::Value win = dropDown(main, 4);
    for (int i = 1; i <= 3; ++i) EXPECT_TRUE(disabled(itemOf(win, i))) << i;

    // The drop-downs as they are drawn: side bar, pictures, shortcuts, the
    // disabled item; the Preview command runs from the menu.
    choose(2, 1, "winhost_menu_document.png");
    ASSERT_TRUE(waitFor([] { return winhost::lastAction() == "Preview"; }));
    QMenu* m = menutest::openDropDown(main, 1);
    ASSERT_NE(m, nullptr);
    m->grab().save(QString::fromStdString(uitest::outDir() + "/winhost_menu_file.png"));
    m->close();
    rt::ui::processEvents(20);
}

TEST_F(WinHostTest, ChildWindowsComeAndGoWithTheWindowList) {
    show();
    // From the File menu, from the main window's button bar and from a
    // child's own button bar.
    choose(1, 1);
    ASSERT_TRUE(waitFor([&] { return children() == 1; }));
    rt::Value mainBar = main.obj()->get("BtnBar");
    ASSERT_TRUE(mainBar.isObject());
    rt::ui::Part* newButton = partOf(mainBar.obj()->get("Button").arr()->items[0]);
    ui::moveMouse(newButton, {10, 10});
    ui::click(newButton, {10, 10});
    ASSERT_TRUE(waitFor([&] { return children() == 2; }));
    rt::ui::Part* childNew = partOf(child(2).obj()->get("BtnBar").obj()->get("Button").arr()->items[0]);
    ui::moveMouse(childNew, {10, 10});
    ui::click(childNew, {10, 10});
    ASSERT_TRUE(waitFor([&] { return children() == 3; }));
    EXPECT_EQ(windowList(), (std::vector<std::string>{"~1    Window 1", "~2    Window 2", "~3    Window 3"}));
    rt::Value win = dropDown(main, 4);
    for (int i = 1; i <= 3; ++i) EXPECT_FALSE(disabled(itemOf(win, i))) << i;

    // Cascade from the Window menu (the numbered list drawn below the commands).
    choose(4, 1, "winhost_menu_window.png");
    ASSERT_TRUE(waitFor([&] { return partOf(child(1))->currentPos().x == 0; }));
    rt::ui::Part* one = partOf(child(1));
    rt::ui::Part* two = partOf(child(2));
    // Each window a title bar lower and to the right of the one before.
    int step = one->currentSize().h - partOf(child(1).obj()->get("drawingArea"))->currentSize().h;
    EXPECT_GT(step, 15);
    EXPECT_EQ(two->currentPos().x - one->currentPos().x, step);
    screenshot("winhost_cascade.png");

    // The child's own frame: moved by its title bar, minimised to a title
    // bar at the foot of the main window, restored, maximised, restored.
    rt::Value w1 = child(1);
    auto* d1 = static_cast<rt::ui::Dialog*>(partOf(w1));
    rt::ui::Point before = d1->currentPos();
    ASSERT_TRUE(ui::moveByUser(d1, {30, -20}));
    EXPECT_EQ(d1->currentPos(), (rt::ui::Point{before.x + 30, before.y - 20}));
    rt::ui::Size normal = d1->currentSize();
    ASSERT_TRUE(ui::frameButtonByUser(d1, 1));
    EXPECT_EQ(d1->frameState(), rt::ui::kFrameMinimized);
    EXPECT_EQ(d1->currentPos().y, 0);
    EXPECT_LT(d1->currentSize().h, 40);
    screenshot("winhost_minimized.png");
    ASSERT_TRUE(ui::frameButtonByUser(d1, 1));
    EXPECT_EQ(d1->frameState(), rt::ui::kFrameNormal);
    EXPECT_EQ(d1->currentSize(), normal);
    ASSERT_TRUE(ui::frameButtonByUser(d1, 2));
    EXPECT_EQ(d1->frameState(), rt::ui::kFrameMaximized);
    EXPECT_EQ(d1->currentSize(), partOf(main.obj()->get("drawingArea"))->currentSize());
    ASSERT_TRUE(ui::frameButtonByUser(d1, 2));
    EXPECT_EQ(d1->currentSize(), normal);
    // Resized by its frame's corner: the drawing area follows.
    rt::ui::Part* da1 = partOf(w1.obj()->get("drawingArea"));
    int frameW = normal.w - da1->currentSize().w, frameH = normal.h - da1->currentSize().h;
    ui::resizeByUser(d1, {normal.w + 40, normal.h + 30});
    EXPECT_EQ(d1->currentSize(), (rt::ui::Size{normal.w + 40, normal.h + 30}));
    EXPECT_EQ(da1->currentSize(), (rt::ui::Size{normal.w + 40 - frameW, normal.h + 30 - frameH}));

    // Window 2's close button: it goes, with its item only.
    ui::closeByUser(two);
    ASSERT_TRUE(waitFor([&] { return children() == 2; }));
    EXPECT_EQ(windowList(), (std::vector<std::string>{"~1    Window 1", "~3    Window 3"}));

    // Minimize all, then Close all from the Window menu: the list is empty
    // and the window commands are disabled again.
    choose(4, 2);
    ASSERT_TRUE(waitFor([&] { return d1->frameState() == rt::ui::kFrameMinimized; }));
    EXPECT_EQ(partOf(child(2))->currentPos().y, 0);
    EXPECT_GT(partOf(child(2))->currentPos().x, d1->currentPos().x);
    choose(4, 3);
    ASSERT_TRUE(waitFor([&] { return children() == 0; }));
    EXPECT_TRUE(windowList().empty());
    for (int i = 1; i <= 3; ++i) EXPECT_TRUE(disabled(itemOf(win, i))) << i;
}

TEST_F(WinHostTest, TheContextMenuOfAChildWindow) {
    show();
    rt::Value w = winhost::openChild();
    ASSERT_TRUE(waitFor([&] { return partOf(w)->isVisible(); }));
    QStringList enabled, shown;
    menutest::whenPopupOpens([&](QMenu* m) {
        m->grab().save(QString::fromStdString(uitest::outDir() + "/winhost_context_menu.png"));
        for (QAction* a : m->actions()) {
            if (a->isSeparator()) continue;
            shown << a->text();
            if (a->isEnabled()) enabled << a->text();
        }
        menutest::clickOn(m, m->actionGeometry(menutest::itemOf(m, "Print")).center());
    });
    ui::click(partOf(w.obj()->get("drawingArea")), {120, 60}, 2);
    ASSERT_TRUE(waitFor([] { return winhost::lastAction() == "Print"; }));
    EXPECT_EQ(shown, QStringList({"&Print", "&Save", "Mi&nimize", "&Close"}));
    EXPECT_EQ(enabled, QStringList({"&Print", "Mi&nimize", "&Close"}));
    // The status line of the window's button bar tells what was done.
    rt::Value status = w.obj()->get("BtnBar").obj()->get("StatusBar");
    EXPECT_TRUE(waitFor([&] { return captionOfStatus(status) == "Print"; }));
    screenshot("winhost_child.png");

    // Close from the context menu.
    menutest::whenPopupOpens([](QMenu* m) { menutest::clickOn(m, m->actionGeometry(menutest::itemOf(m, "Close")).center()); });
    ui::click(partOf(w.obj()->get("drawingArea")), {120, 60}, 2);
    ASSERT_TRUE(waitFor([&] { return children() == 0; }));
}

TEST_F(WinHostTest, TheAboutBoxFromTheHelpMenu) {
    show();
    // The box is modal; its picture is taken before Enter dismisses it.
    bool seen = false;
    enterOnTheAboutBox([&seen](rt::ui::Part* box) {
        seen = box->modalState() == rt::ui::kAppModal;
        ui::screenshot(box, uitest::outDir() + "/winhost_about.png");
    });
    choose(3, 1);
    ASSERT_TRUE(waitFor([&] { return seen && winhost::lastAction() == "About"; }));
}

// Every picture button of the program's main bar has its tip in the message
// table: the window button named a key the table lacks, and the mouse
// resting on it brought nothing.
TEST_F(WinHostTest, EveryButtonOfTheMainBarHasItsTip) {
    show();
    rt::Value tt = winhost::toolTipWatcher();
    rt::Value buttons = main.obj()->get("BtnBar").obj()->get("Button");
    ASSERT_GT(buttons.arr()->size(), 2u);
    for (const rt::Value& b : buttons.arr()->items) {
        rt::Value key = send(partOf(b)->at(rt::ui::Part::M::helpLink), "getID");
        rt::Value text = send(tt, "RSC", {key});
        EXPECT_TRUE(text.isStr() && !text.str().empty()) << key.str();
    }
    // The mouse resting on the window button brings its tip.
    ui::typeKey(partOf(main.obj()->get("drawingArea")), 'x');
    rt::Value cascade = main.obj()->get("BtnBar").obj()->get("Button").arr()->items[1];
    ui::moveMouse(partOf(cascade), {12, 12});
    ASSERT_TRUE(waitFor([&] { return tt.obj()->get("lTipIsShown").b(); }));
    EXPECT_TRUE(partOf(tt.obj()->get("oTip"))->isVisible());
    ASSERT_TRUE(ui::screenshot(partOf(tt.obj()->get("oTip")), uitest::outDir() + "/winhost_cascade_tip.png"));
}

TEST_F(WinHostTest, LogoTooltipsAndTheExit) {
    show();
    rt::Value logo = main.obj()->get("Logo");
    ASSERT_TRUE(logo.isObject());
    EXPECT_TRUE(partOf(logo.obj()->get("Box"))->isVisible());
    screenshot("winhost_logo.png");
    // A key takes the logo away.
    ui::typeKey(partOf(main.obj()->get("drawingArea")), 'x');
    ASSERT_TRUE(waitFor([&] { return main.obj()->get("Logo").isNil(); }));

    // The mouse resting on a button of the main bar brings its tip.
    rt::ui::Part* b = partOf(main.obj()->get("BtnBar").obj()->get("Button").arr()->items[0]);
    ui::moveMouse(b, {12, 12});
    rt::Value tt = winhost::toolTipWatcher();
    ASSERT_TRUE(waitFor([&] { return tt.obj()->get("lTipIsShown").b(); }));
    EXPECT_TRUE(partOf(tt.obj()->get("oTip"))->isVisible());
    ASSERT_TRUE(ui::screenshot(partOf(tt.obj()->get("oTip")), uitest::outDir() + "/winhost_tooltip.png"));

    // Exit: asked in Russian, with the toolkit's buttons in Russian too,
    // answered Yes, the place written, the program ends.
    winhost::openChild();
    partOf(main)->setPosAndSize({40, 30}, {760, 520});
    QString question;
    QStringList buttons;
    auto* poll = new QTimer(qApp);
    QObject::connect(poll, &QTimer::timeout, poll, [&question, &buttons, poll] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) return;
        poll->stop();
        poll->deleteLater();
        question = box->text();
        for (QAbstractButton* btn : box->buttons())
            if (btn->isVisible()) buttons << btn->text().remove('&');
        box->grab().save(QString::fromStdString(uitest::outDir() + "/winhost_exit.png"));
        for (QAbstractButton* btn : box->buttons())
            if (btn->text().remove(QChar(0x26)) == QString::fromUtf8("Да")) btn->click();
    });
    poll->start(10);
    ui::closeByUser(partOf(main));
    ASSERT_TRUE(waitFor([] { return !winhost::serve(1); }));
    EXPECT_EQ(children(), 0u);
    EXPECT_EQ(question.toStdString(), "Завершить работу программы?");
    EXPECT_EQ(buttons, QStringList({"Да", "Нет"}));
    EXPECT_EQ(voska::READINIENTRY(rt::Value("Main"), rt::Value("Windows"), rt::Value((dir / "USERS.INI").string())).str(),
              "40,30,760,520");
}

// The shortcut keys the menus show: Ctrl+N opens a new window, F1 the about
// box, typed wherever the focus is.
TEST_F(WinHostTest, TheMenusShortcutKeysWork) {
    show();
    ui::typeKey(partOf(main.obj()->get("drawingArea")), 'x');  // the logo goes
    ASSERT_TRUE(waitFor([&] { return main.obj()->get("Logo").isNil(); }));
    ui::typeQtKey(partOf(main.obj()->get("drawingArea")), Qt::Key_N, Qt::ControlModifier);
    ASSERT_TRUE(waitFor([&] { return children() == 1; }));
    rt::ui::Part* area = partOf(child(1).obj()->get("drawingArea"));
    ui::typeQtKey(area, Qt::Key_N, Qt::ControlModifier);
    ASSERT_TRUE(waitFor([&] { return children() == 2; }));
    bool seen = false;
    enterOnTheAboutBox([&seen](rt::ui::Part*) { seen = true; });
    ui::typeQtKey(area, Qt::Key_F1, 0);
    ASSERT_TRUE(waitFor([&] { return seen && winhost::lastAction() == "About"; }));
}

// The program started as a process of its own, on the off-screen platform.
TEST(WinHostProgram, RunsAndShowsItsWindows) {
    fs::path dir = testsupport::makeTempDir("qrfwinhostrun");
    std::string png = (dir / "winhost.png").string();
    std::string cmd = "WINDIR=" + dir.string() + " QT_QPA_PLATFORM=offscreen " + QRF_BIN_DIR + "/winhost --shot " + png +
                      " " + QRF_SOURCE_DIR + "/examples 2>&1";
    std::string out;
    FILE* p = ::popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    char buf[512];
    while (std::fgets(buf, sizeof buf, p)) out += buf;
    int rc = ::pclose(p);
    EXPECT_EQ(rc, 0) << out;
    EXPECT_NE(out.find("CHILDREN 2\n"), std::string::npos) << out;
    EXPECT_NE(out.find("LIST ~1    Window 1\nLIST ~2    Window 2\n"), std::string::npos) << out;
    EXPECT_NE(out.find("SHOT written"), std::string::npos) << out;
    EXPECT_TRUE(fs::exists(png));
    std::error_code ec;
    fs::copy_file(png, uitest::outDir() + "/winhost_program.png", fs::copy_options::overwrite_existing, ec);
    fs::remove_all(dir, ec);
}
