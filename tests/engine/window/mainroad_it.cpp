// The viewer's main road in one run, as a user walks it through the real
// viewer window with real keys and mouse: a report with a table insert, a
// linked editable cell, two sections and an export form is opened and
// scrolled; printed through the printer settings dialog to a private print
// service (the job arrives as PDF); saved as a report file, TXT and CSV;
// exported through the second form; a linked cell is edited in place (and
// refused while a second process holds its record); the window is closed
// with the save question (Cancel, Yes), the saved report reopens with the
// same cells, and No closes it without writing.

#include <QApplication>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>

#include "engine/formlang/formlang.h"
#include "engine/formlang/report.h"
#include "engine/window/entry.h"
#include "engine/output/outputmodel.h"
#include "engine/window/qrfdialog.h"
#include "library/base/rwini.h"
#include "runtime/ui/filedialog.h"
#include "runtime/core/text.h"
#include "runtime/ui/printer.h"
#include "tests/engine/formlang/support.h"
#include "tests/library/base/tables_testutil.h"
#include "tests/library/print/cups_testutil.h"
#include "tests/engine/window/viewer_testutil.h"
#include "tests/library/windows/windows_testutil.h"
#include "tests/support/make_table.h"
#include "tests/support/pdf_tools.h"

using namespace wintest;
using namespace viewertest;
using qrfeng::HFElement;
using rt::ui::partOf;
namespace fs = std::filesystem;

namespace {

using viewertest::kEsc;
constexpr int kEnter = 13, kCtrlS = 19, kAltO = 327759, kAltP = 327760, kCtrlY = 25, kPgDn = 65570,
              kCtrlHome = 589860;

// A table of `rows` records written and closed again; fill(record, field) gives the values.
void makeTable(const std::string& path, const std::vector<rt::DbfFieldDef>& fields, int rows,
               const std::function<rt::Value(int, int)>& fill) {
    rt::WorkArea* w = testsupport::makeTable(path, fields, rows, fill);
    ASSERT_NE(w, nullptr);
    rt::closeArea(w->number());
}

// A left click on a Qt widget as the mouse gives it.
void clickWidget(QWidget* w) {
    QPointF c(w->width() / 2.0, w->height() / 2.0);
    QMouseEvent press(QEvent::MouseButtonPress, c, w->mapToGlobal(c), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, c, w->mapToGlobal(c), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(w, &press);
    QApplication::sendEvent(w, &release);
}

// Message boxes answered as a user answers them: each box that opens gets a
// click on the next button named in `buttons`; its text is noted. A box
// with no answer left is left alone (and the test sees it unanswered).
class Boxes {
public:
    Boxes() {
        timer_.setInterval(20);
        QObject::connect(&timer_, &QTimer::timeout, [this] { tick(); });
        timer_.start();
    }
    std::vector<std::string> buttons;
    std::vector<std::string> texts;
    std::string screenshot;  // the next box is grabbed into this PNG

private:
    void tick() {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible() || box == answered_ || buttons.empty()) return;
        if (!screenshot.empty()) {
            box->grab().save(QString::fromStdString(screenshot));
            screenshot.clear();
        }
        const QString want = QString::fromStdString(buttons.front());
        for (QAbstractButton* b : box->buttons()) {
            if (b->text().remove('&') != want || !b->isVisible()) continue;
            texts.push_back(box->text().toStdString());
            buttons.erase(buttons.begin());
            answered_ = box;
            clickWidget(b);
            return;
        }
    }
    QTimer timer_;
    QPointer<QMessageBox> answered_;
};

class MainRoad : public viewertest::ViewerTest {
protected:
    void SetUp() override {
        ViewerTest::SetUp();
        savedInsert = rt::settings().insert;
        rt::settings().insert = true;
    }
    void TearDown() override {
        ViewerTest::TearDown();
        rt::settings().insert = savedInsert;
    }
    std::vector<std::string> rowTexts() {
        std::vector<std::string> out;
        for (auto& r : q()->get("QRFTable").arr()->items) {
            std::string line;
            for (auto& c : r.arr()->items)
                if (HFElement* e = HFElement::of(c)) line += "|" + std::string(rt::trimBoth(e->get(HFElement::Data).str()));
            out.push_back(line);
        }
        return out;
    }
    void shot(const std::string& name) { rt::ui::testing::screenshot(q(), outDir() + "/mainroad_" + name + ".png"); }

    bool savedInsert = false;
};

}  // namespace

TEST_F(MainRoad, OpenPrintSaveExportEditAndClose) {
    // The private print service with a PDF queue as the default printer.
    cupstest::PrintService cups;
    ASSERT_TRUE(cups.start()) << cups.log();
    const std::string pdf = cups.out("stock.pdf").string();
    cups.run("lpadmin -p FilePDF -E -v file:" + pdf + " -P '" + (cups.root() / "file-pdf.ppd").string() +
             "' && lpadmin -d FilePDF");
    ASSERT_NE(cups.run("lpstat -p FilePDF"), "");

    // The data: 150 stock records for the table insert, one part for the linked cell.
    const std::string stock = dir.file("stock.dbf"), parts = dir.file("parts.dbf");
    makeTable(stock, {{"NAME", 'C', 12, 0}, {"QTY", 'N', 6, 0}}, 150,
                         [](int r, int i) { return i == 0 ? rt::Value("Item" + std::to_string(r)) : rt::Value(r); });
    makeTable(parts, {{"NAME", 'C', 10, 0}, {"QTY", 'N', 6, 0}}, 1,
                         [](int, int i) { return i == 0 ? rt::Value("APPLE") : rt::Value(3); });
    // The export form takes both sections and notes them.
    const std::string exportForm = dir.file("export.frm");
    std::ofstream(exportForm, std::ios::binary)
        << "[Begin]\r\nxHead := GETSECTIONDATA('Head')\r\nxTail := GETSECTIONDATA('Tail')\r\n[End]\r\n";
    for (const char* v : {"xHead", "xTail"}) rt::publicCreate(v, rt::Value());
    formtest::FunctionOverride formPath("FormFilePath", [&](rt::Args& a) -> rt::Value { return rt::Value(dir.file(a.str(0))); });
    // "Pārskats" and "Rīga" in the 8-bit code page.
    const std::string report = "P\xE2rskats", riga = "R\xEEga";
    const std::string form = dir.file("stock.frm");
    std::ofstream(form, std::ios::binary)
        << "[Control]\r\nFormName=Stock\r\nFont=9.Arial\r\n[Begin]\r\n"
           "IIF(Select('STOCK') == 0, DbUseArea(.T., , '" + stock + "', 'STOCK', .T.), NIL)\r\n"
           "IIF(Select('PARTS') == 0, DbUseArea(.T., , '" + parts + "', 'PARTS', .T.), NIL)\r\n"
           "{SetPrnTitle('Stock list')}\r\n{SetExportFrmFile('export.frm')}\r\n"
           "SECTION BEGIN Head\r\n{'" + report + "', 60, 'Bold', 'B'}{'" + riga + "', 40}\r\nSECTION END Head\r\n"
           "NONPRINTABLE\r\n{'Screen only', 100}\r\nPRINTABLE\r\n"
           "{DBFIELDEDIT('PARTS->NAME'), 50}{DBFIELDEDIT('PARTS->QTY'), 50, , , 'R'}\r\n"
           "INSERT TABLE STOCK\r\n{'Article', 'STOCK->NAME', 60}\r\n{'Quantity', 'STOCK->QTY', 40, , , 'R'}\r\nEND\r\n"
           "SECTION BEGIN Tail\r\n{'Total', 50}{'150 items', 50, , , 'R'}\r\nSECTION END Tail\r\n[End]\r\n";
    Boxes answers;

    // Open and scroll: PgDn moves the report, Ctrl+Home brings the top back.
    open(form);
    ASSERT_NE(q(), nullptr);
    shot("opened");
    const double firstRow = q()->get("StartPos").n();
    key(kPgDn);
    key(kPgDn);
    EXPECT_GT(q()->get("StartPos").n(), firstRow);
    shot("scrolled");
    key(kCtrlHome);
    EXPECT_EQ(q()->get("StartPos").n(), firstRow);

    // Print: Alt+P, the printer settings dialog lists the service's printer
    // first and OK sends the job; it arrives as PDF.
    std::vector<std::string> printers;
    auto printerDialog = okThePrinterDialog([&printers](const rt::Value& d) {
        if (auto* list = dynamic_cast<rt::ui::ListBox*>(partOf(d.obj()->get("PrinterList")))) printers = list->items;
        rt::ui::testing::screenshot(partOf(d), outDir() + "/mainroad_printer_dialog.png");
    });
    key(kAltP);
    printerDialog->over = true;
    EXPECT_EQ(printers, (std::vector<std::string>{"FilePDF", rt::ui::kPdfPrinterName}));
    ASSERT_TRUE(cupstest::arrives(pdf, pdftest::pages(pdf) > 0 ? pdftest::pages(pdf) : 3)) << cups.log();
    const int pages = pdftest::pages(pdf);
    EXPECT_GE(pages, 3);
    auto words = pdftest::words(pdf);
    EXPECT_TRUE(pdftest::pagesOf(words, "Screen").empty());  // the non-printable row
    EXPECT_EQ(pdftest::pagesOf(words, "P\xC4\x81rskats"), std::vector<int>{1});  // national letters reach the paper
    EXPECT_EQ(pdftest::pagesOf(words, "R\xC4\xABga"), std::vector<int>{1});
    EXPECT_EQ(pdftest::pagesOf(words, "Article"), pdftest::everyPage(pages));  // the header rows repeated on every page
    EXPECT_EQ(pdftest::pagesOf(words, "Item150"), std::vector<int>{pages});
    EXPECT_EQ(pdftest::pagesOf(words, "APPLE"), std::vector<int>{1});
    fs::copy_file(pdf, outDir() + "/mainroad_printed.pdf", fs::copy_options::overwrite_existing);
    pdftest::pagePng(pdf, 1, outDir() + "/mainroad_printed_page1", 80);
    pdftest::pagePng(pdf, 2, outDir() + "/mainroad_printed_page2", 80);

    // Save as a report file, TXT and CSV (Ctrl+S, the name in the file dialog).
    const std::string qrf = dir.file("stock.qrf"), txt = dir.file("stock.txt"), csv = dir.file("stock.csv");
    for (const std::string& target : {qrf, txt, csv}) {
        fileAnswers = {target};
        key(kCtrlS);
        EXPECT_TRUE(fs::exists(target)) << target;
    }
    EXPECT_EQ(readFile(qrf).substr(0, 2), "\xFF\xFE");
    const std::string text = readFile(txt);
    EXPECT_EQ(text.substr(0, report.size() + riga.size() + 1), report + "\t" + riga);
    EXPECT_NE(text.find("Screen only\r\n"), std::string::npos);  // a saved file keeps the screen's rows
    EXPECT_NE(text.find("Item150"), std::string::npos);
    EXPECT_NE(readFile(csv).find(report + ";" + riga + "\r\n"), std::string::npos);

    // Export: Alt+O runs the export form with the two sections' rows.
    key(kAltO);
    auto rows = [](const char* var) {
        std::vector<std::string> out;
        if (rt::Array* a = rt::memvarGet(var).arr())
            for (auto& r : a->items) {
                std::string line;
                for (auto& c : r.arr()->items) line += (line.empty() ? "" : "|") + (c.isStr() ? c.str() : "?");
                out.push_back(line);
            }
        return out;
    };
    EXPECT_EQ(rows("xHead"), std::vector<std::string>{report + "|" + riga});
    EXPECT_EQ(rows("xTail"), std::vector<std::string>{"Total|150 items"});

    // Edit the linked cell in place: double click, type, Enter; the field holds it.
    auto stored = [] { return rt::evalText("PARTS->NAME").str(); };
    doubleClick(rowPoint(3, 30));
    ASSERT_TRUE(q()->get("GetActivate").b());
    key(kCtrlY);
    type("PEAR");
    shot("editing");
    key(kEnter);
    EXPECT_FALSE(q()->get("GetActivate").b());
    EXPECT_EQ(stored(), "PEAR      ");
    EXPECT_TRUE(q()->get("lChanged").b());
    shot("edited");
    // With the record locked by a second process the write is refused and nothing changes.
    {
        tabletest::OtherProcess holder([&] { return tabletest::holdLock(parts, 1); });
        ASSERT_EQ(holder.ready(), 'y');
        answers.buttons = {"OK"};
        doubleClick(rowPoint(3, 30));
        key(kCtrlY);
        type("PLUM");
        key(kEnter);
    }
    EXPECT_EQ(answers.texts, std::vector<std::string>{"PARTS:  Access denied"});
    EXPECT_EQ(stored(), "PEAR      ");
    // The typing stays open over the cell until Esc drops it.
    EXPECT_TRUE(q()->get("GetActivate").b());
    key(kEsc);
    EXPECT_FALSE(q()->get("GetActivate").b());
    EXPECT_EQ(stored(), "PEAR      ");
    const std::vector<std::string> shown = rowTexts();
    ASSERT_GE(shown.size(), 3u);
    EXPECT_EQ(shown[2], "|PEAR|3");

    // Close: the save question; Cancel keeps the window, Yes asks for the
    // name (the report came from a form) and writes it.
    answers.texts.clear();
    answers.buttons = {"Cancel"};
    answers.screenshot = outDir() + "/mainroad_save_question.png";
    key(kEsc);
    EXPECT_TRUE(isOpen());
    const std::string final = dir.file("final.qrf");
    fileAnswers = {final};
    answers.buttons = {"Yes"};
    key(kEsc);
    EXPECT_FALSE(isOpen());
    EXPECT_EQ(answers.texts, (std::vector<std::string>{"Save the changes?", "Save the changes?"}));
    ASSERT_TRUE(fs::exists(final));

    // The saved report reopens in the viewer with the same cells (a saved
    // left-aligned text keeps the blank the file format puts before it).
    open(final);
    ASSERT_NE(q(), nullptr);
    EXPECT_EQ(rowTexts(), shown);
    shot("reopened");
    // No closes it without writing.
    const std::string before = readFile(final);
    doubleClick(rowPoint(1, 30));
    ASSERT_TRUE(q()->get("GetActivate").b());
    type("x");
    key(kEnter);
    EXPECT_TRUE(q()->get("lChanged").b());
    answers.buttons = {"No"};
    key(kEsc);
    EXPECT_FALSE(isOpen());
    EXPECT_EQ(readFile(final), before);
    EXPECT_TRUE(answers.buttons.empty());
}
