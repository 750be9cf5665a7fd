/*
 * Holds the byte tables of the 8-bit letter layouts, as fixed arrays or as code ranges, and
 * converts texts between them. A pair of tables is paired by position: buildMap turns a source and
 * target table into a 256-entry lookup, and applyMap rewrites each byte through it. OEM2ANSI lays
 * the Russian pairs over the Latvian map. LVREM depends on the public StdLang. The registered
 * functions at the end check their arguments and return tables as runtime arrays of numbers.
 */
#include "library/base/codepage.h"

#include <array>

#include "runtime/core/memvar.h"
#include "runtime/core/registry.h"

namespace voska {

namespace {

// Positions 1-11 capitals Ā Č Ē Ģ Ī Ķ Ļ Ņ Š Ū Ž, 12-22 the small letters.
constexpr int kLvAnsi[22] = {194, 200, 199, 204, 206, 205, 207, 210, 208, 219, 222,
                             226, 232, 231, 236, 238, 237, 239, 242, 240, 251, 254};
// This table and the next three keep the position order of kLvAnsi, because conversions pair
// entries by position.
constexpr int kLvWin775[22] = {160, 182, 237, 149, 161, 232, 234, 238, 190, 199, 207,
                               131, 209, 137, 133, 140, 233, 235, 236, 213, 215, 216};
constexpr int kLvOem[22] = {181, 211, 240, 242, 215, 244, 246, 252, 208, 222, 248,
                            198, 210, 241, 214, 216, 243, 245, 183, 253, 221, 247};
constexpr int kLvNeo[22] = {161, 163, 165, 170, 172, 175, 178, 180, 186, 188, 190,
                            162, 164, 166, 171, 173, 176, 179, 181, 187, 189, 191};
constexpr int kLvWin[22] = {130, 136, 135, 140, 142, 141, 143, 146, 144, 155, 158,
                            162, 168, 167, 172, 174, 173, 175, 178, 176, 187, 190};
constexpr int kEstAnsi[8] = {196, 214, 220, 213, 228, 246, 252, 245};
// Eleven capitals then eleven small letters, matching the 22 positions of the Latvian tables, so
// each Latvian letter maps to its base letter.
constexpr std::string_view kLvRemChars = "ACEGIKLNSUZacegiklnsuz";

template <std::size_t N>
ByteTable fromArray(const int (&a)[N]) { return ByteTable(a, a + N); }

// A 256-entry map equivalent to searching the source table byte by byte.
std::array<unsigned char, 256> buildMap(const ByteTable& from, const ByteTable& to) {
    // Starts as the identity, so any byte not found in the source table comes out unchanged.
    std::array<unsigned char, 256> map{};
    std::array<bool, 256> seen{};
    for (int i = 0; i < 256; ++i) map[std::size_t(i)] = static_cast<unsigned char>(i);
    // Entries past the shorter table's length are ignored.
    std::size_t n = std::min(from.size(), to.size());
    for (std::size_t i = 0; i < n; ++i) {
        int b = from[i];
        // A repeated source byte keeps its first target, and values outside 0 to 255 are skipped.
        if (b < 0 || b > 255 || seen[std::size_t(b)]) continue;  // the first position counts
        seen[std::size_t(b)] = true;
        // A target above 255 keeps only its low byte: 300 becomes 44.
        map[std::size_t(b)] = static_cast<unsigned char>(to[i] & 0xFF);
    }
    return map;
}

std::string applyMap(std::string_view text, const std::array<unsigned char, 256>& map) {
    // The output has exactly as many bytes as the input.
    std::string out(text.size(), '\0');
    for (std::size_t i = 0; i < text.size(); ++i)
        out[i] = static_cast<char>(map[static_cast<unsigned char>(text[i])]);
    return out;
}

}  // namespace

// 48 + 16 = 64 codes, in the same order as RUANSI's 64. So codes 128-175 pair with 192-239, and
// codes 224-239 pair with 240-255.
ByteTable RUOEM() {
    ByteTable t;
    for (int c = 128; c <= 175; ++c) t.push_back(c);
    for (int c = 224; c <= 239; ++c) t.push_back(c);
    return t;
}

ByteTable RUANSI() {
    ByteTable t;
    for (int c = 192; c <= 255; ++c) t.push_back(c);
    return t;
}

ByteTable LVOEM() { return fromArray(kLvOem); }
ByteTable LVANSI() { return fromArray(kLvAnsi); }
ByteTable ESTANSI() { return fromArray(kEstAnsi); }
ByteTable LVNEO() { return fromArray(kLvNeo); }
ByteTable LVWIN() { return fromArray(kLvWin); }
ByteTable LVWIN775() { return fromArray(kLvWin775); }

ByteTable LVREMCHAR() {
    ByteTable t;
    for (char c : kLvRemChars) t.push_back(static_cast<unsigned char>(c));
    return t;
}

// The map is built again on every call.
std::string convertChars(std::string_view text, const ByteTable& from, const ByteTable& to) {
    return applyMap(text, buildMap(from, to));
}

std::string OEM2ANSI(std::string_view text, bool neo) {
    // Russian letters are looked up first; the two sets of DOS codes are disjoint.
    auto map = buildMap(LVOEM(), neo ? LVNEO() : LVANSI());
    auto ru = buildMap(RUOEM(), RUANSI());
    ByteTable ruFrom = RUOEM();
    for (int b : ruFrom) map[std::size_t(b)] = ru[std::size_t(b)];
    return applyMap(text, map);
}

std::string ANSI2OEM(std::string_view text, int lang) {
    // Only 1 selects the Russian tables; every other value, including the default 0, converts
    // Latvian letters.
    if (lang == 1) return applyMap(text, buildMap(RUANSI(), RUOEM()));
    return applyMap(text, buildMap(LVANSI(), LVOEM()));
}

std::string LVREM(std::string_view text) {
    rt::Value lang;
    // A missing StdLang, one that is not a number, or one other than 2 leaves the text as a copy.
    if (!rt::memvarGet("StdLang", lang) || !lang.isNum() || lang.n() != 2) return std::string(text);
    return convertChars(text, LVANSI(), LVREMCHAR());
}

std::string LVDOS2WIN866(std::string_view text) { return convertChars(text, LVOEM(), LVWIN()); }
std::string LVDOS2WIN775(std::string_view text) { return convertChars(text, LVOEM(), LVWIN775()); }
std::string LVWIN2DOS(std::string_view text) { return convertChars(text, LVWIN(), LVOEM()); }
std::string LVDOSREM(std::string_view text) { return convertChars(text, LVOEM(), LVREMCHAR()); }

// Turns a table into a runtime array of numbers for the registered functions below.
rt::Value byteTableValue(const ByteTable& t) {
    auto a = rt::make<rt::Array>();
    a->items.reserve(t.size());
    for (int b : t) a->items.emplace_back(b);
    return rt::Value(a);
}

}  // namespace voska

namespace {

std::string_view cpText(rt::Args& args, int i) {
    if (!args[i].isStr()) args.argError();
    return args[i].sv();
}

// Each element must be a number and is truncated through asInt; an empty array is accepted.
voska::ByteTable cpTable(rt::Args& args, int i) {
    const rt::Value& v = args[i];
    if (!v.isArray()) args.argError();
    voska::ByteTable t;
    for (const auto& e : v.arr()->items) {
        if (!e.isNum()) args.argError();
        t.push_back(int(e.asInt()));
    }
    return t;
}

}  // namespace

RT_FUNCTION(RUOEM) { return voska::byteTableValue(voska::RUOEM()); }
RT_FUNCTION(RUANSI) { return voska::byteTableValue(voska::RUANSI()); }
RT_FUNCTION(LVOEM) { return voska::byteTableValue(voska::LVOEM()); }
RT_FUNCTION(LVANSI) { return voska::byteTableValue(voska::LVANSI()); }
RT_FUNCTION(ESTANSI) { return voska::byteTableValue(voska::ESTANSI()); }
RT_FUNCTION(LVNEO) { return voska::byteTableValue(voska::LVNEO()); }
RT_FUNCTION(LVWIN) { return voska::byteTableValue(voska::LVWIN()); }
RT_FUNCTION(LVWIN775) { return voska::byteTableValue(voska::LVWIN775()); }
RT_FUNCTION(LVREMCHAR) { return voska::byteTableValue(voska::LVREMCHAR()); }

RT_FUNCTION_AS(convertChars, "__CHARCONV") {
    auto from = cpTable(args, 1);
    auto to = cpTable(args, 2);
    // Unlike a direct call to convertChars, the registered form rejects a target shorter than the
    // source, so every source position has a target byte.
    if (to.size() < from.size()) args.argError();
    return rt::Value(voska::convertChars(cpText(args, 0), from, to));
}
// neo is on only for a logical true; any other value converts to LVANSI.
RT_FUNCTION(OEM2ANSI) { return rt::Value(voska::OEM2ANSI(cpText(args, 0), args[1].isLog() && args[1].b())); }
RT_FUNCTION(ANSI2OEM) {
    // A non-numeric language gives 0, which means the Latvian tables.
    int lang = args[1].isNum() ? int(args[1].asInt()) : 0;
    return rt::Value(voska::ANSI2OEM(cpText(args, 0), lang));
}
RT_FUNCTION(LVREM) { return rt::Value(voska::LVREM(cpText(args, 0))); }
RT_FUNCTION(LVDOS2WIN866) { return rt::Value(voska::LVDOS2WIN866(cpText(args, 0))); }
RT_FUNCTION(LVDOS2WIN775) { return rt::Value(voska::LVDOS2WIN775(cpText(args, 0))); }
RT_FUNCTION(LVWIN2DOS) { return rt::Value(voska::LVWIN2DOS(cpText(args, 0))); }
RT_FUNCTION(LVDOSREM) { return rt::Value(voska::LVDOSREM(cpText(args, 0))); }
