// Table opening: names, creation with the ANSI mark and tags, the side-file
// import, refusals by a second process, redirection and the pack hook.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "library/base/convert.h"
#include "library/base/dbopen.h"
#include "runtime/core/memvar.h"
#include "runtime/core/settings.h"
#include "runtime/ui/msgbox.h"
#include "tables_testutil.h"
#include "tests/support/kill_point.h"

using tabletest::Boxes;
using tabletest::OtherProcess;
using tabletest::row;
using voska::BoxCall;
using voska::DbOpenArgs;

namespace {

rt::Value ordersStructure() {
    return rt::makeArray({row("CODE", "C", 6), row("NAME", "C", 20), row("NOTE", "M", 10)});
}

int byteAt(const std::string& file, std::size_t off) {
    std::string b = basetest::readBytes(file);
    return off < b.size() ? static_cast<unsigned char>(b[off]) : -1;
}

// Tag names, sorted: the index file decides the order of its tags.
std::vector<std::string> tagNames(rt::WorkArea* w) {
    std::vector<std::string> r;
    for (int n = 1; n <= w->orderCount(); ++n) r.push_back(w->order(n)->name());
    std::sort(r.begin(), r.end());
    return r;
}

}  // namespace

TEST(TableNames, ExtensionDecidesNeverTheFolder) {
    struct Case {
        const char* file;
        const char* table;
        const char* index;
    } cases[] = {
        {"ORDERS", "ORDERS.dbf", "ORDERS.cdx"},
        {"orders.DBF", "orders.DBF", "orders.cdx"},
        {"C:\\TEMP\\TMP00001.SWP", "C:\\TEMP\\TMP00001.SWP", "C:\\TEMP\\TMP00001.cdx"},
        {"C:\\DATA\\SETUP.cfg", "C:\\DATA\\SETUP.cfg", "C:\\DATA\\SETUP.cdx"},
        {"ORDERS.TMP", "ORDERS.TMP.dbf", "ORDERS.TMP.cdx"},
        // A folder named like an extension changes nothing.
        {"C:\\DBFILES\\ORDERS.dat", "C:\\DBFILES\\ORDERS.dat.dbf", "C:\\DBFILES\\ORDERS.dat.cdx"},
        {"C:\\DBFILES\\ORDERS", "C:\\DBFILES\\ORDERS.dbf", "C:\\DBFILES\\ORDERS.cdx"},
        {"/data/v1.dbf/MYDBF", "/data/v1.dbf/MYDBF.dbf", "/data/v1.dbf/MYDBF.cdx"},
    };
    for (auto& c : cases) {
        voska::TableNames n = voska::tableNames(c.file);
        EXPECT_EQ(n.table, c.table) << c.file;
        EXPECT_EQ(n.index, c.index) << c.file;
    }
    EXPECT_EQ(voska::sideNames("C:\\DATA\\ORDERS.dbf").table, "C:\\DATA\\ORDERS.add.dbf");
    EXPECT_EQ(voska::sideNames("C:\\DATA\\ORDERS.dbf").memo, "C:\\DATA\\ORDERS.add.fpt");
    EXPECT_EQ(voska::sideNames("C:\\MY.DATA\\ORDERS.dbf").table, "C:\\MY.DATA\\ORDERS.add.dbf");
    EXPECT_EQ(voska::sideNames("/d/TMP00001.SWP").table, "/d/TMP00001.add.SWP");
}

class DbOpen : public tabletest::TablesTest {};

TEST_F(DbOpen, EmptyNameIsFalseAndTouchesNothing) {
    DbOpenArgs a;
    a.file = rt::Value("   ");
    EXPECT_FALSE(voska::DBOPEN(a));
    a.file = rt::Value();
    EXPECT_FALSE(voska::DBOPEN(a));
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
    EXPECT_EQ(rt::currentArea(), nullptr);
}

TEST_F(DbOpen, CreatesAMissingTableWithTheAnsiMarkAndItsTags) {
    ASSERT_TRUE(haveIndexes()) << "the index engine is always linked in";
    Boxes boxes;
    std::string file = dir.file("ORDERS");
    DbOpenArgs a;
    a.file = rt::Value(file);
    a.structure = ordersStructure();
    a.index = rt::makeArray({"NAME", "NOSUCHFIELD", "CODE"});
    auto t0 = std::chrono::steady_clock::now();
    ASSERT_TRUE(voska::DBOPEN(a));
    double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_GE(waited, 0.9);  // ten pauses for a table that might still come

    EXPECT_EQ(byteAt(file + ".dbf", 29), 201);
    EXPECT_TRUE(basetest::exists(file + ".fpt"));
    EXPECT_TRUE(basetest::exists(file + ".cdx"));
    rt::WorkArea* w = rt::currentArea();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->alias(), "ORDERS");
    EXPECT_TRUE(w->shared());
    EXPECT_EQ(tagNames(w), (std::vector<std::string>{"IND1", "IND3"}));
    // The order of the first key controls, though its tag is called IND1.
    ASSERT_NE(w->controllingOrder(), nullptr);
    EXPECT_EQ(w->controllingOrder()->keyExpr(), "NAME");
    ASSERT_EQ(boxes.calls.size(), 2u);
    EXPECT_EQ(boxes.calls[0].kind, BoxCall::Notice);
    EXPECT_EQ(boxes.calls[0].text, "Opening: " + file + ".dbf");
    EXPECT_EQ(boxes.calls[1].kind, BoxCall::NoticeEnd);
    EXPECT_FALSE(voska::DBNEEDANSICONVERT(file + ".dbf"));
    EXPECT_FALSE(voska::DBXBASEFOX(file + ".dbf"));
}

// The index DBOPEN builds is the table's structural one, marked so in the
// table's header: a plain open (here, or by another program, which then keeps
// it up to date) opens it with the table.
TEST_F(DbOpen, TheIndexItBuildsOpensWithTheTable) {
    for (const char* name : {"PLAIN", "UPPER.DBF"}) {
        SCOPED_TRACE(name);
        const std::string file = dir.file(name);
        DbOpenArgs a;
        a.file = rt::Value(file);
        a.isNew = rt::Value(true);
        a.structure = ordersStructure();
        a.index = rt::makeArray({"NAME", "CODE"});
        a.shared = rt::Value(false);
        ASSERT_TRUE(voska::DBOPEN(a));
        const std::string table = rt::currentArea()->table().path();
        rt::closeAll();
        EXPECT_EQ(byteAt(table, 28) & 1, 1);
        rt::WorkArea* w = rt::useArea(0, table, "AGAIN", true, true);
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(tagNames(w), (std::vector<std::string>{"IND1", "IND2"}));
        rt::closeAll();
    }
}

// A build that fails part way (a key that fails on a later record) leaves no
// index: the next open builds every order again, the mended key too, instead
// of opening the orders built so far as if they were all.
TEST_F(DbOpen, AnIndexWhoseBuildFailsIsNotLeftHalfBuilt) {
    const std::string file = dir.file("stock");
    const rt::Value structure = rt::makeArray({row("NAME", "C", 10), row("QTY", "N", 3)});
    makeTable(file, "STOCK", structure, {{"Apples", 4}, {"Pears", 0}});
    rt::closeAll();
    Boxes boxes;
    DbOpenArgs a;
    a.file = rt::Value(file);
    a.structure = structure;
    a.index = rt::makeArray({"NAME", "STR(100 / QTY)"});
    EXPECT_ANY_THROW(voska::DBOPEN(a));
    EXPECT_FALSE(basetest::exists(file + ".cdx"));
    EXPECT_EQ(rt::currentArea(), nullptr);

    a.index = rt::makeArray({"NAME", "STR(QTY)"});
    ASSERT_TRUE(voska::DBOPEN(a));
    EXPECT_EQ(tagNames(rt::currentArea()), (std::vector<std::string>{"IND1", "IND2"}));
}

TEST_F(DbOpen, NewTablesConditionsAndTagNames) {
    ASSERT_TRUE(haveIndexes()) << "the index engine is always linked in";
    Boxes boxes;
    std::string file = dir.file("codes");
    makeTable(file, "CODES", ordersStructure(), {{"A1", "Anna"}, {"B2", "Berta"}, {"C3", "Cilda"}});
    rt::closeAll();

    // xNew .F.: created anew, no notice, read-only kept.
    DbOpenArgs a;
    a.file = rt::Value(file);
    a.structure = ordersStructure();
    a.index = rt::makeArray({"NAME", "CODE"});
    a.forCond = rt::makeArray({"CODE > 'B'"});
    a.tags = rt::makeArray({"BYNAME", "BYCODE"});
    a.isNew = rt::Value(false);
    a.readOnly = rt::Value(true);
    ASSERT_TRUE(voska::DBOPEN(a));
    rt::WorkArea* w = rt::currentArea();
    EXPECT_TRUE(w->readOnly());
    EXPECT_EQ(w->lastRec(), 0u);
    EXPECT_EQ(tagNames(w), (std::vector<std::string>{"BYCODE", "BYNAME"}));
    for (int n = 1; n <= 2; ++n) EXPECT_EQ(w->order(n)->forExpr(), "CODE > 'B'");
    EXPECT_EQ(w->controllingOrder()->name(), "BYNAME");
    EXPECT_TRUE(boxes.calls.empty());
    rt::closeAll();

    // Single form: one unique order named after its key.
    a = {};
    a.file = rt::Value(file);
    a.structure = ordersStructure();
    a.index = rt::Value("CODE");
    a.isNew = rt::Value(true);
    a.readOnly = rt::Value(true);  // a new table is never read-only
    ASSERT_TRUE(voska::DBOPEN(a));
    w = rt::currentArea();
    EXPECT_FALSE(w->readOnly());
    ASSERT_EQ(w->orderCount(), 1);
    EXPECT_EQ(w->order(1)->name(), "CODE");
    EXPECT_TRUE(w->order(1)->unique());
}

// Order n of a table opened with a key list is the n-th key of the list,
// whatever the tags are called (numbered by name, CITY came first, and
// IND10 before IND2), after the table is opened again and after its index
// is rebuilt; the first key's order is the controlling one.
TEST_F(DbOpen, OrdersAreNumberedAsTheKeysAreListed) {
    const rt::Value structure =
        rt::makeArray({row("CODE", "C", 6), row("NAME", "C", 20), row("CITY", "C", 12)});
    std::vector<std::string> eleven;
    for (int i = 0; i < 11; ++i) eleven.push_back(i % 2 ? "NAME" : "CODE+STR(" + std::to_string(i) + ")");
    const struct {
        std::vector<std::string> keys;
        std::vector<std::string> tags;
    } cases[] = {
        {{"CODE", "UPPER(NAME)", "CITY"}, {"CODE", "NAME", "CITY"}},
        {{"CITY", "CODE", "NAME"}, {"ZCITY", "ACODE", "MNAME"}},
        {eleven, {}},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keys.front());
        const std::string file = dir.file("keys" + std::to_string(++n));
        DbOpenArgs a;
        a.file = rt::Value(file);
        a.alias = rt::Value("KEYS");
        a.structure = structure;
        rt::Value keys = rt::makeArray(), tags = rt::makeArray();
        for (const auto& k : c.keys) keys.arr()->push(rt::Value(k));
        for (const auto& t : c.tags) tags.arr()->push(rt::Value(t));
        a.index = keys;
        if (!c.tags.empty()) a.tags = tags;
        a.shared = rt::Value(false);
        for (int open = 1; open <= 3; ++open) {
            SCOPED_TRACE(open);
            ASSERT_TRUE(voska::DBOPEN(a));
            rt::WorkArea* w = rt::currentArea();
            if (open == 3) rt::callFunction("OrdListRebuild", {});
            ASSERT_EQ(w->orderCount(), int(c.keys.size()));
            for (int i = 1; i <= w->orderCount(); ++i) EXPECT_EQ(w->order(i)->keyExpr(), c.keys[std::size_t(i - 1)]) << i;
            if (open < 3) {
                EXPECT_EQ(w->controllingOrder(), w->order(1));
            }
            rt::closeAll();
        }
    }
}

TEST_F(DbOpen, ImportsTheSideFileWithMemosInANewArea) {
    ASSERT_TRUE(haveIndexes()) << "the index engine is always linked in";
    std::string file = dir.file("ORDERS");
    makeTable(file, "ORDERS", ordersStructure(), {{"B1", "Berta", "old note"}}, rt::makeArray({"CODE"}));
    rt::closeAll();
    // The side file has a field the table lacks and lacks none of its own.
    rt::Value sideStruct = rt::makeArray({row("EXTRA", "N", 5), row("NOTE", "M", 10), row("CODE", "C", 6), row("NAME", "C", 20)});
    makeTable(dir.file("ORDERS.add"), "SIDE", sideStruct,
              {{7, "first waiting note\r\nline two", "A1", "Anna"}, {8, "second \xE2 note", "C1", "Cilda"}});
    rt::closeAll();
    ASSERT_TRUE(basetest::exists(dir.file("ORDERS.add.dbf")));
    ASSERT_TRUE(basetest::exists(dir.file("ORDERS.add.fpt")));

    // The caller's own table stays open and selected in its area.
    makeTable(dir.file("keep"), "KEEP", rt::makeArray({row("X", "C", 1)}), {{"x"}});
    int keepArea = rt::currentAreaNo();

    Boxes boxes;
    DbOpenArgs a;
    a.file = rt::Value(file);
    a.structure = ordersStructure();
    a.index = rt::makeArray({"CODE"});
    ASSERT_TRUE(voska::DBOPEN(a));
    EXPECT_NE(rt::areaByAlias("KEEP"), nullptr);
    EXPECT_EQ(rt::areaByAlias("KEEP")->number(), keepArea);
    EXPECT_FALSE(basetest::exists(dir.file("ORDERS.add.dbf")));
    EXPECT_FALSE(basetest::exists(dir.file("ORDERS.add.fpt")));
    EXPECT_TRUE(boxes.calls.empty());

    rt::WorkArea* w = rt::currentArea();
    EXPECT_EQ(w->lastRec(), 3u);
    std::vector<std::string> codes, notes;
    for (w->goTop(); !w->eof(); w->skip(1)) {
        codes.push_back(w->getField(0).str());
        notes.push_back(w->getField(2).str());
    }
    EXPECT_EQ(codes, (std::vector<std::string>{"A1    ", "B1    ", "C1    "}));
    EXPECT_EQ(notes, (std::vector<std::string>{"first waiting note\r\nline two", "old note", "second \xE2 note"}));
    EXPECT_TRUE(w->seek(rt::Value("C1"), false));
}

TEST_F(DbOpen, SideFileOfATableOpenElsewhereWaitsForTheNextOpen) {
    std::string file = dir.file("ORDERS");
    makeTable(file, "ORDERS", ordersStructure(), {{"B1", "Berta"}});
    rt::closeAll();
    makeTable(dir.file("ORDERS.add"), "SIDE", ordersStructure(), {{"A1", "Anna", "note"}});
    rt::closeAll();

    OtherProcess other([&] { return rt::useArea(0, file + ".dbf", "OTHER", true, false) != nullptr; });
    ASSERT_EQ(other.ready(), 'y');
    Boxes boxes;
    DbOpenArgs a;
    a.file = rt::Value(file);
    a.structure = ordersStructure();
    ASSERT_TRUE(voska::DBOPEN(a));
    ASSERT_EQ(boxes.texts(BoxCall::Simple).size(), 1u);
    EXPECT_EQ(boxes.texts(BoxCall::Simple)[0], dir.file("ORDERS.add.dbf") + ": Import failed");
    EXPECT_TRUE(basetest::exists(dir.file("ORDERS.add.dbf")));
    EXPECT_EQ(rt::currentArea()->lastRec(), 1u);
    other.release();

    rt::closeAll();
    boxes.calls.clear();
    ASSERT_TRUE(voska::DBOPEN(a));
    EXPECT_TRUE(boxes.calls.empty());
    EXPECT_EQ(rt::currentArea()->lastRec(), 2u);
    EXPECT_FALSE(basetest::exists(dir.file("ORDERS.add.dbf")));
}

TEST_F(DbOpen, SideFileStillBeingWrittenIsLeftForLater) {
    std::string file = dir.file("ORDERS");
    makeTable(file, "ORDERS", ordersStructure(), {{"B1", "Berta"}});
    rt::closeAll();
    makeTable(dir.file("ORDERS.add"), "SIDE", ordersStructure(), {{"A1", "Anna", "note"}});
    rt::closeAll();
    // A writer has the side file open: nothing of it is imported or erased.
    OtherProcess writer([&] { return rt::useArea(0, dir.file("ORDERS.add.dbf"), "WRITER", true, false) != nullptr; });
    ASSERT_EQ(writer.ready(), 'y');
    Boxes boxes;
    DbOpenArgs a;
    a.file = rt::Value(file);
    ASSERT_TRUE(voska::DBOPEN(a));
    EXPECT_EQ(boxes.texts(BoxCall::Simple), (std::vector<std::string>{dir.file("ORDERS.add.dbf") + ": Import failed"}));
    EXPECT_EQ(rt::currentArea()->lastRec(), 1u);
    EXPECT_TRUE(basetest::exists(dir.file("ORDERS.add.dbf")));
    EXPECT_TRUE(basetest::exists(dir.file("ORDERS.add.fpt")));
}

// A build of the table's index killed at any write or at its rename leaves
// no index or the whole of it: the next open has every order, each with
// every record, and nothing of the killed build is left beside the table.
TEST_F(DbOpen, AnIndexBuildKilledPartWayLeavesNoPartOfIt) {
    const rt::Value structure = rt::makeArray({row("NAME", "C", 10), row("QTY", "N", 5)});
    std::vector<std::vector<rt::Value>> rows;
    for (int i = 0; i < 300; ++i) rows.push_back({"N" + std::to_string(299 - i), i});
    const std::string file = dir.file("STOCK");
    DbOpenArgs a;
    a.file = rt::Value(file);
    a.structure = structure;
    a.index = rt::makeArray({"NAME", "QTY", "STR(QTY) + NAME"});
    int killedAt = 0;
    for (int k = 1;; ++k) {
        SCOPED_TRACE(k);
        makeTable(file, "STOCK", structure, rows);
        rt::closeAll();
        std::filesystem::remove(file + ".cdx");
        int writes = 0;
        int status = testsupport::runKilledWhen([&](const rt::WriteRequest&) { return ++writes == k; }, [&] { voska::DBOPEN(a); });
        if (!testsupport::killedBySignal(status)) {
            ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
            break;
        }
        killedAt = k;
        ASSERT_TRUE(voska::DBOPEN(a));
        rt::WorkArea* w = rt::currentArea();
        ASSERT_EQ(tagNames(w), (std::vector<std::string>{"IND1", "IND2", "IND3"}));
        for (int n = 1; n <= 3; ++n) {
            w->setOrder(n);
            int keys = 0;
            for (w->goTop(); !w->eof(); w->skip(1)) ++keys;
            EXPECT_EQ(keys, 300) << n;
        }
        rt::closeAll();
        EXPECT_TRUE(rt::listDirectory(file + ".cdx.*").empty());
    }
    EXPECT_GT(killedAt, 3);
}

// An import killed part way, its side file already taken out of the way,
// none or a first batch of its records in the table: the next open adds the
// rest, each waiting record once, with its memo, and no side file is left.
TEST_F(DbOpen, ImportKilledPartWayIsFinishedByTheNextOpen) {
    ASSERT_TRUE(haveIndexes()) << "the index engine is always linked in";
    rt::Value st = rt::makeArray({row("CODE", "C", 6), row("NAME", "C", 200), row("NOTE", "M", 10)});
    // More than the table engine gathers before it writes a batch of records.
    const int waiting = 3000;
    std::vector<std::vector<rt::Value>> rows;
    std::vector<std::string> want;
    for (int i = 0; i < waiting; ++i) {
        char code[8];
        std::snprintf(code, sizeof code, "A%05d", i);
        rows.push_back({code, "waiting", "note " + std::to_string(i)});
        want.push_back(code);
    }
    want.push_back("B00000");
    std::string file = dir.file("ORDERS");
    DbOpenArgs a;
    a.file = rt::Value(file);
    a.structure = st;
    a.index = rt::makeArray({"CODE"});
    // Killed before the first, or before the second, batch of records is written.
    for (int batch : {1, 2}) {
        SCOPED_TRACE(batch);
        makeTable(file, "ORDERS", st, {{"B00000", "Berta", "kept"}}, rt::makeArray({"CODE"}));
        rt::closeAll();
        makeTable(dir.file("ORDERS.add"), "SIDE", st, rows);
        rt::closeAll();
        int batches = 0;
        int status = testsupport::runKilledWhen([&](const rt::WriteRequest& r) { return r.bytes >= 100000 && ++batches == batch; },
                                                [&] { voska::DBOPEN(a); });
        ASSERT_TRUE(testsupport::killedBySignal(status)) << status;

        Boxes boxes;
        ASSERT_TRUE(voska::DBOPEN(a));
        EXPECT_TRUE(boxes.calls.empty());
        rt::WorkArea* w = rt::currentArea();
        EXPECT_EQ(w->lastRec(), std::uint32_t(waiting + 1));
        std::vector<std::string> codes;
        for (w->goTop(); !w->eof(); w->skip(1)) codes.push_back(w->getField(0).str());
        EXPECT_EQ(codes, want);
        for (int i : {0, waiting - 1}) {
            ASSERT_TRUE(w->seek(rt::Value(want[std::size_t(i)]), false));
            EXPECT_EQ(w->getField(2).str(), "note " + std::to_string(i));
        }
        EXPECT_TRUE(rt::listDirectory(dir.file("ORDERS.add*")).empty());
        rt::closeAll();
        for (const char* ext : {".dbf", ".fpt", ".cdx"}) std::filesystem::remove(file + ext);
    }
}

// A side file another program wrote with a field of the table's name but
// another kind: nothing of it is added (no record twice at the next open),
// it stays for the user to mend, and the table opens.
TEST_F(DbOpen, SideFileOfAnotherStructureIsLeftWhole) {
    std::string file = dir.file("ORDERS");
    makeTable(file, "ORDERS", ordersStructure(), {{"B1", "Berta"}});
    rt::closeAll();
    rt::Value sideStruct = rt::makeArray({row("CODE", "C", 6), row("NAME", "N", 5)});
    makeTable(dir.file("ORDERS.add"), "SIDE", sideStruct, {{"A1", 1}, {"A2", 2}});
    rt::closeAll();
    Boxes boxes;
    DbOpenArgs a;
    a.file = rt::Value(file);
    for (int open = 0; open < 2; ++open) {
        SCOPED_TRACE(open);
        boxes.calls.clear();
        bool opened = false;
        EXPECT_NO_THROW(opened = voska::DBOPEN(a));
        EXPECT_TRUE(opened);
        EXPECT_EQ(boxes.texts(BoxCall::Simple),
                  (std::vector<std::string>{dir.file("ORDERS.add.dbf") + ": Import failed"}));
        ASSERT_NE(rt::areaByAlias("ORDERS"), nullptr);
        EXPECT_EQ(rt::areaByAlias("ORDERS")->lastRec(), 1u);
        EXPECT_TRUE(basetest::exists(dir.file("ORDERS.add.dbf")));
        rt::closeAll();
    }
}

// A side file of another program that holds nulls, imported into fields
// that cannot hold them: those fields stay blank, every record comes in.
TEST_F(DbOpen, SideFileNullsComeInBlank) {
    std::string file = dir.file("T");
    rt::Value st = rt::makeArray({row("CHR", "C", 12), row("NCHR", "C", 5), row("NNUM", "N", 6, 1)});
    makeTable(file, "T", st, {});
    rt::closeAll();
    basetest::writeBytes(dir.file("T.add.dbf"), basetest::readBytes(basetest::fixture("../data/types.dbf")));
    basetest::writeBytes(dir.file("T.add.fpt"), basetest::readBytes(basetest::fixture("../data/types.fpt")));
    Boxes boxes;
    DbOpenArgs a;
    a.file = rt::Value(file);
    bool opened = false;
    EXPECT_NO_THROW(opened = voska::DBOPEN(a));
    ASSERT_TRUE(opened);
    EXPECT_TRUE(boxes.calls.empty());
    rt::WorkArea* w = rt::areaByAlias("T");
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->lastRec(), 10u);
    w->goTo(1);
    EXPECT_EQ(w->getField(1).str(), "abc  ");
    EXPECT_EQ(w->getField(2).n(), 12.5);
    w->goTo(3);
    EXPECT_EQ(w->getField(1).str(), "     ");
    EXPECT_EQ(w->getField(2).n(), 0);
    EXPECT_FALSE(basetest::exists(dir.file("T.add.dbf")));
}

TEST_F(DbOpen, RefusedOpensWarnWithTheAliasAndBreak) {
    std::string file = dir.file("ORDERS");
    makeTable(file, "ORDERS", ordersStructure(), {{"B1", "Berta"}});
    rt::closeAll();
    rt::PrivateFrame frame;
    rt::privateCreate("lOpenErr", rt::Value(false));

    // Held exclusively elsewhere: the shared open is refused.
    {
        OtherProcess other([&] { return rt::useArea(0, file + ".dbf", "OTHER", false, false) != nullptr; });
        ASSERT_EQ(other.ready(), 'y');
        Boxes boxes;
        DbOpenArgs a;
        a.file = rt::Value(file);
        a.alias = rt::Value("orders");
        EXPECT_THROW(voska::DBOPEN(a), rt::BreakException);
        ASSERT_EQ(boxes.calls.size(), 1u);
        EXPECT_EQ(boxes.calls[0].kind, BoxCall::Warning);
        EXPECT_EQ(boxes.calls[0].text.rfind("orders:  ", 0), 0u) << boxes.calls[0].text;  // as the caller named it
        EXPECT_TRUE(rt::memvarGet("lOpenErr").b());
        EXPECT_EQ(rt::areaByAlias("ORDERS"), nullptr);
    }
    // Open shared elsewhere while the index must be built: the exclusive
    // open is refused, and the notice goes away all the same.
    ASSERT_TRUE(haveIndexes()) << "the index engine is always linked in";
    OtherProcess other([&] { return rt::useArea(0, file + ".dbf", "OTHER", true, false) != nullptr; });
    ASSERT_EQ(other.ready(), 'y');
    Boxes boxes;
    DbOpenArgs a;
    a.file = rt::Value(file);
    a.index = rt::makeArray({"CODE"});
    EXPECT_THROW(voska::DBOPEN(a), rt::BreakException);
    ASSERT_EQ(boxes.calls.size(), 3u);
    EXPECT_EQ(boxes.calls[0].kind, BoxCall::Notice);
    EXPECT_EQ(boxes.calls[1].kind, BoxCall::Warning);
    // No alias given: the warning names the one the table's name gives.
    EXPECT_EQ(boxes.calls[1].text, voska::deniedText("ORDERS"));
    EXPECT_EQ(boxes.calls[2].kind, BoxCall::NoticeEnd);
}

// A table another account owns, which this one may only read: an open for
// writing, or one that must build the index, is refused with the warning and
// the break of a table in use, not the table engine's error about the file's
// rights; an open for reading takes it.
TEST_F(DbOpen, ATableThisAccountMayOnlyReadIsRefusedForWriting) {
    if (::geteuid() != 0) GTEST_SKIP() << "acting as another account needs root";
    ASSERT_TRUE(haveIndexes()) << "the index engine is always linked in";
    const std::string file = dir.file("ORDERS");
    makeTable(file, "ORDERS", ordersStructure(), {{"B1", "Berta", "a note"}}, rt::Value("CODE"));
    rt::closeAll();
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    // 0: opened with its record and no box; 1: refused with the warning and
    // lOpenErr; else what went wrong.
    auto openAsNobody = [&](bool readOnly, bool withIndex) {
        pid_t pid = ::fork();
        if (pid != 0) {
            int status = 0;
            ::waitpid(pid, &status, 0);
            return WIFEXITED(status) ? WEXITSTATUS(status) : 99;
        }
        if (::setuid(65534) != 0) ::_exit(90);
        Boxes boxes;
        rt::PrivateFrame frame;
        rt::privateCreate("lOpenErr", rt::Value(false));
        DbOpenArgs a;
        a.file = rt::Value(file);
        a.alias = rt::Value("orders");
        a.readOnly = rt::Value(readOnly);
        if (withIndex) a.index = rt::Value("CODE");
        try {
            if (!voska::DBOPEN(a)) ::_exit(91);
            rt::WorkArea* w = rt::areaByAlias("ORDERS");
            if (!w || w->lastRec() != 1 || !boxes.calls.empty()) ::_exit(92);
            ::_exit(0);
        } catch (const rt::BreakException&) {
            bool warned = boxes.calls.size() == 1 && boxes.calls[0].kind == BoxCall::Warning &&
                          boxes.calls[0].text == voska::deniedText("orders");
            ::_exit(warned && rt::memvarGet("lOpenErr").b() && !rt::areaByAlias("ORDERS") ? 1 : 93);
        } catch (...) {
            ::_exit(94);  // the table engine's error
        }
    };
    const std::string fpt = file + ".fpt", cdx = file + ".cdx";
    struct Case {
        const char* what;
        int dbf, fpt;
        bool readOnly, dropIndex;
        int expected;
    } cases[] = {
        {"read-only table, open for writing", 0444, 0444, false, false, 1},
        {"read-only table, open for reading", 0444, 0444, true, false, 0},
        {"only its memo file read-only", 0666, 0444, false, false, 1},
        {"read-only table whose index must be built", 0444, 0444, true, true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(::chmod((file + ".dbf").c_str(), c.dbf), 0);
        ASSERT_EQ(::chmod(fpt.c_str(), c.fpt), 0);
        if (c.dropIndex) std::filesystem::remove(cdx);
        EXPECT_EQ(openAsNobody(c.readOnly, true), c.expected);
    }
}

TEST_F(DbOpen, RedirectionAndPackHook) {
    basetest::ScratchDir other;
    rt::PrivateFrame frame;
    rt::privateCreate("lRedir", rt::Value(true));
    rt::privateCreate("aRedir", rt::makeArray({rt::makeArray({"ORDERS"}), rt::makeArray({other.path() + "\\"})}));
    DbOpenArgs a;
    a.file = rt::Value("C:\\NOWHERE\\ORDERS");
    a.alias = rt::Value("orders");
    a.structure = ordersStructure();
    a.isNew = rt::Value(true);
    ASSERT_TRUE(voska::DBOPEN(a));
    EXPECT_TRUE(basetest::exists(other.file("ORDERS.dbf")));
    rt::closeAll();
    rt::memvarSet("lRedir", rt::Value(false));

    ASSERT_TRUE(haveIndexes()) << "the index engine is always linked in";
    // Tag names stay names: only the table and its index file move.
    rt::memvarSet("lRedir", rt::Value(true));
    a.index = rt::makeArray({"NAME", "CODE"});
    a.tags = rt::makeArray({"BYNAME", "BYCODE"});
    ASSERT_TRUE(voska::DBOPEN(a));
    EXPECT_TRUE(basetest::exists(other.file("ORDERS.cdx")));
    EXPECT_EQ(tagNames(rt::currentArea()), (std::vector<std::string>{"BYCODE", "BYNAME"}));
    EXPECT_EQ(rt::currentArea()->controllingOrder()->name(), "BYNAME");
    rt::closeAll();
    rt::memvarSet("lRedir", rt::Value(false));

    static std::vector<std::string> packed;
    packed.clear();
    rt::registerFunction("FPACK", [](rt::Args& args) {
        packed.push_back(args.str(0));
        return rt::Value(true);
    });
    std::string file = dir.file("ORDERS");
    makeTable(file, "ORDERS", ordersStructure(), {{"B1", "Berta"}}, rt::makeArray({"CODE"}));
    rt::closeAll();
    auto before = std::filesystem::last_write_time(file + ".cdx");
    rt::privateCreate("lPackNReindex", rt::Value(true));
    Boxes boxes;
    a = {};
    a.file = rt::Value(file);
    a.index = rt::makeArray({"CODE"});
    ASSERT_TRUE(voska::DBOPEN(a));
    rt::memvarSet("lPackNReindex", rt::Value(false));
    EXPECT_EQ(packed, (std::vector<std::string>{file + ".dbf"}));
    EXPECT_EQ(boxes.texts(BoxCall::Notice).size(), 1u);  // the index was built again
    EXPECT_GE(std::filesystem::last_write_time(file + ".cdx"), before);
    EXPECT_EQ(rt::currentArea()->orderCount(), 1);
}

TEST_F(DbOpen, FileTests) {
    std::string plain = dir.file("plain.dbf");
    rt::createTable(plain, {{"X", 'C', 1, 0}});
    EXPECT_TRUE(voska::DBNEEDANSICONVERT(plain));
    EXPECT_TRUE(voska::CANEXCLOPEN(plain));
    voska::DBSETANSI(plain);
    EXPECT_FALSE(voska::DBNEEDANSICONVERT(plain));
    EXPECT_EQ(byteAt(plain, 29), 201);

    basetest::writeBytes(dir.file("short.dbf"), "0abc");
    EXPECT_FALSE(voska::DBNEEDANSICONVERT(dir.file("short.dbf")));
    EXPECT_TRUE(voska::DBXBASEFOX(dir.file("short.dbf")));
    EXPECT_FALSE(voska::DBXBASEFOX(plain));
    EXPECT_FALSE(voska::DBXBASEFOX(dir.file("missing.dbf")));
    EXPECT_FALSE(voska::DBNEEDANSICONVERT(dir.file("missing.dbf")));
    EXPECT_FALSE(voska::CANEXCLOPEN(dir.file("missing.dbf")));
}

// A folder whose name the file system spells in UTF-8 (from the command line,
// a file dialog, the host) is named with its letters: the notice in the
// screen's code page, as its words are (it read ".../RÄ“Ä·ini/ORDERS.dbf"),
// the boxes as the file system spells it.
TEST_F(DbOpen, AFolderWithNationalLettersIsNamedInTheScreensCodePage) {
    ASSERT_TRUE(haveIndexes()) << "the index engine is always linked in";
    const std::string folder = dir.file("R\xC4\x93\xC4\xB7ini");  // Rēķini
    const std::string shown = dir.file("R\xE7\xEDini");          // in Windows-1257
    std::filesystem::create_directory(folder);
    Boxes boxes;
    DbOpenArgs a;
    a.file = rt::Value(folder + "/ORDERS");
    a.structure = ordersStructure();
    a.index = rt::Value("NAME");
    ASSERT_TRUE(voska::DBOPEN(a));
    ASSERT_FALSE(boxes.calls.empty());
    EXPECT_EQ(boxes.calls[0].text, "Opening: " + shown + "/ORDERS.dbf");
    // A message table that is not there, and a temporary file that cannot be made.
    EXPECT_THROW(voska::OPENRESRC(rt::Value(folder + "/voskrsc")), rt::BreakException);
    ASSERT_FALSE(boxes.texts(BoxCall::Simple).empty());
    EXPECT_EQ(rt::ui::boxTextUtf8(boxes.texts(BoxCall::Simple).back(), 1257), "Unable to open " + rt::upperAscii(folder + "/voskrsc.dbf"));
    std::vector<std::string> said;
    auto prev = rt::ui::setMessageBoxHook([&](const rt::ui::MessageBoxRequest& r) {
        said.push_back(r.text);
        return rt::ui::mb::ResOk;
    });
    EXPECT_EQ(voska::TEMPFILE(folder + "/missing/", "swp"), "");
    rt::ui::setMessageBoxHook(prev);
    ASSERT_EQ(said.size(), 1u);
    EXPECT_EQ(rt::ui::boxTextUtf8(said[0], 1257), "Unable to create file:\r\n" + rt::upperAscii(folder + "/missing/") + "TMP00001.SWP");
}

// A tag whose header lost its expressions (its second page zeroed, as a torn
// write leaves it): DBOPEN holds the key list, and builds the whole index
// again from it; every order is there and holds every record.
TEST_F(DbOpen, AnIndexWithADamagedTagIsBuiltAgainFromTheKeyList) {
    const std::string file = dir.file("DAMAGED");
    DbOpenArgs a;
    a.file = rt::Value(file);
    a.structure = ordersStructure();
    a.index = rt::makeArray({"NAME", "CODE"});
    a.shared = rt::Value(false);
    ASSERT_TRUE(voska::DBOPEN(a));
    rt::WorkArea* w = rt::currentArea();
    for (int i = 0; i < 30; ++i) {
        w->append();
        w->putField(0, rt::Value("C" + std::to_string(i)));
        w->putField(1, rt::Value("Name " + std::to_string(i)));
    }
    rt::closeAll();
    {
        // The second tag's header: the directory and the first tag's header
        // come first (1024 bytes each).
        std::fstream io(file + ".cdx", std::ios::in | std::ios::out | std::ios::binary);
        const std::string zeros(512, '\0');
        bool zeroed = false;
        for (std::streamoff at = 1024; !zeroed; at += 512) {
            char page[512];
            io.seekg(at);
            if (!io.read(page, sizeof page)) break;
            if (std::string(page, 4) == "CODE") {
                io.seekp(at);
                io.write(zeros.data(), 512);
                zeroed = true;
            }
        }
        ASSERT_TRUE(zeroed);
    }
    a.shared = rt::Value(true);
    ASSERT_TRUE(voska::DBOPEN(a));
    w = rt::currentArea();
    EXPECT_EQ(tagNames(w), (std::vector<std::string>{"IND1", "IND2"}));
    for (int i = 1; i <= w->orderCount(); ++i) {
        SCOPED_TRACE(i);
        rt::callFunction("OrdSetFocus", {rt::Value(i)});
        EXPECT_EQ(rt::callFunction("OrdKeyCount", {}).asInt(), 30);
    }
}
