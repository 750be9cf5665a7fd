// Declared variables: the section's lines, the name rules and their texts,
// the variables object, the rewriting of names and the checking flag.

#include "engine/formlang/report.h"
#include "library/base/msgbox.h"
#include "support.h"

using formtest::FunctionOverride;
using formtest::strings;
using formtest::texts;

namespace {

// What READQRFCLASSDATA gives back for one set of lines: the declared pairs and the error
// messages, each in the order produced.
struct Decl {
    std::vector<std::string> pairs;  // "NAME=value text"
    std::vector<std::string> errors;
};

// Passes a fresh error array, so the messages come from this call alone. Each item of the returned
// list is a two-element array of name and value text, joined with "=".
Decl read(const std::vector<std::string>& lines) {
    rt::Value errors = rt::makeArray();
    rt::Value list = qrfeng::READQRFCLASSDATA(texts(lines), errors);
    Decl d;
    for (const auto& p : list.arr()->items) d.pairs.push_back((*p.arr())[0].str() + "=" + (*p.arr())[1].str());
    d.errors = strings(errors);
    return d;
}

// Names come back upper-cased and value texts as written, trailing comment included. A name
// without a value gets NIL. In a name list every name gets NIL even when a value follows, and
// empty items between commas are skipped. When both operators appear, the cases show which part
// becomes the value.
TEST(Declarations, LinesOfTheSection) {
    struct Case {
        const char* line;
        std::vector<std::string> pairs;
    };
    const std::vector<Case> cases{
        {"nTotal := 0", {"NTOTAL=0"}},
        {"cName = 'x'", {"CNAME='x'"}},
        {"x", {"X=NIL"}},
        {"a, b := 1", {"A=NIL", "B=NIL"}},
        {"  a ,, b ", {"A=NIL", "B=NIL"}},
        {"s :=", {"S="}},
        {"x := 5 // total", {"X=5 // total"}},
        {"n := a = b", {"N=a = b"}},
        {"n = a := b", {"N=b"}},
        // An operator in a quoted text of the value is text (the value was cut there and dropped).
        {"cHint = 'a:=b'", {"CHINT='a:=b'"}},
        {"cHint = [x := \"y\"]", {"CHINT=[x := \"y\"]"}},
        {"cHint := \"a:=b\"", {"CHINT=\"a:=b\""}},
        {"", {}},
        {"   ", {}},
        {"// cComment := 1", {}},
        {"DATA := 1", {"DATA=1"}},
        {"table", {"TABLE=NIL"}},
    };
    for (const auto& c : cases) {
        // Each line stands alone between a [Declare] and a [Begin] header, and none of them may
        // produce an error.
        Decl d = read({"[Declare]", c.line, "[Begin]"});
        EXPECT_EQ(d.pairs, c.pairs) << c.line;
        EXPECT_TRUE(d.errors.empty()) << c.line;
    }
}

TEST(Declarations, NameRulesAndTheirTexts) {
    // Names compare without regard to case. "Total" after "TOTAL" is a duplicate, and only the
    // first declaration is kept. A leading digit, a blank or symbol inside the name, a non-ASCII
    // byte and the words END, DO and IF are refused. ELSEIF and OK are accepted. Messages follow
    // line order and show the name upper-cased.
    Decl d = read({"[Declare]", "TOTAL := 1", "Total := 2", "1ST := 3", "END", "ElseIf", "x y", "a-b := 1",
                   "\xC2rs := 1", "e[1] := 2", "Do, If, Ok", "[Begin]"});
    EXPECT_EQ(d.pairs, (std::vector<std::string>{"TOTAL=1", "ELSEIF=NIL", "OK=NIL"}));
    EXPECT_EQ(d.errors, (std::vector<std::string>{
                            "Error: Duplicate variable declaration TOTAL",
                            "Error: Invalid variable name 1ST",
                            "Error: Invalid variable name END",
                            "Error: Invalid variable name X Y",
                            "Error: Invalid variable name A-B",
                            "Error: Invalid variable name \xC2RS",
                            "Error: Invalid variable name E[1]",
                            "Error: Invalid variable name DO",
                            "Error: Invalid variable name IF",
                        }));
}

// The header is matched without regard to case or inner blanks, and text after it is allowed. Any
// line starting with "[" after optional blanks ends the section, except a further [Declare]. Lines
// commented with "//" neither open nor end it. Only the first section counts, wherever it stands
// in the form.
TEST(Declarations, SectionFinding) {
    struct Case {
        const char* what;
        std::vector<std::string> lines;
        std::vector<std::string> pairs;
    };
    const std::vector<Case> cases{
        {"header in any case with blanks", {"[ declare ]", "a", "[Begin]"}, {"A=NIL"}},
        {"header with more text", {"[Declare] more text", "a"}, {"A=NIL"}},
        {"no section", {"[Control]", "a=1", "[Begin]", "b := 1"}, {}},
        {"commented header opens nothing", {"//[Declare]", "a"}, {}},
        {"commented begin ends nothing", {"[Declare]", "a", "// [Begin]", "b"}, {"A=NIL", "B=NIL"}},
        {"a further header neither ends nor restarts", {"[Declare]", "a", "[Declare]", "b", "[End]", "c"}, {"A=NIL", "B=NIL"}},
        {"indented header line ends it", {"[Declare]", "a", "   [x", "b"}, {"A=NIL"}},
        {"a second section is ignored", {"[Declare]", "a", "[Begin]", "[Declare]", "b"}, {"A=NIL"}},
        {"section after the body", {"[Begin]", "{'x'}", "[End]", "[Declare]", "a := 2"}, {"A=2"}},
    };
    // Only the pairs are compared here; the error lists are not checked.
    for (const auto& c : cases) EXPECT_EQ(read(c.lines).pairs, c.pairs) << c.what;
}

TEST(Declarations, ValidNamesAndLetters) {
    struct Case {
        const char* name;
        bool valid;
    };
    // A valid name starts with a letter or underscore and goes on with letters, digits or
    // underscores. Words used by the form language (INSERT, END, ENDDO, NONPRINTABLE, SECTION) are
    // refused. DATA and TABLE are accepted even though INSERT lines use them. The empty name is
    // invalid.
    const std::vector<Case> names{{"A", true},        {"_x", true},     {"x1", true},      {"DATA", true},
                                  {"table", true},    {"", false},      {"1x", false},     {"A B", false},
                                  {"INSERT", false},  {"end", false},   {"ENDDO", false},  {"NONPRINTABLE", false},
                                  {"SECTION", false}, {"a$", false},    {"[a", false},     {"a`", false},
                                  {"\xE2", false}};
    for (const auto& c : names) EXPECT_EQ(qrfeng::VALIDVARIABLENAME(c.name), c.valid) << c.name;
    // Only ASCII letters and the underscore count. '[', '^' and '`' lie between 'Z' and 'a' in
    // ASCII, so a plain range check from 'A' to 'z' would let them through. A byte above 127 and
    // the empty text are refused.
    const std::vector<Case> letters{{"_", true}, {"a", true},  {"Z", true},  {"z", true},  {"[", false},
                                    {"`", false}, {"^", false}, {"1", false}, {"", false}, {"\xC2", false}};
    for (const auto& c : letters) EXPECT_EQ(qrfeng::VALIDLETTER(c.name), c.valid) << c.name;
    // The same check is reachable by name from form text and returns a logical value.
    EXPECT_TRUE(rt::evalText("VALIDVARIABLENAME('nTotal')").b());
}

TEST(Rewriting, NamesInsideAndOutsideQuotes) {
    struct Case {
        const char* name;
        const char* in;
        const char* out;
        bool quotes;
    };
    const std::vector<Case> cases{
        {"TOTAL", "TOTAL+1", "QRFVars:TOTAL+1", false},
        {"TOTAL", "total", "QRFVars:TOTAL", false},
        {"TOTAL", "SUBTOTAL + TOTAL2", "SUBTOTAL + TOTAL2", false},
        {"TOTAL", "'TOTAL'", "'TOTAL'", false},
        {"TOTAL", "\"a TOTAL\" + Total", "\"a TOTAL\" + QRFVars:TOTAL", false},
        {"TOTAL", "\"it's\" + TOTAL", "\"it's\" + QRFVars:TOTAL", false},
        {"TOTAL", "'say \"hi' + TOTAL", "'say \"hi' + QRFVars:TOTAL", false},
        {"TOTAL", "::TOTAL", "::TOTAL", false},
        {"TOTAL", "oObj:TOTAL", "oObj:TOTAL", false},
        {"TOTAL", "QRFVars:TOTAL", "QRFVars:TOTAL", false},
        {"TOTAL", "(TOTAL)", "(QRFVars:TOTAL)", false},
        {"TOTAL", "@TOTAL", "@QRFVars:TOTAL", false},
        {"TOTAL", "{TOTAL, 5}", "{QRFVars:TOTAL, 5}", false},
        {"TOTAL", "a[TOTAL]", "a[QRFVars:TOTAL]", false},
        // A name after "->" is a field of that work area, not the variable.
        {"TOTAL", "CUST->TOTAL", "CUST->TOTAL", false},
        {"TOTAL", "CUST -> TOTAL+TOTAL", "CUST -> TOTAL+QRFVars:TOTAL", false},
        {"TOTAL", "CUST->(TOTAL)", "CUST->(QRFVars:TOTAL)", false},
        {"TOTAL", "x>TOTAL", "x>QRFVars:TOTAL", false},
        {"TOTAL", "x- >TOTAL", "x- >QRFVars:TOTAL", false},
        // A name before "->" names a work area, as do the alias word of an
        // INSERT line and the name of a SECTION line.
        {"CLIENTS", "CLIENTS->NAME + CLIENTS", "CLIENTS->NAME + QRFVars:CLIENTS", false},
        {"CLIENTS", "clients -> NAME", "clients -> NAME", false},
        {"CLIENTS", "INSERT DATA CLIENTS FOR {{|| CLIENTS}}", "INSERT DATA CLIENTS FOR {{|| QRFVars:CLIENTS}}", false},
        {"CLIENTS", "INSERT TABLE CLIENTS", "INSERT TABLE CLIENTS", false},
        {"CLIENTS", "INSERT aList CLIENTS", "INSERT aList CLIENTS", false},
        {"CLIENTS", "INSERT CLIENTS", "INSERT QRFVars:CLIENTS", false},
        {"TOTALS", "SECTION BEGIN Totals", "SECTION BEGIN Totals", false},
        {"TOTALS", "SECTION END TOTALS", "SECTION END TOTALS", false},
        {"TOTALS", "{SECTION(TOTALS)}", "{SECTION(QRFVars:TOTALS)}", false},
        // Between dots a name is a logical value or operator.
        {"T", ".T. .AND. T", ".T. .AND. QRFVars:T", false},
        {"F", "IIF(.f., F, .F.)", "IIF(.f., QRFVars:F, .F.)", false},
        {"AND", "AND .AND. AND", "QRFVars:AND .AND. QRFVars:AND", false},
        {"N", ".N. .OR. N", ".N. .OR. QRFVars:N", false},
        // A code block's parameter of the name is the parameter, in the block.
        {"X", "AEVAL(a, {|x| n := n + x}) + X", "AEVAL(a, {|x| n := n + x}) + QRFVars:X", false},
        {"X", "EVAL({ |a, X| {|y| x + y}}, x)", "EVAL({ |a, X| {|y| x + y}}, QRFVars:X)", false},
        {"X", "EVAL({|y| x + y}, '}')", "EVAL({|y| QRFVars:X + y}, '}')", false},
        {"X", "{|x| '}' + x}", "{|x| '}' + x}", false},
        // The body of a block may follow its parameters without a blank.
        {"NSUM", "AEVAL(a, {|x|nSum := nSum + x})", "AEVAL(a, {|x|QRFVars:NSUM := QRFVars:NSUM + x})", false},
        {"NSUM", "EVAL({||nSum})", "EVAL({||QRFVars:NSUM})", false},
        {"NSUM", "{|a,nSum|nSum + a}", "{|a,nSum|nSum + a}", false},
        // A text in brackets is a text; after a value a bracket is an index.
        {"TOTAL", "[Total: ] + STR(Total)", "[Total: ] + STR(QRFVars:TOTAL)", false},
        {"TOTAL", "x := [it's \"TOTAL\"] + Total", "x := [it's \"TOTAL\"] + QRFVars:TOTAL", false},
        {"TOTAL", "F([TOTAL], a [TOTAL], a[1] [TOTAL])", "F([TOTAL], a [QRFVars:TOTAL], a[1] [QRFVars:TOTAL])", false},
        {"TOTAL", "TOTAL:=TOTAL*2", "QRFVars:TOTAL:=QRFVars:TOTAL*2", false},
        {"TOTAL", "F(TOTAL)", "F(QRFVars:TOTAL)", false},
        {"TOTAL", "TOTAL;x", "TOTAL;x", false},
        {"TOTAL", "'x'TOTAL", "'x'TOTAL", false},
        {"TOTAL", "'x'TOTAL", "'x'QRFVars:TOTAL", true},
        {"DATA", "INSERT DATA CUST", "INSERT DATA CUST", false},
        {"DATA", "INSERT  DATA", "INSERT  DATA", false},
        {"DATA", "x := DATA", "x := QRFVars:DATA", false},
        {"TABLE", "INSERT TABLE", "INSERT TABLE", false},
        {"TABLE", "{TABLE}", "{QRFVars:TABLE}", false},
        {"X", "", "", false},
        {"", "a b", "a b", false},
    };
    // The replacement is always "QRFVars:" plus the name. Only whole words matching the name
    // without regard to case are replaced. A name after ":", "::" or "->" is left alone, as is one
    // inside a quoted or bracketed text or a block parameter of the same name. With the last
    // argument true, a quote next to the name counts as a boundary, so 'x'TOTAL is rewritten only
    // then.
    for (const auto& c : cases)
        EXPECT_EQ(qrfeng::STREXPR(c.in, c.name, std::string("QRFVars:") + c.name, c.quotes), c.out)
            << c.name << " in " << c.in;
    // Called by name with three arguments, the fourth left out, it rewrites B and leaves a alone.
    EXPECT_EQ(rt::evalText("STREXPR('a+B', 'B', 'Q:B')").str(), "a+Q:B");
}

TEST(Rewriting, TerminalSymbols) {
    // The second argument picks the side: false for a character that may stand before a name, true
    // for one that may follow it. Opening brackets and "@" may only come before a name, and
    // closing brackets and ":" may only come after it. "[" counts on both sides.
    for (char c : std::string(" +-*/=!<>#^%$.,({[@")) EXPECT_TRUE(qrfeng::ISTERMINALSIMBOL(std::string(1, c), false, false)) << c;
    for (char c : std::string(" +-*/=!<>#^%$.,)}:[]")) EXPECT_TRUE(qrfeng::ISTERMINALSIMBOL(std::string(1, c), true, false)) << c;
    // ":" before a name is no boundary, so a member such as oObj:TOTAL is never taken for the
    // variable.
    EXPECT_FALSE(qrfeng::ISTERMINALSIMBOL(":", false, false));
    EXPECT_FALSE(qrfeng::ISTERMINALSIMBOL(")", false, false));
    EXPECT_FALSE(qrfeng::ISTERMINALSIMBOL("(", true, false));
    // A quote character is a boundary only when the third argument is true, on either side. A
    // letter never is.
    EXPECT_FALSE(qrfeng::ISTERMINALSIMBOL("'", true, false));
    EXPECT_TRUE(qrfeng::ISTERMINALSIMBOL("'", true, true));
    EXPECT_TRUE(qrfeng::ISTERMINALSIMBOL("\"", false, true));
    EXPECT_FALSE(qrfeng::ISTERMINALSIMBOL("a", false, true));
}

TEST(Rewriting, WholeExpressions) {
    // The object lists its declared names in ___Vars. INSFORMVARS replaces each listed name with
    // its "QRFVars:" form and each "::" with "RefObj:". Both happen outside quoted and bracketed
    // texts only. "ab" stays whole: it is not read as "a" followed by b.
    rt::Value vars = rt::newObject(rt::buildClass("QRFVars", {"___Vars", "A", "AB"}));
    rt::setMember(vars, "___Vars", texts({"A", "AB"}));
    std::string e = "a + ab + ::Name + 'a::b'";
    qrfeng::INSFORMVARS(e, vars);
    EXPECT_EQ(e, "QRFVars:A + QRFVars:AB + RefObj:Name + 'a::b'");
    // "::" in a quoted or bracketed text is text (it became "RefObj:" there);
    // a bracket after a value is an index.
    const struct {
        const char* in;
        const char* out;
    } caller[] = {
        {"\"1::2\" + ::x", "\"1::2\" + RefObj:x"},
        {"[x::y] + \"it's ::\" + '\"::'", "[x::y] + \"it's ::\" + '\"::'"},
        {"a[::i] + [::]", "QRFVars:A[RefObj:i] + [::]"},
        {"F('::', ::n, \"::\")", "F('::', RefObj:n, \"::\")"},
        {"'open ::", "'open ::"},
    };
    // Each case rewrites its own copy, which is changed in place. An unclosed quote keeps the rest
    // of the line as text. A bracket after a value is an index, so "::" inside it is rewritten,
    // while a bracket starting a term is a text.
    for (const auto& c : caller) {
        std::string t = c.in;
        qrfeng::INSFORMVARS(t, vars);
        EXPECT_EQ(t, c.out) << c.in;
    }
    std::string noVars = "::Total + Total";
    // With no variables object only "::" is rewritten, and names are left as they are.
    qrfeng::INSFORMVARS(noVars, rt::Value());
    EXPECT_EQ(noVars, "RefObj:Total + Total");
    std::string names = "a + ab + ::x";
    // INSQRFVARS takes the name list itself and rewrites names only, leaving "::" alone. The list
    // order does not matter: "A" listed after "AB" does not break up "ab".
    qrfeng::INSQRFVARS(names, texts({"AB", "A"}));
    EXPECT_EQ(names, "QRFVars:A + QRFVars:AB + ::x");

    // By name, writing back through the reference.
    rt::PrivateFrame scope;
    // The private variables live until the frame ends. "@" passes cText by reference, so the
    // rewritten text lands back in the variable.
    rt::privateCreate("cText", rt::Value("::b + a"));
    rt::privateCreate("oV", vars);
    rt::evalText("INSFORMVARS(@cText, oV)");
    EXPECT_EQ(rt::memvarGet("cText").str(), "RefObj:b + QRFVars:A");
    // A declared name right before "::" is rewritten too: the colon may follow a name.
    std::string glued = "a::b";
    qrfeng::INSFORMVARS(glued, vars);
    // ":" may follow a name, so "a" before "::" is rewritten. The two replacements then stand side
    // by side with nothing between them.
    EXPECT_EQ(glued, "QRFVars:ARefObj:b");
}

// Builds a whole form around the declaration lines: a [Control] section, the [Declare] lines, then
// a [Begin] body. It passes lError and errors to CREATEQRFVARS for it to fill.
class Variables : public ::testing::Test {
protected:
    rt::Value create(const std::vector<std::string>& declLines, const rt::Value& refObj = {},
                     const rt::Value& oMsg = {}) {
        std::vector<std::string> lines{"[Control]", "Font=9.Arial", "[Declare]"};
        lines.insert(lines.end(), declLines.begin(), declLines.end());
        lines.push_back("[Begin]");
        lines.push_back("{'x'}");
        // Starting each call with false means a true seen afterwards came from this call.
        lError = false;
        return qrfeng::CREATEQRFVARS(texts(lines), refObj, lError, oMsg, errors);
    }
    bool lError = false;
    rt::Value errors;
};

TEST_F(Variables, ObjectMembersAndInitialValues) {
    // Values run in declaration order, so nTwice sees nTotal as 10 and becomes 20. nEarly reads
    // nLate before it is set and stays NIL. "x := 5 // total" is not an expression and is left out
    // of ___Vars. Bad stays in the list with NIL. None of these yields a message.
    rt::Value v = create({"nTotal := 10", "nTwice := nTotal * 2", "nEarly := nLate", "nLate := 1", "a, b := 5",
                          "s :=", "x := 5 // total", "cName = 'Smith'", "Bad := NoSuchFunction()"});
    ASSERT_TRUE(v.isObject());
    EXPECT_FALSE(lError);
    EXPECT_EQ(v.obj()->className(), "QRFVars");
    EXPECT_EQ(strings(rt::getMember(v, "___Vars")),
              (std::vector<std::string>{"NTOTAL", "NTWICE", "NEARLY", "NLATE", "A", "B", "S", "CNAME", "BAD"}));
    // ___Vars is always the first member of the built class, ahead of the declared names.
    EXPECT_EQ(v.obj()->cls()->memberNames().front(), "___Vars");
    EXPECT_FALSE(v.obj()->hasMember("X"));  // not an expression: dropped without a message
    EXPECT_EQ(rt::getMember(v, "nTotal").n(), 10);
    EXPECT_EQ(rt::getMember(v, "NTWICE").n(), 20);
    EXPECT_TRUE(rt::getMember(v, "nEarly").isNil());  // declared later: still NIL
    EXPECT_EQ(rt::getMember(v, "nLate").n(), 1);
    EXPECT_TRUE(rt::getMember(v, "A").isNil());
    EXPECT_TRUE(rt::getMember(v, "B").isNil());
    EXPECT_EQ(rt::getMember(v, "S").str(), "");
    EXPECT_EQ(rt::getMember(v, "cname").str(), "Smith");
    EXPECT_TRUE(rt::getMember(v, "Bad").isNil());  // fails its validation: stays NIL
    EXPECT_EQ(errors.arr()->size(), 0u);
    // Readable and writable from form expressions.
    EXPECT_EQ(rt::evalBlock(rt::compileBlock("{|v| v:nTotal := v:nTotal + 1}"), {v}).n(), 11);
    // Initial values can name refObj (see the next test), yet creation leaves no variable of that
    // name, nor of QRFVars, behind.
    EXPECT_FALSE(rt::memvarExists("QRFVars"));
    EXPECT_FALSE(rt::memvarExists("refObj"));
}

TEST_F(Variables, CallerObjectAndRefObjInInitialValues) {
    rt::ClassDesc* caller = rt::defineClass("FormLangDeclCaller");
    caller->addMember("Name");
    rt::Value refObj = rt::newObject(caller);
    rt::setMember(refObj, "Name", rt::Value("Smith"));
    // "::" names the caller in an initial value as everywhere in a form (such
    // a variable was dropped: its text was tested before "::" was rewritten).
    rt::Value v = create({"cWho := refObj:Name", "cUp := UPPER(cWho)", "cCaller := ::Name", "nLen := LEN(::Name) + 1"},
                         refObj);
    ASSERT_TRUE(v.isObject());
    EXPECT_EQ(rt::getMember(v, "cWho").str(), "Smith");
    EXPECT_EQ(rt::getMember(v, "cUp").str(), "SMITH");
    EXPECT_EQ(rt::getMember(v, "cCaller").str(), "Smith");
    // refObj:Name and ::Name both read the caller's member "Smith". cUp sees cWho already set, and
    // nLen is LEN("Smith") + 1 = 6.
    EXPECT_EQ(rt::getMember(v, "nLen").n(), 6);
}

TEST_F(Variables, NothingDeclared) {
    // An empty section gives NIL, no messages and lError false.
    EXPECT_TRUE(create({}).isNil());
    EXPECT_EQ(errors.arr()->size(), 0u);
    EXPECT_FALSE(lError);
    std::vector<std::string> noSection{"[Begin]", "{'x'}"};
    rt::Value e;
    EXPECT_TRUE(qrfeng::CREATEQRFVARS(texts(noSection), rt::Value(), lError, rt::Value(), e).isNil());
    // Even without a [Declare] section the error output becomes an array, so callers can always
    // read it as a list.
    EXPECT_TRUE(e.isArray());
    // Only invalid names: no object, the messages still come.
    EXPECT_TRUE(create({"1a", "END"}).isNil());
    // Names that fail produce no object, but their messages are still returned.
    EXPECT_EQ(strings(errors), (std::vector<std::string>{"Error: Invalid variable name 1A",
                                                         "Error: Invalid variable name END"}));
    // Valid names whose values are no expressions: the object holds ___Vars alone.
    rt::Value onlyVars = create({"x := 5 // total", "y := )"});
    ASSERT_TRUE(onlyVars.isObject());
    // A valid name whose value is no expression leaves no entry, so ___Vars is empty, yet an
    // object is still returned.
    EXPECT_EQ(rt::getMember(onlyVars, "___Vars").arr()->size(), 0u);
}

// Each call builds its own class, so a second run's members never appear on the first object and
// the first object keeps working.
TEST_F(Variables, EachRunBuildsItsOwnClass) {
    rt::Value first = create({"a := 1"});
    rt::Value second = create({"b := 2"});
    EXPECT_FALSE(second.obj()->hasMember("A"));
    EXPECT_EQ(rt::getMember(first, "A").n(), 1);  // the earlier object stays usable
    EXPECT_EQ(rt::getMember(second, "B").n(), 2);
}

TEST_F(Variables, TerminateAbandonsTheRun) {
    std::vector<std::string> calls;
    // The override is registered only for this scope. It records calls outside checking mode, so
    // the list shows real evaluations only.
    FunctionOverride probe("DECLPROBE", [&](rt::Args& a) -> rt::Value {
        if (!qrfeng::CHECKING()) calls.push_back(a[0].str());
        return a[0];
    });
    // a runs in full. In b's array, DECLPROBE('b') runs before EXECTERMINATE, and c never runs.
    // The whole call then returns NIL with lError set.
    EXPECT_TRUE(create({"a := DECLPROBE('a')", "b := {DECLPROBE('b'), EXECTERMINATE()}", "c := DECLPROBE('c')"})
                    .isNil());
    EXPECT_TRUE(lError);
    EXPECT_EQ(calls, (std::vector<std::string>{"a", "b"}));

    // Called outside an initial value it has no effect on a later run.
    qrfeng::EXECTERMINATE();
    EXPECT_TRUE(create({"a := 1"}).isObject());
    EXPECT_FALSE(lError);
}

// An initial value may ask the user, write or count: it runs once, for
// real. Its two type tests ran it twice more (in checking mode), so a
// question was asked three times, and a value that reads a sent parameter
// through a function failed its test on the 0 that checking mode answers.
TEST_F(Variables, InitialValuesRunOnce) {
    // Each call records the checking flag. The expected {false} means exactly one real evaluation
    // and no checking-mode runs.
    std::vector<bool> seen;
    FunctionOverride probe("CHECKPROBE", [&](rt::Args&) -> rt::Value {
        seen.push_back(qrfeng::CHECKING());
        return rt::Value(1);
    });
    // QRF_PARM reads the sent parameters, so LEFT of the first one, 4 characters, gives "Riga".
    // They are cleared right after, so later tests see none.
    qrfeng::SENDPARAMETERS({rt::Value("Riga office")});
    rt::Value v = create({"n := CHECKPROBE()", "cCity := LEFT(QRF_PARM(1), 4)", "nRow := STRNUM()"});
    qrfeng::SENDPARAMETERS({});
    ASSERT_TRUE(v.isObject());
    EXPECT_EQ(seen, (std::vector<bool>{false}));
    EXPECT_FALSE(qrfeng::CHECKING());
    EXPECT_EQ(rt::getMember(v, "cCity").str(), "Riga");
    // STRNUM counts up with each call. The member is one less than the next call, so creation
    // called it only once.
    EXPECT_EQ(rt::getMember(v, "nRow").n(), qrfeng::STRNUM().n() - 1);  // counted once

    // A value that fails is tested after the failure: what the test refuses
    // stays NIL without a word, as before.
    seen.clear();
    // argError raises a runtime error inside the value. The recorded {false, true} shows one real
    // run, then one checking-mode test after the failure. The member stays NIL and no message is
    // added.
    FunctionOverride fail("FAILPROBE", [&](rt::Args& a) -> rt::Value {
        seen.push_back(qrfeng::CHECKING());
        a.argError("fails");
        return {};
    });
    v = create({"a := FAILPROBE()"});
    ASSERT_TRUE(v.isObject());
    EXPECT_TRUE(rt::getMember(v, "A").isNil());
    EXPECT_EQ(seen, (std::vector<bool>{false, true}));
    EXPECT_EQ(errors.arr()->size(), 0u);
}

TEST_F(Variables, MessageWindowRegisteredWhileValuesRun) {
    // The value's evaluation (not its type tests) notes whether the run's
    // window is the message window then.
    std::vector<std::string> log;
    rt::Value window = rt::newObject(rt::defineClass("FormLangTestWindow"));
    FunctionOverride probe("MSGPROBE", [&](rt::Args&) -> rt::Value {
        // The check runs only during the real evaluation, not during its type tests.
        if (!qrfeng::CHECKING()) log.push_back(voska::MSGOBJECT().sameIdentity(window) ? "set" : "none");
        return rt::Value(1);
    });
    create({"a := MSGPROBE()"}, rt::Value(), window);
    EXPECT_EQ(log, (std::vector<std::string>{"set"}));
    // Once the run ends the window is no longer registered.
    EXPECT_TRUE(voska::MSGOBJECT().isNil());
    log.clear();
    create({"a := MSGPROBE()"});
    EXPECT_EQ(log, (std::vector<std::string>{"none"}));
    // A failing initial value still leaves no window registered.
    FunctionOverride fail("FAILPROBE", [](rt::Args& a) -> rt::Value {
        if (!qrfeng::CHECKING()) a.argError("fails when run");
        return rt::Value(1);
    });
    // The guard installs an error block that turns the runtime error into a BreakException, so the
    // failure leaves create as an exception.
    rt::ErrorBlockScope guard(rt::breakErrorBlock());
    EXPECT_THROW(create({"a := 1", "b := FAILPROBE()"}, rt::Value(), window), rt::BreakException);
    // Even when the exception leaves create, the window is not left registered.
    EXPECT_TRUE(voska::MSGOBJECT().isNil());
}

TEST(Declarations, CreatedByNameWithReferences) {
    rt::PrivateFrame scope;
    rt::privateCreate("aL", texts({"[Declare]", "n := 2", "n := 3", "9x", "[Begin]"}));
    rt::privateCreate("lErr", rt::Value(false));
    rt::privateCreate("aErr", rt::Value());
    // The two "@" arguments let the call write lErr and aErr back. Of the two declarations of N,
    // the first wins with 2. Bad or duplicate names leave lErr false; here only messages report
    // them.
    rt::Value v = rt::evalText("CREATEQRFVARS(aL, NIL, @lErr, NIL, @aErr)");
    ASSERT_TRUE(v.isObject());
    EXPECT_EQ(rt::getMember(v, "N").n(), 2);
    EXPECT_FALSE(rt::memvarGet("lErr").b());
    EXPECT_EQ(strings(rt::memvarGet("aErr")), (std::vector<std::string>{"Error: Duplicate variable declaration N",
                                                                         "Error: Invalid variable name 9X"}));
    rt::evalText("CREATEQRFVARS(aL, NIL, @lErr, NIL, @aErr)");
    // A second call with the same lines still yields exactly two messages.
    EXPECT_EQ(rt::memvarGet("aErr").arr()->size(), 2u);  // a new list every time, not appended to
}

// CHECKING returns the flag after its argument is applied. .T. and .F. set it; NIL or no argument
// leaves it as it is. The last call clears it again for later tests.
TEST(Checking, FlagByName) {
    EXPECT_FALSE(qrfeng::CHECKING());
    EXPECT_TRUE(rt::evalText("CHECKING(.T.)").b());
    EXPECT_TRUE(rt::evalText("CHECKING()").b());
    EXPECT_TRUE(rt::evalText("CHECKING(NIL)").b());
    EXPECT_FALSE(rt::evalText("CHECKING(.F.)").b());
    EXPECT_FALSE(qrfeng::CHECKING());
}

// VALIDATEEXPR rewrites the text in place, even when it then reports it invalid, and leaves
// checking mode off afterwards. A text value such as 'a' fails without a variables object and
// passes with one. NIL fails with one.
TEST(Checking, ValidateExpr) {
    struct Case {
        const char* expr;
        bool withVars;
        bool valid;
        const char* rewritten;
    };
    rt::Value vars = rt::newObject(rt::buildClass("QRFVars", {"___Vars", "N"}));
    rt::setMember(vars, "___Vars", texts({"N"}));
    rt::setMember(vars, "N", rt::Value(4));
    const std::vector<Case> cases{
        {"1 + 1", false, true, "1 + 1"},      {"'a'", false, false, "'a'"},
        {"1 +", false, false, "1 +"},          {"N + 1", true, true, "QRFVars:N + 1"},
        {"'a' + N", true, false, "'a' + QRFVars:N"}, {"1 +", true, false, "1 +"},
        {"NIL", true, false, "NIL"},          {"'a'", true, true, "'a'"},
    };
    rt::PrivateFrame scope;
    // A private QRFVars lets the rewritten "QRFVars:N" resolve while the expression is tested.
    rt::privateCreate("QRFVars", vars);
    for (const auto& c : cases) {
        std::string e = c.expr;
        EXPECT_EQ(qrfeng::VALIDATEEXPR(e, c.withVars ? vars : rt::Value()), c.valid) << c.expr;
        EXPECT_EQ(e, c.rewritten) << c.expr;
        EXPECT_FALSE(qrfeng::CHECKING());
    }
}

}  // namespace
