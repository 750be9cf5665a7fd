// The browse's search over real tables: match modes, the seek on an indexed
// first criterion and the scan otherwise, criteria on related and other
// tables, adding to a result, Cancel in the wait window, hostile typed
// values, the result table's files, filters, back and printing.

#include <unistd.h>

#include "library/base/sysvar.h"
#include "library/entry/xbpget.h"
#include "runtime/core/scope.h"
#include "runtime/ui/msgbox.h"
#include "tests/library/browse/dialog_testutil.h"
#include "tests/library/browse/search_testutil.h"
#include "tests/support/scoped_env.h"

using namespace searchtest;
namespace fs = std::filesystem;

namespace {


TEST(SearchModes, TypedTextsBecomeModesAndValues) {
    struct Case {
        rt::Value typed;
        int mode;
        rt::Value value;
    };
    const Case cases[] = {
        {"abc", 0, "abc"},           {" abc ", 0, "abc"},      {"abc*", 2, "abc"},
        {"*abc", 3, "abc"},          {"*abc*", 1, "abc"},      {"*", 1, ""},
        {"**", 1, ""},               {"", 0, ""},              {"*a*b", 3, "a*b"},
        {"10.00", 0, "10.00"},       {rt::Value(12.5), -1, rt::Value(12.5)},
        {day(2024, 2, 10), 5, day(2024, 2, 10)},
    };
    for (const auto& c : cases) {
        rt::Value values = arr({c.typed}), modes = arr({});
        voska::MAKECHMODE(values, modes);
        SCOPED_TRACE(c.typed.isStr() ? c.typed.str() : std::string(1, c.typed.typeLetter()));
        EXPECT_EQ(modes.arr()->items.at(0).asInt(), c.mode);
        EXPECT_TRUE(rt::valueEqual(values.arr()->items.at(0), c.value, true));
    }
    rt::Value values = arr({"a*c", "a*b*c", rt::Value(true)}), modes = arr({});
    voska::MAKECHMODE(values, modes);
    EXPECT_EQ(modes.arr()->items[0].asInt(), 4);
    EXPECT_EQ(values.arr()->items[0].arr()->items[0].str(), "a");
    EXPECT_EQ(values.arr()->items[0].arr()->items[1].str(), "c");
    EXPECT_EQ(values.arr()->items[1].arr()->items[1].str(), "b*c");
    EXPECT_TRUE(modes.arr()->items[2].isNil());  // a logical has no mode
}

TEST_F(SearchTest, FieldIndexTakesTheFirstOrderWhoseKeyBeginsWithTheField) {
    rt::selectAreaNo(rt::areaNoOfAlias("ITEMS"));
    rt::Value block = rt::makeBlock([](rt::Args&) { return rt::Value("x"); });
    rt::Value got = voska::FIELDINDEX(arr({"ITEMS->NAME", "items->date", "CODE", block, " ITEMS -> code "}));
    auto nums = [](const rt::Value& a) {
        std::vector<long long> v;
        for (auto& x : a.arr()->items) v.push_back(x.asInt());
        return v;
    };
    EXPECT_EQ(nums(got.arr()->items[0]), (std::vector<long long>{2, 5}));
    EXPECT_EQ(nums(got.arr()->items[1]), (std::vector<long long>{2, 1}));
}

TEST_F(SearchTest, EveryModeOverARealTable) {
    struct Case {
        const char* source;
        rt::Value typed;
        Codes codes;
    };
    const Case cases[] = {
        {"ITEMS->CODE", "a001", {"A001"}},                         // equal, small letters typed
        {"ITEMS->CODE", "a*", {"A001", "A002", "AB01"}},  // begins with (seek), small letter typed
        {"ITEMS->CODE", "*01", {"A001", "AB01", "B001", "C001"}}, // ends with
        {"ITEMS->NAME", "*alpha*", {"C001", "AB01", "D003"}},      // contains
        {"ITEMS->NAME", "b*n", {"B001"}},                          // begins and ends
        {"ITEMS->NAME", "o'b*", {"A001", "B002"}},                 // apostrophe kept, any case
        {"ITEMS->DATE", day(2024, 2, 10), {"B001", "C001"}},       // date (seek)
        {"ITEMS->AMOUNT", rt::Value::num(10, 2), {"A001", "B001"}},
        {"ITEMS->AMOUNT", rt::Value::num(20.5, 2), {"A002"}},
        {"ITEMS->NAME", "nobody", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.source) + " " + (c.typed.isStr() ? c.typed.str() : ""));
        Outcome o = run({c.source}, {c.typed});
        if (c.codes.empty()) {
            EXPECT_EQ(o.n, voska::kSearchNotFound);
            EXPECT_FALSE(b->inSearch());
        } else {
            ASSERT_GT(o.n, 0);
            auto got = o.codes;
            auto want = c.codes;
            std::sort(got.begin(), got.end());
            std::sort(want.begin(), want.end());
            EXPECT_EQ(got, want);
            // Each fresh search replaced the one before: one table and its index.
            EXPECT_EQ(files().size(), 2u);
        }
    }
    // The last found nothing: the result before it went, and its own table.
    EXPECT_TRUE(files().empty());
}

TEST_F(SearchTest, ResultRowsAreOrderedByDateThenCode) {
    Outcome o = run({"ITEMS->AMOUNT"}, {rt::Value::num(0, 2)});  // no criterion: the whole table
    ASSERT_GT(o.n, 0);
    EXPECT_EQ(o.codes, (Codes{"AB01", "D003", "A001", "A002", "B001", "C001", "B002"}));
}

TEST_F(SearchTest, SeekOnTheFirstIndexedCriterionScanOtherwise) {
    // A block criterion counts the records the search reads.
    int visited = 0;
    rt::Value counter = rt::makeBlock([&](rt::Args&) {
        ++visited;
        return rt::Value("X");
    });
    Outcome o = run({counter, "ITEMS->CODE"}, {"x", "A00*"});
    EXPECT_EQ(o.codes, (Codes{"A001", "A002"}));
    EXPECT_EQ(visited, 2);  // the run of keys that begin with A00

    visited = 0;
    o = run({counter, "ITEMS->NAME"}, {"x", "*Beta"});
    EXPECT_EQ(o.codes, (Codes{"C001"}));
    EXPECT_EQ(visited, 7);  // no order on NAME: every record

    visited = 0;
    o = run({counter, "ITEMS->DATE", "ITEMS->CODE"}, {"x", day(2024, 1, 5), "A002"});
    EXPECT_EQ(o.codes, (Codes{"A002"}));
    EXPECT_EQ(visited, 2);  // the seek is on the date, the first indexed criterion
}

TEST_F(SearchTest, TypedTenIsSearchedAndOnlyTheEmptyDefaultIsDropped) {
    rt::Value block = rt::makeBlock([](rt::Args&) {
        return rt::Value(rt::numToStr(rt::areaByAlias("ITEMS")->getField(3), 10, 2));
    });
    Outcome o = run({block}, {"     10.00"});
    EXPECT_EQ(o.codes, (Codes{"A001", "B001"}));
    // Left blank (and 0, an empty date) it is no criterion: the values and
    // modes that are left are those of the others.
    o = run({block, "ITEMS->AMOUNT", "ITEMS->DATE", "ITEMS->CODE"},
            {"          ", rt::Value::num(0, 2), rt::Value::emptyDate(), "b*"});
    EXPECT_EQ(o.codes, (Codes{"B001", "B002"}));
    ASSERT_EQ(o.values.arr()->size(), 1u);
    EXPECT_EQ(o.values.arr()->items[0].str(), "B");  // upper-cased
    EXPECT_EQ(o.modes.arr()->items[0].asInt(), 2);
}

// Codes in small letters and with leading blanks, names in mixed case with an
// order on them: each criterion served by a seek in an order selects what
// the same criterion selects by testing each record (a block column has no
// order), and what it selects is what was typed, any letter case.
TEST_F(SearchTest, ASeekSelectsTheRecordsTheRecordTestSelects) {
    rt::WorkArea* items = rt::areaByAlias("ITEMS");
    rt::selectAreaNo(items->number());
    put({"b003", "BROWN", day(2024, 4, 1), rt::Value::num(1, 2), "C1"});
    put({" B004", "brown", day(2024, 4, 2), rt::Value::num(2, 2), "C1"});
    put({"  a002", "Bruce", day(2024, 4, 3), rt::Value::num(3, 2), "C1"});
    put({"aB05", "  Brown", day(2024, 4, 4), rt::Value::num(4, 2), "C1"});
    items->commit();
    voska::createOrder(voska::tableNames((searchDir() / "ITEMS").string()).index, "NAME", "NAME", "", false);
    items->setOrder(1);
    items->goTop();
    sendTo(browseV, "refreshAll");
    rt::selectAreaNo(items->number());
    ASSERT_EQ(voska::FIELDINDEX(arr({"ITEMS->NAME"})).arr()->items[1].arr()->items.at(0).asInt(), 3);

    auto sorted = [](Codes c) {
        std::sort(c.begin(), c.end());
        return c;
    };
    struct Case {
        const char* field;
        const char* typed;
        Codes want;
    };
    const Case cases[] = {
        {"NAME", "Brown", {"B001", "b003", " B004", "aB05"}},  // any case, leading blanks
        {"NAME", "BROWN", {"B001", "b003", " B004", "aB05"}},
        {"NAME", "br*", {"B001", "b003", " B004", "  a002"}},    // begins: leading blanks count
        {"NAME", "b*e", {"  a002"}},
        {"NAME", "o'b*", {"A001", "B002"}},
        {"NAME", "alpha", {"D003"}},
        {"CODE", "b003", {"b003"}},
        {"CODE", "B003", {"b003"}},
        {"CODE", "b004", {" B004"}},                          // leading blank
        {"CODE", "a002", {"A002", "  a002"}},
        {"CODE", "b*", {"B001", "B002", "b003"}},
        {"CODE", "a*5", {"aB05"}},
        {"CODE", "AB*", {"AB01", "aB05"}},
        {"CODE", "*01", {"A001", "AB01", "B001", "C001"}},
        {"CODE", "zz", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.field) + " " + c.typed);
        std::string expr = std::string("ITEMS->") + c.field;
        rt::Value block = rt::compileBlock("{|| " + expr + " }");
        Outcome bySeek = run({rt::Value(expr)}, {rt::Value(c.typed)});
        Codes seekCodes = sorted(bySeek.codes);
        Outcome byTest = run({block}, {rt::Value(c.typed)});
        Codes testCodes = sorted(byTest.codes);
        EXPECT_EQ(seekCodes, testCodes);
        EXPECT_EQ(seekCodes, sorted(c.want));
        if (c.want.empty()) {
            EXPECT_EQ(bySeek.n, voska::kSearchNotFound);
        }
    }
}

TEST_F(SearchTest, HostileValuesFindExactlyTheirRecordsAndRunNothing) {
    rt::publicCreate("PWNED", rt::Value(false));
    std::string longName(300, 'z'), longPrefix = longName + "*";
    // A column that yields a long text: three hundred characters are one value.
    rt::Value longCol = rt::makeBlock([longName](rt::Args&) {
        std::string code(rt::trimRight(rt::areaByAlias("ITEMS")->getField(0).sv()));
        return rt::Value(code == "B001" ? longName : code);
    });
    struct Case {
        rt::Value source;
        const char* typed;
        Codes codes;
    };
    const Case cases[] = {
        {"ITEMS->NAME", "O'Brien ltd", {"A001"}},
        {"ITEMS->CODE", "A0'01", {}},  // sought as typed: no code has the apostrophe
        {"ITEMS->NAME", "*{x} \"q\" || 1", {"A002"}},
        {"ITEMS->NAME", "') .or. .T. .or. ('", {}},
        {"ITEMS->NAME", "x' }, {|| PWNED := .T. }, { '", {}},
        {"ITEMS->CODE", "A*' + (PWNED := .T.) + '", {}},
        {"ITEMS->CODE", "\" + (PWNED := .T.) + \"*", {}},
        {longCol, longName.c_str(), {"B001"}},
        {"ITEMS->NAME", longName.c_str(), {}},
        {"ITEMS->CODE", longPrefix.c_str(), {}},  // a named text: the cases keep pointers into it
        // Longer than the field, letters past its width: the seek's walk ends.
        {"ITEMS->CODE", "A001      Z", {}},
        {"ITEMS->CODE", "a001      z*", {}},
        {"ITEMS->CODE", "A0010", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        Outcome o = run({c.source}, {rt::Value(c.typed)});
        EXPECT_EQ(o.n < 0 ? Codes{} : o.codes, c.codes);
        EXPECT_FALSE(rt::memvarGet("PWNED").b());
    }
}

TEST_F(SearchTest, CriteriaOnARelatedTableAndOnOtherTables) {
    // A column of the related table belongs to the browse's table: the
    // relation brings its record along.
    Outcome o = run({"CLIENTS->CNAME"}, {"*corp*"});
    std::sort(o.codes.begin(), o.codes.end());
    EXPECT_EQ(o.codes, (Codes{"A001", "AB01", "B001", "B002", "D003"}));  // clients C1 and C3
    b->set("abSrchLocate", locateByCode());
    // One other table: the items paid by BANK.
    o = run({"PAYS->PAYER"}, {"bank"}, true, {"PAYS"});
    std::sort(o.codes.begin(), o.codes.end());
    EXPECT_EQ(o.codes, (Codes{"A001", "B002", "C001"}));
    // Two other tables work together: paid by BANK and noted urgent.
    o = run({"PAYS->PAYER", "NOTES->NOTE"}, {"bank", "urgent"}, true, {"PAYS", "NOTES"});
    std::sort(o.codes.begin(), o.codes.end());
    EXPECT_EQ(o.codes, (Codes{"A001", "B002"}));
    // With a criterion of the browse's own table as well.
    o = run({"ITEMS->CODE", "PAYS->PAYER", "NOTES->NOTE"}, {"B*", "bank", "urgent"}, true, {"ITEMS", "PAYS", "NOTES"});
    EXPECT_EQ(o.codes, (Codes{"B002"}));
    o = run({"PAYS->PAYER", "NOTES->NOTE"}, {"cash", "urgent"}, true, {"PAYS", "NOTES"});
    EXPECT_EQ(o.n, voska::kSearchNotFound);
}

TEST_F(SearchTest, AddingToAResultScansTheWholeRangeAndListsNoRecordTwice) {
    Outcome o = run({"ITEMS->CODE"}, {"B*"});
    ASSERT_EQ(o.codes, (Codes{"B001", "B002"}));
    auto tmp = b->get("TmpFile");
    // The result shows its last row: the browse's table stands on B002,
    // behind A001, which the adding search must still find.
    b->curArea()->goBottom();
    o = run({"ITEMS->NAME"}, {"o'brien*"}, false);
    EXPECT_GT(o.n, 0);
    EXPECT_EQ(o.codes, (Codes{"A001", "B001", "B002"}));
    EXPECT_TRUE(rt::valueEqual(b->get("TmpFile").arr()->items[0], tmp.arr()->items[0], true));
    // The same search again adds nothing and keeps the result as it was.
    o = run({"ITEMS->NAME"}, {"o'brien*"}, false);
    EXPECT_EQ(o.n, voska::kSearchNotFound);
    EXPECT_EQ(o.codes, (Codes{"A001", "B001", "B002"}));
    EXPECT_EQ(rt::areaByAlias("ITEMS")->orderNo(), 0);  // shown through the relation
    EXPECT_EQ(files().size(), 2u);
}

TEST_F(SearchTest, AnAddingSearchWithoutAResultThatFindsNothingLeavesNoFiles) {
    Outcome o = run({"ITEMS->NAME"}, {"nobody"}, false);
    EXPECT_EQ(o.n, voska::kSearchNotFound);
    EXPECT_FALSE(b->inSearch());
    EXPECT_TRUE(files().empty());
    EXPECT_EQ(rt::areaNoOfAlias("TMP00001AUX"), 0);
    EXPECT_EQ(rt::areaByAlias("ITEMS")->orderNo(), 1);
}

TEST_F(SearchTest, CancelInTheWaitWindowStopsTheSearch) {
    rt::Value wait = voska::PUTMESSAGE(rt::Value("Searching..."), rt::Value(1002), rt::Value(true), rt::Value("Cancel"));
    handled();
    rt::Value cancel = wait.obj()->get("oCancel");
    ASSERT_TRUE(cancel.isObject());
    // A slow column, longer a record than the wait window's pause between
    // two slices. The user clicks Cancel while the second record is read:
    // the click waits in the queue until the worker next reads terminated,
    // which serves the whole click (press, release, activation) at once.
    // The click is tied to the worker's progress, not to a clock, so a busy
    // machine changes how long the search takes, not where it stops.
    int visited = 0;
    rt::Value slow = rt::makeBlock([&](rt::Args&) {
        if (++visited == 2) rt::ui::testing::click(rt::ui::partOf(cancel), {50, 12});
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
        return rt::Value("X");
    });
    Outcome o = run({slow}, {"X"}, true, {}, wait);
    sendTo(wait, "destroy");
    EXPECT_EQ(o.n, voska::kSearchCancelled);
    EXPECT_EQ(visited, 2);  // no record read after the click; how soon is the benchmark's figure
    EXPECT_FALSE(b->inSearch());
    EXPECT_TRUE(files().empty());  // the table built so far is gone

    // Cancelling a search that adds to a result keeps the result shown.
    o = run({"ITEMS->CODE"}, {"B*"});
    ASSERT_EQ(o.codes, (Codes{"B001", "B002"}));
    rt::Value done = voska::PUTMESSAGE(rt::Value("Searching..."), rt::Value(1002), rt::Value(true), rt::Value("Cancel"));
    sendTo(done, "terminate");
    o = run({"ITEMS->CODE"}, {"A*"}, false, {}, done);
    sendTo(done, "destroy");
    EXPECT_EQ(o.n, voska::kSearchCancelled);
    EXPECT_TRUE(b->inSearch());
    EXPECT_EQ(listed(), (Codes{"B001", "B002"}));  // related again
    EXPECT_EQ(files().size(), 2u);
}

TEST_F(SearchTest, CriteriaDialogThroughTheWindowFindAddBackAndNothingFound) {
    using namespace dlgtest;
    namespace key = rt::ui::key;
    voska::CLEARSEARCHBEGVAL();
    b->set("searchTotal", arr({4}));
    b->initTotal();
    rt::ui::testing::resizeByUser(rt::ui::partOf(dlg), {720, 360});
    b->setInputFocus();
    handled();
    auto codes = [&] {
        Codes out;
        for (int r = 1; r <= 4; ++r) {
            std::string c = b->shownCell(r, 1).substr(0, 4);
            if (!rt::trimRight(c).empty()) out.push_back(c);
        }
        return out;
    };
    // F2: the criteria dialog, one field per column; a code typed in small
    // letters with a star, Enter.
    std::vector<std::string> captions;
    std::string dialogTitle;
    auto drv = driveDialog({[&] {
                                auto d = activeDialog();
                                dialogTitle = d->get("title").str();
                                for (auto& c : d->get("Caption").arr()->items)
                                    captions.push_back(c.obj()->get("caption").str());
                                typeHere("b*");
                            },
                            [&] { ASSERT_TRUE(rt::ui::testing::screenshot(activeDialog().get(), uitest::outDir() + "/search_criteria.png")); },
                            [&] { keyHere(key::Enter); }});
    rt::ui::testing::typeKey(b, key::F1 + 1);
    handled();
    drv->over = true;
    EXPECT_FALSE(drv->gaveUp);
    EXPECT_EQ(dialogTitle, "Search");
    EXPECT_EQ(captions, (std::vector<std::string>{"Code", "Name", "Date", "Amount"}));
    ASSERT_TRUE(b->inSearch());
    EXPECT_EQ(title(), "Items [found]");
    EXPECT_EQ(codes(), (Codes{"B001", "B002"}));
    ASSERT_EQ(b->get("MsgTotal").arr()->size(), 1u);  // 10 + 30
    EXPECT_DOUBLE_EQ(b->get("colTotal").arr()->items[0].n(), 40);
    EXPECT_EQ(files().size(), 2u);
    ASSERT_TRUE(rt::ui::testing::screenshot(rt::ui::partOf(dlg), uitest::outDir() + "/search_f2_result.png"));

    // Alt+F2 starts from the values confirmed last; a code typed over them
    // adds its record, and the result stays ordered by date.
    std::string kept;
    drv = driveDialog({[&] {
                           auto d = activeDialog();
                           dialogTitle = d->get("title").str();
                           kept = dynamic_cast<voska::XbpGet&>(*d->items().at(0).obj()).text();
                           typeHere("a001");
                       },
                       [&] { keyHere(key::Enter); }});
    rt::ui::testing::typeKey(b, key::Alt + key::F1 + 1);
    handled();
    drv->over = true;
    EXPECT_FALSE(drv->gaveUp);
    EXPECT_EQ(dialogTitle, "Search and add");
    EXPECT_EQ(rt::trimRight(kept), "b*");
    EXPECT_EQ(codes(), (Codes{"A001", "B001", "B002"}));
    EXPECT_DOUBLE_EQ(b->get("colTotal").arr()->items[0].n(), 50);  // the sums go on
    EXPECT_EQ(title(), "Items [found]");

    // Esc in the dialog changes nothing.
    drv = driveDialog({[&] { typeHere("zzz"); }, [&] { keyHere(key::Esc); }});
    rt::ui::testing::typeKey(b, key::F1 + 1);
    handled();
    drv->over = true;
    EXPECT_FALSE(drv->gaveUp);
    EXPECT_EQ(codes(), (Codes{"A001", "B001", "B002"}));

    // Alt+X: back to the browse's own table, the files erased.
    rt::ui::testing::typeKey(b, key::Alt + key::Virtual + 'X');
    handled();
    EXPECT_FALSE(b->inSearch());
    EXPECT_EQ(title(), "Items");
    EXPECT_TRUE(files().empty());
    EXPECT_EQ(codes(), (Codes{"A001", "A002", "AB01", "B001"}));

    // A fresh search that finds nothing says so and leaves no result behind.
    std::vector<std::string> boxes;
    auto prev = rt::ui::setMessageBoxHook([&](const rt::ui::MessageBoxRequest& r) {
        boxes.push_back(r.text);
        return rt::ui::mb::ResOk;
    });
    drv = driveDialog({[&] { typeHere("zz9"); }, [&] { keyHere(key::Enter); }});
    rt::ui::testing::typeKey(b, key::F1 + 1);
    handled();
    drv->over = true;
    rt::ui::setMessageBoxHook(prev);
    EXPECT_FALSE(drv->gaveUp);
    EXPECT_EQ(boxes, std::vector<std::string>{"Nothing found"});
    EXPECT_FALSE(b->inSearch());
    EXPECT_EQ(title(), "Items");
    EXPECT_TRUE(files().empty());
    EXPECT_EQ(rt::areaByAlias("ITEMS")->orderNo(), 1);
}

// A click into the middle of an empty field of the criteria dialog, as the
// user comes to it with the mouse, and the name typed there: the search
// finds that name. The letters were lost behind the field's blanks, and the
// search listed every record.
TEST_F(SearchTest, ANameTypedAfterAClickIntoTheEmptyFieldIsSearched) {
    using namespace dlgtest;
    namespace key = rt::ui::key;
    const bool wasInsert = rt::settings().insert;
    rt::AtScopeExit back([&] { rt::settings().insert = wasInsert; });
    for (bool ins : {false, true}) {
        SCOPED_TRACE(ins ? "inserting" : "overstriking");
        voska::CLEARSEARCHBEGVAL();
        rt::settings().insert = ins;
        b->setInputFocus();
        handled();
        std::string typed;
        auto nameField = [] { return activeDialog() ? rt::ui::partOf(activeDialog()->items().at(1)) : nullptr; };
        // The click once the dialog has settled with the focus in its first
        // field; the typing once the click has brought the focus.
        auto drv = uitest::driveSteps(
            {{[&] {
                  auto d = activeDialog();
                  rt::ui::Part* f = rt::ui::partOf(rt::ui::appFocus());
                  return d && d->isVisible() && f && f->topLevel() == d->topLevel() && uitest::idle();
              },
              [&] {
                  rt::ui::Part* name = nameField();
                  ASSERT_NE(name, nullptr);
                  const auto sz = name->currentSize();
                  rt::ui::testing::focusingClick(name, {sz.w / 2, sz.h / 2});
              }},
             {[&] { return uitest::idle() && nameField() && rt::ui::partOf(rt::ui::appFocus()) == nameField(); },
              [&] { typeHere("Brown"); }},
             {{},
              [&] {
                  typed = dynamic_cast<voska::XbpGet&>(*activeDialog()->items().at(1).obj()).text();
                  keyHere(key::Enter);
              }}},
            [] {
                if (auto d = activeDialog()) d->closeDialog();
                rt::ui::wakeAppEvent();
            });
        rt::ui::testing::typeKey(b, key::F1 + 1);
        handled();
        drv->over = true;
        EXPECT_FALSE(drv->gaveUp);
        EXPECT_EQ(rt::trimRight(typed), "Brown");
        ASSERT_TRUE(b->inSearch());
        EXPECT_EQ(listed(), (Codes{"B001"}));
        rt::ui::testing::typeKey(b, key::Alt + key::Virtual + 'X');
        handled();
        EXPECT_FALSE(b->inSearch());
    }
}

// A column of a number written as text starts at "      0.00" in the
// dialog: left so it is no criterion, typed "10.00" it is one.
TEST_F(SearchTest, AnUntouchedStartValueIsNoCriterionATypedOneIs) {
    using namespace dlgtest;
    namespace key = rt::ui::key;
    voska::CLEARSEARCHBEGVAL();
    b->set("searchFld", arr({"ITEMS->CODE", "STR(ITEMS->AMOUNT,10,2)"}));
    b->set("searchHdr", arr({"Code", "Amount"}));
    b->setInputFocus();
    handled();
    std::vector<std::string> boxes;
    auto prev = rt::ui::setMessageBoxHook([&](const rt::ui::MessageBoxRequest& r) {
        boxes.push_back(r.text);
        return rt::ui::mb::ResOk;
    });
    std::string start;
    auto drv = driveDialog({[&] {
                                start = dynamic_cast<voska::XbpGet&>(*activeDialog()->items().at(1).obj()).text();
                                typeHere("B*");
                            },
                            [&] { keyHere(key::Enter); }});
    rt::ui::testing::typeKey(b, key::F1 + 1);
    handled();
    drv->over = true;
    EXPECT_FALSE(drv->gaveUp);
    EXPECT_EQ(start, "      0.00");
    EXPECT_EQ(boxes, std::vector<std::string>{});
    ASSERT_TRUE(b->inSearch());
    EXPECT_EQ(listed(), (Codes{"B001", "B002"}));

    voska::CLEARSEARCHBEGVAL();
    drv = driveDialog({[&] { keyHere(key::Tab); },
                       [&] {
                           keyHere(25);  // Ctrl+Y: the field emptied from the cursor on
                           typeHere("10.00");
                       },
                       [&] { keyHere(key::Enter); }});
    rt::ui::testing::typeKey(b, key::F1 + 1);
    handled();
    drv->over = true;
    rt::ui::setMessageBoxHook(prev);
    EXPECT_FALSE(drv->gaveUp);
    EXPECT_EQ(boxes, std::vector<std::string>{});
    ASSERT_TRUE(b->inSearch());
    Codes got = listed();
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, (Codes{"A001", "B001"}));
}

TEST_F(SearchTest, ACriteriaDialogWithMoreFieldsThanTheScreenHoldsTakesPagesAndRemembersNothing) {
    using namespace dlgtest;
    namespace key = rt::ui::key;
    voska::CLEARSEARCHBEGVAL();
    // As many fields as fit on the desktop, and one more: the last goes to
    // a second page.
    double deskHeight = rt::ui::partOf(rt::ui::appDesktop())->currentSize().h;
    const long perPage = long(deskHeight / 28 * 0.7);
    ASSERT_GE(perPage, 2);
    std::vector<rt::Value> fields, heads;
    for (long i = 0; i <= perPage; ++i) {
        fields.push_back(i == 0 ? rt::Value("ITEMS->CODE") : rt::Value("ITEMS->NAME"));
        heads.push_back(rt::Value("Field " + std::to_string(i + 1)));
    }
    b->set("searchFld", arr(fields));
    b->set("searchHdr", arr(heads));
    std::vector<std::string> tabs;
    std::size_t onFirst = 0, onSecond = 0;
    auto drv = driveDialog({[&] {
                                auto d = activeDialog();
                                for (auto& t : d->get("TabPage").arr()->items) tabs.push_back(t.obj()->get("caption").str());
                                onFirst = d->pageItems(1).size();
                                onSecond = d->pageItems(2).size();
                                typeHere("a*");
                            },
                            [&] { ASSERT_TRUE(rt::ui::testing::screenshot(activeDialog().get(), uitest::outDir() + "/search_criteria_pages.png")); },
                            [&] { keyHere(key::Enter); }});
    rt::ui::testing::typeKey(b, key::F1 + 1);
    handled();
    drv->over = true;
    EXPECT_FALSE(drv->gaveUp);
    EXPECT_EQ(tabs, (std::vector<std::string>{"1", "2"}));
    EXPECT_EQ(onFirst, std::size_t(perPage));
    EXPECT_EQ(onSecond, 1u);
    ASSERT_TRUE(b->inSearch());
    EXPECT_EQ(listed(), (Codes{"AB01", "A001", "A002"}));  // by date, the empty one first
    // A dialog with pages neither reads nor writes the remembered values.
    EXPECT_TRUE(voska::searchBegEntry(b->get("iniEntry").isStr() ? b->get("iniEntry").str() : "").isNil());
}

TEST_F(SearchTest, TemporaryFilesAreNamedFromTheTableStem) {
    // A folder whose name holds the extension's letters.
    fs::path odd = data / "SWP.swp dir";
    fs::create_directories(odd);
    rt::memvarSet("DataPath", rt::Value(odd.string() + "/"));
    Outcome o = run({"ITEMS->CODE"}, {"A*"});
    ASSERT_GT(o.n, 0);
    rt::Value tmp = b->get("TmpFile");
    ASSERT_EQ(tmp.arr()->size(), 2u);
    std::string table = tmp.arr()->items[0].str(), index = tmp.arr()->items[1].str();
    EXPECT_EQ(index.substr(0, index.size() - 4), table.substr(0, table.size() - 4));
    EXPECT_TRUE(rt::fileExists(table));
    EXPECT_TRUE(rt::fileExists(index));
    EXPECT_EQ(b->get("CurAlias").str(), "TMP00001AUX");
    for (const auto& f : voska::tempTableFiles(table)) EXPECT_EQ(f.substr(0, f.size() - 4), table.substr(0, table.size() - 4));
}

// A host that names no folder for temporary tables: the result table goes
// to the account's own temporary folder, never to the current folder (which
// may be unwritable or shared with other accounts), and is erased with the
// result.
TEST_F(SearchTest, WithoutADataPathTheResultIsMadeInTheAccountsTemporaryFolder) {
    const fs::path tmpdir = data / "systmp";
    fs::create_directories(tmpdir);
    const testsupport::ScopedEnv tmp("TMPDIR", tmpdir.string());
    rt::AtScopeExit restore([&] { rt::memvarSet("DataPath", rt::Value(data.string() + "/")); });
    const std::string own = (tmpdir / ("qrfview-tmp-" + std::to_string(::getuid()))).string() + "/";
    for (const rt::Value& path : {rt::Value(), rt::Value(""), rt::Value("   ")}) {
        SCOPED_TRACE(path.isStr() ? "\"" + path.str() + "\"" : "NIL");
        rt::memvarSet("DataPath", path);
        Outcome o = run({"ITEMS->CODE"}, {"A*"});
        ASSERT_GT(o.n, 0);
        const std::string table = b->get("TmpFile").arr()->items[0].str();
        EXPECT_EQ(table.rfind(own, 0), 0u) << table;
        EXPECT_TRUE(rt::fileExists(table));
        EXPECT_EQ(fs::status(own).permissions() & fs::perms::all, fs::perms::owner_all);
        rt::ui::testing::typeKey(b, rt::ui::key::Alt + rt::ui::key::Virtual + 'X');
        handled();
        EXPECT_FALSE(b->inSearch());
        EXPECT_FALSE(rt::fileExists(table));
    }
}

// No result table could be made (the temporary folder is missing): the box
// said so, and no "Nothing found" follows as if the records had been
// searched; the browse stays on its own table, and searches again once the
// folder is there.
TEST_F(SearchTest, ASearchWithoutItsTemporaryTableSaysOnlyThatTheFileWasNotMade) {
    using namespace dlgtest;
    namespace key = rt::ui::key;
    voska::CLEARSEARCHBEGVAL();
    std::vector<std::string> boxes;
    auto prev = rt::ui::setMessageBoxHook([&](const rt::ui::MessageBoxRequest& r) {
        boxes.push_back(r.text);
        return rt::ui::mb::ResOk;
    });
    rt::AtScopeExit unhook([&] { rt::ui::setMessageBoxHook(prev); });
    rt::memvarSet("DataPath", rt::Value((data / "gone").string() + "/"));
    b->setInputFocus();
    handled();
    auto search = [&] {
        auto drv = driveDialog({[&] { typeHere("b*"); }, [&] { keyHere(key::Enter); }});
        rt::ui::testing::typeKey(b, key::F1 + 1);
        handled();
        drv->over = true;
        EXPECT_FALSE(drv->gaveUp);
    };
    search();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].rfind("Unable to create file:", 0), 0u) << boxes[0];
    EXPECT_FALSE(b->inSearch());
    EXPECT_EQ(title(), "Items");
    EXPECT_EQ(rt::currentAlias(), "ITEMS");
    EXPECT_TRUE(files().empty());

    rt::memvarSet("DataPath", rt::Value(data.string() + "/"));
    search();
    EXPECT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(b->inSearch());
    EXPECT_EQ(title(), "Items [found]");
}

TEST_F(SearchTest, FiltersMarkTheTitleOnceAndClearFilterGoesBackOneMask) {
    rt::Value origCols = arr({arr({1, 1}), arr({3, 2})});
    b->set("ColIndex", origCols);
    rt::Value cheap = rt::makeBlock([](rt::Args&) { return rt::Value(rt::currentArea()->getField(3).n() < 25); });
    rt::Value own = arr({arr({1, 1})});
    ASSERT_TRUE(sendTo(browseV, "SetFilter", {cheap, own, "A"}).isObject());
    rt::Value firstMask = b->get("TopBorder");
    EXPECT_EQ(rt::evalBlock(firstMask).str(), "A");
    ASSERT_TRUE(sendTo(browseV, "SetFilter", {cheap, arr({arr({3, 2})}), "B"}).isObject());
    EXPECT_EQ(rt::evalBlock(b->get("TopBorder")).str(), "B");
    EXPECT_EQ(title(), "Items [filter]");
    // The filter holds on the browse's table: B002 (30.00) and D003 (1000) are gone.
    std::vector<std::string> shown;
    rt::WorkArea* items = rt::areaByAlias("ITEMS");
    for (items->goTop(); !items->eof(); items->skip(1)) shown.push_back(std::string(rt::trimRight(items->getField(0).sv())));
    EXPECT_EQ(shown, (Codes{"A001", "A002", "AB01", "B001", "C001"}));

    sendTo(browseV, "clearFilter");
    EXPECT_EQ(title(), "Items");
    // The second mask noted the first: the range starts at "A" again.
    ASSERT_TRUE(b->get("TopBorder").isBlock());
    EXPECT_EQ(rt::evalBlock(b->get("TopBorder")).str(), "A");
    EXPECT_TRUE(rt::valueEqual(rt::Value(b->get("ColIndex")).arr()->items[1].arr()->items[0], rt::Value(3), true));
    EXPECT_EQ(rt::Value(b->get("ColIndex")).arr()->size(), 2u);
    EXPECT_EQ(items->filterBlock(), nullptr);
    // A new mask after clearFilter notes the range then in force.
    sendTo(browseV, "SetFilter", {cheap, rt::Value(), "C"});
    sendTo(browseV, "clearFilter");
    EXPECT_EQ(rt::evalBlock(b->get("TopBorder")).str(), "A");
    // Without a mask the range stays as it was, through the filter and after.
    sendTo(browseV, "SetFilter", {cheap});
    EXPECT_EQ(rt::evalBlock(b->get("TopBorder")).str(), "A");
    sendTo(browseV, "clearFilter");
    EXPECT_EQ(rt::evalBlock(b->get("TopBorder")).str(), "A");

    // No filter while a result is shown.
    ASSERT_GT(run({"ITEMS->CODE"}, {"B*"}).n, 0);
    EXPECT_TRUE(sendTo(browseV, "SetFilter", {cheap}).isNil());
    EXPECT_EQ(title(), "Items");
}

TEST_F(SearchTest, BackButtonLeavesTheResultAndErasesItsFiles) {
    rt::areaByAlias("ITEMS")->setOrder(2);
    b->set("IndexOrd", rt::Value(2));
    Outcome o = run({"ITEMS->NAME"}, {"*o*"});
    ASSERT_GT(o.n, 0);
    voska::setTitleMark(dlg, "TITLE_FIND", true);
    sendTo(browseV, "reDraw");
    handled();
    EXPECT_EQ(b->shownCell(1, 1).substr(0, 4), o.codes[0]);
    ASSERT_TRUE(rt::ui::testing::screenshot(rt::ui::partOf(dlg), uitest::outDir() + "/search_result.png"));
    EXPECT_EQ(files().size(), 2u);
    clickButton(2);  // back
    EXPECT_FALSE(b->inSearch());
    EXPECT_EQ(title(), "Items");
    EXPECT_TRUE(files().empty());
    EXPECT_EQ(rt::areaByAlias("ITEMS")->orderNo(), 2);
    EXPECT_EQ(rt::Value(b->get("TmpFile")).arr()->size(), 0u);
    EXPECT_EQ(b->get("CurAlias").str(), "ITEMS");
    EXPECT_EQ(b->shownCell(1, 1).substr(0, 4), "AB01");  // by date: the empty date first
}


// Alt+P on the browse, Enter in the printer settings dialog: the texts the
// print drew on a recording printer.
std::string printedByAltP(const rt::Value& dlg, WBrowse* b) {
    auto dev = std::make_shared<rt::ui::RecordingDevice>(254);
    rt::ui::setPrinterSeam(rt::ui::PrinterSeam{{"Office"}, [dev](const std::string&) { return dev; }});
    b->setInputFocus();
    // The printer settings dialog comes first, with the focus on OK: Enter
    // goes in once the focus is in that dialog, however long it takes to open.
    rt::ui::Part* browseWindow = rt::ui::partOf(dlg)->topLevel();
    auto inTheDialog = [browseWindow] {
        rt::ui::Part* f = rt::ui::partOf(rt::ui::appFocus());
        return f && f->topLevel() != browseWindow;
    };
    auto printer = uitest::driveModal(inTheDialog, {[] { dlgtest::keyHere(rt::ui::key::Enter); }}, [] {
        dlgtest::keyHere(rt::ui::key::Esc);
        rt::ui::wakeAppEvent();
    });
    // The key is queued: the dialog opens, and the print runs, once the loop
    // serves it.
    rt::ui::testing::typeKey(b, rt::ui::key::Alt + rt::ui::key::Virtual + 'P');
    EXPECT_TRUE(uitest::waitFor([&] { return printer->gaveUp || (printer->done == 1 && uitest::idle()); }, 60000));
    printer->over = true;
    EXPECT_FALSE(printer->gaveUp);
    rt::ui::setPrinterSeam(std::nullopt);
    std::string drawn;
    for (auto& l : dev->log)
        if (l.rfind("string ", 0) == 0) drawn += l + "\n";
    return drawn;
}

TEST_F(SearchTest, AltPPrintsTheResultWithItsTotals) {
    rt::publicCreate("StdPrnFntSize", rt::Value(8));
    b->set("searchTotal", arr({4}));
    b->set("Footer", arr({"", "", "", "Total"}));
    b->initTotal();
    Outcome o = run({"ITEMS->CODE"}, {"b*"});
    ASSERT_EQ(o.codes, (Codes{"B001", "B002"}));
    b->set("totalVisible", rt::Value(true));
    rt::ui::testing::resizeByUser(rt::ui::partOf(dlg), {720, 360});
    sendTo(browseV, "reDraw");
    b->showTotal(true);
    handled();
    ASSERT_TRUE(rt::ui::testing::screenshot(rt::ui::partOf(dlg), uitest::outDir() + "/search_totals.png"));
    std::string drawn = printedByAltP(dlg, b);
    EXPECT_NE(drawn.find("B001"), std::string::npos) << drawn;
    EXPECT_NE(drawn.find("B002"), std::string::npos);
    EXPECT_EQ(drawn.find("A001"), std::string::npos);  // only the result is printed
    EXPECT_NE(drawn.find("40.00"), std::string::npos) << drawn;  // the total of AMOUNT
    EXPECT_TRUE(b->inSearch());
}


TEST_F(SearchTest, SearchFieldsCaptionsAndStartingValues) {
    // From the columns: searchException leaves a column out and the later
    // fields keep their own headings.
    b->set("Fields", arr({"CODE", rt::Value(), "NAME", "DATE", "AMOUNT"}));
    b->set("Header", arr({"Co|de", arr({" Item ", " name "}), "Date", "\x95" "Amount"}));
    b->set("searchException", arr({3}));
    voska::SearchFields f = voska::searchFields(browseV);
    ASSERT_EQ(f.list.arr()->size(), 3u);
    EXPECT_EQ(f.list.arr()->items[1].str(), "DATE");
    std::vector<std::string> caps;
    for (auto& c : f.captions.arr()->items) caps.push_back(voska::searchCaption(c));
    EXPECT_EQ(caps, (std::vector<std::string>{"Co de", "Date", "Amount"}));
    EXPECT_EQ(voska::searchCaption(arr({" Item ", " name "})), "Item name");

    // The forms of an element and the value each starts with, on the empty
    // record; the browse's table keeps its record.
    rt::WorkArea* items = rt::areaByAlias("ITEMS");
    items->goTo(3);
    rt::Value list = rt::makeBlock([](rt::Args&) { return rt::Value(); });
    rt::Value sle = rt::newObject("XbpSLE", {rt::ui::appDesktop()});
    sle.obj()->set("dataLink", rt::makeBlock([](rt::Args&) { return rt::Value::num(0, 2); }));
    rt::Value codeBlock = rt::makeBlock([](rt::Args&) { return rt::areaByAlias("ITEMS")->getField(0); });
    rt::Value elements = arr({
        "ITEMS->CODE",
        codeBlock,
        sle,
        arr({codeBlock, list, rt::Value(), "PAYS"}),
        arr({"ITEMS->DATE", list}),
        arr({"ITEMS->NAME", list, "abc"}),
        arr({"ITEMS->NAME", rt::Value(), "start"}),
    });
    auto [values, blocks] = voska::searchStartValues(browseV, elements);
    EXPECT_EQ(items->recNo(), 3u);
    const auto& v = values.arr()->items;
    EXPECT_EQ(v[0].str(), std::string(10, ' '));
    EXPECT_EQ(v[1].str(), std::string(10, ' '));
    EXPECT_TRUE(v[2].isNum());
    EXPECT_EQ(v[3].str(), std::string(10, ' '));
    EXPECT_TRUE(v[4].isDate() && v[4].day() == 0);
    EXPECT_EQ(v[5].str(), "abc");
    EXPECT_EQ(v[6].str(), "start");
    const auto& lb = blocks.arr()->items;
    EXPECT_TRUE(lb[0].isNil() && lb[1].isNil() && lb[2].isNil() && lb[6].isNil());
    EXPECT_TRUE(lb[3].isBlock() && lb[4].isBlock() && lb[5].isBlock());
}

TEST_F(SearchTest, RememberedValuesAreSharedByEntryUntilCleared) {
    voska::CLEARSEARCHBEGVAL();
    rt::Value blocks1 = arr({rt::Value(), rt::makeBlock([](rt::Args&) { return rt::Value(1); })});
    voska::rememberSearchValues("Win~ITEMS", arr({"A*", rt::Value(5)}), blocks1);
    voska::rememberSearchValues("Win~ITEMS", arr({"B*", rt::Value(6)}), arr({rt::Value(), rt::Value()}));
    rt::Value e = voska::searchBegEntry("Win~ITEMS");
    ASSERT_TRUE(e.isArray());
    EXPECT_EQ(e.arr()->items[1].arr()->items[0].str(), "B*");  // the values of the last time
    EXPECT_TRUE(e.arr()->items[2].arr()->items[1].isBlock());  // the list blocks of the first
    EXPECT_TRUE(voska::searchBegEntry("Win~OTHER").isNil());
    voska::CLEARSEARCHBEGVAL();
    EXPECT_TRUE(voska::searchBegEntry("Win~ITEMS").isNil());
}

TEST_F(SearchTest, ClosingTheWindowOnAResultClosesItAndErasesItsFiles) {
    Outcome o = run({"ITEMS->CODE"}, {"B*"});
    ASSERT_GT(o.n, 0);
    ASSERT_TRUE(b->inSearch());
    const std::string result = b->get("CurAlias").str();
    ASSERT_EQ(files().size(), 2u);  // the result's table and index
    rt::ui::testing::closeByUser(rt::ui::partOf(dlg));
    handled();
    EXPECT_EQ(rt::areaNoOfAlias(result), 0);
    EXPECT_TRUE(files().empty());
    EXPECT_NE(rt::areaByAlias("ITEMS"), nullptr);
}

}  // namespace

// The user sorts by a column, searches, and closes the window on the result:
// the next window over the table comes back in the order the user chose.
TEST_F(SearchTest, AWindowClosedOnAResultKeepsTheUsersSortForTheNextStart) {
    using namespace dlgtest;
    namespace key = rt::ui::key;
    voska::CLEARSEARCHBEGVAL();
    sendTo(dlg, "destroy");
    handled();
    auto openWindow = [&] {
        rt::selectAreaNo(rt::areaNoOfAlias("ITEMS"));
        dlg = rt::newObject("WBDialog", {rt::ui::appDesktop(), rt::Value("Items"), rt::Value("SrchSort")});
        rt::ui::partOf(dlg)->setSize({560, 360});
        browseV = rt::newObject(WBrowse::classDesc(), {dlg, arr({"CODE", "NAME", "DATE", "AMOUNT"}),
                                                      arr({"Code", "Name", "Date", "Amount"})});
        b = dynamic_cast<WBrowse*>(browseV.obj());
        b->set("ColIndex", arr({arr({1, 1}), arr({3, 2})}));
        sendTo(browseV, "create");
        sendTo(dlg, "show");
        b->setInputFocus();
        handled();
    };
    openWindow();
    ASSERT_EQ(b->get("CurInd").asInt(), 1);
    auto head = b->headingRect(3);
    rt::ui::testing::doubleClick(b, {head.x + head.w / 2, head.y + head.h / 2});
    handled();
    ASSERT_EQ(b->get("CurInd").asInt(), 2);
    auto drv = driveDialog({[&] { typeHere("b*"); }, [&] { keyHere(key::Enter); }});
    rt::ui::testing::typeKey(b, key::F1 + 1);
    handled();
    drv->over = true;
    ASSERT_TRUE(b->inSearch());
    rt::ui::testing::closeByUser(rt::ui::partOf(dlg));
    handled();
    ASSERT_TRUE(rt::ui::partOf(dlg)->wasDestroyed());
    voska::iniCacheClear();
    rt::Value stored = voska::READINIENTRY(rt::Value("SrchSort~WBDialog~ITEMS~ORD"), rt::Value("Windows"),
                                           rt::Value((searchDir() / "USERS.INI").string()));
    EXPECT_EQ(stored.isStr() ? stored.str() : std::string("(none)"), "2");
    rt::areaByAlias("ITEMS")->setOrder(1);
    openWindow();
    EXPECT_EQ(b->get("CurInd").asInt(), 2);
    EXPECT_EQ(rt::areaByAlias("ITEMS")->orderNo(), 2);
}

// A search in a filtered browse lists only the records the filter lets
// through: the criteria dialog takes the focus, which lifts the browse's
// filter until the focus comes back, and the search read the whole table.
TEST_F(SearchTest, ASearchInAFilteredBrowseFindsOnlyWhatTheFilterShows) {
    using namespace dlgtest;
    namespace key = rt::ui::key;
    voska::CLEARSEARCHBEGVAL();
    b->setInputFocus();
    handled();
    sendTo(browseV, "SetFilter", {rt::compileBlock("{|| LEFT(CODE, 1) == \"A\" }")});
    handled();
    auto codes = [&] {
        Codes out;
        for (int r = 1; r <= b->shownRows(); ++r) out.push_back(b->shownCell(r, 1).substr(0, 4));
        return out;
    };
    ASSERT_EQ(codes(), (Codes{"A001", "A002", "AB01"}));
    struct Case {
        const char* typed;  // into the code field; "" confirms the empty form
        Codes found;        // empty: nothing found
    };
    const Case cases[] = {
        {"", {"AB01", "A001", "A002"}},  // every record the browse shows
        {"b*", {}},                      // a seek into records the filter hides
        {"*1", {"AB01", "A001"}},        // a test of every record
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        voska::CLEARSEARCHBEGVAL();
        if (c.found.empty()) rt::ui::testing::answerNextBox(300);
        auto drv = driveDialog({[&] { typeHere(c.typed); }, [&] { keyHere(key::Enter); }});
        rt::ui::testing::typeKey(b, key::F1 + 1);
        handled();
        drv->over = true;
        EXPECT_FALSE(drv->gaveUp);
        if (c.found.empty()) {
            EXPECT_FALSE(b->inSearch());
        } else {
            ASSERT_TRUE(b->inSearch());
            EXPECT_EQ(codes(), c.found);
            rt::ui::testing::typeKey(b, key::Alt + key::Virtual + 'X');
            handled();
        }
        // Back on the browse's own table, the filter is still in force.
        EXPECT_EQ(codes(), (Codes{"A001", "A002", "AB01"}));
    }
}

// Alt+P in a filtered browse prints the records the browse shows: the
// printer dialog takes the focus, which lifts the browse's filter, and the
// whole table was printed.
TEST_F(SearchTest, AltPInAFilteredBrowsePrintsOnlyWhatTheFilterShows) {
    rt::publicCreate("StdPrnFntSize", rt::Value(8));
    b->setInputFocus();
    handled();
    sendTo(browseV, "SetFilter", {rt::compileBlock("{|| LEFT(CODE, 1) == \"B\" }")});
    handled();
    std::string drawn = printedByAltP(dlg, b);
    for (const char* shown : {"B001", "B002"}) EXPECT_NE(drawn.find(shown), std::string::npos) << shown << drawn;
    for (const char* hidden : {"A001", "A002", "AB01", "C001", "D003"})
        EXPECT_EQ(drawn.find(hidden), std::string::npos) << hidden << drawn;
}
