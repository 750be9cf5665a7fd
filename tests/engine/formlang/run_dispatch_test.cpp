// The body interpreter's keyword dispatch: small forms whose lines take each
// keyword's path (also inside a collection, where most keywords are plain
// text), and block frames kept by a caller that runs lines by name.

#include "run_support.h"
#include "runtime/core/runtime.h"

namespace {

using runtest::allTexts;

class Dispatch : public ::testing::Test {
protected:
    void SetUp() override {
        formtest::defineHostSettings(1, 8, "Arial");
        runtest::makeExampleTables(dir.file(""));
        runtest::useTable(dir.file(""), "CLIENTS");
    }
    void TearDown() override { runtest::closeTables(); }

    rt::Value run(const std::vector<std::string>& body) {
        std::vector<std::string> lines{"[Begin]"};
        lines.insert(lines.end(), body.begin(), body.end());
        lines.push_back("[End]");
        return qrfeng::REPORT(dir.write("form" + std::to_string(count++) + ".frm", formtest::crlf(lines)),
                              rt::Value(), true, false);
    }

    formtest::TempDir dir;
    int count = 0;
};

TEST_F(Dispatch, EachKeywordTakesItsOwnPath) {
    struct Case {
        const char* what;
        std::vector<std::string> body;
        std::vector<std::string> rows;
        int tableSize;  // elements of the table description
    };
    const Case cases[] = {
        {"printable switches work inside a collection and are not collected",
         {"INSERT TABLE CLIENTS", "NONPRINTABLE", "{'Name', 30}", "PRINTABLE", "END", "{'x'}"}, {"x"}, 2},
        {"block keywords inside a collection are collected as text",
         {"INSERT TABLE CLIENTS", "IF .T.", "DO WHILE .F.", "SECTION BEGIN S", "ELSE", "END", "{'after'}"},
         {"after"}, 5},
        {"INSERT without a target word shows as text", {"INSERT", "{'x'}"}, {"INSERT", "x"}, 0},
        {"ELSE and ENDIF without an open block yield nothing", {"ELSE", "ENDIF", "{'x'}"}, {"x"}, 0},
        {"keywords in small letters", {"if .f.", "{'no'}", "else", "{'yes'}", "endif"}, {"yes"}, 0},
        {"a false IF without ELSE skips its lines", {"IF .F.", "{'no'}", "DO WHILE .T.", "END", "END", "{'x'}"},
         {"x"}, 0},
        {"SECTION END before its BEGIN does nothing", {"SECTION END A", "{'x'}"}, {"x"}, 0},
        {"a BITMAP line evaluates its upper-cased rest as the bitmap value", {"BITMAP 'C:\\none.bmp'"},
         {"Error loading C:\\NONE.BMP"}, 0},
        {"a record loop whose body is empty is driven by its END line", {"INSERT DATA CLIENTS", "END", "{'x'}"},
         {"x"}, 0},
    };
    for (const Case& c : cases) {
        const rt::Value q = run(c.body);
        ASSERT_TRUE(q.isArray()) << c.what;
        EXPECT_EQ(allTexts(q), c.rows) << c.what;
        EXPECT_EQ((long long)(*q.arr())[1].arr()->size(), c.tableSize) << c.what;
    }
}

TEST_F(Dispatch, CellFontsFollowTheFormFontWhenALineChangesIt) {
    const rt::Value q = run({"{'a', , 'Bold'}", "{__VoskFont := '9.Courier', 0}", "{'b', , 'Bold'}{'c'}",
                             "{'d', , '10.Times'}{'e', , 'Bold'}"});
    ASSERT_TRUE(q.isArray());
    std::vector<std::string> got;
    for (const auto& r : (*q.arr())[3].arr()->items) got.push_back(runtest::describeRow(r));
    EXPECT_EQ(got, (std::vector<std::string>{"a|100|8.Arial Bold||L", "b|100|9.Courier Bold||L ; c|100|9.Courier||L",
                                             "d|100|10.Times||L ; e|100|9.Courier Bold||L"}));
}

// A host that runs the lines itself keeps the frame stack and the pending
// entry between calls; the frames it holds are arrays of eight values.
class ByName : public ::testing::Test {
protected:
    void SetUp() override {
        formtest::defineHostSettings();
        // What the report run would create, and the host's own variables.
        for (const char* name : {"vAssign", "vAlias", "aL"}) rt::privateCreate(name);
        for (const char* name : {"lAssign", "lE"}) rt::privateCreate(name, rt::Value(false));
        rt::privateCreate("nL", rt::Value(1));
        rt::privateCreate("nT", rt::Value(0));
        rt::privateCreate("aF", rt::makeArray());
    }
    // Runs every line of aL by name and returns the rows' texts.
    std::vector<std::string> runAll(const std::vector<std::string>& lines, std::vector<std::string>* framesAfter = nullptr) {
        rt::memvarSet("aL", formtest::texts(lines));
        rt::memvarSet("nL", rt::Value(1));
        std::vector<std::string> got;
        while (rt::memvarGet("nL").asInt() <= (long long)lines.size()) {
            const rt::Value r = rt::evalText("STREXEC(aL, @nL, NIL, @nT, NIL, NIL, .T., @aF, @lE, NIL, NIL, NIL, 1)");
            const std::string t = runtest::rowText(r);
            if (t != "//") got.push_back(t);
            if (framesAfter) framesAfter->push_back(frames());
            rt::evalText("nL := nL + 1");
        }
        return got;
    }
    // The frame stack as "first,started,if,exit,endElse,advanced" per frame.
    static std::string frames() {
        std::string s;
        for (const auto& f : rt::memvarGet("aF").arr()->items) {
            const rt::Array& a = *f.arr();
            EXPECT_EQ(a.size(), 8u);
            EXPECT_TRUE(a[1].isArray());
            EXPECT_TRUE(a[2].isBlock());
            s += "{" + std::to_string(a[0].asInt()) + "," + (a[3].b() ? "T" : "F") + "," + (a[4].b() ? "T" : "F") +
                 "," + std::to_string(a[5].asInt()) + "," + std::to_string(a[6].asInt()) + "," +
                 (a[7].b() ? "T" : "F") + "}";
        }
        return s;
    }
    rt::PrivateFrame scope;
};

TEST_F(ByName, FramesTravelAsArraysBetweenCalls) {
    std::vector<std::string> frameTrace;
    EXPECT_EQ(runAll({"IF .F.", "{'no'}", "ELSE", "{'yes'}", "END"}, &frameTrace),
              (std::vector<std::string>{"yes"}));
    // The false IF jumps to the line after its ELSE and keeps its frame
    // until the END.
    EXPECT_EQ(frameTrace, (std::vector<std::string>{"{2,F,T,4,6,F}", "{2,F,T,4,6,F}", ""}));
    EXPECT_FALSE(rt::memvarGet("lE").b());

    rt::privateCreate("i", rt::Value(0));
    frameTrace.clear();
    EXPECT_EQ(runAll({"DO WHILE i < 2", "{(i := i + 1, NIL), 0}", "{'i=' + LTRIM(STR(i))}", "END"}, &frameTrace),
              (std::vector<std::string>{"i=1", "i=2"}));
    EXPECT_EQ(frameTrace, (std::vector<std::string>{"{2,F,F,5,0,F}", "{2,T,F,5,0,T}", "{2,T,F,5,0,T}",
                                                    "{2,T,F,5,0,T}", "{2,T,F,5,0,T}", "{2,T,F,5,0,T}", ""}));
}

TEST_F(ByName, AFrameThatIsNoFrameIsAnArgumentError) {
    rt::memvarSet("aL", formtest::texts({"END"}));
    rt::memvarSet("aF", rt::makeArray({rt::makeArray({rt::Value(1)})}));
    rt::Value err;
    const bool ran = rt::guarded([] { rt::evalText("STREXEC(aL, @nL, NIL, @nT, NIL, NIL, .T., @aF, @lE, NIL, NIL, NIL, 1)"); },
                                 [&](const rt::Value& e) { err = e; });
    EXPECT_FALSE(ran);
    EXPECT_EQ(rt::errorInfoOf(err).operation, "STREXEC");
}

TEST_F(ByName, ASectionListThatIsNoArrayIsAnArgumentError) {
    // A section line with a list that is neither NIL nor an array: an error
    // of the call, not a crash of the program.
    rt::memvarSet("aL", formtest::texts({"SECTION BEGIN X"}));
    for (const char* list : {"5", ".F.", "'x'"}) {
        rt::Value err;
        const bool ran = rt::guarded(
            [&] {
                rt::evalText(std::string("STREXEC(aL, 1, NIL, 0, NIL, NIL, .T., NIL, .F., NIL, NIL, ") + list + ", 1)");
            },
            [&](const rt::Value& e) { err = e; });
        EXPECT_FALSE(ran) << list;
        EXPECT_EQ(rt::errorInfoOf(err).operation, "STREXEC") << list;
    }
}

}  // namespace
