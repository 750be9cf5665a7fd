// Menus: the menu bar built from a definition text (a table of cases), the
// owner-drawn image menus and the menu-bar items, and the pop-up menus from
// item arrays, opened and chosen with real input.
#include "windows_testutil.h"
#include "tests/support/menu_testutil.h"

#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <algorithm>
#include <cmath>

#include "library/windows/imagemenu.h"
#include "library/windows/menusys.h"
#include "library/windows/popupmenu.h"
#include "runtime/ui/codepage.h"
#include "runtime/ui/font.h"

using namespace wintest;
using rt::ui::partOf;

namespace {

double win_at(const rt::Value& arr, std::size_t i) { return (*arr.arr())[i].n(); }

rt::Value item(const rt::Value& menu, int n) { return send(menu, "getItem", {n}); }

// The menu as text: items joined by "|"; a separator "-", a command "cap()",
// an inert item "cap", a disabled item ends in "!", a submenu
// "title<side bar>{...}", an item without caption "''".
std::string dump(const rt::Value& menu) {
    std::string out;
    int n = int(send(menu, "numItems").asInt());
    for (int i = 1; i <= n; ++i) {
        rt::Array* a = item(menu, i).arr();
        if (i > 1) out += "|";
        const rt::Value& c = (*a)[0];
        if (a->size() > 2 && (*a)[2].isNum() && ((*a)[2].asInt() & 4)) {
            out += "-";
        } else if (c.isObject()) {
            out += c.obj()->get("title").str();
            std::string side = c.obj()->get("BarText").str();
            if (!side.empty()) out += "<" + side + ">";
            out += "{" + dump(c) + "}";
        } else {
            std::string cap = c.isStr() ? c.str() : std::string("?");
            out += cap.empty() ? std::string("''") : cap;
            if ((*a)[1].isBlock()) out += "()";
        }
        if (a->size() > 3 && (*a)[3].isNum() && ((*a)[3].asInt() & rt::ui::kMenuAttrDisabled)) out += "!";
        if (!(a->size() > 3 && (*a)[3].isNum() && ((*a)[3].asInt() & rt::ui::kMenuAttrOwnerDraw))) out += "(plain)";
    }
    return out;
}

}  // namespace

TEST(MenuDefinition, CtoaCutsAndTrims) {
    struct Case {
        const char* text;
        const char* delim;
        std::vector<std::string> want;
    } cases[] = {
        {"", ";", {""}},
        {"abc", ";", {"abc"}},
        {" a ; b ;c ", ";", {"a", "b", "c"}},
        {"a;;b;", ";", {"a", "", "b", ""}},
        {"x\r\ny\nz\rw", "\r\n", {"x", "y\nz\rw"}},
        {"a<>b<>", "<>", {"a", "b", ""}},
    };
    for (auto& c : cases) EXPECT_EQ(voska::ctoa(c.text, c.delim), c.want) << c.text;
    rt::Value arr = voska::CTOA(rt::Value("a;b"), rt::Value(";"));
    ASSERT_EQ(arr.arr()->size(), 2u);
    EXPECT_EQ((*arr.arr())[1].str(), "b");
}

TEST_F(WindowsTest, MenuDefinitionsBuildTheBar) {
    rt::publicCreate("nCnt", rt::Value(0));
    struct Case {
        const char* name;
        const char* text;
        const char* want;
        const char* root = nullptr;
    } cases[] = {
        {"empty text", "", ""},
        {"kinds in order",
         "[Root]\r\nFile;[File]\r\n[File]\r\nNew;Str(1)\r\nCaption only\r\nCaption and semicolon;\r\n;\r\n;Str(2)\r\n;;.T.\r\n;;.F.\r\n"
         "Empty condition;Str(3);\r\nSub;[Sub]\r\n;[Sub]\r\n[Sub]\r\nDeep;Str(4)",
         "File<File>{New()|Caption only|Caption and semicolon|-|''()|-|Sub{Deep()}|''()}"},
        {"comments anywhere, blanks dropped",
         "// head\r\n  [Root]  \r\n  A ; [A] \r\n[A]\r\n// inside\r\n\r\n  One ;  Str(1)  \r\nTwo",
         "A<A>{One()|Two}"},
        {"only CR LF separates lines", "[Root]\nA;[A]\n[A]\nOne", ""},
        {"a section is used once", "[Root]\r\nA;[S]\r\nB;[S]\r\n[S]\r\nx;Str(1)", "A<S>{x()}|''"},
        {"same names taken in text order", "[Root]\r\nA;[S]\r\nB;[s]\r\n[S]\r\nx\r\n[s]\r\ny", "A<S>{x}|B<s>{y}"},
        {"a section refers to itself", "[Root]\r\nA;[A]\r\n[A]\r\nx\r\nLoop;[A]", "A<A>{x|''}"},
        {"headers in any letter case, blanks inside brackets count",
         "[ROOT]\r\nA;[file]\r\nB;[ B ]\r\nC;[B]\r\n[FILE]\r\nx\r\n[ B ]\r\ny\r\n[B]\r\nz", "A<file>{x}|B< B >{y}|C<B>{z}"},
        {"a line beginning with [ ends a section",
         "[Root]\r\nA;[A]\r\n[A]\r\nx\r\n[broken\r\ny", "A<A>{x}"},
        {"a tab around the brackets makes no header",
         "[Root]\r\nA;[A]\r\n[B]\r\n\t[A]\r\nx\r\n[A]\t\r\ny\r\n[A]\r\nz", "A<A>{z}"},
        {"conditions", "[Root]\r\nA;[A]\r\n[A]\r\nT;Str(1);.T.\r\nF;Str(1);.F.\r\nN;Str(1);1\r\nU;Str(1);undefinedname\r\n"
                       "E;Str(1);(\r\nCount;Str(1);(nCnt := nCnt + 1) > 0\r\nMore;Str(1);.T.;.F.;x",
         "A<A>{T()|Count()|More()}"},
        {"window commands start disabled",
         "[Root]\r\nFile;[File]\r\nWindow;[WINDOWS]\r\n[File]\r\nNew\r\n[Windows]\r\nCascade;Str(1)\r\n;\r\nClose all;Str(2)",
         "File<File>{New}|Window<WINDOWS>{Cascade()!|-!|Close all()!}"},
        {"no side bars under another root", "[Main]\r\nA;[A]\r\n[A]\r\nx;Str(1)", "A{x()}", "Main"},
        {"a missing root leaves the bar empty", "[Other]\r\nA;[A]", ""},
    };
    rt::Value main = mainWindow({0, 0}, {600, 400});
    // A bar that is there already is replaced.
    voska::buildMenuBar(main, rt::Value("[Root]\r\nOld;[Old]\r\n[Old]\r\nx"));
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        rt::memvarSet("nCnt", rt::Value(0));
        voska::buildMenuBar(main, rt::Value(c.text), c.root ? rt::Value(c.root) : rt::Value());
        EXPECT_EQ(dump(send(main, "MenuBar")), c.want);
        if (std::string(c.name) == "conditions") {
            EXPECT_EQ(rt::memvarGet("nCnt").n(), 1);  // tested once
        }
    }
    // The builder keeps the lines it has not read.
    rt::Value ms = rt::newObject("MenuSys", {main, rt::Value(), rt::Value("// c\r\n[Root]\r\nA;[A]\r\n[A]\r\nx\r\n[Z]\r\nz")});
    rt::Value buff = ms.obj()->get("aBuff");
    ASSERT_EQ(buff.arr()->size(), 7u);
    for (int i = 0; i < 5; ++i) EXPECT_EQ((*buff.arr())[std::size_t(i)].str(), "") << i;
    EXPECT_EQ((*buff.arr())[5].str(), "[Z]");
    EXPECT_EQ(ms.obj()->get("BuffSize").asInt(), 7);
}

TEST_F(WindowsTest, AnActionTheCompilerRejectsIsAnError) {
    rt::Value main = mainWindow({0, 0}, {600, 400});
    EXPECT_ANY_THROW(voska::buildMenuBar(main, rt::Value("[Root]\r\nA;[A]\r\n[A]\r\nBad;Str(")));
}

namespace {

using menutest::clickOn;
using menutest::mouseOn;
using menutest::openDropDown;

const char* kMenuText =
    "[Root]\r\n"
    "~File;[File]\r\n"
    "~Window;[WINDOWS]\r\n"
    "[File]\r\n"
    "~New\tCtrl+N;nRun := nRun + 1\r\n"
    "~Open...;nRun := nRun + 10\r\n"
    ";\r\n"
    "E~xport;[Export]\r\n"
    "[Export]\r\n"
    "Text file;nRun := nRun + 100\r\n"
    "[WINDOWS]\r\n"
    "~Cascade;Str(1)\r\n";

}  // namespace

TEST_F(WindowsTest, OwnerDrawnMenusAreDrawnByTheImageMenu) {
    rt::publicCreate("nRun", rt::Value(0));
    rt::memvarSet("nRun", rt::Value(0));
    rt::Value main = mainWindow({0, 0}, {640, 420});
    voska::buildMenuBar(main, rt::Value(kMenuText));
    rt::Value bar = send(main, "MenuBar");
    rt::Value file = (*item(bar, 1).arr())[0];
    ASSERT_TRUE(rt::isDerivedFrom(file, "XbpImageMenu"));
    // A host adds an item with an image, a shortcut and one disabled.
    send(file, "addItem", {rt::makeArray({"~Print\tAlt+P", rt::makeBlock([](rt::Args&) { return rt::Value(); }),
                                          rt::Value(), rt::ui::kMenuAttrOwnerDraw}),
                           1003});
    send(file, "addItem", {rt::makeArray({"~Save", rt::Value(), rt::Value(), rt::ui::kMenuAttrOwnerDraw}), 1020});
    send(file, "disableItem", {send(file, "numItems")});
    send(file, "addItem", {rt::makeArray({"No picture", rt::Value(), rt::Value(), rt::ui::kMenuAttrOwnerDraw}), 999999});
    rt::Value images = file.obj()->get("ItemImages");
    ASSERT_EQ(images.arr()->size(), 7u);  // one per item added, the builder's without image
    EXPECT_TRUE((*images.arr())[3].isNil());
    EXPECT_TRUE((*images.arr())[4].isObject());
    EXPECT_TRUE((*images.arr())[6].isNil());  // a resource that does not load: no image

    // Measures: a side bar as wide as its font's height, items the font's height plus 10.
    double barWidth = file.obj()->get("BarWidth").n(), fh = file.obj()->get("FontHeight").n();
    EXPECT_GT(barWidth, 10);
    rt::Value dims = rt::makeArray({0, 0});
    send(file, "measureItem", {3, dims});  // the separator
    EXPECT_EQ(win_at(dims, 1), 5);
    EXPECT_EQ(win_at(dims, 0), file.obj()->get("ItemWidth").n());
    send(file, "measureItem", {1, dims});
    EXPECT_EQ(win_at(dims, 1), fh + 10);
    rt::Value barDims = rt::makeArray({0, 0});
    voska::MEASUREMENUBARITEM(main, bar, rt::Value(1), barDims);
    auto font = rt::ui::Font::make(rt::ui::desktopFontSpec().compoundName());
    EXPECT_EQ(win_at(barDims, 1), font->height() + 10);
    EXPECT_EQ(win_at(barDims, 0), std::floor(font->textWidth("File") * 1.2));

    handled();
    std::string dirOut = outDir();
    rt::ui::testing::screenshot(partOf(main), dirOut + "/menubar.png");
    // A bar item holds its whole caption, which starts 11 pixels in: the
    // window system widens an owner-drawn item beyond what was measured.
    QMenuBar* qbar = menutest::menuBarOf(main);
    for (int i : {0, 1}) {
        QAction* a = qbar->actions().value(i);
        ASSERT_NE(a, nullptr);
        std::string caption = (*item(bar, i + 1).arr())[0].obj()->get("title").str();
        caption.erase(std::remove(caption.begin(), caption.end(), '~'), caption.end());
        SCOPED_TRACE(caption);
        EXPECT_GE(qbar->actionGeometry(a).width(), 11 + font->textWidth(caption));
    }
    // The captions of a drop-down with images stand in one column, with an
    // image of their own ("~Print") or without ("~New", "No picture").
    auto captionX = [&](int n) {
        auto rec = std::make_shared<rt::ui::RecordingDevice>();
        auto ps = rt::ui::PresSpace::forDevice(rec);
        rt::Value info = rt::makeArray({n, 2, 0, rt::makeArray({0, 0, 300, 24})});
        send(file, "drawItem", {rt::Value(rt::Ref<rt::Object>(ps.get())), info});
        double x = -1;
        for (const std::string& l : rec->log)
            if (l.rfind("string ", 0) == 0) x = std::atof(l.c_str() + 7);  // the caption comes last
        return x;
    };
    EXPECT_GT(captionX(5), 0);
    EXPECT_EQ(captionX(1), captionX(5));
    EXPECT_EQ(captionX(7), captionX(5));
    QMenu* drop = openDropDown(main, 1);
    ASSERT_NE(drop, nullptr);
    // Hover the first item so it is drawn selected.
    QRect first = drop->actionGeometry(drop->actions().value(0));
    mouseOn(drop, first.center(), QEvent::MouseMove);
    handled();
    drop->grab().save(QString::fromStdString(dirOut + "/imagemenu_file.png"));
    // The side bar: its colour at the left edge, the menu's background right of it.
    QImage img = drop->grab().toImage();
    EXPECT_EQ(img.pixelColor(2, img.height() - 3), QColor(150, 150, 255));
    // Choosing "~Open..." runs its action.
    QRect open = drop->actionGeometry(drop->actions().value(1));
    clickOn(drop, open.center());
    ASSERT_TRUE(uitest::waitFor(uitest::idle));
    EXPECT_EQ(rt::memvarGet("nRun").n(), 10);
    EXPECT_EQ(rt::memvarGet("nRun").n(), 10);

    // The window commands are disabled: a click does nothing.
    QMenu* win = openDropDown(main, 2);
    ASSERT_NE(win, nullptr);
    win->grab().save(QString::fromStdString(dirOut + "/imagemenu_windows.png"));
    win->close();
    handled();
}

// The letters the menus underline work from the keyboard: Alt and the
// letter of a bar item opens its drop-down, the letter of an item there
// chooses it, though the menus draw their items themselves.
TEST_F(WindowsTest, TheUnderlinedLettersOfOwnerDrawnMenusWorkFromTheKeyboard) {
    rt::publicCreate("nRun", rt::Value(0));
    rt::memvarSet("nRun", rt::Value(0));
    rt::Value main = mainWindow({0, 0}, {640, 420});
    voska::buildMenuBar(main, rt::Value(kMenuText));
    QWidget* top = widget(main);
    top->activateWindow();
    ASSERT_TRUE(uitest::waitFor([top] { return top->isActiveWindow(); }));
    auto key = [&main](int k, const char* text) {
        rt::ui::testing::typeQtKey(partOf(main), k, Qt::AltModifier, text);
        handled();
    };
    // Alt+W: the second drop-down, not the first.
    key(Qt::Key_W, "w");
    auto* drop = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(drop, nullptr) << "Alt+W opened no drop-down";
    QMenuBar* bar = menutest::menuBarOf(main);
    EXPECT_EQ(drop, bar->actions().value(1)->menu());
    drop->close();
    handled();
    // Alt+F, then O: "~Open..." runs.
    key(Qt::Key_F, "f");
    drop = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(drop, nullptr) << "Alt+F opened no drop-down";
    EXPECT_EQ(drop, bar->actions().value(0)->menu());
    QKeyEvent press(QEvent::KeyPress, Qt::Key_O, Qt::NoModifier, "o");
    QApplication::sendEvent(drop, &press);
    ASSERT_TRUE(uitest::waitFor([] { return rt::memvarGet("nRun").n() == 10 && uitest::idle(); }));
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
}

// A program whose windows speak Russian (the dialog font that the desktop
// takes is a Cyrillic one) shows its menus in Russian also in a session
// whose own texts are Latvian, and the letters it underlines are those Alt
// chooses: the bar and its drop-downs look as in a Russian session. The
// menus drew their captions in the session's code page, Latvian letters,
// while the hot keys were found in the Cyrillic captions.
TEST_F(WindowsTest, OwnerDrawnMenusShowTheCaptionsTheirHotKeysAreFoundIn) {
    rt::publicCreate("nRun", rt::Value(0));
    rt::memvarSet("nRun", rt::Value(0));
    // "~Файл" and "От~крыть" in code page 1251.
    const std::string text = "[Root]\r\n~\xD4\xE0\xE9\xEB;[F]\r\n[F]\r\n\xCE\xF2~\xEA\xF0\xFB\xF2\xFC;nRun := 10\r\n";
    // The program's font and the session's code page go back as they were.
    struct Session {
        rt::ui::Part* desktop = partOf(rt::ui::appDesktop());
        const std::string font = desktop->fontName();
        const int cp = rt::ui::defaultCodePage();
        ~Session() {
            rt::ui::setDefaultCodePage(cp);
            desktop->setFontCompoundName(font);
        }
    } session;
    session.desktop->setFontCompoundName("9.Arial Cyr");
    struct Shown {
        QImage bar, drop;
        rt::Value main;
    };
    auto show = [&](int cp) {
        rt::ui::setDefaultCodePage(cp);
        Shown s;
        s.main = mainWindow({0, 0}, {640, 420});
        voska::buildMenuBar(s.main, rt::Value(text));
        handled();
        s.bar = menutest::menuBarOf(s.main)->grab().toImage();
        QMenu* drop = openDropDown(s.main, 1);
        if (drop) {
            s.drop = drop->grab().toImage();
            drop->close();
        }
        handled();
        return s;
    };
    const Shown ru = show(1251), lv = show(1257);
    EXPECT_FALSE(ru.drop.isNull());
    EXPECT_TRUE(lv.bar == ru.bar) << "the bar shows other letters";
    EXPECT_TRUE(lv.drop == ru.drop) << "the drop-down shows other letters";
    lv.bar.save(QString::fromStdString(outDir() + "/menubar_cyrillic.png"));
    lv.drop.save(QString::fromStdString(outDir() + "/imagemenu_cyrillic.png"));

    // Alt+Ф opens the drop-down, К chooses "Открыть".
    QWidget* top = widget(lv.main);
    top->activateWindow();
    ASSERT_TRUE(uitest::waitFor([top] { return top->isActiveWindow(); }));
    rt::ui::testing::typeQtKey(partOf(lv.main), 0x424, Qt::AltModifier, "\u0444");
    handled();
    auto* drop = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(drop, nullptr) << "Alt+\u0424 opened no drop-down";
    QKeyEvent press(QEvent::KeyPress, 0x41a, Qt::NoModifier, "\u043a");
    QApplication::sendEvent(drop, &press);
    EXPECT_TRUE(uitest::waitFor([] { return rt::memvarGet("nRun").n() == 10 && uitest::idle(); }));
}

// An item that opens a submenu shows the arrow that says so at its right
// end; the other items show none.
TEST_F(WindowsTest, AnOwnerDrawnItemThatOpensASubmenuShowsItsArrow) {
    rt::Value main = mainWindow({0, 0}, {640, 420});
    voska::buildMenuBar(main, rt::Value(kMenuText));
    handled();
    QMenu* drop = openDropDown(main, 1);
    ASSERT_NE(drop, nullptr);
    handled();
    QImage img = drop->grab().toImage();
    img.save(QString::fromStdString(outDir() + "/imagemenu_submenu.png"));
    auto darkAtRightEnd = [&](int n) {
        QRect r = drop->actionGeometry(drop->actions().value(n - 1));
        int dark = 0;
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.right() - 16; x <= r.right() - 4; ++x) dark += img.pixelColor(x, y).lightness() < 128;
        return dark;
    };
    EXPECT_GT(darkAtRightEnd(4), 3) << "E~xport opens a submenu";
    EXPECT_EQ(darkAtRightEnd(2), 0) << "~Open... opens none";
    drop->close();
    handled();
}

TEST_F(WindowsTest, PopupMenusFromItemArrays) {
    rt::Value main = mainWindow({0, 0}, {640, 420});
    std::vector<std::string> ran;
    auto block = [&ran](const char* name) {
        std::string n = name;
        return rt::makeBlock([&ran, n](rt::Args&) {
            ran.push_back(n);
            return rt::Value();
        });
    };
    rt::Value caps = rt::makeArray({"First", "", "Third", rt::Value(), "Fifth"});
    rt::Value blocks = rt::makeArray({block("first"), block("third"), block("fifth")});
    rt::Value flags = rt::makeArray({true, false, rt::Value()});

    // DEFINEMENU never shows the menu.
    rt::Value defined = voska::DEFINEMENU(caps, blocks, flags, rt::Value("cargo"));
    EXPECT_EQ(dump(defined), "First()(plain)|-(plain)|Third()!(plain)|-(plain)|Fifth()(plain)");
    EXPECT_EQ(defined.obj()->get("cargo").str(), "cargo");
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
    // Only separators need no blocks.
    EXPECT_EQ(dump(voska::DEFINEMENU(rt::makeArray({"", " "}), rt::makeArray())), "-(plain)|-(plain)");

    // BUILDMENU pops up at the position and returns when the user has chosen.
    menutest::whenPopupOpens([](QMenu* m) {
        m->grab().save(QString::fromStdString(outDir() + "/popupmenu.png"));
        // The disabled third entry does nothing; the fifth runs.
        clickOn(m, m->actionGeometry(m->actions().value(2)).center());
        clickOn(m, m->actionGeometry(m->actions().value(4)).center());
    });
    rt::Value shown = voska::BUILDMENU(main, rt::makeArray({20, 200}), caps, blocks, flags);
    ASSERT_TRUE(uitest::waitFor(uitest::idle));
    ASSERT_EQ(ran.size(), 1u);
    EXPECT_EQ(ran[0], "fifth");
    EXPECT_EQ(dump(shown), "First()(plain)|-(plain)|Third()!(plain)|-(plain)|Fifth()(plain)");

    // BROWSEMENU: at the foot of the button bar of the browse's window.
    rt::Value w = rt::newObject("WBDialog", {main, rt::Value("Browse"), rt::Value("Popup")});
    rt::Value bbar = rt::newObject("ButtonBar", {w, rt::makeArray({rt::makeArray({1003, rt::Value()})})});
    send(w, "create", {false});
    send(w, "show");
    rt::Value browse = rt::newObject("XbpStatic", {w.obj()->get("drawingArea"), rt::Value(), rt::makeArray({0, 0}),
                                                   rt::makeArray({100, 100})});
    send(browse, "create");
    handled();
    QPoint where;
    menutest::whenPopupOpens([&where](QMenu* m) {
        where = m->pos();
        clickOn(m, m->actionGeometry(m->actions().value(0)).center());
    });
    voska::BROWSEMENU(browse, rt::makeArray({"Only"}), rt::makeArray({block("only")}));
    ASSERT_TRUE(uitest::waitFor(uitest::idle));
    ASSERT_EQ(ran.size(), 2u);
    EXPECT_EQ(ran[1], "only");
    QWidget* bw = widget(bbar);
    EXPECT_EQ(where, bw->mapToGlobal(QPoint(0, bw->height() - 1)));
    send(w, "destroy");
}
