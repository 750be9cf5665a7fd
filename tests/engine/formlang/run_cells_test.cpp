// Output cells and the report output model: values formatted under the
// form's settings, the skip rule, fonts, frames, bitmaps, and the cell,
// refreshable-value and editable-field classes.

#include <sys/stat.h>

#include <cmath>
#include <filesystem>

#include "library/base/convert.h"
#include "run_support.h"
#include "runtime/core/runtime.h"

namespace {

using qrfeng::FRMBLOCK;
using qrfeng::FRMBLOCKPARM;
using qrfeng::HFElement;
using runtest::describe;

class Cells : public ::testing::Test {
protected:
    // Defines the host settings that every settings object in these tests is read against.
    void SetUp() override { formtest::defineHostSettings(1, 8, "Arial"); }
    // Builds a settings object from a "[Control]" section holding the given lines, which is
    // written to a form file of its own.
    rt::Value settings(const std::vector<std::string>& control) {
        std::vector<std::string> lines{"[Control]"};
        lines.insert(lines.end(), control.begin(), control.end());
        // The counter gives each call its own file name (s0.frm, s1.frm, …), so a test that asks
        // for several settings objects never overwrites a file that an earlier object was read
        // from.
        return qrfeng::newQRFSettings(dir.write("s" + std::to_string(n++) + ".frm", formtest::crlf(lines)));
    }
    formtest::TempDir dir;
    int n = 0;
    // Private variables that a test creates, such as __VoskFont below, live in this frame and go
    // away with the fixture.
    rt::PrivateFrame scope;
};

// Each case pairs control lines with a numeric value and the exact text the cell's Data must hold,
// padding included. For example, with NVBrackets=Y and Round=0, -0.5 rounds to 1 and shows as
// "(1)", while -0.49 rounds to 0 and shows unbracketed.
TEST_F(Cells, NumbersUnderTheFormSettings) {
    struct Case {
        std::vector<std::string> control;
        rt::Value value;
        const char* text;
    } cases[] = {
        {{}, rt::Value(0), ""},
        {{"PrintEmptyDigit=Yes"}, rt::Value(0), "         0"},
        {{"NVBrackets=Y", "Round=2"}, rt::Value::num(-12.5, 1), "(12.50)"},
        {{"Round=2"}, rt::Value::num(0.004, 3), "         0.00"},
        {{"Round=0"}, rt::Value::num(2.5, 1), "         3"},
        {{}, rt::Value::num(1234.567, 3), "      1234.567"},
        {{"NVBrackets=No"}, rt::Value(-7), "        -7"},
        // A negative value that shows as zero is no negative amount.
        {{"NVBrackets=Y", "Round=2"}, rt::Value::num(-0.004, 3), "         0.00"},
        {{"NVBrackets=Y", "Round=0"}, rt::Value::num(-0.5, 1), "(1)"},
        {{"NVBrackets=Y", "Round=0"}, rt::Value::num(-0.49, 2), "         0"},
        {{"NVBrackets=Y", "Round=2"}, rt::Value::num(-0.005, 3), "(0.01)"},
        {{"NVBrackets=Y"}, rt::Value::num(-0.001, 2), "         0.00"},
        {{"NVBrackets=Y"}, rt::Value::num(-0.001, 3), "(0.001)"},
    };
    for (const auto& c : cases) {
        // Settings are built fresh for each case, so a control line from one case never carries
        // over into the next.
        rt::Value cell = FRMBLOCK(FRMBLOCKPARM(c.value), settings(c.control));
        // Streaming the expected text names the failing case, because the values themselves aren't
        // printed.
        ASSERT_TRUE(HFElement::of(cell)) << c.text;
        EXPECT_EQ(HFElement::of(cell)->get(HFElement::Data).str(), c.text);
    }
}

// With PrintEmptyDigit=Yes and no rounding line, cell text must match rt::numDefault for a few
// fixed edge values and for 3000 pseudo-random ones.
TEST_F(Cells, NumberTextIsTheRuntimesDefaultText) {
    rt::Value set = settings({"PrintEmptyDigit=Yes"});
    // A fixed seed makes the pseudo-random values the same on every run, so a failure can be
    // repeated.
    std::uint64_t x = 20261214;
    std::vector<rt::Value> values{rt::Value(0), rt::Value::num(-0.004, 3), rt::Value::num(9999999999.5, 1),
                                  rt::Value::num(1e10, 0), rt::Value::num(-1e10, 2), rt::Value::num(2.675, 2),
                                  rt::Value::num(123456789012345.0, 0), rt::Value::num(0.1 + 0.2, 9),
                                  rt::Value::num(1e20, 2), rt::Value::num(-5e-10, 12)};
    for (int i = 0; i < 3000; ++i) {
        // This is a 64-bit linear congruential step. Unsigned overflow wraps modulo 2^64, which
        // the language defines.
        x = x * 6364136223846793005ULL + 1442695040888963407ULL;
        // The top four bits give 0 to 15. For example, x >> 60 == 7 gives 10^3.
        const double mag = std::pow(10.0, double(x >> 60) - 4);  // 1e-4 .. 1e11
        // The remainder lies in 0 to 2000000, so d lies in ±mag. For example, a remainder of
        // 1500000 gives (1500000 - 1000000) / 1000000 = 0.5, so d = 0.5 * mag.
        const double d = (double((x >> 11) % 2000001) - 1000000.0) / 1000000.0 * mag;
        // Bits 33 and up pick a decimal count from 0 to 10, so each number is formatted at many
        // precisions.
        values.push_back(rt::Value::num(d, int((x >> 33) % 11)));
    }
    for (const auto& v : values) {
        rt::Value cell = FRMBLOCK(FRMBLOCKPARM(v), set);
        ASSERT_TRUE(HFElement::of(cell));
        // The message prints the value and its decimals, since a random case can't be identified
        // otherwise.
        EXPECT_EQ(HFElement::of(cell)->get(HFElement::Data).str(), rt::numDefault(v)) << v.n() << " dec " << v.decimals();
    }
}

TEST_F(Cells, ValuesOfOtherTypes) {
    rt::Value set = settings({});
    // The date shows as "11/03/26" in the cases below, which is the text a cell gets for a date
    // under these settings.
    rt::Value date = rt::callFunction("STOD", {rt::Value("20261103")});
    struct Case {
        rt::Value value;
        const char* want;
    } cases[] = {
        {rt::Value(true), "||NIL||L"},
        {rt::Value(), "||NIL||L"},
        {rt::makeArray({1}), "||NIL||L"},
        {rt::compileBlock("{|| 1}"), "||NIL||L"},
        {date, "11/03/26||NIL||L"},
        {rt::Value("text"), "text||NIL||L"},
        {rt::Value::memo("memo text"), "memo text||NIL||L"},
        {rt::Value("a\x1b" "FF"), "a\x1b" "FF||NIL||L"},  // ESC after the first character is text
    };
    for (const auto& c : cases) {
        // The width is passed as the text "w", not as a number, so every case expects the default
        // width.
        rt::Value cell = FRMBLOCK(FRMBLOCKPARM(c.value, rt::Value("w")), set);
        // A width that is not a number gives 10.
        std::string want(c.want);
        // Puts "10" after the first '|'. For example, "||NIL||L" becomes "|10|NIL||L" and
        // "text||NIL||L" becomes "text|10|NIL||L".
        want.insert(want.find('|') + 1, "10");
        EXPECT_EQ(describe(cell), want);
    }
}

TEST_F(Cells, SkipRuleWidthsAndFonts) {
    rt::Value set = settings({"AutoWidth=Yes"});
    // A cell whose result is "//" is skipped. A width of 0 is skipped.
    EXPECT_EQ(FRMBLOCK(FRMBLOCKPARM(rt::Value("x"), rt::Value(0)), set).str(), "//");
    // Text that starts with "//" after leading spaces is a note and is skipped.
    EXPECT_EQ(FRMBLOCK(FRMBLOCKPARM(rt::Value("  // note")), set).str(), "//");
    // A section object given as the value is skipped as well.
    EXPECT_EQ(FRMBLOCK(FRMBLOCKPARM(rt::newObject(qrfeng::QRFSectionClass())), set).str(), "//");
    // The viewer's own rows keep every item.
    EXPECT_EQ(describe(FRMBLOCK(FRMBLOCKPARM(rt::Value("x"), rt::Value(0)), set, {}, false, false)), "x|0|NIL||L");
    // With AutoWidth=Yes and no width given, the cell gets the automatic width -1.0.
    EXPECT_EQ(describe(FRMBLOCK(FRMBLOCKPARM(rt::Value("x")), set)), "x|-1.0|NIL||L");
    // The automatic width is written "-1.0" where a saved report writes widths.
    EXPECT_EQ(rt::numDefault(rt::getMember(FRMBLOCK(FRMBLOCKPARM(rt::Value("x")), set), "Part")), "        -1.0");
    // Without a settings object the default width is 100.
    EXPECT_EQ(describe(FRMBLOCK(FRMBLOCKPARM(rt::Value("x")), rt::Value())), "x|100|NIL||L");

    // The form font that style-only fonts are added to.
    rt::privateCreate("__VoskFont", rt::Value("8.Arial"));
    struct Case {
        rt::Value font;
        // A font with its own size replaces the form font after trimming. A style alone is
        // appended to the form font, and an empty font keeps the form font unchanged.
        const char* want;
    } fonts[] = {{rt::Value(" 10.Courier New "), "10.Courier New"},
                 {rt::Value("Italic"), "8.Arial Italic"},
                 {rt::Value(""), "8.Arial"},
                 {rt::Value("Bold  "), "8.Arial Bold"}};
    for (const auto& f : fonts) {
        // Each case also checks that the frame " fbt" and the alignment " c" come out trimmed and
        // upper-cased.
        rt::Value cell = FRMBLOCK(FRMBLOCKPARM(rt::Value("x"), rt::Value(5), f.font, rt::Value(" fbt"), rt::Value(" c")), set);
        EXPECT_EQ(describe(cell), std::string("x|5|") + f.want + "|FBT|C box");
    }
}

TEST_F(Cells, PositionsAndPrintableFlag) {
    rt::Value set = settings({"LeftBorder=20", "TopBorder=3"});
    // With lPrintable off, the unplaced cell below is marked "np".
    qrfeng::setSetting(set, qrfeng::Setting::lPrintable, rt::Value(false));
    rt::Value placed = FRMBLOCK(FRMBLOCKPARM(rt::Value("p"), {}, {}, {}, {}, rt::Value("10,5")), set);
    // The placed cell's description carries its position converted with both borders.
    EXPECT_EQ(describe(placed), "p|100|NIL||L pos=120,183");
    // cpos keeps the position text exactly as it was given.
    EXPECT_EQ(HFElement::of(placed)->get(HFElement::cpos).str(), "10,5");
    EXPECT_EQ(describe(FRMBLOCK(FRMBLOCKPARM(rt::Value("q")), set)), "q|100|NIL||L np");
    // A go-to-position command counts from the top border without the 13.
    EXPECT_EQ(describe(FRMBLOCK(FRMBLOCKPARM(rt::Value(qrfeng::FRMGOPOS(rt::Value(5)))), set)),
              "//|100|NIL||L cmd=SP np pos=0,53");
}

TEST_F(Cells, SettingCommandsChangeTheSettingsAndMakeNoCell) {
    rt::Value set = settings({});
    // Each of these values leaves ViewPortLimit at 1.0, while the value 2 below is taken as given.
    // Every setting command yields "//", which means no cell.
    for (double v : {0.1, 10.0, -1.0}) {
        EXPECT_EQ(FRMBLOCK(FRMBLOCKPARM(rt::Value(qrfeng::SETVIEWPORT(rt::Value(v)))), set).str(), "//");
        EXPECT_EQ(qrfeng::setting(set, qrfeng::Setting::ViewPortLimit).n(), 1.0) << v;
    }
    EXPECT_EQ(FRMBLOCK(FRMBLOCKPARM(rt::Value(qrfeng::SETVIEWPORT(rt::Value(2)))), set).str(), "//");
    EXPECT_EQ(qrfeng::setting(set, qrfeng::Setting::ViewPortLimit).n(), 2.0);
    // A NIL title leaves PrnTitle as the empty string.
    EXPECT_EQ(FRMBLOCK(FRMBLOCKPARM(rt::Value(qrfeng::SETPRNTITLE(rt::Value()))), set).str(), "//");
    EXPECT_EQ(qrfeng::setting(set, qrfeng::Setting::PrnTitle).str(), "");
}

// A 1x1 BMP file.
std::string tinyBmp() {
    const unsigned char b[] = {'B', 'M', 58, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0, 40, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0,
                               1, 0, 24, 0, 0, 0, 0, 0, 4, 0, 0, 0, 0x13, 0x0B, 0, 0, 0x13, 0x0B, 0, 0, 0, 0, 0, 0,
                               0, 0, 0, 0, 0, 0, 255, 0};
    // Building the string from a pointer and sizeof keeps the embedded zero bytes, which a
    // C-string constructor would stop at.
    return std::string(reinterpret_cast<const char*>(b), sizeof b);
}

TEST_F(Cells, Bitmaps) {
    // The folder path is joined directly to file names below, so it ends with a separator.
    const std::string folder = dir.file("");
    dir.write("LOGO.BMP", tinyBmp());
    // ResourcePath is redirected so that bitmap names resolve into the temporary folder.
    formtest::FunctionOverride res("ResourcePath", [&](rt::Args&) -> rt::Value { return rt::Value(folder); });
    rt::Value set = settings({});
    // The parts after the name give width 30, alignment C, drawDown set and lZoom off, as checked
    // below.
    rt::Value cell = FRMBLOCK(FRMBLOCKPARM(rt::Value("LOGO.BMP;30,C;D;N")), set, {}, true);
    ASSERT_TRUE(HFElement::of(cell));
    EXPECT_EQ(describe(cell), folder + "LOGO.BMP|30|NIL||C");
    auto* e = HFElement::of(cell);
    EXPECT_TRUE(e->get(HFElement::lBitmap).b());
    EXPECT_TRUE(e->get(HFElement::drawDown).b());
    EXPECT_FALSE(e->get(HFElement::lZoom).b());

    // A missing file turns Data into the error text with the tried path. The cell then gets width
    // -1.0, lBitmap false and lZoom left NIL.
    cell = FRMBLOCK(FRMBLOCKPARM(rt::Value("missing.bmp;R")), set, {}, true);
    EXPECT_EQ(describe(cell), "Error loading " + folder + "missing.bmp|-1.0|NIL||R");
    EXPECT_FALSE(HFElement::of(cell)->get(HFElement::lBitmap).b());
    EXPECT_TRUE(HFElement::of(cell)->get(HFElement::lZoom).isNil());

    // From a form: the BITMAP argument is taken upper-cased.
    formtest::defineHostSettings();
    const std::string form = dir.write("bmp.frm", formtest::crlf({"[Begin]", "BITMAP 'logo.bmp;0,2;D'", "[End]"}));
    rt::Value q = qrfeng::REPORT(form, rt::Value(), true, false);
    ASSERT_TRUE(q.isArray());
    // Element 3 of the report's result holds the rows, and the first row is described here.
    const rt::Value row = (*(*q.arr())[3].arr())[0];
    // The name "logo.bmp" from the form is looked up upper-cased. The cell takes the form font
    // "8.Arial".
    EXPECT_EQ(runtest::describeRow(row), folder + "LOGO.BMP|0|8.Arial||2");
}

// A picture a form names without a folder: the system folder first, then
// the form's own folder (a system folder after an installation is not the
// user's). A picture is read only from a regular file: a named pipe would
// wait for a writer for ever.
TEST_F(Cells, BitmapsBesideTheFormAndOnlyFromRegularFiles) {
    const std::string sys = dir.file("sys/"), forms = dir.file("forms/");
    std::filesystem::create_directories(sys);
    std::filesystem::create_directories(forms);
    dir.write("sys/BOTH.BMP", tinyBmp());
    dir.write("forms/BOTH.BMP", tinyBmp());
    dir.write("forms/MYLOGO.BMP", tinyBmp());
    // The test asserts success, so a platform without named pipes fails here instead of passing
    // falsely.
    ASSERT_EQ(::mkfifo(dir.file("sys/PIPE.BMP").c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo(dir.file("forms/FIFO.BMP").c_str(), 0600), 0);
    formtest::FunctionOverride res("ResourcePath", [&](rt::Args&) -> rt::Value { return rt::Value(sys); });
    formtest::defineHostSettings();
    const struct Case {
        const char* named;
        std::string shown;
    } cases[] = {
        {"mylogo.bmp", forms + "MYLOGO.BMP"},
        {"both.bmp", sys + "BOTH.BMP"},
        {"none.bmp", "Error loading " + sys + "NONE.BMP, " + forms + "NONE.BMP"},
        {"pipe.bmp", "Error loading " + sys + "PIPE.BMP"},
        {"fifo.bmp", "Error loading " + forms + "FIFO.BMP"},
    };
    // Each case rewrites forms/bmp.frm, so the form's own folder is always forms/. "none.bmp"
    // lists both tried paths, the system folder first.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.named);
        const std::string form =
            dir.write("forms/bmp.frm", formtest::crlf({"[Begin]", std::string("BITMAP '") + c.named + ";20,R'", "[End]"}));
        rt::Value q = qrfeng::REPORT(form, rt::Value(), true, false);
        ASSERT_TRUE(q.isArray());
        // This is the first cell of the first row in element 3 of the result.
        const rt::Value cell = (*(*(*q.arr())[3].arr())[0].arr())[0];
        EXPECT_EQ(HFElement::of(cell)->get(HFElement::Data).str(), c.shown);
        // lBitmap is set exactly when Data isn't error text. The pipe cases show that the lookup
        // ends at the first folder holding an entry of that name, even when that entry is no
        // regular file.
        EXPECT_EQ(HFElement::of(cell)->get(HFElement::lBitmap).b(), c.shown.rfind("Error", 0) != 0);
        // The picture's width of 20 would show a stub of the error's text.
        if (c.shown.rfind("Error", 0) == 0) {
            EXPECT_EQ(HFElement::of(cell)->get(HFElement::Part).n(), -1);
        }
    }
    // Outside a run there is no form folder: only the system folder.
    rt::Value cell = FRMBLOCK(FRMBLOCKPARM(rt::Value("mylogo.bmp;R")), settings({}), {}, true);
    EXPECT_EQ(HFElement::of(cell)->get(HFElement::Data).str(), "Error loading " + sys + "mylogo.bmp");
}

TEST(OutputModel, NewCellDefaultsAndMembers) {
    rt::Value cell = rt::evalText("HFElement():new('abc', '8.Arial')");
    ASSERT_TRUE(rt::isDerivedFrom(cell, "HFElement"));
    const auto names = HFElement::of(cell)->cls()->memberNames();
    // An exact count, so adding or removing a member fails here before any value is checked.
    ASSERT_EQ(names.size(), 18u);
    for (const auto& n : names) {
        const rt::Value v = rt::getMember(cell, n);
        // Only these five members have defaults other than NIL.
        if (n == "Data") EXPECT_EQ(v.str(), "abc");
        else if (n == "Font") EXPECT_EQ(v.str(), "8.Arial");
        else if (n == "space") EXPECT_EQ(v.n(), 0);
        else if (n == "type") EXPECT_EQ(v.str(), "U");
        else if (n == "lPrintable") EXPECT_TRUE(v.b());
        else EXPECT_TRUE(v.isNil()) << n;
    }
    // Every member keeps any value it is given, typed fast paths or not.
    rt::PrivateFrame scope;
    // The private name "o" lets the evaluated text address the cell.
    rt::privateCreate("o", cell);
    struct Case {
        const char* member;
        const char* expr;
        const char* check;
    } cases[] = {
        {"Data", "12.5", "o:Data == 12.5"},
        {"Data", "'x'", "o:Data == 'x'"},
        {"Part", "{10, 20}", "o:Part[2] == 20"},
        {"Part", "-1.0", "STR(o:Part) == '        -1.0'"},
        {"Align", "'LR'", "o:Align == 'LR'"},
        {"Align", "''", "o:Align == ''"},
        {"space", "6", "o:space == 6"},
        {"space", "2.5", "o:space == 2.5"},
        {"Line", "'G#3'", "o:Line == 'G#3'"},
        {"Box", "NIL", "o:Box == NIL"},
        {"Cmd", "CHR(27) + 'FF'", "o:Cmd == CHR(27) + 'FF'"},
        {"position", "{1, 2}", "o:position[1] == 1"},
        {"type", "'N'", "o:type == 'N'"},
        {"lPrintable", ".F.", "!o:lPrintable"},
        {"oFont", "'f'", "o:oFont == 'f'"},
    };
    for (const auto& c : cases) {
        // Each assignment is checked through the runtime's own operators, covering numbers, texts,
        // arrays, logicals and NIL.
        rt::evalText(std::string("o:") + c.member + " := " + c.expr);
        EXPECT_TRUE(rt::evalText(c.check).b()) << c.member << " := " << c.expr;
    }
    // Setting Data back to NIL after a text must hold as well.
    rt::evalText("o:Data := NIL");
    EXPECT_TRUE(rt::evalText("o:Data == NIL").b());
}

TEST(OutputModel, RefreshableValues) {
    // REFRESH evaluates its expression text once into Data and keeps a block that can evaluate it
    // again.
    rt::Value r = rt::evalText("REFRESH('1 + 2')");
    ASSERT_TRUE(rt::isDerivedFrom(r, "HFERefreshData"));
    EXPECT_EQ(rt::getMember(r, "Data").n(), 3);
    EXPECT_EQ(rt::evalBlock(rt::getMember(r, "bRefresh")).n(), 3);
    // An expression that can't be evaluated leaves both Data and the block NIL, rather than
    // raising an error from the constructor.
    r = rt::evalText("HFERefreshData():new('NOSUCHVARIABLE + 1')");
    EXPECT_TRUE(rt::getMember(r, "Data").isNil());
    EXPECT_TRUE(rt::getMember(r, "bRefresh").isNil());
    // In a cell the value shows as text and the block rides along.
    rt::PrivateFrame scope;
    // nCount is private so that the block reads it again each time it is evaluated.
    rt::privateCreate("nCount", rt::Value(4));
    rt::Value cell = FRMBLOCK(FRMBLOCKPARM(rt::evalText("REFRESH('nCount * 2')")), rt::Value());
    EXPECT_EQ(HFElement::of(cell)->get(HFElement::Data).str(), "         8");  // XTOC: the display form
    // Changing the variable after the cell exists: Data stays "8", but the block now gives 5 * 2 =
    // 10.
    rt::memvarSet("nCount", rt::Value(5));
    EXPECT_EQ(rt::evalBlock(HFElement::of(cell)->get(HFElement::bRefresh)).n(), 10);
}

class Fields : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string file = dir.file("PEOPLE.DBF");
        rt::callFunction("DbCreate", {rt::Value(file), rt::makeArray({rt::makeArray({"NAME", "C", 10, 0}),
                                                                       rt::makeArray({"PAID", "L", 1, 0}),
                                                                       rt::makeArray({"SUM", "N", 8, 2})})});
        // Opens PEOPLE in a new work area, with shared mode asked for by the fifth argument.
        rt::callFunction("DbUseArea", {rt::Value(true), rt::Value(), rt::Value(file), rt::Value("PEOPLE"), rt::Value(true)});
        for (const char* n : {"Ann", "Bob"}) {
            rt::callFunction("DbAppend");
            rt::callFunction("FieldPut", {rt::Value(1), rt::Value(n)});
            // Both records get SUM 12.50. PAID is left empty, which is false.
            rt::callFunction("FieldPut", {rt::Value(3), rt::Value::num(12.5, 2)});
        }
        rt::callFunction("DbCommit");
        // Releases the locks that appending took, so that later writes through Modify start
        // unlocked.
        rt::callFunction("DbUnlockAll");
        // Record 2 is current, so a field edit made now records RecNo 2.
        rt::callFunction("DbGoto", {rt::Value(2)});
    }
    // Closing the tables after each test lets the temporary folder be removed.
    void TearDown() override { rt::callFunction("DbCloseAll"); }
    formtest::TempDir dir;
};

TEST_F(Fields, EditableFieldReadsFormatsAndWritesBack) {
    // Spaces around the alias and the field name are trimmed. The picture "9999.99" gives the
    // seven-character text "  12.50".
    rt::Value f = rt::evalText("DBFIELDEDIT(' PEOPLE -> SUM ', '9999.99', 'nChanged := 1')");
    ASSERT_TRUE(rt::isDerivedFrom(f, "dbFieldEditQRF"));
    EXPECT_EQ(rt::getMember(f, "Alias").str(), "PEOPLE");
    EXPECT_EQ(rt::getMember(f, "FieldName").str(), "SUM");
    EXPECT_EQ(rt::getMember(f, "RecNo").n(), 2);
    EXPECT_EQ(rt::getMember(f, "type").str(), "N");
    EXPECT_EQ(rt::sendMessage(f, "Value", nullptr, nullptr, nullptr, 0).str(), "  12.50");

    // Without a picture the cell shows the field's value as text (XTOC) from
    // the start, so drawing, editing and saving see a text.
    rt::Value raw = rt::evalText("DBFIELDEDIT('PEOPLE->SUM')");
    rt::Value cell = FRMBLOCK(FRMBLOCKPARM(raw), rt::Value());
    EXPECT_EQ(HFElement::of(cell)->get(HFElement::Data).str(), voska::XTOC(rt::Value::num(12.5, 2)));
    EXPECT_TRUE(HFElement::of(cell)->get(HFElement::dbFieldEdit).sameIdentity(raw));

    rt::PrivateFrame scope;
    rt::privateCreate("nChanged", rt::Value(0));
    rt::privateCreate("oF", f);
    // Moving to record 1 first shows that Modify writes to the record saved in the edit object.
    rt::callFunction("DbGoto", {rt::Value(1)});
    // Modify stores the value and then runs the change expression, which sets nChanged to 1.
    rt::evalText("oF:Modify('7.25')");
    EXPECT_EQ(rt::memvarGet("nChanged").n(), 1);
    EXPECT_EQ(rt::evalText("PEOPLE->(RECNO())").n(), 2);  // left on the field's record
    EXPECT_EQ(rt::evalText("PEOPLE->SUM").n(), 7.25);

    struct Case {
        const char* field;
        const char* text;
        const char* check;
    } cases[] = {{"PAID", "Yes", "PEOPLE->PAID"},       {"PAID", "True", "PEOPLE->PAID"},
                 {"PAID", "yes", "!PEOPLE->PAID"},      {"PAID", "", "!PEOPLE->PAID"},
                 {"NAME", "12.5", "PEOPLE->NAME == '12.5      '"}};
    // "Yes" and "True" set a logical field, while "yes" and the empty text clear it, so the match
    // is case-sensitive. Text for a character field is stored padded to the field width of 10.
    for (const auto& c : cases) {
        rt::Value e = rt::evalText(std::string("DBFIELDEDIT('PEOPLE->") + c.field + "')");
        // Sends Modify directly with one argument instead of going through evaluated text.
        rt::sendMessage(e, "Modify", std::vector<rt::Value>{rt::Value(c.text)}.data(), nullptr, nullptr, 1);
        EXPECT_TRUE(rt::evalText(c.check).b()) << c.field << " " << c.text;
    }
}

TEST(OutputModel, ReportColumnAndSectionData) {
    rt::Value col = rt::evalText("ReportColumn():new({|| 1}, 'Arial', 30)");
    EXPECT_EQ(rt::getMember(col, "Font").str(), "Arial");
    EXPECT_EQ(rt::getMember(col, "Part").n(), 30);
    EXPECT_FALSE(rt::getMember(col, "lRightAlign").b());
    // The default condition block of a column yields true, so every row counts toward its sum.
    EXPECT_TRUE(rt::evalBlock(rt::getMember(col, "bCondSumTotal")).b());
    rt::Value sec = rt::evalText("QRFSectionData():new()");
    // A new section data object starts with both Name and Data set to NIL.
    EXPECT_TRUE(rt::getMember(sec, "Name").isNil());
    EXPECT_TRUE(rt::getMember(sec, "Data").isNil());
}

}  // namespace
