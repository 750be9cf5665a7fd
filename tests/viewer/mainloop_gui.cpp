// The viewer's main procedure and loop with a stand-in for the message
// table: the invisible main window and its font, a loop that serves the
// viewer window until that window is gone, and that window's button bar at
// its top however the window manager's first resize and the first paint fall.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QWidget>
#include <QWindow>
#include <filesystem>
#include <fstream>

#include "library/base/rsc.h"
#include "runtime/core/runtime.h"
#include "runtime/ui/app.h"
#include "runtime/ui/codepage.h"
#include "runtime/ui/msgbox.h"
#include "runtime/ui/events.h"
#include "runtime/ui/part_p.h"
#include "runtime/ui/testing.h"
#include "tests/support/ui_testutil.h"
#include "viewer/viewer.h"
#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;
using namespace rt;

namespace {

using uitest::send;
Value pt(int x, int y) { return makeArray({Value(x), Value(y)}); }
bool alive(const Value& w) { return w.isObject() && send(w, "status").asInt() == 1; }

class ViewerMain : public ::testing::Test {
protected:
    void SetUp() override {
        rt::ui::initApplication();
        old = fs::current_path();
        fs::current_path(dir);
        ::setenv("windir", dir.c_str(), 1);
        std::ofstream("QRFVIEW.INI", std::ios::binary) << "[QRFVIEW.INI]\r\nDialogLanguage=2\r\n";
        // A report without a window: the loop has nothing to wait for. Forms,
        // not saved reports: a saved report holds no settings like Show nor code.
        std::ofstream("report.frm") << "[Control]\r\nShow=No\r\n[Begin]\r\n{'x'}\r\n[End]\r\n";
        std::ofstream("shown.frm") << "[Control]\r\n[Begin]\r\n{'shown'}\r\n[End]\r\n";
        voska::setMessageTableOpener([this](const Value& name) {
            resources = name.str();
            return true;
        });
    }
    void TearDown() override {
        voska::setMessageTableOpener({});
        fs::current_path(old);
    }
    testsupport::TempDir tempDir{"qrfview_main_"};
    fs::path dir{tempDir.path()}, old;
    std::string resources;
};

TEST_F(ViewerMain, InvisibleDesktopSizedMainWindowWithTheDialogFont) {
    qrfview::MAIN(Value("report.frm"));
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

// A host makes the viewer's main window by the class's name, without MAIN.
TEST_F(ViewerMain, AHostCreatesTheMainWindowByItsClassName) {
    ASSERT_NE(rt::findClass("MetaWindow"), nullptr);
    Value main = send(callFunction("MetaWindow"), "new");
    send(main, "create");
    ASSERT_TRUE(alive(main));
    EXPECT_FALSE(send(main, "isVisible").b());
    EXPECT_TRUE(getMember(main, "drawingArea").sameIdentity(callFunction("AppDesktop")));
    send(main, "destroy");
}

TEST_F(ViewerMain, NoViewerWindowEndsTheLoopAtOnce) {
    // A form whose Show setting is off runs and shows nothing.
    qrfview::MAIN(Value("report.frm"));  // returns instead of waiting for a close that never comes
    send(memvarGet("oMainDlg"), "destroy");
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
    // The run's clean-up step finds the shown viewer window: its first close
    // is declined (the user keeps the window and its edits); a close of
    // another window follows, then the real one.
    Value viewer;
    int asked = 0;
    registerFunction("MAINLOOPTESTHOOK", [&](Args&) {
        viewer = rt::ui::appWindow();
        viewer.obj()->set("ExitPreValid", makeBlock([&](Args&) {
            if (++asked == 1) {
                rt::ui::postAppEvent(rt::ui::ev::Close, Value(), Value(), other);
                rt::ui::postAppEvent(rt::ui::ev::Close, Value(), Value(), viewer);
                return Value(false);
            }
            return Value(true);
        }));
        rt::ui::postAppEvent(rt::ui::ev::Close, Value(), Value(), viewer);
        return Value();
    });
    std::ofstream("hooked.frm") << "[Control]\r\n[Begin]\r\nADDTOGARBAGE(STOB('MAINLOOPTESTHOOK()'))\r\n{'shown'}\r\n"
                                   "[End]\r\n";
    qrfview::MAIN(Value("hooked.frm"));
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(otherCloses, 1);
    EXPECT_FALSE(alive(viewer));
    EXPECT_TRUE(alive(other));
    send(other, "destroy");
    send(memvarGet("oMainDlg"), "destroy");
}

// A report file named with national letters, as the file system spells
// them (UTF-8), is shown under that name, and a missing one is named in the
// message with its letters, not with the bytes of their UTF-8 form.
TEST_F(ViewerMain, AFileNamedWithNationalLettersKeepsThemInTitleAndMessage) {
    const std::string shown = "R\xC4\x93\xC4\xB7ins.frm";  // "Rēķins.frm"
    std::ofstream(shown) << "[Control]\r\n[Begin]\r\nADDTOGARBAGE(STOB('NATIONALTITLEHOOK()'))\r\n{'x'}\r\n[End]\r\n";
    QString title;
    registerFunction("NATIONALTITLEHOOK", [&](Args&) {
        Value viewer = rt::ui::appWindow();
        title = rt::ui::partOf(viewer)->d()->w->windowTitle();
        rt::ui::postAppEvent(rt::ui::ev::Close, Value(), Value(), viewer);
        return Value();
    });
    qrfview::MAIN(Value(shown));
    EXPECT_EQ(title.toStdString(), shown);
    send(memvarGet("oMainDlg"), "destroy");

    std::vector<std::string> boxes;
    auto before = rt::ui::setMessageBoxHook([&](const rt::ui::MessageBoxRequest& r) {
        boxes.push_back(r.text);
        return 1;
    });
    EXPECT_THROW(qrfview::MAIN(Value("N\xC4\x93t.frm")), qrfview::ProgramExit);  // "Nēt.frm", missing
    rt::ui::setMessageBoxHook(before);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(rt::ui::boxTextUtf8(boxes[0], rt::ui::defaultCodePage()),
              "Unable to locate N\xC4\x93t.frm");
}

// The missing-file box comes before the settings say the language: a name
// in letters the default code page lacks, Cyrillic beside Latvian ones that
// no one code page holds, is shown in the box as typed, not as "?????".
// The name on the command line is a name, not a pattern: "?" or "*" in it
// that other files of the folder would answer still leaves it missing.
TEST_F(ViewerMain, AMissingFileIsNamedInTheBoxAsTypedWhateverItsLetters) {
    std::ofstream("a.qrf") << "x";
    rt::ui::Part* desk = rt::ui::partOf(rt::ui::appDesktop());
    const std::string font = desk->fontName();
    desk->setFontCompoundName("");  // as at the program's start
    const int cp = rt::ui::defaultCodePage();
    for (const std::string& name : {std::string("P\xC4\x81rskats \xD0\x9E\xD1\x82\xD1\x87\xD1\x91\xD1\x82.QRF"), std::string("?.qrf"),
                                   std::string("*.qrf")}) {
        SCOPED_TRACE(name);
        QString shown;
        auto driver = uitest::readBoxThenEnter(shown);
        EXPECT_THROW(qrfview::MAIN(Value(name)), qrfview::ProgramExit);
        driver->end();
        EXPECT_FALSE(driver->gaveUp);
        EXPECT_EQ(shown.toStdString(), "Unable to locate " + name);
        EXPECT_EQ(rt::ui::defaultCodePage(), cp);
    }
    desk->setFontCompoundName(font);
}

// A window manager that frames the viewer's window (or fits it to the
// screen) as it first shows it: the drawing area shrinks before the report
// is first drawn. The bar, which keeps its distance from the bottom while
// the area shrinks, comes back to the top with its buttons whole.
TEST_F(ViewerMain, TheBarIsAtTheTopWhenTheWindowShrinksBeforeItsFirstPaint) {
    // The shrink comes with the window's first expose, before anything in it is painted.
    struct ShrinkAtFirstExpose : QObject {
        bool done = false;
        bool eventFilter(QObject* o, QEvent* e) override {
            if (done || e->type() != QEvent::Expose) return false;
            for (QWidget* w : QApplication::topLevelWidgets()) {
                rt::ui::Part* p = rt::ui::partOfWidget(w);
                if (w->windowHandle() == o && p && p->className() == "QRFDialog") {
                    done = true;
                    w->resize(w->width(), w->height() - 25);
                }
            }
            return false;
        }
    } wm;
    qApp->installEventFilter(&wm);
    auto widget = [](const Value& v) { return static_cast<QWidget*>(rt::ui::partOf(v)->d()->w); };
    Value viewer;
    rt::ui::Size room, bar;
    rt::ui::Point barPos;
    std::vector<QRect> buttons;
    QRect inside;
    auto driver = uitest::driveSteps(
        {{[&] {
              viewer = rt::ui::appWindow();
              return viewer.isObject() && viewer.obj()->className() == "QRFDialog" &&
                     rt::ui::partOf(viewer)->isVisible() && !viewer.obj()->get("lInit").b() && uitest::idle();
          },
          [&] {
              Value da = getMember(viewer, "drawingArea"), b = getMember(viewer, "BtnBar");
              room = rt::ui::partOf(da)->currentSize();
              barPos = rt::ui::partOf(b)->currentPos();
              bar = rt::ui::partOf(b)->currentSize();
              inside = widget(da)->rect();
              for (const Value& icon : getMember(b, "Button").arr()->items)
                  buttons.emplace_back(widget(icon)->mapTo(widget(da), QPoint(0, 0)), widget(icon)->size());
              rt::ui::testing::screenshot(rt::ui::partOf(viewer), uitest::outDir() + "/viewer_shrunk_before_paint.png");
              rt::ui::testing::typeKey(rt::ui::partOf(getMember(viewer, "ReportArea")), 27);
          }}},
        [&] {
            if (viewer.isObject()) send(viewer, "destroy");
        });
    qrfview::MAIN(Value("shown.frm"));
    driver->end();
    qApp->removeEventFilter(&wm);
    ASSERT_FALSE(driver->gaveUp);
    EXPECT_TRUE(wm.done);
    EXPECT_EQ(barPos.y + bar.h, room.h);
    EXPECT_EQ(bar.w, room.w);
    ASSERT_FALSE(buttons.empty());
    for (const QRect& r : buttons) EXPECT_TRUE(inside.contains(r)) << r.y() << " in " << inside.height();
    send(memvarGet("oMainDlg"), "destroy");
}

}  // namespace
