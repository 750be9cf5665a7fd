// mkrsc: builds the message table (DBF, FPT and CDX ordered by RSCNAME) from
// its readable UTF-8 source.
//
//   mkrsc <source.msg> <table>      e.g. mkrsc data/messages/voskrsc.msg build/rsc/voskrsc
//
// Russian texts are stored in Windows-1251, Latvian texts in Windows-1257.
// A character the code page cannot hold stops the build with its line.

#include <cstdint>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "library/base/dbopen.h"
#include "library/base/msgtable.h"
#include "library/base/rsc.h"
#include "runtime/core/error.h"
#include "runtime/core/files.h"
#include "runtime/core/registry.h"
#include "runtime/data/workarea.h"

namespace {

// Unicode of the bytes 0x80..0xFF (0: undefined in that code page).
constexpr std::uint16_t kCp1251[128] = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021, 0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C, 0x040B, 0x040F,
    0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x0000, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F,
    0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7, 0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407,
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7, 0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457,
    0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417, 0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D, 0x041E, 0x041F,
    0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427, 0x0428, 0x0429, 0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F,
    0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437, 0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F,
    0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447, 0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F};
constexpr std::uint16_t kCp1257[128] = {
    0x20AC, 0x0000, 0x201A, 0x0000, 0x201E, 0x2026, 0x2020, 0x2021, 0x0000, 0x2030, 0x0000, 0x2039, 0x0000, 0x00A8, 0x02C7, 0x00B8,
    0x0000, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x0000, 0x2122, 0x0000, 0x203A, 0x0000, 0x00AF, 0x02DB, 0x0000,
    0x00A0, 0x0000, 0x00A2, 0x00A3, 0x00A4, 0x0000, 0x00A6, 0x00A7, 0x00D8, 0x00A9, 0x0156, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x00C6,
    0x00B0, 0x00B1, 0x00B2, 0x00B3, 0x00B4, 0x00B5, 0x00B6, 0x00B7, 0x00F8, 0x00B9, 0x0157, 0x00BB, 0x00BC, 0x00BD, 0x00BE, 0x00E6,
    0x0104, 0x012E, 0x0100, 0x0106, 0x00C4, 0x00C5, 0x0118, 0x0112, 0x010C, 0x00C9, 0x0179, 0x0116, 0x0122, 0x0136, 0x012A, 0x013B,
    0x0160, 0x0143, 0x0145, 0x00D3, 0x014C, 0x00D5, 0x00D6, 0x00D7, 0x0172, 0x0141, 0x015A, 0x016A, 0x00DC, 0x017B, 0x017D, 0x00DF,
    0x0105, 0x012F, 0x0101, 0x0107, 0x00E4, 0x00E5, 0x0119, 0x0113, 0x010D, 0x00E9, 0x017A, 0x0117, 0x0123, 0x0137, 0x012B, 0x013C,
    0x0161, 0x0144, 0x0146, 0x00F3, 0x014D, 0x00F5, 0x00F6, 0x00F7, 0x0173, 0x0142, 0x015B, 0x016B, 0x00FC, 0x017C, 0x017E, 0x02D9};

struct Failure {
    std::string what;
};

// UTF-8 to the 8-bit code page; throws with the line for what cannot be held.
std::string toCodePage(const std::string& utf8, const std::uint16_t* table, int line) {
    std::string out;
    for (std::size_t i = 0; i < utf8.size();) {
        unsigned char c = static_cast<unsigned char>(utf8[i]);
        std::uint32_t cp;
        int n;
        if (c < 0x80) { cp = c; n = 1; }
        else if ((c & 0xE0) == 0xC0) { cp = c & 0x1F; n = 2; }
        else if ((c & 0xF0) == 0xE0) { cp = c & 0x0F; n = 3; }
        else if ((c & 0xF8) == 0xF0) { cp = c & 0x07; n = 4; }
        else throw Failure{"line " + std::to_string(line) + ": not UTF-8"};
        if (i + std::size_t(n) > utf8.size()) throw Failure{"line " + std::to_string(line) + ": not UTF-8"};
        for (int k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(utf8[i + std::size_t(k)]) & 0x3F);
        i += std::size_t(n);
        if (cp < 0x80) {
            out += char(cp);
            continue;
        }
        int b = -1;
        for (int k = 0; k < 128; ++k)
            if (table[k] == cp) b = 0x80 + k;
        if (b < 0) throw Failure{"line " + std::to_string(line) + ": character U+" + std::to_string(cp) + " has no byte in the code page"};
        out += char(b);
    }
    return out;
}

struct Entry {
    std::string key, owner, ru, lv;
    int line = 0;
};

std::vector<Entry> readSource(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw Failure{"cannot read " + path};
    std::vector<Entry> entries;
    std::string line;
    std::string* last = nullptr;
    int lastLine = 0;
    int no = 0;
    const std::uint16_t* lastTable = nullptr;
    auto trim = [](std::string s) {
        while (!s.empty() && (s.back() == ' ' || s.back() == '\r' || s.back() == '\t')) s.pop_back();
        std::size_t b = s.find_first_not_of(" \t");
        return b == std::string::npos ? std::string() : s.substr(b);
    };
    while (std::getline(in, line)) {
        ++no;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#') {
            last = nullptr;
            continue;
        }
        if (line[0] == ' ' || line[0] == '\t') {
            if (!last) throw Failure{"line " + std::to_string(no) + ": continuation without a text above"};
            *last += "\r\n" + toCodePage(trim(line), lastTable, no);
            continue;
        }
        if (line[0] == '[') {
            std::size_t close = line.find(']');
            if (close == std::string::npos) throw Failure{"line " + std::to_string(no) + ": key without \"]\""};
            Entry e;
            e.key = trim(line.substr(1, close - 1));
            e.line = no;
            if (e.key.empty() || e.key.size() > std::size_t(voska::kRscKeyWidth))
                throw Failure{"line " + std::to_string(no) + ": key empty or longer than 16 characters"};
            for (char& c : e.key) c = char(std::toupper(static_cast<unsigned char>(c)));
            for (auto& other : entries)
                if (other.key == e.key) throw Failure{"line " + std::to_string(no) + ": key " + e.key + " given twice"};
            entries.push_back(e);
            last = nullptr;
            continue;
        }
        if (entries.empty()) throw Failure{"line " + std::to_string(no) + ": text before the first key"};
        std::size_t colon = line.find(':');
        if (colon == std::string::npos) throw Failure{"line " + std::to_string(no) + ": expected \"ru:\", \"lv:\" or \"owner:\""};
        std::string field = trim(line.substr(0, colon));
        std::string value = trim(line.substr(colon + 1));
        Entry& e = entries.back();
        lastLine = no;
        if (field == "ru") {
            e.ru = toCodePage(value, kCp1251, no);
            last = &e.ru;
            lastTable = kCp1251;
        } else if (field == "lv") {
            e.lv = toCodePage(value, kCp1257, no);
            last = &e.lv;
            lastTable = kCp1257;
        } else if (field == "owner") {
            e.owner = value;
            last = nullptr;
        } else {
            throw Failure{"line " + std::to_string(no) + ": unknown field \"" + field + "\""};
        }
    }
    (void)lastLine;
    return entries;
}

rt::Value structure() {
    return rt::makeArray({
        rt::makeArray({"RSCNAME", "C", voska::kRscKeyWidth, 0}),
        rt::makeArray({"RUSSIAN", "M", 10, 0}),
        rt::makeArray({"LATVIAN", "M", 10, 0}),
        rt::makeArray({"OWNER", "C", 3, 0}),
    });
}

// Every stored text must evaluate, or the system would fail where it shows it.
void checkTexts(const std::vector<Entry>& entries) {
    for (auto& e : entries)
        for (const std::string* t : {&e.ru, &e.lv}) {
            std::string flat;
            for (char c : *t)
                if (c != '\r' && c != '\n') flat += c;
            if (flat.empty()) continue;
            try {
                voska::evalMessageText(flat);
            } catch (const rt::RuntimeError& err) {
                throw Failure{"entry " + e.key + " (line " + std::to_string(e.line) + "): " + err.message()};
            }
        }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: mkrsc <source.msg> <table without extension>\n";
        return 2;
    }
    try {
        std::vector<Entry> entries = readSource(argv[1]);
        checkTexts(entries);
        std::string base = argv[2];
        for (const char* ext : {".dbf", ".fpt", ".cdx"}) rt::fileErase(base + ext);

        voska::DbOpenArgs create;
        create.file = rt::Value(base);
        create.alias = rt::Value("RSCBUILD");
        create.structure = structure();
        create.shared = rt::Value(false);
        create.isNew = rt::Value(true);
        voska::DBOPEN(create);
        rt::WorkArea* w = rt::currentArea();
        for (auto& e : entries) {
            if (!w->append(false)) throw Failure{"append refused"};
            w->putField(0, rt::Value(e.key));
            w->putField(1, rt::Value(e.ru));
            w->putField(2, rt::Value(e.lv));
            w->putField(3, rt::Value(e.owner));
        }
        w->commit();
        rt::closeArea(w->number());

        // The order on RSCNAME, built by the table opener as every program
        // that opens the table would build it.
        // (A runtime without the index engine leaves the order to the first
        // program that opens the table.)
        if (!rt::functionExists("ORDCREATE")) {
            std::cout << "mkrsc: " << entries.size() << " messages in " << base << ".dbf (no index)\n";
            return 0;
        }
        voska::DbOpenArgs order;
        order.file = rt::Value(base);
        order.alias = rt::Value("RSCBUILD");
        order.structure = structure();
        order.index = rt::Value("RSCNAME");
        order.shared = rt::Value(false);
        voska::BoxHook quiet = [](const voska::BoxCall&) {};
        voska::setBoxHook(quiet);
        voska::DBOPEN(order);
        rt::closeAll();
        std::cout << "mkrsc: " << entries.size() << " messages in " << base << ".dbf\n";
        return 0;
    } catch (const Failure& f) {
        std::cerr << "mkrsc: " << argv[1] << ": " << f.what << '\n';
    } catch (const rt::RuntimeError& e) {
        std::cerr << "mkrsc: " << e.message() << '\n';
    } catch (const rt::BreakException&) {
        std::cerr << "mkrsc: the table could not be opened\n";
    } catch (const std::exception& e) {
        std::cerr << "mkrsc: " << e.what() << '\n';
    }
    return 1;
}
