#include "library/base/unicode.h"

#include <array>
#include <bit>
#include <cstring>
#include <cstdint>

#include "library/base/convert.h"
#include "runtime/core/registry.h"
#include "runtime/data/bytes.h"

namespace voska {

namespace {

struct LetterRow {
    int code;
    int byte;
};

// Baltic rows first: a byte shared with a Russian letter becomes the Baltic
// code point.
constexpr LetterRow kBalticRows[32] = {
    {0x0100, 194}, {0x010C, 200}, {0x0112, 199}, {0x0122, 204}, {0x012A, 206}, {0x0136, 205},
    {0x013B, 207}, {0x0145, 210}, {0x0160, 208}, {0x016A, 219}, {0x017D, 222},
    {0x0101, 226}, {0x010D, 232}, {0x0113, 231}, {0x0123, 236}, {0x012B, 238}, {0x0137, 237},
    {0x013C, 239}, {0x0146, 242}, {0x0161, 240}, {0x016B, 251}, {0x017E, 254},
    {0x0104, 192}, {0x0118, 198}, {0x0116, 203}, {0x012E, 193}, {0x0172, 216},
    {0x0105, 224}, {0x0119, 230}, {0x0117, 235}, {0x012F, 225}, {0x0173, 248},
};

// Characters a UTF-16 text may hold beyond the tables that are read into
// 8-bit text all the same instead of "?": Ё, ё and № take their Windows-1251
// bytes, as the Russian letters of the tables do; the typographic quotes,
// dashes and marks stand at the same byte in Windows-1251 and Windows-1257,
// so either reading shows them. Writing keeps to the tables, so every file
// written reads back as before.
constexpr LetterRow kReadRows[] = {
    {0x0401, 0xA8}, {0x0451, 0xB8}, {0x2116, 0xB9}, {0x2013, 0x96}, {0x2014, 0x97},
    {0x2018, 0x91}, {0x2019, 0x92}, {0x201A, 0x82}, {0x201C, 0x93}, {0x201D, 0x94},
    {0x201E, 0x84}, {0x2020, 0x86}, {0x2021, 0x87}, {0x2022, 0x95}, {0x2026, 0x85},
    {0x2030, 0x89}, {0x2039, 0x8B}, {0x203A, 0x9B}, {0x2122, 0x99},
};

int readRowByte(unsigned unit) {
    for (const auto& r : kReadRows)
        if (unsigned(r.code) == unit) return r.byte;
    return 0;
}

std::vector<LetterRow> allRows() {
    std::vector<LetterRow> rows(std::begin(kBalticRows), std::end(kBalticRows));
    for (int i = 0; i < 64; ++i) rows.push_back({0x0410 + i, 192 + i});
    return rows;
}

struct Maps {
    std::array<std::uint16_t, 256> toUnicode{};  // byte -> code unit
    std::array<std::uint8_t, 0x0450> toAnsi{};   // code point below U+0450 -> byte, 0 = none
    Maps() {
        for (int b = 0; b < 256; ++b) toUnicode[std::size_t(b)] = std::uint16_t(b);
        std::array<bool, 256> taken{};
        for (const auto& r : allRows()) {
            if (!taken[std::size_t(r.byte)]) {
                taken[std::size_t(r.byte)] = true;
                toUnicode[std::size_t(r.byte)] = std::uint16_t(r.code);
            }
            if (toAnsi[std::size_t(r.code)] == 0) toAnsi[std::size_t(r.code)] = std::uint8_t(r.byte);
        }
    }
};

const Maps& maps() {
    static const Maps m;
    return m;
}

}  // namespace

std::vector<int> RULVUNICODE() {
    std::vector<int> t;
    for (const auto& r : allRows()) t.push_back(r.code);
    return t;
}

std::vector<int> RULVANSI() {
    std::vector<int> t;
    for (const auto& r : allRows()) t.push_back(r.byte);
    return t;
}

bool ISFILEUNICODE(std::string_view text) {
    return text.size() >= 2 && static_cast<unsigned char>(text[0]) == 255 &&
           static_cast<unsigned char>(text[1]) == 254;
}

std::string FCONVUNICODETOANSI(std::string_view text) {
    return ISFILEUNICODE(text) ? UNI2ANSI(text) : std::string(text);
}

void appendUNI2ANSI(std::string& out, std::string_view text) {
    const Maps& m = maps();
    const std::size_t at = out.size();
    out.resize(at + text.size() / 2);
    char* const begin = out.data();
    char* o = begin + at;
    const char* p = text.data();
    const std::size_t n = text.size() & ~std::size_t(1);
    std::size_t i = 0;
    for (;;) {
        // Most text is Latin: four units at a time while each is 1..255.
        for (; i + 8 <= n; i += 8) {
            const std::uint64_t w = rt::bytes::le64(reinterpret_cast<const std::uint8_t*>(p + i));
            constexpr std::uint64_t lanes = 0x0001000100010001ULL;
            if ((w & 0xFF00FF00FF00FF00ULL) != 0 || ((w - lanes) & ~w & (lanes << 15)) != 0) break;
            o[0] = char(w);
            o[1] = char(w >> 16);
            o[2] = char(w >> 32);
            o[3] = char(w >> 48);
            o += 4;
        }
        if (i >= n) break;
        const unsigned unit = static_cast<unsigned char>(p[i]) | (unsigned(static_cast<unsigned char>(p[i + 1])) << 8);
        i += 2;
        if (unit == 0xFEFF) continue;  // the byte-order mark, wherever it stands
        if (unit >= 1 && unit <= 255)
            *o++ = static_cast<char>(unit);
        else if (unit < m.toAnsi.size() && m.toAnsi[unit] != 0)
            *o++ = static_cast<char>(m.toAnsi[unit]);
        else if (const int b = readRowByte(unit))
            *o++ = static_cast<char>(b);
        else
            *o++ = '?';
    }
    out.resize(std::size_t(o - begin));
}

std::string UNI2ANSI(std::string_view text) {
    std::string out;
    appendUNI2ANSI(out, text);
    return out;
}

std::string ANSI2UNI(std::string_view text) {
    const Maps& m = maps();
    std::string out(text.size() * 2, '\0');
    for (std::size_t i = 0; i < text.size(); ++i) {
        std::uint16_t u = m.toUnicode[static_cast<unsigned char>(text[i])];
        out[2 * i] = static_cast<char>(u & 0xFF);
        out[2 * i + 1] = static_cast<char>(u >> 8);
    }
    return out;
}

bool MEMOWRITUNICODE(std::string_view file, std::string_view text) {
    std::string data("\xFF\xFE", 2);
    data += ANSI2UNI(text);
    return detail::writeWholeFile(file, data);
}

std::string ansiBackupName(std::string_view file) {
    // The folder stays as it is; only the file's own name is cut.
    std::size_t slash = file.find_last_of("\\/:");
    std::size_t nameStart = slash == std::string_view::npos ? 0 : slash + 1;
    std::size_t dot = file.find('.', nameStart);
    std::string out(file.substr(0, dot == std::string_view::npos ? file.size() : dot));
    out += ".ans";
    return out;
}

bool FILEANSITOUNICODE(std::string_view file) {
    std::string contents;
    if (!detail::readWholeFile(file, contents)) return false;
    if (contents.find_first_not_of(" \t\r\n") == std::string::npos || ISFILEUNICODE(contents)) return true;
    // Keep the old contents first: without the copy the file is not touched.
    if (!detail::writeWholeFile(ansiBackupName(file), contents)) return false;
    return MEMOWRITUNICODE(file, contents);
}

}  // namespace voska

namespace {

std::string_view uniText(rt::Args& args, int i) {
    if (!args[i].isStr()) args.argError();
    return args[i].sv();
}

rt::Value intArray(const std::vector<int>& t) {
    auto a = rt::make<rt::Array>();
    for (int v : t) a->items.emplace_back(v);
    return rt::Value(a);
}

}  // namespace

RT_FUNCTION(ISFILEUNICODE) { return rt::Value(args[0].isStr() && voska::ISFILEUNICODE(args[0].sv())); }
RT_FUNCTION(FCONVUNICODETOANSI) { return rt::Value(voska::FCONVUNICODETOANSI(uniText(args, 0))); }
RT_FUNCTION(UNI2ANSI) { return rt::Value(voska::UNI2ANSI(uniText(args, 0))); }
RT_FUNCTION(ANSI2UNI) { return rt::Value(voska::ANSI2UNI(uniText(args, 0))); }
RT_FUNCTION(RULVUNICODE) { return intArray(voska::RULVUNICODE()); }
RT_FUNCTION(RULVANSI) { return intArray(voska::RULVANSI()); }
RT_FUNCTION(MEMOWRITUNICODE) { return rt::Value(voska::MEMOWRITUNICODE(uniText(args, 0), uniText(args, 1))); }
RT_FUNCTION(FILEANSITOUNICODE) { return rt::Value(voska::FILEANSITOUNICODE(uniText(args, 0))); }
