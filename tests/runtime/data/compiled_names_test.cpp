// Compiled names keep their fields: a block compiled once reads the right
// field after areas open, close and change, and blocks that only read their
// parameters read the caller's values without changing them.

#include "dbf_test_util.h"
#include "runtime/core/block.h"
#include "runtime/core/compiler.h"
#include "runtime/core/memvar.h"
#include "runtime/core/registry.h"
#include "runtime/data/workarea.h"

using namespace rt;

namespace {

class CompiledNames : public dbftest::DataTest {
protected:
    // A table with the given fields (all C 10) and one record holding
    // "<field>@<file>" in each.
    WorkArea* open(const std::string& file, const std::vector<std::string>& fields, const std::string& alias) {
        const std::string p = tmp.file(file);
        std::vector<DbfFieldDef> defs;
        for (const auto& f : fields) defs.push_back({f, 'C', 10, 0});
        createTable(p, defs);
        WorkArea* w = useArea(0, p, alias, false, false);
        w->append();
        for (std::size_t i = 0; i < fields.size(); ++i) w->putField(int(i), Value(fields[i] + "@" + file.substr(0, 1)));
        w->commit();
        return w;
    }
    static std::string eval(const Value& block) {
        const Value v = evalBlockV(block, nullptr, 0);
        return v.isStr() ? std::string(trimRight(v.sv())) : "<" + std::string(1, v.typeLetter()) + ">";
    }
    static std::string_view trimRight(std::string_view s) {
        while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
        return s;
    }
};

}  // namespace

TEST_F(CompiledNames, FieldsFollowAreasOpeningClosingAndSelection) {
    privateCreate("CITY", Value("variable"));
    const Value bare = compileBlock("{|| CITY}");
    const Value aliased = compileBlock("{|| CN_B->CITY}");
    const Value inArea = compileBlock("{|| CN_B->(CITY)}");

    WorkArea* a = open("a.dbf", {"NAME", "CITY"}, "CN_A");
    EXPECT_EQ(eval(bare), "CITY@a");
    WorkArea* b = open("b.dbf", {"CITY"}, "CN_B");
    // The same compiled name, another current area: that area's field.
    EXPECT_EQ(eval(bare), "CITY@b");
    EXPECT_EQ(eval(aliased), "CITY@b");
    selectAreaNo(a->number());
    EXPECT_EQ(eval(bare), "CITY@a");
    EXPECT_EQ(eval(aliased), "CITY@b");
    EXPECT_EQ(eval(inArea), "CITY@b");
    EXPECT_EQ(currentAreaNo(), a->number());  // the alias selects only for the time of the access

    // The alias closed and opened again on a table whose CITY is elsewhere.
    const int bNo = b->number();
    closeArea(bNo);
    EXPECT_THROW(eval(aliased), RuntimeError);
    open("c.dbf", {"X", "Y", "CITY"}, "CN_B");
    EXPECT_EQ(eval(aliased), "CITY@c");
    EXPECT_EQ(eval(inArea), "CITY@c");

    // An area without the field: the variable of that name.
    closeAll();
    EXPECT_EQ(eval(bare), "variable");
    open("d.dbf", {"NAME"}, "CN_D");
    EXPECT_EQ(eval(bare), "variable");
    closeAll();
}

// EMPTY tests its argument where it is: a field read through its handle,
// re-resolved when the area closes and opens, or the variable.
TEST_F(CompiledNames, EmptyOfANameFollowsTheAreas) {
    privateCreate("CITY", Value(""));
    const Value empty = compileBlock("{|| Empty(CITY)}");
    const Value aliased = compileBlock("{|| !Empty(CN_F->CITY)}");
    WorkArea* f = open("f.dbf", {"CITY"}, "CN_F");
    EXPECT_FALSE(evalBlockV(empty, nullptr, 0).b());
    EXPECT_TRUE(evalBlockV(aliased, nullptr, 0).b());
    f->putField(0, Value(""));
    f->commit();
    EXPECT_TRUE(evalBlockV(empty, nullptr, 0).b());
    EXPECT_FALSE(evalBlockV(aliased, nullptr, 0).b());
    closeArea(f->number());
    EXPECT_TRUE(evalBlockV(empty, nullptr, 0).b());  // the variable
    EXPECT_THROW(evalBlockV(aliased, nullptr, 0), RuntimeError);
    open("g.dbf", {"NAME", "CITY"}, "CN_F");
    EXPECT_FALSE(evalBlockV(empty, nullptr, 0).b());
    EXPECT_TRUE(evalBlockV(aliased, nullptr, 0).b());
    closeAll();
}

TEST_F(CompiledNames, AssignmentsThroughCompiledNames) {
    WorkArea* a = open("e.dbf", {"NAME", "CITY"}, "CN_E");
    evalBlockV(compileBlock("{|| CITY := 'Riga'}"), nullptr, 0);
    evalBlockV(compileBlock("{|| CN_E->NAME := 'Anna'}"), nullptr, 0);
    EXPECT_EQ(std::string(trimRight(a->getField(1).sv())), "Riga");
    EXPECT_EQ(std::string(trimRight(a->getField(0).sv())), "Anna");
    closeAll();
}

TEST(CompiledBlocks, ParametersReadInPlaceOrCopiedWhenWritten) {
    struct Case {
        const char* text;
        int argc;
        double expect;
    };
    const Case cases[] = {
        {"{|a, b| a * 2 + b}", 2, 11},
        {"{|a, b| a := a + 1, a * b}", 2, 20},   // writes a: the caller's a stays 3
        {"{|a, b| b++, a + b}", 2, 9},
        {"{|a, b, c| IIF(c == NIL, a + b, 0)}", 2, 8},  // fewer arguments than parameters
        {"{|a| (a := 10) + a}", 1, 20},
        {"{|a, b| a - b * 2 - (a + 1) * b}", 2, -27},
    };
    for (const Case& c : cases) {
        Value argv[2] = {Value(3), Value(5)};
        const Value v = evalBlockV(compileBlock(c.text), argv, c.argc);
        EXPECT_EQ(v.n(), c.expect) << c.text;
        EXPECT_EQ(argv[0].n(), 3) << c.text;
        EXPECT_EQ(argv[1].n(), 5) << c.text;
    }
    // Numbers keep their decimals through the direct path; other types take
    // the general one, with its errors.
    Value argv[2] = {Value::num(1.5, 1), Value::num(2.25, 2)};
    EXPECT_EQ(evalBlockV(compileBlock("{|a, b| a + b * 2}"), argv, 2).decimals(), 2);
    Value texts[2] = {Value("ab"), Value("cd")};
    EXPECT_EQ(evalBlockV(compileBlock("{|a, b| a + b}"), texts, 2).sv(), "abcd");
    EXPECT_THROW(evalBlockV(compileBlock("{|a, b| a * b}"), texts, 2), RuntimeError);
    // A by-reference argument still writes back.
    privateCreate("CB_REF_TARGET", Value(1));
    Value byRef[1] = {Value::ref(memvarCell("CB_REF_TARGET"))};
    evalBlockV(compileBlock("{|x| x := x + 41}"), byRef, 1);
    EXPECT_EQ(memvarGet("CB_REF_TARGET").n(), 42);
}

TEST(CompiledBlocks, CallOfACppFunction) {
    std::vector<std::string> seen;
    const Ref<Block> b = compileCall({"p", "q"}, "p + 1, , 'x'", [&](Args& a, const Args& p) {
        seen.push_back(std::to_string(a.count()) + (a.omitted(1) ? " omitted" : " given") + " q=" +
                       std::to_string(int(p[1].n())));
        return Value(a[0].n() + a[2].sv().size());
    });
    Value argv[2] = {Value(4), Value(7)};
    EXPECT_EQ(evalBlockV(Value(b), argv, 2).n(), 6);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0], "3 omitted q=7");
    EXPECT_THROW(compileCall({}, "1 +", [](Args&, const Args&) { return Value(); }), RuntimeError);
}
