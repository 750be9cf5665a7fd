// The main application window, the splash logo and the about box as real
// windows: geometry from the users' settings file, the window commands over
// registered child windows, the exit question answered with the mouse, the
// logo's texts and its removal, the about box's layout and its keys.
#include "windows_testutil.h"

#include <QAbstractButton>
#include <QMouseEvent>
#include <functional>

#include "library/windows/aboutbox.h"
#include "library/windows/appmain.h"
#include "library/windows/logobox.h"
#include "library/windows/wincommon.h"
#include "runtime/ui/ps.h"

using namespace wintest;
using rt::ui::partOf;

namespace {

const char* kMenu =
    "// the test program's menu\r\n"
    "[Root]\r\n"
    "~File;[File]\r\n"
    "~Window;[Windows]\r\n"
    "[File]\r\n"
    "~New window;NIL\r\n"
    "~Exit;oMainDlg:close()\r\n"
    "[Windows]\r\n"
    "~Cascade;oMainDlg:cascade()\r\n"
    "~Minimize all;oMainDlg:minimize()\r\n";

Size desktopSize() { return partOf(rt::ui::appDesktop())->currentSize(); }

// A BMP file of the given size in one colour.
std::string bitmapFile(const Scratch& dir, const char* name, int w, int h, QColor c = QColor(200, 220, 255)) {
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(c);
    std::string path = dir.file(name);
    img.save(QString::fromStdString(path), "BMP");
    return path;
}

// The button captioned text of the modal box that is open, or none.
QAbstractButton* boxButton(const QString& text) {
    QWidget* m = QApplication::activeModalWidget();
    if (!m) return nullptr;
    for (QAbstractButton* b : m->findChildren<QAbstractButton*>())
        if (b->text().remove('&') == text) return b;
    return nullptr;
}

// Clicks that button with the mouse once the box is up, however long it
// takes to come up.
std::shared_ptr<uitest::ModalDriver> clickBoxButtonWhenUp(const QString& text) {
    return uitest::driveSteps({{[text] { return boxButton(text) != nullptr; },
                                [text] {
                                    QAbstractButton* b = boxButton(text);
                                    QPointF c(b->width() / 2.0, b->height() / 2.0);
                                    QMouseEvent press(QEvent::MouseButtonPress, c, b->mapToGlobal(c), Qt::LeftButton,
                                                      Qt::LeftButton, Qt::NoModifier);
                                    QMouseEvent release(QEvent::MouseButtonRelease, c, b->mapToGlobal(c),
                                                        Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
                                    QApplication::sendEvent(b, &press);
                                    QApplication::sendEvent(b, &release);
                                }}},
                              {});
}

class AppMainTest : public WindowsTest {
protected:
    void SetUp() override {
        WindowsTest::SetUp();
        openMessages(dir);
        quits = 0;
        prevQuit = rt::ui::setQuitHandler([this] { ++quits; });
    }
    void TearDown() override {
        rt::ui::setQuitHandler(prevQuit);
        WindowsTest::TearDown();
    }

    rt::Value appMain(const rt::Value& logo = {}, const rt::Value& iniFile = {}, const char* menu = kMenu) {
        rt::Value m = rt::newObject("AppMainDlg", {rt::Value("Test program"), rt::Value(), logo, iniFile, rt::Value(menu)});
        rt::publicCreate("oMainDlg", m);
        rt::memvarSet("oMainDlg", m);
        send(m, "create");
        mains.push_back(m);
        return m;
    }
    rt::Value child(const rt::Value& main, const char* title) {
        rt::Value w = rt::newObject("WBDialog", {main.obj()->get("drawingArea"), rt::Value(title), rt::Value(title)});
        send(w, "create");
        send(w, "show");
        handled();
        return w;
    }
    std::size_t children(const rt::Value& main) { return main.obj()->get("ChildList").arr()->size(); }
    // The user closes the main window and answers the exit question.
    void exitAnswering(const rt::Value& main, const char* answer) {
        auto user = clickBoxButtonWhenUp(answer);
        rt::ui::testing::closeByUser(partOf(main));
        EXPECT_TRUE(uitest::waitFor([&] { return user->done == 1 && uitest::idle(); }, 30000)) << answer;
        user->over = true;
        handled();
    }

    int quits = 0;
    std::function<void()> prevQuit;
};

}  // namespace

TEST_F(AppMainTest, GeometryComesFromTheMainEntryOrTheDesktop) {
    Size ds = desktopSize();
    Size def{int(ds.w * 0.9), int(ds.h * 0.9)};
    Point defPos{(ds.w - def.w) / 2, (ds.h - def.h) / 2 + 12};
    struct Case {
        const char* value;  // nullptr: no settings file at all
        Point pos;
        Size size;
    } cases[] = {
        {nullptr, defPos, def},
        {"40,25,600,400", {40, 25}, {600, 400}},
        {"40,25,600", defPos, def},
        {"40,25,600,400,5", defPos, def},
        {"0,0,0,0", defPos, def},  // a stored geometry of no size
        {"40,25,150,90", defPos, def},  // or of one too small to use, as every window's
        {"40,25,240,200", {40, 25}, {240, 200}},
        // stored on a larger screen, or on a second one beside this: brought back in sight
        {"2000,1500,600,400", {ds.w - 600, ds.h - 400}, {600, 400}},
        {"-900,25,600,400", {0, 25}, {600, 400}},
        {"40,25,5000,4000", {0, 0}, ds},
    };
    for (auto& c : cases) {
        rt::Value file;
        if (c.value) {
            writeIni("Main", c.value);
            file = rt::Value(ini);
        }
        rt::Value m = appMain({}, file);
        send(m, "show");
        handled();
        EXPECT_EQ(posOf(m), c.pos) << (c.value ? c.value : "no file");
        EXPECT_EQ(sizeOf(m), c.size) << (c.value ? c.value : "no file");
        // The smallest size: a fifth of the width at creation, four button bars high.
        rt::Value min = m.obj()->get("minSize");
        EXPECT_EQ(min.arr()->items[1].n(), 176);
        EXPECT_DOUBLE_EQ(min.arr()->items[0].n(), c.size.w / 5.0);
        EXPECT_TRUE(rt::ui::appWindow().sameIdentity(m));
        send(m, "destroy");
    }
}

TEST_F(AppMainTest, WindowCommandsOverTheRegisteredChildren) {
    rt::Value m = appMain({}, {}, kMenu);
    send(m, "show");
    handled();
    rt::Value one = child(m, "One"), two = child(m, "Two"), three = child(m, "Three");
    ASSERT_EQ(children(m), 3u);
    EXPECT_EQ(m.obj()->get("WMPNumits").asInt(), 2);

    // Cascade: the first at the top of the drawing area, each next one a
    // title bar lower and to the right; the last on top with the focus.
    partOf(one)->setSize({300, 200});
    partOf(two)->setSize({320, 180});
    partOf(three)->setSize({280, 220});
    send(m, "cascade");
    handled();
    int daH = partOf(m.obj()->get("drawingArea"))->currentSize().h;
    // The title bar's height (none where the platform draws no frames).
    int step = sizeOf(one).h - partOf(one.obj()->get("drawingArea"))->currentSize().h;
    std::vector<rt::Value> kids{one, two, three};
    for (int i = 0; i < 3; ++i) {
        Point p = posOf(kids[i]);
        EXPECT_EQ(p.x, i * step) << i;
        EXPECT_EQ(daH - (p.y + sizeOf(kids[i]).h), i * step) << i;
    }
    rt::ui::Part* f = partOf(rt::ui::appFocus());
    EXPECT_TRUE(f == partOf(three) || f == partOf(three.obj()->get("drawingArea")));
    ASSERT_TRUE(rt::ui::testing::screenshot(partOf(m), outDir() + "/appmain_cascade.png"));

    // The window list's Minimize all through the menu, then back.
    send(m, "minimize");
    handled();
    for (auto& k : kids) EXPECT_EQ(send(k, "getFrameState").asInt(), rt::ui::kFrameMinimized);

    // SendMessage: every entry with its place.
    std::vector<std::string> seen;
    send(m, "SendMessage", {rt::makeBlock([&seen](rt::Args& a) {
             seen.push_back(a[0].arr()->items[1].obj()->get("title").str() + "@" + std::to_string(a[1].asInt()));
             return rt::Value();
         }, 2)});
    EXPECT_EQ(seen, (std::vector<std::string>{"One@1", "Two@2", "Three@3"}));

    // delChild of an unknown handle changes nothing; closeAll keeps the excepted.
    send(m, "delChild", {rt::Value(-12345)});
    EXPECT_EQ(children(m), 3u);
    long long keep = send(two, "getHWND").asInt();
    m.obj()->set("WReport", rt::makeArray({rt::makeArray({"X", two})}));
    send(m, "closeAll", {rt::makeArray({keep})});
    handled();
    ASSERT_EQ(children(m), 1u);
    EXPECT_TRUE(m.obj()->get("ChildList").arr()->items[0].arr()->items[1].sameIdentity(two));
    EXPECT_EQ(m.obj()->get("WReport").arr()->size(), 0u);
    EXPECT_EQ(send(one, "status").asInt(), 2);
    send(m, "closeAll");
    EXPECT_EQ(children(m), 0u);
    // Cascade without children does nothing.
    send(m, "cascade");
}

TEST_F(AppMainTest, ReportWindowsCloseByTheirIdOrAll) {
    rt::Value m = appMain();
    send(m, "show");
    auto* cls = rt::findClass("TestReportOf");
    if (!cls) {
        cls = rt::buildClass("TestReportOf", {"Alias"}, {});
        cls->addMethod("destroy", [](rt::Object&, rt::Args&) { return rt::Value(); });
    }
    auto report = [&](const char* title, const char* alias) {
        rt::Value w = child(m, title);
        rt::Value r = rt::newObject(cls, {});
        r.obj()->set("Alias", rt::Value(alias));
        w.obj()->set("WReport", r);
        m.obj()->get("WReport").arr()->push(rt::makeArray({rt::upperAscii(alias), w}));
        return w;
    };
    rt::Value a = report("A", "cust"), b = report("B", "orders"), c = report("C", "items");
    send(m, "closeReport", {rt::Value("cust ")});
    handled();
    EXPECT_EQ(send(a, "status").asInt(), 2);
    EXPECT_EQ(m.obj()->get("WReport").arr()->size(), 2u);
    send(m, "closeReport", {rt::Value("nosuch")});
    EXPECT_EQ(m.obj()->get("WReport").arr()->size(), 2u);
    send(m, "closeReport");
    handled();
    EXPECT_EQ(m.obj()->get("WReport").arr()->size(), 0u);
    EXPECT_EQ(send(b, "status").asInt(), 2);
    EXPECT_EQ(send(c, "status").asInt(), 2);
    EXPECT_EQ(children(m), 0u);
}

TEST_F(AppMainTest, ExitIsAskedAndStopsAtAChildThatRefuses) {
    rt::Value m = appMain({}, rt::Value(ini));
    int logouts = 0;
    m.obj()->set("atLogout", rt::makeBlock([&logouts](rt::Args&) {
        ++logouts;
        return rt::Value();
    }));
    send(m, "show");
    handled();
    rt::Value keep = child(m, "Keeps its data"), other = child(m, "Other");
    bool refuse = true;
    keep.obj()->set("ExitPreValid", rt::makeBlock([&refuse](rt::Args&) { return rt::Value(!refuse); }, 1));

    // No: everything stays.
    exitAnswering(m, "No");
    EXPECT_EQ(children(m), 2u);
    EXPECT_EQ(quits, 0);
    EXPECT_TRUE(partOf(m)->isVisible());

    // Yes, but one child refuses: the others close, the program stays.
    exitAnswering(m, "Yes");
    EXPECT_EQ(children(m), 1u);
    EXPECT_EQ(send(other, "status").asInt(), 2);
    EXPECT_EQ(quits, 0);
    EXPECT_EQ(logouts, 0);
    EXPECT_EQ(iniValue("Main"), "<none>");

    // Yes with every child willing: atLogout, the geometry, the end.
    refuse = false;
    partOf(m)->setPosAndSize({40, 25}, {640, 420});
    handled();
    exitAnswering(m, "Yes");
    EXPECT_EQ(children(m), 0u);
    EXPECT_EQ(logouts, 1);
    EXPECT_EQ(quits, 1);
    EXPECT_EQ(iniValue("Main"), "40,25,640,420");
}

TEST_F(AppMainTest, AMinimisedMainWindowKeepsItsStoredGeometry) {
    writeIni("Main", "30,20,500,400");
    rt::Value m = appMain({}, rt::Value(ini));
    send(m, "show");
    handled();
    send(m, "setFrameState", {rt::Value(rt::ui::kFrameMinimized)});
    handled();
    exitAnswering(m, "Yes");
    EXPECT_EQ(quits, 1);
    EXPECT_EQ(iniValue("Main"), "30,20,500,400");
}

TEST_F(AppMainTest, TheLogoStandsOnTheMainWindowUntilAKeyOrItsTime) {
    std::string bmp = bitmapFile(dir, "logo.bmp", 200, 120);
    rt::Value m = appMain(rt::makeArray({rt::Value(bmp), rt::Value("Test program"), rt::Value("Version 1.0")}));
    rt::Value logo = m.obj()->get("Logo");
    ASSERT_TRUE(logo.isObject());
    EXPECT_EQ(logo.obj()->get("timeShown").n(), 0);
    send(m, "show");
    uitest::waitFor([&] { return logo.obj()->get("timeShown").n() > 0; });
    EXPECT_GT(logo.obj()->get("timeShown").n(), 0);
    rt::Value box = logo.obj()->get("Box");
    ASSERT_TRUE(partOf(box)->isVisible());
    EXPECT_EQ(sizeOf(box), (Size{200, 120}));
    ASSERT_TRUE(rt::ui::testing::screenshot(partOf(m), outDir() + "/appmain_logo.png"));

    // Another event before the time: the logo stays; a key press removes it.
    m.obj()->set("LogoShowInt", rt::Value(60));
    send(m, "hideLogo", {rt::Value(rt::ui::ev::Motion)});
    EXPECT_TRUE(m.obj()->get("Logo").isObject());
    send(m, "hideLogo", {rt::Value(rt::ui::ev::LbDown)});
    EXPECT_TRUE(m.obj()->get("Logo").isNil());
    EXPECT_FALSE(partOf(box)->isCreated());
    send(m, "hideLogo");  // no logo: nothing
    send(m, "show");      // the window alone

    // The time test: more than LogoShowInt seconds after it was shown.
    rt::Value m2 = appMain(rt::Value(bmp));
    send(m2, "show");
    rt::Value logo2 = m2.obj()->get("Logo");
    logo2.obj()->set("timeShown", rt::Value(voska::win::monotonicSeconds()));
    send(m2, "hideLogo", {rt::Value(rt::ui::ev::Motion)});
    EXPECT_TRUE(m2.obj()->get("Logo").isObject());
    logo2.obj()->set("timeShown", rt::Value(voska::win::monotonicSeconds() - 1.5));
    send(m2, "hideLogo", {rt::Value(rt::ui::ev::Motion)});
    EXPECT_TRUE(m2.obj()->get("Logo").isNil());

    // Without a picture the window works and hideLogo removes the inert logo.
    rt::Value m3 = appMain(rt::Value(dir.file("missing.bmp")));
    send(m3, "show");
    EXPECT_TRUE(m3.obj()->get("Logo").isObject());
    send(m3, "hideLogo", {rt::Value(rt::ui::ev::Keyboard)});
    EXPECT_TRUE(m3.obj()->get("Logo").isNil());
}

TEST_F(WindowsTest, LogoTextsStandWhereTheDescriptionSays) {
    std::string bmp = bitmapFile(dir, "logo.bmp", 240, 100);
    std::string junk = dir.file("junk.bmp");
    std::ofstream(junk) << "not a picture";
    rt::Value main = mainWindow({0, 0}, {700, 500});
    struct Case {
        const char* name;
        rt::Value desc;
        double x, y;  // textPos after the first draw (x -1: centred)
    } cases[] = {
        {"file only", rt::Value(bmp), 0, 80},
        {"text", rt::makeArray({rt::Value(bmp), rt::Value("Main")}), -1, 80},
        {"at the foot with version", rt::makeArray({rt::Value(bmp), rt::Value("Main"), rt::Value("v1"), rt::Value(false)}), -1, 23},
        {"at the foot", rt::makeArray({rt::Value(bmp), rt::Value("Main"), rt::Value(), rt::Value(false)}), -1, 6},
        {"placed", rt::makeArray({rt::Value(bmp), rt::Value("Main"), rt::Value("v1"), rt::makeArray({10, 50})}), 10, 50},
    };
    for (auto& c : cases) {
        rt::Value logo = rt::newObject("LogoBox", {c.desc, main});
        send(logo, "create");
        EXPECT_TRUE(logo.obj()->get("lShow").b()) << c.name;
        send(logo, "show");
        handled();
        rt::Value pos = logo.obj()->get("textPos");
        ASSERT_TRUE(pos.isArray()) << c.name;
        double wantX = c.x;
        if (wantX < 0) {
            auto* ps = rt::ui::presSpaceOf(logo.obj()->get("oPs"));
            ASSERT_TRUE(ps);
            wantX = logo.obj()->get("xTextPos").n();
            EXPECT_GT(wantX, 0) << c.name;
            EXPECT_LT(wantX, 120) << c.name;
        }
        EXPECT_DOUBLE_EQ(pos.arr()->items[0].n(), wantX) << c.name;
        EXPECT_DOUBLE_EQ(pos.arr()->items[1].n(), c.y) << c.name;
        // A second draw keeps the first position.
        send(logo, "draw");
        EXPECT_TRUE(logo.obj()->get("textPos").sameIdentity(pos) || logo.obj()->get("textPos").arr()->items[1].n() == c.y);
        send(logo, "destroy");
    }

    // Centred 12 above the middle of the drawing area (24 lower on a small desktop).
    rt::Value logo = rt::newObject("LogoBox", {rt::makeArray({rt::Value(bmp), rt::Value("Centred"), rt::Value("Version 2"),
                                                              rt::Value(), rt::Value(2),
                                                              rt::makeArray({"corner", rt::makeArray({4, 4}), "10.Arial"})}),
                                               main});
    send(logo, "create");
    send(logo, "show");
    handled();
    Size da = partOf(main.obj()->get("drawingArea"))->currentSize();
    Point p = posOf(logo.obj()->get("Box"));
    EXPECT_EQ(p.x, (da.w - 240) / 2);
    int lower = desktopSize().h <= 600 ? 24 : 0;
    EXPECT_EQ(p.y, (da.h - 100) / 2 + 12 - lower);
    ASSERT_TRUE(rt::ui::testing::screenshot(partOf(main), outDir() + "/logobox.png"));
    // hide re-centres without the lowering.
    send(logo, "hide");
    EXPECT_FALSE(partOf(logo.obj()->get("Box"))->isVisible());
    EXPECT_EQ(posOf(logo.obj()->get("Box")).y, (da.h - 100) / 2 + 12);
    send(logo, "destroy");

    // Missing and unreadable pictures leave inert logos.
    for (const std::string& f : {dir.file("none.bmp"), junk}) {
        rt::Value l = rt::newObject("LogoBox", {rt::Value(f), main});
        send(l, "create");
        send(l, "show");
        send(l, "draw");
        EXPECT_EQ(l.obj()->get("timeShown").n(), 0) << f;
        send(l, "destroy");
    }
}

TEST(AboutBoxPlaces, CenterPos) {
    auto pos = [](int w, int h) {
        rt::Value p = voska::CENTERPOS(rt::makeArray({w, h}), rt::makeArray({1024, 768}));
        return std::make_pair(p.arr()->items[0].n(), p.arr()->items[1].n());
    };
    EXPECT_EQ(pos(250, 280), std::make_pair(387.0, 244.0));
    EXPECT_EQ(pos(251, 281), std::make_pair(386.0, 243.0));
}

// The position helpers are called by name as from C++; a size or offset
// that is no array is refused where it is passed.
TEST_F(WindowsTest, PositionHelpersByName) {
    rt::Value p = rt::evalText("CenterPos({251, 281}, {1024, 768})");
    ASSERT_TRUE(p.isArray());
    EXPECT_EQ(el(p, 1).n(), 386);
    EXPECT_EQ(el(p, 2).n(), 243);
    rt::Value main = mainWindow({40, 30}, {300, 200});
    rt::publicCreate("oMoved", main);
    EXPECT_TRUE(rt::evalText("ChangePos(oMoved, {15, -10})").isNil());
    EXPECT_EQ(posOf(main).x, 55);
    EXPECT_EQ(posOf(main).y, 20);
    for (const char* bad : {"CenterPos(250, {1024, 768})", "ChangePos(oMoved, 15)"})
        EXPECT_THROW(rt::evalText(bad), rt::RuntimeError) << bad;
    EXPECT_EQ(posOf(main).x, 55);
    rt::memvarRelease("oMoved");
}

TEST_F(WindowsTest, AboutBoxLayoutKeysAndFocus) {
    Size ds = desktopSize();
    rt::Value main = mainWindow({0, 0}, {600, 400});
    rt::Value edit = rt::newObject("XbpSLE", {main.obj()->get("drawingArea"), rt::Value(), rt::makeArray({10, 10}),
                                              rt::makeArray({100, 22})});
    send(edit, "create");
    partOf(edit)->setInputFocus();
    handled();

    struct Case {
        const char* name;
        int pic;  // picture side, 0: none
        int key;  // how the box is dismissed: 0 the button clicked, else a key on it
        int width;
        int textX;
    } cases[] = {
        {"plain", 0, 13, 250, 16},
        {"picture 100", 100, 27, 366, 128},
        {"picture 300", 300, 0, 466, 228},
    };
    for (auto& c : cases) {
        rt::Value picture;
        if (c.pic) {
            rt::ui::registerResource(4100 + c.pic, bitmapFile(dir, ("pic" + std::to_string(c.pic) + ".bmp").c_str(),
                                                              c.pic, c.pic, QColor(40, 120, 40)));
            picture = rt::Value(4100 + c.pic);
        }
        bool checked = false;
        // The box is looked at once its OK button has the focus, however long
        // it takes to come up.
        auto boxUp = [&] {
            rt::ui::Part* f = partOf(rt::ui::appFocus());
            return f && f->topLevel() != partOf(main)->topLevel();
        };
        auto giveUp = [] {
            if (rt::ui::Part* f = partOf(rt::ui::appFocus())) rt::ui::testing::typeKey(f, 27);
            rt::ui::wakeAppEvent();
        };
        auto driver = uitest::driveModal(boxUp, {[&] {
            rt::ui::Part* ok = partOf(rt::ui::appFocus());
            ASSERT_TRUE(ok);
            EXPECT_EQ(ok->get("caption").str(), "Ok");
            rt::ui::Part* box = ok->topLevel();
            EXPECT_EQ(box->modalState(), rt::ui::kAppModal);
            Size s = box->currentSize();
            EXPECT_EQ(s, (Size{c.width, 280})) << c.name;
            int shift = c.pic ? (std::min(c.pic, 200) + 12) / 2 : 0;
            EXPECT_EQ(box->currentPos().x, (ds.w - 250) / 2 - shift) << c.name;
            EXPECT_EQ(box->currentPos().y, (ds.h - 280) / 2) << c.name;
            EXPECT_EQ(ok->currentPos().x, c.textX + 70) << c.name;
            // The texts start where the picture leaves room; the raised box is level with the heading.
            rt::ui::Part* da = ok->parentPart();
            for (auto& part : da->childList()) {
                rt::ui::Part* p = partOf(part);
                if (p->className() != "XbpStatic") continue;
                if (p->get("type").asInt() == rt::ui::stat::RaisedBox) {
                    int lim = std::min(c.pic, 200), limH = std::min(c.pic, 240);
                    EXPECT_EQ(p->currentSize(), (Size{lim + 4, limH + 4})) << c.name;
                    EXPECT_EQ(p->currentPos(), (Point{12, 228 - (limH + 4)})) << c.name;
                } else if (p->get("caption").isStr() && p->get("caption").str() == "Heading") {
                    EXPECT_EQ(p->currentPos(), (Point{c.textX, 204})) << c.name;
                }
            }
            rt::ui::testing::screenshot(box, outDir() + "/aboutbox_" + std::to_string(c.pic) + ".png");
            checked = true;
            if (c.key) rt::ui::testing::typeKey(ok, c.key);
            else rt::ui::testing::click(ok, {30, 12});
        }}, giveUp);
        voska::ABOUTBOX(rt::Value("About"), rt::Value("Heading"), rt::Value("Second line"),
                        rt::Value("A third text that is long enough to wrap onto a second line"),
                        rt::Value("Fourth text\nunder the line"), picture);
        driver->over = true;
        EXPECT_FALSE(driver->gaveUp) << c.name;
        EXPECT_TRUE(checked) << c.name;
        handled();
        // The part that had the focus has it again.
        EXPECT_TRUE(partOf(rt::ui::appFocus()) == partOf(edit)) << c.name;
    }
}
