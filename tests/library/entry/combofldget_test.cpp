// COMBOFLDGET over a real table: the text of a stored code, a write inside a
// transaction with its hooks in order, and a lock held by a second process
// refused with the message and nothing written, _afterGet still run.

#include <gtest/gtest.h>

#include "library/entry/wgetcombo.h"
#include "runtime/core/block.h"
#include "tests/library/base/tables_testutil.h"

using tabletest::Boxes;
using tabletest::OtherProcess;
using tabletest::row;
using voska::ComboFieldResult;

namespace {

rt::Value texts(std::initializer_list<const char*> l) {
    std::vector<rt::Value> v;
    for (const char* s : l) v.emplace_back(s);
    return rt::makeArray(std::move(v));
}

}  // namespace

class ComboFldGet : public tabletest::TablesTest {
protected:
    void SetUp() override {
        TablesTest::SetUp();
        ASSERT_TRUE(tabletest::openMessages(dir.path()));
        makeTable(dir.file("PEOPLE"), "PEOPLE", rt::makeArray({row("NAME", "C", 8), row("PAID", "C", 1)}),
                  {{"Anna", "N"}, {"Berta", "Y"}, {"Carl", "X"}});
        // A host's owner: the hooks record when they ran and whether the record was locked.
        owner = rt::newObject(rt::buildClass("ComboOwner", {"afterGet", "_afterGet"}));
        owner.obj()->set("afterGet", rt::makeBlock([this](rt::Args& a) {
            EXPECT_TRUE(a[0].sameIdentity(owner));
            log.push_back(std::string("afterGet ") + (area()->lockedRecords().empty() ? "unlocked" : "locked"));
            return rt::Value();
        }));
        owner.obj()->set("_afterGet", rt::makeBlock([this](rt::Args&) {
            log.push_back(std::string("_afterGet ") + (area()->lockedRecords().empty() ? "unlocked" : "locked"));
            return rt::Value();
        }));
    }
    rt::WorkArea* area() { return rt::areaByAlias("PEOPLE"); }
    rt::Value get(const rt::Value& newText, ComboFieldResult* r = nullptr) {
        return voska::COMBOFLDGET(rt::Value("PEOPLE->PAID"), items, values, newText, owner, r);
    }
    std::string paidOnDisk(std::uint32_t rec) {
        // Another process sees what was committed.
        std::string file = dir.file("PEOPLE.dbf");
        OtherProcess p([&] {
            rt::WorkArea* w = rt::useArea(0, file, "READER", true, false);
            if (!w) return false;
            w->goTo(rec);
            return w->getField(1).str() == "Y";
        });
        return p.ready() == 'y' ? "Y" : "not Y";
    }
    rt::Value items = texts({"Yes", "No "}), values = texts({"Y", "N"}), owner;
    std::vector<std::string> log;
};

TEST_F(ComboFldGet, ReadsTheTextOfTheStoredCode) {
    struct Case {
        std::uint32_t rec;
        rt::Value newText;
        const char* expected;
    } cases[] = {
        {1, rt::Value(), "No "},        // N
        {2, rt::Value("   "), "Yes"},   // Y; a text of blanks reads
        {3, rt::Value(false), "   "},   // X is in neither list: blanks as long as "Yes"
        {3, rt::Value(0), "   "},
    };
    for (const Case& c : cases) {
        area()->goTo(c.rec);
        ComboFieldResult r{};
        EXPECT_EQ(get(c.newText, &r).str(), c.expected) << c.rec;
        EXPECT_EQ(r, ComboFieldResult::Read);
    }
    EXPECT_TRUE(log.empty());
}

TEST_F(ComboFldGet, WritesTheCodeInsideATransactionAndRunsTheHooksInOrder) {
    area()->goTo(1);
    ComboFieldResult r{};
    rt::Value result = get(rt::Value("Yes"), &r);
    EXPECT_EQ(r, ComboFieldResult::Written);
    EXPECT_EQ(result.str(), "   ");
    EXPECT_EQ(area()->getField(1).str(), "Y");
    EXPECT_EQ(paidOnDisk(1), "Y");
    EXPECT_TRUE(area()->lockedRecords().empty());
    EXPECT_EQ(voska::sysLockList().pos(), 0);
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0], "afterGet locked");
    EXPECT_EQ(log[1], "_afterGet unlocked");
    // A text that is not listed: nothing written, no hook, NIL.
    log.clear();
    area()->goTo(2);
    EXPECT_TRUE(get(rt::Value("Maybe"), &r).isNil());
    EXPECT_EQ(r, ComboFieldResult::NotInList);
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(area()->getField(1).str(), "Y");
    // Registered by name for host programs.
    EXPECT_EQ(rt::callFunction("COMBOFLDGET", {rt::Value("PEOPLE->PAID"), items, values, rt::Value("No"), owner}).str(),
              "   ");
    EXPECT_EQ(area()->getField(1).str(), "N");
}

TEST_F(ComboFldGet, ALockHeldElsewhereIsRefusedWithTheMessageAndNothingWritten) {
    area()->goTo(1);
    OtherProcess holder([&] { return tabletest::holdLock(dir.file("PEOPLE.dbf"), 1); });
    ASSERT_EQ(holder.ready(), 'y');
    Boxes boxes;
    ComboFieldResult r{};
    rt::Value result = get(rt::Value("Yes"), &r);
    // A C++ caller tells the refusal from a write; the function's own
    // result is the blank text either way.
    EXPECT_EQ(r, ComboFieldResult::Refused);
    EXPECT_EQ(result.str(), "   ");
    ASSERT_EQ(boxes.calls.size(), 1u);
    EXPECT_EQ(boxes.calls[0].text, "PEOPLE:  denied (ru)");
    EXPECT_EQ(area()->getField(1).str(), "N");
    // afterGet does not run (nothing was written); _afterGet does, unlocked.
    EXPECT_EQ(log, std::vector<std::string>{"_afterGet unlocked"});
    EXPECT_EQ(voska::sysLockList().pos(), 0);
    holder.release();
    EXPECT_EQ(paidOnDisk(1), "not Y");
}
