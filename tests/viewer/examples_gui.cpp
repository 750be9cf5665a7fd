// The program's road from its main procedure to a shown report, in process:
// each bundled example (forms and a saved report) opens in the viewer window,
// is drawn, photographed and closed with Esc, which ends the program's loop.

#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QMessageBox>

#include <filesystem>
#include <fstream>
#include <functional>

#include "engine/window/qrfdialog.h"
#include "library/base/tableboxes.h"
#include "library/windows/wbdialog.h"
#include "runtime/core/path.h"
#include "runtime/core/runtime.h"
#include "runtime/core/settings.h"
#include "runtime/data/workarea.h"
#include "runtime/ui/app.h"
#include "runtime/ui/controls.h"
#include "runtime/ui/events.h"
#include "runtime/ui/testing.h"
#include "tests/support/temp_dir.h"
#include "tests/support/ui_testutil.h"
#include "viewer/viewer.h"

namespace fs = std::filesystem;

namespace {

using uitest::outDir;
using uitest::send;

// A hidden part whose keyboard events step a script while the program's
// loop runs: every step posts the next one, so paints queued meanwhile are
// served between them.
class Script {
public:
    explicit Script(std::function<void(int)> step) : step_(std::move(step)) {
        part_ = rt::newObject(rt::ui::Static::classDesc(), {rt::ui::appDesktop(), rt::Value(),
                                                            rt::makeArray({0, 0}), rt::makeArray({1, 1}),
                                                            rt::Value(), rt::Value(false)});
        send(part_, "create");
        part_.obj()->set("keyboard", rt::makeBlock([this](rt::Args&) {
            step_(++n_);
            return rt::Value();
        }, 3));
    }
    ~Script() {
        part_.obj()->set("keyboard", rt::Value());
        send(part_, "destroy");
    }
    void next() { rt::ui::postAppEvent(rt::ui::ev::Keyboard, rt::Value(0), rt::Value(), part_); }

private:
    std::function<void(int)> step_;
    rt::Value part_;
    int n_ = 0;
};

class Examples : public ::testing::Test {
protected:
    void SetUp() override {
        rt::ui::initApplication();
        fs::create_directories(dir / "examples");
        fs::copy(fs::path(QRF_SOURCE_DIR) / "examples", dir / "examples", fs::copy_options::recursive);
        fs::create_directories(dir / "win");
        old = fs::current_path();
        fs::current_path(dir / "examples");
        ::setenv("windir", (dir / "win").c_str(), 1);
        std::ofstream(dir / "win" / "QRFVIEW.INI", std::ios::binary)
            << "[QRFVIEW.INI]\r\nSysPath=" << (dir / "examples").string() << "/\r\nDialogLanguage=2\r\n";
        boxes = voska::setBoxHook([this](const voska::BoxCall& c) { boxTexts.push_back(c.text); });
    }
    void TearDown() override {
        voska::setBoxHook(boxes);
        fs::current_path(old);
    }
    testsupport::TempDir tempDir{"qrfview_examples_"};
    fs::path dir{tempDir.path()}, old;
    voska::BoxHook boxes;
    std::vector<std::string> boxTexts;
};

}  // namespace

TEST_F(Examples, EachExampleIsShownInTheViewerWindow) {
    struct Case {
        const char* file;
        const char* firstText;  // a text the shown rows hold
    } cases[] = {{"CLIENTS.FRM", "Clients"}, {"INVOICES.FRM", "Invoices of November 2026"},
                 {"MONTH.FRM", "Totals of November 2026"}, {"SAVED.QRF", "Baltic Timber"}};
    for (auto& c : cases) {
        SCOPED_TRACE(c.file);
        rt::Value window;
        double rows = 0;
        bool found = false;
        Script script([&](int n) {
            rt::Value w = rt::ui::appWindow();
            if (n < 8) {
                script.next();
                return;
            }
            window = w;
            auto* q = dynamic_cast<qrfeng::QRFDialog*>(w.obj());
            ASSERT_NE(q, nullptr);
            EXPECT_EQ(q->title(), c.file);
            rows = q->get("TableLen").n();
            // Where the account may write the invoices, the amount cell writes its field.
            if (std::string(c.file) == "INVOICES.FRM") {
                rt::WorkArea* a = rt::areaByAlias("INVOICES");
                ASSERT_NE(a, nullptr);
                EXPECT_FALSE(a->readOnly());
            }
            if (rt::Array* all = q->get("QRFTable").arr())
                for (auto& r : all->items)
                    if (rt::Array* cells = r.arr())
                        for (auto& cell : cells->items)
                            found = found || (cell.isObject() && rt::getMember(cell, "Data").isStr() &&
                                              rt::getMember(cell, "Data").str().find(c.firstText) != std::string::npos);
            rt::ui::testing::screenshot(q, outDir() + "/example_" + std::string(c.file) + ".png");
            rt::ui::testing::typeKey(rt::ui::partOf(q->get("ReportArea")), 27);
        });
        script.next();
        qrfview::MAIN(rt::Value(c.file));  // returns when the window is closed
        EXPECT_GT(rows, 2);
        EXPECT_TRUE(found);
        ASSERT_TRUE(window.isObject());
        EXPECT_TRUE(rt::ui::partOf(window)->wasDestroyed());
        rt::Value main = rt::memvarGet("oMainDlg");
        send(main, "destroy");
        rt::closeAll();
    }
    for (auto& t : boxTexts) ADD_FAILURE() << "box: " << t;
    // Window layouts are kept with the program's settings, not in the
    // folder the program was started from.
    EXPECT_EQ(rt::resolvePath(voska::USERSINI().str()), (dir / "win" / "USERS.INI").string());
}

// The viewer is the host of the export form: a form shown from another
// folder finds the export form it names beside it, as it finds its tables.
TEST_F(Examples, AltOFindsTheExportFormBesideTheFormShown) {
    fs::create_directories(dir / "forms");
    std::ofstream(dir / "forms" / "sales.frm") << "[Control]\r\n[Begin]\r\n{SetExportFrmFile('out.frm')}\r\n"
                                                 "SECTION BEGIN Part\r\n{'alpha', 20}\r\nSECTION END Part\r\n[End]\r\n";
    std::ofstream(dir / "forms" / "out.frm") << "[Control]\r\nShow=No\r\n[Declare]\r\n"
                                               "aPart := GETSECTIONDATA('Part')\r\n[Begin]\r\n"
                                               "MEMOWRIT('exported.txt', aPart[1][1])\r\n[End]\r\n";
    Script script([&](int n) {
        rt::Value w = rt::ui::appWindow();
        auto* q = dynamic_cast<qrfeng::QRFDialog*>(w.obj());
        if (n < 8 || !q) {
            script.next();
            return;
        }
        rt::ui::Part* area = rt::ui::partOf(q->get("ReportArea"));
        rt::ui::testing::typeKey(area, rt::ui::key::Alt + rt::ui::key::Virtual + 'O');
        rt::ui::testing::typeKey(area, rt::ui::key::Esc);
    });
    script.next();
    qrfview::MAIN(rt::Value((dir / "forms" / "sales.frm").string()));
    EXPECT_EQ(boxTexts, std::vector<std::string>{});
    std::ifstream exported("exported.txt");
    std::string text((std::istreambuf_iterator<char>(exported)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "alpha");
    send(rt::memvarGet("oMainDlg"), "destroy");
    rt::closeAll();
}

// A form shown from a folder whose name holds a comma or a semicolon (the
// separators of SET PATH) finds the tables beside it, as any other form
// does: its folder was cut at that letter and the table was not found.
TEST_F(Examples, AFormFindsItsTablesBesideItWhateverItsFolderIsNamed) {
    // Started from a folder without the tables.
    fs::current_path(dir);
    for (const char* name : {"forms", "Reports, 2026", "a;b"}) {
        SCOPED_TRACE(name);
        fs::create_directories(dir / name);
        for (const char* f : {"CLIENTS.FRM", "CLIENTS.DBF"}) fs::copy_file(dir / "examples" / f, dir / name / f);
        std::vector<std::string> texts;
        Script script([&](int n) {
            auto* q = dynamic_cast<qrfeng::QRFDialog*>(rt::ui::appWindow().obj());
            if (n < 8 || !q) {
                script.next();
                return;
            }
            if (rt::Array* all = q->get("QRFTable").arr())
                for (auto& r : all->items)
                    if (rt::Array* cells = r.arr(); cells && !cells->items.empty())
                        texts.push_back(rt::getMember(cells->items[0], "Data").str());
            rt::ui::testing::typeKey(rt::ui::partOf(q->get("ReportArea")), rt::ui::key::Esc);
        });
        script.next();
        // Only this form's folder is searched.
        rt::set(rt::Set::Path, rt::Value(""));
        qrfview::MAIN(rt::Value((dir / name / "CLIENTS.FRM").string()));
        ASSERT_GT(texts.size(), 4u);
        for (const auto& t : texts) EXPECT_EQ(t.rfind("Error", 0), std::string::npos) << t;
        send(rt::memvarGet("oMainDlg"), "destroy");
        rt::closeAll();
    }
    EXPECT_EQ(boxTexts, std::vector<std::string>{});
}

TEST_F(Examples, AFormCutOffBeforeItsBodyIsSaidInABox) {
    // The real box: grabbed as the user sees it, then closed.
    voska::setBoxHook({});
    std::ofstream("CUT.FRM", std::ios::binary) << "[Control]\r\nFormName=Cut\r\n[Declare]\r\nn := 1\r\n";
    std::string shown;
    auto box = [] { return qobject_cast<QMessageBox*>(QApplication::activeModalWidget()); };
    auto user = uitest::driveSteps({{[&] { return box() && box()->isVisible(); },
                                     [&] {
                                         shown = box()->text().toStdString();
                                         box()->grab().save(QString::fromStdString(outDir() + "/viewer_not_a_form.png"));
                                         box()->close();
                                     }}},
                                   {});
    // The program's start-up (Latvian, as the settings say), which ends with
    // exit code 1 after the box.
    int exitCode = 0;
    try {
        qrfview::MAIN(rt::Value("CUT.FRM"));
    } catch (const qrfview::ProgramExit& e) {
        exitCode = e.code;
    }
    EXPECT_EQ(exitCode, 1);
    user->end();
    send(rt::memvarGet("oMainDlg"), "destroy");
    rt::closeAll();
    // In the user's language (Latvian here), as every other message.
    EXPECT_EQ(shown, "CUT.FRM nav pilnīga atskaites forma: tajā nav rindas [Begin] (fails ir nepilnīgs vai tā nav forma)");
    EXPECT_TRUE(rt::ui::appWindow().isNil() || !rt::isDerivedFrom(rt::ui::appWindow(), "QRFDialog"));
}
