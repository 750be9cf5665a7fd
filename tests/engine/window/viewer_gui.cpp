// The report viewer window as a real window: built from a form run, moved
// with real keys, wheel and scroll-bar input, closed with Esc; and the entry
// around it (old windows of the same title, clean-up blocks).

#include <QApplication>
#include <QImage>
#include <QWheelEvent>
#include <filesystem>
#include <fstream>

#include "engine/window/entry.h"
#include "engine/window/qrfdialog.h"
#include "library/windows/msgdialog.h"
#include "library/windows/winlist.h"
#include "runtime/data/workarea.h"
#include "tests/engine/window/viewer_testutil.h"
#include "tests/support/recording.h"
#include "tests/library/windows/windows_testutil.h"

using namespace wintest;
using rt::ui::partOf;

namespace {

constexpr int kUp = 65574, kDown = 65576, kPgUp = 65569, kPgDn = 65570, kLeft = 65573, kRight = 65575,
              kHome = 65572, kEnd = 65571, kCtrlHome = 589860, kCtrlEnd = 589859;
using viewertest::kEsc;

std::string rowsForm(int rows, const std::string& extra = "") {
    return "[Control]\r\nFormName=Many rows;Daudz rindu\r\nFont=9.Arial\r\n" + extra +
           "[Declare]\r\nn := 0\r\n[Begin]\r\n{'Many rows', 100, 'Bold', 'B', 'C'}\r\nDO WHILE n < " +
           std::to_string(rows) +
           "\r\nn := n + 1\r\n{'Row ' + LTRIM(STR(n)), 30, , 'LR'}{n, 20, , 'RB', 'R'}{'wide text', 150}\r\nENDDO\r\n"
           "{'The end', 100, 'Italic', 'T'}\r\n[End]\r\n";
}

class ViewerWindow : public viewertest::ViewerTest {
protected:
    double start() { return q()->get("StartPos").n(); }
    double viewPos() { return q()->get("ReportViewPos").n(); }
    double rowCount() { return rt::getMember(q()->get("QRFDev"), "RowCount").n(); }
    rt::ui::ScrollBar* vbar() { return static_cast<rt::ui::ScrollBar*>(partOf(q()->get("vScroll"))); }
};

}  // namespace

TEST_F(ViewerWindow, ShowsTheReportWithItsBarAndScrollBars) {
    open(form("many.frm", rowsForm(300)), "Many rows");
    ASSERT_NE(q(), nullptr);
    EXPECT_EQ(q()->title(), "Many rows");
    EXPECT_TRUE(q()->isVisible());
    EXPECT_EQ(q()->get("TableLen").n(), 302);
    // Print, a separator and Save with the default rights; no Export.
    rt::Array* buttons = q()->get("aBtn").arr();
    ASSERT_NE(buttons, nullptr);
    ASSERT_EQ(buttons->size(), 3u);
    EXPECT_EQ((*(*buttons)[0].arr())[0].n(), 1003);
    EXPECT_EQ((*buttons)[1].arr()->size(), 0u);
    EXPECT_EQ((*(*buttons)[2].arr())[0].n(), 1020);
    EXPECT_GT(rowCount(), 5);
    EXPECT_TRUE(partOf(q()->get("vScroll"))->isVisible());
    EXPECT_TRUE(partOf(q()->get("hScroll"))->isVisible());
    EXPECT_TRUE(area()->hasInputFocus());
    rt::ui::testing::screenshot(q(), outDir() + "/viewer_many_rows.png");
}

TEST_F(ViewerWindow, KeysMoveByRowsPagesAndCharacters) {
    open(form("keys.frm", rowsForm(300)), "Keys");
    double rows = rowCount(), bottom = double(q()->bottomPos());
    EXPECT_EQ(bottom, 302 - rows);
    struct Step {
        int key;
        double start;
    } steps[] = {{kUp, 1},      {kDown, 2},          {kDown, 3},     {kPgUp, 1}, {kPgDn, 1 + rows},
                 {kPgDn, 1 + 2 * rows}, {kCtrlEnd, bottom}, {kDown, bottom}, {kPgDn, bottom},
                 {kUp, bottom - 1}, {kCtrlHome, 1}};
    for (auto& s : steps) {
        key(s.key);
        EXPECT_EQ(start(), s.start) << "key " << s.key;
        // The bar follows: its position shows the first row.
        EXPECT_EQ(vbar()->value().n(), std::min(s.start * rt::getMember(q()->get("QRFDev"), "vStep").n() - 1,
                                                 double(vbar()->get("range").arr()->items[1].n())));
    }
    double step = 2 * rt::getMember(q()->get("QRFDev"), "hStep").n();
    key(kLeft);
    EXPECT_EQ(viewPos(), 0);
    key(kRight);
    EXPECT_EQ(viewPos(), -step);
    key(kLeft);
    EXPECT_EQ(viewPos(), 0);
    key(kEnd);
    double viewW = partOf(q()->get("viewArea"))->currentSize().w;
    double pageW = rt::getMember(q()->get("QRFDev"), "PageWidth").n();
    EXPECT_EQ(viewPos(), viewW - pageW);
    EXPECT_EQ(area()->currentPos().x, int(viewW - pageW));
    key(kRight);
    EXPECT_EQ(viewPos(), viewW - pageW);
    key(kHome);
    EXPECT_EQ(viewPos(), 0);
}

// A touchpad or a fine wheel turns a little at a time: the turns add up to
// rows, as whole notches do, also where one turn is less than a row.
TEST_F(ViewerWindow, FineWheelTurnsAddUpToRows) {
    open(form("finewheel.frm", rowsForm(300)), "Fine wheel");
    const double rows = rowCount();
    auto turn = [&](int delta, int times) {
        for (int i = 0; i < times; ++i) {
            QWidget* w = wintest::widget(area());
            const QPointF at(50, 50);
            QWheelEvent e(at, w->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
            QApplication::sendEvent(w, &e);
            handled();
        }
    };
    // Twelve turns of a sixth of a notch are two notches.
    turn(-20, 12);
    EXPECT_EQ(start(), 1 + std::floor(rows * 240 / 360));
    // Back the other way: what was left over from going down does not count.
    turn(20, 6);
    EXPECT_EQ(start(), 1 + std::floor(rows * 240 / 360) - std::floor(rows * 120 / 360));
}

TEST_F(ViewerWindow, WheelAndScrollBarsMoveTheReport) {
    open(form("wheel.frm", rowsForm(300)), "Wheel");
    double rows = rowCount(), vStep = rt::getMember(q()->get("QRFDev"), "vStep").n();
    long long third = (long long)(rows * 120 / 360);
    rt::ui::testing::wheel(area(), {50, 50}, -1);
    handled();
    EXPECT_EQ(start(), 1 + third);
    rt::ui::testing::wheel(area(), {50, 50}, 1);
    handled();
    EXPECT_EQ(start(), 1);
    // Over the vertical bar the wheel moves the rows as much, and the bar
    // shows them.
    rt::ui::testing::wheel(vbar(), {vbar()->currentSize().w / 2, vbar()->currentSize().h / 2}, -2);
    handled();
    EXPECT_EQ(start(), 1 + (long long)(rows * 240 / 360));
    EXPECT_EQ(vbar()->value().n(), start() * vStep - 1);
    rt::ui::testing::wheel(vbar(), {vbar()->currentSize().w / 2, vbar()->currentSize().h / 2}, 2);
    handled();
    EXPECT_EQ(start(), 1);

    // The arrow at the bottom of the vertical bar steps by one thumb.
    rt::ui::Part* bar = vbar();
    double thumb = bar->get("scrollBoxSize").n();
    rt::ui::testing::click(bar, {bar->currentSize().w / 2, 3});
    handled();
    EXPECT_EQ(start(), std::trunc((vStep - 1 + thumb) / vStep) + 1);
    // Dragging the thumb to the end shows the last rows.
    ASSERT_TRUE(rt::ui::testing::dragScrollThumb(q(), 1.0));
    handled();
    EXPECT_EQ(start(), double(q()->bottomPos()));

    // The horizontal bar moves the report area.
    rt::ui::Part* hbar = partOf(q()->get("hScroll"));
    rt::ui::testing::click(hbar, {hbar->currentSize().w - 3, hbar->currentSize().h / 2});
    handled();
    EXPECT_LT(viewPos(), 0);
    EXPECT_EQ(area()->currentPos().x, int(viewPos()));
}

TEST_F(ViewerWindow, TheVerticalBarStaysWithTheRowsWhileACellIsEdited) {
    open(form("editbar.frm", rowsForm(300)), "Edit bar");
    key(kDown);
    key(kDown);
    const double shown = vbar()->value().n();
    doubleClick(rowPoint(1, 30));
    ASSERT_TRUE(q()->get("GetActivate").b());
    // The thumb dragged to the end and the arrow below it: the rows stay,
    // and the bar shows them still.
    ASSERT_TRUE(rt::ui::testing::dragScrollThumb(q(), 1.0));
    handled();
    EXPECT_EQ(start(), 3);
    EXPECT_EQ(vbar()->value().n(), shown);
    rt::ui::Part* bar = vbar();
    rt::ui::testing::click(bar, {bar->currentSize().w / 2, 3});
    handled();
    EXPECT_EQ(start(), 3);
    EXPECT_EQ(vbar()->value().n(), shown);
    // The edit dropped, the bar moves the rows again.
    key(kEsc);
    ASSERT_FALSE(q()->get("GetActivate").b());
    ASSERT_TRUE(rt::ui::testing::dragScrollThumb(q(), 1.0));
    handled();
    EXPECT_EQ(start(), double(q()->bottomPos()));
}

TEST_F(ViewerWindow, ShortReportsStayAtTheTop) {
    open(form("short.frm", rowsForm(3)), "Short");
    for (int k : {kDown, kPgDn, kCtrlEnd}) {
        key(k);
        EXPECT_EQ(start(), 1);
    }
    rt::ui::testing::wheel(area(), {50, 50}, -3);
    handled();
    EXPECT_EQ(start(), 1);
    // All the rows are in view: the bar has nothing to scroll.
    EXPECT_FALSE(vbar()->isEnabled());
}

// A window made larger keeps the row it shows first and the page where it
// stood: scrolled to the end, the rows below the last one stay blank until
// the next move.
TEST_F(ViewerWindow, AWindowMadeLargerAtTheEndKeepsItsRowsAndPage) {
    open(form("grow.frm", rowsForm(300)), "Grow");
    rt::ui::testing::resizeByUser(q(), {500, 300});
    handled();
    key(kCtrlEnd);
    key(kEnd);
    const double atEnd = start(), atRight = viewPos();
    ASSERT_EQ(atEnd, double(q()->bottomPos()));
    ASSERT_LT(atRight, 0);
    ASSERT_TRUE(partOf(q()->get("hScroll"))->isEnabled());
    // Made larger (maximised) than the page is wide.
    rt::ui::testing::resizeByUser(q(), {1100, 650});
    handled();
    EXPECT_EQ(start(), atEnd);
    EXPECT_LT(double(q()->bottomPos()), atEnd);
    EXPECT_EQ(viewPos(), atRight);
    EXPECT_EQ(area()->currentPos().x, int(atRight));
    // Nothing left to scroll sideways: that bar is greyed; the other stands at its end.
    EXPECT_FALSE(partOf(q()->get("hScroll"))->isEnabled());
    EXPECT_TRUE(vbar()->isEnabled());
    EXPECT_EQ(vbar()->value().n(), std::trunc(q()->bottomPos() * rt::getMember(q()->get("QRFDev"), "vStep").n() - 1));
    // The last rows stay at the top of the view: its lower part is blank.
    const std::string png = outDir() + "/viewer_grown_at_end.png";
    ASSERT_TRUE(rt::ui::testing::screenshot(partOf(q()->get("viewArea")), png));
    const QImage img = QImage(QString::fromStdString(png)).convertToFormat(QImage::Format_Grayscale8);
    ASSERT_GT(img.height(), 400);
    auto ink = [&img](int from, int to) {
        int n = 0;
        for (int y = from; y < to; ++y)
            for (int x = 0; x < img.width(); ++x) n += qGray(img.pixel(x, y)) < 128;
        return n;
    };
    EXPECT_GT(ink(0, img.height() / 3), 50);
    EXPECT_EQ(ink(img.height() * 2 / 3, img.height()), 0);
    rt::ui::testing::screenshot(q(), outDir() + "/viewer_grown_at_end_window.png");
    // The next moves start from the row shown; Down goes to the bottom position.
    key(kUp);
    EXPECT_EQ(start(), atEnd - 1);
    key(kDown);
    EXPECT_EQ(start(), double(q()->bottomPos()));
}

TEST_F(ViewerWindow, AWindowTooLowForAnyRowKeepsItsPlace) {
    open(form("low.frm", rowsForm(300)), "Low");
    key(kDown);
    // Shrunk by the user below the report's top margin: no row fits, and
    // paging moves nowhere, in neither direction.
    rt::ui::testing::resizeByUser(q(), {400, 60});
    handled();
    ASSERT_LT(partOf(q()->get("ReportArea"))->currentSize().h, 30);
    EXPECT_EQ(rowCount(), 0);
    for (int k : {kPgDn, kPgDn, kPgUp, kPgUp, kPgUp}) {
        key(k);
        EXPECT_EQ(start(), 2) << "key " << k;
    }
    rt::ui::testing::wheel(area(), {5, 5}, -3);
    handled();
    EXPECT_EQ(start(), 2);
    // Made large again, the next key moves from where the report stood.
    rt::ui::testing::resizeByUser(q(), {640, 480});
    handled();
    key(kDown);
    EXPECT_EQ(start(), 3);
    EXPECT_EQ(vbar()->value().n(), 3 * rt::getMember(q()->get("QRFDev"), "vStep").n() - 1);
}

TEST_F(ViewerWindow, APageWiderThanTheSurfaceShowsItsRightEdgeAtEnd) {
    // Ten columns of a long text field: the page is wider than the
    // report's usual drawing surface.
    const std::string table = dir.file("longtext.dbf");
    rt::createTable(table, {{"TEXT", 'C', 250, 0}});
    {
        rt::WorkArea* w = rt::useArea(0, table, "MAKELONG", false, false);
        w->append(false);
        w->putField(0, rt::Value("the last column"));
        w->commit();
        rt::closeArea(w->number());
    }
    std::string columns;
    for (int i = 1; i <= 9; ++i) columns += "{'Text " + std::to_string(i) + "', 'LONGTEXT->TEXT', 10}\r\n";
    columns += "{'Last', 'TRIM(LONGTEXT->TEXT)', 10, , , 'R'}\r\n";
    open(form("widepage.frm", "[Control]\r\nFont=9.Arial\r\n[Begin]\r\n"
                              "IIF(Select('LONGTEXT') == 0, DbUseArea(.T., , '" + table + "', 'LONGTEXT', .T.), NIL)\r\n"
                              "INSERT TABLE LONGTEXT\r\n" + columns + "END\r\n[End]\r\n"),
         "Wide page");
    const double pageW = dev("PageWidth");
    ASSERT_GT(pageW, 20000);
    key(kEnd);
    // The page's right edge meets the view's: the last column is in sight.
    const double viewW = partOf(q()->get("viewArea"))->currentSize().w;
    EXPECT_EQ(viewPos(), viewW - pageW);
    EXPECT_GE(area()->currentPos().x + area()->currentSize().w, int(viewW));
    EXPECT_EQ(partOf(q()->get("hScroll"))->get("range").arr()->items[1].n(), std::trunc(pageW - viewW));
    rt::ui::testing::screenshot(q(), outDir() + "/viewer_wide_page_end.png");
}

// A ViewPortLimit of 0.1 or below (an empty key among them) is the default
// width: the page was as narrow as the limit and the report showed nothing.
TEST_F(ViewerWindow, AViewPortLimitTooSmallShowsTheReportAtItsDefaultWidth) {
    auto shown = [this](const std::string& limit, const std::string& png) {
        open(form("limit.frm", "[Control]\r\nFormName=Limit;Limit\r\nFont=9.Arial\r\nViewPortLimit=" + limit +
                                   "\r\n[Begin]\r\n{'Wide text across the page', 100, , 'B'}\r\n[End]\r\n"),
             "Limit");
        EXPECT_TRUE(rt::ui::testing::screenshot(q(), outDir() + "/" + png));
        const QImage img = QImage(QString::fromStdString(outDir() + "/" + png)).convertToFormat(QImage::Format_Grayscale8);
        int ink = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < std::min(img.width(), 1000); ++x) ink += qGray(img.pixel(x, y)) < 128;
        return std::pair(dev("PageWidth"), ink);
    };
    const auto [width, ink] = shown("1.0", "viewer_limit_default.png");
    ASSERT_GT(ink, 20);
    for (const char* limit : {"0", "", "-2", "x", "0.1", "0.05"}) {
        SCOPED_TRACE(limit);
        const auto [w, i] = shown(limit, "viewer_limit_small.png");
        EXPECT_EQ(w, width);
        EXPECT_EQ(i, ink);
    }
    // A limit the form may set still counts.
    EXPECT_EQ(shown("2", "viewer_limit_double.png").first, 2 * width);
}

// A twenty-digit ViewPortLimit gives a page wider than any window part: the
// window opens, scrolls to the page's end and back, its parts within the
// sizes a part can take, and a frame drawn across the whole page keeps the
// drawing surface's image within memory.
TEST_F(ViewerWindow, ATwentyDigitViewPortLimitStillShowsTheReport) {
    open(form("huge.frm", "[Control]\r\nFont=9.Arial\r\nViewPortLimit=99999999999999999999\r\n[Begin]\r\n"
                          "{'Wide text across the page', 100, , 'LRTB'}\r\n[End]\r\n"),
         "Huge");
    EXPECT_GT(dev("PageWidth"), 1e19);
    key(kEnd);
    EXPECT_GE(area()->currentPos().x, -16777215);
    key(kHome);
    EXPECT_EQ(area()->currentPos().x, 0);
    EXPECT_LE(area()->currentSize().w, 16777215);
    EXPECT_TRUE(rt::ui::testing::screenshot(q(), outDir() + "/viewer_huge_limit.png"));
}

TEST_F(ViewerWindow, EscClosesAndTheGeometryIsKept) {
    open(form("esc.frm", rowsForm(20)), "Closing");
    rt::ui::testing::resizeByUser(q(), {640, 480});
    handled();
    rt::Value w = viewer;
    rt::Value bar = q()->get("BtnBar");
    std::vector<rt::Value> parts = {bar, bar.obj()->get("Button").arr()->items[0], q()->get("ReportArea"),
                                    q()->get("vScroll")};
    key(kEsc);
    handled();
    EXPECT_TRUE(partOf(w)->wasDestroyed());
    EXPECT_EQ(iniValue("OPENFILE~QRFReport~Task~QRFDialog").substr(0, 0), "");
    std::string saved = iniValue("OPENFILE~QRFReport~Task~QRFDialog");
    EXPECT_NE(saved, "<none>");
    EXPECT_NE(saved.find(",640,480"), std::string::npos) << saved;
    // The application window is the one before the viewer again.
    EXPECT_FALSE(rt::ui::appWindow().sameIdentity(w));
    // Nothing the closed window made holds it: its blocks find it from their part.
    parts.insert(parts.begin(), w);
    w = bar = viewer = rt::Value();
    EXPECT_EQ(uitest::notFreed(std::move(parts)), std::vector<std::string>{});
}

TEST_F(ViewerWindow, AnOldWindowOfTheSameTitleIsReplacedOrKept) {
    std::string f = form("same.frm", rowsForm(5));
    rt::Value first = open(f, "Same title");
    rt::Value second = open(f, "Same title");
    EXPECT_TRUE(partOf(first)->wasDestroyed());
    ASSERT_FALSE(partOf(second)->wasDestroyed());
    // A window whose user refuses to close it stays, and the new one opens
    // beside it under the same title.
    second.obj()->set("ExitPreValid", rt::makeBlock([](rt::Args&) { return rt::Value(false); }));
    rt::Value third = open(f, "Same title");
    EXPECT_FALSE(partOf(second)->wasDestroyed());
    ASSERT_TRUE(third.isObject());
    EXPECT_FALSE(third.sameIdentity(second));
    EXPECT_FALSE(partOf(third)->wasDestroyed());
    EXPECT_EQ(third.obj()->get("title").str(), second.obj()->get("title").str());
    second.obj()->set("ExitPreValid", rt::Value());
    uitest::send(second, "destroy");
}

// A program that shows reports and nothing else, before it made a main
// window: each way of showing a report says it needs the application's
// main window, and shows nothing. With the desktop as its main window, as
// the viewer program has, the report shows as the program's task window.
TEST_F(ViewerWindow, AReportNeedsTheApplicationsMainWindow) {
    const std::string f = form("only.frm", rowsForm(3));
    rt::Value refObj = rt::newObject("XbpDialog", {rt::ui::appDesktop()});  // not shown: a caller object only
    struct Case {
        const char* operation;
        std::function<void()> call;
    } cases[] = {
        {"VIEWQRFREPORT", [&] { qrfeng::VIEWQRFREPORT(rt::Value(f), rt::Value("Only"), {}, rt::Value(true)); }},
        {"VIEWQRFREPORT", [&] { qrfeng::VIEWQRFREPORT(rt::Value(f), rt::Value("Only")); }},
        {"VIEWPRINTFORM", [&] { qrfeng::VIEWPRINTFORM(rt::Value(f), refObj); }},
        {"VIEWPRINTFORM", [&] { qrfeng::VIEWPRINTFORM(rt::Value(f)); }},
    };
    rt::Value gone = mainWindow();
    uitest::send(gone, "destroy");
    for (const rt::Value& none : {rt::Value(), gone}) {
        rt::memvarSet("oMainDlg", none);
        for (const Case& c : cases) {
            SCOPED_TRACE(c.operation);
            rt::ui::setAppWindow(rt::Value());
            rt::ErrorInfo got;
            EXPECT_FALSE(rt::guarded(c.call, [&](const rt::Value& e) { got = rt::errorInfoOf(e); }));
            EXPECT_EQ(got.operation, c.operation);
            EXPECT_NE(got.description.find("needs the application's main window (the public oMainDlg)"),
                      std::string::npos)
                << got.description;
            EXPECT_TRUE(rt::ui::appWindow().isNil());
            EXPECT_TRUE(boxTexts.empty());
        }
    }
    rt::memvarSet("oMainDlg", rt::ui::appDesktop());
    rt::ui::setAppWindow(rt::Value());
    open(f, "Only");
    ASSERT_TRUE(isOpen());
    EXPECT_TRUE(q()->isVisible());
    EXPECT_EQ(q()->get("TableLen").n(), 5);
}

TEST_F(ViewerWindow, CleanUpBlocksRunOnceForTheirOwnRun) {
    int ran = 0;
    rt::registerFunction("VIEWERTESTCLEANUP", [&](rt::Args&) {
        ++ran;
        return rt::Value();
    });
    // The user cancels a run after it registered its block: the block runs
    // then, once, and not again after the next run.
    rt::registerFunction("VIEWERTESTCANCEL", [](rt::Args&) {
        for (auto& w : partOf(rt::ui::appDesktop())->childList())
            if (auto* m = dynamic_cast<voska::MsgDialog*>(w.obj())) m->terminate();
        return rt::Value();
    });
    std::string bad = form("bad.frm",
                           "[Control]\r\nFormName=Bad;Bad\r\n[Begin]\r\nADDTOGARBAGE(STOB('VIEWERTESTCLEANUP()'))\r\n"
                           "VIEWERTESTCANCEL()\r\n{'never'}\r\n[End]\r\n");
    rt::ProcScope proc("OPENFILE");
    rt::ui::setAppWindow(rt::Value());
    bool shown = qrfeng::VIEWQRFREPORT(rt::Value(bad), rt::Value("Bad"), {}, rt::Value(true), rt::Value(true));
    EXPECT_FALSE(shown);
    int afterFailure = ran;
    EXPECT_EQ(afterFailure, 1);
    std::string good = form("good.frm",
                            "[Control]\r\nFormName=Good;Good\r\n[Begin]\r\nADDTOGARBAGE(STOB('VIEWERTESTCLEANUP()'))\r\n"
                            "{'ok'}\r\n[End]\r\n");
    viewer = open(good, "Good");
    EXPECT_EQ(ran, afterFailure + 1);
}

// A frame line over or under a row leaves its letters whole: the accents of
// capitals and the commas under Baltic letters lie between the row's lines.
// Each form draws a text cell without frames beside an empty cell framed at
// top and bottom; no pixel row of the text may be a row of those lines.
TEST_F(ViewerWindow, FrameLinesMissTheAccentsAndCommasOfTheirRow) {
    for (const char* font : {"8.Arial Baltic", "9.Arial Baltic", "10.Arial Baltic", "12.Arial Baltic",
                             "9.Times New Roman Baltic", "10.Courier New Baltic"}) {
        SCOPED_TRACE(font);
        // S caron, A macron, E macron, G and K with commas under them, g.
        const std::string letters = "\xD0\xC2\xC7\xCC\xCD \xEC\xED g";
        open(form("accents.frm", std::string("[Control]\r\nFormName=Accents;Accents\r\nFont=") + font +
                                     "\r\n[Declare]\r\n[Begin]\r\n{'" + letters + "', 50}{' ', 50, , 'TB'}\r\n"
                                     "{'" + letters + "', 50}{' ', 50, , 'TB'}\r\n[End]\r\n"),
             "Accents");
        const std::string png = outDir() + "/viewer_accents.png";
        ASSERT_TRUE(rt::ui::testing::screenshot(area(), png));
        const QImage img = QImage(QString::fromStdString(png)).convertToFormat(QImage::Format_Grayscale8);
        const int mid = int(dev("StartX") + dev("ScreenWidth") / 2);
        ASSERT_LT(mid + 40, img.width());
        std::vector<int> lines, ink;
        for (int y = 0; y < img.height(); ++y) {
            int frame = 0;
            bool text = false;
            for (int x = mid + 10; x < mid + 40; ++x) frame += qGray(img.pixel(x, y)) < 128;
            for (int x = 0; x < mid - 5; ++x) text = text || qGray(img.pixel(x, y)) < 200;
            if (frame == 30) lines.push_back(y);
            if (text) ink.push_back(y);
        }
        ASSERT_EQ(lines.size(), 3u);
        ASSERT_FALSE(ink.empty());
        for (int y : ink) EXPECT_EQ(std::count(lines.begin(), lines.end(), y), 0) << "pixel row " << y;
    }
}

// A picture on the report's first row is drawn upwards from its line: the
// report starts low enough for its top, which otherwise lay under the
// button bar where no scrolling reaches.
TEST_F(ViewerWindow, APictureOnTheFirstRowIsShownWhole) {
    const std::string bmp = testsupport::writeBmp("tall.bmp", 100, 80);  // black, shown at 0.48: 38 rows
    open(form("picture.frm", "[Control]\r\nFormName=Picture;Attels\r\nFont=9.Arial\r\n[Declare]\r\n[Begin]\r\n"
                             "BITMAP '" + bmp + ";20,L'\r\n[End]\r\n"),
         "Picture");
    const std::string png = outDir() + "/viewer_first_row_picture.png";
    ASSERT_TRUE(rt::ui::testing::screenshot(area(), png));
    const QImage img = QImage(QString::fromStdString(png)).convertToFormat(QImage::Format_Grayscale8);
    const int x = int(dev("StartX")) + 20;
    std::vector<int> dark;
    for (int y = 0; y < img.height(); ++y)
        if (qGray(img.pixel(x, y)) < 64) dark.push_back(y);
    ASSERT_FALSE(dark.empty());
    EXPECT_GT(dark.front(), 0);
    EXPECT_EQ(dark.size(), 38u);
}

// Tab and Shift+Tab have no control to go to: the keys stay with the report
// (the focus went to the window's background, the button bar's or the window
// that owns the viewer, where the next keys did nothing).
TEST_F(ViewerWindow, TabLeavesTheKeysWithTheReport) {
    open(form("tab.frm", rowsForm(300)), "Tab");
    double expected = 1;
    for (int k : {9, 9, 131081, 9}) {
        rt::ui::testing::typeKey(partOf(rt::ui::appFocus()), k);
        handled();
        ASSERT_TRUE(area()->hasInputFocus()) << "key " << k;
        rt::ui::testing::typeKey(partOf(rt::ui::appFocus()), kPgDn);
        handled();
        expected += rowCount();
        EXPECT_EQ(start(), expected) << "key " << k;
    }
    // In an edited cell Tab keeps the typing there.
    doubleClick(rowPoint(1, 30));
    ASSERT_TRUE(q()->get("GetActivate").b());
    key(9);
    EXPECT_TRUE(partOf(q()->get("XbpGet"))->hasInputFocus());
    key(kEsc);
    EXPECT_FALSE(q()->get("GetActivate").b());
    EXPECT_TRUE(area()->hasInputFocus());
}
