// A real print service: the test starts a scheduler of its own (its own
// configuration, spool and output folders under a temporary folder, on a
// loopback port), adds a queue that writes PDF into its output folder and
// prints through the print job to it. The machine's own print set-up is
// never touched.
#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPrintDialog>
#include <QPushButton>
#include <QTimer>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <optional>
#include <thread>

#include "library/print/printerdialog.h"
#include "library/print/wbrowseprint.h"
#include "runtime/ui/controls.h"
#include "runtime/ui/filedialog.h"
#include "runtime/ui/printer.h"
#include "runtime/ui/ps.h"
#include "tests/library/print/cups_testutil.h"
#include "tests/library/print/print_testutil.h"
#include "tests/library/print/table_testutil.h"
#include "tests/support/pdf_tools.h"

using namespace printtest;
namespace fs = std::filesystem;

using cupstest::arrives;
using cupstest::LateResume;
using cupstest::PrintService;

class PrintServiceTest : public PrintTest {
protected:
    void SetUp() override {
        PrintTest::SetUp();
        rt::ui::setPrinterSeam(std::nullopt);
    }
};

TEST_F(PrintServiceTest, AJobPrintsThroughTheSchedulerAndArrivesAsPdf) {
    PrintService cups;
    ASSERT_TRUE(cups.start()) << cups.log();
    std::string pdf = cups.out("job.pdf").string();
    std::string out = cups.run("lpadmin -p FilePDF -E -v file:" + pdf + " -P '" + (cups.root() / "file-pdf.ppd").string() +
                               "' && lpadmin -d FilePDF");
    ASSERT_NE(cups.run("lpstat -p FilePDF"), "") << out;

    // The service's printers come first, the PDF file printer is always there.
    auto list = rt::ui::Printer::installed();
    ASSERT_EQ(list, (std::vector<std::string>{"FilePDF", rt::ui::kPdfPrinterName})) << out;
    EXPECT_EQ(rt::ui::Printer::defaultName(), "FilePDF");

    // The printer's own metric decides the rows: a job measures them first.
    rt::Value probe = grid(1);
    probe.obj()->send("create");
    const double step = job(probe)->num(M::vStep);
    const int perPage = job(probe)->integer(M::DataRowNum);
    probe.obj()->send("destroy");
    ASSERT_GT(step, 30);
    const int rows = perPage * 2 + 10, pages = 3;

    // Three pages through the job, to the default printer.
    rt::Value j = grid(rows);
    ASSERT_TRUE(job(j)->flag(M::lExecute));
    EXPECT_EQ(job(j)->at(M::PrinterName).str(), "FilePDF");
    j.obj()->send("execute");
    EXPECT_TRUE(job(j)->flag(M::lPrinted));
    EXPECT_TRUE(boxTexts.empty());
    ASSERT_TRUE(arrives(pdf, pages)) << cups.log();
    auto size = pdftest::pageSize(pdf);
    EXPECT_NEAR(size.first, 595.3, 1);
    EXPECT_NEAR(size.second, 841.9, 1);
    auto words = pdftest::words(pdf);
    auto find = [&](const std::string& a, const std::string& b) -> const pdftest::Word* {
        for (size_t i = 0; i + 1 < words.size(); ++i)
            if (words[i].text == a && words[i + 1].text == b) return &words[i];
        return nullptr;
    };
    const double pt = 72 / 254.0;
    // "Row 1" on page 1: x 106 units from the left; its base line under the
    // title, its 4/3 row and the header row, 10 units above the row's edge.
    double base = 2770 - std::floor(step) - std::floor(step * 1.3333333333333333) - std::floor(step) + 10;
    const pdftest::Word* first = find("Row", "1");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->page, 1);
    EXPECT_NEAR(first->xMin, 106 * pt, 1.5);
    EXPECT_LT(first->yMin, (2970 - base) * pt);
    EXPECT_GT(first->yMax, (2970 - base) * pt);
    const pdftest::Word* next = find("Row", std::to_string(perPage + 1));
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(next->page, 2);
    const pdftest::Word* last = find("Row", std::to_string(perPage));
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->page, 1);
    const pdftest::Word* page3 = find("Page", "3");
    ASSERT_NE(page3, nullptr);
    EXPECT_EQ(page3->page, 3);
    pdftest::pagePng(pdf, 1, (fs::path(wintest::outDir()) / "print_service_page1").string());

    // A job that fails half way reaches the service not at all.
    std::string before = cups.run("lpstat -W all -o FilePDF");
    rt::Value k = grid(rows);
    SysPrint* sp = job(k);
    rt::Value skip = sp->at(M::skipBlock);
    sp->at(M::skipBlock) = rt::makeBlock([skip, sp](rt::Args&) {
        rt::evalBlock(skip);
        if (sp->integer(M::PageNum) == 2) rt::argError("paper jam");
        return rt::Value();
    });
    k.obj()->send("execute");
    EXPECT_FALSE(job(k)->flag(M::lPrinted));
    EXPECT_TRUE(job(k)->flag(M::lError));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(cups.run("lpstat -W all -o FilePDF"), before);
    EXPECT_EQ(pdftest::pages(pdf), pages);
}

TEST_F(PrintServiceTest, ATableOfADozenColumnsPrintsInBandsToPdf) {
    PrintService cups;
    ASSERT_TRUE(cups.start()) << cups.log();
    std::string pdf = cups.out("table.pdf").string();
    cups.run("lpadmin -p FilePDF -E -v file:" + pdf + " -P '" + (cups.root() / "file-pdf.ppd").string() +
             "' && lpadmin -d FilePDF");
    ASSERT_NE(cups.run("lpstat -p FilePDF"), "");
    rt::WorkArea* w = makeTable(dir.file("PEOPLE.DBF"), "PEOPLE", wideFields(), 300, wideValue);
    ASSERT_NE(w, nullptr);
    rt::Value src = tableSource("PEOPLE");
    src.obj()->set("numRows", rt::Value(3));
    src.obj()->set("Footer", rt::makeArray(std::vector<rt::Value>(12, rt::Value(true))));
    w->goTo(42);

    // The printer's metric decides rows and bands: a probe job measures them.
    auto newJob = [&] { return rt::newObject(voska::WBrowsePrint::classDesc(), {src, rt::Value(), rt::Value(false)}); };
    rt::Value probe = newJob();
    probe.obj()->send("create");
    auto* pj = static_cast<voska::WBrowsePrint*>(probe.obj());
    const double step = pj->num(M::vStep);
    const int perPage = pj->integer(M::DataRowNum);
    std::vector<int> bandStart;
    while (pj->integer(M::endCol) < pj->integer(M::ColCount)) {
        probe.obj()->send("DefPageColumn");
        bandStart.push_back(pj->integer(M::begCol));
    }
    probe.obj()->send("destroy");
    ASSERT_GE(bandStart.size(), 2u);
    const int pagesPerBand = (300 + perPage - 1) / perPage;
    const int pages = pagesPerBand * int(bandStart.size());

    rt::Value j = newJob();
    j.obj()->send("execute");
    ASSERT_TRUE(job(j)->flag(M::lPrinted)) << (boxTexts.empty() ? "" : boxTexts.front());
    EXPECT_EQ(w->recNo(), 42u);
    ASSERT_TRUE(arrives(pdf, pages)) << cups.log();
    auto words = pdftest::words(pdf);
    auto find = [&](const std::string& a, const std::string& b = {}) -> const pdftest::Word* {
        for (size_t i = 0; i < words.size(); ++i)
            if (words[i].text == a && (b.empty() || (i + 1 < words.size() && words[i + 1].text == b))) return &words[i];
        return nullptr;
    };
    const double pt = 72 / 254.0;
    // Row 1 under the title, its 4/3 row, the heading area's third of a row
    // and the header box; its text 6 units into the first column.
    const double R = 2770 - std::floor(step) - std::floor(step * 1.3333333333333333) - std::floor(step / 3) + step / 4;
    const double H = std::floor(step * 0.8) - step / 4;
    const double base = R - H - step + std::floor(step / 4);
    const pdftest::Word* first = find("Name", "001");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->page, 1);
    EXPECT_NEAR(first->xMin, 106 * pt, 1.5);
    EXPECT_LT(first->yMin, (2970 - base) * pt);
    EXPECT_GT(first->yMax, (2970 - base) * pt);
    // The header above it, the title above that.
    const pdftest::Word* hdr = find("NAME");
    ASSERT_NE(hdr, nullptr);
    EXPECT_EQ(hdr->page, 1);
    EXPECT_LT(hdr->yMax, first->yMin);
    // Row perPage + 1 opens page 2; the last record ends band 1.
    char nextName[16];
    std::snprintf(nextName, sizeof nextName, "%03d", perPage + 1);
    const pdftest::Word* second = find("Name", nextName);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->page, 2);
    EXPECT_EQ(find("Name", "300")->page, pagesPerBand);
    // Band 2 starts on a page of its own with its first column's header.
    const char* names[] = {"NAME", "CITY", "AMOUNT", "QTY", "DAY", "PAID", "CODE", "NOTE", "PRICE", "REGION", "TAX", "REF"};
    const pdftest::Word* band2 = find(names[bandStart[1] - 1]);
    ASSERT_NE(band2, nullptr);
    EXPECT_EQ(band2->page, pagesPerBand + 1);
    EXPECT_NEAR(band2->xMin, 106 * pt, 1.5);
    const pdftest::Word* number = find("-", std::to_string(pagesPerBand + 1));
    ASSERT_NE(number, nullptr);
    EXPECT_EQ(number->page, pagesPerBand + 1);
    pdftest::pagePng(pdf, 1, (fs::path(wintest::outDir()) / "print_service_table_page1").string(), 60);
    pdftest::pagePng(pdf, pagesPerBand, (fs::path(wintest::outDir()) / "print_service_table_last").string(), 60);
}

namespace {

// A press and release of the left button in the middle of a widget.
void clickAt(QWidget* w) {
    const QPointF at(w->width() / 2.0, w->height() / 2.0), global(w->mapToGlobal(at.toPoint()));
    QMouseEvent press(QEvent::MouseButtonPress, at, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, at, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(w, &press);
    QApplication::sendEvent(w, &release);
}

QPushButton* okOf(QWidget* dialog) {
    auto* box = dialog ? dialog->findChild<QDialogButtonBox*>() : nullptr;
    return box ? box->button(QDialogButtonBox::Ok) : nullptr;
}

}  // namespace

// The paper the user picks in the printer's own set-up is the paper the
// print service prints on: the job reached the service without it, and the
// service laid the pages on its queue's default paper, an A5 document shrunk
// on A4.
TEST_F(PrintServiceTest, ThePaperChosenInThePrintersSetupIsThePaperTheServicePrintsOn) {
    PrintService cups;
    ASSERT_TRUE(cups.start()) << cups.log();
    // A queue that prints on A4 unless told otherwise, and takes A5 as well.
    std::string ppd = cupstest::kPpd;
    const std::string a5Page = "\"<</PageSize[420 595]/ImagingBBox null>>setpagedevice\"";
    const std::pair<std::string, std::string> lines[] = {{"*PageSize A4/A4:", "*PageSize A5/A5: " + a5Page},
                                                         {"*PageRegion A4/A4:", "*PageRegion A5/A5: " + a5Page},
                                                         {"*ImageableArea A4/A4:", "*ImageableArea A5/A5: \"0 0 420 595\""},
                                                         {"*PaperDimension A4/A4:", "*PaperDimension A5/A5: \"420 595\""}};
    for (const auto& [a4, a5] : lines)
        ppd.insert(ppd.find('\n', ppd.find(a4)) + 1, a5 + "\n");
    cupstest::write(cups.root() / "a5.ppd", ppd);
    const std::string pdf = cups.out("a5.pdf").string();
    cups.run("lpadmin -p FilePDF -E -v file:" + pdf + " -P '" + (cups.root() / "a5.ppd").string() + "'");
    ASSERT_NE(cups.run("lpstat -p FilePDF"), "");

    auto printer = rt::ui::Printer::make();
    ASSERT_TRUE(printer->create("FilePDF"));
    // The user opens the printer's properties from its set-up, picks the
    // paper after A4 and says OK to both.
    QComboBox* paper = nullptr;
    auto driver = uitest::driveSteps(
        {{[] {
              auto* setup = qobject_cast<QPrintDialog*>(QApplication::activeModalWidget());
              auto* properties = setup ? setup->findChild<QPushButton*>("properties") : nullptr;
              return properties && properties->isVisible() && properties->isEnabled();
          },
          // The properties open modally from the click: the click comes from the event loop.
          [] {
              QPushButton* properties = QApplication::activeModalWidget()->findChild<QPushButton*>("properties");
              QTimer::singleShot(0, properties, [properties] { clickAt(properties); });
          }},
         {[&paper] {
              QWidget* m = QApplication::activeModalWidget();
              paper = m && !qobject_cast<QPrintDialog*>(m) ? m->findChild<QComboBox*>("pageSizeCombo") : nullptr;
              return paper && paper->isVisible() && paper->currentText() == "A4";
          },
          [&paper] {
              QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
              QApplication::sendEvent(paper, &down);
          }},
         {[&paper] { return paper->currentText() == "A5"; }, [] { clickAt(okOf(QApplication::activeModalWidget())); }},
         {[] { return qobject_cast<QPrintDialog*>(QApplication::activeModalWidget()) != nullptr; },
          [] { clickAt(okOf(QApplication::activeModalWidget())); }}},
        [] {
            if (QWidget* m = QApplication::activeModalWidget()) m->close();
        },
        30000);
    EXPECT_TRUE(printer->setupDialog());
    EXPECT_FALSE(driver->gaveUp);
    driver->end();
    EXPECT_EQ(printer->paperSize(), (std::vector<double>{1480, 2100}));

    ASSERT_TRUE(printer->startDoc("A5"));
    auto ps = rt::ui::PresSpace::forDevice(printer->device());
    ps->stringAt(100, 1900, "A5 paper");
    ASSERT_TRUE(printer->endDoc());
    ASSERT_TRUE(arrives(pdf, 1)) << cups.log();
    auto size = pdftest::pageSize(pdf);
    EXPECT_NEAR(size.first, 419.5, 1);
    EXPECT_NEAR(size.second, 595.3, 1);
    pdftest::pagePng(pdf, 1, (fs::path(wintest::outDir()) / "print_service_a5").string());
}

namespace {

// Counts the paints a widget gets.
class PaintCounter : public QObject {
public:
    int paints = 0;
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint) ++paints;
        return false;
    }
};

}  // namespace

namespace {

// A queue "FilePDF" that writes its jobs to `pdf`, the service's default;
// false when the service does not list it.
bool addQueue(const PrintService& cups, const std::string& pdf) {
    cups.run("lpadmin -p FilePDF -E -v file:" + pdf + " -P '" + (cups.root() / "file-pdf.ppd").string() +
             "' && lpadmin -d FilePDF");
    return !cups.run("lpstat -p FilePDF").empty();
}

}  // namespace

// A print service that stalls while it takes a job (before the job reaches
// it, or while the document goes in): the monitor is served (it paints) all
// along, and Cancel pressed meanwhile ends with no job at the service once
// it goes on: the job it made of what it had already read is cancelled
// there by its number, and nothing is printed. Left alone, the job prints
// once the service goes on.
TEST_F(PrintServiceTest, CancelWhileTheServiceStallsLeavesNoJobThere) {
    PrintService cups;
    ASSERT_TRUE(cups.start()) << cups.log();
    const std::string pdf = cups.out("stalled.pdf").string();
    ASSERT_TRUE(addQueue(cups, pdf));
    rt::Value probe = grid(1);
    probe.obj()->send("create");
    const int perPage = job(probe)->integer(M::DataRowNum);
    probe.obj()->send("destroy");

    struct Case {
        const char* name;
        bool whileTheDocumentGoesIn, cancel;
    } cases[] = {{"stalled before the job reaches it, Cancel", false, true},
                 {"stalled while the document goes in, Cancel", true, true},
                 {"stalled while the document goes in, left alone", true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A service stopped by its spool folder's watcher may have taken the
        // whole job already (a loaded machine is slow to stop it; the job was
        // released to print): once more.
        bool stalledInTime = false;
        auto releases = [&cups] {
            const std::string log = cups.accessLog();
            size_t n = 0;
            for (size_t at = log.find("Release-Job"); at != std::string::npos; at = log.find("Release-Job", at + 1)) ++n;
            return n;
        };
        for (int attempt = 0; attempt < 3 && !stalledInTime; ++attempt) {
            fs::remove(pdf);
            boxTexts.clear();
            const std::string printedBefore = cups.pageLog();
            const size_t releasedBefore = releases();
            rt::Value j = grid(perPage * 2 + 10);
            SysPrint* sp = job(j);
            std::unique_ptr<cupstest::StallOnDocument> stall;
            if (c.whileTheDocumentGoesIn) {
                stall = std::make_unique<cupstest::StallOnDocument>(cups);
            } else {
                // The service stops while the job draws its second page.
                rt::Value skip = sp->at(M::skipBlock);
                sp->at(M::skipBlock) = rt::makeBlock([skip, sp, &cups](rt::Args&) {
                    rt::evalBlock(skip);
                    if (sp->integer(M::PageNum) == 2) cups.pause();
                    return rt::Value();
                });
            }
            PaintCounter counter;
            QWidget* monitor = nullptr;
            std::unique_ptr<LateResume> resume;
            auto handingOver = [sp] { return sp->printer() && sp->printer()->whileHandingOver; };
            auto user = uitest::driveSteps(
                {{[&] { return handingOver() && sp->at(M::msg).isObject() && (!stall || stall->stalled()); },
                  [&] {
                      monitor = wintest::widget(sp->at(M::msg));
                      ASSERT_NE(monitor, nullptr);
                      monitor->installEventFilter(&counter);
                      monitor->update();
                  }},
                 {[&] { return counter.paints > 0; },
                  [&] {
                      // The service goes on a moment after Cancel (or at once).
                      resume = std::make_unique<LateResume>(cups, c.cancel ? 700 : 0);
                      if (c.cancel)
                          rt::ui::testing::typeKey(rt::ui::partOf(sp->at(M::msg).obj()->get("CancelButton")),
                                                   rt::ui::key::Enter);
                  }}},
                {}, 20000);
            j.obj()->send("execute");
            user->end();
            if (monitor) monitor->removeEventFilter(&counter);
            resume.reset();
            stall.reset();
            cups.resume();
            stalledInTime = user->done == 2 && (!c.cancel || releases() == releasedBefore);
            if (!stalledInTime) {
                arrives(pdf, 3);
                continue;
            }
            EXPECT_GT(counter.paints, 0) << "the monitor was not served while the service stalled";
            EXPECT_TRUE(boxTexts.empty()) << boxTexts.front();
            if (c.cancel) {
                EXPECT_FALSE(sp->flag(M::lPrinted));
                EXPECT_FALSE(sp->flag(M::lError));
                // Nothing is queued and nothing prints, also a while later.
                std::this_thread::sleep_for(std::chrono::milliseconds(1500));
                EXPECT_EQ(cups.queued(), "");
                EXPECT_EQ(cups.pageLog(), printedBefore);
                EXPECT_FALSE(fs::exists(pdf));
            } else {
                EXPECT_TRUE(sp->flag(M::lPrinted));
                EXPECT_TRUE(arrives(pdf, 3)) << cups.log();
            }
        }
        EXPECT_TRUE(stalledInTime);
    }
}

// What happens to the service while the printer dialog is open: its queue
// is deleted, it stops (answers nothing, as a hung service), or it ends
// (nothing listens on its port).
namespace {
enum Meanwhile { Deleted, Stopped, Ended };
void meanwhile(PrintService& cups, Meanwhile m) {
    if (m == Deleted) cups.run("lpadmin -x FilePDF");
    else if (m == Stopped) cups.pause();
    else cups.end();
}
}  // namespace

// A print service that does not answer at all: the printer dialog comes at
// once with the PDF printer and says that the service does not answer; the
// program's windows paint meanwhile, Setup does not wait for the service
// and says so, and Esc (Cancel) or Enter (OK: to a PDF file) answer at once.
TEST_F(PrintServiceTest, ASilentServiceGivesThePrinterDialogAtOnceAndSaysSo) {
    PrintService cups;
    ASSERT_TRUE(cups.start()) << cups.log();
    ASSERT_TRUE(addQueue(cups, cups.out("never.pdf").string()));
    cups.pause();
    // Russian captions in a Cyrillic dialog font.
    rt::memvarSet("StdDlgFntName", rt::Value("Arial Cyr"));
    // Should the window wait for the service after all, it goes on in the end.
    LateResume watchdog(cups, 30000);
    QWidget window;
    window.resize(200, 100);
    window.show();
    PaintCounter counter;
    window.installEventFilter(&counter);
    const std::string pdf = dir.file("silent.pdf");
    auto hook = rt::ui::setFileDialogHook([pdf](const rt::ui::FileDialogRequest&) -> std::optional<std::string> { return pdf; });
    for (const int answer : {rt::ui::key::Esc, rt::ui::key::Enter}) {
        SCOPED_TRACE(answer == rt::ui::key::Esc ? "Esc" : "Enter");
        counter.paints = 0;
        boxTexts.clear();
        QTimer::singleShot(100, &window, [&window] { window.update(); });
        const auto started = std::chrono::steady_clock::now();
        double shownAfter = -1;
        int paintsBefore = -1;
        std::vector<std::string> printers;
        std::string notice;
        auto user = uitest::driveSteps(
            {{[] {
                  auto* d = dynamic_cast<voska::PrinterDialog*>(rt::ui::appWindow().obj());
                  QWidget* w = d ? wintest::widget(rt::ui::appWindow()) : nullptr;
                  return w && w->isVisible() && rt::ui::partOf(rt::ui::appFocus()) == rt::ui::partOf(d->at(voska::PrinterDialog::Controls::OkBtn));
              },
              [&] {
                  shownAfter = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
                  paintsBefore = counter.paints;
                  auto* d = static_cast<voska::PrinterDialog*>(rt::ui::appWindow().obj());
                  printers = static_cast<rt::ui::ListBox*>(rt::ui::partOf(d->at(voska::PrinterDialog::Controls::PrinterList)))->items;
                  if (auto* n = dynamic_cast<rt::ui::Static*>(d->notice().obj())) notice = n->at(rt::ui::Static::M::caption).str();
                  if (answer == rt::ui::key::Esc) {
                      rt::ui::testing::screenshot(rt::ui::partOf(rt::ui::appWindow()), wintest::outDir() + "/printer_dialog_silent_service.png");
                      // The printer's own set-up asks the service too: it does not wait for it.
                      rt::ui::testing::click(rt::ui::partOf(d->at(voska::PrinterDialog::Controls::SetupBtn)), {48, 12});
                  }
              }},
             {{}, [answer] { rt::ui::testing::typeKey(rt::ui::partOf(rt::ui::appFocus()), answer); }}},
            [] {
                if (rt::ui::Part* f = rt::ui::partOf(rt::ui::appFocus())) rt::ui::testing::typeKey(f, rt::ui::key::Esc);
            },
            20000);
        rt::Value j = grid(5, true);
        if (job(j)->flag(M::lExecute)) j.obj()->send("execute");
        const double total = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        user->end();
        EXPECT_FALSE(user->gaveUp);
        EXPECT_GE(shownAfter, 0);
        EXPECT_LT(shownAfter, 3);
        // The first time the service is asked the window paints meanwhile;
        // the second time the question still out says enough: no wait.
        if (answer == rt::ui::key::Esc) EXPECT_GT(paintsBefore, 0) << "the window did not paint while the service was asked";
        else EXPECT_LT(shownAfter, 0.5);
        EXPECT_EQ(printers, std::vector<std::string>{rt::ui::kPdfPrinterName});
        EXPECT_EQ(notice, msg("MSG_PRN_NOANSWER"));
        EXPECT_LT(total, 5);
        if (answer == rt::ui::key::Esc) EXPECT_EQ(boxTexts, std::vector<std::string>{msg("MSG_PRN_NOANSWER")});
        else EXPECT_TRUE(boxTexts.empty()) << boxTexts.front();
        EXPECT_EQ(job(j)->flag(M::lPrinted), answer == rt::ui::key::Enter);
        EXPECT_EQ(fs::exists(pdf), answer == rt::ui::key::Enter);
    }
    rt::ui::setFileDialogHook(hook);
}

// A queue that refuses the job: the failure says the service's own reason
// under "print error", as the service's own command line client says it.
TEST_F(PrintServiceTest, AJobTheQueueRefusesSaysTheServicesReason) {
    PrintService cups;
    ASSERT_TRUE(cups.start()) << cups.log();
    const std::string pdf = cups.out("refused.pdf").string();
    const fs::path sample = cups.root() / "sample.txt";
    cupstest::write(sample, "sample\n");
    struct Case {
        const char* name;
        const char* refuse;
    } cases[] = {{"rejecting", "cupsreject FilePDF"}, {"gone", "lpadmin -x FilePDF"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(addQueue(cups, pdf));
        boxTexts.clear();
        rt::Value j = grid(5);
        ASSERT_TRUE(job(j)->flag(M::lExecute));
        cups.run(c.refuse);
        std::string reason = cups.run("lp -d FilePDF " + sample.string());
        ASSERT_EQ(reason.rfind("lp: ", 0), 0u) << reason;
        reason = reason.substr(4, reason.find('\n') - 4);
        j.obj()->send("execute");
        EXPECT_FALSE(job(j)->flag(M::lPrinted));
        EXPECT_TRUE(job(j)->flag(M::lError));
        // The service's words, as its command line client says them too.
        ASSERT_EQ(boxTexts.size(), 1u);
        const std::string head = msg("MSG_PRINT_ERR") + "\r\n";
        ASSERT_EQ(boxTexts[0].substr(0, head.size()), head) << boxTexts[0];
        const std::string said = boxTexts[0].substr(head.size());
        EXPECT_FALSE(said.empty());
        EXPECT_NE(reason.find(said), std::string::npos) << said << " / " << reason;
        EXPECT_EQ(cups.queued(), "");
        cups.run("lpadmin -x FilePDF");
    }
    EXPECT_FALSE(fs::exists(pdf));
}

// A printer chosen in the printer dialog whose queue is deleted, or whose
// service stops or ends, before OK: the failure says which printer and why,
// under "print error", not "print error" alone. A service that has ended
// does not answer: its printer is not "not installed".
TEST_F(PrintServiceTest, AQueueGoneOrAServiceStoppedAfterTheDialogOpenedSaysWhichPrinterAndWhy) {
    PrintService cups;
    ASSERT_TRUE(cups.start()) << cups.log();
    struct Case {
        const char* name;
        Meanwhile meanwhile;
        const char* why;
    } cases[] = {{"the queue is deleted", Deleted, "MSG_PRN_NEXST"},
                 {"the service stops", Stopped, "MSG_PRN_NOANSWER"},
                 // Last: the service is gone for the cases after it.
                 {"the service ends", Ended, "MSG_PRN_NOANSWER"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(addQueue(cups, cups.out("gone.pdf").string()));
        boxTexts.clear();
        std::optional<LateResume> watchdog;
        if (c.meanwhile == Stopped) watchdog.emplace(cups, 20000);
        auto user = uitest::driveSteps(
            {{[] {
                  auto* d = dynamic_cast<voska::PrinterDialog*>(rt::ui::appWindow().obj());
                  return d && rt::ui::partOf(rt::ui::appFocus()) == rt::ui::partOf(d->at(voska::PrinterDialog::Controls::OkBtn));
              },
              [&] {
                  meanwhile(cups, c.meanwhile);
                  rt::ui::testing::typeKey(rt::ui::partOf(rt::ui::appFocus()), rt::ui::key::Enter);
              }}},
            [] {
                if (rt::ui::Part* f = rt::ui::partOf(rt::ui::appFocus())) rt::ui::testing::typeKey(f, rt::ui::key::Esc);
            },
            20000);
        rt::Value j = grid(5, true);
        ASSERT_TRUE(job(j)->flag(M::lExecute));
        j.obj()->send("execute");
        user->end();
        cups.resume();
        EXPECT_FALSE(user->gaveUp);
        EXPECT_FALSE(job(j)->flag(M::lPrinted));
        EXPECT_TRUE(job(j)->flag(M::lError));
        EXPECT_EQ(boxTexts, std::vector<std::string>{msg("MSG_PRINT_ERR") + "\r\nFilePDF: " + msg(c.why)});
        if (c.meanwhile != Ended) cups.run("lpadmin -x FilePDF");
    }
}

// The printer's own set-up ("Printer...") asked for a printer whose queue
// was deleted after the dialog listed it: it opens nothing, and says which
// printer and that it is not installed, as a print on it says it. Whose
// service has ended meanwhile: it opens nothing and says that the service
// does not answer, not that the printer is not installed.
TEST_F(PrintServiceTest, SetupOfAQueueDeletedSinceTheListWasMadeSaysWhichPrinter) {
    struct Case {
        const char* name;
        Meanwhile meanwhile;
        std::string said;
    } cases[] = {{"the queue is deleted", Deleted, "FilePDF: " + msg("MSG_PRN_NEXST")},
                 {"the service ends", Ended, msg("MSG_PRN_NOANSWER")}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PrintService cups;
        ASSERT_TRUE(cups.start()) << cups.log();
        ASSERT_TRUE(addQueue(cups, cups.out("gone.pdf").string()));
        boxTexts.clear();
        std::vector<std::string> printers;
        auto user = uitest::driveSteps(
            {{[] {
                  auto* d = dynamic_cast<voska::PrinterDialog*>(rt::ui::appWindow().obj());
                  return d && rt::ui::partOf(rt::ui::appFocus()) == rt::ui::partOf(d->at(voska::PrinterDialog::Controls::OkBtn));
              },
              [&] {
                  auto* d = static_cast<voska::PrinterDialog*>(rt::ui::appWindow().obj());
                  printers = static_cast<rt::ui::ListBox*>(rt::ui::partOf(d->at(voska::PrinterDialog::Controls::PrinterList)))->items;
                  meanwhile(cups, c.meanwhile);
                  rt::ui::testing::click(rt::ui::partOf(d->at(voska::PrinterDialog::Controls::SetupBtn)), {48, 12});
              }},
             {{}, [] { rt::ui::testing::typeKey(rt::ui::partOf(rt::ui::appFocus()), rt::ui::key::Esc); }}},
            [] {
                if (rt::ui::Part* f = rt::ui::partOf(rt::ui::appFocus())) rt::ui::testing::typeKey(f, rt::ui::key::Esc);
            },
            20000);
        rt::Value j = grid(5, true);
        user->end();
        EXPECT_FALSE(user->gaveUp);
        EXPECT_FALSE(job(j)->flag(M::lExecute));  // cancelled
        EXPECT_EQ(printers, (std::vector<std::string>{"FilePDF", rt::ui::kPdfPrinterName}));
        EXPECT_EQ(boxTexts, std::vector<std::string>{c.said});
    }
}

// A job at the service carries what is printed as its name and as its
// PDF's title: one report can be told from another.
TEST_F(PrintServiceTest, AJobCarriesItsDocumentsTitle) {
    PrintService cups;
    ASSERT_TRUE(cups.start()) << cups.log();
    const std::string pdf = cups.out("titled.pdf").string();
    ASSERT_TRUE(addQueue(cups, pdf));
    rt::Value j = grid(5);
    job(j)->docTitle = "Sales 1/2";
    j.obj()->send("execute");
    EXPECT_TRUE(job(j)->flag(M::lPrinted));
    ASSERT_TRUE(arrives(pdf, 1)) << cups.log();
    EXPECT_NE(pdftest::run("pdfinfo '" + pdf + "'").find("Sales 1/2"), std::string::npos);
    EXPECT_NE(cups.pageLog().find("Sales 1/2"), std::string::npos) << cups.pageLog();
}
