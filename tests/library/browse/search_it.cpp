// A search result printed with Alt+P through a private print service: the
// job reaches the scheduler's PDF queue with the rows found and their total.
#include <QTimer>

#include "tests/library/browse/search_testutil.h"
#include "tests/library/print/cups_testutil.h"

using namespace searchtest;

namespace {

TEST_F(SearchTest, AltPPrintsTheResultThroughThePrintService) {
    cupstest::PrintService cups;
    ASSERT_TRUE(cups.start()) << cups.log();
    std::string pdf = cups.out("result.pdf").string();
    std::string out = cups.run("lpadmin -p FilePDF -E -v file:" + pdf + " -P '" +
                               (cups.root() / "file-pdf.ppd").string() + "' && lpadmin -d FilePDF");
    ASSERT_NE(cups.run("lpstat -p FilePDF"), "") << out;
    rt::publicCreate("StdPrnFntSize", rt::Value(8));

    b->set("searchTotal", arr({4}));
    b->set("Footer", arr({"", "", "", "Total"}));
    b->initTotal();
    Outcome o = run({"ITEMS->NAME"}, {"*o*"});
    ASSERT_EQ(o.codes, (Codes{"A001", "B001", "B002"}));
    sendTo(browseV, "reDraw");
    b->setInputFocus();
    // The printer settings dialog comes first, with the focus on OK: Enter
    // goes in once the focus is in that dialog, however long it takes to open.
    rt::ui::Part* browseWindow = rt::ui::partOf(dlg)->topLevel();
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* f = rt::ui::partOf(rt::ui::appFocus());
        if (!f || f->topLevel() == browseWindow) return;
        poll.stop();
        rt::ui::testing::typeKey(f, rt::ui::key::Enter);
    });
    poll.start(50);
    rt::ui::testing::typeKey(b, rt::ui::key::Alt + rt::ui::key::Virtual + 'P');
    handled();
    ASSERT_TRUE(cupstest::arrives(pdf, 1)) << cups.log();
    std::string words;
    for (auto& w : pdftest::words(pdf)) words += w.text + " ";
    for (const char* code : {"A001", "B001", "B002", "50.00"}) EXPECT_NE(words.find(code), std::string::npos) << code << ": " << words;
    EXPECT_EQ(words.find("A002"), std::string::npos);  // only what the result lists
    pdftest::pagePng(pdf, 1, (fs::path(QRF_BIN_DIR) / ".." / "test-output" / "search_printed").string());
}

}  // namespace
