// Code-page table, code-page selection by character, Latvian collation.

#include "library/base/collation_lv.h"

#include <vector>

#include "library/base/codepage.h"
#include "runtime/core/registry.h"
#include "runtime/core/text.h"
#include "runtime/data/collation.h"
#include "runtime/ui/codepage.h"
#include "runtime/ui/font.h"

namespace voska {

namespace {

// Rows {cFontFace, aKeys}; NIL until INITCODEPAGETABLE runs.
rt::Value& codePageTable() {
    // A single table for the process, shared by every function in this file. It stays NIL until
    // INITCODEPAGETABLE or ADDCODEPAGE makes it.
    static rt::Value t;
    return t;
}

rt::Value& currentCodePage() {
    // NIL until SYSCODEPAGE is called with an argument.
    static rt::Value v;
    return v;
}

bool sameKey(const rt::Value& a, const rt::Value& b) {
    // Keys of different types never match, so the number 65 does not match the text "A".
    if (a.type() != b.type()) return false;
    if (a.isNum()) return a.n() == b.n();
    if (a.isStr()) return rt::compareText(a.sv(), b.sv(), false) == 0;
    return rt::valueEqual(a, b, false);
}

}  // namespace

// Replaces any earlier table with an empty one, dropping all rows.
void INITCODEPAGETABLE() { codePageTable() = rt::makeArray(); }

void ADDCODEPAGE(const rt::Value& fontFace, const rt::Value& keys) {
    // Rows added before the table was made start it.
    if (!codePageTable().isArray()) INITCODEPAGETABLE();
    // Both values are dereferenced, so the row holds their values at this moment.
    codePageTable().arr()->push(rt::makeArray({fontFace.deref(), keys.deref()}));
}

// Returns the 1-based number of the first row whose key list holds the key, so earlier rows win on
// duplicate keys. It gives 0 when no row matches or the table was never made. Rows without an
// array in column 2 are skipped.
int DEFINECODEPAGE(const rt::Value& keyIn) {
    rt::Array* rows = codePageTable().arr();
    if (!rows) return 0;
    rt::Value key = keyIn.deref();
    for (std::size_t i = 0; i < rows->size(); ++i) {
        rt::Array* row = (*rows)[i].arr();
        rt::Array* keys = row && row->size() > 1 ? (*row)[1].arr() : nullptr;
        if (!keys) continue;
        for (auto& k : keys->items)
            if (sameKey(k.deref(), key)) return int(i + 1);
    }
    return 0;
}

std::string SELECTCODEPAGEBYCHAR(const rt::Value& key, const std::string& font, rt::Value& codePage) {
    int n = DEFINECODEPAGE(key);
    rt::Value cur = codePage.deref();
    // Gives an empty text, and leaves codePage unchanged, when no row matches or the matching row
    // is already the current one.
    if (n == 0 || (cur.isNum() && cur.asInt() == n)) return {};
    rt::Array* row = (*codePageTable().arr())[std::size_t(n - 1)].arr();
    std::string face = row && row->size() > 0 && (*row)[0].isStr() ? (*row)[0].str() : std::string();
    codePage = rt::Value(n);
    // Keeps the font text before its first full stop, trimmed, and appends the row's face: "Arial
    // 10.Old" with face "New" gives "Arial 10.New".
    return std::string(rt::trimBoth(font.substr(0, font.find('.')))) + "." + face;
}

// Gives the code page of the first row whose face can write the letter as a single byte that
// DEFINECODEPAGE also maps back to that row; otherwise it gives 0.
int codePageOfTypedLetter(std::string_view utf8) {
    rt::Array* rows = codePageTable().arr();
    if (!rows) return 0;
    for (std::size_t i = 0; i < rows->size(); ++i) {
        rt::Array* row = (*rows)[i].arr();
        if (!row || row->size() < 2 || !(*row)[0].isStr()) continue;
        const int cp = rt::ui::FontSpec::parse("9." + (*row)[0].str()).codePage();
        if (!rt::ui::representable(utf8, cp)) continue;
        const std::string byte = rt::ui::fromUtf8(utf8, cp);
        // The row the field's selection takes for that byte must be this
        // one: another row's font would show the byte as another letter.
        if (byte.size() == 1 && DEFINECODEPAGE(rt::Value(static_cast<unsigned char>(byte[0]))) == int(i + 1))
            return cp;
    }
    return 0;
}

rt::Value SYSCODEPAGE(std::optional<rt::Value> codePage) {
    // A call with an argument stores it, so an explicit NIL clears the value.
    if (codePage) currentCodePage() = codePage->deref();
    return currentCodePage();
}

// A base table that is not 256 entries long is replaced by the identity. Each Latvian letter then
// takes its base letter's weight, so Ā sorts together with A.
std::vector<int> latvianWeights(const std::vector<int>& base) {
    std::vector<int> w = base;
    if (w.size() != 256) {
        w.resize(256);
        for (int b = 0; b < 256; ++b) w[std::size_t(b)] = b;
    }
    ByteTable lv = LVANSI(), plain = LVREMCHAR();
    for (std::size_t i = 0; i < lv.size() && i < plain.size(); ++i) w[std::size_t(lv[i])] = w[std::size_t(plain[i])];
    return w;
}

void SETLOCALCOLLATIONTABLE() {
    // Builds on the current collation. Calling this again gives the same weights, because the base
    // letters themselves keep their weights.
    std::vector<int> w = latvianWeights(rt::collationWeights(rt::currentCollation().number));
    rt::installCollation(kLatvianCollation, w);
    rt::setCollation(kLatvianCollation);
}

RT_FUNCTION(INITCODEPAGETABLE) {
    INITCODEPAGETABLE();
    return {};
}
RT_FUNCTION(ADDCODEPAGE) {
    ADDCODEPAGE(args[0], args[1]);
    return {};
}
RT_FUNCTION(DEFINECODEPAGE) { return rt::Value(DEFINECODEPAGE(args[0])); }
RT_FUNCTION(SELECTCODEPAGEBYCHAR) {
    rt::Value cp = args[2];
    std::string r = SELECTCODEPAGEBYCHAR(args[0], args.str(1), cp);
    // The new row number is written back only when the caller passed the third argument by
    // reference.
    if (args.isRef(2)) args.set(2, cp);
    return rt::Value(r);
}
RT_FUNCTION(SYSCODEPAGE) {
    if (args.count() > 0) return SYSCODEPAGE(args[0]);
    return SYSCODEPAGE();
}
RT_FUNCTION(SETLOCALCOLLATIONTABLE) {
    SETLOCALCOLLATIONTABLE();
    return {};
}

}  // namespace voska
