// The printer settings dialog as a real window with real mouse and keys:
// the printer list of the print service, orientation, copies, font size,
// automatic widths, date line, all pages or a page text, OK, Setup and
// Cancel; what it remembers in the users' settings file and reads back; the
// print job taking its choice.
#include <QAbstractItemView>
#include <QTimer>
#include <functional>
#include <tuple>
#include <memory>

#include "library/base/sysvar.h"
#include "library/entry/xbpget.h"
#include "library/print/printerdialog.h"
#include "library/print/wbrowseprint.h"
#include "runtime/ui/controls.h"
#include "runtime/ui/part_p.h"
#include "runtime/ui/testing.h"
#include "tests/library/print/print_testutil.h"
#include "tests/library/print/table_testutil.h"

using namespace printtest;
using voska::PrinterDialog;
namespace ui = rt::ui::testing;
namespace key = rt::ui::key;

namespace {

class PrinterDialogTest : public PrintTest {
protected:
    void SetUp() override {
        PrintTest::SetUp();
        usePrinters({"Office", "Laser", "Hall"});
    }
    // A dialog for a print context, created with size 8 preset as the job does.
    rt::Value newDialog(const rt::Value& entry = rt::Value("CLIENTS")) {
        rt::Value d = rt::newObject(PrinterDialog::classDesc(), {rt::Value(), rt::Value(), entry});
        if (d.obj()->get("FontSize").isNil()) d.obj()->set("FontSize", rt::Value(8));
        d.obj()->send("create");
        return d;
    }
    static rt::ui::Part* part(const rt::Value& d, const char* name) { return rt::ui::partOf(d.obj()->get(name)); }
    // Runs the dialog; each step acts on it while it is modal, one timer
    // tick apart, so that the dialog's own event loop serves what a step did.
    struct Drive {
        std::vector<std::function<void()>> steps;
        std::function<rt::Value()> find;  // the dialog, once it exists
        size_t done = 0;
        int ticks = 0;
        bool over = false;
    };
    // Runs each step on the dialog while it is modal, one timer tick apart
    // (the dialog's own event loop serves what a step did), starting when
    // the read has put the focus on OK. A dialog left open long after the
    // last step fails the test and is closed.
    std::shared_ptr<Drive> drive(std::function<rt::Value()> find, std::vector<std::function<void()>> steps) {
        auto st = std::make_shared<Drive>();
        st->steps = std::move(steps);
        st->find = std::move(find);
        auto next = std::make_shared<std::function<void()>>();
        *next = [st, wnext = std::weak_ptr<std::function<void()>>(next)] {
            auto self = wnext.lock();
            if (st->over || !self) return;
            auto later = [self] { QTimer::singleShot(20, [self] { (*self)(); }); };
            rt::Value d = st->find();
            bool ready = d.isObject() && d.obj()->className() == "PrinterDialog" &&
                         rt::ui::partOf(d.obj()->get("OkBtn")) && rt::ui::partOf(d.obj()->get("OkBtn"))->hasInputFocus();
            if (st->done == 0 && !ready && st->ticks++ < 750) return later();
            // What the step before did is served first: on a loaded machine
            // the dialog's loop may not have reached its events yet.
            if (st->done > 0 && st->done < st->steps.size() && rt::ui::pendingEvents() > 0 && st->ticks++ < 750)
                return later();
            if (st->done >= st->steps.size()) {
                if (++st->ticks > 1000 && d.isObject() && d.obj()->className() == "PrinterDialog") {
                    ADD_FAILURE() << "the dialog did not close";
                    static_cast<PrinterDialog*>(d.obj())->close();
                    rt::ui::wakeAppEvent();
                    return;
                }
                return later();
            }
            st->steps[st->done++]();
            QTimer::singleShot(60, [self] { (*self)(); });
        };
        QTimer::singleShot(50, [next] { (*next)(); });
        return st;
    }
    bool run(const rt::Value& d, rt::Value& result, std::vector<std::function<void()>> steps) {
        auto st = drive([d] { return d; }, std::move(steps));
        bool ok = static_cast<PrinterDialog*>(d.obj())->activate(result);
        st->over = true;
        EXPECT_EQ(st->done, st->steps.size());
        return ok;
    }
    bool run(const rt::Value& d, rt::Value& result, std::function<void()> step) {
        return run(d, result, std::vector<std::function<void()>>{std::move(step)});
    }
    // Input inside a step goes to the dialog's own loop: a step never runs
    // an event loop of its own (it would take the read's wake-up).
    void press(rt::ui::Part* p, int k) { ui::typeKey(p, k); }
    void clickAt(rt::ui::Part* p, rt::ui::Point pos) { ui::click(p, pos); }
    // The spin field's up arrow, n times.
    void spinUp(rt::ui::Part* spin, int n) {
        for (int i = 0; i < n; ++i) clickAt(spin, {spin->currentSize().w - 6, spin->currentSize().h - 5});
    }
    void pickPrinter(const rt::Value& d, int row) {
        auto* lb = static_cast<QAbstractItemView*>(part(d, "PrinterList")->d()->w.data());
        QRect r = lb->visualRect(lb->model()->index(row - 1, 0));
        int h = part(d, "PrinterList")->currentSize().h;
        clickAt(part(d, "PrinterList"), {r.center().x() + lb->viewport()->x(), h - 1 - (r.center().y() + lb->viewport()->y())});
    }
    std::string setting(const std::string& key) {
        voska::iniCacheClear();
        rt::Value v = voska::READINIENTRY(rt::Value(key), rt::Value("Print settings"), rt::Value(ini), rt::Value("<none>"));
        return v.isStr() ? v.str() : "";
    }
    void remember(const std::string& key, const std::string& value) {
        voska::WRITEINIENTRY(rt::Value(key), rt::Value(value), rt::Value("Print settings"), rt::Value(ini));
        voska::iniCacheClear();
    }
    static std::string printerName(const rt::Value& p) { return rt::ui::printerOf(p)->devName(); }
};

}  // namespace

TEST_F(PrinterDialogTest, FirstUseShowsTheDefaultsAndEnterIsOk) {
    // Russian captions in a Cyrillic dialog font.
    rt::memvarSet("StdDlgFntName", rt::Value("Arial Cyr"));
    rt::Value owner = mainWindow({100, 100}, {400, 300});
    rt::ui::setAppWindow(owner);
    rt::ui::setAppFocus(owner);
    uitest::waitFor([&] { return rt::ui::appFocus().sameIdentity(owner); });
    rt::Value d = newDialog();
    auto* dlg = static_cast<PrinterDialog*>(d.obj());
    ASSERT_TRUE(dlg->get("Created").b());
    EXPECT_FALSE(rt::ui::partOf(owner)->isEnabled());  // until the dialog runs
    rt::Value result("untouched");
    bool ok = run(d, result, [&] {
        EXPECT_TRUE(rt::ui::partOf(owner)->isEnabled());
        EXPECT_EQ(dlg->modalState(), rt::ui::kAppModal);
        EXPECT_EQ(dlg->currentSize(), (rt::ui::Size{420, 405}));
        EXPECT_EQ(dlg->title(), voska::RSC(rt::Value("PRINTER_DIALOG")).arr()->items[0].str());
        auto* list = static_cast<rt::ui::ListBox*>(part(d, "PrinterList"));
        EXPECT_EQ(list->items, (std::vector<std::string>{"Office", "Laser", "Hall"}));
        EXPECT_EQ(list->value().arr()->items.at(0).asInt(), 1);  // the default printer
        EXPECT_TRUE(static_cast<rt::ui::DataPart*>(part(d, "PortraitBtn"))->value().b());
        EXPECT_EQ(static_cast<rt::ui::DataPart*>(part(d, "GetNCopys"))->value().asInt(), 1);
        EXPECT_EQ(static_cast<rt::ui::DataPart*>(part(d, "GetFont"))->value().asInt(), 8);
        // The spin fields keep to what a printer can be asked for.
        for (auto [name, low, high] : {std::tuple{"GetNCopys", 1, 99}, std::tuple{"GetFont", 4, 72}}) {
            auto* spin = static_cast<rt::ui::DataPart*>(part(d, name));
            rt::Value keep = spin->value();
            spin->setValue(rt::Value(1000));
            EXPECT_EQ(spin->value().asInt(), high) << name;
            spin->setValue(rt::Value(-5));
            EXPECT_EQ(spin->value().asInt(), low) << name;
            spin->setValue(keep);
        }
        EXPECT_TRUE(static_cast<rt::ui::DataPart*>(part(d, "GetAutoWidth"))->value().b());
        EXPECT_FALSE(static_cast<rt::ui::DataPart*>(part(d, "GetPrintDate"))->value().b());
        EXPECT_TRUE(static_cast<rt::ui::DataPart*>(part(d, "RangeSwitch"))->value().b());
        EXPECT_TRUE(part(d, "OkBtn")->hasInputFocus());
        ui::screenshot(dlg, wintest::outDir() + "/printer_dialog.png");
        press(part(d, "OkBtn"), key::Enter);
    });
    ASSERT_TRUE(ok);
    ASSERT_TRUE(result.isArray());
    auto& r = result.arr()->items;
    ASSERT_EQ(r.size(), 7u);
    EXPECT_EQ(printerName(r[0]), "Office");
    EXPECT_FALSE(r[1].b());
    EXPECT_EQ(r[2].asInt(), 1);
    EXPECT_EQ(r[3].str(), "");
    EXPECT_EQ(r[4].asInt(), 8);
    EXPECT_FALSE(r[5].b());
    EXPECT_FALSE(r[6].b());
    EXPECT_EQ(setting("Printer"), "Office");
    EXPECT_EQ(setting("PrintDate"), "No");
    EXPECT_EQ(setting("CLIENTS"), "8; P; A");
    EXPECT_FALSE(dlg->isCreated());
    uitest::waitFor([&] { return rt::ui::appFocus().sameIdentity(owner); });
    EXPECT_TRUE(rt::ui::appFocus().sameIdentity(owner));
}

TEST_F(PrinterDialogTest, EnterInThePageFieldIsOkAndElsewhereMovesOn) {
    rt::Value d = newDialog();
    rt::Value result;
    // Enter on the "all pages" box moves on to the page field (the dialog
    // stays); there the first Enter prints the pages typed.
    ASSERT_TRUE(run(d, result, {[&] { press(part(d, "OkBtn"), key::ShiftTab); },
                                [&] { press(part(d, "GetRange"), key::ShiftTab); },
                                [&] {
                                    ASSERT_TRUE(part(d, "RangeSwitch")->hasInputFocus());
                                    press(part(d, "RangeSwitch"), key::Enter);
                                },
                                [&] {
                                    EXPECT_TRUE(d.obj()->get("Created").b());
                                    ASSERT_TRUE(part(d, "GetRange")->hasInputFocus());
                                    for (char c : std::string("2-3")) ui::typeKey(part(d, "GetRange"), c);
                                },
                                [&] { press(part(d, "GetRange"), key::Enter); }}));
    EXPECT_EQ(result.arr()->items[3].str(), "2-3" + std::string(57, ' '));
    EXPECT_FALSE(d.obj()->get("lAllPages").b());
}

TEST_F(PrinterDialogTest, EveryChoiceByMouseAndKeysIsHandedBackRememberedAndReadBack) {
    rt::Value d = newDialog();
    rt::Value result;
    bool ok = run(d, result, {// Focusing the page field shows "all pages" unticked; the text typed stays.
                              [&] { press(part(d, "OkBtn"), key::ShiftTab); },
                              [&] {
                                  EXPECT_TRUE(part(d, "GetRange")->hasInputFocus());
                                  EXPECT_FALSE(static_cast<rt::ui::DataPart*>(part(d, "RangeSwitch"))->value().b());
                                  EXPECT_TRUE(d.obj()->get("lAllPages").b());  // stored only at OK
                                  for (char c : std::string("1-2;5")) ui::typeKey(part(d, "GetRange"), c);
                              },
                              [&] { pickPrinter(d, 2); },
                              [&] { clickAt(part(d, "LandscapeBtn"), {10, 12}); },
                              [&] { spinUp(part(d, "GetNCopys"), 2); },
                              [&] { spinUp(part(d, "GetFont"), 2); },
                              [&] { clickAt(part(d, "GetAutoWidth"), {8, 12}); },
                              [&] { clickAt(part(d, "GetPrintDate"), {8, 12}); },
                              [&] {
                                  // Stored when clicked, not only at OK (checked a few
                                  // steps on: a busy machine may deliver the click late).
                                  EXPECT_TRUE(d.obj()->get("lDirLandscape").b());
                                  ui::screenshot(rt::ui::partOf(d), wintest::outDir() + "/printer_dialog_choices.png");
                              },
                              [&] {
                                  ui::click(part(d, "OkBtn"), {48, 12}); }});
    ASSERT_TRUE(ok);
    auto& r = result.arr()->items;
    EXPECT_EQ(printerName(r[0]), "Laser");
    EXPECT_TRUE(r[1].b());
    EXPECT_EQ(r[2].asInt(), 3);
    EXPECT_EQ(r[3].str(), "1-2;5" + std::string(55, ' '));  // the field's 60 characters
    EXPECT_EQ(r[4].asInt(), 10);
    EXPECT_TRUE(r[5].b());  // automatic widths off: shares are used
    EXPECT_TRUE(r[6].b());
    EXPECT_EQ(setting("Printer"), "Laser");
    EXPECT_EQ(setting("PrintDate"), "Yes");
    EXPECT_EQ(setting("CLIENTS"), "10; L; M");

    // The next dialog of the same context starts from what was remembered;
    // ticking "all pages" again clears the page text; pages and copies are not remembered.
    rt::Value again = newDialog();
    EXPECT_EQ(again.obj()->get("FontSize").asInt(), 10);
    rt::Value r2;
    ASSERT_TRUE(run(again, r2, {[&] {
        auto* list = static_cast<rt::ui::ListBox*>(part(again, "PrinterList"));
        EXPECT_EQ(list->value().arr()->items.at(0).asInt(), 2);
        EXPECT_TRUE(static_cast<rt::ui::DataPart*>(part(again, "LandscapeBtn"))->value().b());
        EXPECT_FALSE(static_cast<rt::ui::DataPart*>(part(again, "GetAutoWidth"))->value().b());
        EXPECT_TRUE(static_cast<rt::ui::DataPart*>(part(again, "GetPrintDate"))->value().b());
        EXPECT_EQ(static_cast<rt::ui::DataPart*>(part(again, "GetNCopys"))->value().asInt(), 1);
        press(part(again, "OkBtn"), key::ShiftTab);
    }, [&] { ui::typeKey(part(again, "GetRange"), '7'); },
       [&] { press(part(again, "GetRange"), key::ShiftTab); },
       [&] { ui::click(part(again, "RangeSwitch"), {8, 12}); },
       [&] {
        EXPECT_EQ(again.obj()->get("cPages").str(), std::string(60, ' '));  // cleared on focusing the box
        ui::click(part(again, "OkBtn"), {48, 12});
    }}));
    EXPECT_EQ(r2.arr()->items[3].str(), "");
    EXPECT_EQ(r2.arr()->items[4].asInt(), 10);
    EXPECT_EQ(printerName(r2.arr()->items[0]), "Laser");
}

TEST_F(PrinterDialogTest, CancelEscAltF4AndTheCloseButtonHandNothingBackAndSaveNothing) {
    struct Case {
        const char* what;
        std::function<void(const rt::Value&)> act;
    } cases[] = {
        {"Cancel", [this](const rt::Value& d) { clickAt(part(d, "EscBtn"), {48, 12}); }},
        {"Esc", [this](const rt::Value& d) { press(part(d, "OkBtn"), key::Esc); }},
        {"Alt+F4", [this](const rt::Value& d) { press(part(d, "OkBtn"), key::AltF4); }},
        {"close button", [](const rt::Value& d) { ui::closeByUser(rt::ui::partOf(d)); }},
    };
    rt::Value owner = mainWindow({100, 100}, {400, 300});
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        rt::ui::setAppFocus(owner);
        uitest::waitFor([&] { return rt::ui::appFocus().sameIdentity(owner); });
        rt::Value d = newDialog();
        rt::Value result("untouched");
        bool ok = run(d, result, [&] {
            pickPrinter(d, 3);
            c.act(d);
        });
        EXPECT_FALSE(ok);
        EXPECT_EQ(result.str(), "untouched");
        EXPECT_EQ(setting("Printer"), "<none>");
        EXPECT_FALSE(rt::ui::partOf(d)->isCreated());
        uitest::waitFor([&] { return rt::ui::appFocus().sameIdentity(owner); });
        EXPECT_TRUE(rt::ui::appFocus().sameIdentity(owner));
    }
}

// Esc after a click in the dialog or a few Tabs: closing the dialog moves
// the focus over its controls, and those moves are served after the print
// job let the dialog go. Their blocks find the dialog gone and do nothing;
// the job does not run and the program goes on.
TEST_F(PrinterDialogTest, EscAfterAClickOrTabsEndsTheDialogOnly) {
    std::string path = dir.file("PEOPLE.DBF");
    rt::createTable(path, {{"NAME", 'C', 8, 0}});
    rt::WorkArea* w = rt::useArea(rt::freeAreaNo(), path, "PEOPLE", false, false);
    ASSERT_TRUE(w->append(false));
    w->putField(0, rt::Value("N1"));
    w->commit();
    auto dlg = [] { return rt::ui::appWindow(); };
    struct Case {
        const char* what;
        std::function<void()> act;
    } cases[] = {
        {"copies field", [&] { ui::focusingClick(part(dlg(), "GetNCopys"), {20, 12}); }},
        {"date box", [&] { ui::focusingClick(part(dlg(), "GetPrintDate"), {8, 12}); }},
        {"printer", [&] { pickPrinter(dlg(), 2); }},
        {"orientation", [&] { ui::focusingClick(part(dlg(), "LandscapeBtn"), {10, 12}); }},
        {"page field", [&] { ui::focusingClick(part(dlg(), "GetRange"), {20, 12}); }},
        {"Tab three times", [&] {
             for (int i = 0; i < 3; ++i) press(rt::ui::partOf(rt::ui::appFocus()), key::Tab);
         }},
    };
    for (int round = 0; round < 4; ++round)
        for (auto& c : cases) {
            SCOPED_TRACE(std::string(c.what) + ", round " + std::to_string(round + 1));
            auto st = drive(dlg, {c.act, [&] {
                                      ASSERT_NE(rt::ui::partOf(rt::ui::appFocus()), nullptr);
                                      press(rt::ui::partOf(rt::ui::appFocus()), key::Esc);
                                  }});
            rt::Value j = rt::newObject(voska::WBrowsePrint::classDesc(), {tableSource("PEOPLE"), rt::Value(), rt::Value(true)});
            st->over = true;
            EXPECT_EQ(st->done, st->steps.size());
            EXPECT_FALSE(job(j)->flag(M::lExecute));
            // What closing queued is served with the dialog gone.
            EXPECT_TRUE(uitest::handled());
        }
}

TEST_F(PrinterDialogTest, SetupMakesThePrinterObjectOnlyForTheSamePrinter) {
    for (bool sameAtOk : {true, false}) {
        SCOPED_TRACE(sameAtOk ? "same printer" : "other printer");
        rt::Value d = newDialog();
        rt::Value result, setUp;
        ASSERT_TRUE(run(d, result,
                        {[&] { pickPrinter(d, 2); }, [&] { clickAt(part(d, "SetupBtn"), {48, 12}); },
                         [&] {
                             setUp = d.obj()->get("oPrn");
                             if (!sameAtOk) pickPrinter(d, 3);
                         },
                         [&] { clickAt(part(d, "OkBtn"), {48, 12}); }}));
        ASSERT_TRUE(setUp.isObject());
        EXPECT_EQ(printerName(setUp), "Laser");
        EXPECT_EQ(result.arr()->items[0].sameIdentity(setUp), sameAtOk);
        EXPECT_EQ(printerName(result.arr()->items[0]), sameAtOk ? "Laser" : "Hall");
    }
}

TEST_F(PrinterDialogTest, RememberedEntriesReadAsTheyShould) {
    struct Case {
        const char* entry;
        const char* date;
        rt::Value size;
        bool landscape, autoWidth, printDate;
    } cases[] = {
        {"9; P; M", "No", rt::Value(9), false, false, false},
        {"12; l", "yes", rt::Value(12), true, true, true},
        {"10; LANDSCAPE; A", "", rt::Value(10), false, true, false},
        {"11", "1", rt::Value(), false, true, false},          // one piece changes nothing
        {"200; L; A", "Y", rt::Value(), true, true, true},     // a size out of 4..72 reads as none
        {"abc; P; M", "No", rt::Value(), false, false, false},  // not a number: none, not 0
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.entry);
        remember("CLIENTS", c.entry);
        remember("PrintDate", c.date);
        rt::Value d = rt::newObject(PrinterDialog::classDesc(), {rt::Value(), rt::Value(), rt::Value("CLIENTS")});
        EXPECT_EQ(d.obj()->get("FontSize").isNil(), c.size.isNil());
        if (c.size.isNum()) {
            EXPECT_EQ(d.obj()->get("FontSize").asInt(), c.size.asInt());
        }
        EXPECT_EQ(d.obj()->get("lDirLandscape").b(), c.landscape);
        EXPECT_EQ(d.obj()->get("lAutoWidth").b(), c.autoWidth);
        EXPECT_EQ(d.obj()->get("lPrintDate").b(), c.printDate);
        rt::ui::partOf(d)->destroy();
    }
    // A remembered printer that is gone: the list shows the first printer
    // selected, and that is the one OK takes.
    remember("Printer", "Gone");
    rt::Value d = newDialog();
    rt::Value result;
    ASSERT_TRUE(run(d, result, [&] {
        rt::Value shown = static_cast<rt::ui::ListBox*>(part(d, "PrinterList"))->value();
        ASSERT_EQ(shown.arr()->size(), 1u);
        EXPECT_EQ(shown.arr()->items[0].asInt(), 1);
        press(part(d, "OkBtn"), key::Enter);
    }));
    EXPECT_EQ(printerName(result.arr()->items[0]), "Office");
    EXPECT_EQ(setting("Printer"), "Office");

    // Without an entry name nothing is read and nothing written.
    remember("Printer", "Hall");
    rt::Value none = newDialog(rt::Value());
    EXPECT_EQ(none.obj()->get("PrinterName").str(), "Office");
    ASSERT_TRUE(run(none, result, [&] { press(part(none, "OkBtn"), key::Enter); }));
    EXPECT_EQ(setting("Printer"), "Hall");
}

TEST_F(PrinterDialogTest, NoPrinterOrNoMessageEntry) {
    rt::Value owner = mainWindow({100, 100}, {400, 300});
    usePrinters({});
    rt::Value d = rt::newObject(PrinterDialog::classDesc(), {rt::Value(), owner, rt::Value("CLIENTS")});
    EXPECT_FALSE(d.obj()->get("Created").b());
    EXPECT_TRUE(rt::ui::partOf(owner)->isEnabled());
    EXPECT_FALSE(rt::ui::partOf(d)->isCreated());

    // Without the message entry the table says so once and the dialog still runs.
    usePrinters({"Office"});
    wintest::openMessages(dir);
    boxTexts.clear();
    rt::Value e = newDialog();
    EXPECT_EQ(boxTexts, (std::vector<std::string>{"Unable to locate: PRINTER_DIALOG"}));
    rt::Value result;
    ASSERT_TRUE(run(e, result, [&] {
        EXPECT_EQ(part(e, "OkBtn")->get("caption").str(), "OK");
        press(part(e, "OkBtn"), key::Enter);
    }));
    EXPECT_EQ(printerName(result.arr()->items[0]), "Office");
}

TEST_F(PrinterDialogTest, APrintJobTakesTheChoiceOfTheDialog) {
    std::string path = dir.file("PEOPLE.DBF");
    rt::createTable(path, {{"NAME", 'C', 8, 0}});
    rt::WorkArea* w = rt::useArea(rt::freeAreaNo(), path, "PEOPLE", false, false);
    for (int i = 1; i <= 80; ++i) {
        ASSERT_TRUE(w->append(false));
        w->putField(0, rt::Value("N" + std::to_string(i)));
    }
    w->commit();
    rt::Value src = tableSource("PEOPLE");
    src.obj()->set("iniEntry", rt::Value("PEOPLE"));
    remember("PEOPLE", "9; L; A");
    remember("PrintDate", "Yes");
    rt::Value j;
    bool ran = false;
    auto st = drive([] { return rt::ui::appWindow(); },
                    {[&] {
                         ran = true;
                         rt::Value d = rt::ui::appWindow();
                         EXPECT_EQ(static_cast<rt::ui::DataPart*>(part(d, "GetFont"))->value().asInt(), 9);
                         ui::typeKey(part(d, "OkBtn"), key::ShiftTab);
                     },
                     [&] { ui::typeKey(part(rt::ui::appWindow(), "GetRange"), '2'); },
                     [&] { ui::click(part(rt::ui::appWindow(), "OkBtn"), {48, 12}); }});
    j = rt::newObject(voska::WBrowsePrint::classDesc(), {src, rt::Value(), rt::Value(true)});
    st->over = true;
    ASSERT_TRUE(ran);
    SysPrint* sp = job(j);
    ASSERT_TRUE(sp->flag(M::lExecute));
    EXPECT_TRUE(sp->flag(M::lDirLandscape));
    EXPECT_EQ(sp->at(M::FontSize).str(), "9");
    EXPECT_TRUE(sp->flag(M::lPrintDate));
    EXPECT_FALSE(sp->flag(M::lUseColumnPart));
    EXPECT_EQ(sp->at(M::PageList).arr()->size(), 1u);
    j.obj()->send("execute");
    EXPECT_TRUE(sp->flag(M::lPrinted));
    // Only page 2 is drawn.
    int drawn = 0;
    for (auto& l : rec->lines("string"))
        drawn += l.find("\"- 2 -\"") != std::string::npos;
    EXPECT_EQ(drawn, 1);
}
