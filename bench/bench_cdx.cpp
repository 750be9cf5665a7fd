// Compound index figures of the index files alone, on the shared
// big.dbf/big.cdx (when present) and on a table of the same size and content
// written here: random seeks on CODE, a full walk in CODE order, appends with
// three tags kept, and building three tags from scratch. The same work
// through a work area, side by side with the peer engine, is bench_data_peer.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "figure.h"
#include "fixtures.h"
#include "scratch_dir.h"
#include "runtime/core/date.h"
#include "runtime/data/cdx_file.h"
#include "runtime/data/cdx_key.h"
#include "runtime/data/workarea.h"

using namespace rt::cdx;
namespace fs = std::filesystem;

namespace {

// Keys of n records laid end to end: record r (counting from 0) starts at byte r * 10 in code and
// at r * 8 in amount and day. amount and day hold encodeDouble output.
struct Table {
    std::uint32_t n = 0;
    std::vector<char> code;            // 10 bytes per record
    std::vector<std::uint8_t> amount;  // 8-byte keys
    std::vector<std::uint8_t> day;     // 8-byte keys
};

std::string sharedDir() {
    return qrfbench::sharedFixtures() + "/peer/";
}

const std::string& workDir() { return qrfbench::scratchDir(); }

// Reads CODE, AMOUNT and DAY of a table laid out as big.dbf and turns them into keys.
bool loadTable(const std::string& path, Table& t) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::vector<char> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The table header is 32 bytes. Bytes 4..7 hold the record count, 8..9 the header length and
    // 10..11 the record length, all low byte first. For 200,000 records of 39 bytes after a
    // 161-byte header, the file must hold at least 7,800,161 bytes.
    if (data.size() < 32) return false;
    auto u = [&](std::size_t o) { return std::uint8_t(data[o]); };
    t.n = u(4) | (u(5) << 8) | (u(6) << 16) | (std::uint32_t(u(7)) << 24);
    std::size_t hdr = u(8) | (u(9) << 8), len = u(10) | (u(11) << 8);
    if (data.size() < hdr + t.n * len) return false;
    t.code.resize(std::size_t(t.n) * 10);
    t.amount.resize(std::size_t(t.n) * 8);
    t.day.resize(std::size_t(t.n) * 8);
    for (std::uint32_t r = 0; r < t.n; ++r) {
        const char* rec = data.data() + hdr + std::size_t(r) * len;
        // Byte 0 of each record is the deletion flag. CODE is bytes 1..10 and AMOUNT is 14
        // characters from byte 11, copied with a terminator so strtod stops there. DAY is 8
        // characters from byte 25, turned into a day number and then encoded.
        std::memcpy(&t.code[std::size_t(r) * 10], rec + 1, 10);
        char num[15];
        std::memcpy(num, rec + 11, 14);
        num[14] = 0;
        encodeDouble(std::strtod(num, nullptr), &t.amount[std::size_t(r) * 8]);
        std::int32_t jd = rt::storageToDate(std::string_view(rec + 25, 8));
        encodeDouble(jd, &t.day[std::size_t(r) * 8]);
    }
    return true;
}

// Writes a classic table with the content big.dbf describes.
std::string writeOwnTable() {
    std::string path = workDir() + "/own.dbf";
    // An own.dbf left from an earlier run is reused as it is, so a change to the content below
    // needs the file removed first.
    if (fs::exists(path)) return path;
    const std::uint32_t n = 200000;
    // 39 bytes = 1 flag + 10 CODE + 14 AMOUNT + 8 DAY + 6 QTY. 161 bytes = a 32-byte header, four
    // 32-byte field descriptors and the 0x0D terminator at byte 160.
    const std::size_t len = 39, hdr = 161;
    // Spaces fill every record byte not written below: the deletion flag, the padding after short
    // codes and blank dates. The extra byte at the end takes 0x1A.
    std::vector<char> out(hdr + n * len + 1, ' ');
    std::memset(out.data(), 0, hdr);
    out[0] = 3;
    out[1] = 26; out[2] = 12; out[3] = 14;
    out[4] = char(n & 0xFF); out[5] = char((n >> 8) & 0xFF); out[6] = char((n >> 16) & 0xFF);
    out[8] = char(hdr & 0xFF); out[9] = char(hdr >> 8);
    out[10] = char(len);
    out[28] = 1;
    // off is each field's offset within a record; it is stored in descriptor byte 12, the length
    // in byte 16 and the decimals in byte 17.
    struct F { const char* name; char type; int len, dec, off; } fields[] = {
        {"CODE", 'C', 10, 0, 1}, {"AMOUNT", 'N', 14, 2, 11}, {"DAY", 'D', 8, 0, 25}, {"QTY", 'N', 6, 0, 33}};
    for (int i = 0; i < 4; ++i) {
        char* d = out.data() + 32 + 32 * i;
        std::strncpy(d, fields[i].name, 11);
        d[11] = fields[i].type;
        d[12] = char(fields[i].off);
        d[16] = char(fields[i].len);
        d[17] = char(fields[i].dec);
    }
    out[32 + 32 * 4] = 0x0D;
    std::uint32_t x = 20261214;
    auto lcg = [&] { return x = x * 1664525u + 1013904223u; };
    for (std::uint32_t r = 1; r <= n; ++r) {
        char* rec = out.data() + hdr + (r - 1) * len;
        // p runs below 26 * 26 * 1000000. Its first letter comes from p / 26000000, its second
        // from (p / 1000000) % 26, and its six digits from p % 1000000. For r=1, p=626448106,
        // which gives "YC448106", then "X" because r % 3 == 1. Codes are 8, 9 or 10 characters
        // long.
        std::uint64_t p = (std::uint64_t(r) * 626435761u + 12345) % 676000000u;
        char code[16];
        std::snprintf(code, sizeof code, "%c%c%06u%s", char('A' + p / 26000000), char('A' + (p / 1000000) % 26),
                      unsigned(p % 1000000), r % 3 == 0 ? "" : (r % 3 == 1 ? "X" : "YZ"));
        std::memcpy(rec + 1, code, std::strlen(code));
        // lcg() % 2000000001 lies in 0..2000000000, so the amount ranges from -10000000.00 to
        // 10000000.00.
        double amount = double(std::int64_t(lcg() % 2000000001u) - 1000000000) / 100;
        char num[32];
        std::snprintf(num, sizeof num, "%14.2f", amount);
        std::memcpy(rec + 11, num, 14);
        // Every 1000th record keeps a blank DAY. The rest get a day from 0 to 12783 days after
        // 1990-01-01.
        if (r % 1000 != 0) {
            std::string d = rt::dateToStorage(rt::julianDay(1990, 1, 1) + std::int32_t(lcg() % 12784));
            std::memcpy(rec + 25, d.data(), 8);
        }
        std::snprintf(num, sizeof num, "%6d", int(lcg() % 20000) - 1000);
        std::memcpy(rec + 33, num, 6);
    }
    out.back() = 0x1A;
    std::ofstream(path, std::ios::binary).write(out.data(), std::streamsize(out.size()));
    return path;
}

// Each table is loaded at most once. The state is 0 before the first try, 1 once loaded and -1
// once the load has failed; a failed load is not retried and gives nullptr.
const Table* table(bool own) {
    static Table big, mine;
    static int bigState = 0, mineState = 0;
    if (own) {
        if (!mineState) mineState = loadTable(writeOwnTable(), mine) ? 1 : -1;
        return mineState > 0 ? &mine : nullptr;
    }
    if (!bigState) bigState = loadTable(sharedDir() + "big.dbf", big) ? 1 : -1;
    return bigState > 0 ? &big : nullptr;
}

double seconds(std::chrono::steady_clock::time_point a) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - a).count();
}

// The tag's name is also its key expression; fill is the byte that pads keys.
TagDef def(const char* name, unsigned kl, std::uint8_t fill) {
    TagDef d;
    d.name = name;
    d.keyExpr = name;
    d.keyLen = kl;
    d.fill = fill;
    return d;
}

// Builds the three tags of a table from scratch into a new file.
double buildThree(const Table& t, const std::string& path) {
    auto t0 = std::chrono::steady_clock::now();
    auto f = File::create(path, false);
    struct Src { const char* name; const std::uint8_t* keys; unsigned kl; std::uint8_t fill; } src[] = {
        {"AMOUNT", t.amount.data(), 8, 0},
        {"CODE", reinterpret_cast<const std::uint8_t*>(t.code.data()), 10, ' '},
        {"DAY", t.day.data(), 8, 0}};
    // Each tag gets its entries in ascending key-byte order, ties in ascending record order,
    // before build.
    std::vector<Entry> es(t.n);
    for (auto& s : src) {
        Tag* tag = f->addTag(def(s.name, s.kl, s.fill));
        for (std::uint32_t r = 0; r < t.n; ++r) es[r] = {s.keys + std::size_t(r) * s.kl, r + 1};
        const unsigned kl = s.kl;
        // Packing the 8 key bytes high byte first gives integers that order the same way memcmp
        // orders the bytes. The sort then moves 16-byte structs and compares whole numbers, and es
        // is pointed back at each sorted record's key.
        if (kl == 8) {
            // Fixed 8-byte keys compare as big-endian integers.
            struct K { std::uint64_t k; std::uint32_t r; };
            std::vector<K> ks(t.n);
            for (std::uint32_t r = 0; r < t.n; ++r) {
                std::uint64_t v = 0;
                for (int b = 0; b < 8; ++b) v = (v << 8) | s.keys[std::size_t(r) * 8 + b];
                ks[r] = {v, r + 1};
            }
            std::sort(ks.begin(), ks.end(), [](const K& a, const K& b) { return a.k != b.k ? a.k < b.k : a.r < b.r; });
            for (std::uint32_t i = 0; i < t.n; ++i) es[i] = {s.keys + std::size_t(ks[i].r - 1) * 8, ks[i].r};
        } else {
            std::sort(es.begin(), es.end(), [kl](const Entry& a, const Entry& b) {
                int c = std::memcmp(a.key, b.key, kl);
                return c ? c < 0 : a.rec < b.rec;
            });
        }
        tag->build(es);
    }
    f->flush();
    // Closing the file is part of the timed span.
    f.reset();
    return seconds(t0);
}

std::string cdxFor(bool own) {
    if (!own) return sharedDir() + "big.cdx";
    std::string p = workDir() + "/own.cdx";
    // own.cdx is built once and reused by later benchmarks and runs while the file exists.
    if (!fs::exists(p)) buildThree(*table(true), p);
    return p;
}

void seekBench(benchmark::State& state, bool own) {
    const Table* t = table(own);
    if (!t) { state.SkipWithError("big.dbf not present"); return; }
    auto f = File::open(cdxFor(own), true, false);
    Tag* tag = f->tag("CODE");
    // 100,000 keys are drawn with a fixed seed from record numbers 1..200000, using the
    // generator's bits above the lowest 8. Every run seeks the same keys.
    std::vector<const std::uint8_t*> keys(100000);
    std::uint32_t x = 12345;
    for (auto& k : keys) {
        x = x * 1664525u + 1013904223u;
        std::uint32_t r = 1 + (x >> 8) % 200000;
        k = reinterpret_cast<const std::uint8_t*>(&t->code[std::size_t(r - 1) * 10]);
    }
    Cursor c;
    std::uint64_t found = 0;
    double best = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        // A seek counts only when it succeeds and the cursor's key equals all 10 sought bytes.
        for (auto k : keys) found += tag->seek(k, 10, c) && std::memcmp(c.key.data(), k, 10) == 0;
        // The best rate over the iterations is kept, not their mean.
        best = std::max(best, double(keys.size()) / seconds(t0));
    }
    // found adds up over all iterations, so it is checked against keys × iterations.
    if (found != keys.size() * state.iterations()) state.SkipWithError("a seek missed");
    const std::string name = own ? "cdx_seek_code_own" : "cdx_seek_code_big";
    state.counters[name + ":seeks/s"] = best;
    qrfbench::work(state, name, double(keys.size()), "seeks");
}

void walkBench(benchmark::State& state, bool own) {
    if (!table(own)) { state.SkipWithError("big.dbf not present"); return; }
    auto f = File::open(cdxFor(own), true, false);
    Tag* tag = f->tag("CODE");
    double best = 0;
    std::uint64_t n = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        Cursor c;
        n = 0;
        for (bool ok = tag->first(c); ok; ok = tag->next(c)) ++n;
        best = std::max(best, double(n) / seconds(t0));
    }
    // n is the count from the last walk; every walk must visit all 200,000 keys.
    if (n != 200000) state.SkipWithError("walk count differs");
    const std::string name = own ? "cdx_walk_code_own" : "cdx_walk_code_big";
    state.counters[name + ":rec/s"] = best;
    qrfbench::work(state, name, double(n), "rec");
}

void appendBench(benchmark::State& state, bool own) {
    const Table* t = table(own);
    if (!t) { state.SkipWithError("big.dbf not present"); return; }
    double best = 0;
    for (auto _ : state) {
        std::string p = workDir() + "/append.cdx";
        // Timing covers creating the file, inserting each record into all three tags in record
        // order, the flush and the close at the end of the block. Removing the file is counted
        // too, since it falls before the next turn's start.
        auto t0 = std::chrono::steady_clock::now();
        {
            auto f = File::create(p, false);
            Tag* ta = f->addTag(def("AMOUNT", 8, 0));
            Tag* tc = f->addTag(def("CODE", 10, ' '));
            Tag* td = f->addTag(def("DAY", 8, 0));
            for (std::uint32_t r = 0; r < t->n; ++r) {
                ta->insert(&t->amount[std::size_t(r) * 8], r + 1);
                tc->insert(reinterpret_cast<const std::uint8_t*>(&t->code[std::size_t(r) * 10]), r + 1);
                td->insert(&t->day[std::size_t(r) * 8], r + 1);
            }
            f->flush();
        }
        best = std::max(best, double(t->n) / seconds(t0));
        fs::remove(p);
    }
    const std::string name = own ? "cdx_append3_own" : "cdx_append3_big";
    state.counters[name + ":rec/s"] = best;
    qrfbench::work(state, name, double(t->n), "rec");
}

// The order of a tag as the other engine's hash over its record numbers.
std::uint32_t orderHash(const std::string& path, const char* tag, std::uint8_t fill) {
    auto f = File::open(path, true, false);
    Tag* t = f->tag(tag);
    // The fill byte is set before the walk, which visits the records in the tag's order.
    t->setFill(fill);
    // 32-bit FNV-1a over each record number's four bytes, low byte first, in the order the tag
    // visits them. Two tags that order the records alike give the same hash.
    std::uint32_t h = 0x811C9DC5u;
    Cursor c;
    for (bool ok = t->first(c); ok; ok = t->next(c))
        for (int i = 0; i < 4; ++i) h = (h ^ ((c.rec >> (8 * i)) & 0xFF)) * 0x01000193u;
    return h;
}

void buildBench(benchmark::State& state, bool own) {
    const Table* t = table(own);
    if (!t) { state.SkipWithError("big.dbf not present"); return; }
    // Starting at 1e9 seconds, best becomes the shortest build over the iterations.
    double best = 1e9;
    for (auto _ : state) {
        std::string p = workDir() + "/build.cdx";
        best = std::min(best, buildThree(*t, p));
        // The tags built here order the records as the other engine's do.
        if (orderHash(p, "AMOUNT", 0) != 0x0A3BB6E1u || orderHash(p, "CODE", ' ') != 0xAA5A650Du ||
            orderHash(p, "DAY", 0) != 0x7384701Du)
            state.SkipWithError("built order differs from the other engine's");
        fs::remove(p);
    }
    const std::string name = own ? "cdx_build3_own" : "cdx_build3_big";
    state.counters[name + ":s"] = best;
    qrfbench::work(state, name, double(t->n), "rec");
}

}  // namespace

// Fixed iteration counts: three for seek, walk and build, two for append, since each build or
// append covers all 200,000 records.
BENCHMARK_CAPTURE(seekBench, big, false)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(seekBench, own, true)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(walkBench, big, false)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(walkBench, own, true)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(appendBench, big, false)->Iterations(2)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(appendBench, own, true)->Iterations(2)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(buildBench, big, false)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(buildBench, own, true)->Iterations(3)->Unit(benchmark::kMillisecond);
