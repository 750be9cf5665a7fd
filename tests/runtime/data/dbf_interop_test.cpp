// Tables written here read back the same in an independent reader
// (python3-dbf), and its tables open here.

#include <sstream>

#include "dbf_test_util.h"
#include "runtime/core/date.h"
#include "runtime/core/registry.h"
#include "runtime/data/workarea.h"

using namespace rt;

namespace {

class Interop : public dbftest::DataTest {
protected:
    void SetUp() override {
        DataTest::SetUp();
        if (!dbftest::haveIndependentReader()) GTEST_SKIP() << "python3-dbf not installed (scripts/setup)";
    }
};

std::string hex(std::string_view s) {
    static const char* d = "0123456789abcdef";
    std::string o;
    for (unsigned char c : s) {
        o += d[c >> 4];
        o += d[c & 15];
    }
    return o;
}

// The reader prints one line per record: deleted|name hex|amt|day|ok|memo hex.
// cp437 maps every byte to a character and back, so bytes survive unchanged.
const char* kReadScript = R"(
import dbf, sys
t = dbf.Table(sys.argv[1] if len(sys.argv) > 1 else '%s', codepage='cp437')
t.open(dbf.READ_ONLY)
print(len(t), t.field_names)
for r in t:
    day = r['day']
    print('%%d|%%s|%%s|%%s|%%s|%%s' %% (dbf.is_deleted(r), r['name'].encode('cp437').hex(), '%%.2f' %% r['amt'],
          day.isoformat() if day else '', r['ok'], r['note'].encode('cp437').hex()))
t.close()
)";

// A table another program wrote with records 1 and 2, whose I field ID the
// table numbers itself: next value 3, the given step.
void makeNumberedTable(const std::string& p, int step, const dbftest::TempDir& tmp) {
    dbftest::python(R"(
import dbf
p = ')" + p + R"('
t = dbf.Table(p, 'id I; name C(10)', dbf_type='vfp')
t.open(dbf.READ_WRITE)
t.append((1, 'one'))
t.append((2, 'two'))
t.close()
b = bytearray(open(p, 'rb').read())
b[0] = 0x31
b[32 + 18] = 0x0C
b[32 + 19:32 + 23] = (3).to_bytes(4, 'little')
b[32 + 23] = )" + std::to_string(step) + R"(
open(p, 'wb').write(b)
)", tmp);
}

}  // namespace

TEST_F(Interop, WrittenHereReadThere) {
    std::string p = tmp.file("out.dbf");
    createTable(p, {{"NAME", 'C', 12, 0}, {"AMT", 'N', 10, 2}, {"DAY", 'D', 8, 0}, {"OK", 'L', 1, 0}, {"NOTE", 'M', 10, 0}});
    WorkArea* w = useArea(0, p, "", false, false);
    ASSERT_NE(w, nullptr);
    std::ostringstream expect;
    const int n = 300;
    expect << n << " ['name', 'amt', 'day', 'ok', 'note']\n";
    for (int i = 1; i <= n; ++i) {
        ASSERT_TRUE(w->append());
        std::string name = "N\xE7\xF0" + std::to_string(i);
        std::string note;
        if (i % 3 == 1) note = std::string(std::size_t(i * 17), char('A' + i % 26)) + "\r\n\xD0\xFE";
        w->putField(0, Value(name));
        w->putField(1, Value::num(i * 10.25 - 1000, 2));
        if (i % 7) w->putField(2, Value::date(julianDay(2000 + i % 30, 1 + i % 12, 1 + i % 28)));
        w->putField(3, Value(i % 2 == 0));
        if (!note.empty()) w->putField(4, Value(note));
        bool del = i % 10 == 0;
        if (del) w->deleteRecord();
        char amt[32];
        std::snprintf(amt, sizeof amt, "%.2f", i * 10.25 - 1000);
        std::string day;
        if (i % 7) {
            char b[16];
            std::snprintf(b, sizeof b, "%04d-%02d-%02d", 2000 + i % 30, 1 + i % 12, 1 + i % 28);
            day = b;
        }
        name.resize(12, ' ');
        expect << (del ? 1 : 0) << '|' << hex(name) << '|' << amt << '|' << day << '|' << (i % 2 == 0 ? "True" : "False") << '|'
               << hex(note) << '\n';
    }
    // A rewritten memo that no longer fits its blocks moves; the reader follows.
    w->goTo(1);
    std::string longer(700, 'z');
    w->putField(4, Value(longer));
    std::string e = expect.str();
    std::string firstNote = hex(std::string(17, 'B') + "\r\n\xD0\xFE");
    e.replace(e.find(firstNote), firstNote.size(), hex(longer));
    closeAll();
    char script[2048];
    std::snprintf(script, sizeof script, kReadScript, p.c_str());
    EXPECT_EQ(dbftest::python(script, tmp), e);
}

TEST_F(Interop, WrittenThereReadHere) {
    for (const char* kind : {"fp", "vfp", "db3"}) {
        std::string p = tmp.file(std::string("py_") + kind + ".dbf");
        std::string script = std::string(R"(
import dbf, datetime
kind = ')") + kind + R"('
fields = 'name C(10); amt N(8,2); day D; ok L; note M'
t = dbf.Table(')" + p + R"(', fields, dbf_type=kind, codepage='cp437')
t.open(dbf.READ_WRITE)
for i in range(40):
    rec = {'name': 'n' + b'\x82'.decode('cp437') + str(i), 'amt': 1.25 * i - 10, 'day': datetime.date(2020, 1 + i % 12, 1 + i % 28), 'ok': i % 2 == 0}
    rec['note'] = ('memo %d ' % i) * (i * 3)
    t.append(rec)
dbf.delete(t[5])
t.close()
)";
        dbftest::python(script, tmp);
        WorkArea* w = useArea(0, p, "", true, false);
        ASSERT_NE(w, nullptr) << kind;
        ASSERT_EQ(w->lastRec(), 40u) << kind;
        for (std::uint32_t r = 1; r <= 40; ++r) {
            w->goTo(r);
            int i = int(r) - 1;
            std::string name = "n\x82" + std::to_string(i);
            name.resize(10, ' ');
            EXPECT_EQ(w->getField(0).str(), name) << kind << r;
            EXPECT_DOUBLE_EQ(w->getField(1).n(), 1.25 * i - 10) << kind << r;
            EXPECT_EQ(w->getField(2).day(), julianDay(2020, 1 + i % 12, 1 + i % 28)) << kind << r;
            EXPECT_EQ(w->getField(3).b(), i % 2 == 0) << kind << r;
            EXPECT_EQ(w->deleted(), i == 5) << kind << r;
            std::string note;
            for (int k = 0; k < i * 3; ++k) note += "memo " + std::to_string(i) + " ";
            EXPECT_EQ(w->getField(4).str(), note) << kind << r;
        }
        // Changes made here read back there: a memo that outgrows its
        // blocks, one that shrinks in place, a new record's memo.
        ASSERT_TRUE(w->lockRecord(3));
        w->goTo(3);
        w->putField(0, Value("changed"));
        w->putField(4, Value(std::string(1300, 'q')));
        ASSERT_TRUE(w->lockRecord(40));
        w->goTo(40);
        w->putField(4, Value("short"));
        ASSERT_TRUE(w->append());
        w->putField(0, Value("added"));
        w->putField(1, Value::num(99.5, 1));
        w->putField(4, Value("new memo"));
        closeAll();
        std::string check = std::string(R"(
import dbf
t = dbf.Table(')") + p + R"(', codepage='cp437')
t.open(dbf.READ_ONLY)
print(len(t), t[2]['name'].strip(), t[40]['name'].strip(), t[40]['amt'], len(t[2]['note']), t[39]['note'], t[40]['note'],
      t[3]['note'] == 'memo 3 ' * 9)
t.close()
)";
        EXPECT_EQ(dbftest::python(check, tmp), "41 changed added 99.5 1300 short new memo True\n") << kind;
    }
}

// A table another program numbers itself (an I field whose descriptor holds
// the next value and the step): appends here take the next numbers, in an
// exclusive open and in two shared ones taking turns, and the descriptor
// moves on for the other program.
TEST_F(Interop, NumberedFieldsTakeTheTablesNextNumbers) {
    const std::string p = tmp.file("numbered.dbf");
    makeNumberedTable(p, 5, tmp);
    auto nextInHeader = [&] {
        const std::string h = dbftest::readAll(p);
        return std::uint32_t(std::uint8_t(h[51])) | std::uint32_t(std::uint8_t(h[52])) << 8 |
               std::uint32_t(std::uint8_t(h[53])) << 16 | std::uint32_t(std::uint8_t(h[54])) << 24;
    };
    WorkArea* w = useArea(0, p, "", false, false);
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(w->append());
    EXPECT_EQ(w->getField(0).n(), 3);
    w->putField(1, Value("three"));
    ASSERT_TRUE(w->append());
    EXPECT_EQ(w->getField(0).n(), 8);
    closeAll();
    EXPECT_EQ(nextInHeader(), 13u);

    WorkArea* a = useArea(0, p, "A", true, false);
    WorkArea* b = useArea(0, p, "B", true, false);
    ASSERT_TRUE(a && b);
    std::vector<double> ids;
    for (int i = 0; i < 3; ++i)
        for (WorkArea* x : {a, b}) {
            ASSERT_TRUE(x->append());
            ids.push_back(x->getField(0).n());
            x->unlockAll();
        }
    EXPECT_EQ(ids, (std::vector<double>{13, 18, 23, 28, 33, 38}));
    closeAll();
    EXPECT_EQ(nextInHeader(), 43u);
    EXPECT_EQ(dbftest::python("import dbf\nt = dbf.Table('" + p + "')\nt.open(dbf.READ_ONLY)\nprint([r['id'] for r in t])\n", tmp),
              "[1, 2, 3, 8, 13, 18, 23, 28, 33, 38]\n");
}

// A dBase IV table (memo blocks with their own length) written by another
// reader opens, reads its memos, and takes new ones that reader reads back.
TEST_F(Interop, DbaseFourMemosReadAndWrite) {
    if (std::system("perl -MXBase -e 1 2>/dev/null") != 0) GTEST_SKIP() << "XBase not installed";
    const std::string p = tmp.file("d4.dbf"), script = tmp.file("d4.pl");
    std::ofstream(script) << R"(use XBase;
my $t = XBase->create(name => $ARGV[0], field_names => ['NAME', 'NOTE'], field_types => ['C', 'M'],
                      field_lengths => [10, 10], field_decimals => [0, 0], version => 4) or die XBase->errstr;
$t->set_record(0, 'one', 'short');
$t->set_record(1, 'two', 'y' x 700);
$t->set_record(2, 'three', '');
$t->close;
open(my $f, '+<', $ARGV[0]) or die; binmode $f; print $f "\x8B"; close $f;
)";
    ASSERT_EQ(std::system(("perl " + script + " " + p).c_str()), 0);
    WorkArea* w = useArea(0, p, "", false, false);
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(w->lastRec(), 3u);
    EXPECT_EQ(w->getField(1).str(), "short");
    w->goTo(2);
    EXPECT_EQ(w->getField(1).str(), std::string(700, 'y'));
    w->goTo(3);
    EXPECT_EQ(w->getField(1).str(), "");
    w->putField(1, Value(std::string(600, 'z')));
    w->goTo(1);
    w->putField(1, Value("longer than it was"));
    closeAll();
    const std::string read = tmp.file("r.pl"), out = tmp.file("r.txt");
    std::ofstream(read) << "use XBase;\nmy $t = XBase->new($ARGV[0]) or die XBase->errstr;\n"
                           "for my $i (0 .. $t->last_record) { my @r = $t->get_record($i); print length($r[2]) > 30 ? "
                           "substr($r[2], 0, 1) . length($r[2]) : $r[2], \"\\n\"; }\n";
    ASSERT_EQ(std::system(("perl " + read + " " + p + " > " + out).c_str()), 0);
    EXPECT_EQ(dbftest::readAll(out), "longer than it was\ny700\nz600\n");
}

// APPEND FROM into a table that numbers a field itself: the new records take
// the table's next numbers, not the source's, which would repeat numbers the
// table already gave.
TEST_F(Interop, AppendFromKeepsTheTablesOwnNumbers) {
    const std::string p = tmp.file("numbered.dbf"), src = tmp.file("src.dbf");
    makeNumberedTable(p, 1, tmp);
    createTable(src, {{"ID", 'N', 5, 0}, {"NAME", 'C', 10, 0}});
    WorkArea* s = useArea(0, src, "", false, false);
    ASSERT_NE(s, nullptr);
    for (int i = 1; i <= 3; ++i) {
        ASSERT_TRUE(s->append());
        s->putField(0, Value::num(i, 0));
        s->putField(1, Value("copy" + std::to_string(i)));
    }
    closeAll();
    ASSERT_NE(useArea(0, p, "", false, false), nullptr);
    callFunction("__DbApp", {Value(src)});
    closeAll();
    EXPECT_EQ(dbftest::python("import dbf\nt = dbf.Table('" + p + "')\nt.open(dbf.READ_ONLY)\n"
                              "print([(r['id'], r['name'].strip()) for r in t])\n",
                              tmp),
              "[(1, 'one'), (2, 'two'), (3, 'copy1'), (4, 'copy2'), (5, 'copy3')]\n");
}
