// The viewer in each language of the message table, started as the program
// starts it (settings file, the bundled message table): the viewer window,
// the print dialog and the closing question read back from the widgets as
// Unicode, with the toolkit's own buttons in the same language, every
// caption of the print dialog fitting its control.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QApplication>
#include <QFontMetrics>
#include <QMessageBox>
#include <filesystem>
#include <fstream>

#include "runtime/common/common.h"
#include "runtime/core/runtime.h"
#include "runtime/data/workarea.h"
#include "runtime/ui/app.h"
#include "runtime/ui/codepage.h"
#include "runtime/ui/controls.h"
#include "runtime/ui/dialog.h"
#include "runtime/ui/events.h"
#include "runtime/ui/part_p.h"
#include "runtime/ui/testing.h"
#include "tests/support/ui_testutil.h"
#include "viewer/viewer.h"
#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

using uitest::send;

struct LanguageCase {
    int lang;
    const char* name;
    const char* saveQuestion;  // UTF-8
    const char* printTitle;
    const char* yes;           // the toolkit's own buttons, without "&"
    const char* no;
};

const LanguageCase kLanguages[] = {
    {1, "ru", "Сохранить изменения?", "Параметры печати", "Да", "Нет"},
    {2, "lv", "Saglabāt izmaiņas?", "Drukas iestatījumi", "Jā", "Nē"},
};

// The captions of a window's parts that need more room than their part has
// at its font (a radio button's or check box's mark takes room too).
std::vector<std::string> captionsCut(rt::ui::Part* window) {
    std::vector<std::string> cut;
    std::function<void(rt::ui::Part*)> walk = [&](rt::ui::Part* p) {
        for (auto& c : p->container()->childList()) {
            rt::ui::Part* cp = rt::ui::partOf(c);
            if (!cp) continue;
            rt::Value cap = cp->hasMember("caption") ? cp->get("caption") : rt::Value();
            QWidget* w = cp->d()->w;
            if (cap.isStr() && w && w->isVisible()) {
                QString text = QString::fromStdString(rt::ui::toUtf8(cap.sv(), cp->codePage())).remove('~');
                int room = w->width() - 6;
                if (dynamic_cast<rt::ui::CheckBox*>(cp) || dynamic_cast<rt::ui::RadioButton*>(cp)) room -= 20;
                if (QFontMetrics(w->font()).horizontalAdvance(text) > room) cut.push_back(text.toStdString());
            }
            walk(cp);
        }
    };
    walk(window);
    return cut;
}

rt::Value printerDialog() {
    for (auto& w : rt::ui::partOf(rt::ui::appDesktop())->childList())
        if (w.isObject() && w.obj()->className() == "PrinterDialog") return w;
    return rt::Value();
}

class ViewerLanguage : public ::testing::Test {
protected:
    void SetUp() override {
        rt::ui::initApplication();
        old = fs::current_path();
        fs::current_path(dir);
        ::setenv("windir", dir.c_str(), 1);
        std::ofstream("report.frm") << "[Control]\r\n[Begin]\r\n{'Report'}\r\n[End]\r\n";
    }
    void TearDown() override {
        rt::ui::setToolkitLanguage("");
        fs::current_path(old);
    }
    testsupport::TempDir tempDir{"qrfview_lang_"};
    fs::path dir{tempDir.path()}, old;
};

}  // namespace

TEST_F(ViewerLanguage, LibraryAndToolkitTextsReadInTheChosenLanguage) {
    for (const LanguageCase& c : kLanguages) {
        SCOPED_TRACE(c.name);
        std::ofstream("QRFVIEW.INI", std::ios::binary)
            << "[QRFVIEW.INI]\r\nDialogLanguage=" << c.lang << "\r\nSysPath=" << QRF_SOURCE_DIR << "/examples\r\n";
        std::string out = uitest::outDir() + "/language_" + c.name;
        rt::Value viewer;
        QString printTitle, question;
        QStringList buttons;
        std::vector<std::string> cut;
        auto area = [&] { return rt::ui::partOf(viewer.obj()->get("ReportArea")); };
        auto driver = uitest::driveSteps(
            {
                // The viewer is up: its picture, a change to ask about, Alt+P.
                {[&] {
                     viewer = rt::ui::appWindow();
                     return viewer.isObject() && viewer.obj()->className() == "QRFDialog" &&
                            rt::ui::partOf(viewer)->isVisible() && uitest::idle();
                 },
                 [&] {
                     rt::ui::testing::screenshot(rt::ui::partOf(viewer), out + "_viewer.png");
                     viewer.obj()->set("lChanged", rt::Value(true));
                     rt::ui::testing::typeKey(area(), rt::ui::key::Alt + rt::ui::key::Virtual + 'P');
                 }},
                // The print dialog, waiting on its OK button: Esc cancels it.
                {[&] {
                     rt::Value d = printerDialog();
                     rt::ui::Part* ok = d.isObject() ? rt::ui::partOf(d.obj()->get("OkBtn")) : nullptr;
                     return ok && ok->hasInputFocus();
                 },
                 [&] {
                     rt::ui::Part* d = rt::ui::partOf(printerDialog());
                     printTitle = d->d()->w->windowTitle();
                     cut = captionsCut(d);
                     rt::ui::testing::screenshot(d, out + "_print.png");
                     rt::ui::testing::typeKey(rt::ui::partOf(rt::ui::appFocus()), rt::ui::key::Esc);
                 }},
                // Closing the changed report asks whether to save it.
                {[&] { return !printerDialog().isObject() && uitest::idle(); },
                 [&] { rt::ui::testing::typeKey(area(), rt::ui::key::Esc); }},
                {[] { return qobject_cast<QMessageBox*>(QApplication::activeModalWidget()) != nullptr; },
                 [&] {
                     auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
                     question = box->text();
                     for (QAbstractButton* b : box->buttons())
                         if (b->isVisible()) buttons << b->text().remove('&');
                     box->grab().save(QString::fromStdString(out + "_question.png"));
                     for (QAbstractButton* b : box->buttons())
                         if (b->text().remove('&') == QString::fromUtf8(c.no)) b->click();
                 }},
            },
            [&] {
                if (QWidget* m = QApplication::activeModalWidget()) m->close();
                if (viewer.isObject()) {
                    viewer.obj()->set("ExitPreValid", rt::Value());
                    send(viewer, "destroy");
                }
            });
        qrfview::MAIN(rt::Value("report.frm"));
        driver->end();
        EXPECT_FALSE(driver->gaveUp) << "step " << driver->done;
        EXPECT_EQ(printTitle.toStdString(), c.printTitle);
        EXPECT_EQ(cut, std::vector<std::string>{});
        EXPECT_EQ(question.toStdString(), c.saveQuestion);
        EXPECT_TRUE(buttons.contains(QString::fromUtf8(c.yes))) << buttons.join(",").toStdString();
        EXPECT_TRUE(buttons.contains(QString::fromUtf8(c.no))) << buttons.join(",").toStdString();
        send(rt::memvarGet("oMainDlg"), "destroy");
        rt::closeAll();  // the message table, opened again at the next start
    }
}

namespace {
// Overwrites the stack below the caller, where a returned call's frame was.
__attribute__((noinline)) void scribbleOnTheStack() {
    volatile char junk[64 * 1024];
    for (auto& c : junk) c = 0x5A;
}
}  // namespace

// The first start as most users answer it: Enter on the OK button, which
// has the focus. The program's loop then serves what is still queued (the
// button's own activation) long after the dialog has returned.
TEST_F(ViewerLanguage, EnterOnTheFocusedOkLeavesNothingBehind) {
    common::setLanguageDialogObserver([&](rt::ui::Dialog* dlg) {
        rt::ui::Part* ok = rt::ui::partOf(dlg->drawingArea()->childList()[2]);
        rt::ui::testing::typeKey(ok, rt::ui::key::Enter);
    });
    ::setenv("QRF_UNANSWERED_MS", "4000", 1);
    const int chosen = common::SELECTLANGUAGEDIALOG(2);
    ::unsetenv("QRF_UNANSWERED_MS");
    common::setLanguageDialogObserver({});
    EXPECT_EQ(chosen, 2);
    scribbleOnTheStack();
    rt::Value mp1, mp2, target;
    for (int ev; (ev = rt::ui::appEvent(mp1, mp2, target, 20)) != 0;) rt::ui::dispatchEvent(ev, mp1, mp2, target);
}

TEST_F(ViewerLanguage, EnterConfirmsTheLanguagePickedWithTheMouse) {
    // The language not yet chosen: the dialog asks; Latvian is clicked, then Enter.
    std::ofstream("QRFVIEW.INI", std::ios::binary)
        << "[QRFVIEW.INI]\r\nDialogLanguage=0\r\nSysPath=" << QRF_SOURCE_DIR << "/examples\r\n";
    common::setLanguageDialogObserver([&](rt::ui::Dialog* dlg) {
        auto kids = dlg->drawingArea()->childList();
        rt::ui::Part* ru = rt::ui::partOf(kids[0]);
        rt::ui::Part* lv = rt::ui::partOf(kids[1]);
        rt::ui::testing::click(ru, {5, 12});
        rt::ui::testing::click(lv, {5, 12});
        rt::ui::testing::typeKey(lv, rt::ui::key::Enter);
    });
    std::ofstream("hidden.frm") << "[Control]\r\nShow=No\r\n[Begin]\r\n{'x'}\r\n[End]\r\n";
    // Unanswered, the dialog would cancel after a while and end the program.
    ::setenv("QRF_UNANSWERED_MS", "4000", 1);
    EXPECT_NO_THROW(qrfview::MAIN(rt::Value("hidden.frm")));
    ::unsetenv("QRF_UNANSWERED_MS");
    common::setLanguageDialogObserver({});
    EXPECT_EQ(rt::memvarGet("StdLang").asInt(), 2);
    std::ifstream ini("QRFVIEW.INI", std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(ini)), {});
    EXPECT_NE(text.find("DialogLanguage=2"), std::string::npos) << text;
    send(rt::memvarGet("oMainDlg"), "destroy");
    rt::closeAll();
}
