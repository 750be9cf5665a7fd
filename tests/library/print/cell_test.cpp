// Cell drawing and the row layout helpers, through the recording back end
// with a fixed text width of 10 units a character.

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

#include "library/print/cell.h"
#include "library/print/printpos.h"
#include "runtime/core/object.h"
#include "runtime/core/registry.h"
#include "runtime/ui/ps.h"
#include "tests/support/recording.h"

using namespace rt::ui;

namespace {

using testsupport::TenPerChar;
using testsupport::writeBmp;

class CellTest : public ::testing::Test {
protected:
    void SetUp() override {
        rec = std::make_shared<TenPerChar>();
        ps = PresSpace::forDevice(rec);
        auto* cls = rt::findClass("TestCellDevice");
        if (!cls) cls = rt::buildClass("TestCellDevice", {"oPS", "currentPos", "currentRow", "vStep", "PageWidth"});
        dev = rt::newObject(cls);
        rt::setMember(dev, "oPS", rt::Value(rt::Ref<rt::Object>(ps.get())));
        rt::setMember(dev, "currentPos", rt::Value(100));
        rt::setMember(dev, "currentRow", rt::Value(500));
        rt::setMember(dev, "vStep", rt::Value(42));
        rt::setMember(dev, "PageWidth", rt::Value(1500));
    }
    rt::Value cell(const rt::Value& part, const rt::Value& data = rt::Value("")) {
        auto* cls = rt::findClass("TestCell");
        if (!cls) cls = rt::buildClass("TestCell", {"Data", "Part", "lZoom", "DrawDown"});
        rt::Value c = rt::newObject(cls);
        rt::setMember(c, "Part", part);
        rt::setMember(c, "Data", data);
        return c;
    }
    rt::Value pos(double x, double y) { return rt::makeArray({rt::Value(x), rt::Value(y)}); }
    std::string last() const { return rec->log.empty() ? std::string() : rec->log.back(); }

    std::shared_ptr<TenPerChar> rec;
    rt::Ref<PresSpace> ps;
    rt::Value dev;
};

}  // namespace

TEST_F(CellTest, TextIsCutAlignedAndPlaced) {
    struct Case {
        const char* text;
        double width;
        bool right, center, givenPos;
        const char* drawn;
    } cases[] = {
        // Default position: 6 right of currentPos, a quarter row above currentRow.
        {"ABC", 100, false, false, false, "string 106 510 \"ABC\""},
        // One character too wide loses two.
        {"ABCDE", 40, false, false, true, "string 20 30 \"ABC\""},
        // Right-aligned: ends 12 before the right edge; leading blanks go, trailing stay.
        {"  AB ", 100, true, false, true, "string 78 30 \"AB \""},
        // Cut and right-aligned: placed by the width measured before the extra drop.
        {"ABCDEFG", 50, true, false, true, "string 8 30 \"ABCD\""},
        // Centred: blanks on both sides go before it is measured.
        {"  AB  ", 100, false, true, true, "string 60 30 \"AB\""},
        // A width of 0 or less leaves nothing to draw.
        {"ABC", 0, false, false, true, "string 20 30 \"\""},
        {"ABC", -5, false, true, true, "string 18 30 \"\""},
    };
    for (const auto& c : cases) {
        rt::Value p = c.givenPos ? pos(20, 30) : rt::Value();
        voska::QRFDRAWCELL(dev, rt::Value(c.text), c.width, p, c.right, c.center);
        EXPECT_EQ(last().substr(0, last().find(" color")), c.drawn) << c.text << " in " << c.width;
    }
}

// A report cell's number never shows as its first digits: a reader would
// take the cut amount for the true one.
TEST_F(CellTest, ANumberTooWideForItsCellShowsAsAsterisks) {
    auto* cls = rt::findClass("TestTypedCell");
    if (!cls) cls = rt::buildClass("TestTypedCell", {"Data", "type"});
    struct Case {
        const char* text;
        const char* type;  // nullptr: no cell object, as the browse printer draws
        double width;
        bool right, center;
        const char* drawn;
    } cases[] = {
        // Asterisks fill the cell less 12 units: 8 of 10 units in 100.
        {"123456789012.35", "U", 100, false, false, "string 20 30 \"********\""},
        {"123456789012.35", "U", 100, true, false, "string 28 30 \"********\""},
        {"123456789012.35", "U", 100, false, true, "string 30 30 \"********\""},
        {"  (1 234 567.50)", "U", 100, true, false, "string 28 30 \"********\""},
        {"-98765432.5", "U", 45, true, false, "string 23 30 \"***\""},
        // A decimal comma, as a picture writes it for the locale's sign.
        {"1.234.567,50", "U", 100, true, false, "string 28 30 \"********\""},
        // The table column says it is a number, whatever its text looks like.
        {"1'234'567.50", "N", 100, true, false, "string 28 30 \"********\""},
        // The padding of a number's default width goes before its digits do.
        {"      12.50", "U", 100, false, false, "string 20 30 \"12.50\""},
        // A number that fits, and a cell too narrow for one asterisk.
        {"12.50", "U", 100, true, false, "string 58 30 \"12.50\""},
        // Right-aligned, a number ends 12 units before the edge: one that fits
        // only without them would start left of its cell, its sign under the
        // cell's left line.
        {"12.50", "U", 62, true, false, "string 20 30 \"12.50\""},
        {"-1234.5", "U", 75, true, false, "string 23 30 \"******\""},
        {"12345", "U", 20, false, false, "string 20 30 \"\""},
        // Texts are cut as before, also a number drawn without its cell.
        {"ABCDEFGHIJKL", "U", 100, false, false, "string 20 30 \"ABCDEFGHI\""},
        {"12345 pieces", "U", 100, false, false, "string 20 30 \"12345 pie\""},
        {"31.01.2024", "U", 50, false, false, "string 20 30 \"31.0\""},
        {"123456789012.35", nullptr, 100, false, false, "string 20 30 \"123456789\""},
    };
    for (const auto& c : cases) {
        rt::Value oCell;
        if (c.type) {
            oCell = rt::newObject(cls);
            rt::setMember(oCell, "Data", rt::Value(c.text));
            rt::setMember(oCell, "type", rt::Value(c.type));
        }
        voska::QRFDRAWCELL(dev, rt::Value(c.text), c.width, pos(20, 30), c.right, c.center, false, false, oCell);
        EXPECT_EQ(last().substr(0, last().find(" color")), c.drawn) << c.text << " in " << c.width;
    }
}

TEST(CellNumberText, WhatReadsAsANumber) {
    for (const char* t : {"12", "  -12.50 ", "(1 234.50)", "1,234,567.891", "+5", "0.5", "        0", "1.234.567,50",
                          "12,50", "1234,567", "1 234,5", "-1.234"})
        EXPECT_TRUE(voska::readsAsNumber(t)) << t;
    for (const char* t : {"", "  ", "-", "12.", ".5", "31.01.2024", "31.01.24", "1 2", "12 pcs", "1,,234", "(12",
                          "1.2.3", "***", "12:30", "12 345 67", "1.234,5.6", "1,234.567.8", "1234 567", "1'234"})
        EXPECT_FALSE(voska::readsAsNumber(t)) << t;
}

TEST_F(CellTest, GivenPositionTakesTheAlignedX) {
    rt::Value p = pos(20, 30);
    voska::QRFDRAWCELL(dev, rt::Value("AB"), 100, p, true);
    EXPECT_EQ(p.arr()->items[0].n(), 20 + 100 - 20 - 12);
}

TEST_F(CellTest, NoContentDrawsNothing) {
    voska::QRFDRAWCELL(dev, rt::Value(), 100);
    rt::callFunction("QRFDRAWCELL", {dev});
    EXPECT_TRUE(rec->log.empty());
}

TEST_F(CellTest, TextStartsAtTheLeftEndOfItsBaseLineWhateverTheSpaceAlignment) {
    ps->stringAttrs.hAlign = kHAlignRight;
    ps->stringAttrs.vAlign = kVAlignTop;
    voska::QRFDRAWCELL(dev, rt::Value("AB"), 100, pos(20, 30));
    EXPECT_EQ(last().substr(0, last().find(" color")), "string 20 30 \"AB\"");
    EXPECT_EQ(ps->stringAttrs.hAlign, kHAlignRight);
    EXPECT_EQ(ps->stringAttrs.vAlign, kVAlignTop);
}

TEST_F(CellTest, LongTextIsCutToItsCellAlsoBeyondTwoThirdsOfThePage) {
    // 120 characters measure 1200, more than two thirds of the page (1000).
    std::string t(120, 'X');
    voska::QRFDRAWCELL(dev, rt::Value(t), 1100, pos(0, 0));
    EXPECT_EQ(last().substr(0, last().find(" color")), "string 0 0 \"" + std::string(109, 'X') + "\"");
    // The measure itself keeps its cap on the device's own space only.
    EXPECT_EQ(voska::DEFSTRWIDTH(dev, t), 1000);
    EXPECT_EQ(voska::DEFSTRWIDTH(dev, t, rt::Value(rt::Ref<rt::Object>(ps.get()))), 1200);
    EXPECT_EQ(voska::DEFSTRWIDTH(dev, ""), 0);
}

// Counts the characters it measures.
struct CountingTenPerChar : TenPerChar {
    double textWidth(std::string_view t, const rt::ui::FontSpec& f) override {
        measured += t.size();
        return TenPerChar::textWidth(t, f);
    }
    std::size_t measured = 0;
};

TEST_F(CellTest, AVeryLongTextIsCutWithoutMeasuringItAgainAndAgain) {
    auto counting = std::make_shared<CountingTenPerChar>();
    rt::Ref<PresSpace> space = PresSpace::forDevice(counting);
    rt::setMember(dev, "oPS", rt::Value(rt::Ref<rt::Object>(space.get())));
    const std::string t(16000, 'X');
    struct Case {
        double width;
        std::size_t drawn;  // the longest start that fits, less one
    } cases[] = {{1005, 99}, {1000, 99}, {640, 63}, {15, 0}, {10, 0}, {159995, 15998}};
    for (const auto& c : cases) {
        counting->measured = 0;
        voska::QRFDRAWCELL(dev, rt::Value(t), c.width, pos(0, 0));
        EXPECT_EQ(counting->log.back().substr(0, counting->log.back().find(" color")),
                  "string 0 0 \"" + std::string(c.drawn, 'X') + "\"")
            << c.width;
        // The whole text once, then starts about as long as the cell holds:
        // never the text again for every character cut.
        if (c.width < 2000) {
            EXPECT_LT(counting->measured, 16000u + 20 * 200u) << c.width;
        }
    }
}

TEST_F(CellTest, BitmapsArePlacedScaledAndInTheirOwnCell) {
    std::string file = writeBmp("qrf_cell_test.bmp", 100, 50);
    struct Case {
        bool zoomable, zoom, drawDown, right, center, givenPos;
        const char* drawn;
    } cases[] = {
        {false, false, false, false, false, false, "bitmap 100x50 106 510 206 560"},
        // Shrunk on the screen only.
        {true, true, false, false, false, false, "bitmap 100x50 106 510 154 534"},
        {false, true, false, false, false, false, "bitmap 100x50 106 510 206 560"},
        // Hanging down by its scaled height.
        {true, true, true, false, false, false, "bitmap 100x50 106 486 154 510"},
        {false, false, false, true, false, false, "bitmap 100x50 194 510 294 560"},
        {false, false, false, false, true, false, "bitmap 100x50 156 510 256 560"},
        // A later cell of a row: at its own x, at the row's height.
        {false, false, false, false, false, true, "bitmap 100x50 406 510 506 560"},
    };
    for (const auto& c : cases) {
        rt::Value oCell = cell(rt::Value(10));
        rt::setMember(oCell, "lZoom", rt::Value(c.zoom));
        rt::setMember(oCell, "DrawDown", rt::Value(c.drawDown));
        rt::Value p = c.givenPos ? pos(400, 30) : rt::Value();
        voska::QRFDRAWCELL(dev, rt::Value(file), 200, p, c.right, c.center, true, c.zoomable, oCell);
        EXPECT_EQ(last(), c.drawn);
        if (c.givenPos) {
            EXPECT_EQ(p.arr()->items[0].n(), 400);
        }
    }
    rec->log.clear();
    voska::QRFDRAWCELL(dev, rt::Value("/nonexistent/none.bmp"), 200, {}, false, false, true, false, cell(rt::Value(1)));
    EXPECT_TRUE(rec->log.empty());
    std::remove(file.c_str());
}

TEST_F(CellTest, RowLayoutSharesTheWidthWithoutDrift) {
    auto row = [&](std::vector<rt::Value> parts) {
        std::vector<rt::Value> cells;
        for (auto& p : parts) cells.push_back(cell(p, rt::Value("ABCDEFGHIJKLMNOPQR")));  // 180 wide
        return rt::makeArray(cells);
    };
    struct Case {
        std::vector<rt::Value> parts;
        double width;
        std::vector<double> edges, widths;
    } cases[] = {
        {{20, 30, 50}, 1000, {200, 500, 1000}, {200, 300, 500}},
        {{33, 33, 34}, 100, {33, 66, 100}, {33, 33, 34}},
        {{33, 33, 34}, 1001, {330, 660, 1001}, {330, 330, 341}},
        {{rt::makeArray({rt::Value(10), rt::Value(15)}), 75}, 1000, {250, 1000}, {250, 750}},
        // A negative part is as wide as its text, whatever the width.
        {{10, -1, 20}, 1000, {100, 280, 480}, {100, 180, 200}},
        {{10, -1, 20}, 0, {0, 180, 180}, {0, 180, 0}},
    };
    for (auto& c : cases) {
        rt::Value r = row(c.parts);
        for (std::size_t i = 0; i < c.edges.size(); ++i) {
            EXPECT_EQ(voska::CALCPOS(c.width, r, long(i + 1), dev), c.edges[i]) << i;
            EXPECT_EQ(voska::CALCSHIFT(c.width, r, long(i + 1), dev), c.widths[i]) << i;
        }
        EXPECT_EQ(voska::CALCPOS(c.width, r, 0, dev), 0);
        EXPECT_EQ(voska::CALCSHIFT(c.width, r, 0, dev), 0);
    }
}

TEST_F(CellTest, CharacterSetSuffixesAndTitlePrefix) {
    EXPECT_EQ(voska::FNTCPNAME(rt::Value(186)), " Baltic");
    EXPECT_EQ(voska::FNTCPNAME(rt::Value(204)), " Cyr");
    EXPECT_EQ(voska::FNTCPNAME(rt::Value(0)), "");
    EXPECT_EQ(voska::FNTCPNAME(rt::Value(238)), "");
    EXPECT_EQ(voska::FNTCPNAME(rt::Value()), "");

    EXPECT_TRUE(rt::callFunction("PRINTTITLEPREFIX").isNil());
    EXPECT_EQ(rt::callFunction("PRINTTITLEPREFIX", {rt::Value("  Firm Ltd  ")}).str(), "Firm Ltd");
    EXPECT_EQ(rt::callFunction("PRINTTITLEPREFIX").str(), "Firm Ltd");
    EXPECT_EQ(rt::callFunction("PRINTTITLEPREFIX", {rt::Value()}).str(), "Firm Ltd");
    EXPECT_EQ(rt::callFunction("PRINTTITLEPREFIX", {rt::Value("")}).str(), "");
}
