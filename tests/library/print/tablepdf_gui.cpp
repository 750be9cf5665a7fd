// A table printed to a PDF file as a user gets it: Cyrillic and Baltic
// letters in the title, the headers, the data, the areas and the footer,
// several pages and column bands; the pages are read back from the file.
#include <filesystem>

#include "library/browse/wbrowse.h"
#include "library/print/printpos.h"
#include "library/print/wbrowseprint.h"
#include "runtime/ui/codepage.h"
#include "runtime/ui/filedialog.h"
#include "runtime/ui/printer.h"
#include "tests/library/print/print_testutil.h"
#include "tests/library/print/table_testutil.h"
#include "tests/support/library_tables.h"
#include "tests/support/pdf_tools.h"

using namespace printtest;
namespace fs = std::filesystem;

namespace {

// Runs the table prints through the printer's real output instead of the recording stub, so that
// each job writes an actual PDF file that can be read back; the seam is cleared after
// PrintTest::SetUp, so this overrides whatever the base setup installs.
class TablePdfTest : public PrintTest {
protected:
    void SetUp() override {
        PrintTest::SetUp();
        rt::ui::setPrinterSeam(std::nullopt);
    }
    // Converts a UTF-8 literal into the bytes of the given code page, the form the tables and the
    // source members hold their text in.
    static std::string cp(const char* utf8, int page) { return rt::ui::fromUtf8(utf8, page); }
    // Creates the public variable before assigning it, so the assignment works whether or not an
    // earlier test has declared the name.
    void set(const char* name, const rt::Value& v) {
        rt::publicCreate(name, v);
        rt::memvarSet(name, v);
    }
};

}  // namespace

TEST_F(TablePdfTest, CyrillicAndBalticTablesReadBackFromThePdf) {
    // lang goes to PrnLang, page is the code page every text is converted to, and face is both the
    // dialog and the browse font.
    struct Lang {
        int lang, page;
        const char* face;
        const char* title;
        const char* name;
        const char* hdr;
        const char* area;
    } langs[] = {
        {1, 1251, "Arial Cyr", "Список клиентов", "Иванов Щукин", "Фамилия", "Отчёт за ноябрь"},
        {2, 1257, "Arial Baltic", "Klientu saraksts", "Ēriks Šķēlums", "Vārds", "Pārskats par novembri"},
    };
    for (const Lang& l : langs) {
        SCOPED_TRACE(l.face);
        set("PrnLang", rt::Value(l.lang));
        set("StdDlgFntName", rt::Value(l.face));
        set("StdBrwsFntName", rt::Value(l.face));
        // The name is converted once; the fill callback captures it by reference and writes it,
        // followed by the record number, into NAME.
        std::string name = cp(l.name, l.page);
        std::string table = dir.file(std::string("T") + std::to_string(l.lang) + ".DBF");
        // There are 120 records so the print runs past one page; page 2 is also rendered to an
        // image below.
        rt::WorkArea* w = makeTable(table, "PEOPLE",
                                    {{"NAME", 'C', 30, 0}, {"CITY", 'C', 20, 0}, {"AMOUNT", 'N', 10, 2}}, 120,
                                    [&](int r, int i) {
                                        if (i == 0) return rt::Value(name + " " + std::to_string(r));
                                        if (i == 1) return rt::Value(cp(l.lang == 1 ? "Москва" : "Rīga", l.page));
                                        return rt::Value::num(r * 1.5, 2);
                                    });
        ASSERT_NE(w, nullptr);
        rt::Value src = tableSource("PEOPLE");
        // Replaces the "Table" title that tableSource sets, so the title is in the test's own
        // letters.
        src.obj()->set("PrnTitle", rt::Value(cp(l.title, l.page)));
        // A header of two lines over the first column.
        src.obj()->set("Header", rt::makeArray({rt::makeArray({rt::Value(cp(l.hdr, l.page)), rt::Value(cp(l.lang == 1 ? "и имя" : "un uzvārds", l.page))}), rt::Value(cp(l.lang == 1 ? "Город" : "Pilsēta", l.page)),
                                                rt::Value(cp(l.lang == 1 ? "Сумма" : "Summa", l.page))}));
        // The footer's text sits under the first column and the second entry is empty.
        src.obj()->set("Footer", rt::makeArray({rt::Value(cp(l.lang == 1 ? "Итого" : "Kopā", l.page)), rt::Value(""), rt::Value(true)}));
        src.obj()->set("HeadingArea", rt::makeArray({rt::Value(cp(l.area, l.page))}));
        src.obj()->set("FootingArea", rt::makeArray({rt::Value(cp(l.area, l.page))}));
        // The job decides at construction whether it may run; lExecute must already be set here,
        // because a job without it does nothing on execute.
        rt::Value j = rt::newObject(voska::WBrowsePrint::classDesc(), {src, rt::Value(), rt::Value(false)});
        ASSERT_TRUE(job(j)->flag(M::lExecute));
        std::string pdf = dir.file(std::string("table") + std::to_string(l.lang) + ".pdf");
        // Setting the printer's output file to this path sends the print straight to the file;
        // without it, the PDF printer asks for a file name, as the next test shows.
        rt::ui::printerOf(job(j)->at(M::oPrn))->outputFile = pdf;
        j.obj()->send("execute");
        // On failure, the first message box text explains why nothing was printed.
        ASSERT_TRUE(job(j)->flag(M::lPrinted)) << (boxTexts.empty() ? "" : boxTexts.front());
        // An empty string means the PDF checker reported nothing wrong with the file.
        EXPECT_EQ(pdftest::checkerComplaints(pdf), "");
        for (int p : {1, 2})
            pdftest::pagePng(pdf, p, (fs::path(wintest::outDir()) / ("table_pdf_" + std::to_string(l.lang) + "_" + std::to_string(p))).string(), 80);
        std::string words;
        for (auto& wd : pdftest::words(pdf)) words += wd.text + " ";
        // The words read back are compared with the UTF-8 originals, so a match means the
        // code-page bytes were printed as the intended letters.
        EXPECT_NE(words.find(l.title), std::string::npos) << words.substr(0, 400);
        EXPECT_NE(words.find(l.name), std::string::npos) << words.substr(0, 400);
        EXPECT_NE(words.find(l.hdr), std::string::npos) << words.substr(0, 400);
        EXPECT_NE(words.find(l.area), std::string::npos) << words.substr(0, 400);
        // Closing the area frees the PEOPLE alias for the next language.
        rt::closeArea(w->number());
    }
}

// The PDF printer proposes the document's name (the program's, which the job
// gives its document) as the file name: a name in the folder the dialog
// shows, never a path into another folder.
TEST_F(TablePdfTest, ThePdfFileProposedIsTheDocumentsNameAsAFileName) {
    // Slashes and backslashes become '-' and leading dots are dropped, so ..\reports/../x gives
    // -reports-..-x.pdf. A name of only dots and spaces, or NIL, falls back to print.pdf.
    struct Case {
        rt::Value program;
        const char* proposed;
    } cases[] = {
        {rt::Value("QRFView"), "QRFView.pdf"},
        {rt::Value("Sales 1/2"), "Sales 1-2.pdf"},
        {rt::Value("..\\reports/../x"), "-reports-..-x.pdf"},
        {rt::Value(" .. "), "print.pdf"},
        {rt::Value(), "print.pdf"},
    };
    std::string table = dir.file("NAMES.DBF");
    rt::WorkArea* w = makeTable(table, "NAMES", {{"NAME", 'C', 10, 0}}, 3,
                                [](int r, int) { return rt::Value("Name " + std::to_string(r)); });
    ASSERT_NE(w, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.proposed);
        set("__STDPROGT__", c.program);
        std::vector<std::string> asked;
        // The hook records the file name proposed to the user and declines. The previous hook is
        // kept so it can be restored once this job ends.
        auto before = rt::ui::setFileDialogHook([&](const rt::ui::FileDialogRequest& r) -> std::optional<std::string> {
            asked.push_back(r.defaultFile);
            return std::nullopt;  // turned down: nothing is printed
        });
        rt::Value j = rt::newObject(voska::WBrowsePrint::classDesc(), {tableSource("NAMES"), rt::Value(), rt::Value(false)});
        ASSERT_TRUE(job(j)->flag(M::lExecute));
        j.obj()->send("execute");
        rt::ui::setFileDialogHook(before);
        EXPECT_FALSE(job(j)->flag(M::lPrinted));
        EXPECT_EQ(asked, std::vector<std::string>{c.proposed});
        // Declining the file dialog raises no message box.
        EXPECT_TRUE(boxTexts.empty());
    }
    rt::closeArea(w->number());
}

// A table browse printed carries its headings without the sort marks the
// screen shows before the headings of the columns that sort the table:
// paper cannot be sorted by a click.
TEST_F(TablePdfTest, APrintedBrowseHasNoSortMarksInItsHeadings) {
    set("StdDlgFntName", rt::Value("Arial Baltic"));
    set("StdBrwsFntName", rt::Value("Arial Baltic"));
    std::vector<std::vector<rt::Value>> rows;
    for (int i = 1; i <= 12; ++i) rows.push_back({rt::Value("K" + std::to_string(100 + i)), rt::Value("Name " + std::to_string(i))});
    // Builds a twelve-row table that is ordered by CODE and NAME, so both browse columns can be
    // tied to a sort.
    rt::WorkArea* w = testsupport::makeTable(dir.file("SORTED"), "SORTED",
                                             rt::makeArray({rt::makeArray({"CODE", "C", 6, 0}), rt::makeArray({"NAME", "C", 20, 0})}),
                                             rows, rt::makeArray({"CODE", "NAME"}), false);
    ASSERT_NE(w, nullptr);
    rt::Value window = rt::newObject("WBDialog", {rt::ui::appDesktop(), rt::Value("Sorted"), rt::Value("Sorted")});
    rt::Value browse = rt::newObject(voska::WBrowse::classDesc(), {window, rt::makeArray({"CODE", "NAME"}), rt::makeArray({"Code", "Name"})});
    // Each pair ties a column to an order of the table, which is what gives its screen heading a
    // sort mark.
    browse.obj()->set("ColIndex", rt::makeArray({rt::makeArray({1, 1}), rt::makeArray({2, 2})}));
    browse.obj()->send("create");
    window.obj()->send("show");
    uitest::handled();
    // The screen marks both headings.
    rt::Value header = browse.obj()->get("Header");
    ASSERT_TRUE(header.isArray());
    // The mark is a prefix byte and a space placed before the heading text.
    EXPECT_EQ(header.arr()->items[0].arr()->items[0].str(), "\x95 Code");
    rt::Value j = rt::newObject(voska::WBrowsePrint::classDesc(), {browse, rt::Value(), rt::Value(false)});
    std::string pdf = dir.file("sorted.pdf");
    rt::ui::printerOf(job(j)->at(M::oPrn))->outputFile = pdf;
    // The print takes its headings from this browse, so the marked headings above are what it
    // starts from.
    j.obj()->send("execute");
    ASSERT_TRUE(job(j)->flag(M::lPrinted)) << (boxTexts.empty() ? "" : boxTexts.front());
    pdftest::pagePng(pdf, 1, (fs::path(wintest::outDir()) / "table_pdf_sorted").string(), 80);
    std::string words;
    for (auto& wd : pdftest::words(pdf)) words += wd.text + " ";
    // The printed headings must read as the plain names, with no mark between or before them.
    EXPECT_NE(words.find("Code Name"), std::string::npos) << words.substr(0, 200);
    EXPECT_NE(words.find("K101"), std::string::npos) << words.substr(0, 200);
    EXPECT_EQ(words.find("\u2022"), std::string::npos) << words.substr(0, 200);
    // The window is destroyed and its events are handled before the table closes, so the browse no
    // longer reads the area.
    window.obj()->send("destroy");
    uitest::handled();
    rt::closeArea(w->number());
}
