// Lock sets and transactions against a second process that holds locks.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "library/base/locks.h"
#include "runtime/core/compiler.h"
#include "tables_testutil.h"

using tabletest::Boxes;
using tabletest::OtherProcess;
using tabletest::row;
using voska::BoxCall;

namespace {

double secondsSince(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

std::vector<std::string> levelSet(int level) {
    return voska::sysLockList().levels.at(std::size_t(level)).set;
}

// Looks only at locks this process holds in the named area, not at locks held by other processes,
// which otherCanLock tests. The alias must be open, as the area pointer is used without a check.
bool locked(const char* alias, std::uint32_t rec) {
    auto v = rt::areaByAlias(alias)->lockedRecords();
    return std::find(v.begin(), v.end(), rec) != v.end();
}

}  // namespace

// Three tables with the same two fields and three records each, reopened through DBOPEN so the
// library tracks them as it would in the program. Each area then stands on record 1, which several
// tests count on.
class Transactions : public tabletest::TablesTest {
protected:
    void SetUp() override {
        TablesTest::SetUp();
        // Fails the fixture at once if the index engine is absent.
        ASSERT_TRUE(haveIndexes()) << "the index engine is always linked in";
        ASSERT_TRUE(tabletest::openMessages(dir.path()));
        rt::Value st = rt::makeArray({row("CODE", "C", 4), row("NAME", "C", 10)});
        for (const char* t : {"ORDERS", "LINES", "GOODS"}) {
            // makeTable leaves the new table open; closeAll closes it so that DBOPEN below opens
            // every table the same way.
            makeTable(dir.file(t), t, st, {{"A1", "one"}, {"B2", "two"}, {"C3", "three"}});
            rt::closeAll();
        }
        // closeAll above closed every area, so the messages are opened again before DBOPEN. The
        // warning texts the tests compare come through them.
        ASSERT_TRUE(tabletest::openMessages(dir.path()));
        for (const char* t : {"ORDERS", "LINES", "GOODS"}) {
            voska::DbOpenArgs a;
            a.file = rt::Value(dir.file(t));
            ASSERT_TRUE(voska::DBOPEN(a));
            rt::currentArea()->goTop();
        }
    }
    // The file with its extension, for another process that opens the table directly; DBOPEN above
    // is given the name without it.
    std::string table(const char* t) const { return dir.file(std::string(t) + ".dbf"); }
    void relate(const char* parent, const char* child) {
        // The child is positioned by the parent's RECNO(), so a child follows its parent to the
        // same record number. For example, ORDERS on record 2 puts LINES on record 2.
        rt::areaByAlias(parent)->addRelation(rt::areaByAlias(child), rt::compile("RECNO()"), "RECNO()");
    }
    void select(const char* alias) { rt::selectAreaNo(rt::areaNoOfAlias(alias)); }
    // Whether another process can lock that record now.
    bool otherCanLock(const char* t, std::uint32_t rec) {
        // Each call starts a separate process that tries the lock; 'y' means it got the lock, so a
        // record this process holds gives false.
        OtherProcess p([&] { return tabletest::holdLock(table(t), rec); });
        return p.ready() == 'y';
    }
};

// With no argument the transaction starts from the selected area and walks its relations. Level 0
// lists the aliases in walk order, and pos counts the levels on the stack.
TEST_F(Transactions, BeginLocksCurrentAndRelatedRecordsEndUnlocksThem) {
    relate("ORDERS", "LINES");
    select("ORDERS");
    rt::areaByAlias("ORDERS")->goTo(2);
    voska::beginTransaction();
    ASSERT_EQ(voska::sysLockList().pos(), 1);
    EXPECT_EQ(levelSet(0), (std::vector<std::string>{"ORDERS", "LINES"}));
    EXPECT_TRUE(voska::RECORDLOCKED());
    EXPECT_TRUE(locked("LINES", 2));
    EXPECT_FALSE(otherCanLock("ORDERS", 2));
    EXPECT_FALSE(otherCanLock("LINES", 2));
    EXPECT_TRUE(otherCanLock("GOODS", 2));
    voska::endTransaction();
    EXPECT_EQ(voska::sysLockList().pos(), 0);
    EXPECT_FALSE(voska::RECORDLOCKED());
    EXPECT_TRUE(otherCanLock("ORDERS", 2));
    EXPECT_TRUE(otherCanLock("LINES", 2));
    voska::endTransaction();  // nothing left: nothing happens
    EXPECT_EQ(voska::sysLockList().pos(), 0);
}

// The alias is given in lower case but recorded in upper case. GOODS is selected, yet the walk
// starts from ORDERS, and its relation puts GOODS on record 1. collectRelations trims and
// upper-cases the names it is given and keeps their order, and ALLRELATION walks from the selected
// area without repeating GOODS.
TEST_F(Transactions, AliasesInAnyCaseAndRelatedAreasOnce) {
    relate("ORDERS", "LINES");
    relate("LINES", "GOODS");
    relate("ORDERS", "GOODS");  // GOODS is reached twice: walked and locked once
    select("GOODS");
    voska::beginTransaction(rt::Value("orders"));
    EXPECT_EQ(levelSet(0), (std::vector<std::string>{"ORDERS", "LINES", "GOODS"}));
    EXPECT_TRUE(locked("GOODS", 1));
    voska::endTransaction();
    EXPECT_TRUE(rt::areaByAlias("GOODS")->lockedRecords().empty());
    EXPECT_EQ(voska::sysLockList().collectRelations({"lines ", "Goods"}), (std::vector<std::string>{"LINES", "GOODS"}));
    select("ORDERS");
    EXPECT_EQ(voska::ALLRELATION(), (std::vector<std::string>{"LINES", "GOODS"}));
}

// GOODS record 3 is held by another process, so the set fails on its last alias. The two areas
// already locked are released, one warning names GOODS, and a break is thrown. The field still
// reads "C3" padded to its width of 4.
TEST_F(Transactions, RefusalNamesTheAliasReleasesTheSetAndChangesNothing) {
    rt::areaByAlias("GOODS")->goTo(3);
    OtherProcess holder([&] { return tabletest::holdLock(table("GOODS"), 3); });
    ASSERT_EQ(holder.ready(), 'y');
    Boxes boxes;
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_THROW(voska::beginTransaction(rt::makeArray({"orders", "lines", "goods"})), rt::BreakException);
    EXPECT_GE(secondsSince(t0), 0.9);  // ten more tries, a tenth of a second apart
    ASSERT_EQ(boxes.calls.size(), 1u);
    EXPECT_EQ(boxes.calls[0].kind, BoxCall::Warning);
    EXPECT_EQ(boxes.calls[0].text, "GOODS:  denied (ru)");
    EXPECT_EQ(voska::sysLockList().pos(), 0);
    EXPECT_TRUE(rt::areaByAlias("ORDERS")->lockedRecords().empty());
    EXPECT_TRUE(rt::areaByAlias("LINES")->lockedRecords().empty());
    EXPECT_TRUE(otherCanLock("ORDERS", 1));
    EXPECT_EQ(rt::areaByAlias("GOODS")->getField(0).str(), "C3  ");
}

// The inner level asks again for ORDERS record 1, which the outer level holds. Ending the inner
// level releases only LINES, and the record stays locked until the outer level ends.
TEST_F(Transactions, InnerLevelReleasesOnlyWhatItLocked) {
    select("ORDERS");
    voska::beginTransaction();                                    // outer: ORDERS record 1
    voska::beginTransaction(rt::makeArray({"ORDERS", "LINES"}));  // inner: the same record and LINES
    ASSERT_EQ(voska::sysLockList().pos(), 2);
    voska::endTransaction();
    EXPECT_TRUE(locked("ORDERS", 1));
    EXPECT_FALSE(otherCanLock("ORDERS", 1));
    EXPECT_TRUE(rt::areaByAlias("LINES")->lockedRecords().empty());
    voska::endTransaction();
    EXPECT_TRUE(otherCanLock("ORDERS", 1));
    EXPECT_EQ(voska::sysLockList().pos(), 0);
}

// beginAppendTransaction pushes an empty, reserved level. Ending it before NETAPPEND fills it pops
// only that level and leaves the outer LINES level in place, with pos 1 and lEmpty false.
TEST_F(Transactions, StaleReservationNeverReplacesAnOuterLevel) {
    voska::beginTransaction(rt::Value("LINES"));  // outer level
    voska::beginAppendTransaction(rt::Value("ORDERS"));
    voska::endTransaction();  // the reserved level ends before it was filled
    EXPECT_EQ(voska::sysLockList().pos(), 1);
    EXPECT_FALSE(voska::sysLockList().lEmpty());
    voska::beginTransaction(rt::Value("GOODS"));
    ASSERT_EQ(voska::sysLockList().pos(), 2);
    EXPECT_EQ(levelSet(0), (std::vector<std::string>{"LINES"}));
    voska::endTransaction();
    EXPECT_TRUE(locked("LINES", 1));
    voska::endTransaction();
    EXPECT_TRUE(rt::areaByAlias("LINES")->lockedRecords().empty());
}

// Closing LINES inside the transaction does not stop endTransaction from popping the level and
// releasing ORDERS.
TEST_F(Transactions, ClosedAreaAbortAndTransactionalAppend) {
    voska::beginTransaction(rt::makeArray({"ORDERS", "LINES"}));
    rt::closeArea(rt::areaNoOfAlias("LINES"));
    voska::endTransaction();
    EXPECT_EQ(voska::sysLockList().pos(), 0);
    EXPECT_TRUE(rt::areaByAlias("ORDERS")->lockedRecords().empty());

    voska::beginTransaction(rt::Value("ORDERS"));
    // abortTransaction releases the level and then breaks.
    EXPECT_THROW(voska::abortTransaction(), rt::BreakException);
    EXPECT_EQ(voska::sysLockList().pos(), 0);
    EXPECT_TRUE(rt::areaByAlias("ORDERS")->lockedRecords().empty());
    EXPECT_THROW(voska::abortTransaction(), rt::BreakException);  // empty stack: still a break

    relate("ORDERS", "GOODS");
    select("ORDERS");
    // The reserved level stays empty until NETAPPEND adds the record. It then becomes level 0,
    // holding ORDERS and its related GOODS, and appAlias is cleared. The new record is 4, after
    // the three made by the fixture.
    voska::beginAppendTransaction(rt::Value("ORDERS"));
    EXPECT_TRUE(voska::sysLockList().lEmpty());
    ASSERT_TRUE(voska::NETAPPEND());
    rt::WorkArea* w = rt::areaByAlias("ORDERS");
    EXPECT_EQ(w->recNo(), 4u);
    w->putField(0, rt::Value("D4"));
    ASSERT_EQ(voska::sysLockList().pos(), 1);
    EXPECT_FALSE(voska::sysLockList().lEmpty());
    EXPECT_EQ(levelSet(0), (std::vector<std::string>{"ORDERS", "GOODS"}));
    EXPECT_TRUE(voska::sysLockList().appAlias.isNil());
    EXPECT_FALSE(otherCanLock("ORDERS", 4));
    voska::endTransaction();
    EXPECT_EQ(voska::sysLockList().pos(), 0);
    EXPECT_TRUE(otherCanLock("ORDERS", 4));
    // Committed: another process reads the new record.
    OtherProcess reader([&] {
        rt::WorkArea* o = rt::useArea(0, table("ORDERS"), "READER", true, true);
        o->goTo(4);
        return o->getField(0).str() == "D4  ";
    });
    EXPECT_EQ(reader.ready(), 'y');
}

// Another process holds the append lock. NETAPPEND(false) gives up after ten tries with nine
// pauses, at least 0.85 s, and warns once; NETAPPEND(true) breaks instead. No record is added, so
// lastRec stays 3.
TEST_F(Transactions, RefusedAppendsAndLockRetries) {
    select("ORDERS");
    {
        OtherProcess holder([&] {
            rt::WorkArea* o = rt::useArea(0, table("ORDERS"), "OTHER", true, false);
            return o && o->table().lockAppend();
        });
        ASSERT_EQ(holder.ready(), 'y');
        Boxes boxes;
        auto t0 = std::chrono::steady_clock::now();
        EXPECT_FALSE(voska::NETAPPEND(false));
        double s = secondsSince(t0);
        EXPECT_GE(s, 0.85);  // ten appends, nine pauses
        EXPECT_LT(s, 5.0);
        ASSERT_EQ(boxes.calls.size(), 1u);
        EXPECT_EQ(boxes.calls[0].text, "ORDERS:  denied (ru)");
        EXPECT_THROW(voska::NETAPPEND(true), rt::BreakException);
    }
    EXPECT_EQ(rt::areaByAlias("ORDERS")->lastRec(), 3u);

    // A record unlocked within half a second is taken; one that stays locked is not.
    rt::areaByAlias("ORDERS")->goTo(2);
    auto holder = std::make_unique<OtherProcess>([&] { return tabletest::holdLock(table("ORDERS"), 2); });
    ASSERT_EQ(holder->ready(), 'y');
    // Releases the other process's lock after 400 ms. lockRecord is still retrying then, so it
    // returns true; join before unlockAll so the thread is done with holder.
    std::thread letGo([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        holder->release();
    });
    EXPECT_TRUE(voska::lockRecord());
    letGo.join();
    rt::areaByAlias("ORDERS")->unlockAll();

    OtherProcess keeper([&] { return tabletest::holdLock(table("ORDERS"), 0); });
    ASSERT_EQ(keeper.ready(), 'y');
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_FALSE(voska::lockCurrentRecord());
    EXPECT_FALSE(voska::lockFile());
    // The two failed attempts together take at least 1.8 s of retrying.
    EXPECT_GE(secondsSince(t0), 1.8);
}

// A table opened for reading only refuses an append as a held lock does: one
// warning, false or a break, and the table as it was.
TEST_F(Transactions, AnAppendToATableOpenForReadingOnlyIsRefused) {
    // ORDERS is reopened read-only. Each of the three appends below fails, by a false result or a
    // break, and each gives one warning.
    rt::closeArea(rt::areaNoOfAlias("ORDERS"));
    voska::DbOpenArgs a;
    a.file = rt::Value(dir.file("ORDERS"));
    a.readOnly = rt::Value(true);
    ASSERT_TRUE(voska::DBOPEN(a));
    ASSERT_TRUE(rt::currentArea()->readOnly());
    Boxes boxes;
    EXPECT_FALSE(voska::NETAPPEND(false));
    voska::beginAppendTransaction(rt::Value("ORDERS"));
    EXPECT_THROW(voska::NETAPPEND(true), rt::BreakException);
    // Pops the reserved level left by the break, so the stack ends empty.
    voska::endTransaction();
    EXPECT_EQ(rt::evalText("NETAPPEND(.F.)").b(), false);
    ASSERT_EQ(boxes.calls.size(), 3u);
    for (auto& c : boxes.calls) EXPECT_EQ(c.text, "ORDERS:  denied (ru)");
    EXPECT_EQ(rt::areaByAlias("ORDERS")->lastRec(), 3u);
    EXPECT_EQ(voska::sysLockList().pos(), 0);
}

// A file-lock transaction also locks the file of each related area, here LINES through ORDERS.
TEST_F(Transactions, FileLockTransactions) {
    relate("ORDERS", "LINES");
    voska::beginFileTransaction(rt::Value("ORDERS"));
    EXPECT_TRUE(rt::areaByAlias("ORDERS")->fileLocked());
    EXPECT_TRUE(rt::areaByAlias("LINES")->fileLocked());
    EXPECT_FALSE(otherCanLock("ORDERS", 3));
    voska::endTransaction();
    EXPECT_FALSE(rt::areaByAlias("ORDERS")->fileLocked());
    EXPECT_TRUE(otherCanLock("LINES", 3));

    // A record held elsewhere refuses the file lock.
    OtherProcess holder([&] { return tabletest::holdLock(table("LINES"), 3); });
    ASSERT_EQ(holder.ready(), 'y');
    Boxes boxes;
    EXPECT_THROW(voska::beginFileTransaction(rt::makeArray({"ORDERS", "LINES"})), rt::BreakException);
    ASSERT_EQ(boxes.calls.size(), 1u);
    EXPECT_EQ(boxes.calls[0].text, "LINES:  denied (ru)");
    EXPECT_FALSE(rt::areaByAlias("ORDERS")->fileLocked());
    EXPECT_EQ(voska::sysLockList().pos(), 0);
}

// Two appends are made, so lastRec goes from 3 to 5. A second argument of 0 releases the lock held
// on record 1, while the default of 1 keeps it.
TEST_F(Transactions, AppendArgumentGoesToTheEnginesAppend) {
    select("ORDERS");
    rt::WorkArea* w = rt::areaByAlias("ORDERS");
    w->goTo(1);
    ASSERT_TRUE(voska::lockCurrentRecord());
    ASSERT_TRUE(voska::NETAPPEND(false));  // 1, the default: locks held stay
    EXPECT_TRUE(locked("ORDERS", 1));
    EXPECT_TRUE(rt::evalText("NETAPPEND(.F., 0)").b());  // 0: they are released
    EXPECT_FALSE(locked("ORDERS", 1));
    EXPECT_EQ(w->lastRec(), 5u);
}
