// The report form as text: keywords, body sections, line kinds, continued
// and split lines, and the two encodings of one form.

#include "support.h"

using formtest::crlf;
using formtest::strings;
using formtest::texts;

namespace {

// The eleven short entries are compared as exact strings, trailing blanks included, so a change to
// any entry's spacing breaks this test and the ones built from it below.
TEST(FormKeywords, ShortAndFullLists) {
    const std::vector<std::string> shortList{"INSERT ", "DO ",   "END ",         "ENDDO ",    "ENDIF",   "ELSE",
                                             "IF ",     "BITMAP ", "NONPRINTABLE", "PRINTABLE", "SECTION "};
    EXPECT_EQ(strings(qrfeng::QRFKEYWORDS()), shortList);
    auto all = shortList;
    all.push_back("DATA");
    all.push_back("TABLE");
    // A true argument appends DATA and TABLE after the eleven short entries, in that order; an
    // empty call by name must give the short list unchanged.
    EXPECT_EQ(strings(rt::evalText("QRFKEYWORDS(.T.)")), all);
    EXPECT_EQ(strings(rt::evalText("QRFKEYWORDS()")), shortList);
    // Every call hands out a new array.
    rt::Value a = qrfeng::QRFKEYWORDS();
    // Clearing the returned array must leave the next call's result at 11 items, so the list
    // cannot be a shared array that callers can empty.
    a.arr()->items.clear();
    EXPECT_EQ(qrfeng::QRFKEYWORDS().arr()->size(), 11u);
}

TEST(FormKeywords, Trupr) {
    // TRUPR removes every blank and upper-cases the rest, so "[ Begin ]" becomes "[BEGIN]"; text
    // after a header is folded in the same way, which is why "[End] // done" becomes
    // "[END]//DONE".
    EXPECT_EQ(qrfeng::TRUPR("[ Begin ]"), "[BEGIN]");
    EXPECT_EQ(qrfeng::TRUPR("[End] // done"), "[END]//DONE");
    EXPECT_EQ(rt::evalText("TRUPR(' a b ')").str(), "AB");
}

// The prepared body of a form given as lines.
std::vector<std::string> body(const std::vector<std::string>& lines, const rt::Value& vars = {}) {
    // texts() turns the lines into a runtime array, and PREPAREFORM keeps only the prepared lines
    // between the begin and end headers; strings() turns them back for comparison. With vars left
    // empty, no declared names get rewritten.
    return strings(qrfeng::PREPAREFORM(texts(lines), vars));
}

TEST(FormBody, SectionFindingInAnyCaseAndOrder) {
    struct Case {
        const char* what;
        std::vector<std::string> lines;
        std::vector<std::string> body;
    };
    // A plain statement comes back wrapped as "{text, 0}", while an output group such as {'a'}
    // passes through unchanged. An end header before the begin header leaves the body empty, and a
    // second begin header is dropped rather than restarting the body.
    const std::vector<Case> cases{
        {"usual order", {"[Control]", "Font=9.Arial", "[Declare]", "n := 1", "[Begin]", "{'a'}", "[End]", "{'b'}"}, {"{'a'}"}},
        {"header with blanks and small letters", {"[ begin ]", "{'a'}", "[ end ]"}, {"{'a'}"}},
        {"no end line runs to the end", {"[Begin]", "{'a'}", "{'b'}"}, {"{'a'}", "{'b'}"}},
        {"end before begin leaves the body empty", {"[End]", "[Begin]", "{'a'}"}, {}},
        {"end header followed by a comment", {"[Begin]", "{'a'}", "[End] // done", "{'b'}"}, {"{'a'}"}},
        {"a second begin is skipped", {"[Begin]", "{'a'}", "[BEGIN]", "{'b'}", "[End]"}, {"{'a'}", "{'b'}"}},
        {"settings after the body", {"[Begin]", "{'a'}", "[End]", "[Control]", "Font=9.Arial"}, {"{'a'}"}},
        {"a commented begin opens nothing", {"//[Begin]", "{'a'}"}, {}},
        {"another header inside the body is a statement", {"[Begin]", "[Control]", "[End]"}, {"{[Control], 0}"}},
        {"lines before the body are not in it", {"x := 1", "[Begin]", "y := 2"}, {"{y := 2, 0}"}},
    };
    // Streaming the case description into each failure shows which row failed.
    for (const auto& c : cases) EXPECT_EQ(body(c.lines), c.body) << c.what;
}

TEST(FormBody, LineKinds) {
    struct Case {
        const char* line;
        const char* prepared;  // nullptr: dropped
    };
    // Comment lines vanish, blank lines stay as empty strings, and outer blanks are trimmed. A
    // leading # forces a statement, so "#END" gives "{END, 0}". Lines such as "IF(x, a, b)",
    // "DOIT()" and "ENDOFMONTH()" become statements, while "IF x > 1" and "ELSEWHERE()" pass as
    // written. "::" is replaced by "RefObj:", so "oObj::Total" gives "oObjRefObj:Total".
    const std::vector<Case> cases{
        {"// a comment", nullptr},
        {"   // indented comment", nullptr},
        {"", ""},
        {"      ", ""},
        {"x := 1", "{x := 1, 0}"},
        {"   x := 1   ", "{x := 1, 0}"},
        {"#END", "{END, 0}"},
        {"#", "{, 0}"},
        {"#ELSEWHERE()", "{ELSEWHERE(), 0}"},
        {"#{1, 2}", "{{1, 2}, 0}"},
        {"{a}", "{a}"},
        {"  {'A'} and {'B'}  ", "{'A'} and {'B'}"},
        {"IF x > 1", "IF x > 1"},
        {"IF(x, a, b)", "{IF(x, a, b), 0}"},
        {"ELSEWHERE()", "ELSEWHERE()"},
        {"ENDOFMONTH()", "{ENDOFMONTH(), 0}"},
        {"DOIT()", "{DOIT(), 0}"},
        {"Insert()", "{Insert(), 0}"},
        {"insert data CLIENTS", "insert data CLIENTS"},
        {"Endif", "Endif"},
        {"END", "END"},
        {"ENDDO", "ENDDO"},
        {"END LOOP", "END LOOP"},
        {"DO", "DO"},
        {"INSERT", "INSERT"},
        {"DO WHILE nLeft > 0", "DO WHILE nLeft > 0"},
        {"PRINTABLE now", "PRINTABLE now"},
        {"nonprintable", "nonprintable"},
        {"ELSE // other", "ELSE // other"},
        {"BITMAP 'logo.bmp;0,2;D'", "BITMAP 'logo.bmp;0,2;D'"},
        {"SECTION BEGIN Totals", "SECTION BEGIN Totals"},
        {"SECTIONS()", "{SECTIONS(), 0}"},
        {"oObj::Total", "{oObjRefObj:Total, 0}"},
        {"{::Name, 20}", "{RefObj:Name, 20}"},
    };
    // Each line is wrapped in its own begin and end headers so it is the only body line; a null
    // prepared entry means an empty expected body.
    for (const auto& c : cases) {
        std::vector<std::string> expected;
        if (c.prepared) expected.push_back(c.prepared);
        EXPECT_EQ(body({"[Begin]", c.line, "[End]"}), expected) << c.line;
    }
}

TEST(FormBody, CallerListIsEmptiedAndNamesAreRewritten) {
    rt::Value lines = texts({"[Begin]", "nCount := nCount + 1", "{'n', ncount}", "[End]"});
    // The class name QRFVars is the prefix that shows up in the rewritten names, and ___Vars lists
    // the declared names in capitals.
    rt::ClassDesc* cls = rt::buildClass("QRFVars", {"___Vars", "NCOUNT"});
    rt::Value vars = rt::newObject(cls);
    rt::setMember(vars, "___Vars", texts({"NCOUNT"}));
    // PREPAREFORM is reached through a compiled block here, so the call by name is what gets
    // checked. Both "nCount" and "ncount" become QRFVars:NCOUNT, showing that the rewriting
    // ignores case.
    rt::Value prepared = rt::evalBlock(rt::compileBlock("{|a, v| PREPAREFORM(a, v)}"), {lines, vars});
    EXPECT_EQ(strings(prepared), (std::vector<std::string>{"{QRFVars:NCOUNT := QRFVars:NCOUNT + 1, 0}",
                                                           "{'n', QRFVars:NCOUNT}"}));
    // The caller's lines array must be left with zero items after preparing.
    EXPECT_EQ(lines.arr()->size(), 0u);
}

// The example form of the format description, line for line.
const std::vector<std::string> kExample{
    "[Control]",
    "Font=9.Arial",
    "AutoWidth=Yes",
    "[Repeat]",
    "Split=No",
    "[Declare]",
    "nCount := 0",
    "[Begin]",
    "{'Clients', , 'Bold', 'B', 'C'}",
    "INSERT DATA CLIENTS",
    "nCount := nCount + 1",
    "{CLIENTS->NAME, 40}{CLIENTS->DEBT, 12, , , 'R'}",
    "END",
    "{'Total: ' + LTRIM(STR(nCount))}",
    "[End]",
};

class FormFiles : public ::testing::Test {
protected:
    // Host settings are defined again before every test; TempDir gives each test its own directory
    // for form files.
    void SetUp() override { formtest::defineHostSettings(1, 8, "Arial"); }
    formtest::TempDir dir;
};

TEST_F(FormFiles, ExampleFormReadsAndPrepares) {
    // crlf ends every line with CR LF, so formLines gives one extra empty last line, which is
    // added to the expectation below.
    std::string file = dir.write("example.frm", crlf(kExample));
    rt::Value lines = qrfeng::formLines(qrfeng::readFormText(file));
    auto expectedLines = kExample;
    expectedLines.push_back("");  // the text ends with CR LF
    EXPECT_EQ(strings(lines), expectedLines);

    bool lError = false;
    rt::Value errors;
    // CREATEQRFVARS reads the [Declare] section. lError and errors are outputs, and here they must
    // stay false and empty, while "nCount := 0" makes the member nCount hold 0.
    rt::Value vars = qrfeng::CREATEQRFVARS(lines, rt::Value(), lError, rt::Value(), errors);
    ASSERT_TRUE(vars.isObject());
    EXPECT_FALSE(lError);
    EXPECT_EQ(errors.arr()->size(), 0u);
    EXPECT_EQ(rt::getMember(vars, "nCount").n(), 0);

    EXPECT_EQ(strings(qrfeng::PREPAREFORM(lines, vars)),
              (std::vector<std::string>{"{'Clients', , 'Bold', 'B', 'C'}", "INSERT DATA CLIENTS",
                                        "{QRFVars:NCOUNT := QRFVars:NCOUNT + 1, 0}",
                                        "{CLIENTS->NAME, 40}{CLIENTS->DEBT, 12, , , 'R'}", "END",
                                        "{'Total: ' + LTRIM(STR(QRFVars:NCOUNT))}"}));

    // Settings are read from the file path, not from the prepared lines. FormName comes back as
    // the path itself, and "Split=No" makes FormSplit false.
    rt::Value set = qrfeng::newQRFSettings(file);
    EXPECT_EQ(qrfeng::setting(set, qrfeng::Setting::Font).str(), "9.Arial");
    EXPECT_TRUE(qrfeng::setting(set, qrfeng::Setting::AutoWidth).b());
    EXPECT_FALSE(qrfeng::setting(set, qrfeng::Setting::FormSplit).b());
    EXPECT_EQ(qrfeng::setting(set, qrfeng::Setting::FormName).str(), file);
}

TEST_F(FormFiles, ContinuedAndSplitLines) {
    struct Case {
        const char* what;
        std::vector<std::string> lines;
        std::vector<std::string> body;
    };
    // A final ";" joins the next line on with its leading blanks kept, so "1 +" and "   2" give "1
    // +   2", and chains join the same way. A comment ending in ";" joins nothing. A group whose
    // quoted text runs past the line end is split in two, and the first part is closed with width
    // -1.
    const std::vector<Case> cases{
        {"a statement continued by a final ;", {"[Begin]", "  x := 1 +;", "   2", "[End]"}, {"{x := 1 +   2, 0}"}},
        {"a chain of continued lines", {"[Begin]", "{'a';", "+ 'b';", ", 5}", "[End]"}, {"{'a'+ 'b', 5}"}},
        {"a comment is never continued", {"[Begin]", "// note;", "x := 1", "[End]"}, {"{x := 1, 0}"}},
        {"an output group broken inside a quoted text",
         {"[Begin]", "{\"First part", "second part\", 1}", "[End]"},
         {"{\"First part\", -1}", "{\"second part\", 1}"}},
    };
    // Every case writes the same file name, replacing the previous case's file.
    for (const auto& c : cases) {
        std::string file = dir.write("cont.frm", crlf(c.lines));
        rt::Value lines = qrfeng::formLines(qrfeng::readFormText(file));
        EXPECT_EQ(strings(qrfeng::PREPAREFORM(lines, rt::Value())), c.body) << c.what;
    }
}

TEST_F(FormFiles, TabsBecomeSevenBlanksInTheBodyOnly) {
    // The same TAB character appears in a [Control] value and in a body cell, so the two places
    // can be checked separately.
    std::string file = dir.write("tabs.frm", crlf({"[Control]", "FormName=A\tB", "[Begin]", "{'x\ty'}", "[End]"}));
    rt::Value lines = qrfeng::formLines(qrfeng::readFormText(file));
    EXPECT_EQ(strings(qrfeng::PREPAREFORM(lines, rt::Value())), std::vector<std::string>{"{'x       y'}"});
    // The settings are read from the file itself, where the TAB stays.
    EXPECT_EQ(qrfeng::setting(qrfeng::newQRFSettings(file), qrfeng::Setting::FormName).str(), "A\tB");
}

TEST_F(FormFiles, Utf16AndEightBitFormsReadTheSame) {
    // The same form stored twice: 8-bit text, and UTF-16LE with FF FE.
    const std::string ansiFile = std::string(QRF_FIXTURES) + "/formlang/sales.frm";
    // Both fixtures under QRF_FIXTURES hold one form, one as 8-bit text and one as UTF-16LE with a
    // byte-order mark. Every later comparison assumes readFormText gives the wide file the same
    // text as the 8-bit one.
    const std::string wideFile = std::string(QRF_FIXTURES) + "/formlang/sales_utf16.frm";

    const std::string ansiText = qrfeng::readFormText(ansiFile);
    ASSERT_FALSE(ansiText.empty());
    EXPECT_EQ(qrfeng::readFormText(wideFile), ansiText);
    rt::Value ansiLines = qrfeng::formLines(ansiText);
    rt::Value wideLines = qrfeng::formLines(qrfeng::readFormText(wideFile));
    EXPECT_EQ(strings(wideLines), strings(ansiLines));

    // The body: TAB as seven blanks, a continued statement, a group broken
    // inside its quoted text, declared names rewritten.
    bool lError = false;
    rt::Value errors;
    // The declarations are taken from the wide file's lines; cTitle must hold the same bytes the
    // 8-bit form would give.
    rt::Value vars = qrfeng::CREATEQRFVARS(wideLines, rt::Value(), lError, rt::Value(), errors);
    ASSERT_TRUE(vars.isObject());
    EXPECT_EQ(rt::getMember(vars, "cTitle").str(), "P\xE2rskats");
    // The expected body shows the mixed rules together: a blank line kept as "", a continued
    // statement with its blanks, an output group split at its quoted text, and declared names
    // prefixed.
    EXPECT_EQ(strings(qrfeng::PREPAREFORM(wideLines, vars)),
              (std::vector<std::string>{"{QRFVars:CTITLE, 30, 'Bold', 'B', 'C'}", "",
                                        "{nTotal := QRFVars:NMONTH *   100, 0}",
                                        "{'M\xE7nesis       ' + STR(QRFVars:NMONTH), 20}", "IF QRFVars:NMONTH > 1",
                                        "{\"\xD0is ir\", -1}", "{\"turpin\xE2jums\", 10}", "END"}));

    // Both values of the first host-settings argument are tried, and settings from the two files
    // are compared member by member. Types must always match, and values must match whenever the
    // 8-bit one is not NIL.
    for (int lang : {1, 2}) {
        formtest::defineHostSettings(lang, 8, "Arial");
        rt::Value a = qrfeng::newQRFSettings(ansiFile);
        rt::Value w = qrfeng::newQRFSettings(wideFile);
        for (int m = 0; m < int(qrfeng::Setting::Count); ++m) {
            rt::Value av = qrfeng::setting(a, qrfeng::Setting(m)), wv = qrfeng::setting(w, qrfeng::Setting(m));
            ASSERT_EQ(av.typeLetter(), wv.typeLetter()) << "member " << m;
            EXPECT_TRUE(av.isNil() || rt::valueEqual(av, wv, true)) << "member " << m;
        }
        // FormName is the one checked setting whose expected text depends on lang.
        EXPECT_EQ(qrfeng::setting(w, qrfeng::Setting::FormName).str(),
                  lang == 1 ? "P\xE2rdo\xF0" "ana" : "\xCF\xF0\xEE\xE4\xE0\xE6\xE8");
        EXPECT_EQ(qrfeng::setting(w, qrfeng::Setting::Font).str(), "10.Arial");
        EXPECT_EQ(qrfeng::setting(w, qrfeng::Setting::Round).n(), 2);
        EXPECT_EQ(qrfeng::setting(w, qrfeng::Setting::ViewPortLimit).n(), 2.5);
        EXPECT_EQ(qrfeng::setting(w, qrfeng::Setting::TopBorder).n(), 4);
        EXPECT_TRUE(qrfeng::setting(w, qrfeng::Setting::AutoWidth).b());
        EXPECT_FALSE(qrfeng::setting(w, qrfeng::Setting::VertDelimiter).b());
        EXPECT_FALSE(qrfeng::setting(w, qrfeng::Setting::Show).b());  // " Yes": the first letter is a blank
        EXPECT_FALSE(qrfeng::setting(w, qrfeng::Setting::FormSplit).b());
        EXPECT_EQ(qrfeng::setting(w, qrfeng::Setting::FormStep).str(), "nMonth++");
    }
}

}  // namespace
