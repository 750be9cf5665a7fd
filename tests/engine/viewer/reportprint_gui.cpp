// Alt+P prints the shown report through the table print to the PDF printer:
// every row of the report on paper, the rows shown on the screen only left
// out, the table's header rows repeated on the following pages, page numbers
// from the second page on.

#include <QTimer>
#include <filesystem>
#include <functional>
#include <memory>
#include <fstream>

#include "engine/viewer/entry.h"
#include "engine/viewer/qrfdialog.h"
#include "library/base/rwini.h"
#include "runtime/ui/filedialog.h"
#include "runtime/ui/msgbox.h"
#include "tests/library/windows/windows_testutil.h"
#include "tests/support/pdf_tools.h"

using namespace wintest;

namespace {

// Fixture for printing from the viewer: it makes the main window the viewer expects as oMainDlg
// and names PDF as the printer in the ini file's print settings. It answers every message box with
// 1, and every file dialog with the pdf member, which the test sets just before printing.
class ReportPrinting : public WindowsTest {
protected:
    void SetUp() override {
        WindowsTest::SetUp();
        openMessages(dir);
        rt::publicCreate("StdPrnFntSize", rt::Value(8));
        rt::memvarSet("StdPrnFntSize", rt::Value(8));
        main = mainWindow({0, 0}, {1000, 700});
        rt::publicCreate("oMainDlg", main);
        rt::memvarSet("oMainDlg", main);
        // Printer=PDF goes into the "Print settings" section of the file named by ini before any
        // report opens.
        voska::WRITEINIENTRY(rt::Value("Printer"), rt::Value("PDF"), rt::Value("Print settings"), rt::Value(ini));
        prevBoxes = rt::ui::setMessageBoxHook([](const rt::ui::MessageBoxRequest&) { return 1; });
        // The lambda reads pdf when it is called, not when SetUp runs, so the path the test
        // assigns later is the one the dialog answers.
        prevFiles = rt::ui::setFileDialogHook([this](const rt::ui::FileDialogRequest&) -> std::optional<std::string> {
            return pdf;
        });
    }
    void TearDown() override {
        // viewer is still nil when a test fails before the report opens; the check also skips a
        // window that is already destroyed.
        if (viewer.isObject() && rt::ui::partOf(viewer) && !rt::ui::partOf(viewer)->wasDestroyed()) send(viewer, "destroy");
        rt::ui::setMessageBoxHook(prevBoxes);
        rt::ui::setFileDialogHook(prevFiles);
        WindowsTest::TearDown();
    }
    rt::Value main, viewer;
    std::string pdf;
    rt::ui::MessageBoxHook prevBoxes;
    rt::ui::FileDialogHook prevFiles;
};

TEST_F(ReportPrinting, AltPPrintsEveryPrintableRowWithRepeatedHeaders) {
    const std::string table = dir.file("stock.dbf");
    rt::createTable(table, {{"NAME", 'C', 12, 0}, {"QTY", 'N', 6, 0}});
    {
        rt::WorkArea* w = rt::useArea(0, table, "MAKESTOCK", false, false);
        // 150 records run the table over more than one printed page, so the first, second and last
        // pages checked below are different pages.
        for (int i = 1; i <= 150; ++i) {
            w->append(false);
            w->putField(0, rt::Value("Item" + std::to_string(i)));
            w->putField(1, rt::Value(i));
        }
        w->commit();
        rt::closeArea(w->number());
    }
    const std::string form = dir.file("stock.frm");
    std::ofstream(form, std::ios::binary)
        << "[Control]\r\nFormName=Stock\r\nFont=9.Arial\r\n[Begin]\r\n"
           "IIF(Select('STOCK') == 0, DbUseArea(.T., , '" + table + "', 'STOCK', .T.), NIL)\r\n"
           "{SetPrnTitle('Stock list')}\r\n{'Stock report', 100, 'Bold'}\r\n"
           "NONPRINTABLE\r\n{'Screen only', 100}\r\nPRINTABLE\r\n"
           "INSERT TABLE STOCK\r\n{'Article', 'STOCK->NAME', 60}\r\n{'Quantity', 'STOCK->QTY', 40, , , 'R'}\r\nEND\r\n"
           "{'End of list', 100}\r\n[End]\r\n";
    {
        rt::ProcScope proc("OPENFILE");
        ASSERT_TRUE(qrfeng::VIEWQRFREPORT(rt::Value(form), rt::Value("Stock"), {}, rt::Value(true)));
    }
    viewer = rt::ui::appWindow();
    settle(100);
    auto* q = dynamic_cast<qrfeng::QRFDialog*>(viewer.obj());
    ASSERT_NE(q, nullptr);
    pdf = dir.file("stock.pdf");
    // The printer settings dialog comes up: OK, by a real click, once it has the focus.
    auto poll = std::make_shared<std::function<void()>>();
    int ticks = 0;
    *poll = [&ticks, wpoll = std::weak_ptr<std::function<void()>>(poll)] {
        auto self = wpoll.lock();
        // After 500 ticks of about 20 ms the poll stops, so a dialog that never comes cannot keep
        // it running.
        if (!self || ++ticks > 500) return;
        for (auto& w : rt::ui::partOf(rt::ui::appDesktop())->childList()) {
            if (!w.isObject() || w.obj()->className() != "PrinterDialog") continue;
            rt::ui::Part* ok = rt::ui::partOf(w.obj()->get("OkBtn"));
            // The click waits until OK has the input focus and then lands in the button's centre.
            if (ok && ok->hasInputFocus()) {
                rt::ui::testing::click(ok, {ok->currentSize().w / 2, ok->currentSize().h / 2});
                return;
            }
        }
        QTimer::singleShot(20, [self] { (*self)(); });
    };
    QTimer::singleShot(20, [poll] { (*poll)(); });
    rt::ui::testing::typeKey(rt::ui::partOf(q->get("ReportArea")), 327760);  // Alt+P
    // The 300 ms settle gives the print time to run and the file time to appear before its
    // existence is checked.
    settle(300);
    ASSERT_TRUE(std::filesystem::exists(pdf));
    const int pages = pdftest::pages(pdf);
    EXPECT_GE(pages, 3);
    for (int p : {1, 2, pages}) pdftest::pagePng(pdf, p, (std::filesystem::path(outDir()) / ("viewer_print_page" + std::to_string(p))).string());
    auto words = pdftest::words(pdf);
    // One entry per occurrence of the word, so size() counts occurrences and the entries list
    // their pages in order.
    auto on = [&](const std::string& w) {
        std::vector<int> p;
        for (auto& x : words)
            if (x.text == w) p.push_back(x.page);
        return p;
    };
    EXPECT_EQ(on("Screen").size(), 0u);
    // "Stock report" on page 1; the title "Stock list" under each page number from page 2 on.
    EXPECT_EQ(on("report"), std::vector<int>{1});
    std::vector<int> everyPage;
    for (int p = 1; p <= pages; ++p) everyPage.push_back(p);
    // One "Stock" per page: "Stock report" on page 1 and the title "Stock list" from page 2 on.
    EXPECT_EQ(on("Stock"), everyPage);
    // The header row on every page, the page numbers from page 2 on.
    std::vector<int> headers = on("Article");
    ASSERT_EQ(int(headers.size()), pages);
    // headers[p-1] == p for every p means the header row appears exactly once per page.
    for (int p = 1; p <= pages; ++p) EXPECT_EQ(headers[std::size_t(p - 1)], p);
    // Two "-" words are expected on each page from page 2 on; with 4 pages that makes 6.
    EXPECT_EQ(on("-").size(), std::size_t(2 * (pages - 1)));
    EXPECT_EQ(on("Item150").size(), 1u);
    // Item150 is the last record, so it must appear once, on the last page.
    EXPECT_EQ(on("Item150")[0], pages);
}

}  // namespace
