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
#include "library/base/tableboxes.h"
#include "library/base/rsc.h"
#include "runtime/core/error.h"
#include "runtime/core/files.h"
#include "runtime/data/workarea.h"
#include "runtime/ui/codepage.h"

namespace {

struct Failure {
    std::string what;
};

// UTF-8 to the 8-bit code page; throws with the line for what cannot be held.
std::string toCodePage(const std::string& utf8, int cp, int line) {
    if (!rt::ui::representable(utf8, cp))
        throw Failure{"line " + std::to_string(line) + ": a character has no byte in code page " + std::to_string(cp)};
    return rt::ui::fromUtf8(utf8, cp);
}

struct Entry {
    std::string key, owner, ru, lv;
    int line = 0;
};

// Reads the source line by line, and any line can end the build with a Failure. A blank line or
// one starting with '#' ends the current text. A line starting with a space or tab continues the
// last ru or lv text. "[KEY]" starts an entry, and "field: value" fills the newest entry. For
// example, "ru: Привет" followed by "  мир" gives ru = cp1251("Привет") + "\r\n" + cp1251("мир").
std::vector<Entry> readSource(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw Failure{"cannot read " + path};
    std::vector<Entry> entries;
    std::string line;
    // Points into entries.back(). It is set to nullptr right after every push_back, so it is never
    // used after the vector reallocates.
    std::string* last = nullptr;
    int lastLine = 0;
    int no = 0;
    // The code page of the text that last points to, so a continuation line is converted with the
    // same page as its ru or lv line.
    int lastCodePage = 0;
    // Strips trailing spaces, CRs and tabs, then leading spaces and tabs; an all-blank string
    // becomes empty.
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
        // A continuation after a key line, an owner line or a blank line throws, because last is
        // null there.
        if (line[0] == ' ' || line[0] == '\t') {
            if (!last) throw Failure{"line " + std::to_string(no) + ": continuation without a text above"};
            *last += "\r\n" + toCodePage(trim(line), lastCodePage, no);
            continue;
        }
        if (line[0] == '[') {
            std::size_t close = line.find(']');
            if (close == std::string::npos) throw Failure{"line " + std::to_string(no) + ": key without \"]\""};
            Entry e;
            e.key = trim(line.substr(1, close - 1));
            e.line = no;
            // The length is checked before upper-casing, and duplicates are compared after it, so
            // "[abc]" and "[ABC]" count as the same key.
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
        // Splits at the first colon only, so "ru: a:b" gives the field "ru" and the value "a:b".
        std::size_t colon = line.find(':');
        if (colon == std::string::npos) throw Failure{"line " + std::to_string(no) + ": expected \"ru:\", \"lv:\" or \"owner:\""};
        std::string field = trim(line.substr(0, colon));
        std::string value = trim(line.substr(colon + 1));
        Entry& e = entries.back();
        lastLine = no;
        // A field given twice in one entry keeps the later value.
        if (field == "ru") {
            e.ru = toCodePage(value, 1251, no);
            last = &e.ru;
            lastCodePage = 1251;
        } else if (field == "lv") {
            e.lv = toCodePage(value, 1257, no);
            last = &e.lv;
            lastCodePage = 1257;
        } else if (field == "owner") {
            // The owner is stored without code-page conversion, in a field 3 characters wide.
            e.owner = value;
            last = nullptr;
        } else {
            throw Failure{"line " + std::to_string(no) + ": unknown field \"" + field + "\""};
        }
    }
    (void)lastLine;
    return entries;
}

// Used both to create the table and to reopen it with the order, so the two opens agree. Its field
// order fixes the putField indices 0 to 3 in main.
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
    // Evaluates each non-empty text with its CR and LF bytes removed, so "a\r\nb" is evaluated as
    // "ab". A failure names the key and the line of its key.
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
    // Exits with 2 on bad usage, 1 on any failure and 0 on success.
    if (argc != 3) {
        std::cerr << "usage: mkrsc <source.msg> <table without extension>\n";
        return 2;
    }
    try {
        // The whole source is parsed and evaluated before any file is erased, so a bad source
        // leaves an existing table as it was.
        std::vector<Entry> entries = readSource(argv[1]);
        checkTexts(entries);
        std::string base = argv[2];
        // Erased first, so no .dbf, .fpt or .cdx from an earlier build lies beside the new table.
        for (const char* ext : {".dbf", ".fpt", ".cdx"}) rt::fileErase(base + ext);

        voska::DbOpenArgs create;
        create.file = rt::Value(base);
        create.alias = rt::Value("RSCBUILD");
        create.structure = structure();
        create.shared = rt::Value(false);
        create.isNew = rt::Value(true);
        voska::DBOPEN(create);
        // Taken as the current area right after DBOPEN creates the table.
        rt::WorkArea* w = rt::currentArea();
        for (auto& e : entries) {
            if (!w->append(false)) throw Failure{"append refused"};
            w->putField(0, rt::Value(e.key));
            w->putField(1, rt::Value(e.ru));
            w->putField(2, rt::Value(e.lv));
            w->putField(3, rt::Value(e.owner));
        }
        // Committed and closed before the reopen, so the order is built from the rows just
        // written.
        w->commit();
        rt::closeArea(w->number());

        // The order on RSCNAME, built by the table opener as every program
        // that opens the table would build it.
        voska::DbOpenArgs order;
        order.file = rt::Value(base);
        order.alias = rt::Value("RSCBUILD");
        order.structure = structure();
        order.index = rt::Value("RSCNAME");
        order.shared = rt::Value(false);
        // The box hook is replaced by one that ignores every call, so DBOPEN's box calls during
        // the build have no effect.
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
