// Block structure of a prepared body: branch ends, condition blocks, and
// expressions compiled after a type test.

#include "runtime/data/workarea.h"
#include "support.h"

using formtest::FunctionOverride;
using formtest::texts;

namespace {

// Work areas that only record which alias each evaluation selected.
class RecordingAreas : public rt::DataHooks {
public:
    // Installs itself as the data hooks for its lifetime and restores the previous hooks on
    // destruction, so nested instances must end in reverse order.
    RecordingAreas() : prev_(rt::dataHooks()) { rt::setDataHooks(this); }
    ~RecordingAreas() override { rt::setDataHooks(prev_); }
    // Field access is never handled here, and every field type reads as 0.
    bool fieldGet(const rt::Symbol&, rt::Value&) override { return false; }
    bool fieldPut(const rt::Symbol&, const rt::Value&) override { return false; }
    char fieldType(const rt::Symbol&) override { return 0; }
    // Each selection pushes its alias, or "?" for a non-text, and returns its index as the restore
    // token. Selecting "CLIENTS" on an empty stack returns 0, and restoreArea(0) empties the stack
    // again.
    int selectForAlias(const rt::Value& alias) override {
        stack.push_back(alias.isStr() ? alias.str() : "?");
        return int(stack.size()) - 1;
    }
    void restoreArea(int area) override { stack.resize(std::size_t(area)); }
    // The alias recorded calls are tagged with; empty when no selection is active.
    std::string current() const { return stack.empty() ? "" : stack.back(); }

    std::vector<std::string> stack;
    std::vector<std::string> calls;  // "function@alias"

private:
    rt::DataHooks* prev_;
};

// An 8-element frame as the interpreter pushes it.
rt::Value frame() {
    // Elements 6 and 7 start at 0; they are the ones LOOPENDPOS writes.
    return rt::makeArray({rt::Value(1), rt::Value(), rt::Value(), rt::Value(false), rt::Value(false), rt::Value(0),
                          rt::Value(0), rt::Value(false)});
}

TEST(LoopEndPos, BranchEndsOfNestedBlocks) {
    struct Case {
        const char* what;
        std::vector<std::string> lines;
        long long open;
        long long exitLine;
        long long endAfterElse;
    };
    const std::vector<Case> cases{
        {"IF with ELSE", {"{1}", "{2}", "IF x", "{a}", "{b}", "ELSE", "{c}", "{d}", "END", "{e}"}, 3, 7, 10},
        {"IF without ELSE", {"{1}", "{2}", "IF x", "{a}", "{b}", "{b2}", "{c}", "{d}", "END", "{e}"}, 3, 10, 0},
        {"nested block keeps its own ELSE and END",
         {"IF x", "DO WHILE y", "ELSE", "END", "ELSE", "{a}", "ENDIF"}, 1, 6, 8},
        {"nested record loop and IF", {"IF x", "INSERT DATA C", "IF y", "ELSE", "ENDIF", "END", "END", "{z}"}, 1, 8, 0},
        {"no END line", {"IF x", "{a}", "{b}"}, 1, 3, 0},
        {"ELSE but no END line", {"IF x", "{a}", "ELSE", "{b}"}, 1, 4, 0},
        {"ENDIF closes a DO block", {"DO WHILE x", "{a}", "ENDIF", "{b}"}, 1, 4, 0},
        {"ENDDO spelled in small letters", {"DO WHILE x", "  enddo  "}, 1, 3, 0},
        {"only the first ELSE separates", {"IF x", "ELSE", "{a}", "ELSE", "{b}", "END"}, 1, 3, 7},
        {"a line beginning with ELSE counts as ELSE", {"IF x", "{a}", "ELSE // other", "{b}", "END"}, 1, 4, 6},
        {"a line beginning with INSERT opens", {"IF x", "INSERT", "END", "END"}, 1, 5, 0},
        {"a wrapped statement opens nothing", {"IF x", "{IF(a, b, c), 0}", "END"}, 1, 4, 0},
        {"opening line is the last", {"{a}", "IF x"}, 2, 2, 0},
    };
    for (const auto& c : cases) {
        // Two frames, so the test can check that only the last one is written.
        rt::Value frames = rt::makeArray({frame(), frame()});
        qrfeng::LOOPENDPOS(texts(c.lines), c.open, frames);
        // Indices 5 and 6 of the last frame hold the two results.
        rt::Array& last = *frames.arr()->items.back().arr();
        EXPECT_EQ(last[5].n(), double(c.exitLine)) << c.what;
        EXPECT_EQ(last[6].n(), double(c.endAfterElse)) << c.what;
        // Only the last frame is written.
        EXPECT_EQ((*frames.arr()->items.front().arr())[5].n(), 0) << c.what;
    }
}

// Called from evaluated text; the 1-based aF[1][6] and aF[1][7] are indices 5 and 6. For IF, ELSE,
// END the results are 3 (after ELSE) and 4 (after END).
TEST(LoopEndPos, CalledByName) {
    rt::PrivateFrame scope;
    rt::privateCreate("aL", texts({"IF x", "ELSE", "END"}));
    rt::privateCreate("aF", rt::makeArray({frame()}));
    EXPECT_TRUE(rt::evalText("LOOPENDPOS(aL, 1, aF)").isNil());
    EXPECT_EQ(rt::evalText("aF[1][6]").n(), 3);
    EXPECT_EQ(rt::evalText("aF[1][7]").n(), 4);
}

class Conditions : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* fn : {"DBGOTOP", "EOF"})
            overrides.emplace_back(std::make_unique<FunctionOverride>(fn, [this, fn](rt::Args&) -> rt::Value {
                areas.calls.push_back(std::string(fn) + "@" + areas.current());
                return rt::Value(false);
            }));
        // The current work area, named where a line names none.
        rt::createTable(dir.file("orders.dbf"), {{"N", 'N', 4, 0}});
        // ORDERS is opened as the current area, which a line that names no usable table falls back
        // to.
        const int area = rt::freeAreaNo();
        rt::selectAreaNo(area);
        rt::useArea(area, dir.file("orders.dbf"), "ORDERS", true, false);
    }
    // Closes ORDERS after each test so the next SetUp can open it again.
    void TearDown() override { rt::closeArea(rt::areaNoOfAlias("ORDERS")); }
    // Evaluates the start, while and filter blocks as the interpreter does.
    void runBlocks(const rt::Value& cond, const rt::Value& vars = {}) {
        // Element 0 is the start block, 1 the while block (which gets vars as its second
        // parameter), and 2 the filter block.
        rt::Array& a = *cond.arr();
        rt::evalBlock(a[0]);
        whileResult = rt::evalBlock(a[1], {rt::Value(), vars, rt::Value()});
        filterResult = rt::evalBlock(a[2]);
    }
    formtest::TempDir dir;
    RecordingAreas areas;
    std::vector<std::unique_ptr<FunctionOverride>> overrides;
    rt::Value whileResult, filterResult;
};

TEST_F(Conditions, DefaultBlocksWalkTheNamedWorkArea) {
    struct Case {
        const char* line;
        bool loop, isIf;
        const char* alias;
    };
    // Each case gives the alias its blocks are expected to select; for the DO lines that is "DO".
    const std::vector<Case> cases{
        {"INSERT DATA CLIENTS", false, false, "CLIENTS"},
        {"INSERT TABLE", false, false, "ORDERS"},
        {"INSERT TABLE  CLIENTS", false, false, "ORDERS"},  // two blanks: the third word is empty
        {"INSERT TABLE FOR", false, false, "ORDERS"},
        {"INSERT TABLE SALESDATA", false, false, "SALESDATA"},
        {"INSERT DATA CLIENTS FOR ", false, false, "CLIENTS"},
        {"DO NLOOP", true, false, "DO"},
        {"DO WHILE ", true, false, "DO"},
    };
    for (const auto& c : cases) {
        areas.calls.clear();
        // Default conditions have four elements with no fourth block.
        rt::Value cond = qrfeng::GETFORCONDITION(c.line, rt::Value(), rt::Value(), c.loop, c.isIf);
        ASSERT_EQ(cond.arr()->size(), 4u) << c.line;
        EXPECT_TRUE((*cond.arr())[3].isNil()) << c.line;
        runBlocks(cond);
        const std::string a = c.alias;
        // One DBGOTOP from the start block and one EOF from the while block, both inside the
        // expected alias's area.
        EXPECT_EQ(areas.calls, (std::vector<std::string>{"DBGOTOP@" + a, "EOF@" + a})) << c.line;
        EXPECT_TRUE(whileResult.b()) << c.line;  // !Eof()
        EXPECT_TRUE(filterResult.b()) << c.line;
    }
}

TEST_F(Conditions, DoAndIfConditions) {
    rt::PrivateFrame scope;
    rt::privateCreate("NLEFT", rt::Value(2));
    // The DO WHILE text reads the private NLEFT: 2 makes it true, 0 false, and no work area
    // function runs.
    rt::Value doCond = qrfeng::GETFORCONDITION("DO WHILE NLEFT > 0", rt::Value(), rt::Value(), true, false);
    runBlocks(doCond);
    EXPECT_TRUE(whileResult.b());
    EXPECT_TRUE(filterResult.b());
    rt::memvarSet("NLEFT", rt::Value(0));
    runBlocks(doCond);
    EXPECT_FALSE(whileResult.b());
    EXPECT_TRUE(areas.calls.empty());

    // The condition sees the variables object through its parameter.
    rt::Value vars = rt::newObject(rt::buildClass("QRFVars", {"___Vars", "TOTAL"}));
    rt::setMember(vars, "TOTAL", rt::Value(5));
    rt::Value ifCond = qrfeng::GETFORCONDITION("IF QRFVARS:TOTAL > 3", rt::Value(), vars, true, true);
    runBlocks(ifCond, vars);
    EXPECT_TRUE(whileResult.b());
    rt::setMember(vars, "TOTAL", rt::Value(1));
    runBlocks(ifCond, vars);
    EXPECT_FALSE(whileResult.b());
    // The helper variables are gone afterwards.
    EXPECT_FALSE(rt::memvarExists("QRFVars"));
    EXPECT_FALSE(rt::memvarExists("refObj"));
}

TEST_F(Conditions, InsertConditions) {
    // A FOR text that is no array covers no records.
    rt::Value none = qrfeng::GETFORCONDITION("INSERT DATA CLIENTS FOR .T.", rt::Value(), rt::Value(), false, false);
    runBlocks(none);
    EXPECT_FALSE(whileResult.b());
    EXPECT_FALSE(filterResult.b());

    // An array FOR text is evaluated in the alias's work area.
    overrides.emplace_back(std::make_unique<FunctionOverride>("PROBEAREA", [this](rt::Args&) -> rt::Value {
        areas.calls.push_back("PROBEAREA@" + areas.current());
        return rt::makeArray({rt::compileBlock("{|| 1}"), rt::compileBlock("{|| .T.}"), rt::compileBlock("{|| .F.}"),
                              rt::compileBlock("{|| 4}")});
    }));
    areas.calls.clear();
    rt::Value cond = qrfeng::GETFORCONDITION("INSERT DATA CLIENTS FOR PROBEAREA()", rt::Value(), rt::Value(), false, false);
    ASSERT_EQ(cond.arr()->size(), 4u);
    EXPECT_EQ(rt::evalBlock((*cond.arr())[3]).n(), 4);
    // Once, in the work area (no type test runs it before).
    EXPECT_EQ(areas.calls, (std::vector<std::string>{"PROBEAREA@CLIENTS"}));

    // The caller object is visible to the FOR text while it is tested and evaluated.
    rt::ClassDesc* caller = rt::defineClass("FormLangTestCaller");
    caller->addMember("Filter");
    rt::Value refObj = rt::newObject(caller);
    rt::setMember(refObj, "Filter", rt::makeArray({rt::compileBlock("{|| 7}")}));
    rt::Value fromCaller = qrfeng::GETFORCONDITION("INSERT TABLE X FOR REFOBJ:FILTER", refObj, rt::Value(), false, false);
    EXPECT_EQ(rt::evalBlock((*fromCaller.arr())[0]).n(), 7);
}

// STR2BLOCK always returns a block; text that fails the type test gives a block that yields
// "Error", and checking mode is off afterwards.
TEST(Str2Block, CompilesOnlyWhatPassesTheTypeTest) {
    struct Case {
        rt::Value expr;
        rt::Value result;
    };
    const std::vector<Case> cases{
        {rt::Value("1+1"), rt::Value(2)},
        {rt::Value("'a' + 'b'"), rt::Value("ab")},
        {rt::Value("1+"), rt::Value("Error")},             // does not compile
        {rt::Value("NoSuchVariable"), rt::Value("Error")},  // undefined
        {rt::Value("QRFSettings()"), rt::Value("Error")},   // an object
        {rt::Value("NIL"), rt::Value("Error")},
        {rt::Value(5), rt::Value("Error")},                  // not a text
    };
    for (const auto& c : cases) {
        rt::Value b = qrfeng::STR2BLOCK(c.expr);
        ASSERT_TRUE(b.isBlock());
        EXPECT_TRUE(rt::valueEqual(rt::evalBlock(b), c.result, true)) << c.expr.str();
        EXPECT_FALSE(qrfeng::CHECKING());
    }
    // The same function can be called from evaluated text.
    EXPECT_EQ(rt::evalText("EVAL(STR2BLOCK('2*3'))").n(), 6);
}

// The type test evaluates the text once in checking mode; evaluating the block later runs it with
// checking off. The error block is afterwards the same object as before.
TEST(Str2Block, TypeTestRunsInCheckingModeAndErrorBlockIsRestored) {
    std::vector<bool> seen;
    FunctionOverride probe("PROBECHECK", [&](rt::Args&) -> rt::Value {
        seen.push_back(qrfeng::CHECKING());
        return rt::Value(1);
    });
    rt::Value before = rt::errorBlock();
    rt::Value b = qrfeng::STR2BLOCK(rt::Value("PROBECHECK()"));
    EXPECT_EQ(seen, std::vector<bool>{true});
    EXPECT_EQ(rt::evalBlock(b).n(), 1);
    EXPECT_EQ(seen, (std::vector<bool>{true, false}));
    EXPECT_TRUE(rt::errorBlock().sameIdentity(before));
}

}  // namespace
