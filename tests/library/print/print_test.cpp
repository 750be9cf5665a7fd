// Page lists and printed columns.
#include <gtest/gtest.h>

#include "library/print/column.h"
#include "library/print/sysprint.h"
#include "runtime/core/block.h"
#include "runtime/core/date.h"
#include "runtime/core/runtime.h"

using voska::PrintColumn;

TEST(PageList, TextsBecomePageNumbersInTheOrderGiven) {
    const std::pair<const char*, std::vector<double>> cases[] = {
        {"1,3;5-7", {1, 3, 5, 6, 7}},
        {"5-7;1", {5, 6, 7, 1}},
        // A range inside a comma group is expanded like any other.
        {"1,5-7", {1, 5, 6, 7}},
        {"5-", {}},
        {"-3", {0, 1, 2, 3}},
        {"3;", {3, 0}},
        {"2;2", {2, 2}},
        {"7-5", {}},
        {"1-2-3", {}},
        {"", {}},
        {"   ", {}},
        {"abc", {0}},
        {" 4", {4}},
    };
    for (auto& [text, pages] : cases) EXPECT_EQ(voska::parsePageList(text), pages) << text;
    // A slip of the finger does not build a list of a billion pages.
    EXPECT_EQ(voska::parsePageList("1-999999999").size(), 99999u);
    // Nor do thousands of ranges in a few kilobytes (once 51 million pages).
    std::string many;
    for (int i = 0; i < 4000; ++i) many += "1-99999;";
    const std::vector<double> pages = voska::parsePageList(many);
    EXPECT_EQ(pages.size(), 99999u);
    EXPECT_EQ(pages.back(), 99999);
}

TEST(PageList, CheckPageAndTheLastPageOfAList) {
    rt::Value job = rt::newObject(voska::SysPrint::classDesc());
    auto* sp = static_cast<voska::SysPrint*>(job.obj());
    sp->at(voska::SysPrint::M::PageList) = rt::makeArray();
    // An empty list: every page, never a last one.
    EXPECT_TRUE(sp->checkPage(1));
    EXPECT_TRUE(sp->checkPage(500));
    EXPECT_FALSE(sp->lastPage(1));
    // The job stops after the highest page listed, not after the last entry.
    job.obj()->send("CreatePageList", {rt::Value("5-7;1")});
    EXPECT_EQ(job.obj()->get("PageList").arr()->size(), 4u);
    EXPECT_TRUE(sp->checkPage(1));
    EXPECT_FALSE(sp->checkPage(2));
    EXPECT_TRUE(sp->checkPage(6));
    EXPECT_FALSE(sp->lastPage(1));
    EXPECT_TRUE(sp->lastPage(7));
    // CreatePageList only appends; duplicates stay.
    job.obj()->send("CreatePageList", {rt::Value("2;2")});
    EXPECT_EQ(job.obj()->get("PageList").arr()->size(), 6u);
    EXPECT_TRUE(job.obj()->send("LastPage", {rt::Value(7)}).b());
    EXPECT_TRUE(job.obj()->send("CheckPage", {rt::Value(2)}).b());
    // Appending never takes the list past its bound.
    job.obj()->send("CreatePageList", {rt::Value("1-99999;1-99999")});
    EXPECT_EQ(job.obj()->get("PageList").arr()->size(), 99999u);
    job.obj()->send("CreatePageList", {rt::Value("3")});
    EXPECT_EQ(job.obj()->get("PageList").arr()->size(), 99999u);
}

TEST(PrintColumn, DefaultsDataAndTotals) {
    auto col = PrintColumn::make();
    // A new column prints one blank, is three characters long and totals 0.
    EXPECT_EQ(col->columnData(), " ");
    EXPECT_EQ(col->at(PrintColumn::Len).asInt(), 3);
    EXPECT_EQ(col->at(PrintColumn::nTotal).n(), 0);
    EXPECT_EQ(col->at(PrintColumn::Header).str(), "");
    EXPECT_FALSE(col->at(PrintColumn::lRightAlign).b());

    // Values by type; the block gets NIL and the row.
    rt::Value seenRow;
    rt::Value next;
    col->at(PrintColumn::DataLink) = rt::makeBlock([&](rt::Args& a) {
        seenRow = a[1];
        return next;
    });
    struct Case {
        rt::Value v;
        std::string text;
    } cases[] = {{rt::Value(true), "T"}, {rt::Value(false), "F"}, {rt::Value("abc "), "abc "},
                 {rt::Value(12), rt::numDefault(rt::Value(12))}, {rt::Value(), ""},
                 {rt::Value::date(rt::today()), rt::dateToText(rt::today())}};
    for (auto& c : cases) {
        next = c.v;
        EXPECT_EQ(col->columnData(rt::Value(7)), c.text);
        EXPECT_EQ(seenRow.asInt(), 7);
    }
    next = rt::Value();
    EXPECT_EQ(col->columnData(), "");  // a missing value prints as an empty cell

    // Totals: numbers of a number column, only rows the condition lets through.
    col->at(PrintColumn::Type) = rt::Value("N");
    bool count = true;
    col->at(PrintColumn::bCondSumTotal) = rt::makeBlock([&](rt::Args&) { return rt::Value(count); });
    for (rt::Value v : {rt::Value::num(1.25, 2), rt::Value("9"), rt::Value(2)}) {
        next = v;
        col->columnData();
        col->total();
    }
    count = false;
    next = rt::Value(100);
    col->columnData();
    col->total();
    EXPECT_DOUBLE_EQ(col->at(PrintColumn::nTotal).n(), 3.25);
    EXPECT_EQ(col->at(PrintColumn::nTotal).decimals(), 2);
    // A column of another type never totals.
    col->at(PrintColumn::Type) = rt::Value("C");
    count = true;
    col->columnData();
    col->total();
    EXPECT_DOUBLE_EQ(col->at(PrintColumn::nTotal).n(), 3.25);

    // Through the language: PrintColumn():new(), members by name, destroy.
    rt::Value c = rt::newObject("PrintColumn");
    EXPECT_EQ(c.obj()->send("ColumnData").str(), " ");
    EXPECT_EQ(c.obj()->get("Len").asInt(), 3);
    c.obj()->send("destroy");
    EXPECT_TRUE(c.obj()->get("Len").isNil());
}
