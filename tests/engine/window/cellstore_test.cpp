// The compact cell: texts in the shared text store (short, long, very long,
// edited, freed and reused), widths kept compact or not, shared font and
// frame texts past the sharing limit, and rare members in the side table.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/output/outputmodel.h"
#include "runtime/core/runtime.h"

using qrfeng::HFElement;
using rt::Value;

namespace {

// A text of n bytes that differs from its neighbours (every byte value).
std::string textOf(std::size_t n, int seed) {
    std::string s(n, ' ');
    for (std::size_t i = 0; i < n; ++i) s[i] = char((i * 31 + std::size_t(seed) * 7) & 0xFF);
    return s;
}

TEST(CellStore, TextsOfEveryLengthSurviveChurn) {
    // Lengths at the edges of the stored forms: the one-byte length, the long
    // length, and texts that get a heap block of their own.
    const std::size_t lengths[] = {0, 1, 15, 16, 254, 255, 256, 8191, 8192, 8193, 65535, 70000};
    std::vector<rt::Ref<HFElement>> cells;
    std::vector<std::string> texts;
    for (int round = 0; round < 40; ++round)
        for (std::size_t n : lengths) {
            texts.push_back(textOf(n, round));
            cells.push_back(HFElement::make(Value(texts.back()), Value()));
        }
    // Every other cell goes, so chunks are partly freed; new cells fill in.
    for (std::size_t i = 0; i < cells.size(); i += 2) cells[i] = nullptr;
    for (std::size_t i = 0; i < cells.size(); i += 2) {
        texts[i] = textOf(lengths[i % std::size(lengths)], int(i) + 1000);
        cells[i] = HFElement::make(Value(texts[i]), Value());
    }
    for (std::size_t i = 0; i < cells.size(); ++i) {
        const Value d = cells[i]->get(HFElement::Data);
        ASSERT_TRUE(d.isStr()) << i;
        ASSERT_EQ(d.str(), texts[i]) << i;
        ASSERT_EQ(std::string(*cells[i]->text()), texts[i]) << i;
    }
}

TEST(CellStore, EditedTextsAndMemos) {
    auto cell = HFElement::make(Value("before"), Value("8.Arial"));
    // A text set from a part of the cell's own text.
    const std::string_view own = *cell->text();
    cell->setText(own.substr(1, 3));
    EXPECT_EQ(cell->get(HFElement::Data).str(), "efo");
    const std::string big = textOf(20000, 3);
    cell->setText(big);
    cell->setText(std::string_view(*cell->text()).substr(100));
    EXPECT_EQ(std::string(*cell->text()), big.substr(100));
    cell->set(HFElement::Data, Value::memo("memo text"));
    EXPECT_TRUE(cell->get(HFElement::Data).isMemo());
    EXPECT_EQ(cell->get(HFElement::Data).str(), "memo text");
    cell->set(HFElement::Data, Value(12.5));
    EXPECT_FALSE(cell->text());
    EXPECT_EQ(cell->get(HFElement::Data).n(), 12.5);
    cell->set(HFElement::Data, Value(""));
    EXPECT_EQ(cell->get(HFElement::Data).str(), "");
    EXPECT_FALSE(cell->get(HFElement::Data).isMemo());
    cell->set(HFElement::Data, Value());
    EXPECT_TRUE(cell->get(HFElement::Data).isNil());
    EXPECT_FALSE(cell->text());
}

TEST(CellStore, WidthsKeepValueAndDecimals) {
    struct Case {
        Value v;
    } cases[] = {{Value(10)}, {Value::num(-1, 1)}, {Value::num(12.5, 1)}, {Value::num(0, 0)}, {Value::num(-0.0, 0)},
                 {Value::num(2147483647.0, 0)}, {Value::num(2147483648.0, 0)}, {Value::num(-2147483649.0, 0)},
                 {Value::num(1e300, 2)}, {Value::num(30, 300)}, {Value::num(7, 255)}};
    for (const auto& c : cases) {
        auto cell = HFElement::blank();
        cell->set(HFElement::Part, c.v);
        const Value back = cell->get(HFElement::Part);
        ASSERT_TRUE(back.isNum());
        EXPECT_EQ(back.n(), c.v.n()) << c.v.n();
        EXPECT_EQ(std::signbit(back.n()), std::signbit(c.v.n())) << c.v.n();
        EXPECT_EQ(back.decimals(), c.v.decimals()) << c.v.n();
    }
    auto cell = HFElement::blank();
    cell->set(HFElement::Part, Value(rt::makeArray({Value(1), Value(2)})));
    EXPECT_TRUE(cell->get(HFElement::Part).isArray());
    cell->set(HFElement::Part, Value(30));
    EXPECT_EQ(cell->get(HFElement::Part).n(), 30);
}

TEST(CellStore, FontsPastTheSharingLimitStayPerCell) {
    // More distinct texts than are shared: the later ones live in the cell.
    std::vector<rt::Ref<HFElement>> cells;
    for (int i = 0; i < 9000; ++i) {
        cells.push_back(HFElement::make(Value("x"), Value("9.Font number " + std::to_string(i))));
        cells.back()->set(HFElement::Line, Value("LRBT " + std::to_string(i)));
    }
    for (int i = 0; i < 9000; ++i) {
        ASSERT_EQ(cells[std::size_t(i)]->get(HFElement::Font).str(), "9.Font number " + std::to_string(i));
        ASSERT_EQ(cells[std::size_t(i)]->get(HFElement::Line).str(), "LRBT " + std::to_string(i));
    }
}

TEST(CellStore, RareMembersComeAndGo) {
    std::vector<rt::Ref<HFElement>> cells;
    for (int i = 0; i < 1000; ++i) {
        auto c = HFElement::make(Value(std::to_string(i)), Value());
        c->set(HFElement::Cmd, Value("\x1b" "FF"));
        c->set(HFElement::position, rt::makeArray({Value(i), Value(i + 1)}));
        c->set(HFElement::oFont, Value("font " + std::to_string(i)));
        c->set(HFElement::space, Value(2.5));
        cells.push_back(c);
    }
    for (int i = 0; i < 1000; i += 2) {
        cells[std::size_t(i)]->set(HFElement::Cmd, Value());
        cells[std::size_t(i)]->set(HFElement::space, Value(3));
    }
    for (int i = 0; i < 1000; ++i) {
        HFElement& c = *cells[std::size_t(i)];
        EXPECT_EQ(c.get(HFElement::Cmd).isNil(), i % 2 == 0) << i;
        EXPECT_EQ(c.get(HFElement::space).n(), i % 2 == 0 ? 3 : 2.5) << i;
        EXPECT_EQ((*c.get(HFElement::position).arr())[1].n(), i + 1) << i;
        EXPECT_EQ(c.get(HFElement::oFont).str(), "font " + std::to_string(i)) << i;
        EXPECT_EQ(c.get(HFElement::Data).str(), std::to_string(i)) << i;
    }
    // A cell whose last rare member goes is a plain cell again.
    HFElement& c = *cells[0];
    c.set(HFElement::position, Value());
    c.set(HFElement::oFont, Value());
    EXPECT_TRUE(c.get(HFElement::position).isNil());
    EXPECT_TRUE(c.get(HFElement::oFont).isNil());
    c.set(HFElement::bRefresh, Value("b"));
    EXPECT_EQ(c.get(HFElement::bRefresh).str(), "b");
    cells.clear();
    // Cells made after the others went reuse their blocks with nothing left over.
    auto fresh = HFElement::blank();
    for (int m = 0; m < HFElement::MemberCount; ++m) {
        const auto member = HFElement::Member(m);
        const Value v = fresh->get(member);
        if (member == HFElement::space) EXPECT_EQ(v.n(), 0);
        else if (member == HFElement::type) EXPECT_EQ(v.str(), "U");
        else if (member == HFElement::lPrintable) EXPECT_TRUE(v.b());
        else EXPECT_TRUE(v.isNil()) << m;
    }
}

}  // namespace
