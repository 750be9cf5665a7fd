// The XML writer of the library.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "base_testutil.h"
#include "library/base/xmldata.h"
#include "runtime/core/files.h"
#include "runtime/core/runtime.h"

using namespace rt;

namespace {

// The hooked SysNlsDecimal returns ",", and FieldValue puts that separator in place of the point
// of a value with exactly one point: "12.50" is written as "12,50". Values such as "1.2.3" and
// "1.5e3" are written unchanged. The tag writers add CR LF unless a third argument of .F. is
// given, and a second argument of .T. writes a self-closing tag. bTag escapes both the tag and its
// value, while sText trims its text but does not escape it.
TEST(Xml, WriterAppendsExactText) {
    PrivateFrame f;
    registerFunction("SysNlsDecimal", [](Args&) { return Value(","); });
    privateCreate("oX", evalText("XMLData():new()"));
    const struct {
        const char* call;
        const char* expected;
    } cases[] = {
        {"oX:data('row')", "<row>\r\n"},
        {"oX:data('row', .T.)", "<row />\r\n"},
        {"oX:data('row', .F., .F.)", "<row>"},
        {"oX:data('row id=\"1\"', .T.)", "<row id=\"1\" />\r\n"},
        {"oX:eTag('row')", "</row>\r\n"},
        {"oX:eTag('row', .F.)", "</row>"},
        {"oX:bTag('r<w')", "<r&lt;w>\r\n"},
        {"oX:bTag('row', 'a&b')", "<row value=\"a&amp;b\">\r\n"},
        {"oX:sText('  a<b/> & c  ')", "a<b/> & c"},
        {"oX:sText(XMLNORMSTR('  a<b & c  '))", "a&lt;b &amp; c"},
        {"(oX:fieldID := 'field name', oX:valueID := 'value', oX:FieldValue('SUM', '12.50'))",
         "<field name=\"SUM\" value=\"12,50\" />\r\n"},
        {"oX:FieldValue('A', '1.2.3')", "<field name=\"A\" value=\"1.2.3\" />\r\n"},
        {"oX:FieldValue('A', '1.5e3')", "<field name=\"A\" value=\"1.5e3\" />\r\n"},
    };
    for (auto& c : cases) {
        // The buffer is emptied before each call, so each case compares only what that one call
        // appended.
        evalText("oX:dataBuffer := ''");
        evalText(c.call);
        EXPECT_EQ(evalText("oX:dataBuffer").str(), c.expected) << c.call;
    }
    // FINDDECPOINT gives the 1-based position of a single point: 3 for "12.50", 1 for ".". It
    // gives 0 when there is no point, more than one point, only a comma, or an empty text.
    const std::pair<const char*, int> points[] = {{"12.50", 3}, {"-.5", 2}, {".", 1}, {"12", 0}, {"1.2.3", 0}, {"12,5", 0}, {"", 0}};
    for (auto& [t, p] : points) EXPECT_EQ(voska::FINDDECPOINT(t), p) << t;
    EXPECT_EQ(voska::XMLNORMSTR("<&\"' x "), "&lt;&amp;&quot;&apos; x ");
}

// The saved bytes must parse with a standard XML parser. The attribute value and the note text,
// encoded back to cp1257, must equal the original name byte for byte. A save into a folder that
// does not exist returns false, two saves of one buffer give identical files, and after destroy a
// save writes an empty file.
TEST(Xml, SavedRecordReadsBackThroughAnXmlParser) {
    basetest::InTempDir tmp;
    PrivateFrame f;
    registerFunction("SysNlsDecimal", [](Args&) { return Value("."); });
    privateCreate("oX", evalText("XMLData():new()"));
    // 8-bit Latvian letters (Windows-1257) in a name, quotes, ampersands and angle brackets in values.
    privateCreate("cName", Value(std::string("B\xe7rzi\xf2\xf0 \"&<>'")));
    evalText("oX:data('?xml version=\"1.0\" encoding=\"windows-1257\"?')");
    evalText("oX:bTag('record'), oX:fieldID := 'field name', oX:valueID := 'value'");
    evalText("oX:FieldValue('NAME', cName), oX:bTag('note', , .F.), oX:sText(XMLNORMSTR(cName)), oX:eTag('note'), oX:eTag('record')");
    ASSERT_TRUE(evalText("oX:save('rec.xml')").b());
    EXPECT_FALSE(evalText("oX:save('no/such/folder/rec.xml')").b());
    ASSERT_TRUE(evalText("oX:save('again.xml')").b());
    EXPECT_EQ(basetest::readBytes("rec.xml"), basetest::readBytes("again.xml"));
    std::string cmd =
        "python3 -c \"import xml.etree.ElementTree as E; r=E.parse('rec.xml').getroot(); "
        "import sys; sys.stdout.buffer.write((r.find('field').get('value')+'|'+r.find('note').text).encode('cp1257'))\" > out.txt";
    // The command exits with 0 only if python3 runs, the file parses, and both values re-encode.
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    std::string name = memvarGet("cName").str();
    EXPECT_EQ(basetest::readBytes("out.txt"), name + "|" + name);
    evalText("oX:destroy()");
    ASSERT_TRUE(evalText("oX:save('empty.xml')").b());
    EXPECT_EQ(std::filesystem::file_size("empty.xml"), 0u);
}

TEST(Xml, ASaveThatFailsKeepsTheFileItWasToReplace) {
    basetest::InTempDir tmp;
    PrivateFrame f;
    registerFunction("SysNlsDecimal", [](Args&) { return Value("."); });
    const std::string old = "<old>last month's export</old>\r\n";
    basetest::writeBytes("export.xml", old);
    privateCreate("oX", evalText("XMLData():new()"));
    evalText("oX:bTag('records'), oX:sText(Replicate('x', 5000)), oX:eTag('records')");
    // The disk fills up after 100 bytes of the new text.
    std::size_t left = 100;
    // This hook simulates a full disk. Bytes that extend the file use up the 100-byte budget. The
    // first write that does not fit reports as written its bytes that fall before the end, plus
    // whatever budget is left, and fails with ENOSPC. For a new 5000-byte write, fits = 5000 -
    // 5000 + 100 = 100.
    setWriteFaultHook([&](const WriteRequest& r) {
        if (r.pastEnd <= left) {
            left -= r.pastEnd;
            return WriteOutcome{r.bytes, 0};
        }
        std::size_t fits = r.bytes - r.pastEnd + left;
        left = 0;
        return WriteOutcome{fits, ENOSPC};
    });
    const bool saved = evalText("oX:save('export.xml')").b();
    // The hook is removed right after the failed save, so the retry below writes normally.
    setWriteFaultHook({});
    EXPECT_FALSE(saved);
    EXPECT_EQ(basetest::readBytes("export.xml"), old);
    std::size_t files = 0;
    // Exactly one regular file must remain, the old export, so the failed save left no partial
    // file beside it.
    for (const auto& e : std::filesystem::directory_iterator(tmp.path())) files += e.is_regular_file();
    EXPECT_EQ(files, 1u);  // nothing half-written left beside it
    // With room again the same buffer goes out whole.
    ASSERT_TRUE(evalText("oX:save('export.xml')").b());
    EXPECT_EQ(basetest::readBytes("export.xml"), evalText("oX:dataBuffer").str());
}

// After 3000 records the buffer must hold every record in order. A copy taken earlier must still
// hold only the first two records. Setting the buffer to a variable's text and then appending must
// leave that variable unchanged, and a NIL buffer is treated as empty by the next append.
TEST(Xml, BufferGrowsWithoutChangingCopiesTakenBefore) {
    PrivateFrame f;
    registerFunction("SysNlsDecimal", [](Args&) { return Value("."); });
    privateCreate("oX", evalText("XMLData():new()"));
    evalText("oX:fieldID := 'f n', oX:valueID := 'v'");
    std::string expected;
    for (int i = 1; i <= 3000; ++i) {
        privateCreate("nI", Value(i));
        evalText("oX:bTag('r', , .F.), oX:FieldValue('N', LTrim(Str(nI))), oX:eTag('r')");
        expected += "<r><f n=\"N\" v=\"" + std::to_string(i) + "\" />\r\n</r>\r\n";
        // The copy is taken after two records, while the buffer is still small, so the growth that
        // follows must not reach it.
        if (i == 2) privateCreate("cEarly", evalText("oX:dataBuffer"));
    }
    EXPECT_EQ(evalText("oX:dataBuffer").str(), expected);
    // A copy read out of the buffer, or a text the buffer was set to, keeps its value.
    EXPECT_EQ(memvarGet("cEarly").str(), expected.substr(0, 2 * std::string("<r><f n=\"N\" v=\"1\" />\r\n</r>\r\n").size()));
    privateCreate("cStart", Value("<root>"));
    evalText("oX:dataBuffer := cStart, oX:data('x', .T., .F.)");
    EXPECT_EQ(memvarGet("cStart").str(), "<root>");
    EXPECT_EQ(evalText("oX:dataBuffer").str(), "<root><x />");
    evalText("oX:dataBuffer := NIL, oX:sText('a')");
    EXPECT_EQ(evalText("oX:dataBuffer").str(), "a");
}

}  // namespace
