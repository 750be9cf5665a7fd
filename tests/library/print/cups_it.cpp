// A real print service: the test starts a scheduler of its own (its own
// configuration, spool and output folders under a temporary folder, on a
// loopback port), adds a queue that writes PDF into its output folder and
// prints through the print job to it. The machine's own print set-up is
// never touched.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "library/print/wbrowseprint.h"
#include "tests/library/print/print_testutil.h"
#include "tests/library/print/table_testutil.h"
#include "tests/support/pdf_tools.h"

using namespace printtest;
namespace fs = std::filesystem;

namespace {

int freePort() {
    int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = 0;
    ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(s);
    return ntohs(a.sin_port);
}

bool accepts(int port) {
    int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(uint16_t(port));
    bool ok = ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(s);
    return ok;
}

void write(const fs::path& p, const std::string& text) { std::ofstream(p) << text; }

// A PDF printer description: the job's PDF passes the scheduler's PDF
// filter and reaches the device as PDF.
const char* kPpd = R"PPD(*PPD-Adobe: "4.3"
*FormatVersion: "4.3"
*FileVersion: "1.0"
*LanguageVersion: English
*LanguageEncoding: ISOLatin1
*PCFileName: "FILEPDF.PPD"
*Manufacturer: "Local"
*Product: "(File PDF)"
*ModelName: "File PDF"
*ShortNickName: "File PDF"
*NickName: "File PDF"
*PSVersion: "(3010.000) 0"
*LanguageLevel: "3"
*ColorDevice: True
*DefaultColorSpace: RGB
*FileSystem: False
*Throughput: "1"
*LandscapeOrientation: Plus90
*TTRasterizer: Type42
*cupsFilter2: "application/vnd.cups-pdf application/pdf 0 -"
*OpenUI *PageSize/Page Size: PickOne
*OrderDependency: 10 AnySetup *PageSize
*DefaultPageSize: A4
*PageSize A4/A4: "<</PageSize[595 842]/ImagingBBox null>>setpagedevice"
*CloseUI: *PageSize
*OpenUI *PageRegion: PickOne
*OrderDependency: 10 AnySetup *PageRegion
*DefaultPageRegion: A4
*PageRegion A4/A4: "<</PageSize[595 842]/ImagingBBox null>>setpagedevice"
*CloseUI: *PageRegion
*DefaultImageableArea: A4
*ImageableArea A4/A4: "0 0 595 842"
*DefaultPaperDimension: A4
*PaperDimension A4/A4: "595 842"
)PPD";

class PrintService {
public:
    bool start() {
        std::string t = (fs::temp_directory_path() / "qrfcupsXXXXXX").string();
        if (!::mkdtemp(t.data())) return false;
        root_ = t;
        for (const char* d : {"etc/ppd", "spool/tmp", "cache", "state", "log", "out"}) fs::create_directories(root_ / d);
        // The scheduler checks that its folders are not open to everybody;
        // the output folder is, so the job may write there whoever runs it.
        fs::permissions(root_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                   fs::perms::others_read | fs::perms::others_exec);
        fs::permissions(root_ / "out", fs::perms::all);
        port_ = freePort();
        std::string r = root_.string();
        write(root_ / "etc/cups-files.conf",
              "ServerRoot " + r + "/etc\nRequestRoot " + r + "/spool\nTempDir " + r + "/spool/tmp\nCacheDir " + r +
                  "/cache\nStateDir " + r + "/state\nDataDir /usr/share/cups\nServerBin /usr/lib/cups\nAccessLog " +
                  r + "/log/access_log\nErrorLog " + r + "/log/error_log\nPageLog " + r +
                  "/log/page_log\nFileDevice Yes\nSandboxing Relaxed\n");
        write(root_ / "etc/cupsd.conf", "Listen 127.0.0.1:" + std::to_string(port_) +
                                            "\nLogLevel warn\nWebInterface No\nBrowsing No\nDefaultAuthType None\n"
                                            "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
                                            "<Policy default>\n  <Limit All>\n    Order deny,allow\n    Allow all\n"
                                            "  </Limit>\n</Policy>\n");
        write(root_ / "file-pdf.ppd", kPpd);
        std::string conf = (root_ / "etc/cupsd.conf").string(), files = (root_ / "etc/cups-files.conf").string();
        pid_ = ::fork();
        if (pid_ == 0) {
            ::execl("/usr/sbin/cupsd", "cupsd", "-f", "-c", conf.c_str(), "-s", files.c_str(), (char*)nullptr);
            ::_exit(127);
        }
        if (pid_ < 0) return false;
        for (int i = 0; i < 200 && !accepts(port_); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (!accepts(port_)) return false;
        // Every client of this process, and the commands it starts, talk to this scheduler.
        ::setenv("CUPS_SERVER", server().c_str(), 1);
        return true;
    }
    ~PrintService() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            int st;
            ::waitpid(pid_, &st, 0);
        }
        std::error_code ec;
        if (!root_.empty()) fs::remove_all(root_, ec);
    }
    std::string server() const { return "127.0.0.1:" + std::to_string(port_); }
    fs::path out(const std::string& name) const { return root_ / "out" / name; }
    std::string run(const std::string& cmd) const { return pdftest::run("CUPS_SERVER=" + server() + " " + cmd + " 2>&1"); }
    std::string log() const {
        std::ifstream in(root_ / "log/error_log");
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    fs::path root() const { return root_; }

private:
    fs::path root_;
    int port_ = 0;
    pid_t pid_ = -1;
};

// Waits for a complete PDF (pdfinfo reads it) in the output folder.
bool arrives(const fs::path& p, int pagesWanted) {
    for (int i = 0; i < 300; ++i) {
        if (fs::exists(p) && pdftest::pages(p.string()) == pagesWanted) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

}  // namespace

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
    char nextName[8];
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
