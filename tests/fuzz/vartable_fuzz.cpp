// Tables of the later style with V, Q and nullable fields: a structure and
// records from the input (widths, flags and _NullFlags at will), opened and
// read field by field, every field written (texts of several lengths, NIL,
// numbers, dates, logicals) and read back, a record appended, the table
// opened again and read. Beside the sanitizers this target checks that a
// text written into a text field reads back as that text, cut to the
// field's width and at most padded (no length byte in it), and that NIL
// written into a field reads back as NIL.
//
// Input: byte 0 the version byte (0x30, 0x31 or 0x32 by its value), byte 1
// the number of fields (1 to 12), three bytes per field (type, width,
// flags), the rest the records (at most 20; the deletion flag is taken as
// it is).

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

const char kTypes[] = "CVQNFIDLBTY0";

void readAll(rt::WorkArea& w) {
    const std::uint32_t n = std::min<std::uint32_t>(w.lastRec(), 20);
    for (std::uint32_t r = 1; r <= n; ++r) {
        w.goTo(r);
        for (int f = 0; f < w.fieldCount(); ++f) fuzz::guarded([&] { w.getField(f); });
    }
}

[[noreturn]] void finding(const std::string& what) {
    std::fprintf(stderr, "vartable: %s\n", what.c_str());
    std::abort();
}

// A text written into a field of text kind reads back as itself, cut to the
// width and padded at most.
void checkText(const rt::DbfField& f, const std::string& put, const rt::Value& got) {
    if (!got.isStr()) finding("field " + f.name + " gave no text back");
    const std::string s = got.str();
    const std::string want = put.substr(0, std::min<std::size_t>(put.size(), f.len));
    if (s.size() > f.len || s.compare(0, want.size(), want) != 0)
        finding("field " + f.name + " of type " + std::string(1, f.type) + " read back another text");
    for (std::size_t i = want.size(); i < s.size(); ++i)
        if (s[i] != ' ' && s[i] != '\0') finding("field " + f.name + " of type " + std::string(1, f.type) + " read back a byte past its text");
}

void writeAll(rt::WorkArea& w) {
    const std::string texts[] = {"", "x", "some text", std::string(300, 't')};
    for (int i = 0; i < w.fieldCount(); ++i) {
        const rt::DbfField& f = w.field(i);
        const char kind = rt::valueKind(f.type);
        std::vector<rt::Value> values = {rt::Value(), rt::Value::num(1.5, 1), rt::Value::num(1e20, 0),
                                         rt::Value::date(2460000), rt::Value(true)};
        for (const std::string& t : texts) values.emplace_back(t);
        for (const rt::Value& v : values) {
            bool took = false;
            fuzz::guarded([&] {
                w.putField(i, v);
                took = true;
            });
            if (!took) continue;
            rt::Value got;
            bool read = false;
            fuzz::guarded([&] {
                got = w.getField(i);
                read = true;
            });
            if (!read) continue;
            if (v.isNil() && !got.isNil()) finding("field " + f.name + " took NIL but read back a value");
            if (!v.isNil() && got.isNil()) finding("field " + f.name + " took a value but read back NIL");
            if (v.isStr() && kind == 'C' && f.type != 'M' && f.type != 'G' && f.type != 'P' && f.type != 'W')
                checkText(f, v.str(), got);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2 || size > 1 << 16) return 0;
    const std::uint8_t versions[] = {0x30, 0x31, 0x32};
    const int fields = 1 + data[1] % 12;
    if (size < 2 + 3 * std::size_t(fields)) return 0;
    const std::uint8_t* desc = data + 2;
    const std::size_t headLen = 32 + 32 * std::size_t(fields) + 1 + 263;
    std::size_t recLen = 1;
    std::vector<std::uint8_t> t(headLen, 0);
    t[0] = versions[data[0] % 3];
    t[1] = 124;
    t[2] = 1;
    t[3] = 1;
    for (int i = 0; i < fields; ++i) {
        std::uint8_t* d = &t[32 + 32 * std::size_t(i)];
        const char type = kTypes[desc[3 * i] % (sizeof kTypes - 1)];
        const std::string name = type == '0' ? "_NullFlags" : "F" + std::to_string(i + 1);
        std::memcpy(d, name.data(), name.size());
        d[11] = std::uint8_t(type);
        d[16] = desc[3 * i + 1];
        d[18] = desc[3 * i + 2];
        recLen += desc[3 * i + 1];
    }
    t[32 + 32 * std::size_t(fields)] = 0x0D;
    const std::uint8_t* rec = desc + 3 * fields;
    const std::size_t left = size - std::size_t(rec - data);
    const std::size_t records = std::min<std::size_t>(20, left / recLen);
    t[4] = std::uint8_t(records);
    t[8] = std::uint8_t(headLen);
    t[9] = std::uint8_t(headLen >> 8);
    t[10] = std::uint8_t(recLen);
    t[11] = std::uint8_t(recLen >> 8);
    t.insert(t.end(), rec, rec + records * recLen);
    fuzz::writeFile("V.DBF", t.data(), t.size());
    rt::closeAll();
    fuzz::guarded([&] {
        rt::WorkArea* w = rt::useArea(1, fuzz::path("V.DBF"), "V", false, false);
        if (!w) return;
        readAll(*w);
        if (w->lastRec() > 0) {
            w->goTo(1);
            writeAll(*w);
        }
        fuzz::guarded([&] {
            w->append();
            writeAll(*w);
            w->commit();
        });
        rt::closeAll();
        w = rt::useArea(1, fuzz::path("V.DBF"), "V", false, false);
        if (w) readAll(*w);
    });
    fuzz::guarded([] { rt::closeAll(); });
    return 0;
}
