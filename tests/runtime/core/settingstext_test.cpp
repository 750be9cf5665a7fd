// The settings-text reader that every settings-like text goes through: where
// lines end under each rule, and what is a header or an entry.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/core/settingstext.h"

namespace {

std::vector<std::string> linesOf(std::string_view text, rt::ini::Ends ends) {
    std::vector<std::string> out;
    rt::ini::forEachLine(text, [&](const rt::ini::Line& l) {
        out.emplace_back(l.text);
        return true;
    }, ends);
    return out;
}

TEST(SettingsText, LinesEndAsEachKindOfTextSays) {
    using V = std::vector<std::string>;
    struct LineCase {
        const char* text;
        V anyLf, crLfOnly;
    } cases[] = {
        {"a\r\nb\r\n", {"a", "b"}, {"a", "b"}},
        {"a\nb", {"a", "b"}, {"a\nb"}},
        {"a\r\r\nb\r\n", {"a", "b"}, {"a\r", "b"}},
        {"a\rb\r\n\r\nc", {"a\rb", "", "c"}, {"a\rb", "", "c"}},
        {"tail\r", {"tail\r"}, {"tail\r"}},
        {"", {}, {}},
    };
    for (const LineCase& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(linesOf(c.text, rt::ini::Ends::AnyLf), c.anyLf);
        EXPECT_EQ(linesOf(c.text, rt::ini::Ends::CrLfOnly), c.crLfOnly);
    }
}

TEST(SettingsText, HeadersAndEntries) {
    std::string_view name, key, value;
    ASSERT_TRUE(rt::ini::headerName(" \t[Print settings] ", name));
    EXPECT_EQ(name, "Print settings");
    ASSERT_TRUE(rt::ini::headerName("[ B ]", name));
    EXPECT_EQ(name, " B ");
    for (const char* no : {"[S]x=1", "[broken", "x=[S]", "[", ""}) EXPECT_FALSE(rt::ini::headerName(no, name)) << no;

    // A menu definition's lines keep their tabs: a tab makes no header there.
    EXPECT_FALSE(rt::ini::headerName("\t[Root]", name, rt::ini::Around::Nothing));
    EXPECT_FALSE(rt::ini::headerName("[Root]\t", name, rt::ini::Around::Nothing));
    EXPECT_TRUE(rt::ini::headerName("[Root]", name, rt::ini::Around::Nothing));
    EXPECT_TRUE(rt::ini::endsSection("[Root]\t", rt::ini::Around::Nothing));
    EXPECT_FALSE(rt::ini::endsSection("\t[Root]", rt::ini::Around::Nothing));
    EXPECT_TRUE(rt::ini::endsSection("\t[Root]"));
    EXPECT_TRUE(rt::ini::endsSection("[broken"));

    ASSERT_TRUE(rt::ini::entryOf(" Key = a=b ", key, value));
    EXPECT_EQ(key, " Key ");
    EXPECT_EQ(value, " a=b ");
    EXPECT_FALSE(rt::ini::entryOf("; a note", key, value));
}

// Sections: each from its header to the next line that ends one; lines
// above the first header and after a line that is no header belong to none.
TEST(SettingsText, SectionsRunToTheNextLineThatEndsOne) {
    const std::string_view text = "\xEF\xBB\xBF[A]\r\na=1\r\n\r\n  [b]\r\nb=2\r\n[broken\r\nx=3\r\n[C]";
    std::vector<std::string> got;
    rt::ini::forEachSection(text, [&](const rt::ini::Section& s) {
        std::string body;
        rt::ini::forEachBodyLine(text, s, [&](const rt::ini::Line& l) {
            body += std::string(l.text) + ";";
            return true;
        });
        got.push_back(std::string(s.name) + ":" + body);
        return true;
    });
    EXPECT_EQ(got, (std::vector<std::string>{"A:a=1;;", "b:b=2;", "C:"}));
    const rt::ini::Section b = rt::ini::findSection(text, "B");
    ASSERT_TRUE(b.found);
    EXPECT_EQ(text.substr(b.bodyBegin, b.bodyEnd - b.bodyBegin), "b=2\r\n");
    EXPECT_FALSE(rt::ini::findSection(text, "broken").found);
}

}  // namespace
