// Index files written here: maintained key by key and built in bulk, read back
// after reopening, by an independent reader, by two processes at once, and
// damaged files refused with a clear error.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <algorithm>
#include <random>
#include <set>

#include "runtime/data/cdx_file.h"
#include "tests/runtime/data/dbf_test_util.h"
#include "runtime/data/cdx_key.h"

using namespace rt::cdx;
namespace fs = std::filesystem;

namespace {

using dbftest::cdxFixtureDir;
using dbftest::TempDir;

using Model = std::set<std::pair<std::string, std::uint32_t>>;

// Walks the tag from first to next and collects each key's bytes with its record number, so a tag
// can be compared with a Model, whose pairs order by key bytes and then by record number; an empty
// tag gives an empty vector because first returns false.
std::vector<std::pair<std::string, std::uint32_t>> entries(Tag& t) {
    std::vector<std::pair<std::string, std::uint32_t>> v;
    Cursor c;
    for (bool ok = t.first(c); ok; ok = t.next(c)) v.emplace_back(std::string(c.key.begin(), c.key.end()), c.rec);
    return v;
}

// Copies the set in its own order, key then record number, which is the order a tag's walk is
// expected to match.
std::vector<std::pair<std::string, std::uint32_t>> asVector(const Model& m) { return {m.begin(), m.end()}; }

// Views a string's bytes as unsigned bytes without copying; the pointer holds only while the
// string lives unchanged, which is why the Entry vectors below point into key vectors that outlive
// the build.
const std::uint8_t* B(const std::string& s) { return reinterpret_cast<const std::uint8_t*>(s.data()); }

// Draws 1 to len characters from the 17 before the array's terminating zero, blank included, then
// pads with blanks; with len 12 and rng() % 12 == 4, five characters are drawn and seven blanks
// follow. Short keys and the small alphabet make duplicate keys frequent.
std::string codeKey(std::mt19937& rng, unsigned len) {
    static const char al[] = "ABCDEFGHIJ KLMNOP";
    std::string s;
    unsigned n = 1 + rng() % len;
    for (unsigned i = 0; i < n; ++i) s += al[rng() % (sizeof al - 1)];
    s.resize(len, ' ');
    return s;
}

// Builds a tag definition whose key expression is just its name; fill is the byte keys are padded
// with.
TagDef def(const std::string& name, unsigned kl, std::uint8_t fill, bool unique = false, bool desc = false) {
    TagDef d;
    d.name = name;
    d.keyExpr = name;
    d.keyLen = kl;
    d.fill = fill;
    d.unique = unique;
    d.descending = desc;
    return d;
}

}  // namespace

TEST(CdxWrite, KeyByKeyChangesMatchAModelAndSurviveReopening) {
    TempDir dir;
    std::string path = dir.file("t.cdx");
    Model code, amount, uniq;
    std::set<std::string> uniqKeys;
    std::mt19937 rng(7);
    // These vectors are indexed by record number 1 to 30000, with slot 0 unused, so each record's
    // current key can be found again when removing it.
    std::vector<std::string> codeOf(30001), amountOf(30001);
    {
        auto f = File::create(path, false);
        Tag* tc = f->addTag(def("CODE", 12, ' '));
        Tag* ta = f->addTag(def("AMOUNT", 8, 0));
        Tag* tu = f->addTag(def("UCODE", 12, ' ', true));
        for (std::uint32_t r = 1; r <= 30000; ++r) {
            codeOf[r] = codeKey(rng, 12);
            // Amounts are in hundredths from -1000.00 to 1000.00: rng() % 200001 gives 0..200000,
            // less 100000, over 100.
            amountOf[r] = doubleKey(double(int(rng() % 200001) - 100000) / 100);
            ASSERT_TRUE(tc->insert(B(codeOf[r]), r));
            ASSERT_TRUE(ta->insert(B(amountOf[r]), r));
            bool fresh = uniqKeys.insert(codeOf[r]).second;
            // The unique tag refuses a key it already holds: insert returns false exactly when the
            // key was seen before, and only the first record with each key enters the uniq model.
            EXPECT_EQ(tu->insert(B(codeOf[r]), r), fresh);
            if (fresh) uniq.emplace(codeOf[r], r);
            code.emplace(codeOf[r], r);
            amount.emplace(amountOf[r], r);
        }
        // Change and remove keys everywhere, including whole leaves.
        for (std::uint32_t r = 1; r <= 30000; r += (r % 7 == 0 ? 1 : 3)) {
            // The loop steps by 1 after multiples of 7 and by 3 otherwise, so r runs 1, 4, 7, 8,
            // 11, 14, 15, ...; each visited record loses its CODE entry and odd ones get a new
            // random key.
            ASSERT_TRUE(tc->remove(B(codeOf[r]), r));
            code.erase({codeOf[r], r});
            if (r % 2) {
                codeOf[r] = codeKey(rng, 12);
                ASSERT_TRUE(tc->insert(B(codeOf[r]), r));
                code.emplace(codeOf[r], r);
            }
        }
        // Amounts are random, so the 10001 consecutive records removed here are scattered through
        // AMOUNT's tree.
        for (std::uint32_t r = 5000; r <= 15000; ++r) {
            ASSERT_TRUE(ta->remove(B(amountOf[r]), r));
            amount.erase({amountOf[r], r});
        }
        // The entry is already gone, so a second removal finds nothing and returns false.
        EXPECT_FALSE(ta->remove(B(amountOf[6000]), 6000));
        EXPECT_EQ(entries(*tc), asVector(code));
        EXPECT_EQ(entries(*ta), asVector(amount));
        EXPECT_EQ(entries(*tu), asVector(uniq));
        EXPECT_EQ(tc->count(), code.size());
        // Key numbers agree with the walk.
        Cursor c;
        std::uint64_t n = 0;
        for (bool ok = ta->first(c); ok; ok = ta->next(c)) {
            ++n;
            // Checks every 997th key (n = 1, 998, 1995, ...): position gives the 1-based ordinal
            // of the cursor's entry, and gotoPosition of that ordinal lands on the same record.
            if (n % 997 == 1) {
                ASSERT_EQ(ta->position(c), n);
                Cursor d;
                ASSERT_TRUE(ta->gotoPosition(n, d));
                EXPECT_EQ(d.rec, c.rec);
            }
        }
    }
    // The first File has gone out of scope, so everything checked from here on is read back from
    // the file.
    auto f = File::open(path, false, true);
    auto tags = f->tags();
    ASSERT_EQ(tags.size(), 3u);
    // The tags come back in name order, not in the order they were added.
    EXPECT_EQ(tags[0]->name(), "AMOUNT");
    EXPECT_EQ(tags[1]->name(), "CODE");
    EXPECT_EQ(tags[2]->name(), "UCODE");
    EXPECT_TRUE(tags[2]->unique());
    // Keys read back are padded with the tag's fill; AMOUNT was created with fill 0, and that fill
    // is given again before comparing.
    tags[0]->setFill(0);
    EXPECT_EQ(entries(*tags[0]), asVector(amount));
    EXPECT_EQ(entries(*tags[1]), asVector(code));
    EXPECT_EQ(entries(*tags[2]), asVector(uniq));
    for (Tag* t : tags) t->verify();
    // Emptying a tag leaves an empty root leaf.
    for (auto& e : amount) ASSERT_TRUE(tags[0]->remove(B(e.first), e.second));
    Cursor c;
    // With every AMOUNT entry removed, first finds nothing and count is zero, yet the tag still
    // takes a new entry.
    EXPECT_FALSE(tags[0]->first(c));
    EXPECT_EQ(tags[0]->count(), 0u);
    EXPECT_TRUE(tags[0]->insert(B(doubleKey(1)), 1));
    EXPECT_EQ(tags[0]->count(), 1u);
}

TEST(CdxWrite, BulkBuildAndAppendsInKeyOrder) {
    TempDir dir;
    std::string path = dir.file("b.cdx");
    auto f = File::create(path, false);
    Tag* tb = f->addTag(def("BULK", 10, ' '));
    Tag* ta = f->addTag(def("APPEND", 10, ' '));
    std::vector<std::string> keys;
    for (int i = 0; i < 50000; ++i) {
        char b[16];
        // Keys run K0000000, K0000003, ..., K0149997: eight characters padded to 10, spaced three
        // apart so that values between keys exist.
        std::snprintf(b, sizeof b, "K%07d", i * 3);
        keys.emplace_back(b);
        keys.back().resize(10, ' ');
    }
    std::vector<Entry> es;
    // Record numbers start at 1 and follow key order, so the entries handed to build are already
    // sorted.
    for (std::size_t i = 0; i < keys.size(); ++i) es.push_back({B(keys[i]), std::uint32_t(i + 1)});
    tb->build(es);
    for (std::size_t i = 0; i < keys.size(); ++i) ASSERT_TRUE(ta->insert(B(keys[i]), std::uint32_t(i + 1)));
    auto eb = entries(*tb), ea = entries(*ta);
    ASSERT_EQ(eb.size(), keys.size());
    EXPECT_EQ(eb, ea);
    // Ascending appends keep leaves full: about as small as a bulk build.
    f->flush();
    auto size = fs::file_size(path);
    // The bound is 2 * 50000 * 6 + 200000 = 800000 bytes for both tags together, measured after
    // flush has written them out.
    EXPECT_LT(size, 2 * 50000 * 6 + 200000u);
    Cursor c;
    // Seeking with the five-byte prefix "K0000" lands on the first key starting with it, K0000000,
    // which is record 1.
    ASSERT_TRUE(tb->seek(B("K0000"), 5, c));
    EXPECT_EQ(c.rec, 1u);
    ASSERT_TRUE(tb->seek(B("K0000004"), 8, c));  // between keys: the next one
    // K0000004 lies between K0000003, record 2, and K0000006, record 3.
    EXPECT_EQ(c.rec, 3u);
    // "L" sorts after every key starting with K, so seek finds nothing.
    EXPECT_FALSE(tb->seek(B("L"), 1, c));
    // seekLast gives the last key not above the value: K0000003, record 2, at position 2.
    ASSERT_TRUE(tb->seekLast(B("K0000004"), 8, c));
    EXPECT_EQ(c.rec, 2u);
    EXPECT_EQ(tb->position(c), 2u);
}

TEST(CdxWrite, IndependentReaderWalksTheTags) {
    // Skips when perl cannot load XBase::Index; the system call then returns nonzero.
    if (std::system("perl -MXBase::Index -e 1 2>/dev/null") != 0) GTEST_SKIP() << "XBase::Index not installed";
    TempDir dir;
    std::string path = dir.file("x.cdx");
    std::mt19937 rng(3);
    std::vector<std::string> codes;
    std::vector<double> nums;
    {
        auto f = File::create(path, false);
        Tag* tc = f->addTag(def("CODE", 10, ' '));
        Tag* tn = f->addTag(def("NUM", 8, 0));
        for (std::uint32_t r = 1; r <= 3000; ++r) {
            codes.push_back(codeKey(rng, 10));
            // Numbers are in quarters from -2500 to 2500.
            nums.push_back(double(int(rng() % 20001) - 10000) / 4);
            tc->insert(B(codes.back()), r);
            tn->insert(B(doubleKey(nums.back())), r);
        }
    }
    std::string script = dir.file("walk.pl");
    // The script opens one tag with the given key type and prints each record number in the order
    // the reader walks the tag, one per line.
    std::ofstream(script) << "use XBase::Index;\n"
                             "my ($file,$tag,$type)=@ARGV;\n"
                             "my $idx = new XBase::Index($file, 'tag'=>$tag, 'type'=>$type) or die XBase::Index->errstr;\n"
                             "$idx->prepare_select;\n"
                             "while (my ($key,$val)=$idx->fetch) { print \"$val\\n\"; }\n";
    auto walkWithPerl = [&](const char* tag, const char* type) {
        std::string out = dir.file(std::string(tag) + ".txt");
        // Output goes to a file in the temp directory and is read back as record numbers; a
        // failing run fails the expectation but still returns whatever was read.
        std::string cmd = "perl " + script + " " + path + " " + tag + " " + type + " > " + out;
        EXPECT_EQ(std::system(cmd.c_str()), 0);
        std::vector<std::uint32_t> v;
        std::ifstream in(out);
        std::uint32_t r;
        while (in >> r) v.push_back(r);
        return v;
    };
    // Expected orders are the record numbers stable-sorted by their key, so equal keys keep
    // ascending record order, matching key-then-record order. Codes compare as blank-padded
    // strings and numbers by value.
    std::vector<std::uint32_t> byCode(3000), byNum(3000);
    for (std::uint32_t i = 0; i < 3000; ++i) byCode[i] = byNum[i] = i + 1;
    std::stable_sort(byCode.begin(), byCode.end(), [&](auto a, auto b) { return codes[a - 1] < codes[b - 1]; });
    std::stable_sort(byNum.begin(), byNum.end(), [&](auto a, auto b) { return nums[a - 1] < nums[b - 1]; });
    EXPECT_EQ(walkWithPerl("CODE", "C"), byCode);
    EXPECT_EQ(walkWithPerl("NUM", "N"), byNum);
}

TEST(CdxWrite, TwoProcessesChangingOneFile) {
    TempDir dir;
    std::string path = dir.file("s.cdx");
    {
        auto f = File::create(path, true);
        // The file holds only the empty CODE tag when the two children start.
        f->addTag(def("CODE", 10, ' '));
    }
    auto child = [&](int who) {
        auto f = File::open(path, false, true);
        Tag* t = f->tag("CODE");
        for (int i = 0; i < 3000; ++i) {
            char b[16];
            // 7919 shares no factor with 3000, so (i * 7919) % 3000 visits each of 0..2999 once,
            // out of order; keys such as "P1-000000" have nine characters padded to ten.
            std::snprintf(b, sizeof b, "P%d-%06d", who, (i * 7919) % 3000);
            std::string k(b);
            k.resize(10, ' ');
            // Record numbers are 100001..103000 for child 1 and 200001..203000 for child 2, so the
            // children never touch the same entry.
            std::uint32_t rec = std::uint32_t(who * 100000 + i + 1);
            // _exit ends the forked child without returning into the test framework; the code
            // tells the parent which step failed: 3 for insert, 4 for remove.
            if (!t->insert(B(k), rec)) _exit(3);
            // Each entry with i divisible by 3 is removed right after it goes in, leaving 2000
            // entries per child.
            if (i % 3 == 0 && !t->remove(B(k), rec)) _exit(4);
        }
        _exit(0);
    };
    // child ends in _exit, so only the parent reaches the second fork, and the two children run at
    // the same time.
    const pid_t first = fork();
    if (first == 0) child(1);
    const pid_t second = fork();
    if (second == 0) child(2);
    int sa = 0, sb = 0;
    waitpid(first, &sa, 0);
    waitpid(second, &sb, 0);
    ASSERT_TRUE(WIFEXITED(sa) && WEXITSTATUS(sa) == 0);
    ASSERT_TRUE(WIFEXITED(sb) && WEXITSTATUS(sb) == 0);
    auto f = File::open(path, true, true);
    Tag* t = f->tag("CODE");
    t->verify();
    // The expected entries are rebuilt the same way, skipping the removed ones.
    Model expect;
    for (int who = 1; who <= 2; ++who)
        for (int i = 0; i < 3000; ++i) {
            if (i % 3 == 0) continue;
            char b[16];
            std::snprintf(b, sizeof b, "P%d-%06d", who, (i * 7919) % 3000);
            std::string k(b);
            k.resize(10, ' ');
            expect.emplace(k, std::uint32_t(who * 100000 + i + 1));
        }
    EXPECT_EQ(entries(*t), asVector(expect));
}

TEST(CdxWrite, ReadersNeverSeeAHalfWrittenTree) {
    TempDir dir;
    std::string path = dir.file("r.cdx");
    {
        auto f = File::create(path, true);
        Tag* t = f->addTag(def("CODE", 10, ' '));
        for (std::uint32_t r = 1; r <= 2000; ++r) {
            char b[16];
            // Keys are "K" plus five digits of (r * 7919) % 20011, blank-padded. None is removed
            // later, so a reader must always find at least these 2000 entries.
            std::snprintf(b, sizeof b, "K%05u", (r * 7919) % 20011);
            std::string k(b);
            k.resize(10, ' ');
            t->insert(B(k), r);
        }
    }
    pid_t writer = fork();
    if (writer == 0) {
        auto f = File::open(path, false, true);
        Tag* t = f->tag("CODE");
        std::mt19937 rng(9);
        for (int i = 0; i < 4000; ++i) {
            char b[16];
            // Every "W" key sorts after every K key. Even i are kept and odd i are removed right
            // after insertion, so the writer leaves 2000 more entries.
            std::snprintf(b, sizeof b, "W%05u", unsigned(rng() % 100000));
            std::string k(b);
            k.resize(10, ' ');
            // Records 3000..6999 are distinct from the first 2000.
            std::uint32_t rec = 3000 + std::uint32_t(i);
            if (!t->insert(B(k), rec)) _exit(3);
            if (i % 2 && !t->remove(B(k), rec)) _exit(4);
        }
        _exit(0);
    }
    pid_t reader = fork();
    if (reader == 0) {
        try {
            auto f = File::open(path, true, true);
            Tag* t = f->tag("CODE");
            // The reader makes 200 full walks while the writer runs. A walk shorter than 2000
            // (exit 5) or a count below 2000 (exit 6) means entries went missing; an Error thrown
            // by the file layer is printed and gives exit 7.
            for (int pass = 0; pass < 200; ++pass) {
                // Each walk step is checked by the file layer: keys must ascend.
                Cursor c;
                std::uint64_t n = 0;
                for (bool ok = t->first(c); ok; ok = t->next(c)) ++n;
                if (n < 2000) _exit(5);
                if (t->count() < 2000) _exit(6);
            }
        } catch (const Error& e) {
            std::fprintf(stderr, "reader: %s\n", e.what());
            _exit(7);
        }
        _exit(0);
    }
    int sw = 0, sr = 0;
    waitpid(writer, &sw, 0);
    waitpid(reader, &sr, 0);
    ASSERT_TRUE(WIFEXITED(sw));
    ASSERT_TRUE(WIFEXITED(sr));
    EXPECT_EQ(WEXITSTATUS(sw), 0);
    EXPECT_EQ(WEXITSTATUS(sr), 0);
    auto f = File::open(path, true, true);
    Tag* t = f->tag("CODE");
    t->verify();
    // The total is the 2000 initial entries plus the 2000 the writer kept.
    EXPECT_EQ(t->count(), 4000u);
}

namespace {

// Copies a fixture and patches bytes in it.
std::string damaged(const TempDir& dir, const std::string& fixture, std::uint32_t off, std::vector<std::uint8_t> bytes) {
    // A counter gives each copy its own name (d1clients.cdx, d2clients.cdx and so on), so no two
    // cases share a file.
    static int serial = 0;
    std::string path = dir.file("d" + std::to_string(++serial) + fixture);
    fs::copy_file(cdxFixtureDir() + fixture, path);
    // copy_file carries over the fixture's permissions; setting owner read and write lets the copy
    // be opened for writing below.
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write);
    // Opening for both input and output makes the patch overwrite bytes in place and leaves the
    // file's length as it was.
    std::fstream io(path, std::ios::in | std::ios::out | std::ios::binary);
    io.seekp(off);
    io.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return path;
}

std::string errorOf(const std::string& path, const char* tag) {
    try {
        // The tag is walked forward, walked back and counted, so damage anywhere on those paths is
        // met. The result is the error text, "no tag" when the tag is missing, or an empty string
        // when nothing was thrown.
        auto f = File::open(path, true, false);
        Tag* t = f->tag(tag);
        if (!t) return "no tag";
        t->setFill(' ');
        Cursor c;
        for (bool ok = t->first(c); ok; ok = t->next(c)) {
        }
        for (bool ok = t->last(c); ok; ok = t->prev(c)) {
        }
        t->count();
    } catch (const Error& e) {
        return e.what();
    }
    return "";
}

}  // namespace

TEST(CdxWrite, DamagedFilesGiveClearErrors) {
    TempDir dir;
    // clients.cdx: tag NAME has its header at 0x400; find its first leaf
    // and the third one along the sibling chain.
    std::ifstream in(cdxFixtureDir() + "clients.cdx", std::ios::binary);
    // Reads the 512-byte page at a byte offset of the undamaged fixture.
    auto page = [&](std::uint32_t off) {
        std::vector<std::uint8_t> p(512);
        in.seekg(off);
        in.read(reinterpret_cast<char*>(p.data()), 512);
        return p;
    };
    auto le32 = [](const std::uint8_t* p) { return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) | (std::uint32_t(p[3]) << 24); };
    // The tag header's first four bytes, little-endian, give the root node's offset.
    std::uint32_t off = le32(page(0x400).data());
    // NAME keys are taken to be 40 bytes long.
    const std::uint32_t kl = 40;
    // The loop descends until the attribute byte has bit 2. An interior node's first entry starts
    // at byte 12: the key, four more bytes, then the child's offset, big-endian, at 12 + 40 + 4 =
    // 56.
    for (auto p = page(off); !(p[0] & 2); p = page(off)) {
        const std::uint8_t* e = p.data() + 12 + kl + 4;
        off = (std::uint32_t(e[0]) << 24) | (std::uint32_t(e[1]) << 16) | (std::uint32_t(e[2]) << 8) | e[3];
    }
    std::uint32_t leaf1 = off;
    // Bytes 8 to 11 of a leaf hold the next leaf's offset, little-endian; following that link
    // twice from the first leaf gives the third.
    std::uint32_t leaf3 = le32(page(le32(page(leaf1).data() + 8)).data() + 8);
    // The third leaf's attribute byte must be exactly 2 before it is patched.
    ASSERT_EQ(page(leaf3)[0], 2);
    struct Case {
        const char* what;
        std::uint32_t off;
        std::vector<std::uint8_t> bytes;
        const char* expect;
    } cases[] = {
        {"bad node attributes", leaf3, {0x07, 0x00}, "bad node"},
        {"key count past the node", leaf3 + 2, {0xF0, 0x00}, "bad node"},
        {"key length in the tag header", 0x400 + 12, {0x00, 0x00}, "wrong key length"},
        {"key length too long", 0x400 + 12, {0x2C, 0x01}, "wrong key length"},
        {"duplicate+trailing past the key", leaf1 + 24, {0xFF, 0xFF, 0xFF, 0xFF}, ""},
        {"sibling chain loops back", leaf3 + 8, {std::uint8_t(leaf1), std::uint8_t(leaf1 >> 8), std::uint8_t(leaf1 >> 16), 0}, "loop in node chain"},
        {"root outside the file", 0x400, {0x00, 0x00, 0x00, 0x7F}, "outside the file"},
    };
    // Each case damages a fresh copy: attributes 0x0007; a key count of 240; a key length of 0 or
    // of 300 (0x012C little-endian); four 0xFF bytes 24 bytes into the first leaf; the third
    // leaf's next link pointed back at the first leaf; and the root moved to 0x7F000000.
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string err = errorOf(damaged(dir, "clients.cdx", c.off, c.bytes), "NAME");
        // The error must exist, name the file and contain the case's phrase. An empty phrase is
        // found in every string, so that case asks only for an error naming the file.
        EXPECT_NE(err, "");
        EXPECT_NE(err.find("clients.cdx"), std::string::npos) << err;
        EXPECT_NE(err.find(c.expect), std::string::npos) << err;
    }
    // The undamaged fixture reads through without error, so the errors above come from the
    // patches.
    EXPECT_EQ(errorOf(cdxFixtureDir() + "clients.cdx", "NAME"), "");
}

// Leaves keep of each key only what the previous key does not share and
// what is not trailing fill, found a word at a time: keys that differ at
// every place, with every length of fill, of lengths around a word's, come
// back whole, and fill bytes inside a key are kept.
TEST(CdxWrite, KeysOfEveryShapeComeBackWhole) {
    TempDir dir;
    for (unsigned kl : {1u, 5u, 8u, 9u, 16u, 17u, 24u}) {
        for (std::uint8_t fill : {std::uint8_t(' '), std::uint8_t(0)}) {
            SCOPED_TRACE("key length " + std::to_string(kl) + ", fill " + std::to_string(fill));
            Model model;
            std::uint32_t r = 0;
            // For every place a key differs from a base key, and every length
            // of fill after it (fill bytes before the fill stay).
            for (unsigned at = 0; at < kl; ++at)
                for (unsigned trail = 0; trail + at < kl; ++trail)
                    // Each differs from 'm' first at another bit of the byte.
                    for (char c : {'l', 'o', 'i', 'e', '}', 'M'}) {
                        // For kl 5, at 2, trail 1, c 'l' and blank fill, "mmmmm" becomes "mmlmm",
                        // then "m lmm", then "m lm ". Because trail + at < kl, the trailing fill
                        // never covers the changed byte.
                        std::string k(kl, 'm');
                        k[at] = c;
                        if (at > 0) k[at - 1] = char(fill);
                        for (unsigned i = kl - trail; i < kl; ++i) k[i] = char(fill);
                        model.emplace(k, ++r);
                    }
            // Every byte of this key is trailing fill.
            model.emplace(std::string(kl, char(fill)), ++r);
            const std::string path = dir.file("k" + std::to_string(kl) + "_" + std::to_string(fill) + ".cdx");
            {
                auto f = File::create(path, false);
                Tag* t = f->addTag(def("K", kl, fill));
                // Keys go in in model order, so each one follows the key it is compared with in
                // its leaf.
                for (const auto& [k, rec] : model) ASSERT_TRUE(t->insert(B(k), rec));
            }
            auto f = File::open(path, true, false);
            Tag* t = f->tag("K");
            // The fill is given again so the keys come back padded to full length.
            t->setFill(fill);
            EXPECT_EQ(entries(*t), asVector(model));
            t->verify();
        }
    }
}

// A key's leading bytes are never shared with the previous key's trailing
// fill: independent readers would restore them as zeros, not blanks.
TEST(CdxWrite, SharedBytesStopAtThePreviousKeysFill) {
    if (std::system("perl -MXBase::Index -e 1 2>/dev/null") != 0) GTEST_SKIP() << "XBase::Index not installed";
    TempDir dir;
    std::string path = dir.file("x.cdx");
    // The second key follows a key that is all fill and starts with two blanks; the third shares
    // its head with the second.
    const std::vector<std::string> keys = {"        ", "  AB    ", "  AC    ", "B       "};
    {
        auto f = File::create(path, false);
        Tag* t = f->addTag(def("CODE", 8, ' '));
        for (std::uint32_t r = 1; r <= keys.size(); ++r) t->insert(B(keys[r - 1]), r);
    }
    std::string script = dir.file("keys.pl"), out = dir.file("keys.txt");
    std::ofstream(script) << "use XBase::Index;\n"
                             "my $idx = new XBase::Index($ARGV[0], 'tag'=>'CODE', 'type'=>'C') or die XBase::Index->errstr;\n"
                             "$idx->prepare_select;\n"
                             "while (my ($key,$val)=$idx->fetch) { $key =~ s/\\x00/0/g; print \"$val [$key]\\n\"; }\n";
    ASSERT_EQ(std::system(("perl " + script + " " + path + " > " + out).c_str()), 0);
    // The reader drops trailing blanks and shows zero bytes as 0.
    std::ifstream in(out);
    std::vector<std::string> got;
    for (std::string line; std::getline(in, line);) got.push_back(line);
    // The second key shows its two leading blanks, not "00": they were written out rather than
    // taken over from the blank first key.
    EXPECT_EQ(got, (std::vector<std::string>{"1 []", "2 [  AB]", "3 [  AC]", "4 [B]"}));
}

// Alone with a file, entries wait and go in together in key order at the
// tag's next use or the flush. Reads between batches, removals, an entry
// added twice, leaves changed again after a flush and keys long enough that
// two hardly fit a leaf all answer as a model of the entries does, before
// and after reopening; a batch in random order packs leaves about as full
// as a bulk build does.
namespace {

// The bulk change of waiting entries writes the new leaves it is done with
// in batches of `held` pages (0: as many as it holds by default).
void waitingEntriesMatchAModel(unsigned held) {
    // setHeldLimit returns the limit it replaces; with held 0 nothing is changed and nothing is
    // restored.
    const unsigned before = held ? File::setHeldLimit(held) : 0;
    // The destructor restores the old limit even when an ASSERT returns early from this function,
    // so a failure here does not leave the small limit set for later tests.
    struct Restore {
        unsigned limit;
        ~Restore() {
            if (limit) File::setHeldLimit(limit);
        }
    } restore{before};
    TempDir dir;
    const std::string path = dir.file("w.cdx");
    std::mt19937 rng(11);
    Model code, longKeys, num;
    auto longKey = [&](std::uint32_t r) {
        // Long shared heads and distinct tails: little compression.
        std::string s(200, ' ');
        // The head is 150 'A's when r % 3 == 0, 'B's for 1 and 'C's for 2.
        for (unsigned i = 0; i < 150; ++i) s[i] = char('A' + (r % 3));
        // Ten digits go at bytes 150-159. The terminating zero snprintf writes at byte 160 is then
        // overwritten with 'x', leaving bytes 161-199 blank.
        std::snprintf(&s[150], 12, "%010u", unsigned(rng()));
        s[160] = 'x';
        return s;
    };
    // Each vector starts with one unused slot so that index r matches record r. add must therefore
    // be called with r one past the last record added, as ++r does below.
    std::vector<std::string> codeOf(1), numOf(1), longOf(1);
    auto add = [&](Tag* tc, Tag* tl, Tag* tn, std::uint32_t r) {
        codeOf.push_back(codeKey(rng, 12));
        numOf.push_back(doubleKey(double(int(rng() % 4001) - 2000) / 8));
        longOf.push_back(longKey(r));
        ASSERT_TRUE(tc->insert(B(codeOf[r]), r));
        ASSERT_TRUE(tn->insert(B(numOf[r]), r));
        ASSERT_TRUE(tl->insert(B(longOf[r]), r));
        code.emplace(codeOf[r], r);
        num.emplace(numOf[r], r);
        longKeys.emplace(longOf[r], r);
    };
    std::uint32_t r = 0;
    {
        auto f = File::create(path, false);
        Tag* tc = f->addTag(def("CODE", 12, ' '));
        Tag* tl = f->addTag(def("LONG", 200, ' '));
        Tag* tn = f->addTag(def("NUM", 8, 0));
        // Six batches of 3000 records each, so r ends at 18000.
        for (int batch = 0; batch < 6; ++batch) {
            SCOPED_TRACE("batch " + std::to_string(batch));
            for (int i = 0; i < 3000; ++i) add(tc, tl, tn, ++r);
            // An entry already there goes in once.
            ASSERT_TRUE(tc->insert(B(codeOf[r / 2]), r / 2));
            if (batch == 2) f->flush();  // the next batches change leaves already written
            // A read in between takes every waiting entry in first.
            Cursor c;
            // CODE never loses keys here, so record r/3's key is present; lower_bound finds its
            // first entry, where seek must land and whose 1-based ordinal position must give.
            const auto probe = code.lower_bound({codeOf[r / 3], 0});
            ASSERT_TRUE(tc->seek(B(probe->first), 12, c));
            EXPECT_EQ(c.rec, probe->second);
            EXPECT_EQ(tc->position(c), std::uint64_t(std::distance(code.begin(), probe)) + 1);
            EXPECT_EQ(tn->count(), num.size());
            // Each batch starts at 1 + batch and steps by 97, so each batch reaches different
            // records. Every NUM key is changed at most once, to the key of its own record number.
            for (std::uint32_t k = 1 + batch; k <= r; k += 97) {
                ASSERT_TRUE(tn->remove(B(numOf[k]), k));
                num.erase({numOf[k], k});
                numOf[k] = doubleKey(double(k));
                ASSERT_TRUE(tn->insert(B(numOf[k]), k));
                num.emplace(numOf[k], k);
            }
        }
        EXPECT_EQ(entries(*tc), asVector(code));
        EXPECT_EQ(entries(*tl), asVector(longKeys));
        tn->setFill(0);
        EXPECT_EQ(entries(*tn), asVector(num));
        for (Tag* t : {tc, tl, tn}) t->verify();
    }
    auto f = File::open(path, false, false);
    ASSERT_EQ(f->tags().size(), 3u);
    Tag* tc = f->tag("CODE");
    Tag* tl = f->tag("LONG");
    Tag* tn = f->tag("NUM");
    tn->setFill(0);
    EXPECT_EQ(entries(*tc), asVector(code));
    EXPECT_EQ(entries(*tl), asVector(longKeys));
    EXPECT_EQ(entries(*tn), asVector(num));
    for (Tag* t : {tc, tl, tn}) t->verify();

    // One batch of 40,000 keys in random order against a bulk build of them.
    const std::string packed = dir.file("p.cdx"), built = dir.file("b.cdx");
    std::vector<std::string> keys;
    // Values below 1000000 can repeat among 40000 draws; record numbers keep the entries distinct.
    for (int i = 0; i < 40000; ++i) keys.push_back(doubleKey(double(rng() % 1000000)));
    {
        auto p = File::create(packed, false);
        Tag* t = p->addTag(def("NUM", 8, 0));
        for (std::uint32_t i = 0; i < keys.size(); ++i) ASSERT_TRUE(t->insert(B(keys[i]), i + 1));
        // Entries that wait twice, far apart, go in once.
        for (std::uint32_t i = 0; i < keys.size(); i += 7) ASSERT_TRUE(t->insert(B(keys[i]), i + 1));
    }
    {
        std::vector<std::pair<std::string, std::uint32_t>> sorted;
        for (std::uint32_t i = 0; i < keys.size(); ++i) sorted.emplace_back(keys[i], i + 1);
        // Entries are sorted by key bytes and then by record number, the order build is given.
        std::sort(sorted.begin(), sorted.end());
        std::vector<Entry> es;
        for (auto& e : sorted) es.push_back({B(e.first), e.second});
        auto b = File::create(built, false);
        Tag* t = b->addTag(def("NUM", 8, 0));
        t->build(es);
    }
    // The packed file may be at most 10% larger than the bulk build, computed as built * 11 / 10
    // in whole bytes.
    EXPECT_LT(fs::file_size(packed), fs::file_size(built) * 11 / 10);
    auto p = File::open(packed, true, false);
    Tag* t = p->tag("NUM");
    t->setFill(0);
    t->verify();
    // The count equals 40000, so the entries inserted twice went in only once.
    EXPECT_EQ(t->count(), keys.size());
    auto b = File::open(built, true, false);
    Tag* bt = b->tag("NUM");
    bt->setFill(0);
    EXPECT_EQ(entries(*t), entries(*bt));

}

}  // namespace

// With held 0, the default batch size is kept.
TEST(CdxWrite, WaitingEntriesGoInInKeyOrderAndMatchAModel) { waitingEntriesMatchAModel(0); }

// Written a few pages at a time, the leaves a change is done with are read
// again, split again and relinked as the change goes on.
TEST(CdxWrite, WaitingEntriesMatchAModelWithTheirNewLeavesWrittenAsTheyGo) { waitingEntriesMatchAModel(3); }

// Few keys, each on tens of thousands of records whose numbers take three
// bytes and come in no order: equal keys go in by record number.
TEST(CdxWrite, WaitingEntriesOfFewKeysGoInByRecordNumber) {
    // Key length 2 cuts "OTHER" and "OTHER  x" to the same "OT", so that pass holds two keys while
    // the pass at 12 holds three.
    for (unsigned kl : {2u, 12u}) {
        SCOPED_TRACE("key length " + std::to_string(kl));
        TempDir dir;
        const std::string path = dir.file("f.cdx");
        std::mt19937 rng(5);
        std::vector<std::uint32_t> recs;
        // Every fifth record gets 0x1000000 added: r = 5 gives 15 + 16777216 = 16777231, which
        // needs more than 24 bits. The shuffle then sends records in no order.
        for (std::uint32_t r = 1; r <= 70000; ++r) recs.push_back(r * 3 + (r % 5 == 0 ? 0x1000000u : 0));
        std::shuffle(recs.begin(), recs.end(), rng);
        Model model;
        {
            auto f = File::create(path, false);
            Tag* t = f->addTag(def("FEW", kl, ' '));
            for (std::uint32_t r : recs) {
                // r * 3 is divisible by 3 and 16777216 leaves remainder 1, so exactly the records
                // without the addition take "SAME". Of the others, 16777231 leaves 2 mod 7 and
                // takes "OTHER".
                std::string key = r % 3 == 0 ? "SAME" : (r % 7 == 0 ? "OTHER  x" : "OTHER");
                key.resize(kl, ' ');
                ASSERT_TRUE(t->insert(B(key), r));
                // The model orders equal keys by record number, which is the order the reopened
                // tag must give.
                model.emplace(key, r);
            }
        }
        auto f = File::open(path, true, false);
        f->tag("FEW")->verify();
        EXPECT_EQ(entries(*f->tag("FEW")), asVector(model));
    }
}
