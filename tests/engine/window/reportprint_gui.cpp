// Alt+P prints the shown report through the table print to the PDF printer:
// every row of the report on paper, the rows shown on the screen only left
// out, the table's header rows repeated on the following pages, page numbers
// from the second page on.

#include <QImage>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>

#include "engine/window/entry.h"
#include "engine/window/qrfdialog.h"
#include "library/base/rsc.h"
#include "library/base/rwini.h"
#include "runtime/ui/filedialog.h"
#include "runtime/ui/msgbox.h"
#include "tests/engine/window/viewer_testutil.h"
#include "tests/library/windows/windows_testutil.h"
#include "tests/support/pdf_tools.h"

using namespace wintest;
using namespace viewertest;

namespace {

class ReportPrinting : public viewertest::ViewerTest {
protected:
    void SetUp() override {
        ViewerTest::SetUp();
        voska::WRITEINIENTRY(rt::Value("Printer"), rt::Value("PDF"), rt::Value("Print settings"), rt::Value(ini));
        prevBoxes = rt::ui::setMessageBoxHook([this](const rt::ui::MessageBoxRequest& r) {
            said.push_back(r.text);
            return 1;
        });
    }
    void TearDown() override {
        ViewerTest::TearDown();
        rt::ui::setMessageBoxHook(prevBoxes);
    }
    // A table of a NAME and a QTY: rows 1 to `rows` hold `prefix` and the
    // row's number, and the number.
    static void makeNamesAndQuantities(const std::string& table, const std::string& prefix, int rows) {
        rt::createTable(table, {{"NAME", 'C', 12, 0}, {"QTY", 'N', 6, 0}});
        rt::WorkArea* w = rt::useArea(0, table, "MAKETABLE", false, false);
        for (int i = 1; i <= rows; ++i) {
            w->append(false);
            w->putField(0, rt::Value(prefix + std::to_string(i)));
            w->putField(1, rt::Value(i));
        }
        w->commit();
        rt::closeArea(w->number());
    }
    // Alt+P, OK in the printer dialog, and pdf as the file's name.
    void printTo(const std::string& pdf) {
        fileAnswers = {pdf};
        auto printerDialog = viewertest::okThePrinterDialog();
        key(327760);  // Alt+P
        printerDialog->over = true;
    }
    rt::ui::MessageBoxHook prevBoxes;
    std::vector<std::string> said;  // the texts of the boxes shown
};

TEST_F(ReportPrinting, AltPPrintsEveryPrintableRowWithRepeatedHeaders) {
    const std::string table = dir.file("stock.dbf");
    makeNamesAndQuantities(table, "Item", 150);
    const std::string form = dir.file("stock.frm");
    std::ofstream(form, std::ios::binary)
        << "[Control]\r\nFormName=Stock\r\nFont=9.Arial\r\n[Begin]\r\n"
           "IIF(Select('STOCK') == 0, DbUseArea(.T., , '" + table + "', 'STOCK', .T.), NIL)\r\n"
           "{SetPrnTitle('Stock list')}\r\n{'Stock report', 100, 'Bold'}\r\n"
           "NONPRINTABLE\r\n{'Screen only', 100}\r\nPRINTABLE\r\n"
           "INSERT TABLE STOCK\r\n{'Article', 'STOCK->NAME', 60}\r\n{'Quantity', 'STOCK->QTY', 40, , , 'R'}\r\nEND\r\n"
           "{'End of list', 100}\r\n[End]\r\n";
    open(form, "Stock");
    ASSERT_NE(q(), nullptr);
    const std::string pdf = dir.file("stock.pdf");
    printTo(pdf);
    ASSERT_TRUE(std::filesystem::exists(pdf));
    const int pages = pdftest::pages(pdf);
    EXPECT_GE(pages, 3);
    for (int p : {1, 2, pages}) pdftest::pagePng(pdf, p, (std::filesystem::path(outDir()) / ("viewer_print_page" + std::to_string(p))).string());
    auto words = pdftest::words(pdf);
    EXPECT_EQ(pdftest::pagesOf(words, "Screen").size(), 0u);
    // "Stock report" on page 1; the title "Stock list" under each page number from page 2 on.
    EXPECT_EQ(pdftest::pagesOf(words, "report"), std::vector<int>{1});
    EXPECT_EQ(pdftest::pagesOf(words, "Stock"), pdftest::everyPage(pages));
    // The header row on every page, the page numbers from page 2 on.
    EXPECT_EQ(pdftest::pagesOf(words, "Article"), pdftest::everyPage(pages));
    EXPECT_EQ(pdftest::pagesOf(words, "-").size(), std::size_t(2 * (pages - 1)));
    EXPECT_EQ(pdftest::pagesOf(words, "Item150"), std::vector<int>{pages});
}

// A report in a face of CFF outlines prints its text as text: every row
// comes back out of the file (national letters too), the face is embedded,
// and the checkers find nothing wrong with the file.
TEST_F(ReportPrinting, AReportInACffFacePrintsSearchableText) {
    const std::string table = dir.file("towns.dbf");
    makeNamesAndQuantities(table, "Town", 120);
    // "Pārskats" and "Rīga" in the 8-bit code page.
    const std::string form = dir.file("towns.frm");
    std::ofstream(form, std::ios::binary)
        << "[Control]\r\nFormName=Towns\r\nFont=9.Century Schoolbook\r\n[Begin]\r\n"
           "IIF(Select('TOWNS') == 0, DbUseArea(.T., , '" + table + "', 'TOWNS', .T.), NIL)\r\n"
           "{SetPrnTitle('Towns')}\r\n{'P\xE2rskats', 60, 'Bold'}{'R\xEEga', 40}\r\n"
           "INSERT TABLE TOWNS\r\n{'Town', 'TOWNS->NAME', 60}\r\n{'Quantity', 'TOWNS->QTY', 40, , , 'R'}\r\nEND\r\n"
           "{'End of list', 100}\r\n[End]\r\n";
    open(form, "Towns");
    ASSERT_NE(q(), nullptr);
    const std::string pdf = dir.file("towns.pdf");
    printTo(pdf);
    ASSERT_TRUE(std::filesystem::exists(pdf));
    EXPECT_EQ(pdftest::checkerComplaints(pdf), "");
    const int pages = pdftest::pages(pdf);
    EXPECT_GE(pages, 2);
    for (int p : {1, pages})
        pdftest::pagePng(pdf, p, (std::filesystem::path(outDir()) / ("viewer_print_cff_page" + std::to_string(p))).string(), 80);
    const auto words = pdftest::words(pdf);
    EXPECT_EQ(pdftest::pagesOf(words, "P\xC4\x81rskats"), std::vector<int>{1});
    EXPECT_EQ(pdftest::pagesOf(words, "R\xC4\xABga"), std::vector<int>{1});
    EXPECT_EQ(pdftest::pagesOf(words, "Town"), pdftest::everyPage(pages));
    EXPECT_EQ(pdftest::pagesOf(words, "Town120"), std::vector<int>{pages});
    const std::string fonts = pdftest::run("pdffonts " + pdftest::quote(pdf) + " 2>&1");
    EXPECT_NE(fonts.find("C059"), std::string::npos) << fonts;
    EXPECT_NE(fonts.find("CID Type 0C"), std::string::npos) << fonts;
}

// A row whose parts add up to more than the page (it scrolls on the screen)
// reaches the paper whole: the rows are narrowed together, so the widest
// ends at the right margin and the columns of the other rows stay under it.
TEST_F(ReportPrinting, ARowWiderThanThePageIsNarrowedOntoThePaper) {
    open(form("wide.frm", "[Control]\r\nFont=9.Arial\r\n[Begin]\r\n"
                          "{'Heading', 100}\r\n"
                          "{'Name', 50}{'Town', 50}{'Phone', 50}{'Total', 50}\r\n"
                          "{'Left', 50}{'Half', 50}\r\n[End]\r\n"),
         "Wide");
    ASSERT_NE(q(), nullptr);
    const std::string pdf = dir.file("wide.pdf");
    fileAnswers = {pdf};
    auto printerDialog = viewertest::okThePrinterDialog();
    key(327760);  // Alt+P
    printerDialog->over = true;
    ASSERT_TRUE(std::filesystem::exists(pdf));
    pdftest::pagePng(pdf, 1, (std::filesystem::path(outDir()) / "viewer_print_wide").string());
    const double pageWidth = pdftest::pageSize(pdf).first;
    std::map<std::string, pdftest::Word> at;
    for (const auto& w : pdftest::words(pdf)) at[w.text] = w;
    for (const char* w : {"Heading", "Name", "Town", "Phone", "Total", "Left", "Half"}) {
        SCOPED_TRACE(w);
        ASSERT_TRUE(at.count(w));
        EXPECT_EQ(at[w].page, 1);
        EXPECT_LT(at[w].xMax, pageWidth);
    }
    // Four quarters of the widest row; the row of two halves under its first two.
    const double quarter = at["Town"].xMin - at["Name"].xMin;
    EXPECT_GT(quarter, 0);
    EXPECT_NEAR(at["Phone"].xMin - at["Town"].xMin, quarter, 2);
    EXPECT_NEAR(at["Total"].xMin - at["Phone"].xMin, quarter, 2);
    EXPECT_NEAR(at["Left"].xMin, at["Name"].xMin, 1);
    EXPECT_NEAR(at["Half"].xMin, at["Town"].xMin, 1);
    EXPECT_LT(at["Total"].xMin + quarter, pageWidth);
}

// A PDF file name the printer cannot write (its folder is not there, or
// the account may not write it) is said, and the name is asked for again
// (turned down here); turning the name down is not said.
TEST_F(ReportPrinting, APdfThatCannotBeWrittenIsSaidACancelledNameIsNot) {
    open(form("short.frm", "[Control]\r\nFont=9.Arial\r\n[Begin]\r\n{'One row', 100}\r\n[End]\r\n"), "Short");
    ASSERT_NE(q(), nullptr);
    const std::string nowhere = dir.file("no such folder/short.pdf");
    struct Case {
        std::vector<std::string> answers;
        std::vector<std::string> said;
    } cases[] = {{{nowhere}, {"File " + nowhere + " is not writable.\nPlease choose a different file name."}}, {{}, {}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answers.empty() ? "cancelled" : c.answers[0]);
        said.clear();
        fileAnswers = c.answers;
        auto printerDialog = viewertest::okThePrinterDialog();
        key(327760);  // Alt+P
        printerDialog->over = true;
        EXPECT_EQ(said, c.said);
        EXPECT_TRUE(isOpen());
    }
    EXPECT_FALSE(std::filesystem::exists(dir.file("no such folder")));
}

// Alt+P while a cell is being edited prints the text the cell shows.
TEST_F(ReportPrinting, PrintingWhileACellIsEditedPrintsTheTypedText) {
    open(form("typed.frm", "[Control]\r\nFont=9.Arial\r\n[Begin]\r\n{'Before', 100}\r\n[End]\r\n"), "Typed");
    ASSERT_NE(q(), nullptr);
    doubleClick(rowPoint(1, 40));
    ASSERT_TRUE(q()->get("GetActivate").b());
    key(25);  // Ctrl+Y
    for (char c : std::string("Typed")) key(c);
    const std::string pdf = dir.file("typed.pdf");
    fileAnswers = {pdf};
    auto printerDialog = viewertest::okThePrinterDialog();
    key(327760);  // Alt+P
    printerDialog->over = true;
    EXPECT_FALSE(q()->get("GetActivate").b());
    ASSERT_TRUE(std::filesystem::exists(pdf));
    const auto words = pdftest::words(pdf);
    EXPECT_EQ(pdftest::pagesOf(words, "Typed"), std::vector<int>{1});
    EXPECT_TRUE(pdftest::pagesOf(words, "Before").empty());
}

}  // namespace

namespace {

// The ink nearest right of x (in points) on the line y of a page drawn at
// dpi, in points; -1 when the line holds none.
double inkRightOf(const QImage& page, double x, double y, int dpi) {
    const double px = dpi / 72.0;
    for (int i = int(std::ceil(x * px)); i < page.width(); ++i)
        if (qGray(page.pixel(i, int(y * px))) < 128) return i / px;
    return -1;
}

}  // namespace

// On paper a right-aligned amount of a table ends 1.2 mm before the
// column's right line, as the cell drawing keeps any right-aligned cell; the
// names of the next column keep their small margin after that line.
TEST_F(ReportPrinting, ARightAlignedAmountKeepsClearOfItsColumnsRightLine) {
    const std::string table = dir.file("sums.dbf");
    rt::createTable(table, {{"QTY", 'N', 8, 0}, {"NAME", 'C', 12, 0}});
    {
        rt::WorkArea* w = rt::useArea(0, table, "MAKESUMS", false, false);
        for (int i : {7, 4096, 1234567}) {
            w->append(false);
            w->putField(0, rt::Value(i));
            w->putField(1, rt::Value("Name" + std::to_string(i)));
        }
        w->commit();
        rt::closeArea(w->number());
    }
    open(form("sums.frm", "[Control]\r\nFont=10.Arial\r\n[Begin]\r\n"
                          "IIF(Select('SUMS') == 0, DbUseArea(.T., , '" + table + "', 'SUMS', .T.), NIL)\r\n"
                          "INSERT TABLE SUMS\r\n{'Amount', 'SUMS->QTY', 40, , , 'R'}\r\n{'Name', 'SUMS->NAME', 60}\r\n"
                          "END\r\n[End]\r\n"),
         "Sums");
    ASSERT_NE(q(), nullptr);
    const std::string pdf = dir.file("sums.pdf");
    printTo(pdf);
    ASSERT_TRUE(std::filesystem::exists(pdf));
    const int dpi = 300;
    const std::string png = pdftest::pagePng(pdf, 1, (std::filesystem::path(outDir()) / "viewer_print_amounts").string(), dpi);
    QImage page(QString::fromStdString(png));
    ASSERT_FALSE(page.isNull());
    std::map<std::string, pdftest::Word> at;
    for (const auto& w : pdftest::words(pdf)) at[w.text] = w;
    const double mm = 72 / 25.4;
    for (const char* amount : {"7", "4096", "1234567"}) {
        SCOPED_TRACE(amount);
        ASSERT_TRUE(at.count(amount));
        const pdftest::Word& a = at[amount];
        const double line = inkRightOf(page, a.xMax, (a.yMin + a.yMax) / 2, dpi);
        ASSERT_GT(line, 0);
        EXPECT_NEAR((line - a.xMax) / mm, 1.2, 0.2);
        // The amounts end under each other.
        EXPECT_NEAR(a.xMax, at["7"].xMax, 0.5);
        const pdftest::Word& name = at["Name" + std::string(amount)];
        EXPECT_NEAR((name.xMin - line) / mm, 0.6, 0.2);
    }
}

// Printing a report without a printable row prints nothing and says the
// report is empty, not that the pages given do not exist: none were given.
TEST_F(ReportPrinting, AnEmptyReportSaysItIsEmpty) {
    open(form("empty.frm", "[Control]\r\nFont=9.Arial\r\n[Begin]\r\nNONPRINTABLE\r\n{'Screen only', 100}\r\n[End]\r\n"),
         "Empty");
    ASSERT_NE(q(), nullptr);
    const std::string pdf = dir.file("empty.pdf");
    printTo(pdf);
    EXPECT_EQ(said, std::vector<std::string>{voska::RSC(rt::Value("MSG_PRN_EMPTY")).str()});
    EXPECT_FALSE(std::filesystem::exists(pdf));
    EXPECT_TRUE(isOpen());
}

// A printed report is named after its window: the PDF printer proposes the
// window's title as the file's name and the PDF carries it as its title; a
// window without a title gives the report file's name.
TEST_F(ReportPrinting, APrintedReportCarriesTheWindowsTitle) {
    struct Case {
        const char* title;
        const char* proposed;
        const char* pdfTitle;
    } cases[] = {{"Stock 1/2", "Stock 1-2.pdf", "Stock 1/2"}, {" ", "titled.frm.pdf", "titled.frm"}};
    const std::string src = form("titled.frm", "[Control]\r\nFont=9.Arial\r\n[Begin]\r\n{'One row', 100}\r\n[End]\r\n");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        if (isOpen()) send(viewer, "destroy");
        open(src, c.title);
        ASSERT_NE(q(), nullptr);
        fileRequests.clear();
        const std::string pdf = dir.file(std::string("titled") + (c.title[0] == ' ' ? "2" : "1") + ".pdf");
        printTo(pdf);
        ASSERT_EQ(fileRequests.size(), 1u);
        EXPECT_EQ(fileRequests[0].defaultFile, c.proposed);
        ASSERT_TRUE(std::filesystem::exists(pdf));
        std::string title = pdftest::run("pdfinfo '" + pdf + "' | sed -n 's/^Title: *//p'");
        EXPECT_EQ(title, std::string(c.pdfTitle) + "\n");
    }
}
