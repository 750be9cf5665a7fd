// QRFSettings: defaults, the yes/no rule, titles by language, the font
// completion and the number keys.

#include "support.h"

using formtest::crlf;
using qrfeng::Setting;

namespace {

// Each test writes its forms into its own temporary folder; the host settings are language 1 and
// 8.Arial unless a test sets others.
class Settings : public ::testing::Test {
protected:
    void SetUp() override { formtest::defineHostSettings(1, 8, "Arial"); }

    // A form holding the given settings lines; a new file name every time,
    // because settings files are cached by name.
    std::string form(const std::vector<std::string>& settingsLines) {
        std::vector<std::string> lines = settingsLines;
        lines.push_back("[Begin]");
        lines.push_back("{'x'}");
        lines.push_back("[End]");
        // f0.frm, f1.frm and so on, one number per call, joined with CRLF line ends.
        return dir.write("f" + std::to_string(n++) + ".frm", crlf(lines));
    }
    rt::Value read(const std::vector<std::string>& settingsLines) { return qrfeng::newQRFSettings(form(settingsLines)); }
    static rt::Value get(const rt::Value& o, Setting m) { return qrfeng::setting(o, m); }

    formtest::TempDir dir;
    int n = 0;
};

// A form with no settings lines falls back to its file path for the name and to the host font;
// Round, borders and the Repeat expressions take fixed values.
TEST_F(Settings, DefaultsOfAFormWithoutSettings) {
    std::string file = form({});
    rt::Value o = qrfeng::newQRFSettings(file);
    EXPECT_EQ(get(o, Setting::FormName).str(), file);
    EXPECT_EQ(get(o, Setting::Font).str(), "8.Arial");
    EXPECT_EQ(get(o, Setting::ViewPortLimit).n(), 1.0);
    // Comparing the default texts checks the number's display form as well as its value.
    EXPECT_EQ(rt::numDefault(get(o, Setting::ViewPortLimit)), rt::numDefault(rt::evalText("VAL('1.0')")));
    EXPECT_FALSE(get(o, Setting::PrintEmptyDigit).b());
    EXPECT_FALSE(get(o, Setting::TableAlign).b());
    EXPECT_FALSE(get(o, Setting::DoublePrn).b());
    EXPECT_EQ(get(o, Setting::Round).n(), -100);
    EXPECT_TRUE(get(o, Setting::PrnTitle).isNil());
    EXPECT_FALSE(get(o, Setting::AutoWidth).b());
    EXPECT_TRUE(get(o, Setting::VertDelimiter).b());
    EXPECT_TRUE(get(o, Setting::HorzDelimiter).b());
    EXPECT_EQ(get(o, Setting::LeftBorder).n(), 0);
    EXPECT_EQ(get(o, Setting::TopBorder).n(), 0);
    EXPECT_TRUE(get(o, Setting::Show).b());
    EXPECT_EQ(get(o, Setting::FormWhile).str(), ".T.");
    EXPECT_EQ(get(o, Setting::FormCond).str(), ".T.");
    EXPECT_TRUE(get(o, Setting::FormStep).isNil());
    EXPECT_EQ(get(o, Setting::FormEval).str(), ".T.");
    EXPECT_TRUE(get(o, Setting::FormSplit).b());
    EXPECT_EQ(get(o, Setting::ExportFormFile).str(), "");
    EXPECT_TRUE(get(o, Setting::lPrintable).b());
    EXPECT_FALSE(get(o, Setting::lNVBrackets).b());
}

TEST_F(Settings, MembersInDeclarationOrderReadableFromExpressions) {
    std::string file = form({"[Control]", "Round=2"});
    rt::PrivateFrame scope;
    rt::privateCreate("cFormFile", rt::Value(file));
    rt::Value o = rt::evalText("QRFSettings():new(cFormFile)");
    ASSERT_TRUE(o.isObject());
    EXPECT_EQ(o.obj()->cls()->memberNames(),
              (std::vector<std::string>{"FormName", "Font", "ViewPortLimit", "PrintEmptyDigit", "TableAlign",
                                        "DoublePrn", "Round", "PrnTitle", "AutoWidth", "VertDelimiter",
                                        "HorzDelimiter", "LeftBorder", "TopBorder", "Show", "FormWhile", "FormCond",
                                        "FormStep", "FormEval", "FormSplit", "ExportFormFile", "lPrintable",
                                        "lNVBrackets"}));
    // o:round reaches the Round member written as Round=2, so member names in expressions ignore
    // case: 2 + 1 = 3.
    EXPECT_EQ(rt::evalBlock(rt::compileBlock("{|o| o:round + 1}"), {o}).n(), 3);
    // Members are writable, and the C++ view sees the same slot.
    rt::evalBlock(rt::compileBlock("{|o| o:PrnTitle := 'T'}"), {o});
    EXPECT_EQ(get(o, Setting::PrnTitle).str(), "T");
    EXPECT_TRUE(rt::evalBlock(rt::compileBlock("{|o| o:destroy()}"), {o}).isNil());
}

// In these cases only values beginning with Y or y count as yes; a leading blank, "True" and "1"
// are no. The rule is checked on [Control] Show and TableAlign and on [Repeat] Split, which sets
// FormSplit.
TEST_F(Settings, YesNoRule) {
    struct Case {
        const char* value;
        bool yes;
    };
    const std::vector<Case> cases{{"Yes", true}, {"yes", true}, {"Y", true},   {"y", true},     {"No", false},
                                  {"no", false}, {"N", false},  {"0", false},  {"", false},     {"True", false},
                                  {" Yes", false}, {"1", false}};
    for (const auto& c : cases) {
        rt::Value o = read({"[Control]", std::string("Show=") + c.value, "TableAlign=" + std::string(c.value),
                            "[Repeat]", std::string("Split=") + c.value});
        EXPECT_EQ(get(o, Setting::Show).b(), c.yes) << "Show=" << c.value;
        EXPECT_EQ(get(o, Setting::TableAlign).b(), c.yes) << "TableAlign=" << c.value;
        EXPECT_EQ(get(o, Setting::FormSplit).b(), c.yes) << "Split=" << c.value;
    }
}

// Section and key names match in any case; values keep theirs.
TEST_F(Settings, KeysAndSectionsInAnyCase) {
    rt::Value o = read({"[control]", "SHOW=No", "font=11.Times New Roman", "[REPEAT]", "WHILE=nLeft > 0"});
    EXPECT_FALSE(get(o, Setting::Show).b());
    EXPECT_EQ(get(o, Setting::Font).str(), "11.Times New Roman");
    EXPECT_EQ(get(o, Setting::FormWhile).str(), "nLeft > 0");
}

// The host language number picks a title by its place in the semicolon-separated list. Language 3
// with two titles falls back to the first, and a blank first title falls back to the file path.
TEST_F(Settings, FormNameByLanguage) {
    struct Case {
        const char* line;  // nullptr: no FormName key
        int lang;
        const char* title;  // nullptr: the file name
    };
    const std::vector<Case> cases{
        {"FormName=Sales;Sales LV", 1, "Sales"},   {"FormName=Sales;Sales LV", 2, "Sales LV"},
        {"FormName=Sales;Sales LV", 3, "Sales"},   {"FormName=;Sales LV", 1, nullptr},
        {"FormName=;Sales LV", 2, nullptr},        {nullptr, 1, nullptr},
        {nullptr, 2, nullptr},                     {"FormName=Only", 2, "Only"},
        // A language whose title is left empty or blank gets the first one,
        // and the file name when that is blank too: the viewer window and the
        // menu item had no name.
        {"FormName=A;;C", 2, "A"},                 {"FormName=Sales;", 2, "Sales"},
        {"FormName=Sales;  ", 2, "Sales"},         {"FormName= ;Sales LV", 1, nullptr},
        {"FormName= ;Sales LV", 3, nullptr},
        // A blank first title drops no other language's title.
        {"FormName= ;Sales LV", 2, "Sales LV"},
    };
    for (const auto& c : cases) {
        // Each case changes the language and writes a new file, so no earlier result is reused.
        formtest::defineHostSettings(c.lang, 8, "Arial");
        std::vector<std::string> lines{"[Control]"};
        if (c.line) lines.push_back(c.line);
        std::string file = form(lines);
        rt::Value o = qrfeng::newQRFSettings(file);
        EXPECT_EQ(get(o, Setting::FormName).str(), c.title ? std::string(c.title) : file)
            << (c.line ? c.line : "(none)") << " lang " << c.lang;
    }
}

// A bare size takes the host font name, and text without a leading size (even "Arial") is replaced
// by the whole host font; text that has a size before a dot is kept as written.
TEST_F(Settings, FontCompletion) {
    struct Case {
        const char* line;  // nullptr: no Font key
        const char* font;
    };
    const std::vector<Case> cases{
        {"Font=10", "10.Arial Narrow"},
        {"Font= 10 ", "10.Arial Narrow"},
        {"Font=Arial", "12.Arial Narrow"},
        {"Font=", "12.Arial Narrow"},
        {"Font=10.Courier New", "10.Courier New"},
        {"Font=8.Arial.Narrow", "8.Arial.Narrow"},
        {nullptr, "12.Arial Narrow"},
    };
    // The host font differs from the fixture's 8.Arial, so every completed value visibly comes
    // from here.
    formtest::defineHostSettings(1, 12, "Arial Narrow");
    for (const auto& c : cases) {
        std::vector<std::string> lines{"[Control]"};
        if (c.line) lines.push_back(c.line);
        EXPECT_EQ(get(read(lines), Setting::Font).str(), c.font) << (c.line ? c.line : "(none)");
    }
}

// Round and the borders drop fractions toward zero (2.7 → 2, -1.5 → -1, 3.9 → 3), text that is not
// a number reads as 0, an empty ViewPortLimit is 0, and ViewPortLimit keeps its fraction.
TEST_F(Settings, NumberKeys) {
    struct Case {
        const char* line;
        Setting member;
        double value;
    };
    const std::vector<Case> cases{
        {"Round=2", Setting::Round, 2},          {"Round=2.7", Setting::Round, 2},
        {"Round=-1.5", Setting::Round, -1},      {"Round=x", Setting::Round, 0},
        {"ViewPortLimit=", Setting::ViewPortLimit, 0}, {"ViewPortLimit=2.5", Setting::ViewPortLimit, 2.5},
        {"LeftBorder=3.9", Setting::LeftBorder, 3}, {"TopBorder=12", Setting::TopBorder, 12},
    };
    for (const auto& c : cases) {
        rt::Value v = get(read({"[Control]", c.line}), c.member);
        ASSERT_TRUE(v.isNum()) << c.line;
        EXPECT_EQ(v.n(), c.value) << c.line;
    }
}

// Step, While, Execute and Condition set FormStep, FormWhile, FormEval and FormCond. An empty Step
// gives "", not the NIL of a form without it, and a missing Condition keeps ".T.".
TEST_F(Settings, RepeatRules) {
    rt::Value present = read({"[Repeat]", "Step=", "While=nLeft > 0", "Execute=x := 1"});
    EXPECT_EQ(get(present, Setting::FormStep).str(), "");
    EXPECT_EQ(get(present, Setting::FormWhile).str(), "nLeft > 0");
    EXPECT_EQ(get(present, Setting::FormEval).str(), "x := 1");
    EXPECT_EQ(get(present, Setting::FormCond).str(), ".T.");
    // A value keeps its blanks.
    EXPECT_EQ(get(read({"[Repeat]", "Condition= .T. "}), Setting::FormCond).str(), " .T. ");
}

TEST_F(Settings, NameOnly) {
    std::string file = form({"[Control]", "FormName=Sales;Sales LV", "Font=10.Arial", "Show=No"});
    // The language is changed after the file is written but before it is read, so language 2's
    // title is the one picked.
    formtest::defineHostSettings(2, 8, "Arial");
    // With the second argument true, only the name is resolved and lPrintable stays true; every
    // other member checked here is NIL even though Font and Show are in the file.
    rt::Value o = qrfeng::newQRFSettings(file, true);
    EXPECT_EQ(get(o, Setting::FormName).str(), "Sales LV");
    EXPECT_TRUE(get(o, Setting::lPrintable).b());
    for (Setting m : {Setting::Font, Setting::Show, Setting::FormWhile, Setting::FormCond, Setting::FormEval,
                      Setting::FormStep, Setting::FormSplit, Setting::Round, Setting::ExportFormFile})
        EXPECT_TRUE(get(o, m).isNil()) << int(m);
}

// A file that does not exist gives the same defaults as a form with no settings.
TEST_F(Settings, MissingFileGivesDefaults) {
    std::string file = dir.file("missing.frm");
    rt::Value o = qrfeng::newQRFSettings(file);
    EXPECT_EQ(get(o, Setting::FormName).str(), file);
    EXPECT_EQ(get(o, Setting::Font).str(), "8.Arial");
    EXPECT_TRUE(get(o, Setting::FormSplit).b());
}

TEST_F(Settings, LanguageNumberBelowOneIsAnError) {
    std::string file = form({"[Control]", "FormName=Sales;Sales LV"});
    formtest::defineHostSettings(0, 8, "Arial");
    // Language 0 is rejected with a RuntimeError instead of falling back to a title.
    EXPECT_THROW(qrfeng::newQRFSettings(file), rt::RuntimeError);
}

}  // namespace
