// Form menus for host programs over the example forms, offscreen with real
// clicks on the pop-up menus: one name runs the form at once, several give a
// menu of their titles (forms without a file are left out), the editing
// menu hands the listed names to the host's editor, and names with quotes
// stay names.
#include <QApplication>
#include <QMenu>
#include <QMouseEvent>
#include <filesystem>
#include <fstream>

#include "engine/window/entry.h"
#include "engine/window/formmenus.h"
#include "engine/output/outputmodel.h"
#include "engine/window/qrfdialog.h"
#include "runtime/core/text.h"
#include "tests/engine/formlang/support.h"
#include "tests/library/windows/windows_testutil.h"
#include "tests/support/ui_testutil.h"

using namespace wintest;

namespace {

void mouseOn(QWidget* w, QPoint p, QEvent::Type type) {
    Qt::MouseButtons held = type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton;
    Qt::MouseButton b = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent e(type, QPointF(p), QPointF(w->mapToGlobal(p)), b, held, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

// The menu that pops up next: its captions are noted, a picture is taken and
// item n (from 1) is clicked; 0 closes it with Esc.
struct MenuAnswer {
    explicit MenuAnswer(int item, std::string shot = {}) {
        auto up = [] { return qobject_cast<QMenu*>(QApplication::activePopupWidget()) != nullptr; };
        driver = uitest::driveSteps({{up, [this, item, shot] {
            auto* m = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            shown = true;
            for (QAction* a : m->actions()) captions.push_back(a->text().toStdString());
            if (!shot.empty()) m->grab().save(QString::fromStdString(outDir() + "/" + shot + ".png"));
            if (item == 0 || item > m->actions().size()) {
                m->close();
                return;
            }
            QPoint p = m->actionGeometry(m->actions().value(item - 1)).center();
            for (int i = 7; i >= 0; --i) mouseOn(m, p + QPoint(i, 0), QEvent::MouseMove);
            mouseOn(m, p, QEvent::MouseButtonPress);
            mouseOn(m, p, QEvent::MouseButtonRelease);
        }}}, {});
    }
    ~MenuAnswer() { driver->over = true; }
    std::shared_ptr<uitest::ModalDriver> driver;
    bool shown = false;
    std::vector<std::string> captions;
};

class FormMenus : public WindowsTest {
protected:
    void SetUp() override {
        WindowsTest::SetUp();
        openMessages(dir, {{"MSG_DATAREAD", "\"Reading...\"", "", ""}});
        formtest::defineHostSettings(1, 8, "Arial");
        folder = dir.file("forms/");
        std::filesystem::create_directories(folder);
        for (const auto& e : std::filesystem::directory_iterator(std::string(QRF_SOURCE_DIR) + "/examples"))
            if (e.is_regular_file()) std::filesystem::copy_file(e.path(), folder + e.path().filename().string());
        // A form whose name holds an apostrophe.
        std::filesystem::copy_file(folder + "CLIENTS.FRM", folder + "O'NEIL.FRM");
        for (const char* t : {"CLIENTS", "INVOICES", "LINES", "TOTALS"})
            ASSERT_NE(rt::useArea(0, folder + t + ".DBF", t, true, true), nullptr);
        main = mainWindow({0, 0}, {900, 600});
        rt::publicCreate("oMainDlg", main);
        rt::memvarSet("oMainDlg", main);
    }
    void TearDown() override {
        for (auto& v : viewers)
            if (rt::ui::partOf(v) && !rt::ui::partOf(v)->wasDestroyed()) send(v, "destroy");
        WindowsTest::TearDown();
    }

    // The host's FormFilePath: a name is a file of the forms folder; the
    // names asked for are noted.
    formtest::FunctionOverride formPath{"FormFilePath", [this](rt::Args& a) -> rt::Value {
                                            asked.push_back(a[0].str());
                                            std::string f = folder + a[0].str();
                                            return rt::Value(std::filesystem::exists(f) ? f : std::string());
                                        }};
    formtest::FunctionOverride editor{"StartEditor", [this](rt::Args& a) -> rt::Value {
                                          edited.push_back(a[0].str());
                                          return rt::Value();
                                      }};

    // The viewer window that came up last: the application window of a
    // task, else a window of the main window.
    rt::Value viewer() {
        auto latest = [&] {
            rt::Value w = rt::ui::appWindow();
            if (!dynamic_cast<qrfeng::QRFDialog*>(w.obj()))
                for (const rt::Value& c : rt::ui::partOf(send(main, "drawingArea"))->childList())
                    if (dynamic_cast<qrfeng::QRFDialog*>(c.obj())) w = c;
            return w;
        };
        uitest::waitFor([&] { return dynamic_cast<qrfeng::QRFDialog*>(latest().obj()) != nullptr; });
        uitest::handled();
        rt::Value w = latest();
        if (dynamic_cast<qrfeng::QRFDialog*>(w.obj())) viewers.push_back(w);
        return w;
    }
    std::string title(const rt::Value& w) { return w.isObject() ? send(w, "getTitle").str() : std::string(); }

    std::string folder;
    rt::Value main;
    std::vector<std::string> asked, edited;
    std::vector<rt::Value> viewers;
};

TEST_F(FormMenus, OneNameRunsTheFormAtOnce) {
    // The single name goes to the host unchanged (no ".FRM" added, not trimmed).
    qrfeng::FORMVIEWMONITOR(rt::Value("CLIENTS.FRM"));
    EXPECT_EQ(asked, std::vector<std::string>{"CLIENTS.FRM"});
    rt::Value w = viewer();
    ASSERT_NE(dynamic_cast<qrfeng::QRFDialog*>(w.obj()), nullptr);
    EXPECT_EQ(title(w), "Clients");
    ASSERT_TRUE(rt::ui::testing::screenshot(rt::ui::partOf(w), outDir() + "/formmenu_single.png"));

    // Empty lists do nothing at all.
    asked.clear();
    qrfeng::FORMVIEWMONITOR(rt::Value(""));
    qrfeng::FORMVIEWMONITOR(rt::Value("   "));
    qrfeng::FORMEDITMONITOR(rt::Value(""));
    EXPECT_TRUE(asked.empty());
    EXPECT_TRUE(edited.empty());
}

// A form the host has no file for, or one whose file is gone, opened
// nothing without a word: the user is told which form it was.
TEST_F(FormMenus, AFormThatCannotBeFoundIsSaid) {
    QString shown;
    {
        auto box = uitest::readBoxThenEnter(shown);
        qrfeng::FORMVIEWMONITOR(rt::Value("NOSUCH.FRM"));
        box->over = true;
    }
    EXPECT_EQ(asked, std::vector<std::string>{"NOSUCH.FRM"});
    EXPECT_TRUE(shown.startsWith("NOSUCH.FRM ")) << shown.toStdString();
    EXPECT_TRUE(shown.contains("File not found")) << shown.toStdString();

    shown.clear();
    const std::string gone = folder + "GONE.FRM";
    {
        auto box = uitest::readBoxThenEnter(shown);
        qrfeng::VIEWPRINTFORM(rt::Value(gone), rt::Value());
        box->over = true;
    }
    EXPECT_TRUE(shown.contains("GONE.FRM")) << shown.toStdString();
    EXPECT_TRUE(shown.contains("File not found")) << shown.toStdString();
    ASSERT_TRUE(uitest::handled());
    EXPECT_EQ(dynamic_cast<qrfeng::QRFDialog*>(rt::ui::appWindow().obj()), nullptr);  // no viewer came up
}

TEST_F(FormMenus, SeveralNamesGiveAMenuOfTitlesAndTheChosenFormRuns) {
    rt::Value caller = rt::Value("the caller");
    MenuAnswer answer(2, "formmenu_view");
    qrfeng::FORMVIEWMONITOR(rt::Value("CLIENTS; INVOICES;NOSUCH;MONTH"), caller, main, rt::makeArray({40, 300}));
    ASSERT_TRUE(answer.shown);
    // Names are trimmed and get ".FRM"; the missing form has no item.
    EXPECT_EQ(asked, (std::vector<std::string>{"CLIENTS.FRM", "INVOICES.FRM", "NOSUCH.FRM", "MONTH.FRM"}));
    EXPECT_EQ(answer.captions, (std::vector<std::string>{"Clients", "Invoices", "Month totals"}));
    rt::Value w = viewer();
    ASSERT_NE(dynamic_cast<qrfeng::QRFDialog*>(w.obj()), nullptr);
    EXPECT_EQ(title(w), "Invoices");
    EXPECT_EQ(qrfeng::PRNMONITORSTATOBJ().str(), "the caller");
    // NIL does not clear the caller object.
    EXPECT_EQ(qrfeng::PRNMONITORSTATOBJ(rt::Value()).str(), "the caller");

    // Titles in the user's language.
    rt::memvarSet("StdLang", rt::Value(2));
    MenuAnswer latvian(0);
    qrfeng::FORMVIEWMONITOR(rt::Value("CLIENTS;MONTH"), rt::Value(), main);
    EXPECT_EQ(latvian.captions, (std::vector<std::string>{"Klienti", "Menesa kopsummas"}));
}

TEST_F(FormMenus, ListsWithoutFormsShowNothing) {
    {
        // A menu would have popped up inside the calls.
        MenuAnswer none(0);
        qrfeng::FORMVIEWMONITOR(rt::Value("A;B.QRF"), rt::Value(), main);
        qrfeng::FORMEDITMONITOR(rt::Value("A;B.QRF"), main, main);
        EXPECT_FALSE(none.shown);
    }
    EXPECT_EQ(asked, (std::vector<std::string>{"A.FRM", "B.QRF", "A.FRM", "B.QRF"}));
    EXPECT_TRUE(edited.empty());

    // "CLIENTS;" is a list: the empty second name is looked up as ".FRM".
    asked.clear();
    MenuAnswer one(0);
    qrfeng::FORMVIEWMONITOR(rt::Value("CLIENTS;"), rt::Value(), main);
    EXPECT_EQ(asked, (std::vector<std::string>{"CLIENTS.FRM", ".FRM"}));
    EXPECT_EQ(one.captions, std::vector<std::string>{"Clients"});

    rt::Value loaded = qrfeng::LOADFORMS(rt::makeArray({" MONTH ", "NOSUCH"}));
    ASSERT_EQ(loaded.arr()->size(), 1u);
    EXPECT_EQ(loaded.arr()->items[0].arr()->items[0].str(), "Month totals");
    EXPECT_EQ(loaded.arr()->items[0].arr()->items[1].str(), folder + "MONTH.FRM");
}

TEST_F(FormMenus, TheEditingMenuHandsTheListedNamesToTheEditor) {
    MenuAnswer answer(1, "formmenu_edit");
    qrfeng::FORMEDITMONITOR(rt::Value(" CLIENTS;NOSUCH;MONTH"), main, main, rt::makeArray({40, 300}));
    ASSERT_TRUE(answer.shown);
    EXPECT_EQ(answer.captions, (std::vector<std::string>{"CLIENTS:  Clients", "MONTH:  Month totals"}));
    ASSERT_TRUE(uitest::waitFor(uitest::idle));
    // The name as listed, blank and all.
    EXPECT_EQ(edited, std::vector<std::string>{" CLIENTS"});
    EXPECT_TRUE(qrfeng::PRNMONITORSTATOBJ().sameIdentity(main));

    // One name goes to the editor as it is.
    edited.clear();
    qrfeng::FORMEDITMONITOR(rt::Value("X') + FERASE('Y"));
    EXPECT_EQ(edited, std::vector<std::string>{"X') + FERASE('Y"});
}

TEST_F(FormMenus, NamesAndPathsWithQuotesStayValues) {
    // A pasted name would end the quoted text early; the items hold values.
    MenuAnswer edit(1);
    qrfeng::FORMEDITMONITOR(rt::Value("O'NEIL;MONTH"), main, main);
    ASSERT_TRUE(uitest::waitFor(uitest::idle));
    EXPECT_EQ(edit.captions, (std::vector<std::string>{"O'NEIL:  Clients", "MONTH:  Month totals"}));
    EXPECT_EQ(edited, std::vector<std::string>{"O'NEIL"});

    MenuAnswer view(1);
    qrfeng::FORMVIEWMONITOR(rt::Value("O'NEIL;MONTH"), rt::Value(), main);
    rt::Value w = viewer();
    ASSERT_NE(dynamic_cast<qrfeng::QRFDialog*>(w.obj()), nullptr);
    EXPECT_EQ(title(w), "Clients");
}

// A host previews a report whose record loop opens with an IF over a table
// that a browse or an earlier run left at its end. The loop begins at the
// record its table is on: from the end the report lists none of its
// records. The host goes to the top first and back to its own record after,
// since the run leaves the table where its loop ended.
TEST_F(FormMenus, AReportBeginsWhereTheHostPutsItsTable) {
    const std::string form = folder + "BIGDEBT.FRM";
    {
        std::ofstream f(form, std::ios::binary);
        f << "[Control]\r\nFormName=Big debts\r\n[Declare]\r\naTot\r\n[Begin]\r\n{'Big debts', 40}\r\n"
             "INSERT DATA CLIENTS\r\nIF CLIENTS->DEBT > 100\r\nCALCTOTALS(@aTot, CLIENTS->DEBT)\r\n"
             "{TRIM(CLIENTS->NAME), 30}\r\nEND\r\nEND\r\n{'Total', 30}{aTot[1], 12, , , 'R'}\r\n[End]\r\n";
    }
    auto texts = [](const rt::Value& w) {
        std::vector<std::string> out;
        for (const rt::Value& r : w.obj()->get("QRFTable").arr()->items) {
            std::string line;
            for (const rt::Value& c : r.arr()->items)
                if (qrfeng::HFElement* e = qrfeng::HFElement::of(c))
                    line += (line.empty() ? "" : "|") + std::string(rt::trimBoth(e->get(qrfeng::HFElement::Data).str()));
            out.push_back(line);
        }
        return out;
    };
    auto preview = [&] {
        qrfeng::VIEWPRINTFORM(rt::Value(form), rt::Value());
        rt::Value w = viewer();
        EXPECT_NE(dynamic_cast<qrfeng::QRFDialog*>(w.obj()), nullptr);
        std::vector<std::string> shown = w.isObject() ? texts(w) : std::vector<std::string>{};
        if (w.isObject()) send(w, "destroy");
        viewers.clear();
        rt::callFunction("DbSelectArea", {rt::Value("CLIENTS")});
        return shown;
    };
    rt::callFunction("DbSelectArea", {rt::Value("CLIENTS")});
    rt::callFunction("DbGoBottom", {});
    rt::callFunction("DbSkip", {rt::Value(1)});
    const std::vector<std::string> fromEnd = preview();
    ASSERT_EQ(fromEnd.size(), 2u);  // no record, and the total it never filled fails
    EXPECT_EQ(fromEnd[1].rfind("Error: ", 0), 0u) << fromEnd[1];

    const std::vector<std::string> want{"Big debts", "Apex Ltd", "Delta AS", "Total|1100.75"};
    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE(run);
        rt::callFunction("DbGoto", {rt::Value(3)});  // the host's record
        const rt::Value mine = rt::callFunction("RecNo", {});
        rt::callFunction("DbGoTop", {});
        EXPECT_EQ(preview(), want);
        EXPECT_TRUE(rt::evalText("CLIENTS->(Eof())").b());  // where the loop ended
        rt::callFunction("DbGoto", {mine});
        EXPECT_EQ(rt::callFunction("RecNo", {}).asInt(), 3);
    }
}

}  // namespace
