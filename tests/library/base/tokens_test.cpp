// Text pieces, blanks, blocks from text, and the line list of report forms.

#include <gtest/gtest.h>

#include "base_testutil.h"
#include "library/base/tokens.h"
#include "runtime/core/block.h"
#include "runtime/core/error.h"
#include "runtime/core/registry.h"

using rt::Value;
using Lines = std::vector<std::string>;

namespace {

// TTOKEN returns the n-th piece of the text, counted from 1, where the pieces lie between
// occurrences of the whole delimiter. Two delimiters side by side make an empty piece, so in
// "a;b;;c" piece 3 is "" and piece 4 is "c". An n of zero, a negative n, a fractional n such as
// 1.5, or an n past the last piece gives "". Blanks inside a piece are kept.
TEST(Tokens, TTokenPieces) {
    struct Case {
        const char* text;
        const char* delim;
        double n;
        const char* expected;
    };
    const Case cases[] = {
        {"a;b;;c", ";", 3, ""}, {"a;b;;c", ";", 4, "c"}, {"a;b;;c", ";", 5, ""}, {"a;b;;c", ";", 0, ""},
        {"a;b;;c", ";", 1, "a"}, {"a;b;;c", ";", 1.5, ""}, {"a;b;;c", ";", -1, ""},
        {"abc", ";", 1, "abc"}, {"abc", ";", 2, ""}, {"a--b", "--", 2, "b"}, {"8.Arial", ".", 1, "8"},
        {"8.Arial", ".", 2, "Arial"}, {"", ";", 1, ""}, {"a;", ";", 2, ""}, {" a ; b", ";", 2, " b"},
        {"abc", "", 1, "abc"},  // an empty delimiter is never found
    };
    for (const auto& c : cases) {
        // The trace names the text, delimiter and n, so a failing row can be told apart among the
        // rows checked in one loop.
        SCOPED_TRACE(std::string(c.text) + " / " + c.delim + " / " + std::to_string(c.n));
        EXPECT_EQ(voska::TTOKEN(c.text, c.delim, c.n), c.expected);
    }
}

// STOA keeps the empty pieces too, so a text with k delimiters gives k+1 items: "a;b;" gives
// three, ";;" gives three empty ones. An empty text still gives one empty item, and an empty
// delimiter gives the whole text as one item.
TEST(Tokens, StoaKeepsEveryPiece) {
    EXPECT_EQ(voska::STOA("a;b;", ";"), (Lines{"a", "b", ""}));
    EXPECT_EQ(voska::STOA("", ";"), (Lines{""}));
    EXPECT_EQ(voska::STOA(" a ; b", ";"), (Lines{" a ", " b"}));
    EXPECT_EQ(voska::STOA(";;", ";"), (Lines{"", "", ""}));
    EXPECT_EQ(voska::STOA("a\r\nb", "\r\n"), (Lines{"a", "b"}));
    EXPECT_EQ(voska::STOA("abc", ""), (Lines{"abc"}));
}

// FULLTRIM drops blanks at both ends and shrinks each run of blanks to one. A tab is not a blank
// and splits runs: in "a \t  b" the single blank before the tab stays, and the two blanks after it
// become one.
TEST(Tokens, FullTrim) {
    EXPECT_EQ(voska::FULLTRIM("  a   b  c "), "a b c");
    EXPECT_EQ(voska::FULLTRIM("a\tb"), "a\tb");
    EXPECT_EQ(voska::FULLTRIM("a \t  b"), "a \t b");
    EXPECT_EQ(voska::FULLTRIM("    "), "");
    EXPECT_EQ(voska::FULLTRIM(""), "");
}

// STOB compiles a text into a block. A block it is given comes back as the same object, not a
// copy. A number or NIL gives NIL, and a text that does not compile throws.
TEST(Tokens, StobCompilesTexts) {
    Value b = voska::STOB(Value("1+1"));
    ASSERT_TRUE(b.isBlock());
    EXPECT_EQ(rt::evalBlock(b).n(), 2);
    EXPECT_TRUE(voska::STOB(b).sameIdentity(b));
    EXPECT_TRUE(voska::STOB(Value(5)).isNil());
    EXPECT_TRUE(voska::STOB(Value()).isNil());
    EXPECT_ANY_THROW(voska::STOB(Value("1 +* ")));
    // Forms reach it by name.
    Value viaName = rt::callFunction("STOB", {Value("3*4")});
    EXPECT_EQ(rt::evalBlock(viaName).n(), 12);
}

// CHECKLONGSTRING looks for a line end that falls inside a group opened by "{". It closes the
// group before the break with ", -1}" and reopens it with "{" after the break. A quote still open
// is closed before the break and opened again after it, as in the first case. A group is left
// whole when its line ends in ";", when only blanks follow the brace, or when it sits at depth 2.
// A lone CR counts as a line end, a "{" inside quotes opens nothing, and stray "}" do not stop a
// later group from being split.
TEST(Tokens, CheckLongStringSplitsBrokenGroups) {
    struct Case {
        const char* name;
        const char* text;
        const char* expected;
    };
    const Case cases[] = {
        {"double-quoted text", "{\"First part\r\nsecond part\", 1}", "{\"First part\", -1}\r\n{\"second part\", 1}"},
        {"apostrophes", "{'a\r\n  b', 5}", "{'a', -1}\r\n{'  b', 5}"},
        {"no quote open", "{x,\r\n y}", "{x,, -1}\r\n{ y}"},
        {"continued with ;", "{\"Total:\", 0,;\r\n \"B\"}", "{\"Total:\", 0,;\r\n \"B\"}"},
        {"brace and blanks only", "{   \r\n'x', 5}", "{   \r\n'x', 5}"},
        {"depth 2 is never split", "{ {1,\r\n2}[1], 5}", "{ {1,\r\n2}[1], 5}"},
        {"closed groups", "{'a', 5}\r\n{'b', 6}\r\n", "{'a', 5}\r\n{'b', 6}\r\n"},
        {"CR last", "{'a\r", "{'a', -1}\r{'"},
        {"comment lines open groups too", "// {note\r\nx", "// {note, -1}\r\n{x"},
        {"brace in quotes not counted", "x := \"{\"\r\ny", "x := \"{\"\r\ny"},
        {"closing brace in quotes counts", "{\"a}b\r\nc\", 1}", "{\"a}b\r\nc\", 1}"},
        // After a ";"-continued group later broken groups are still split.
        {"continued then broken", "{\"T\", 0,;\r\n \"B\"}\r\n{\"A\", 1}\r\n{\"C\r\nD\", 2}",
         "{\"T\", 0,;\r\n \"B\"}\r\n{\"A\", 1}\r\n{\"C\", -1}\r\n{\"D\", 2}"},
        // An apostrophe inside a double-quoted text is a plain character.
        {"apostrophe in double quotes", "{\"it's\", 8}\r\n{\"C\r\nD\", 2}",
         "{\"it's\", 8}\r\n{\"C\", -1}\r\n{\"D\", 2}"},
        {"double quote in apostrophes", "{'5\" disk', 8}\r\n{'C\r\nD', 2}",
         "{'5\" disk', 8}\r\n{'C', -1}\r\n{'D', 2}"},
        {"unbalanced braces", "}}}{'a\r\nb'}", "}}}{'a', -1}\r\n{'b'}"},
    };
    // Each case is named by its row, because several rows differ only in one quote character.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(voska::CHECKLONGSTRING(c.text), c.expected);
    }
}

// FRM_STOA splits at CR LF alone; a lone LF stays inside the line. A line ending in ";" loses the
// ";" and its leading blanks, and the next line is joined to it as it is: "  x := 1 +;" with "
// 2" gives "x := 1 +   2". Lines starting with "//", even indented ones, are never joined. A
// section header such as [Begin], [end], [declare], [CONTROL] or [Repeat] stays on its own line,
// while the ";" before it is still dropped. Other bracketed text is joined.
TEST(Tokens, FrmStoaJoinsContinuedLines) {
    struct Case {
        const char* name;
        const char* text;
        Lines expected;
    };
    const Case cases[] = {
        {"two lines", "a\r\nb", {"a", "b"}},
        {"ending with CR LF", "a\r\nb\r\n", {"a", "b", ""}},
        {"continued line trimmed, next kept", "  x := 1 +;\r\n   2", {"x := 1 +   2"}},
        {"chain", "a;\r\nb;\r\nc", {"abc"}},
        {"final ; of the last line stays", "a\r\nb;", {"a", "b;"}},
        {"; before the last line end", "a;\r\n", {"a"}},
        {"comment not continued", "// note;\r\nx", {"// note;", "x"}},
        {"indented comment", "   // note;\r\nx", {"   // note;", "x"}},
        {"continued group rejoined", "{\"Total:\", 0,;\r\n \"B\"}", {"{\"Total:\", 0, \"B\"}"}},
        {"empty text", "", {""}},
        {"lone LF is no line end", "a\nb\r\nc", {"a\nb", "c"}},
        // A section header is never taken into a continued line.
        {"settings value before the body", "FormName=Sales;\r\n[Begin]\r\nx", {"FormName=Sales", "[Begin]", "x"}},
        {"last statement before the end", "x := 1 +;\r\n  [ end ]", {"x := 1 +", "  [ end ]"}},
        {"declaration before another section", "n := 0;\r\n[Repeat]\r\nWhile=.T.", {"n := 0", "[Repeat]", "While=.T."}},
        {"headers of every section", "a;\r\n[declare]\r\nb;\r\n[CONTROL]\r\nc;\r\n[Begin] x", {"a", "[declare]", "b", "[CONTROL]", "c", "[Begin] x"}},
        {"other bracketed text is continued", "c := ;\r\n[text]", {"c := [text]"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(voska::FRM_STOA(c.text, "\r\n"), c.expected);
    }
}

// Splits only at LF and keeps any CR. The text after the last LF becomes the final item, so a file
// that ends in LF yields a trailing "". This matches the trailing "" that FRM_STOA gives for a
// text ending in CR LF.
Lines readLines(const std::string& path) {
    std::string s = basetest::readBytes(path);
    Lines out;
    std::size_t pos = 0;
    for (;;) {
        std::size_t nl = s.find('\n', pos);
        if (nl == std::string::npos) break;
        out.push_back(s.substr(pos, nl - pos));
        pos = nl + 1;
    }
    out.push_back(s.substr(pos));
    return out;
}

// Each fixture form must give exactly the lines in its .lines file, first through the direct call
// and then through the registered function.
TEST(Tokens, FormTextsGiveTheirLineLists) {
    for (const char* form : {"clients", "continued_then_broken", "apostrophe"}) {
        SCOPED_TRACE(form);
        std::string text = basetest::readBytes(basetest::fixture(std::string("forms/") + form + ".frm"));
        ASSERT_FALSE(text.empty());
        Lines expected = readLines(basetest::fixture(std::string("forms/") + form + ".lines"));
        EXPECT_EQ(voska::FRM_STOA(text, "\r\n"), expected);
        // The same through the registry, as forms call it.
        Value arr = rt::callFunction("FRM_STOA", {Value(text), Value("\r\n")});
        // The registry returns an array of Values, so its size is checked first; only then can the
        // items be compared one by one without reading past the end.
        ASSERT_TRUE(arr.isArray());
        ASSERT_EQ(arr.arr()->size(), expected.size());
        for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(arr.arr()->items[i].str(), expected[i]);
    }
}

// Each registered name must reach the same code as the direct call. A number where TTOKEN expects
// its text makes the call throw.
TEST(Tokens, RegisteredUnderTheirNames) {
    EXPECT_EQ(rt::callFunction("TTOKEN", {Value("8.Arial"), Value("."), Value(2)}).str(), "Arial");
    Value a = rt::callFunction("STOA", {Value("a;b"), Value(";")});
    ASSERT_TRUE(a.isArray());
    EXPECT_EQ(a.arr()->size(), 2u);
    EXPECT_EQ(rt::callFunction("FULLTRIM", {Value(" a  b ")}).str(), "a b");
    EXPECT_EQ(rt::callFunction("CHECKLONGSTRING", {Value("{'a\r\nb'}")}).str(), "{'a', -1}\r\n{'b'}");
    EXPECT_ANY_THROW(rt::callFunction("TTOKEN", {Value(1), Value("."), Value(1)}));
}

}  // namespace
