// Work areas: navigation, visibility, fields and their width rules, memos,
// relations, aliases and the table functions as expressions reach them.

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <fstream>

#include "dbf_test_util.h"
#include "runtime/core/compiler.h"
#include "runtime/core/date.h"
#include "runtime/core/memvar.h"
#include "runtime/core/registry.h"
#include "runtime/data/workarea.h"

using namespace rt;

namespace {

class Area : public dbftest::DataTest {
protected:
    // A table NAME C(10), AMT N(8,2), DAY D, OK L, NOTE M with n records
    // "R1".."Rn", AMT = 1.5 * i.
    WorkArea* make(const std::string& file, int n, bool shared = false, const std::string& alias = "") {
        std::string p = tmp.file(file);
        createTable(p, {{"NAME", 'C', 10, 0}, {"AMT", 'N', 8, 2}, {"DAY", 'D', 8, 0}, {"OK", 'L', 1, 0}, {"NOTE", 'M', 10, 0}});
        WorkArea* w = useArea(0, p, alias, shared, false);
        EXPECT_NE(w, nullptr);
        for (int i = 1; i <= n; ++i) {
            EXPECT_TRUE(w->append());
            w->putField(0, Value("R" + std::to_string(i)));
            w->putField(1, Value::num(1.5 * i, 1));
            w->putField(2, Value::date(julianDay(2024, 1, i)));
            w->putField(3, Value(i % 2 == 1));
        }
        w->commit();
        return w;
    }
    static std::vector<std::uint32_t> walk(WorkArea* w) {
        std::vector<std::uint32_t> v;
        for (w->goTop(); !w->eof(); w->skip(1)) v.push_back(w->recNo());
        return v;
    }
    static std::vector<std::uint32_t> walkBack(WorkArea* w) {
        std::vector<std::uint32_t> v;
        for (w->goBottom(); !w->bof(); w->skip(-1)) {
            v.push_back(w->recNo());
            if (v.size() > 100) break;
        }
        return v;
    }
};

}  // namespace

TEST_F(Area, DeletedRecordsHiddenOnlyWithTheSetting) {
    WorkArea* w = make("nav.dbf", 5);
    for (std::uint32_t r : {1u, 2u, 4u}) {
        w->goTo(r);
        w->deleteRecord();
    }
    w->goTo(1);
    w->recall();
    EXPECT_EQ(walk(w), (std::vector<std::uint32_t>{1, 2, 3, 4, 5}));
    settings().deleted = true;
    EXPECT_EQ(walk(w), (std::vector<std::uint32_t>{1, 3, 5}));
    EXPECT_EQ(walkBack(w), (std::vector<std::uint32_t>{5, 3, 1}));
    // Off the end: the phantom record; one step back from it: the last visible.
    w->goBottom();
    w->skip(1);
    EXPECT_TRUE(w->eof());
    EXPECT_EQ(w->recNo(), 6u);
    w->skip(-1);
    EXPECT_EQ(w->recNo(), 5u);
    EXPECT_FALSE(w->eof());
    // Off the top: Bof on the first visible record.
    w->goTop();
    w->skip(-1);
    EXPECT_TRUE(w->bof());
    EXPECT_EQ(w->recNo(), 1u);
    w->skip(2);
    EXPECT_EQ(w->recNo(), 5u);
    // Goto reaches a hidden record all the same.
    w->goTo(2);
    EXPECT_EQ(w->recNo(), 2u);
    EXPECT_TRUE(w->deleted());
    // Every record hidden: top and bottom are the phantom record.
    for (std::uint32_t r : {1u, 3u, 5u}) {
        w->goTo(r);
        w->deleteRecord();
    }
    w->goTop();
    EXPECT_TRUE(w->eof());
    EXPECT_EQ(w->recNo(), 6u);
    w->goBottom();
    EXPECT_TRUE(w->eof());
}

TEST_F(Area, FilterBlockAndTextSetAndCleared) {
    WorkArea* w = make("filt.dbf", 6);
    callFunction("DbSetFilter", {compileBlock("{|| AMT > 4 }"), Value("AMT > 4")});
    EXPECT_EQ(callFunction("DbFilter").str(), "AMT > 4");
    EXPECT_EQ(walk(w), (std::vector<std::uint32_t>{3, 4, 5, 6}));
    EXPECT_EQ(walkBack(w), (std::vector<std::uint32_t>{6, 5, 4, 3}));
    callFunction("DbClearFilter");
    EXPECT_EQ(callFunction("DbFilter").str(), "");
    EXPECT_EQ(walk(w).size(), 6u);
    // A filter that hides everything leaves the area on the phantom record.
    w->setFilter(compile(".F."), ".F.");
    w->goTop();
    EXPECT_TRUE(w->eof());
    EXPECT_EQ(callFunction("RecNo").n(), 7);
}

TEST_F(Area, PhantomRecordReadsEmptyAndRefusesWrites) {
    WorkArea* w = make("ph.dbf", 2);
    callFunction("DbGoto", {Value(callFunction("LastRec").n() + 1)});
    EXPECT_TRUE(callFunction("Eof").b());
    EXPECT_EQ(callFunction("RecNo").n(), 3);
    EXPECT_EQ(evalText("NAME").str(), std::string(10, ' '));
    EXPECT_EQ(evalText("AMT").n(), 0);
    EXPECT_EQ(evalText("DAY").day(), 0);
    EXPECT_FALSE(evalText("OK").b());
    EXPECT_EQ(evalText("NOTE").str(), "");
    EXPECT_THROW(evalText("NAME := 'x'"), RuntimeError);
    EXPECT_THROW(w->deleteRecord(), RuntimeError);
    EXPECT_EQ(w->lastRec(), 2u);
}

TEST_F(Area, FieldWidthRules) {
    WorkArea* w = make("width.dbf", 1);
    w->goTo(1);
    struct Case {
        int field;
        Value in;
        const char* raw;
    } cases[] = {
        {0, Value("abc"), "abc       "},
        {0, Value("abcdefghijKLM"), "abcdefghij"},
        {1, Value::num(3.14159, 5), "    3.14"},
        {1, Value::num(2.675, 3), "    2.68"},
        {1, Value::num(-0.005, 3), "   -0.01"},
        {1, Value::num(-0.001, 3), "    0.00"},
        {1, Value(12345), "12345.00"},
        {2, Value::date(julianDay(1999, 12, 31)), "19991231"},
        {2, Value::emptyDate(), "        "},
        {3, Value(true), "T"},
        {3, Value(false), "F"},
    };
    for (const auto& c : cases) {
        w->putField(c.field, c.in);
        const DbfField& f = w->field(c.field);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(w->buffer()) + f.offset, f.len), c.raw) << f.name;
    }
    w->commit();
    w->goTo(1);
    EXPECT_EQ(w->getField(0).str(), "abcdefghij");
    // Too wide: the field holds asterisks (read back as 0) and the error is raised.
    EXPECT_THROW(w->putField(1, Value(123456)), RuntimeError);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(w->buffer()) + 11, 8), "********");
    EXPECT_EQ(w->getField(1).n(), 0);
    // Wrong types and unknown names are errors, not silent writes.
    EXPECT_THROW(w->putField(1, Value("12")), RuntimeError);
    EXPECT_THROW(w->putField(2, Value("20240101")), RuntimeError);
    EXPECT_THROW(w->putField(3, Value(1)), RuntimeError);
    EXPECT_THROW(evalText("Area->NOSUCH"), RuntimeError);
    EXPECT_THROW(callFunction("FieldPut", {Value(9), Value(1)}), RuntimeError);
}

TEST_F(Area, MemoBlocksReusedGrownAndReadBack) {
    WorkArea* w = make("memo.dbf", 2);
    MemoFile* m = w->memo();
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->blockSize(), 64u);
    auto block = [&] {
        const DbfField& f = w->field(4);
        return std::atoi(std::string(reinterpret_cast<const char*>(w->buffer()) + f.offset, f.len).c_str());
    };
    w->goTo(1);
    w->putField(4, Value(std::string(56, 'a')));  // one block exactly
    EXPECT_EQ(block(), 8);
    w->goTo(2);
    w->putField(4, Value(std::string(57, 'b')));  // two blocks
    EXPECT_EQ(block(), 9);
    w->goTo(1);
    w->putField(4, Value("short"));  // fits: stays
    EXPECT_EQ(block(), 8);
    w->putField(4, Value(std::string(100, 'c')));  // grows: to the end
    EXPECT_EQ(block(), 11);
    std::string eight = "\xE7\xF0\xD0 8-bit";
    w->goTo(2);
    w->putField(4, Value(eight));
    EXPECT_EQ(block(), 9);
    w->commit();
    closeAll();
    w = useArea(0, tmp.file("memo.dbf"), "", true, true);
    w->goTo(1);
    EXPECT_EQ(w->getField(4).str(), std::string(100, 'c'));
    w->goTo(2);
    EXPECT_EQ(w->getField(4).str(), eight);
    // Header of the memo file: next free block 13 (11 + 2 blocks of 108 bytes).
    int fd = ::open(tmp.file("memo.fpt").c_str(), O_RDONLY);
    unsigned char h[8];
    ASSERT_EQ(::pread(fd, h, 8, 0), 8);
    ::close(fd);
    EXPECT_EQ((h[0] << 24) | (h[1] << 16) | (h[2] << 8) | h[3], 13);
    EXPECT_EQ((h[6] << 8) | h[7], 64);
}

TEST_F(Area, AliasesSelectAndExpressionsAcrossAreas) {
    WorkArea* a = make("first.dbf", 3, false, "A_VERY_LONG_ALIAS_NAME");
    WorkArea* b = make("second.dbf", 2);
    EXPECT_EQ(a->number(), 1);
    EXPECT_EQ(b->number(), 2);
    EXPECT_EQ(callFunction("Select").n(), 2);
    EXPECT_EQ(callFunction("Select", {Value("a_very_long_alias_name")}).n(), 1);
    EXPECT_EQ(callFunction("Select", {Value("NOPE")}).n(), 0);
    EXPECT_EQ(callFunction("Alias").str(), "SECOND");
    EXPECT_EQ(callFunction("Alias", {Value(1)}).str(), "A_VERY_LONG_ALIAS_NAME");
    a->goTo(3);
    b->goTo(1);
    // alias->field, alias->(expr) and FIELD-> in the current area; the current area comes back.
    EXPECT_EQ(evalText("A_VERY_LONG_ALIAS_NAME->NAME").str(), "R3        ");
    EXPECT_EQ(evalText("a_very_long_alias_name->(RecNo())").n(), 3);
    EXPECT_EQ(evalText("FIELD->NAME").str(), "R1        ");
    EXPECT_EQ(callFunction("Select").n(), 2);
    // A field comes before a private of the same name; M-> reaches the variable.
    {
        PrivateFrame frame;
        privateCreate("NAME", Value("memvar"));
        EXPECT_EQ(evalText("NAME").str(), "R1        ");
        EXPECT_EQ(evalText("M->NAME").str(), "memvar");
    }
    EXPECT_THROW(evalText("NOPE->NAME"), RuntimeError);
    // Selecting an unused area: Used() is false, names are no fields there.
    callFunction("DbSelectArea", {Value(7)});
    EXPECT_FALSE(callFunction("Used").b());
    EXPECT_EQ(callFunction("Alias").str(), "");
    EXPECT_EQ(callFunction("RecNo").n(), 0);
    callFunction("DbSelectArea", {Value("second")});
    EXPECT_TRUE(callFunction("Used").b());
    // DbSelectArea(0) picks the lowest free area.
    callFunction("DbSelectArea", {Value(0)});
    EXPECT_EQ(callFunction("Select").n(), 3);
    // An alias already in use is refused.
    EXPECT_THROW(useArea(0, tmp.file("first.dbf"), "SECOND", true, true), RuntimeError);
}

TEST_F(Area, RelationsMoveChildrenAndEndWithEitherSide) {
    WorkArea* child = make("child.dbf", 4);
    WorkArea* other = make("other.dbf", 4);
    WorkArea* parent = make("parent.dbf", 3);
    // Parent AMT is 1.5, 3.0, 4.5: relate on INT(AMT) (record numbers 1, 3, 4).
    callFunction("DbSetRelation", {Value("CHILD"), compileBlock("{|| INT(AMT) }"), Value("INT(AMT)")});
    callFunction("DbSetRelation", {Value(other->number()), compileBlock("{|| 5 - RecNo() }"), Value("5 - RecNo()")});
    EXPECT_EQ(callFunction("DbRelation", {Value(1)}).str(), "INT(AMT)");
    EXPECT_EQ(callFunction("DbRSelect", {Value(2)}).n(), other->number());
    EXPECT_EQ(callFunction("DbRSelect", {Value(3)}).n(), 0);
    EXPECT_EQ(callFunction("DbRelation", {Value(3)}).str(), "");
    std::vector<std::pair<std::uint32_t, std::uint32_t>> seen;
    for (parent->goTop(); !parent->eof(); parent->skip(1)) seen.emplace_back(child->recNo(), other->recNo());
    EXPECT_EQ(seen, (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{1, 4}, {3, 3}, {4, 2}}));
    // Parent on its phantom record: the children are too.
    EXPECT_TRUE(child->eof());
    parent->goTo(2);
    EXPECT_EQ(child->recNo(), 3u);
    // Closing a child ends its relation; the other stays.
    closeArea(child->number());
    EXPECT_EQ(parent->relations().size(), 1u);
    selectAreaNo(parent->number());
    EXPECT_EQ(callFunction("DbRelation", {Value(1)}).str(), "5 - RecNo()");
    callFunction("DbClearRelation");
    EXPECT_EQ(callFunction("DbRSelect", {Value(1)}).n(), 0);
}

// A relation that would close a cycle (directly or through a third area) is
// refused and not kept: the areas still move, and their relations are as before.
TEST_F(Area, ARelationClosingACycleIsRefusedAndNotKept) {
    WorkArea* a = make("a.dbf", 3);
    WorkArea* b = make("b.dbf", 3);
    WorkArea* c = make("c.dbf", 3);
    selectAreaNo(a->number());
    callFunction("DbSetRelation", {Value("B"), compileBlock("{|| RecNo() }"), Value("RecNo()")});
    selectAreaNo(b->number());
    callFunction("DbSetRelation", {Value("C"), compileBlock("{|| RecNo() }"), Value("RecNo()")});
    for (WorkArea* from : {b, c}) {
        selectAreaNo(from->number());
        EXPECT_THROW(callFunction("DbSetRelation", {Value("A"), compileBlock("{|| RecNo() }"), Value("RecNo()")}), RuntimeError);
    }
    EXPECT_EQ(b->relations().size(), 1u);
    EXPECT_TRUE(c->relations().empty());
    for (WorkArea* w : {a, b, c}) EXPECT_NO_THROW(w->goTo(2));
    a->goTo(3);
    EXPECT_EQ(b->recNo(), 3u);
    EXPECT_EQ(c->recNo(), 3u);
}

TEST_F(Area, RelativePositionInNaturalOrder) {
    WorkArea* w = make("pos.dbf", 11);
    w->goTop();
    EXPECT_EQ(callFunction("DbPosition").n(), 0);
    w->goTo(6);
    EXPECT_EQ(callFunction("DbPosition").n(), 50);
    w->goBottom();
    EXPECT_EQ(callFunction("DbPosition").n(), 100);
    callFunction("DbGoPosition", {Value(30)});
    EXPECT_EQ(w->recNo(), 4u);
    callFunction("DbGoPosition", {Value(100)});
    EXPECT_EQ(w->recNo(), 11u);
    // A hidden record at the position: the next visible one.
    settings().deleted = true;
    w->goTo(4);
    w->deleteRecord();
    callFunction("DbGoPosition", {Value(30)});
    EXPECT_EQ(w->recNo(), 5u);
}

TEST_F(Area, PackZapAndExclusiveOnly) {
    WorkArea* w = make("pack.dbf", 6);
    for (std::uint32_t r : {2u, 5u}) {
        w->goTo(r);
        w->deleteRecord();
    }
    callFunction("__DbPack");
    EXPECT_EQ(w->lastRec(), 4u);
    std::vector<std::string> names;
    for (w->goTop(); !w->eof(); w->skip(1)) names.push_back(w->getField(0).str());
    EXPECT_EQ(names, (std::vector<std::string>{"R1        ", "R3        ", "R4        ", "R6        "}));
    callFunction("__DbZap");
    EXPECT_EQ(w->lastRec(), 0u);
    EXPECT_TRUE(w->eof());
    closeAll();
    WorkArea* s = useArea(0, tmp.file("pack.dbf"), "", true, false);
    ASSERT_NE(s, nullptr);
    EXPECT_THROW(s->zap(), RuntimeError);
    EXPECT_THROW(s->pack(), RuntimeError);
}

TEST_F(Area, AppendFromMatchesFieldsByName) {
    WorkArea* src = make("src.dbf", 3);
    src->goTo(2);
    src->putField(4, Value("memo of two"));
    src->deleteRecord();
    closeArea(src->number());
    std::string tp = tmp.file("dst.dbf");
    callFunction("DbCreate", {Value(tp), makeArray({makeArray({Value("AMT"), Value("N"), Value(10), Value(3)}),
                                                     makeArray({Value("NOTE"), Value("M"), Value(10), Value(0)}),
                                                     makeArray({Value("NAME"), Value("C"), Value(4), Value(0)}),
                                                     makeArray({Value("OTHER"), Value("C"), Value(3), Value(0)})})});
    callFunction("DbUseArea", {Value(true), Value(), Value(tp), Value("DST"), Value(false)});
    callFunction("__DbApp", {Value(tmp.file("src.dbf"))});
    WorkArea* d = areaByAlias("DST");
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->lastRec(), 3u);
    d->goTo(2);
    EXPECT_EQ(d->getField(0).n(), 3.0);
    EXPECT_EQ(d->getField(1).str(), "memo of two");
    EXPECT_EQ(d->getField(2).str(), "R2  ");
    EXPECT_EQ(d->getField(3).str(), "   ");
    EXPECT_TRUE(d->deleted());
    // FOR condition, evaluated in the source.
    callFunction("__DbZap");
    callFunction("__DbApp", {Value(tmp.file("src.dbf")), Value(), compileBlock("{|| OK }")});
    EXPECT_EQ(d->lastRec(), 2u);
    EXPECT_EQ(callFunction("Alias").str(), "DST");
}

// Nulls of a table another program wrote copy as blanks into fields that
// cannot hold them; every record arrives whole.
TEST_F(Area, AppendFromATableWithNullsLeavesThemBlank) {
    const std::string src = tmp.copy("types.dbf");
    tmp.copy("types.fpt");
    const std::string tp = tmp.file("dst.dbf");
    createTable(tp, {{"CHR", 'C', 12, 0}, {"NCHR", 'C', 5, 0}, {"NNUM", 'N', 6, 1}});
    WorkArea* d = useArea(0, tp, "DST", false, false);
    ASSERT_NE(d, nullptr);
    EXPECT_NO_THROW(callFunction("__DbApp", {Value(src)}));
    ASSERT_EQ(d->lastRec(), 10u);
    struct Row {
        std::uint32_t rec;
        const char* chr;
        const char* nchr;
        double nnum;
    };
    for (const Row& r : {Row{1, "Hello       ", "abc  ", 12.5}, Row{3, "            ", "     ", 0},
                         Row{7, "lowercase   ", "A    ", 0}, Row{10, "round2      ", "D    ", 0}}) {
        SCOPED_TRACE(r.rec);
        d->goTo(r.rec);
        EXPECT_EQ(d->getField(0).str(), r.chr);
        EXPECT_EQ(d->getField(1).str(), r.nchr);
        EXPECT_EQ(d->getField(2).n(), r.nnum);
    }
}

// A table with V and Q fields (version 0x32): each has a length bit in
// _NullFlags before its null bit, and a shorter value keeps its length in
// the field's last byte. Values read and write by those bits; the locks
// sit where the later-style tables have them.
TEST_F(Area, VarLengthFieldsKeepTheirLengthsAndNulls) {
    struct Field {
        const char* name;
        char type;
        std::uint8_t len, dec, flags;
    };
    const Field fields[] = {{"NAME", 'V', 10, 0, 0x02}, {"CODE", 'Q', 4, 0, 0x04}, {"QTY", 'N', 5, 0, 0x02}, {"_NullFlags", '0', 1, 0, 0x05}};
    std::string h(32 + 32 * 4 + 1 + 263, '\0');
    h[0] = 0x32;
    const std::uint16_t headerLen = std::uint16_t(h.size()), recLen = 1 + 10 + 4 + 5 + 1;
    std::memcpy(&h[8], &headerLen, 2);
    std::memcpy(&h[10], &recLen, 2);
    std::uint32_t at = 1;
    for (int i = 0; i < 4; ++i) {
        char* d = &h[32 + 32 * i];
        std::memcpy(d, fields[i].name, std::strlen(fields[i].name));
        d[11] = fields[i].type;
        std::memcpy(d + 12, &at, 4);
        d[16] = char(fields[i].len);
        d[18] = char(fields[i].flags);
        at += fields[i].len;
    }
    h[32 + 32 * 4] = 0x0D;
    // Bits: 0 NAME's length, 1 NAME null, 2 CODE's length, 3 QTY null.
    const std::string recs[] = {std::string(" abc      \x03\x01\x02\x03\x04   42", 20) + '\x01',
                                std::string("           \x09\0\0\x01     ", 20) + '\x0E',
                                std::string(" 0123456789\0\0\0\0    7", 20) + '\x04'};
    std::uint32_t count = 3;
    std::memcpy(&h[4], &count, 4);
    const std::string p = tmp.file("var.dbf");
    std::ofstream(p, std::ios::binary) << h << recs[0] << recs[1] << recs[2];
    WorkArea* w = useArea(0, p, "", true, false);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->table().recordLockOffset(2), 0x7FFFFFFEull - 2);
    struct Row {
        Value name, code, qty;
    };
    auto expectRow = [&](std::uint32_t r, const Row& e) {
        SCOPED_TRACE(r);
        w->goTo(r);
        EXPECT_EQ(w->getField(0).isNil(), e.name.isNil());
        if (!e.name.isNil()) {
            EXPECT_EQ(w->getField(0).str(), e.name.str());
        }
        EXPECT_EQ(w->getField(1).str(), e.code.str());
        EXPECT_EQ(w->getField(2).isNil(), e.qty.isNil());
        if (!e.qty.isNil()) {
            EXPECT_EQ(w->getField(2).n(), e.qty.n());
        }
    };
    expectRow(1, {Value("abc"), Value(std::string("\x01\x02\x03\x04", 4)), Value::num(42, 0)});
    expectRow(2, {Value(), Value(std::string("\x09")), Value()});
    expectRow(3, {Value("0123456789"), Value(std::string()), Value::num(7, 0)});
    // Written values read back at their own lengths, the other bits untouched.
    ASSERT_TRUE(w->lockRecord(1));
    w->goTo(1);
    w->putField(0, Value("hello wor"));
    w->putField(1, Value(std::string("\x07\x08", 2)));
    ASSERT_TRUE(w->lockRecord(2));
    w->goTo(2);
    w->putField(0, Value("0123456789"));
    ASSERT_TRUE(w->lockRecord(3));
    w->goTo(3);
    w->putField(0, Value());
    w->putField(1, Value(std::string("\0\0\0\0", 4)));
    ASSERT_TRUE(w->append());
    w->putField(2, Value::num(5, 0));
    closeAll();
    w = useArea(0, p, "", false, false);
    ASSERT_NE(w, nullptr);
    expectRow(1, {Value("hello wor"), Value(std::string("\x07\x08", 2)), Value::num(42, 0)});
    expectRow(2, {Value("0123456789"), Value(std::string("\x09")), Value()});
    expectRow(3, {Value(), Value(std::string("\0\0\0\0", 4)), Value::num(7, 0)});
    expectRow(4, {Value(std::string()), Value(std::string()), Value::num(5, 0)});
}

TEST_F(Area, DbCreateStructureAndDbStruct) {
    std::string p = tmp.file("made.dbf");
    Value st = makeArray({makeArray({Value("Code"), Value("C"), Value(6), Value(0)}),
                          makeArray({Value("Qty"), Value("N"), Value(5), Value(1)}),
                          makeArray({Value("When"), Value("D"), Value(8), Value(0)})});
    callFunction("DbCreate", {Value(p), st});
    callFunction("DbUseArea", {Value(true), Value(), Value(p)});
    Value s = callFunction("DbStruct");
    ASSERT_EQ(s.arr()->size(), 3u);
    EXPECT_EQ((*(*s.arr())[0].arr())[0].str(), "CODE");
    EXPECT_EQ((*(*s.arr())[1].arr())[3].n(), 1);
    EXPECT_EQ(callFunction("FCount").n(), 3);
    EXPECT_EQ(callFunction("FieldPos", {Value("qty")}).n(), 2);
    EXPECT_EQ(callFunction("FieldName", {Value(3)}).str(), "WHEN");
    EXPECT_EQ(callFunction("FieldName", {Value(4)}).str(), "");
    EXPECT_EQ(callFunction("Header").n(), 32 + 3 * 32 + 1);
    EXPECT_EQ(callFunction("RecSize").n(), 1 + 6 + 5 + 8);
    // A table in use is not replaced.
    EXPECT_THROW(callFunction("DbCreate", {Value(p), st}), RuntimeError);
    EXPECT_EQ(callFunction("FCount").n(), 3);
    // Bad structures are refused with an error naming what is wrong.
    for (const Value& bad : {makeArray({makeArray({Value("1X"), Value("C"), Value(3), Value(0)})}),
                             makeArray({makeArray({Value("A"), Value("C"), Value(0), Value(0)})}),
                             makeArray({makeArray({Value("A"), Value("N"), Value(5), Value(4)})}),
                             makeArray({makeArray({Value("A"), Value("Q"), Value(5), Value(0)})}),
                             makeArray({makeArray({Value("A"), Value("C"), Value(5), Value(0)}),
                                        makeArray({Value("a"), Value("C"), Value(5), Value(0)})})})
        EXPECT_THROW(callFunction("DbCreate", {Value(tmp.file("bad.dbf")), bad}), RuntimeError);
}

TEST_F(Area, CodePageByteIsNeverRewritten) {
    WorkArea* w = make("cp.dbf", 1);
    closeAll();
    int fd = ::open(tmp.file("cp.dbf").c_str(), O_RDWR);
    unsigned char mark = 201;
    ASSERT_EQ(::pwrite(fd, &mark, 1, 29), 1);
    ::close(fd);
    w = useArea(0, tmp.file("cp.dbf"), "", false, false);
    EXPECT_EQ(w->table().codePageMark(), 201);
    w->append();
    w->putField(0, Value("x"));
    w->goTo(1);
    w->putField(0, Value("y"));
    w->deleteRecord();
    w->pack();
    w->zap();
    w->append();
    closeAll();
    fd = ::open(tmp.file("cp.dbf").c_str(), O_RDONLY);
    ASSERT_EQ(::pread(fd, &mark, 1, 29), 1);
    ::close(fd);
    EXPECT_EQ(mark, 201);
}

TEST_F(Area, EvalInAnotherAreaAndDbEval) {
    WorkArea* a = make("ev1.dbf", 4);
    make("ev2.dbf", 2);
    PrivateFrame frame;
    privateCreate("nSum", Value(0));
    selectAreaNo(a->number());
    callFunction("DbEval", {compileBlock("{|| nSum := nSum + AMT }"), compileBlock("{|| OK }")});
    EXPECT_DOUBLE_EQ(memvarGet("nSum").n(), 1.5 + 4.5);
    // Evaluate a block in another area and come back.
    Value v = inArea(2, [] { return callFunction("LastRec"); });
    EXPECT_EQ(v.n(), 2);
    EXPECT_EQ(currentAreaNo(), a->number());
}

TEST_F(Area, LockListsAndWritesNeedLocksInSharedMode) {
    make("locks.dbf", 4);
    closeAll();
    callFunction("DbUseArea", {Value(true), Value(), Value(tmp.file("locks.dbf")), Value("L"), Value(true)});
    EXPECT_FALSE(callFunction("NetErr").b());
    WorkArea* w = currentArea();
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(callFunction("DbRLock", {Value(3)}).b());
    EXPECT_TRUE(callFunction("DbRLock", {Value(1)}).b());
    auto list = [] {
        std::vector<double> v;
        Value a = callFunction("DbRLockList");
        for (const Value& x : a.arr()->items) v.push_back(x.n());
        return v;
    };
    EXPECT_EQ(list(), (std::vector<double>{1, 3}));
    EXPECT_FALSE(callFunction("DbRLock", {Value(9)}).b());  // no such record
    EXPECT_TRUE(callFunction("NetErr").b());
    // The phantom record: nothing to hold, the lock succeeds and is not listed.
    w->goTo(5);
    EXPECT_TRUE(callFunction("DbRLock").b());
    EXPECT_EQ(list(), (std::vector<double>{1, 3}));
    // Writing needs the record's lock.
    w->goTo(2);
    EXPECT_THROW(w->putField(0, Value("x")), RuntimeError);
    EXPECT_TRUE(callFunction("RLock").b());  // releases the others
    EXPECT_EQ(list(), (std::vector<double>{2}));
    w->putField(0, Value("x"));
    callFunction("DbRUnlock", {Value(2)});
    EXPECT_TRUE(list().empty());
    w->goTo(2);
    EXPECT_EQ(w->getField(0).str(), "x         ");  // written before the release
    EXPECT_TRUE(callFunction("FLock").b());
    EXPECT_TRUE(callFunction("DbLocked").b());
    w->goTo(4);
    w->putField(0, Value("y"));  // the file lock covers every record
    callFunction("DbAppend");      // and stays through an append
    EXPECT_TRUE(callFunction("DbLocked").b());
    w->putField(0, Value("under flock"));
    callFunction("DbUnlock");
    EXPECT_FALSE(callFunction("DbLocked").b());
    // A new record in shared mode is current and locked.
    EXPECT_TRUE(callFunction("DbRLock", {Value(1)}).b());
    callFunction("DbAppend");
    EXPECT_EQ(w->recNo(), 6u);
    EXPECT_EQ(list(), (std::vector<double>{6}));
    w->putField(0, Value("new"));
    closeAll();
    // Read-only: no writes, no appends.
    WorkArea* r = useArea(0, tmp.file("locks.dbf"), "", true, true);
    EXPECT_EQ(r->lastRec(), 6u);
    r->goTo(5);
    EXPECT_EQ(r->getField(0).str(), "under floc");
    r->goTo(6);
    EXPECT_EQ(r->getField(0).str(), "new       ");
    ASSERT_TRUE(r->lockRecord(6));
    EXPECT_THROW(r->putField(0, Value("z")), RuntimeError);
    EXPECT_THROW(r->append(), RuntimeError);
    // A missing table is an open error, not a refusal.
    EXPECT_THROW(callFunction("DbUseArea", {Value(true), Value(), Value(tmp.file("missing"))}), RuntimeError);
}

// Writing the field types of later-style tables that exist already: bytes
// as the other engine stores them, nulls through the null flags.
TEST_F(Area, LaterStyleFieldTypesWritten) {
    std::string p = tmp.copy("types.dbf");
    tmp.copy("types.fpt");
    WorkArea* w = useArea(0, p, "", false, false);
    ASSERT_NE(w, nullptr);
    auto raw = [&](const char* name) {
        const DbfField& f = w->field(w->fieldIndex(name));
        return std::string(reinterpret_cast<const char*>(w->buffer()) + f.offset, f.len);
    };
    settings().dateFormat = "dd.mm.yy";
    w->goTo(4);  // the blank record
    w->putField(w->fieldIndex("INT"), Value(123456));
    EXPECT_EQ(raw("INT"), std::string("\x40\xE2\x01\x00", 4));
    w->putField(w->fieldIndex("CUR"), Value::num(1234.5678, 4));
    EXPECT_EQ(raw("CUR"), std::string("\x4E\x61\xBC\x00\x00\x00\x00\x00", 8));
    w->putField(w->fieldIndex("DTM"), Value("2024022913:45:30"));
    EXPECT_EQ(raw("DTM"), std::string("\xD2\x8A\x25\x00\x90\xC4\xF3\x02", 8));
    w->putField(w->fieldIndex("DBL"), Value::num(-2.675, 3));
    w->putField(w->fieldIndex("MEM"), Value("later memo"));
    w->putField(w->fieldIndex("NCHR"), Value());
    w->putField(w->fieldIndex("NNUM"), Value::num(-0.5, 1));
    EXPECT_THROW(w->putField(w->fieldIndex("INT"), Value(3e9)), RuntimeError);
    EXPECT_THROW(w->putField(w->fieldIndex("CHR"), Value()), RuntimeError);  // not nullable
    EXPECT_THROW(w->putField(w->fieldIndex("DTM"), Value("not a time")), RuntimeError);
    w->commit();
    closeAll();
    w = useArea(0, p, "", true, true);
    w->goTo(4);
    EXPECT_EQ(w->getField(w->fieldIndex("INT")).n(), 123456);
    EXPECT_DOUBLE_EQ(w->getField(w->fieldIndex("CUR")).n(), 1234.5678);
    EXPECT_EQ(w->getField(w->fieldIndex("DTM")).str(), "29.02.2024 13:45:30");
    EXPECT_DOUBLE_EQ(w->getField(w->fieldIndex("DBL")).n(), -2.675);
    EXPECT_EQ(w->getField(w->fieldIndex("MEM")).str(), "later memo");
    EXPECT_TRUE(w->getField(w->fieldIndex("NCHR")).isNil());
    EXPECT_EQ(w->getField(w->fieldIndex("NNUM")).n(), -0.5);
    // The other records are untouched.
    w->goTo(1);
    EXPECT_EQ(w->getField(w->fieldIndex("MEM")).str(), "short memo");
    EXPECT_EQ(w->getField(w->fieldIndex("NCHR")).str(), "abc  ");
}

// A date-time field reads as its date in the date format and its time; the
// text written back stores the bytes the other program wrote, in every date
// format and century setting, milliseconds included.
TEST_F(Area, DatetimeTextsWriteBackTheBytesRead) {
    std::string p = tmp.copy("types.dbf");
    tmp.copy("types.fpt");
    // Record 3 gets 10:20:30.456 on 2024-01-02, as a program keeping milliseconds writes it.
    constexpr std::streamoff recordAt = 840 + 2 * 107, dtmAt = 65;
    {
        std::fstream f(p, std::ios::in | std::ios::out | std::ios::binary);
        const std::int32_t raw[2] = {2460312, ((10 * 60 + 20) * 60 + 30) * 1000 + 456};
        f.seekp(recordAt + dtmAt);
        f.write(reinterpret_cast<const char*>(raw), 8);
    }
    WorkArea* w = useArea(0, p, "", false, false);
    ASSERT_NE(w, nullptr);
    const int dtm = w->fieldIndex("DTM");
    auto raw = [&] { return std::string(reinterpret_cast<const char*>(w->buffer()) + w->field(dtm).offset, 8); };
    struct Case {
        const char* format;
        bool century;
        const char* rec1;
        const char* rec3;
    };
    for (const Case& c : {Case{"dd.mm.yy", false, "29.02.2024 13:45:30", "02.01.2024 10:20:30"},
                          Case{"dd.mm.yyyy", true, "29.02.2024 13:45:30", "02.01.2024 10:20:30"},
                          Case{"mm/dd/yy", false, "02/29/2024 13:45:30", "01/02/2024 10:20:30"},
                          Case{"yyyy-mm-dd", false, "2024-02-29 13:45:30", "2024-01-02 10:20:30"}}) {
        SCOPED_TRACE(c.format);
        settings().dateFormat = c.format;
        settings().century = c.century;
        w->goTo(1);
        EXPECT_EQ(w->getField(dtm).str(), c.rec1);
        w->goTo(3);
        EXPECT_EQ(w->getField(dtm).str(), c.rec3);
        for (std::uint32_t r = 1; r <= w->lastRec(); ++r) {
            SCOPED_TRACE(r);
            w->goTo(r);
            const std::string before = raw();
            const Value v = w->getField(dtm);
            w->putField(dtm, v);
            EXPECT_EQ(raw(), before) << "[" << v.str() << "]";
        }
    }
    // What a user types: the shown form, a two-digit year, no seconds, the
    // compact form, blanks; and texts that are no date-time.
    settings().dateFormat = "dd.mm.yy";
    settings().century = false;
    settings().epoch = 1989;
    w->goTo(4);
    for (const char* text : {"29.02.2024 13:45:30", "29.02.24 13:45:30", " 29.02.2024  13:45:30 ", "2024022913:45:30", "20240229 13:45:30"}) {
        SCOPED_TRACE(text);
        w->putField(dtm, Value(text));
        EXPECT_EQ(raw(), std::string("\xD2\x8A\x25\x00\x90\xC4\xF3\x02", 8));
    }
    w->putField(dtm, Value("29.02.2024 13:45"));
    EXPECT_EQ(w->getField(dtm).str(), "29.02.2024 13:45:00");
    w->putField(dtm, Value("01.03.2024"));
    EXPECT_EQ(w->getField(dtm).str(), "01.03.2024 00:00:00");
    w->putField(dtm, Value(std::string(19, ' ')));
    EXPECT_EQ(raw(), std::string(8, '\0'));
    for (const char* bad : {"not a time", "31.02.2024 10:00:00", "29.02.2024 24:00:00", "29.02.2024 10:61", "29.02.2024 10:00:00 x"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(w->putField(dtm, Value(bad)), RuntimeError);
        EXPECT_EQ(raw(), std::string(8, '\0'));
    }
    // A changed second drops the milliseconds; the same second keeps them.
    w->goTo(3);
    w->putField(dtm, Value("02.01.2024 10:20:31"));
    w->putField(dtm, Value("02.01.2024 10:20:30"));
    std::int32_t ms = 0;
    std::memcpy(&ms, raw().data() + 4, 4);
    EXPECT_EQ(ms, 37230000);
}

TEST_F(Area, NamesInAnyLetterCase) {
    std::filesystem::copy_file(dbftest::fixture("types2.dbf"), tmp.file("MIXED.DBF"));
    std::filesystem::copy_file(dbftest::fixture("types2.fpt"), tmp.file("mixed.fpt"));
    callFunction("DbUseArea", {Value(true), Value(), Value(tmp.file("Mixed"))});
    WorkArea* w = currentArea();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->alias(), "MIXED");
    w->goTo(1);
    EXPECT_EQ(w->getField(6).str(), "short memo");
}

TEST_F(Area, BareNamesNotInTheCurrentFolderAreLookedForInSetPath) {
    // Tables in two folders; the program runs in a third.
    std::filesystem::create_directories(tmp.file("a"));
    std::filesystem::create_directories(tmp.file("b"));
    std::filesystem::create_directories(tmp.file("run"));
    createTable(tmp.file("a/ONLYA.DBF"), {{"NAME", 'C', 4, 0}});
    createTable(tmp.file("b/BOTH.DBF"), {{"NAME", 'C', 4, 0}});
    createTable(tmp.file("a/BOTH.DBF"), {{"NAME", 'C', 4, 0}});
    createTable(tmp.file("run/HERE.DBF"), {{"NAME", 'C', 4, 0}});
    createTable(tmp.file("a/HERE.DBF"), {{"NAME", 'C', 4, 0}});
    const auto was = std::filesystem::current_path();
    std::filesystem::current_path(tmp.file("run"));
    const Value before = set(Set::Path, Value(tmp.file("b") + " ; " + tmp.file("a")));
    struct Case {
        const char* name;
        std::string found;  // "" when the open must fail
    } cases[] = {{"onlya", tmp.file("a/ONLYA.DBF")},  // any letter case
                 {"BOTH", tmp.file("b/BOTH.DBF")},    // the first folder that has it
                 {"HERE", tmp.file("run/HERE.DBF")},  // the current folder first
                 {"sub/ONLYA", ""}};                  // a name with a folder is not looked for
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.found.empty()) {
            EXPECT_FALSE(std::filesystem::exists(tableToOpen(c.name)));
            continue;
        }
        WorkArea* w = useArea(0, c.name, "LOOKED", true, true);
        ASSERT_NE(w, nullptr);
        EXPECT_TRUE(std::filesystem::equivalent(w->table().path(), c.found)) << w->table().path();
        closeArea(w->number());
    }
    set(Set::Path, before);
    std::filesystem::current_path(was);
}

// Runs of records copied in one read give the bytes the records hold, also
// where the run reaches into appends still collecting for the file; a run
// past the count gives nothing.
TEST_F(Area, CopiedRunsOfRecordsSpanTheFileAndCollectingAppends) {
    WorkArea* w = make("runs.dbf", 5);
    for (int i = 6; i <= 8; ++i) {
        ASSERT_TRUE(w->append());
        w->putField(0, Value("R" + std::to_string(i)));
    }
    DbfFile& t = w->table();
    const std::size_t len = t.recordLen();
    const struct {
        std::uint32_t first, n;
        bool ok;
    } runs[] = {{1, 5, true}, {4, 4, true}, {6, 3, true}, {8, 1, true}, {1, 8, true}, {7, 3, false}, {0, 1, false}, {9, 1, false}};
    for (const auto& r : runs) {
        SCOPED_TRACE(std::to_string(r.first) + "+" + std::to_string(r.n));
        std::vector<std::uint8_t> got(r.n * len, 0xAA), want;
        ASSERT_EQ(t.copyRecords(r.first, r.n, got.data()), r.ok);
        if (!r.ok) continue;
        for (std::uint32_t k = 0; k < r.n; ++k) {
            const std::uint8_t* rec = t.record(r.first + k);
            want.insert(want.end(), rec, rec + len);
        }
        EXPECT_TRUE(got == want);
    }
}
