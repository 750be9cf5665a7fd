// Reads the index files another engine wrote and checks every tag's order and
// every seek against what that engine reported (EXPECTED.md beside them).

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>

#include "runtime/core/date.h"
#include "runtime/data/cdx_file.h"
#include "tests/runtime/data/dbf_test_util.h"
#include "runtime/data/cdx_key.h"

using namespace rt::cdx;

namespace {

using dbftest::cdxFixtureDir;

// One tag as EXPECTED.md lists it. entries and the hash describe the whole walk; first5 and last5
// hold its ends.
struct TagExpect {
    std::string name, keyExpr, forExpr;
    bool descending = false, unique = false;
    unsigned keyLen = 0;
    std::uint64_t entries = 0;
    std::uint32_t hash = 0;
    std::vector<std::uint32_t> first5, last5;
};

// One seek line: either text or a number, plus the expected result code (0, 2 or 3, compared with
// the code worked out in the test) and the record to land on, 0 when the line gives none. line is
// kept for the trace.
struct SeekExpect {
    std::string tag;
    bool isNumber = false;
    std::string text;
    double number = 0;
    int code = 0;
    std::uint32_t rec = 0;
    int line = 0;
};

// One table with its index. fieldType maps each field name to its type letter.
struct FileExpect {
    std::string base;
    std::map<std::string, char> fieldType;
    std::uint32_t recCount = 0;
    std::vector<TagExpect> tags;
    std::vector<SeekExpect> seeks;
};

// Turns each "\xHH" into the byte with that hex value and copies other characters as they are;
// "a\x41" gives "aA". The bound i + 3 < size makes sure both hex digits exist. A short or
// malformed escape is copied unchanged.
std::string unescape(const std::string& s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\\' && i + 3 < s.size() + 0 && s[i + 1] == 'x') {
            out += char(std::stoi(s.substr(i + 2, 2), nullptr, 16));
            i += 3;
        } else {
            out += s[i];
        }
    }
    return out;
}

// Reads whitespace-separated unsigned numbers until the first one that does not parse: "3 1 2"
// gives {3, 1, 2}.
std::vector<std::uint32_t> numbers(const std::string& s) {
    std::vector<std::uint32_t> v;
    std::istringstream in(s);
    std::uint32_t x;
    while (in >> x) v.push_back(x);
    return v;
}

// Works line by line: a "name.dbf / " line opens a new FileExpect, and lines before the first one
// are ignored. Field, tag and seek lines then fill the latest file, and entries, hash and
// first/last lines attach to its latest tag.
std::vector<FileExpect> parseExpected() {
    std::ifstream in(cdxFixtureDir() + "EXPECTED.md", std::ios::binary);
    std::vector<FileExpect> files;
    std::string line;
    std::regex fileRe(R"re(^(\w+)\.dbf / )re");
    std::regex fieldRe(R"re(^\s+\d+\s+(\w+)\s+([A-Z0-9])\s+\d+)re");
    std::regex countRe(R"re(^Record count: (\d+))re");
    std::regex tagRe(R"re(^- tag (\w+): key expression "(.*)"; FOR expression (.*); descending (yes|no); unique (yes|no); key length (\d+))re");
    std::regex entriesRe(R"re(^\s+entries: (\d+))re");
    std::regex hashRe(R"re(order hash: .* = 0x([0-9A-F]+))re");
    std::regex firstRe(R"re(^\s+first 5 record numbers: (.*))re");
    std::regex lastRe(R"re(^\s+last 5 record numbers:\s+(.*))re");
    // Group 3 is the single-digit result code in parentheses, and the optional group 5 is the
    // record number.
    std::regex seekTextRe(R"re(^\s+seek "(.*)" \(\d+ bytes\) on (\w+) -> .*\((\d)\)(; record (\d+))?)re");
    std::regex seekNumRe(R"re(^\s+seek number (\S+) on (\w+) -> .*\((\d)\)(; record (\d+))?)re");
    std::smatch m;
    int lineNo = 0;
    while (std::getline(in, line)) {
        ++lineNo;
        if (std::regex_search(line, m, fileRe)) {
            files.push_back({});
            files.back().base = m[1];
            continue;
        }
        if (files.empty()) continue;
        FileExpect& f = files.back();
        // Field rows count only before the first tag, so later lines of a similar shape cannot add
        // field types.
        if (std::regex_search(line, m, fieldRe) && f.tags.empty()) {
            f.fieldType[m[1]] = m[2].str()[0];
        } else if (std::regex_search(line, m, countRe)) {
            f.recCount = std::uint32_t(std::stoul(m[1]));
        } else if (std::regex_search(line, m, tagRe)) {
            TagExpect t;
            t.name = m[1];
            t.keyExpr = m[2];
            std::string fe = m[3];
            // "(none)" means no FOR expression. Otherwise the first and last characters, the
            // quotes around it, are dropped.
            t.forExpr = fe == "(none)" ? "" : fe.substr(1, fe.size() - 2);
            t.descending = m[4] == "yes";
            t.unique = m[5] == "yes";
            t.keyLen = unsigned(std::stoul(m[6]));
            f.tags.push_back(t);
        } else if (std::regex_search(line, m, entriesRe) && !f.tags.empty()) {
            f.tags.back().entries = std::stoull(m[1]);
        } else if (std::regex_search(line, m, hashRe) && !f.tags.empty()) {
            // The order hash is written in hexadecimal.
            f.tags.back().hash = std::uint32_t(std::stoul(m[1], nullptr, 16));
        } else if (std::regex_search(line, m, firstRe) && !f.tags.empty()) {
            f.tags.back().first5 = numbers(m[1]);
        } else if (std::regex_search(line, m, lastRe) && !f.tags.empty()) {
            f.tags.back().last5 = numbers(m[1]);
        } else if (std::regex_search(line, m, seekTextRe)) {
            SeekExpect s;
            s.text = unescape(m[1]);
            s.tag = m[2];
            s.code = std::stoi(m[3]);
            // A seek that lands nowhere has no "; record N" part, so rec stays 0.
            s.rec = m[5].matched ? std::uint32_t(std::stoul(m[5])) : 0;
            s.line = lineNo;
            f.seeks.push_back(s);
        } else if (std::regex_search(line, m, seekNumRe)) {
            SeekExpect s;
            s.isNumber = true;
            s.number = std::stod(m[1]);
            s.tag = m[2];
            s.code = std::stoi(m[3]);
            s.rec = m[5].matched ? std::uint32_t(std::stoul(m[5])) : 0;
            s.line = lineNo;
            f.seeks.push_back(s);
        }
    }
    return files;
}

// Type of a tag's key as the table's fields say (expressions here are all text).
char keyType(const FileExpect& f, const TagExpect& t) {
    // A key expression that is exactly a field name takes that field's type. Anything else is
    // treated as character.
    auto it = f.fieldType.find(t.keyExpr);
    if (it == f.fieldType.end()) return 'C';
    return it->second;
}

// Character keys are padded with blanks and all others with zero bytes; the tag pads short search
// keys with this fill.
std::uint8_t fillFor(char type) { return type == 'C' ? ' ' : 0; }

// Search bytes for a seek value of the key's type.
std::string searchKey(const SeekExpect& s, char type, const TagExpect& t) {
    // Scratch space for the 4- and 8-byte integer encodings.
    std::uint8_t b[8];
    switch (type) {
    case 'C':
    case 'L':
        return s.text;
    case 'D': {
        // A numeric date seek is taken as a day number, and text goes through storageToDate.
        // Either way the key is built with doubleKey.
        std::int32_t jd = s.isNumber ? std::int32_t(s.number) : rt::storageToDate(s.text);
        return doubleKey(jd);
    }
    case 'I':
        encodeInt32(std::int32_t(s.number), b);
        return std::string(reinterpret_cast<char*>(b), 4);
    case 'Y':
        // Currency is scaled to ten-thousandths before encoding: 12.5 becomes 125000.
        encodeInt64(std::int64_t(s.number * 10000), b);
        return std::string(reinterpret_cast<char*>(b), 8);
    default:
        return doubleKey(s.number);
    }
}

using dbftest::fnv;

// The records of a tag in its logical order (descending tags backwards).
std::vector<std::uint32_t> walk(Tag& t) {
    // Descending tags are read from last to first, so v always holds the order the tag presents.
    std::vector<std::uint32_t> v;
    Cursor c;
    if (t.descending()) {
        for (bool ok = t.last(c); ok; ok = t.prev(c)) v.push_back(c.rec);
    } else {
        for (bool ok = t.first(c); ok; ok = t.next(c)) v.push_back(c.rec);
    }
    return v;
}

}  // namespace

TEST(CdxFixture, EveryTagWalksAndSeeksAsTheOtherEngineSays) {
    auto files = parseExpected();
    // The expectations must describe at least four files, or the parse went wrong.
    ASSERT_GE(files.size(), 4u);
    int checkedTags = 0, checkedSeeks = 0;
    for (auto& f : files) {
        std::string path = cdxFixtureDir() + f.base + ".cdx";
        // A listed file that is absent here is skipped, not failed.
        if (!std::ifstream(path).good()) continue;  // big.cdx stays in the shared fixtures
        SCOPED_TRACE(f.base);
        auto file = File::open(path, true, false);
        auto tags = file->tags();
        // Tags are compared by index, so the file must hold them in the order EXPECTED.md lists
        // them.
        ASSERT_EQ(tags.size(), f.tags.size());
        for (std::size_t i = 0; i < tags.size(); ++i) {
            Tag& t = *tags[i];
            const TagExpect& e = f.tags[i];
            SCOPED_TRACE(e.name);
            EXPECT_EQ(t.name(), e.name);
            EXPECT_EQ(t.keyExpr(), e.keyExpr);
            EXPECT_EQ(t.forExpr(), e.forExpr);
            EXPECT_EQ(t.descending(), e.descending);
            EXPECT_EQ(t.unique(), e.unique);
            EXPECT_EQ(t.keyLen(), e.keyLen);
            // The fill must be set before walking or seeking, since it decides how short keys
            // compare.
            t.setFill(fillFor(keyType(f, e)));
            auto recs = walk(t);
            EXPECT_EQ(recs.size(), e.entries);
            // fnv condenses the whole record order into one number to match the reported hash.
            EXPECT_EQ(fnv(recs), e.hash);
            if (!e.first5.empty() && recs.size() >= 5) {
                EXPECT_EQ(std::vector<std::uint32_t>(recs.begin(), recs.begin() + 5), e.first5);
                EXPECT_EQ(std::vector<std::uint32_t>(recs.end() - 5, recs.end()), e.last5);
            }
            // Backwards is the exact reverse, and positions agree with the walk.
            std::vector<std::uint32_t> back;
            // A second walk in the opposite direction, reversed, must equal the first.
            Cursor c;
            if (t.descending()) {
                for (bool ok = t.first(c); ok; ok = t.next(c)) back.push_back(c.rec);
            } else {
                for (bool ok = t.last(c); ok; ok = t.prev(c)) back.push_back(c.rec);
            }
            EXPECT_EQ(std::vector<std::uint32_t>(back.rbegin(), back.rend()), recs);
            EXPECT_EQ(t.count(), e.entries);
            if (!recs.empty()) {
                // mid is the middle entry rounded up (7 entries give 4). Going there and asking
                // the position must answer the same number.
                std::uint64_t mid = (e.entries + 1) / 2;
                ASSERT_TRUE(t.gotoPosition(mid, c));
                EXPECT_EQ(t.position(c), mid);
            }
            ++checkedTags;
        }
        for (auto& s : f.seeks) {
            SCOPED_TRACE("EXPECTED.md line " + std::to_string(s.line));
            // Seeks name their tag, and the expectation is found by the same name to learn the
            // key's type.
            Tag* t = file->tag(s.tag);
            ASSERT_NE(t, nullptr);
            const TagExpect* e = nullptr;
            for (auto& x : f.tags)
                if (x.name == s.tag) e = &x;
            char type = keyType(f, *e);
            t->setFill(fillFor(type));
            std::string k = searchKey(s, type, *e);
            auto kb = reinterpret_cast<const std::uint8_t*>(k.data());
            // The search is cut to the tag's key length, so longer seek text compares only the
            // stored part. A shorter key keeps its own length and seeks by prefix.
            std::size_t len = std::min<std::size_t>(k.size(), t->keyLen());
            Cursor c;
            // Descending: the first of equal keys in its order is the last physically.
            bool on = t->descending() ? t->seekLast(kb, len, c) : t->seek(kb, len, c);
            // 3 means no key at or after the search, 0 means the landed key begins with the search
            // bytes, and 2 means it landed on the next greater key.
            int code = !on ? 3 : (std::memcmp(c.key.data(), kb, len) == 0 ? 0 : 2);
            EXPECT_EQ(code, s.code);
            if (on) {
                EXPECT_EQ(c.rec, s.rec);
            }
            ++checkedSeeks;
        }
    }
    // 7 + 7 + 10 + 9 is the number of tags listed for the files present, so a skipped or missing
    // file fails here.
    EXPECT_EQ(checkedTags, 7 + 7 + 10 + 9);
    // The seek lines parsed must number more than 40, or the parse went wrong.
    EXPECT_GT(checkedSeeks, 40);
}
