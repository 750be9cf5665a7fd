// Printing a browse through a private print service: a search result with
// Alt+P reaches the scheduler's PDF queue with the rows found and their
// total, and the browse stays on its highlighted record after the print.
#include <QTimer>

#include "runtime/core/settings.h"
#include "tests/library/browse/search_testutil.h"
#include "tests/library/print/cups_testutil.h"

using namespace searchtest;

namespace {

// Alt+P on the browse, then Enter on the printer settings dialog, which comes
// first with the focus on OK: Enter goes in once the focus is in that dialog,
// however long it takes to open.
template <class Browse>
void printWithAltP(Browse* browse, const rt::Value& window) {
    rt::ui::Part* browseWindow = rt::ui::partOf(window)->topLevel();
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* f = rt::ui::partOf(rt::ui::appFocus());
        if (!f || f->topLevel() == browseWindow) return;
        poll.stop();
        rt::ui::testing::typeKey(f, rt::ui::key::Enter);
    });
    poll.start(50);
    rt::ui::testing::typeKey(browse, rt::ui::key::Alt + rt::ui::key::Virtual + 'P');
    handled();
}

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
    printWithAltP(b, dlg);
    ASSERT_TRUE(cupstest::arrives(pdf, 1)) << cups.log();
    std::string words;
    for (auto& w : pdftest::words(pdf)) words += w.text + " ";
    for (const char* code : {"A001", "B001", "B002", "50.00"}) EXPECT_NE(words.find(code), std::string::npos) << code << ": " << words;
    EXPECT_EQ(words.find("A002"), std::string::npos);  // only what the result lists
    pdftest::pagePng(pdf, 1, uitest::outDir() + "/search_printed");
}

// A browse printed through the print service, which takes the job while
// the monitor is served, stays on the record of its highlighted row: a cell
// typed after the print goes into that record. The print went through the
// browse's own first-record block, and the focus coming back put the table
// on the first record under the highlighted row.
TEST_F(SearchTest, AfterAPrintThroughThePrintServiceACellGoesIntoTheHighlightedRecord) {
    cupstest::PrintService cups;
    ASSERT_TRUE(cups.start()) << cups.log();
    std::string pdf = cups.out("items.pdf").string();
    cups.run("lpadmin -p FilePDF -E -v file:" + pdf + " -P '" + (cups.root() / "file-pdf.ppd").string() +
             "' && lpadmin -d FilePDF");
    ASSERT_NE(cups.run("lpstat -p FilePDF"), "");
    rt::WorkArea* items = rt::areaByAlias("ITEMS");
    b->setInputFocus();
    handled();
    for (int i = 0; i < 3; ++i) {
        rt::ui::testing::typeKey(b, rt::ui::key::Down);
        handled();
    }
    ASSERT_EQ(b->rowPos(), 4);
    ASSERT_EQ(items->recNo(), 3u);  // B001, fourth in code order
    printWithAltP(b, dlg);
    ASSERT_TRUE(cupstest::arrives(pdf, 1)) << cups.log();
    handled();
    EXPECT_EQ(b->rowPos(), 4);
    EXPECT_EQ(items->recNo(), 3u);
    ASSERT_TRUE(rt::ui::testing::screenshot(rt::ui::partOf(dlg), uitest::outDir() + "/search_after_service_print.png"));
    // A name typed over the highlighted row's cell.
    struct Overstrike {
        bool was = rt::settings().insert;
        Overstrike() { rt::settings().insert = false; }
        ~Overstrike() { rt::settings().insert = was; }
    } overstrike;
    rt::ui::testing::typeKey(b, rt::ui::key::Right);
    handled();
    rt::ui::testing::typeKey(b, rt::ui::key::Enter);
    handled();
    ASSERT_TRUE(b->get("GetActivated").b());
    rt::ui::testing::typeKey(rt::ui::partOf(rt::ui::appFocus()), 'Q');
    handled();
    rt::ui::testing::typeKey(rt::ui::partOf(rt::ui::appFocus()), rt::ui::key::Enter);
    handled();
    const int name = items->fieldIndex("NAME");
    items->goTo(3);
    EXPECT_EQ(std::string(rt::trimRight(items->getField(name).str())), "Qrown");
    items->goTo(1);
    EXPECT_EQ(std::string(rt::trimRight(items->getField(name).str())), "O'Brien ltd");
}

}  // namespace
