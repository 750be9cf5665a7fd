// dBase memo files (.dbt), damaged at will, under a table of four records:
// every memo read, then memos of several sizes and forms written over them.
// Beside the sanitizers this target checks what a damaged memo file must
// never do: a memo written here (record 4's, which starts without one) is
// never changed by a write for another record, and no write grows the file
// by much more than the memo it writes.
//
// Input: byte 0 (bit 0: a dBase IV table, else dBase III), bytes 1-12 the
// memo blocks of records 1 to 3 (32 bits each, low byte first), bytes 13-20
// the writes (each: record and text), the rest the memo file.

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "runtime/core/runtime.h"
#include "runtime/data/workarea.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::scratch();
    return 0;
}

namespace {

constexpr std::size_t kWrites = 8;

// The table: NAME C(4), NOTE M(10), records 1 to 3 with the given blocks
// (0: no memo), record 4 without a memo.
std::vector<std::uint8_t> table(bool dbaseFour, const std::uint32_t blocks[3]) {
    const int fields = 2, recLen = 1 + 4 + 10, records = 4;
    const int headLen = 32 + 32 * fields + 1;
    std::vector<std::uint8_t> t(std::size_t(headLen), 0);
    t[0] = dbaseFour ? 0x8B : 0x83;
    t[1] = 124;
    t[2] = 1;
    t[3] = 1;
    t[4] = records;
    t[8] = std::uint8_t(headLen);
    t[10] = recLen;
    const char* names[] = {"NAME", "NOTE"};
    const char types[] = {'C', 'M'};
    const std::uint8_t lens[] = {4, 10};
    for (int i = 0; i < fields; ++i) {
        std::uint8_t* d = &t[std::size_t(32 + 32 * i)];
        std::memcpy(d, names[i], 4);
        d[11] = std::uint8_t(types[i]);
        d[16] = lens[i];
    }
    t[std::size_t(headLen - 1)] = 0x0D;
    for (int r = 0; r < records; ++r) {
        std::string rec = " R" + std::to_string(r + 1) + "  ";
        std::string ptr(10, ' ');
        if (r < 3 && blocks[r]) {
            const std::string n = std::to_string(blocks[r]);
            ptr.replace(10 - n.size(), n.size(), n);
        }
        rec += ptr;
        t.insert(t.end(), rec.begin(), rec.end());
    }
    t.push_back(0x1A);
    return t;
}

std::uint64_t fileSize(const std::string& p) {
    struct stat st{};
    return ::stat(p.c_str(), &st) == 0 ? std::uint64_t(st.st_size) : 0;
}

const std::vector<std::string>& texts() {
    static const std::vector<std::string> t = {
        "",
        "short",
        std::string(505, 'a'),
        std::string(700, 'b'),
        std::string("\xFF\xFF\x08\x00\x10\x00\x00\x00", 8) + "begins as a dBase IV block",
        std::string(1500, 'c'),
    };
    return t;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 13 + kWrites || size > 1 << 20) return 0;
    std::uint32_t blocks[3];
    for (int i = 0; i < 3; ++i)
        blocks[i] = std::uint32_t(data[1 + 4 * i]) | std::uint32_t(data[2 + 4 * i]) << 8 |
                    std::uint32_t(data[3 + 4 * i]) << 16 | std::uint32_t(data[4 + 4 * i]) << 24;
    const std::uint8_t* writes = data + 13;
    const std::vector<std::uint8_t> t = table(data[0] & 1, blocks);
    fuzz::writeFile("T.DBF", t.data(), t.size());
    fuzz::writeFile("T.DBT", data + 13 + kWrites, size - 13 - kWrites);
    const std::string memo = fuzz::path("T.DBT");
    rt::closeAll();
    fuzz::guarded([&] {
        rt::WorkArea* w = rt::useArea(1, fuzz::path("T.DBF"), "T", false, false);
        if (!w) return;
        for (std::uint32_t r = 1; r <= 4; ++r) {
            w->goTo(r);
            fuzz::guarded([&] { w->getField(1); });
        }
        // Record 4's memo as last written here; none while no write took.
        bool known = false;
        std::string fourth;
        auto checkFourth = [&](const std::string& when) {
            if (!known) return;
            w->goTo(4);
            std::string now;
            try {
                now = w->getField(1).str();
            } catch (const rt::RuntimeError&) {
                now = "(unreadable)";
            }
            if (now != fourth) {
                std::fprintf(stderr, "dbtmemo: record 4's memo does not read back as written %s\n", when.c_str());
                std::abort();
            }
        };
        for (std::size_t k = 0; k <= kWrites; ++k) {
            // Record 4 first, then the input's writes.
            const std::uint32_t r = k == 0 ? 4 : 1 + writes[k - 1] % 4;
            const std::string& text = texts()[k == 0 ? 3 : (writes[k - 1] / 4) % texts().size()];
            const std::uint64_t before = fileSize(memo);
            bool took = false;
            fuzz::guarded([&] {
                w->goTo(r);
                w->putField(1, rt::Value(text));
                w->commit();
                took = true;
            });
            if (fileSize(memo) > before + text.size() + 2 * 65536 + 16) {
                std::fprintf(stderr, "dbtmemo: a memo of %zu bytes grew the file from %llu to %llu bytes\n", text.size(),
                             (unsigned long long)before, (unsigned long long)fileSize(memo));
                std::abort();
            }
            if (took && r == 4) {
                known = true;
                fourth = text;
            }
            checkFourth("after a write for record " + std::to_string(r));
        }
        rt::closeAll();
        w = rt::useArea(1, fuzz::path("T.DBF"), "T", false, false);
        if (w) checkFourth("after the table was closed");
    });
    fuzz::guarded([] { rt::closeAll(); });
    return 0;
}
