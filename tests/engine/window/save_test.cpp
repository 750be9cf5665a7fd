// Saving a rendered report: the saved report (UTF-16 report form), TXT and
// CSV compared byte for byte with files written out by hand from the
// format; the saved report read back gives the same cells; texts that the
// plain quoting cannot carry come back unchanged and run nothing.

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "engine/formlang/formlang.h"
#include "engine/formlang/report.h"
#include "engine/window/save.h"
#include "library/base/convert.h"
#include "runtime/core/files.h"
#include "runtime/core/memvar.h"
#include "runtime/core/runtime.h"
#include "runtime/core/settings.h"
#include "runtime/ui/codepage.h"
#include "runtime/ui/msgbox.h"
#include "tests/engine/formlang/run_support.h"

using qrfeng::HFElement;
using rt::Value;

namespace {

// Windows-1257 bytes of the letters used below.
const std::string a_ = "\xE2", i_ = "\xEE", S_ = "\xD0";

std::string readFile(const std::string& name) {
    std::ifstream f(name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

// UTF-16LE with a byte order mark, from text given as UTF-8 (the hand-made
// golden saved report: every code point below U+10000).
std::string utf16(const std::string& utf8) {
    std::string out("\xFF\xFE", 2);
    for (std::size_t i = 0; i < utf8.size();) {
        unsigned c = static_cast<unsigned char>(utf8[i]);
        unsigned cp;
        if (c < 0x80) {
            cp = c;
            i += 1;
        } else if ((c & 0xE0) == 0xC0) {
            cp = ((c & 0x1F) << 6) | (static_cast<unsigned char>(utf8[i + 1]) & 0x3F);
            i += 2;
        } else {
            cp = ((c & 0x0F) << 12) | ((static_cast<unsigned char>(utf8[i + 1]) & 0x3F) << 6) |
                 (static_cast<unsigned char>(utf8[i + 2]) & 0x3F);
            i += 3;
        }
        out += char(cp & 0xFF);
        out += char(cp >> 8);
    }
    return out;
}

// The rows of a rendered report in the order the viewer shows them (no
// table insert here: the rows before the table position, then the rest).
Value rowsOf(const Value& q) {
    Value rows = rt::makeArray();
    for (int k : {2, 3})
        for (auto& r : (*q.arr())[std::size_t(k)].arr()->items) rows.arr()->push(r);
    return rows;
}

class SaveReport : public ::testing::Test {
protected:
    void SetUp() override {
        formtest::defineHostSettings(1, 9);
        savedDate = rt::settings().dateFormat;
        rt::settings().dateFormat = "dd.mm.yyyy";
        dir.write("logo.bmp", tinyBmp());
    }
    void TearDown() override { rt::settings().dateFormat = savedDate; }

    static std::string tinyBmp() {
        const unsigned char b[] = {'B', 'M', 58, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0, 40, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0,
                                   0,   1,   0,  24, 0, 0, 0, 0, 0, 4, 0, 0, 0, 0x13, 0x0B, 0, 0, 0x13, 0x0B, 0, 0, 0,
                                   0,   0,   0,  0,  0, 0, 0, 0, 0, 255, 0};
        return std::string(reinterpret_cast<const char*>(b), sizeof b);
    }
    Value run(const std::string& file) {
        formtest::FunctionOverride res("ResourcePath", [&](rt::Args&) -> Value { return Value(dir.file("")); });
        return qrfeng::REPORT(file, Value(), true, false);
    }
    // Runs a writer on a new file and gives the file's bytes.
    template <class F>
    std::string written(const std::string& name, F write) {
        const std::string f = dir.file(name);
        const int h = rt::fileCreate(f);
        EXPECT_GE(h, 5);
        write(Value(h));
        rt::fileClose(h);
        return readFile(f);
    }

    formtest::TempDir dir;
    std::string savedDate;
};

// The form behind the golden files: national letters, frames and a box, a
// non-printable row, a page break, a bitmap, a positioned cell, a title.
std::string goldenForm() {
    return formtest::crlf({
        "[Control]",
        "FormName=Golden",
        "Font=9.Arial",
        "LeftBorder=5",
        "TopBorder=0",
        "[Declare]",
        "[Begin]",
        "SetPrnTitle (\"P" + a_ + "rskats\")",
        "{'L" + i_ + "gums \"A\"', 40, , 'LRBT', 'L'}{'Summa', 30, , 'F', 'R'}{\"O'Brien\", 30, 'Bold', 'B', 'C'}",
        "NONPRINTABLE",
        "{'Tikai ekr" + a_ + "nam', 100}",
        "PRINTABLE",
        "{'1234.50', 30, , , 'R'}{'-12.5', 25}{'31.01.2024', 25}{'3 pcs.', 20}",
        "{FrmPageBreak()}",
        "BITMAP 'logo.bmp;C;D;N'",
        "{'At place', 50, , , 'L', '20,30'}",
        "{'" + S_ + "a;b' + CHR(9) + 'c', 100, , , 'R'}",
        "[End]",
    });
}

TEST_F(SaveReport, GoldenSavedReportTxtAndCsv) {
    const std::string form = dir.write("golden.frm", goldenForm());
    Value q = run(form);
    ASSERT_TRUE(q.isArray());
    Value rows = rowsOf(q);
    Value settings = (*q.arr())[6];
    const std::string bmp = dir.file("") + "LOGO.BMP";

    const std::string qrf = written("golden.qrf", [&](const Value& h) {
        qrfeng::SAVEREPORTASQRFFILE(h, rows, settings, Value(form));
    });
    const std::string expectQrf = utf16(
        "[Control]\r\n"
        "Font=9.Arial\r\n"
        "ViewPortLimit=1.0\r\n"
        "PrintEmptyDigit=No\r\n"
        "DoublePrn=No\r\n"
        "LeftBorder=5\r\n"
        "         \r\n"
        "[Declare]\r\n"
        "         \r\n"
        "[Begin]\r\n"
        "SetPrnTitle (\"Pārskats\")\r\n"
        "{' Līgums \"A\"',40,\"9.Arial\",\"LRBT\",\"L\"}{\"Summa\",30,\"9.Arial\",\"FB\",\"R\"}"
        "{\"O'Brien\",30,\"9.Arial Bold\",\"B\",\"C\"}\r\n"
        "NONPRINTABLE\r\n"
        "{\"Tikai ekrānam\",100,\"9.Arial\",\"\",\"L\"}\r\n"
        "PRINTABLE\r\n"
        "{\"1234.50\",30,\"9.Arial\",\"\",\"R\"}{\"-12.5\",25,\"9.Arial\",\"\",\"L\"}"
        "{\"31.01.2024\",25,\"9.Arial\",\"\",\"L\"}{\"3 pcs.\",20,\"9.Arial\",\"\",\"L\"}\r\n"
        "{FrmPageBreak()}\r\n"
        "BITMAP \"" + bmp + ";C;D;N\"\r\n"
        "{\"At place\",50,\"9.Arial\",\"\",\"L\",\"20,30\"}\r\n"
        "{\"Ša;b\"+CHR(9)+\"c\",100,\"9.Arial\",\"\",\"R\"}\r\n"
        "[End]\r\n");
    EXPECT_EQ(qrf, expectQrf);

    // TXT: the texts as they are, TAB between them, commands and bitmaps add nothing.
    const std::string txt = written("golden.txt", [&](const Value& h) { qrfeng::SAVEREPORTASTXTFILE(h, rows); });
    EXPECT_EQ(txt, "L" + i_ + "gums  A \tSumma\tO'Brien\r\n"
                   "Tikai ekr" + a_ + "nam\r\n"
                   "1234.50\t-12.5\t31.01.2024\t3 pcs.\r\n"
                   "\r\n"
                   "\r\n"
                   "At place\r\n" +
                   S_ + "a;b c\r\n");

    // CSV: trimmed, ";" in a text becomes a blank, the decimal sign of the locale.
    struct Csv {
        const char* decimal;
        std::string numbers;
    } csvs[] = {{",", "1234,50;-12,5;31.01.2024;3 pcs,"}, {".", "1234.50;-12.5;31.01.2024;3 pcs."}};
    for (const auto& c : csvs) {
        const std::string csv = written("golden.csv", [&](const Value& h) {
            qrfeng::SAVEREPORTASTXTFILE(h, rows, Value(";"), Value(true), Value(c.decimal));
        });
        // Trimmed first, so the blank that stands for the last quote stays.
        EXPECT_EQ(csv, "L" + i_ + "gums  A ;Summa;O'Brien\r\n"
                       "Tikai ekr" + a_ + "nam\r\n" +
                       c.numbers + "\r\n"
                       "\r\n"
                       "\r\n"
                       "At place\r\n" +
                       S_ + "a b\tc\r\n")
            << "decimal sign " << c.decimal;
    }

    // Read back, the saved report gives the same cells (a left text framed
    // on the left with its leading blank, a box with its extra bottom line)
    // and settings.
    Value back = run(dir.file("golden.qrf"));
    ASSERT_TRUE(back.isArray());
    Value again = rowsOf(back);
    std::vector<std::string> before, after;
    for (auto& r : rows.arr()->items) before.push_back(runtest::describeRow(r));
    for (auto& r : again.arr()->items) after.push_back(runtest::describeRow(r));
    const std::string bmpBack = rt::upperAscii(bmp);  // the reader takes a BITMAP line upper-cased
    const std::vector<std::string> expect = {
        " L" + i_ + "gums \"A\"|40|9.Arial|LRBT|L ; Summa|30|9.Arial|FB|R box ; O'Brien|30|9.Arial Bold|B|C",
        "Tikai ekr" + a_ + "nam|100|9.Arial||L np",
        "1234.50|30|9.Arial||R ; -12.5|25|9.Arial||L ; 31.01.2024|25|9.Arial||L ; 3 pcs.|20|9.Arial||L",
        "//|100|9.Arial||L cmd=FF",
        bmpBack + "|100|9.Arial||C",
        "At place|50|9.Arial||L pos=205,430",
        S_ + "a;b\tc|100|9.Arial||R",
    };
    EXPECT_EQ(after, expect);
    EXPECT_EQ(qrfeng::setting((*back.arr())[6], qrfeng::Setting::PrnTitle).str(), "P" + a_ + "rskats");

    // Saved again, the report file is the same (the box gains no second
    // bottom line; the bitmap's name stays as the reader took it).
    const std::string qrfAgain = written("again.qrf", [&](const Value& h) {
        qrfeng::SAVEREPORTASQRFFILE(h, again, (*back.arr())[6], Value(form));
    });
    std::string expectAgain = expectQrf;
    const std::string bmpUtf16 = utf16(bmp).substr(2), bmpBackUtf16 = utf16(bmpBack).substr(2);
    expectAgain.replace(expectAgain.find(bmpUtf16), bmpUtf16.size(), bmpBackUtf16);
    EXPECT_EQ(qrfAgain, expectAgain);
}

TEST_F(SaveReport, HostileTextsComeBackUnchangedAndRunNothing) {
    const std::string canary = dir.write("canary", "x");
    const std::string texts[] = {
        "both \"quotes\" and 'apostrophes'",
        "only \"double\"",
        "it's",
        "{braces} and }{",
        "line\r\nbreak and\rCR and\nLF",
        "tab\there",
        "a::b and ::: and :",
        "\") + FErase(\"" + canary + "\") + (\"",
        "'+FErase('" + canary + "')+'",
        "ends with a semicolon;",
        "&macro and && text",
        std::string("nul\0byte", 8),
        "",
    };
    Value rows = rt::makeArray();
    for (const auto& t : texts) {
        auto cell = HFElement::make(Value(t), Value("9.Arial\") + FErase(\"" + canary + "\") + (\""));
        cell->set(HFElement::Part, Value(100));
        cell->set(HFElement::Line, Value(""));
        cell->set(HFElement::Box, Value(false));
        cell->set(HFElement::Align, Value("R"));
        cell->set(HFElement::cpos, Value("1,2'+FErase('" + canary + "')+'"));
        rows.arr()->push(rt::makeArray({Value(rt::Ref<rt::Object>(cell.get()))}));
    }
    const std::string form = dir.write("src.frm", "[Control]\r\nFont=9.Arial\r\n");
    Value settings = qrfeng::newQRFSettings(form);
    const std::string title = "x\") , FErase(\"" + canary + "\") , (\"y";
    qrfeng::setSetting(settings, qrfeng::Setting::PrnTitle, Value(title));
    written("hostile.qrf", [&](const Value& h) { qrfeng::SAVEREPORTASQRFFILE(h, rows, settings, Value(form)); });

    Value back = run(dir.file("hostile.qrf"));
    ASSERT_TRUE(back.isArray());
    EXPECT_TRUE(rt::fileExists(canary));
    EXPECT_EQ(qrfeng::setting((*back.arr())[6], qrfeng::Setting::PrnTitle).str(), title);
    Value again = rowsOf(back);
    // The empty text is a cell as well; rows with cells come back one for one.
    ASSERT_EQ(again.arr()->size(), std::size(texts));
    for (std::size_t i = 0; i < std::size(texts); ++i) {
        rt::Array* row = (*again.arr())[i].arr();
        ASSERT_TRUE(row && row->size() == 1) << i;
        HFElement* e = HFElement::of((*row)[0]);
        ASSERT_TRUE(e) << i;
        EXPECT_EQ(e->get(HFElement::Data).str(), texts[i]) << i;
        EXPECT_EQ(e->get(HFElement::Font).str(), "9.Arial\") + FErase(\"" + canary + "\") + (\"") << i;
        EXPECT_EQ(e->get(HFElement::cpos).str(), "1,2'+FErase('" + canary + "')+'") << i;
    }
}

TEST(SaveLiteral, PlainTextsKeepTheQuotingOfTheFormat) {
    struct Case {
        std::string text, literal;
    } cases[] = {
        {"plain", "\"plain\""},
        {"it's", "\"it's\""},
        {"say \"hi\"", "'say \"hi\"'"},
        {"", "\"\""},
        {"a \"b\" 'c'", "'a \"b\" '+\"'c'\""},
        {"{x}", "CHR(123)+\"x\"+CHR(125)"},
        {"a::b", "\"a\"+CHR(58)+\":b\""},
        {"a\r\nb\tc", "\"a\"+CHR(13)+CHR(10)+\"b\"+CHR(9)+\"c\""},
        // Control bytes the quotes carry stay in them, byte for byte.
        {"\x01\x07\x0c\x1b\x1f\x7f", "\"\x01\x07\x0c\x1b\x1f\x7f\""},
        {"\x1b" "EF/any/folder/EXPORT.FRM", "\"\x1b" "EF/any/folder/EXPORT.FRM\""},
    };
    for (const auto& c : cases) EXPECT_EQ(qrfeng::formLiteral(c.text), c.literal) << c.text;
}

TEST_F(SaveReport, ControlValuesAndStateLines) {
    // No [Control] section: the defaults; a border of value 0 gives no line.
    const std::string bare = dir.write("bare.frm", "[Declare]\r\n");
    const std::string zero = dir.write("zero.frm", "[Control]\r\nLeftBorder=00\r\nTopBorder=abc\r\nFont=8.Courier\r\n");
    Value settings = qrfeng::newQRFSettings(bare);
    qrfeng::setSetting(settings, qrfeng::Setting::ViewPortLimit, Value::num(1.5, 1));
    auto cell = [](const char* text, bool printable, const char* cpos = nullptr) {
        auto e = HFElement::make(Value(text), Value("8.Arial"));
        e->set(HFElement::Part, Value(100));
        e->set(HFElement::Line, Value(""));
        e->set(HFElement::Box, Value(false));
        e->set(HFElement::Align, Value("R"));
        e->set(HFElement::lPrintable, Value(printable));
        if (cpos) e->set(HFElement::cpos, Value(cpos));
        return Value(rt::Ref<rt::Object>(e.get()));
    };
    auto goPos = [] {
        auto e = HFElement::make(Value("//"), Value());
        e->set(HFElement::Cmd, Value("\x1bSP"));
        e->set(HFElement::position, rt::makeArray({Value(0), Value(120)}));
        return Value(rt::Ref<rt::Object>(e.get()));
    };
    auto split = [] {
        auto e = HFElement::make(Value(". . ."), Value());
        e->set(HFElement::Cmd, Value("\x1b" "FS"));
        return Value(rt::Ref<rt::Object>(e.get()));
    };
    Value rows = rt::makeArray({rt::makeArray({cell("a", false)}), rt::makeArray({cell("b", true, "1,2")}),
                                rt::makeArray({cell("c", false)}), rt::makeArray(),
                                rt::makeArray({cell("d", true), goPos(), cell("e", true)}),
                                rt::makeArray({split()})});
    const std::string out = written("state.qrf", [&](const Value& h) {
        qrfeng::SAVEREPORTASQRFFILE(h, rows, settings, Value(bare));
    });
    EXPECT_EQ(out, utf16("[Control]\r\nFont=8\r\nViewPortLimit=1.0\r\nPrintEmptyDigit=No\r\nDoublePrn=No\r\n"
                         "         \r\n[Declare]\r\n         \r\n[Begin]\r\nsetViewPort(1.5)\r\n"
                         "NONPRINTABLE\r\n{\"a\",100,\"8.Arial\",\"\",\"R\"}\r\n"
                         "{\"b\",100,\"8.Arial\",\"\",\"R\",\"1,2\"}\r\n{\"c\",100,\"8.Arial\",\"\",\"R\"}\r\n\r\n"
                         "PRINTABLE\r\n{\"d\",100,\"8.Arial\",\"\",\"R\"}{FrmGoPos (12)}{\"e\",100,\"8.Arial\",\"\",\"R\"}\r\n"
                         "\r\n[End]\r\n"));
    qrfeng::setSetting(settings, qrfeng::Setting::ViewPortLimit, Value(1));
    const std::string empty = written("empty.qrf", [&](const Value& h) {
        qrfeng::SAVEREPORTASQRFFILE(h, rt::makeArray(), settings, Value(zero));
    });
    EXPECT_EQ(empty, utf16("[Control]\r\nFont=8.Courier\r\nViewPortLimit=1.0\r\nPrintEmptyDigit=No\r\nDoublePrn=No\r\n"
                           "         \r\n[Declare]\r\n         \r\n[Begin]\r\n[End]\r\n"));
    EXPECT_EQ(written("empty.csv", [&](const Value& h) {
                  qrfeng::SAVEREPORTASTXTFILE(h, rt::makeArray(), Value(";"), Value(true), Value(","));
              }),
              "");
}

// One text cell with the given text, alignment, frame letters and box.
Value textCell(const std::string& text, const char* align, const char* line = "", bool box = false) {
    auto e = HFElement::make(Value(text), Value("8.Arial"));
    e->set(HFElement::Part, Value(100));
    e->set(HFElement::Line, Value(line));
    e->set(HFElement::Box, Value(box));
    e->set(HFElement::Align, Value(align));
    return Value(rt::Ref<rt::Object>(e.get()));
}

// The body line of a saved report of one row (UTF-16 back to 8-bit).
std::string savedRowLine(const std::string& bytes) {
    std::string text;
    for (std::size_t i = 2; i + 1 < bytes.size(); i += 2) text += bytes[i];
    const std::size_t begin = text.find("[Begin]\r\n") + 9;
    return text.substr(begin, text.find("\r\n", begin) - begin);
}

// A ViewPortLimit of any size is written as its number, a whole one without
// decimals (twenty digits overflowed a conversion to an integer).
TEST_F(SaveReport, AViewPortLimitOfAnySizeIsWrittenAsItsNumber) {
    const std::string bare = dir.write("bare.frm", "[Declare]\r\n");
    Value settings = qrfeng::newQRFSettings(bare);
    struct Case {
        Value limit;
        const char* line;
    } cases[] = {
        {Value::num(3, 0), "setViewPort(3)"},
        {Value::num(2.5, 1), "setViewPort(2.5)"},
        {Value::num(99999999999999999999.0, 0), "setViewPort(100000000000000000000)"},
        {Value::num(-1e20, 0), "setViewPort(-100000000000000000000)"},
    };
    for (const auto& c : cases) {
        qrfeng::setSetting(settings, qrfeng::Setting::ViewPortLimit, c.limit);
        const std::string out = written("limit.qrf", [&](const Value& h) {
            qrfeng::SAVEREPORTASQRFFILE(h, rt::makeArray(), settings, Value(bare));
        });
        EXPECT_EQ(savedRowLine(out), c.line);
    }
}

// A text with line breaks (a memo shown in a cell) stays in its row: every
// row of the report is one line of the file for the programs that read it.
TEST_F(SaveReport, LineBreaksInATextDoNotSplitItsRow) {
    Value rows = rt::makeArray({rt::makeArray({textCell("two\r\nlines\nhere\r", "L"), textCell("x", "L")}),
                                rt::makeArray({textCell("next", "L")})});
    EXPECT_EQ(written("breaks.txt", [&](const Value& h) { qrfeng::SAVEREPORTASTXTFILE(h, rows); }),
              "two lines here \tx\r\nnext\r\n");
    EXPECT_EQ(written("breaks.csv", [&](const Value& h) {
                  qrfeng::SAVEREPORTASTXTFILE(h, rows, Value(";"), Value(true), Value(","));
              }),
              "two lines here;x\r\nnext\r\n");
}

TEST_F(SaveReport, OnlyALeftTextFramedOnTheLeftOrBoxedGainsALeadingBlank) {
    struct Case {
        std::string text;
        const char* align;
        const char* line;
        bool box;
        std::string value;
    } cases[] = {
        {"Sales", "L", "L", false, "\" Sales\""},
        {"Sales", "L", "lrb", false, "\" Sales\""},
        {"Sales", "L", "", true, "\" Sales\""},
        {"Sales", "L", "TB", false, "\"Sales\""},
        {"Sales", "L", "", false, "\"Sales\""},
        {"Sales", "R", "L", false, "\"Sales\""},
        {"Sales", "R", "", true, "\"Sales\""},
        {"Sales", "C", "LR", true, "\"Sales\""},
        {" Sales", "L", "L", false, "\" Sales\""},
        {"", "L", "L", true, "\"\""},
    };
    const std::string form = dir.write("blank.frm", "[Control]\r\nFont=8.Arial\r\n");
    int n = 0;
    for (const auto& c : cases) {
        Value rows = rt::makeArray({rt::makeArray({textCell(c.text, c.align, c.line, c.box)})});
        const std::string out = written("blank" + std::to_string(n++) + ".qrf", [&](const Value& h) {
            qrfeng::SAVEREPORTASQRFFILE(h, rows, Value(), Value(form));
        });
        const std::string line = savedRowLine(out);
        EXPECT_EQ(line.substr(1, line.find(',') - 1), c.value)
            << c.text << " " << c.align << " " << c.line << " " << c.box;
    }
}

// What the form run makes of a saved report's text, the way a form is run.
std::vector<std::string> formRunRows(const std::string& file, Value* settingsOut = nullptr) {
    rt::PrivateFrame privates;
    rt::privateCreate("Table");
    rt::privateCreate("TblPos", Value(0));
    Value settings = qrfeng::newQRFSettings(file);
    rt::privateCreate("__VoskFont", qrfeng::setting(settings, qrfeng::Setting::Font));
    Value alias, vars, msg, sections;
    bool error = false;
    Value rows = qrfeng::EXECFORM(qrfeng::readFormText(file), alias, Value(), vars, error, settings, false, msg,
                                  sections);
    std::vector<std::string> r;
    if (rows.isArray())
        for (auto& row : rows.arr()->items) r.push_back(runtest::describeRow(row));
    if (settingsOut) *settingsOut = settings;
    return r;
}

std::string settingText(const Value& v) {
    std::string r(1, v.typeLetter());
    if (v.isStr()) r += v.str();
    if (v.isNum()) r += rt::numDefault(v);
    if (v.isLog()) r += v.b() ? "T" : "F";
    return r;
}

TEST_F(SaveReport, ASavedReportReadsBackAsTheFormRunReadsIt) {
    // The golden report and one with state lines, empty rows, a go-to-position
    // command and a view-port line: the reader of saved reports makes the
    // rows and settings running them as forms makes.
    const std::string golden = dir.write("golden2.frm", goldenForm());
    Value q = run(golden);
    ASSERT_TRUE(q.isArray());
    written("golden2.qrf", [&](const Value& h) {
        qrfeng::SAVEREPORTASQRFFILE(h, rowsOf(q), (*q.arr())[6], Value(golden));
    });
    Value settings = qrfeng::newQRFSettings(golden);
    qrfeng::setSetting(settings, qrfeng::Setting::ViewPortLimit, Value::num(1.5, 1));
    Value rows = rt::makeArray({rt::makeArray({textCell("a", "R")}), rt::makeArray(),
                                rt::makeArray({textCell("b", "L", "L")}), rt::makeArray(),
                                rt::makeArray({textCell("c", "R")})});
    auto* second = HFElement::of((*(*rows.arr())[2].arr())[0]);
    second->set(HFElement::lPrintable, Value(false));
    auto go = HFElement::make(Value("//"), Value());
    go->set(HFElement::Cmd, Value("\x1bSP"));
    go->set(HFElement::position, rt::makeArray({Value(0), Value(120)}));
    (*rows.arr())[4].arr()->push(Value(rt::Ref<rt::Object>(go.get())));
    (*rows.arr())[4].arr()->push(textCell("-1.0 wide", "L"));
    HFElement::of((*(*rows.arr())[4].arr())[2])->set(HFElement::Part, Value::num(-1, 1));
    written("state2.qrf", [&](const Value& h) { qrfeng::SAVEREPORTASQRFFILE(h, rows, settings, Value(golden)); });

    formtest::FunctionOverride res("ResourcePath", [&](rt::Args&) -> Value { return Value(dir.file("")); });
    for (const char* name : {"golden2.qrf", "state2.qrf"}) {
        const std::string file = dir.file(name);
        Value back = qrfeng::REPORT(file, Value(), true, false);
        ASSERT_TRUE(back.isArray()) << name;
        std::vector<std::string> got;
        const Value backRows = rowsOf(back);
        for (auto& r : backRows.arr()->items) got.push_back(runtest::describeRow(r));
        Value byForm;
        const std::vector<std::string> expect = formRunRows(file, &byForm);
        EXPECT_EQ(got, expect) << name;
        EXPECT_FALSE(expect.empty()) << name;
        for (auto m : {qrfeng::Setting::ViewPortLimit, qrfeng::Setting::PrnTitle, qrfeng::Setting::Font,
                       qrfeng::Setting::LeftBorder, qrfeng::Setting::lPrintable})
            EXPECT_EQ(settingText(qrfeng::setting((*back.arr())[6], m)), settingText(qrfeng::setting(byForm, m)))
                << name << " setting " << int(m);
    }
}

// The vertical positions of a report's go-to-position and positioned cells,
// in row order.
std::vector<double> positionsOf(const Value& rows) {
    std::vector<double> r;
    for (auto& row : rows.arr()->items)
        for (auto& c : row.arr()->items)
            if (HFElement* e = HFElement::of(c); e && e->get(HFElement::position).isArray())
                r.push_back((*e->get(HFElement::position).arr())[1].n());
    return r;
}

TEST_F(SaveReport, GoToPositionsStayPutThroughSavesUnderATopBorder) {
    // The printed page puts the rows after {FrmGoPos(n)} at n plus the top
    // border: a saved report, reopened and saved again, keeps them there.
    struct Case {
        const char* border;
        std::vector<double> positions;
    } cases[] = {{"0", {120, 180}}, {"50", {170, 230}}, {"7", {127, 187}}};
    for (const auto& c : cases) {
        const std::string form = dir.write(std::string("pos") + c.border + ".frm",
                                           formtest::crlf({"[Control]", "Font=8.Arial", std::string("TopBorder=") + c.border,
                                                           "[Begin]", "{'head', 50}", "{FrmGoPos(12)}",
                                                           "{'foot', 50}{'at', 20, , , , '1,5'}", "[End]"}));
        Value shown = run(form);
        ASSERT_TRUE(shown.isArray()) << c.border;
        EXPECT_EQ(positionsOf(rowsOf(shown)), c.positions) << c.border;
        // Saved, reopened, saved again from the reopened report, reopened.
        std::string source = form;
        for (int generation = 1; generation <= 2; ++generation) {
            const std::string saved = dir.file(std::string("pos") + c.border + "_" + std::to_string(generation) + ".qrf");
            written(saved.substr(saved.find_last_of('/') + 1), [&](const Value& h) {
                qrfeng::SAVEREPORTASQRFFILE(h, rowsOf(shown), (*shown.arr())[6], Value(source));
            });
            shown = run(saved);
            ASSERT_TRUE(shown.isArray()) << c.border << " " << generation;
            EXPECT_EQ(positionsOf(rowsOf(shown)), c.positions) << c.border << " generation " << generation;
            source = saved;
        }
    }
}

TEST_F(SaveReport, CommandLikeAndCommentLikeTextsComeBackAsText) {
    const std::string texts[] = {
        "\x1b" "EF/any/folder/EXPORT.FRM", "\x1bST a title", "\x1b" "FF", "\x1bVP3", "\x1bSP12",
        "//not a comment", "   // indented", "\x1b",
    };
    Value rows = rt::makeArray();
    for (const auto& t : texts) rows.arr()->push(rt::makeArray({textCell(t, "R")}));
    const std::string form = dir.write("esc.frm", "[Control]\r\nFont=8.Arial\r\n");
    Value settings = qrfeng::newQRFSettings(form);
    const std::string title = "Sales \x1bST and \x1b" "EFX.FRM";
    qrfeng::setSetting(settings, qrfeng::Setting::PrnTitle, Value(title));
    written("esc.qrf", [&](const Value& h) { qrfeng::SAVEREPORTASQRFFILE(h, rows, settings, Value(form)); });

    Value back = run(dir.file("esc.qrf"));
    ASSERT_TRUE(back.isArray());
    Value set = (*back.arr())[6];
    EXPECT_EQ(qrfeng::setting(set, qrfeng::Setting::PrnTitle).str(), title);
    EXPECT_EQ(qrfeng::setting(set, qrfeng::Setting::ExportFormFile).str(), "");
    EXPECT_TRUE(qrfeng::setting(set, qrfeng::Setting::ViewPortLimit).n() == 1);
    Value again = rowsOf(back);
    ASSERT_EQ(again.arr()->size(), std::size(texts));
    for (std::size_t i = 0; i < std::size(texts); ++i) {
        rt::Array* row = (*again.arr())[i].arr();
        ASSERT_TRUE(row && row->size() == 1) << i;
        HFElement* e = HFElement::of((*row)[0]);
        ASSERT_TRUE(e) << i;
        EXPECT_EQ(e->get(HFElement::Data).str(), texts[i]) << i;
        EXPECT_TRUE(e->get(HFElement::Cmd).isNil()) << i;
        EXPECT_TRUE(e->get(HFElement::position).isNil()) << i;
    }
}

// A saved report by hand: the writer's header, then the body lines given.
std::string handMadeReport(const std::vector<std::string>& body, const std::string& declare = "         ",
                           const std::string& after = "") {
    std::string t = "[Control]\r\nFont=8.Arial\r\nViewPortLimit=1.0\r\nPrintEmptyDigit=No\r\nDoublePrn=No\r\n"
                    "         \r\n[Declare]\r\n" + declare + "\r\n[Begin]\r\n";
    for (const auto& l : body) t += l + "\r\n";
    return utf16(t + "[End]\r\n" + after);
}

// The writer puts a cell's text between quotes as it stands, and the title
// between double quotes: a saved report whose cells hold braces (a row that
// showed an error), "::" or line breaks (a memo), or whose title holds
// double quotes (SIA "Apex"), opens with those texts, every row in its place.
TEST_F(SaveReport, TextsWithBracesColonsAndLineBreaksComeBackAsWritten) {
    const std::string f = dir.write(
        "texts.qrf",
        handMadeReport({"SetPrnTitle (\"SIA \"Apex\", 5\" disks\")",
                        "{\"Error: {x, 0} (Variable does not exist: X)\",100,\"8.Arial\",\"\",\"L\"}",
                        "{\"Ref::12\",30,\"8.Arial\",\"\",\"L\"}{'say \"hi\" {now}',30,\"8.Arial\",\"\",\"R\"}",
                        "{\"a\",10,\"8.Arial\",\"\",\"L\"}{\"two  \r\n  lines\r\n\",40,\"8.Arial\",\"\",\"L\"}"
                        "{\"b\",10,\"8.Arial\",\"\",\"L\"}",
                        "{\"next\",30,\"8.Arial\",\"\",\"L\"}"}));
    const Value q = run(f);
    ASSERT_TRUE(q.isArray());
    EXPECT_EQ(runtest::allTexts(q), (std::vector<std::string>{"Error: {x, 0} (Variable does not exist: X)",
                                                              "Ref::12 ; say \"hi\" {now}",
                                                              "a ; two  \r\n  lines\r\n ; b", "next"}));
    EXPECT_EQ(qrfeng::setting((*q.arr())[6], qrfeng::Setting::PrnTitle).str(), "SIA \"Apex\", 5\" disks");
}

TEST_F(SaveReport, AHostileSavedReportIsRefusedAndRunsNothing) {
    const std::string victim = dir.write("victim.txt", "keep me");
    const std::string memo = dir.file("written.txt");
    const std::string erase = "FErase(\"" + victim + "\")";
    const std::string write = "MemoWrit(\"" + memo + "\",\"x\")";
    const std::string cell = "{\"a\",100,\"8.Arial\",\"\",\"L\"}";
    struct Case {
        const char* name;
        std::string bytes;
        long long line;
        std::string what;  // how the refused text begins
    } cases[] = {
        {"decl.qrf", handMadeReport({cell}, "x := " + erase), 8, "x := FErase("},
        {"value.qrf", handMadeReport({cell, "{" + erase + ",100,\"8.Arial\",\"\",\"L\"}"}), 11, erase},
        {"statement.qrf", handMadeReport({write, cell}), 10, write},
        {"width.qrf", handMadeReport({"{\"a\"," + erase + ",\"8.Arial\",\"\",\"L\"}"}), 10, erase},
        {"font.qrf", handMadeReport({"{\"a\",100,\"8.Arial\"+" + erase + ",\"\",\"L\"}"}), 10, erase},
        {"pos.qrf", handMadeReport({"{\"a\",100,\"8.Arial\",\"\",\"L\"," + write + "}"}), 10, write},
        {"title.qrf", handMadeReport({"SetPrnTitle (" + erase + ")", cell}), 10, erase},
        {"gopos.qrf", handMadeReport({"{FrmGoPos (" + erase + ")}"}), 10, erase},
        {"bitmap.qrf", handMadeReport({"BITMAP " + erase}), 10, erase},
        // A picture before the refused line: the file is checked whole before it is loaded.
        {"picture.qrf", handMadeReport({"BITMAP 'logo.bmp;C;D;N'", cell, "{" + erase + "}"}), 12, erase},
        {"between.qrf", handMadeReport({cell + "+" + write + cell}), 10, "+" + write},
        // A text that never closes takes the lines after it: the refusal names where it began.
        {"open.qrf", handMadeReport({cell, "{\"never closed,100"}), 11, "\"never closed,100"},
        {"repeat.qrf", handMadeReport({cell}, "         ", "[Repeat]\r\nExecute=" + write + "\r\n"), 12, "[Repeat]"},
        {"control.qrf", utf16("[Control]\r\nFont=8.Arial\r\nShow=" + erase + "\r\n         \r\n[Declare]\r\n"
                              "         \r\n[Begin]\r\n" + cell + "\r\n[End]\r\n"), 3, "Show="},
        // Not named .qrf, but with the writer's header: read as a saved report.
        {"marks.frm", handMadeReport({cell, "{" + write + "}"}), 11, write},
        // Named with national letters (UTF-8, as the file system spells them):
        // the message names it with its letters.
        {"R\xC4\x93\xC4\xB7ins.qrf", handMadeReport({cell, "{" + write + "}"}), 11, write},
        // Cyrillic ones too, which the Latvian session's code page lacks.
        {"\xD0\x9E\xD1\x82\xD1\x87\xD1\x91\xD1\x82.qrf", handMadeReport({cell, "{" + write + "}"}), 11, write},
    };
    std::vector<std::string> boxes;
    rt::ui::setMessageBoxHook([&](const rt::ui::MessageBoxRequest& r) {
        boxes.push_back(r.text);
        return 1;
    });
    voska::MessageLookup prev = voska::setMessageLookup([](const Value& key, const Value&) { return key; });
    for (const auto& c : cases) {
        boxes.clear();
        const std::string file = dir.write(c.name, c.bytes);
        EXPECT_TRUE(run(file).isNil()) << c.name;
        ASSERT_EQ(boxes.size(), 1u) << c.name;
        EXPECT_NE(boxes[0].find("MSG_QRFREFUSED"), std::string::npos) << boxes[0];
        const std::string shown = rt::ui::boxTextUtf8(boxes[0], rt::ui::defaultCodePage());
        // A long refused text is shown cut short, and the temporary folder's
        // path is part of some: its beginning names it.
        EXPECT_NE(shown.find(file + " (" + std::to_string(c.line) + "): " + c.what.substr(0, 40)), std::string::npos)
            << c.name << ": " << shown;
        EXPECT_EQ(readFile(victim), "keep me") << c.name;
        EXPECT_FALSE(rt::fileExists(memo)) << c.name;
    }
    voska::setMessageLookup(std::move(prev));
    rt::ui::setMessageBoxHook({});

    // The same text as a form (no writer's header, not named .qrf) runs as before.
    const std::string form = dir.write("plain.frm", "[Control]\r\nFont=8.Arial\r\n[Begin]\r\n" + write + "\r\n[End]\r\n");
    EXPECT_TRUE(run(form).isArray());
    EXPECT_EQ(readFile(memo), "x");
}

// A saved report cut short (a copy broken off, a full disk) is refused, its
// first rows not shown as if they were the whole report, and the message
// says what is wrong: the file ends inside a line (named, with what is left
// of it: the line itself may read as a right one) or before its [End] line.
TEST_F(SaveReport, ASavedReportCutShortSaysWhereItEnds) {
    const std::string cell = "{\"a\",100,\"8.Arial\",\"\",\"L\"}";
    const std::string whole = handMadeReport({cell, cell, cell});  // cells on lines 10 to 12, [End] on 13
    // The file without its last n bytes.
    auto cut = [&](std::size_t n) { return whole.substr(0, whole.size() - n); };
    const std::string header = "[Control]\r\nFont=8.Arial\r\nViewPortLimit=1.0\r\nPrintE";
    struct Case {
        const char* name;
        std::string bytes;
        const char* message;  // nullptr: the report opens
        long long line;
        std::string what;
    } cases[] = {
        {"the last byte", cut(1), "MSG_QRFCUTLINE", 13, "[End]"},
        {"the LF", cut(2), "MSG_QRFCUTLINE", 13, "[End]"},
        {"the LF and half the CR", cut(3), "MSG_QRFCUTLINE", 13, "[End]"},
        {"the line end of [End]", cut(4), nullptr, 0, ""},
        {"half a letter of [End]", cut(5), "MSG_QRFCUTLINE", 13, "[End"},
        {"the [End] line", cut(14), "MSG_QRFNOEND", 13, ""},
        {"half a letter after a whole row", cut(13), "MSG_QRFCUTLINE", 13, ""},
        {"a row's line end, half of it", cut(15), "MSG_QRFCUTLINE", 12, cell},
        {"inside a row's last text", cut(24), "MSG_QRFCUTLINE", 12, cell.substr(0, cell.size() - 3)},
        {"inside the header", utf16(header), "MSG_QRFCUTLINE", 4, "PrintE"},
        {"after [Begin]", handMadeReport({}).substr(0, handMadeReport({}).size() - 14), "MSG_QRFNOEND", 10, ""},
    };
    std::vector<std::string> boxes;
    rt::ui::setMessageBoxHook([&](const rt::ui::MessageBoxRequest& r) {
        boxes.push_back(r.text);
        return 1;
    });
    voska::MessageLookup prev = voska::setMessageLookup([](const Value& key, const Value&) { return key; });
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        boxes.clear();
        const std::string file = dir.write("cut.qrf", c.bytes);
        const Value q = run(file);
        if (!c.message) {
            ASSERT_TRUE(q.isArray());
            EXPECT_EQ(runtest::allTexts(q), (std::vector<std::string>{"a", "a", "a"}));
            EXPECT_TRUE(boxes.empty());
            continue;
        }
        EXPECT_TRUE(q.isNil());
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].rfind(c.message, 0), 0u) << boxes[0];
        const std::string at = file + " (" + std::to_string(c.line) + ")";
        const std::string line = c.what.empty() ? at : at + ": " + c.what;
        const std::string shown = rt::ui::boxTextUtf8(boxes[0], rt::ui::defaultCodePage());
        ASSERT_GE(shown.size(), line.size());
        EXPECT_EQ(shown.substr(shown.size() - line.size()), line) << shown;
    }
    voska::setMessageLookup(std::move(prev));
    rt::ui::setMessageBoxHook({});
}

}  // namespace
