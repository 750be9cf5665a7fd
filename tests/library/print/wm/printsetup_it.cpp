// The printer settings dialog and the printer's own set-up on a real X
// server under a window manager, with the user's clicks and keys through
// the server, against a print service of the test's own that stops
// answering: no window waits for the service, and the user is told.
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QGuiApplication>
#include <QPrintDialog>
#include <QPushButton>
#include <QScreen>
#include <QWindow>
#include <algorithm>
#include <cstdlib>
#include <optional>

#include "library/print/printerdialog.h"
#include "runtime/ui/codepage.h"
#include "runtime/ui/part_p.h"
#include "tests/library/print/cups_testutil.h"
#include "tests/library/print/print_testutil.h"
#include "tests/support/wm_user.h"
#include "tests/support/xserver.h"

using namespace printtest;
using cupstest::LateResume;
using cupstest::PrintService;
using Controls = voska::PrinterDialog::Controls;

namespace {

[[maybe_unused]] const auto* g_server = ::testing::AddGlobalTestEnvironment(new testsupport::XServer);

// Ends whatever is still open when the user's steps did not: pop-ups, the
// toolkit's dialogs, the printer settings dialog.
void endAll() {
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (!w->isVisible()) continue;
        if (w->windowFlags() & Qt::Popup) w->close();
        else if (auto* d = qobject_cast<QDialog*>(w)) d->reject();
    }
    if (auto* d = dynamic_cast<voska::PrinterDialog*>(rt::ui::appWindow().obj())) d->close();
}

class PrintSetupOnScreenTest : public PrintTest {
protected:
    void SetUp() override {
        if (!testsupport::XServer::running()) GTEST_SKIP() << "no Xvfb";
        for (const char* prog : {"openbox", "xdotool"}) ASSERT_TRUE(testsupport::onPath(prog)) << "scripts/setup installs " << prog;
        PrintTest::SetUp();
        rt::ui::setPrinterSeam(std::nullopt);
        // A Russian session: its texts are 1251 text.
        codePage = rt::ui::defaultCodePage();
        rt::ui::setDefaultCodePage(1251);
        ASSERT_TRUE(cups.start()) << cups.log();
        cups.run("lpadmin -p FilePDF -E -v file:" + cups.out("never.pdf").string() + " -P '" +
                 (cups.root() / "file-pdf.ppd").string() + "' && lpadmin -d FilePDF");
        ASSERT_NE(cups.run("lpstat -p FilePDF"), "");
        ASSERT_TRUE(serviceListsQueue());
    }
    void TearDown() override {
        if (!testsupport::XServer::running()) return;
        rt::ui::setDefaultCodePage(codePage);
        PrintTest::TearDown();
    }
    std::string utf8(const char* key) { return rt::ui::toUtf8(msg(key), 1251); }
    // The service answers with its queue. A question left unanswered while
    // the service was stopped (a case before, a test before on a service
    // since ended) is still out until that service answers or goes: until
    // then every question is told "silent" at once, and a printer dialog
    // opened meanwhile would list only the PDF printer.
    static bool serviceListsQueue() {
        return uitest::waitFor([] {
            const auto names = rt::ui::Printer::installed();
            return std::find(names.begin(), names.end(), "FilePDF") != names.end();
        }, 30000);
    }
    // The user's steps on a print job that offers the printer dialog, which
    // the user leaves with Esc: nothing prints.
    void runJobWith(std::vector<uitest::Step> steps) {
        auto user = uitest::driveSteps(std::move(steps), endAll, 40000);
        rt::Value j = grid(5, true);
        if (job(j)->flag(M::lExecute)) j.obj()->send("execute");
        user->end();
        cups.resume();
        EXPECT_FALSE(user->gaveUp) << user->done;
        EXPECT_FALSE(job(j)->flag(M::lPrinted));
    }

    PrintService cups;
    int codePage = 0;
};

voska::PrinterDialog* printerDialog() {
    auto* d = dynamic_cast<voska::PrinterDialog*>(rt::ui::appWindow().obj());
    QWidget* w = d ? wintest::widget(rt::ui::appWindow()) : nullptr;
    return w && w->isVisible() && testsupport::placed(w) ? d : nullptr;
}
QWidget* printerWindow() { return wintest::widget(rt::ui::appWindow()); }
QWidget* control(voska::PrinterDialog* d, Controls::Slot s) { return wintest::widget(d->at(s)); }

// The window is made the active one first by the user's click into its
// corner: a window manager may keep the focus from a window that asked for
// it after the user's input, and a click on a window just mapped, before the
// manager had handed it the focus, was seen to reach nothing.
void activate(QWidget* in) {
    if (in && !in->isActiveWindow()) {
        ASSERT_TRUE(testsupport::clickUntilActive(in, [in] { return in->mapToGlobal(QPoint(3, 3)); }));
    }
}
// The user's click in the middle of a widget, and a key.
void userClick(QWidget* w) {
    activate(w->window());
    ASSERT_TRUE(testsupport::userClick(w->mapToGlobal(w->rect().center())));
}
void pressKey(const char* key) { ASSERT_EQ(std::system((std::string("xdotool key ") + key).c_str()), 0) << key; }
void userKey(QWidget* in, const char* key) {
    activate(in);
    pressKey(key);
}

// A window of the toolkit's own, on the screen.
bool onScreen(QWidget* w) { return w->isVisible() && w->windowHandle() && w->windowHandle()->isExposed(); }

// The printer's own set-up, up and active, with its Properties button.
QPrintDialog* setupWindow() {
    auto* dlg = qobject_cast<QPrintDialog*>(QApplication::activeModalWidget());
    auto* properties = dlg ? dlg->findChild<QPushButton*>("properties") : nullptr;
    return properties && properties->isVisible() && properties->isEnabled() && onScreen(dlg) ? dlg : nullptr;
}
QDialog* propertiesWindow() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->inherits("QPrintPropertiesDialog") && w->isVisible()) return static_cast<QDialog*>(w);
    return nullptr;
}

// Saves what the screen shows of a window, its frame and title bar too.
void screenshot(QWidget* w, const std::string& name) {
    const QRect frame = w->frameGeometry();
    QGuiApplication::primaryScreen()
        ->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height())
        .save(QString::fromStdString(wintest::outDir() + "/" + name + ".png"));
}

// The printers the dialog lists.
std::vector<std::string> listed(voska::PrinterDialog* d) {
    return static_cast<rt::ui::ListBox*>(rt::ui::partOf(d->at(Controls::PrinterList)))->items;
}

}  // namespace

// "Printer..." in the printer settings dialog, then Properties or OK in the
// printer's set-up: a service that stops answering in between freezes
// nothing; the user is told while the service is still stopped and goes on
// (Esc), and the Properties of a service that answers open titled in the
// user's language. A service silent before "Printer..." is said too, and no
// set-up opens.
TEST_F(PrintSetupOnScreenTest, ASetupAgainstAStoppedServiceSaysItAtOnce) {
    enum Stop { Never, BeforeSetup, BeforeProperties, BeforeOk };
    struct Case {
        const char* name;
        Stop stop;
    } cases[] = {{"the service answers", Never},
                 {"the service is silent before Printer...", BeforeSetup},
                 {"the service stops before Properties", BeforeProperties},
                 {"the service stops before OK", BeforeOk}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(serviceListsQueue());
        boxTexts.clear();
        std::optional<LateResume> watchdog;
        bool answered = false, answeredWhileStopped = false, setupOpened = false, propertiesOpened = false;
        std::vector<std::string> printers;
        QString propertiesTitle;
        // The service stops just before the user's step: the window's answer
        // must not wait for the service to go on.
        auto act = [&](Stop here, std::function<void()> what) {
            if (c.stop == here) {
                cups.pause();
                watchdog.emplace(cups, 20000);
            }
            what();
        };
        auto answer = [&] {
            answered = true;
            answeredWhileStopped = watchdog && !watchdog->resumed();
        };
        std::vector<uitest::Step> steps{{[] { return printerDialog() != nullptr; },
                                         [&] {
                                             printers = listed(printerDialog());
                                             activate(printerWindow());
                                             act(BeforeSetup, [] { userClick(control(printerDialog(), Controls::SetupBtn)); });
                                         }}};
        if (c.stop == BeforeSetup) {
            steps.push_back({[&] { return !boxTexts.empty() || setupWindow(); },
                             [&] {
                                 answer();
                                 setupOpened = setupWindow() != nullptr;
                             }});
        } else if (c.stop == BeforeOk) {
            steps.push_back({[] { return setupWindow() != nullptr; },
                             [&] {
                                 activate(setupWindow());
                                 act(BeforeOk, [] { pressKey("Return"); });
                             }});
            steps.push_back({[&] { return !boxTexts.empty() || !setupWindow(); },
                             [&] {
                                 answer();
                                 setupOpened = setupWindow() != nullptr;
                             }});
            steps.push_back({[] { return setupWindow() != nullptr; }, [] { userKey(setupWindow(), "Escape"); }});
        } else {
            steps.push_back({[] { return setupWindow() != nullptr; },
                             [&] {
                                 activate(setupWindow());
                                 act(BeforeProperties, [] { userClick(setupWindow()->findChild<QPushButton*>("properties")); });
                             }});
            steps.push_back({[&] { return !boxTexts.empty() || propertiesWindow(); },
                             [&] {
                                 answer();
                                 if (QDialog* p = propertiesWindow()) {
                                     propertiesOpened = true;
                                     uitest::waitFor([p] { return onScreen(p); }, 5000);
                                     propertiesTitle = p->windowTitle();
                                     screenshot(p, "printer_properties_ru");
                                     userKey(p, "Escape");
                                 }
                             }});
            steps.push_back({[] { return setupWindow() != nullptr && !propertiesWindow(); }, [] { userKey(setupWindow(), "Escape"); }});
        }
        steps.push_back({[] { return !QApplication::activeModalWidget() && printerDialog() && printerDialog()->isVisible(); },
                         [] { userKey(printerWindow(), "Escape"); }});
        runJobWith(std::move(steps));
        // Every case is set up on the service's queue, not on the PDF printer.
        EXPECT_NE(std::find(printers.begin(), printers.end(), "FilePDF"), printers.end());
        EXPECT_TRUE(answered);
        if (c.stop == Never) {
            EXPECT_TRUE(boxTexts.empty()) << boxTexts.front();
            EXPECT_TRUE(propertiesOpened);
            EXPECT_EQ(propertiesTitle.toStdString(), utf8("MSG_PRN_PROPS"));
        } else {
            // Said while the service was still stopped: nothing waited for it.
            EXPECT_TRUE(answeredWhileStopped);
            EXPECT_EQ(boxTexts, std::vector<std::string>{msg("MSG_PRN_NOANSWER")});
            // The set-up stays open after OK (the user may cancel it), and opens not at all before.
            EXPECT_EQ(setupOpened, c.stop == BeforeOk);
            EXPECT_FALSE(propertiesOpened);
        }
    }
}

// Another printer chosen in the printer's own set-up (the user's click on
// its list, Down, Enter) after the service stopped: the user is told while
// the service is still stopped and the list keeps the printer it showed,
// instead of the window waiting for the service to describe the new one.
TEST_F(PrintSetupOnScreenTest, AnotherPrinterChosenAgainstAStoppedServiceIsSaidAtOnce) {
    cups.run("lpadmin -p FilePDF2 -E -v file:" + cups.out("never2.pdf").string() + " -P '" +
             (cups.root() / "file-pdf.ppd").string() + "'");
    ASSERT_NE(cups.run("lpstat -p FilePDF2"), "");
    std::optional<LateResume> watchdog;
    bool answeredWhileStopped = false;
    QString shown;
    auto printers = [] { return setupWindow() ? setupWindow()->findChild<QComboBox*>("printers") : nullptr; };
    runJobWith(
        {{[] { return printerDialog() != nullptr; }, [] { userClick(control(printerDialog(), Controls::SetupBtn)); }},
         {[&] { return printers() && printers()->currentText() == "FilePDF"; },
          [&] {
              activate(setupWindow());
              cups.pause();
              watchdog.emplace(cups, 20000);
              userClick(printers());
          }},
         {[&] { return printers() && printers()->view()->isVisible(); }, [] { pressKey("Down Return"); }},
         // The service is asked while the list already shows the new one.
         {[&] { return !boxTexts.empty(); }, [&] { answeredWhileStopped = !watchdog->resumed(); }},
         {[&] { return printers() && !printers()->view()->isVisible(); },
          [&] {
              shown = printers()->currentText();
              userKey(setupWindow(), "Escape");
          }},
         {[] { return !QApplication::activeModalWidget() && printerDialog(); }, [] { userKey(printerWindow(), "Escape"); }}});
    EXPECT_TRUE(answeredWhileStopped);
    EXPECT_EQ(boxTexts, std::vector<std::string>{msg("MSG_PRN_NOANSWER")});
    EXPECT_EQ(shown.toStdString(), "FilePDF");
}

// With a service that does not answer the printer settings dialog says so
// in a line over its list, whole, inside the window: not under its title bar.
TEST_F(PrintSetupOnScreenTest, TheSilentServicesLineStandsInsideTheWindow) {
    cups.pause();
    LateResume watchdog(cups, 20000);
    QRect line, list, area;
    QString said;
    runJobWith({{[] { return printerDialog() != nullptr; },
                                     [&] {
                                         voska::PrinterDialog* d = printerDialog();
                                         QWidget* notice = wintest::widget(d->notice());
                                         ASSERT_NE(notice, nullptr);
                                         line = notice->geometry();
                                         area = notice->parentWidget()->rect();
                                         list = control(d, Controls::PrinterList)->geometry();
                                         said = QString::fromStdString(rt::ui::toUtf8(
                                             d->notice().obj()->at(rt::ui::Static::M::caption).str(), 1251));
                                         screenshot(wintest::widget(rt::ui::appWindow()), "printer_dialog_silent_line");
                                         userKey(printerWindow(), "Escape");
                                     }}});
    EXPECT_EQ(said.toStdString(), utf8("MSG_PRN_NOANSWER"));
    EXPECT_TRUE(area.contains(line)) << line.y() << " in " << area.height();
    EXPECT_FALSE(line.intersects(list));
}
