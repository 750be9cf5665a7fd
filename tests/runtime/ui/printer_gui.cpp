// Printers: the PDF file printer is always there, pages are in 0.1 mm from
// the paper's lower-left corner, text is measured on the printer, a document
// reaches its file only when it is ended, and the default EAN-13 bars.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGuiApplication>
#include <QImage>
#include <QScreen>
#include <QLineEdit>
#include <QPrintDialog>
#include <QPushButton>
#include <QTimer>
#include <csignal>
#include <cstdio>
#include <sys/resource.h>
#include <filesystem>

#include "runtime/core/registry.h"
#include "runtime/ui/app.h"
#include "runtime/ui/barcode.h"
#include "runtime/ui/printer.h"
#include "runtime/ui/ps.h"
#include "runtime/ui/filedialog.h"
#include "runtime/ui/msgbox.h"
#include "runtime/ui/codepage.h"
#include "tests/support/pdf_tools.h"
#include "tests/support/temp_dir.h"
#include "tests/support/ui_testutil.h"

using namespace rt::ui;
namespace fs = std::filesystem;

namespace {

// The scratch folder of this run, removed when the program ends.
testsupport::TempDir g_scratch{"qrf-printer-"};

fs::path scratch(const std::string& name) {
    fs::path d = fs::path(g_scratch.path()) / name;
    fs::remove_all(d);
    fs::create_directories(d);
    return d;
}

size_t filesIn(const fs::path& d) {
    size_t n = 0;
    for ([[maybe_unused]] auto& e : fs::directory_iterator(d)) ++n;
    return n;
}

// Calls of the process-wide allocator setting, from anywhere in the
// program: this definition stands in for the C library's.
int g_allocatorSettings = 0;

}  // namespace

extern "C" int mallopt(int, int) {
    ++g_allocatorSettings;
    return 1;
}

// A library linked into a host program leaves that program's process-wide
// allocator settings alone when it prints, and the pages come out whole.
TEST(Printer, PrintingLeavesTheProgramsAllocatorSettingsAlone) {
    fs::path dir = scratch("allocator");
    auto pr = Printer::make();
    ASSERT_TRUE(pr->create(kPdfPrinterName));
    pr->outputFile = (dir / "pages.pdf").string();
    auto ps = PresSpace::forDevice(pr->device(), kUnitLoMetric);
    ASSERT_TRUE(pr->startDoc("Allocator"));
    for (int page = 1; page <= 3; ++page) {
        if (page > 1) {
            ASSERT_TRUE(pr->newPage());
        }
        for (int row = 0; row < 40; ++row)
            ps->stringAt(200, 2700 - row * 60, "Page " + std::to_string(page) + " row " + std::to_string(row));
    }
    ASSERT_TRUE(pr->endDoc());
    EXPECT_EQ(g_allocatorSettings, 0);
    EXPECT_EQ(pdftest::checkerComplaints(pr->outputFile), "");
    EXPECT_EQ(pdftest::pages(pr->outputFile), 3);
    const auto words = pdftest::words(pr->outputFile);
    EXPECT_EQ(words.size(), 3u * 40 * 4);
    EXPECT_EQ(pdftest::pagesOf(words, "39"), pdftest::everyPage(3));
}

// The PDF printer asks for its file under a title in the toolkit's
// language, in the code page the program's texts use.
TEST(Printer, ThePdfFileDialogIsTitledInTheLanguageChosen) {
    struct Case {
        const char* lang;
        int cp;
    } cases[] = {{"ru", 1251}, {"lv", 1257}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lang);
        ASSERT_TRUE(setToolkitLanguage(c.lang));
        setDefaultCodePage(c.cp);
        std::string title;
        auto before = setFileDialogHook([&](const FileDialogRequest& r) -> std::optional<std::string> {
            title = r.title;
            return std::nullopt;
        });
        auto pr = Printer::make();
        ASSERT_TRUE(pr->create(kPdfPrinterName));
        EXPECT_FALSE(pr->startDoc("Titled"));  // the dialog cancelled
        setFileDialogHook(before);
        const std::string shown = toUtf8(title, c.cp);
        EXPECT_FALSE(shown.empty());
        EXPECT_EQ(shown.find('?'), std::string::npos) << shown;
        EXPECT_EQ(shown.find("Print"), std::string::npos) << shown;
    }
    setToolkitLanguage("");
    setDefaultCodePage(1257);
}

// A PDF file named in a folder that takes no files is asked for again with
// the toolkit's own words, not failed as a print error; giving up then
// prints nothing and reports no error.
TEST(Printer, APdfFileThatCannotBeWrittenIsAskedForAgain) {
    fs::path dir = scratch("asked");
    const std::string nowhere = (dir / "missing" / "out.pdf").string(), good = (dir / "out.pdf").string();
    for (bool giveUp : {false, true}) {
        SCOPED_TRACE(giveUp ? "the user gives up" : "the user names another file");
        std::vector<std::string> asked, boxes;
        auto dialogs = setFileDialogHook([&](const FileDialogRequest& r) -> std::optional<std::string> {
            asked.push_back(r.defaultFile);
            if (asked.size() == 1) return nowhere;
            if (giveUp) return std::nullopt;
            return good;
        });
        auto answering = setMessageBoxHook([&](const MessageBoxRequest& r) {
            boxes.push_back(r.text);
            return mb::ResOk;
        });
        auto pr = Printer::make();
        ASSERT_TRUE(pr->create(kPdfPrinterName));
        const bool started = pr->startDoc("Asked");
        setFileDialogHook(dialogs);
        setMessageBoxHook(answering);
        ASSERT_EQ(asked.size(), 2u);
        EXPECT_EQ(asked[1], nowhere);  // the dialog comes back on the name given
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_NE(boxes[0].find((dir / "missing").string()), std::string::npos) << boxes[0];
        EXPECT_EQ(started, !giveUp);
        EXPECT_EQ(pr->nameDeclined(), giveUp);
        if (started) {
            ASSERT_TRUE(pr->endDoc());
            EXPECT_TRUE(fs::exists(good));
        }
    }
}

TEST(Printer, PdfPrinterIsAlwaysInstalledAndDrawsInTenthsOfAMillimetre) {
    auto list = Printer::installed();
    ASSERT_FALSE(list.empty());
    EXPECT_EQ(list.back(), kPdfPrinterName);
    EXPECT_FALSE(Printer::defaultName().empty());

    fs::path dir = scratch("pages");
    auto pr = Printer::make();
    ASSERT_TRUE(pr->create(kPdfPrinterName));
    EXPECT_EQ(pr->paperSize(), (std::vector<double>{2100, 2970}));
    pr->outputFile = (dir / "out.pdf").string();
    auto ps = PresSpace::forDevice(pr->device(), kUnitLoMetric);
    ps->setFont(FontSpec::parse("12.Arial"));
    // Text is measured on the printer: 12 points are 4.23 mm.
    auto box = ps->textBox("W");
    EXPECT_NEAR(box[0].second - box[1].second, 12 / 72.0 * 254 * 1.15, 6);

    ASSERT_TRUE(pr->startDoc("Two pages"));
    ps->stringAt(200, 2700, "Left");   // 20 mm from the left, 27 mm from the top
    ps->box(100, 100, 2000, 2870);
    ASSERT_TRUE(pr->newPage());
    ps->stringAt(1000, 500, "Second");
    // Nothing reaches the target before the end.
    EXPECT_FALSE(fs::exists(dir / "out.pdf"));
    ASSERT_TRUE(pr->endDoc());
    std::string pdf = (dir / "out.pdf").string();
    ASSERT_TRUE(fs::exists(pdf));
    EXPECT_EQ(filesIn(dir), 1u);  // no temporary file left
    EXPECT_EQ(pdftest::pages(pdf), 2);
    auto size = pdftest::pageSize(pdf);
    EXPECT_NEAR(size.first, 595.3, 1);
    EXPECT_NEAR(size.second, 841.9, 1);
    auto words = pdftest::words(pdf);
    ASSERT_EQ(words.size(), 2u);
    const double pt = 72 / 254.0;  // points per unit
    EXPECT_EQ(words[0].text, "Left");
    EXPECT_EQ(words[0].page, 1);
    EXPECT_NEAR(words[0].xMin, 200 * pt, 1.5);
    // The base line lies between the top and the bottom of the word's box.
    double baseFromTop = (2970 - 2700) * pt;
    EXPECT_LT(words[0].yMin, baseFromTop);
    EXPECT_GT(words[0].yMax, baseFromTop);
    EXPECT_EQ(words[1].text, "Second");
    EXPECT_EQ(words[1].page, 2);
    EXPECT_NEAR(words[1].xMin, 1000 * pt, 1.5);
}

TEST(Printer, LandscapeTurnsThePaperAndAbortLeavesNothing) {
    fs::path dir = scratch("abort");
    auto pr = Printer::make();
    ASSERT_TRUE(pr->create(kPdfPrinterName));
    pr->setOrientation(2);
    EXPECT_EQ(pr->paperSize(), (std::vector<double>{2970, 2100}));
    pr->outputFile = (dir / "kept.pdf").string();
    // An earlier file of that name stays as it was when the new one is abandoned.
    { std::FILE* f = std::fopen(pr->outputFile.c_str(), "w"); std::fputs("old", f); std::fclose(f); }
    auto ps = PresSpace::forDevice(pr->device(), kUnitLoMetric);
    ASSERT_TRUE(pr->startDoc("Abandoned"));
    ps->stringAt(100, 100, "Half");
    ASSERT_TRUE(pr->abort());
    EXPECT_EQ(filesIn(dir), 1u);
    EXPECT_EQ(fs::file_size(pr->outputFile), 3u);
    EXPECT_FALSE(pr->printing());

    // A landscape page comes out landscape.
    ASSERT_TRUE(pr->startDoc("Wide"));
    ps->stringAt(2500, 100, "Far");
    ASSERT_TRUE(pr->endDoc());
    EXPECT_EQ(pdftest::checkerComplaints(pr->outputFile), "");
    auto size = pdftest::pageSize(pr->outputFile);
    EXPECT_NEAR(size.first, 841.9, 1);
    EXPECT_NEAR(size.second, 595.3, 1);
    auto words = pdftest::words(pr->outputFile);
    ASSERT_EQ(words.size(), 1u);
    EXPECT_NEAR(words[0].xMin, 2500 * 72 / 254.0, 1.5);
}

// A PDF printed over a file that is there already goes into that file: a
// link keeps leading to it, and a file of two names stays one file. The
// pages went to a new file put in the link's place (or under the one name),
// and the file the user keeps elsewhere kept its old pages.
TEST(Printer, APdfPrintedOverALinkOrASecondNameGoesIntoTheFile) {
    fs::path dir = scratch("over");
    fs::create_directories(dir / "kept");
    const fs::path real = dir / "kept" / "real.pdf", link = dir / "link.pdf", second = dir / "second.pdf";
    struct Case {
        const char* what;
        fs::path printed, seen;  // the name printed to, the name the file is looked at through
    } cases[] = {{"a link", link, real}, {"a second name", second, real}, {"the file itself", real, second}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(link);
        fs::remove(second);
        { std::FILE* f = std::fopen(real.c_str(), "w"); std::fputs("old", f); std::fclose(f); }
        fs::create_symlink(real, link);
        fs::create_hard_link(real, second);
        auto pr = Printer::make();
        ASSERT_TRUE(pr->create(kPdfPrinterName));
        pr->outputFile = c.printed.string();
        auto ps = PresSpace::forDevice(pr->device(), kUnitLoMetric);
        ASSERT_TRUE(pr->startDoc("Over"));
        ps->stringAt(200, 2700, "New");
        ASSERT_TRUE(pr->endDoc());
        EXPECT_TRUE(fs::is_symlink(link));
        EXPECT_EQ(fs::hard_link_count(real), 2u);
        auto words = pdftest::words(c.seen.string());
        ASSERT_EQ(words.size(), 1u);
        EXPECT_EQ(words[0].text, "New");
        EXPECT_EQ(filesIn(dir), 3u);  // no temporary file left
    }
}

// Copies asked of the PDF printer are in its file: the pages stand there
// as many times as asked, the set again and again when collated, each page
// repeated before the next when not. The file had one copy whatever was asked.
TEST(Printer, PdfCopiesStandInTheFile) {
    struct Case {
        const char* what;
        int copies, collation;
        std::vector<int> firstOn, secondOn;  // the pages each word stands on
    } cases[] = {{"one copy", 1, 1, {1}, {2}},
                 {"two collated", 2, 1, {1, 3}, {2, 4}},
                 {"three uncollated", 3, 0, {1, 2, 3}, {4, 5, 6}}};
    fs::path dir = scratch("copies");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto pr = Printer::make();
        ASSERT_TRUE(pr->create(kPdfPrinterName));
        pr->setNumCopies(c.copies);
        pr->setCollationMode(c.collation);
        pr->outputFile = (dir / (std::string(c.what) + ".pdf")).string();
        auto ps = PresSpace::forDevice(pr->device(), kUnitLoMetric);
        ps->setFont(FontSpec::parse("12.Arial"));
        ASSERT_TRUE(pr->startDoc("Copies"));
        ps->stringAt(200, 2700, "First");
        ASSERT_TRUE(pr->newPage());
        ps->stringAt(200, 2700, "Second");
        ASSERT_TRUE(pr->endDoc());
        EXPECT_EQ(pdftest::pages(pr->outputFile), 2 * c.copies);
        auto words = pdftest::words(pr->outputFile);
        EXPECT_EQ(pdftest::pagesOf(words, "First"), c.firstOn);
        EXPECT_EQ(pdftest::pagesOf(words, "Second"), c.secondOn);
        // Readers and checkers take the file as it stands, without repairing it.
        EXPECT_EQ(pdftest::run("pdfinfo " + pdftest::quote(pr->outputFile) + " 2>&1 >/dev/null"), "");
        EXPECT_EQ(pdftest::checkerComplaints(pr->outputFile), "");
    }
    EXPECT_EQ(filesIn(dir), std::size(cases));  // no temporary file left
}

// A file size limit stands in for a disk that fills while a document is
// written: writes past it fail, as on a full disk.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) : handler_(std::signal(SIGXFSZ, SIG_IGN)) {
        getrlimit(RLIMIT_FSIZE, &saved_);
        rlimit limit = saved_;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, handler_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit saved_{};
    void (*handler_)(int);
};

// A document the disk could not take whole fails: no file cut short takes
// the name, a file there keeps what it held, and no temporary file is left.
// The cut file was put in place and the print said nothing.
TEST(Printer, APdfTheDiskCouldNotTakeWholeFailsAndLeavesTheFileAsItWas) {
    fs::path dir = scratch("full");
    struct Case {
        const char* what;
        bool there;
    } cases[] = {{"a new file", false}, {"a file there", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path target = dir / (std::string(c.what) + ".pdf");
        if (c.there) {
            std::FILE* f = std::fopen(target.c_str(), "w");
            std::fputs("old", f);
            std::fclose(f);
        }
        auto pr = Printer::make();
        ASSERT_TRUE(pr->create(kPdfPrinterName));
        pr->outputFile = target.string();
        auto ps = PresSpace::forDevice(pr->device(), kUnitLoMetric);
        ps->setFont(FontSpec::parse("10.Arial"));
        ASSERT_TRUE(pr->startDoc("Full"));
        {
            FileSizeLimit full(20000);
            for (int page = 1; page <= 30; ++page) {
                for (int row = 0; row < 60; ++row)
                    ps->stringAt(100, 2800 - row * 40, "Row " + std::to_string(page * 100 + row) + " of a table that fills the page");
                // The writer may refuse the next page once a write failed.
                if (page < 30) pr->newPage();
            }
            EXPECT_FALSE(pr->endDoc());
        }
        EXPECT_FALSE(pr->printing());
        EXPECT_EQ(fs::exists(target), c.there);
        if (c.there) {
            EXPECT_EQ(fs::file_size(target), 3u);
        }
        EXPECT_EQ(filesIn(dir), c.there ? 1u : 0u) << "a temporary file was left";
    }
}

TEST(Printer, PresentationSpaceCreatedOnAPrinterObject) {
    fs::path dir = scratch("class");
    rt::Value prn = rt::newObject("XbpPrinter");
    ASSERT_TRUE(prn.obj()->send("create", {rt::Value(kPdfPrinterName)}).isObject());
    EXPECT_TRUE(prn.obj()->send("create", {rt::Value("No such printer")}).isNil());
    prn.obj()->send("create");
    prn.obj()->set("outputFile", rt::Value((dir / "c.pdf").string()));
    rt::Value size = prn.obj()->send("paperSize");
    rt::Value ps = rt::newObject("XbpPresSpace");
    ps.obj()->send("create", {prn, size, rt::Value(kUnitLoMetric)});
    ASSERT_TRUE(prn.obj()->send("startDoc", {rt::Value("doc")}).b());
    rt::callFunction("GraStringAt", {ps, rt::makeArray({rt::Value(300), rt::Value(300)}), rt::Value("Hello")});
    ASSERT_TRUE(prn.obj()->send("endDoc").b());
    // configure() lets go of the printer: drawing afterwards goes nowhere.
    ps.obj()->send("configure");
    EXPECT_EQ(presSpaceOf(ps)->device(), nullptr);
    auto words = pdftest::words((dir / "c.pdf").string());
    ASSERT_EQ(words.size(), 1u);
    EXPECT_EQ(words[0].text, "Hello");
}

// A word stands on paper as wide as it was measured and where it was put,
// whether its characters are plain ASCII or letters of the font's code page.
TEST(Printer, PrintedWordsAreAsWideAsMeasured) {
    struct Case {
        const char* font;
        std::string text, expected;
    } cases[] = {{"12.Arial", "WWiill1.5", "WWiill1.5"},
                 {"12.Arial Bold", "Total:-1234567.89", "Total:-1234567.89"},
                 {"12.Arial Baltic", "\xE0\xE8\xE6x", "\u0105\u010D\u0119x"}};
    fs::path dir = scratch("widths");
    auto pr = Printer::make();
    ASSERT_TRUE(pr->create(kPdfPrinterName));
    pr->outputFile = (dir / "w.pdf").string();
    auto ps = PresSpace::forDevice(pr->device(), kUnitLoMetric);
    ASSERT_TRUE(pr->startDoc("Widths"));
    std::vector<double> widths;
    double y = 2700;
    for (const Case& c : cases) {
        ps->setFont(FontSpec::parse(c.font));
        auto box = ps->textBox(c.text);
        widths.push_back(box[2].first - box[0].first);
        ps->stringAt(300, y, c.text);
        y -= 200;
    }
    ASSERT_TRUE(pr->endDoc());
    auto words = pdftest::words(pr->outputFile);
    ASSERT_EQ(words.size(), std::size(cases));
    const double pt = 72 / 254.0;
    for (size_t i = 0; i < words.size(); ++i) {
        SCOPED_TRACE(cases[i].font);
        EXPECT_EQ(words[i].text, cases[i].expected);
        EXPECT_NEAR(words[i].xMin, 300 * pt, 1.5);
        EXPECT_NEAR(words[i].xMax - words[i].xMin, widths[i] * pt, 1.0);
    }
}

// Text drawn after a line is in its own colour, whatever the line's was:
// the printer keeps a line's pen for text only where the colours agree.
TEST(Printer, TextAfterALineKeepsItsOwnColour) {
    struct Case {
        const char* name;
        long long line, text;
        bool redText;
    } cases[] = {{"red_line_black_text", rgbColor(255, 0, 0), kClrBlack, false},
                 {"black_line_red_text", kClrBlack, rgbColor(255, 0, 0), true},
                 {"black_line_black_text", kClrBlack, kClrBlack, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::path dir = scratch(c.name);
        auto pr = Printer::make();
        ASSERT_TRUE(pr->create(kPdfPrinterName));
        pr->outputFile = (dir / "out.pdf").string();
        auto ps = PresSpace::forDevice(pr->device(), kUnitLoMetric);
        ps->setFont(FontSpec::parse("48.Arial"));
        ASSERT_TRUE(pr->startDoc("Colours"));
        ps->lineAttrs.color = c.line;
        ps->lineAttrs.width = 20;
        ps->line(200, 2000, 1800, 2000);
        ps->stringAttrs.color = c.text;
        ps->stringAt(200, 2400, "HHHH");
        ASSERT_TRUE(pr->endDoc());
        QImage page(QString::fromStdString(pdftest::pagePng(pr->outputFile, 1, (dir / "page").string())));
        ASSERT_FALSE(page.isNull());
        // The text stands above the line: 970 units from the top edge of 2970.
        const int lineTop = page.height() * 960 / 2970;
        int red = 0, dark = 0;
        for (int y = 0; y < lineTop; ++y)
            for (int x = 0; x < page.width(); ++x) {
                const QColor px = page.pixelColor(x, y);
                if (px.red() > 150 && px.green() < 100 && px.blue() < 100) ++red;
                if (px.red() < 100 && px.green() < 100 && px.blue() < 100) ++dark;
            }
        EXPECT_GT(c.redText ? red : dark, 20);
        EXPECT_EQ(c.redText ? dark : red, 0);
    }
}

// Cells and lines drawn one after another go to the page together, yet each
// stays where it was drawn: on the page it was drawn on, under what was drawn
// over it later, above what was drawn before it, in its own colour.
TEST(Printer, TextStaysOnItsPageAndInItsPlaceAmongOtherDrawing) {
    fs::path dir = scratch("order");
    auto pr = Printer::make();
    ASSERT_TRUE(pr->create(kPdfPrinterName));
    pr->outputFile = (dir / "out.pdf").string();
    auto ps = PresSpace::forDevice(pr->device(), kUnitLoMetric);
    ASSERT_TRUE(pr->startDoc("Order"));
    ps->setFont(FontSpec::parse("10.Arial"));
    // Words drawn last before a new page, and last before the end.
    ps->stringAt(200, 2700, "One");
    ps->stringAt(600, 2700, "Two");
    ASSERT_TRUE(pr->newPage());
    ps->setFont(FontSpec::parse("48.Arial"));
    // Black letters a white area covers.
    ps->stringAt(200, 2400, "HHHH");
    ps->areaAttrs.color = kClrWhite;
    ps->box(150, 2300, 1900, 2650, kFill);
    // A black line, red letters drawn across it afterwards, black letters
    // right after red ones and red ones right after black ones.
    ps->lineAttrs.width = 40;
    ps->line(150, 1000, 1900, 1000);
    ps->stringAttrs.color = rgbColor(255, 0, 0);
    ps->stringAt(200, 950, "HHHH");
    ps->stringAttrs.color = kClrBlack;
    ps->stringAt(200, 1800, "HHHH");
    ps->stringAttrs.color = rgbColor(255, 0, 0);
    ps->stringAt(200, 1200, "HHHH");
    // Black letters over a red area drawn before them.
    ps->areaAttrs.color = rgbColor(255, 0, 0);
    ps->box(150, 300, 1900, 800, kFill);
    ps->stringAttrs.color = kClrBlack;
    ps->stringAt(200, 450, "HHHH");
    ps->setFont(FontSpec::parse("10.Arial"));
    ps->stringAt(200, 150, "Three");
    ASSERT_TRUE(pr->endDoc());

    auto words = pdftest::words(pr->outputFile);
    EXPECT_EQ(pdftest::pagesOf(words, "One"), std::vector<int>{1});
    EXPECT_EQ(pdftest::pagesOf(words, "Two"), std::vector<int>{1});
    EXPECT_EQ(pdftest::pagesOf(words, "Three"), std::vector<int>{2});
    QImage page(QString::fromStdString(pdftest::pagePng(pr->outputFile, 2, (dir / "page").string())));
    ASSERT_FALSE(page.isNull());
    // Dark and red pixels in a band of the page (units from the bottom).
    auto count = [&](int fromY, int toY) {
        std::pair<int, int> darkRed{0, 0};
        for (int y = page.height() * (2970 - toY) / 2970; y < page.height() * (2970 - fromY) / 2970; ++y)
            for (int x = 0; x < page.width(); ++x) {
                const QColor px = page.pixelColor(x, y);
                if (px.red() < 100 && px.green() < 100 && px.blue() < 100) ++darkRed.first;
                if (px.red() > 150 && px.green() < 100 && px.blue() < 100) ++darkRed.second;
            }
        return darkRed;
    };
    EXPECT_EQ(count(2310, 2640).first, 0) << "covered letters show";
    auto black = count(1750, 2000), red = count(1150, 1400), onRed = count(420, 700);
    EXPECT_GT(black.first, 20);
    EXPECT_EQ(black.second, 0);
    EXPECT_GT(red.second, 20);
    EXPECT_EQ(red.first, 0);
    EXPECT_GT(onRed.first, 20) << "letters under the area they were drawn on";
    auto crossing = count(990, 1010);
    EXPECT_GT(crossing.second, 20) << "letters under the line they were drawn across";
    EXPECT_GT(crossing.first, 20);
}

TEST(Printer, SeamWithoutPrintersAndRecordedDocumentSteps) {
    auto rec = std::make_shared<RecordingDevice>(254);
    setPrinterSeam(PrinterSeam{{}, nullptr});
    EXPECT_TRUE(Printer::installed().empty());
    EXPECT_EQ(Printer::defaultName(), "");
    EXPECT_FALSE(Printer::make()->create());
    setPrinterSeam(PrinterSeam{{"Office"}, [rec](const std::string&) { return rec; }});
    auto pr = Printer::make();
    ASSERT_TRUE(pr->create());
    EXPECT_EQ(pr->devName(), "Office");
    pr->startDoc("Job");
    pr->newPage();
    pr->endDoc();
    setPrinterSeam(std::nullopt);
    EXPECT_EQ(rec->text(), "startDoc Job\nnewPage\nendDoc");
}

TEST(Printer, Ean13BarsOfTwelveOrThirteenDigits) {
    // 95 modules; the check digit of 400638133393 is 1.
    std::string m = ean13Modules("400638133393");
    ASSERT_EQ(m.size(), 95u);
    EXPECT_EQ(m, ean13Modules("4006381333931"));
    EXPECT_EQ(m.substr(0, 3), "101");
    EXPECT_EQ(m.substr(45, 5), "01010");
    EXPECT_EQ(m.substr(92), "101");
    EXPECT_EQ(ean13Modules("40063813339"), "");
    EXPECT_EQ(ean13Modules("40063813339X"), "");
    EXPECT_EQ(ean13Modules("4006381333932"), "") << "a wrong check digit";
    // Drawn through the function a form calls: one filled box per bar.
    auto rec = std::make_shared<RecordingDevice>(254);
    auto ps = PresSpace::forDevice(rec, kUnitLoMetric);
    rt::Value psv(rt::Ref<rt::Object>(ps.get()));
    rt::Value ok = rt::callFunction("GraBarcodeEAN13", {psv, rt::makeArray({rt::Value(100), rt::Value(200)}),
                                                        rt::Value(100), rt::Value("4006381333931"), rt::Value(false),
                                                        rt::Value(""), rt::Value(0), rt::Value(0)});
    EXPECT_TRUE(ok.b());
    int bars = 0;
    for (size_t i = 0; i < m.size(); ++i)
        if (m[i] == '1' && (i == 0 || m[i - 1] == '0')) ++bars;
    EXPECT_EQ(int(rec->log.size()), bars);
    // Hanging from the point given, over the rows below it.
    EXPECT_EQ(rec->log.front(), "box 100 100 102 200 fill 2 area -1");
}

// A code that gives no bars is not left out without a word: the code is
// written where the bars would stand, in a struck-through frame hanging
// from the point, and the call says it drew no barcode.
TEST(Printer, Ean13CodeWithoutBarsIsWrittenInAStruckFrame) {
    struct Case {
        const char* code;
        double height;
    } cases[] = {{"40063813339", 100},   {"40063813339X", 100}, {"4006381333932", 100},
                 {"12345678901234", 100}, {"4006381333931", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        auto rec = std::make_shared<RecordingDevice>(254);
        auto ps = PresSpace::forDevice(rec, kUnitLoMetric);
        EXPECT_FALSE(drawEan13(*ps, 100, 500, c.height, c.code, false));
        bool filled = false, framed = false, struck = false, written = false;
        for (const std::string& l : rec->log) {
            double x1, y1, x2, y2;
            filled = filled || l.find("fill 2") != std::string::npos;
            if (std::sscanf(l.c_str(), "box %lf %lf %lf %lf", &x1, &y1, &x2, &y2) == 4)
                framed = x1 == 100 && y2 == 500 && y1 < 500 - (c.height > 0 ? c.height - 1 : 0) && x2 > x1;
            if (std::sscanf(l.c_str(), "line %lf %lf %lf %lf", &x1, &y1, &x2, &y2) == 4) struck = true;
            if (l.find("\"" + std::string(c.code) + "\"") != std::string::npos &&
                std::sscanf(l.c_str(), "string %lf %lf", &x1, &y1) == 2)
                written = x1 > 100 && y1 < 500;
        }
        EXPECT_FALSE(filled) << rec->text();
        EXPECT_TRUE(framed) << rec->text();
        EXPECT_TRUE(struck) << rec->text();
        EXPECT_TRUE(written) << rec->text();
    }
}

// The height a form gives a barcode is the printer's 0.1 mm on every space:
// on the screen's pixels the bars stand as tall beside the text as on paper
// (they stood 2.4 times taller there).
TEST(Printer, Ean13BarsStandAsTallBesideTheTextOnScreenAsOnPaper) {
    const double dpi = QGuiApplication::primaryScreen()->logicalDotsPerInch();
    struct Case {
        const char* name;
        double unitsPerInch;
        int unit;
    } cases[] = {{"paper", 254, kUnitLoMetric}, {"screen", dpi, kUnitPixel}};
    std::vector<double> ratios;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto rec = std::make_shared<RecordingDevice>(c.unitsPerInch);
        auto ps = PresSpace::forDevice(rec, c.unit);
        ASSERT_TRUE(drawEan13(*ps, 10, 20, 100, "4006381333931", false));
        double x1, y1, x2, y2;
        ASSERT_EQ(std::sscanf(rec->log.front().c_str(), "box %lf %lf %lf %lf", &x1, &y1, &x2, &y2), 4);
        EXPECT_EQ(x1, 10);
        EXPECT_EQ(y2, 20);  // hanging from the point given
        EXPECT_EQ(x2 - x1, c.unit == kUnitPixel ? 0 : 2) << "one module: a pixel's box covers its right edge";
        const FontSpec font = FontSpec::parse("9.Arial");
        ratios.push_back((y2 - y1) / (rec->ascent(font) + rec->descent(font)));
        // 10 mm
        EXPECT_NEAR((y2 - y1) / c.unitsPerInch * 25.4, 10, 0.01);
    }
    EXPECT_NEAR(ratios[0], ratios[1], 0.01 * ratios[0]);
}

// The printer's own set-up dialog only sets the printer up: its button does
// not say "Print", it asks no pages, and it speaks the toolkit's language.
// The PDF printer is named as the toolkit's PDF writer (its name box stood
// empty), with no file box: the file is asked for when a job starts.
TEST(PrinterSetup, TheDialogSetsThePrinterUpInTheChosenLanguage) {
    auto pr = Printer::make();
    ASSERT_TRUE(pr->create(kPdfPrinterName));
    ASSERT_TRUE(setToolkitLanguage("lv"));
    const QString ok = QCoreApplication::translate("QPlatformTheme", "OK");
    const QString printer = QCoreApplication::translate("QPrintWidget", "Printer");
    const QString pdfWriter = QCoreApplication::translate("QPrintDialog", "Print to File (PDF)");
    QString okText, cancelText, title, name;
    bool pagesAsked = true, fileAsked = true;
    auto* poll = new QTimer(qApp);
    QObject::connect(poll, &QTimer::timeout, poll, [&, poll] {
        auto* dlg = qobject_cast<QPrintDialog*>(QApplication::activeModalWidget());
        // Up and settled: it names itself once it is shown.
        if (!dlg || !dlg->isVisible() || dlg->windowTitle() != printer) return;
        poll->stop();
        poll->deleteLater();
        auto* box = dlg->findChild<QDialogButtonBox*>();
        okText = box->button(QDialogButtonBox::Ok)->text();
        cancelText = box->button(QDialogButtonBox::Cancel)->text();
        title = dlg->windowTitle();
        pagesAsked = dlg->testOption(QAbstractPrintDialog::PrintPageRange);
        if (auto* names = dlg->findChild<QComboBox*>("printers")) name = names->currentText();
        auto* file = dlg->findChild<QLineEdit*>("filename");
        fileAsked = file && file->isVisible();
        dlg->grab().save(QString::fromStdString(uitest::outDir() + "/printer_setup_lv.png"));
        box->button(QDialogButtonBox::Cancel)->click();
    });
    poll->start(20);
    EXPECT_FALSE(pr->setupDialog());
    setToolkitLanguage("");
    EXPECT_EQ(okText, ok);
    EXPECT_EQ(title, printer);
    EXPECT_NE(printer, QString("Printer"));  // Latvian
    EXPECT_NE(okText.remove('&'), QString("Print"));
    EXPECT_NE(cancelText.remove('&'), QString("Cancel"));  // Latvian
    EXPECT_FALSE(pagesAsked);
    EXPECT_EQ(name, pdfWriter);
    EXPECT_NE(pdfWriter, QString("Print to File (PDF)"));  // Latvian
    EXPECT_FALSE(fileAsked);
}
