/*
 * Converts runtime values to display and storage texts and back, chosen by a one-letter type, and
 * registers these operations and a few file helpers as runtime functions. XTOC and storageText
 * take the type from their argument or from the value's own letter. CTOX takes it from a template
 * value, and fromStorageText from the first letter of a type text. TEMPFILE lists the folder once,
 * then tries numbered names until an exclusive create succeeds. WRITEBUFF turns a short write into
 * the runtime's break.
 */
#include "library/base/convert.h"

#include <cmath>
#include <cstdio>
#include <iterator>
#include <vector>

#include "library/base/msgbox.h"
#include "library/base/tableboxes.h"
#include "runtime/core/date.h"
#include "runtime/core/error.h"
#include "runtime/core/files.h"
#include "runtime/core/path.h"
#include "runtime/core/registry.h"
#include "runtime/core/text.h"

namespace voska {

namespace detail {

std::string hostPath(std::string_view name) {
    return rt::resolvePath(rt::trimRight(name));
}

bool readWholeFile(std::string_view name, std::string& out) {
    std::string p = hostPath(name);
    // An empty resolved path counts as failure without any file call.
    return !p.empty() && rt::readWholeFile(p, out);
}

bool writeWholeFile(std::string_view name, std::string_view data) {
    std::string p = hostPath(name);
    return !p.empty() && rt::replaceWholeFile(p, data);
}

std::string strDefault(const rt::Value& n) { return rt::numDefault(n); }

}  // namespace detail

namespace {

// A date argument, refused as the date functions refuse other values.
std::int32_t dateArg(const char* operation, const rt::Value& v) {
    // A non-date raises the argument error under the operation's name, so XTOC reports as DTOC and
    // storageText as DTOS.
    if (!v.isDate()) rt::argError(operation, {v});
    return v.day();
}

std::string asText(const rt::Value& v) { return v.isStr() ? v.str() : std::string(); }

char ownType(const rt::Value& v) { return v.typeLetter(); }

bool beginsUpper(std::string_view text, char letter) {
    if (text.empty()) return false;
    char c = text[0];
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    return c == letter;
}

}  // namespace

std::string XTOC(const rt::Value& value, std::string_view type) {
    // The whole type text is compared, not its first letter: "N" matches, but "NUM" matches
    // nothing and gives "".
    std::string t = type.empty() ? std::string(1, ownType(value)) : std::string(type);
    if (t == "N") return detail::strDefault(value);
    if (t == "D") return rt::dateToText(dateArg("DTOC", value));
    if (t == "C" || t == "M") return asText(value);
    if (t == "L") return value.b() ? "Y" : "N";
    return {};
}

std::string storageText(const rt::Value& value, std::string_view type) {
    std::string t = type.empty() ? std::string(1, ownType(value)) : std::string(type);
    if (t == "N") return detail::strDefault(value);
    // Type F is written 30 wide with 10 decimals.
    if (t == "F") return rt::numToStr(value, 30, 10);
    if (t == "D") return rt::dateToStorage(dateArg("DTOS", value));
    if (t == "C" || t == "M") return asText(value);
    if (t == "L") return value.b() ? "T" : "F";
    return {};
}

rt::Value CTOX(std::string_view text, const rt::Value& templ) {
    char t = ownType(templ);
    if (t == 'N' || t == 'F') return rt::val(text);
    if (t == 'D') return rt::Value::date(rt::textToDate(text));
    if (t == 'C' || t == 'M') {
        // The result keeps the template's length: with a 4-character template, "xy" gives "xy  "
        // and "abcdef" gives "abcd".
        std::size_t len = templ.sv().size();
        std::string s(text.substr(0, std::min(len, text.size())));
        s.resize(len, ' ');
        return rt::Value(std::move(s));
    }
    // Only the first letter counts, in either case: "yes" gives true, while "N" and "" give false.
    if (t == 'L') return rt::Value(beginsUpper(text, 'Y'));
    // An unknown template type gives the template back unchanged.
    return templ;
}

rt::Value fromStorageText(std::string_view text, std::string_view type) {
    // An empty type becomes '\0', which matches no branch, so the default Value is returned.
    char t = type.empty() ? '\0' : type[0];
    if (t == 'N' || t == 'F') return rt::val(text);
    if (t == 'D') return rt::Value::date(rt::storageToDate(text));
    if (t == 'C' || t == 'M') return rt::Value(text);
    if (t == 'L') return rt::Value(beginsUpper(text, 'T'));
    return {};
}

rt::Value XTONValue(const rt::Value& value) {
    if (value.isNum()) return value;
    // Memo strings are not parsed; like every value that is neither number nor string, they give
    // 0.
    if (value.isStr() && !value.isMemo()) return rt::val(value.sv());
    return rt::Value(0);
}

double XTON(const rt::Value& value) { return XTONValue(value).n(); }

std::string LRUPPER(std::string_view text) { return rt::upperNational(text); }

std::string TEMPFILE(std::string_view path, std::string_view ext) {
    // Folder prefix: upper case; doubled backslashes from the third on become
    // single ones (a network name keeps its leading pair).
    std::string up = rt::upperAscii(path);
    std::string prefix;
    int pairs = 0;
    for (std::size_t i = 0; i < up.size();) {
        // Example: the raw characters \\A\\B\\C become \\A\\B\C, because only the first two
        // doubled pairs stay doubled.
        if (up[i] == '\\' && i + 1 < up.size() && up[i + 1] == '\\') {
            ++pairs;
            prefix += pairs <= 2 ? "\\\\" : "\\";
            i += 2;
        } else {
            prefix += up[i++];
        }
    }
    std::string extUp = rt::upperAscii(ext);
    // The numbers the folder's names take, read at once: a folder where
    // thousands of old files were left would otherwise be searched again for
    // every number tried. What the listing misses (a link that leads
    // nowhere, a name made meanwhile) the tests below still find.
    std::vector<bool> listed(100000);
    for (const rt::DirEntry& e : rt::listDirectory(prefix + "TMP?????.*", "DH")) {
        std::string_view name(e.name);
        // Only names with a dot at index 8 and an extension equal to ext or cdx (case ignored)
        // mark a number.
        if (name.size() < 9 || name[8] != '.') continue;
        std::string_view rest = name.substr(9);
        if (!rt::iequals(rest, extUp) && !rt::iequals(rest, "cdx")) continue;
        int n = 0;
        // n is computed before the digit test but used only when all five characters are digits,
        // so TMP00042.TMP marks 42.
        for (char c : name.substr(3, 5)) n = n * 10 + (c - '0');
        bool digits = name.substr(3, 5).find_first_not_of("0123456789") == std::string_view::npos;
        if (digits) listed[std::size_t(n)] = true;
    }
    std::string candidate;
    // Numbers 1 to 99998 are tried. A number is taken only when neither the .EXT name nor the .cdx
    // name of its stem exists.
    for (int n = 1; n < 99999; ++n) {
        char digits[8];
        std::snprintf(digits, sizeof digits, "%05d", n);
        std::string stem = prefix + "TMP" + digits;
        candidate = stem + "." + extUp;
        if (listed[std::size_t(n)]) continue;
        if (rt::nameTaken(detail::hostPath(candidate))) continue;
        if (rt::nameTaken(detail::hostPath(stem + ".cdx"))) continue;
        // Exclusive create: a name another process took meanwhile, or a link
        // planted there, is never opened; the next number is tried instead.
        if (rt::createNewFile(detail::hostPath(candidate))) return candidate;
        // An existing name moves on to the next number. Any other create error stops the search
        // and falls through to the message.
        if (rt::fileError() == rt::FE_EXISTS) continue;
        break;
    }
    // candidate holds the last name tried, and that name is shown in the wait box.
    SAYWAIT(rt::makeArray({rt::Value("Unable to create file:"), rt::Value(shownFileName(candidate))}));
    return {};
}

void WRITEBUFF(const rt::Value& handle, std::string_view buffer) {
    if (!handle.isNum()) rt::argError("FWRITE", {handle, rt::Value(buffer)});
    // An empty buffer writes nothing; 0 equals its size, so no break is thrown.
    long long written = buffer.empty() ? 0 : rt::fileWrite(int(handle.asInt()), buffer.data(), (long long)buffer.size());
    if (written != (long long)buffer.size()) throw rt::BreakException();
}

}  // namespace voska

namespace {

std::string_view cvText(rt::Args& args, int i) {
    if (!args[i].isStr()) args.argError();
    return args[i].sv();
}

// NIL gives "", which means the value's own type. Any other non-text raises the argument error.
std::string typeArg(rt::Args& args, int i) {
    if (args[i].isNil()) return {};
    if (!args[i].isStr()) args.argError();
    return args[i].str();
}

}  // namespace

RT_FUNCTION(XTOC) { return rt::Value(voska::XTOC(args[0], typeArg(args, 1))); }
RT_FUNCTION_AS(storageText, "_XTOC") { return rt::Value(voska::storageText(args[0], typeArg(args, 1))); }
RT_FUNCTION(CTOX) { return voska::CTOX(cvText(args, 0), args[1]); }
RT_FUNCTION_AS(fromStorageText, "_CTOX") { return voska::fromStorageText(cvText(args, 0), typeArg(args, 1)); }
RT_FUNCTION(XTON) { return voska::XTONValue(args[0]); }
RT_FUNCTION(LRUPPER) { return rt::Value(voska::LRUPPER(cvText(args, 0))); }
RT_FUNCTION(TEMPFILE) { return rt::Value(voska::TEMPFILE(cvText(args, 0), cvText(args, 1))); }
RT_FUNCTION(WRITEBUFF) {
    voska::WRITEBUFF(args[0], cvText(args, 1));
    return {};
}
// Returns its first argument unchanged.
RT_FUNCTION(BREAKPOINT) { return args[0]; }
