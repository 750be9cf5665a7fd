// The report form as text: its body keywords, header line tests, and the
// file read into 8-bit logical lines.

#include "engine/formlang/formlang.h"

#include "engine/formlang/textutil.h"
#include "library/base/tokens.h"
#include "library/base/unicode.h"
#include "runtime/core/files.h"
#include "runtime/core/registry.h"

namespace qrfeng {

const std::vector<std::string>& bodyKeywords() {
    static const std::vector<std::string> k{"INSERT ", "DO ",   "END ",         "ENDDO ",    "ENDIF",   "ELSE",
                                            "IF ",     "BITMAP ", "NONPRINTABLE", "PRINTABLE", "SECTION "};
    return k;
}

rt::Value QRFKEYWORDS(bool lAll) {
    std::vector<rt::Value> v;
    for (const auto& k : bodyKeywords()) v.emplace_back(k);
    if (lAll) {
        v.emplace_back("DATA");
        v.emplace_back("TABLE");
    }
    return rt::makeArray(std::move(v));
}

std::string TRUPR(std::string_view cStr) {
    std::string r;
    r.reserve(cStr.size());
    for (char c : cStr)
        if (c != ' ') r.push_back(c);
    return detail::upper(r);
}

std::string readFormText(std::string_view cFile) {
    // UTF-16 text is converted chunk by chunk as it is read: a large saved
    // report is never held twice, as bytes and as text.
    std::string text, pending;
    const int h = rt::fileOpen(cFile, rt::FO_READ | rt::FO_SHARED);
    if (h < 0) return text;
    const long long size = rt::fileSeek(h, 0, 2);
    rt::fileSeek(h, 0, 0);
    std::string buf(65536, '\0');
    bool known = false, unicode = false;
    for (;;) {
        const long long r = rt::fileRead(h, buf.data(), (long long)buf.size());
        if (r <= 0) break;
        pending.append(buf.data(), std::size_t(r));
        if (!known) {
            if (pending.size() < 2) continue;
            known = true;
            unicode = voska::ISFILEUNICODE(pending);
            if (size > 0) text.reserve(std::size_t(unicode ? size / 2 : size));
        }
        const std::size_t whole = unicode ? pending.size() & ~std::size_t(1) : pending.size();
        text += unicode ? voska::UNI2ANSI(std::string_view(pending).substr(0, whole)) : pending.substr(0, whole);
        pending.erase(0, whole);
    }
    rt::fileClose(h);
    if (!known) text = pending;  // fewer than two bytes
    // TABs count as seven blanks everywhere the run reads its copy of the text.
    if (text.find('\t') == std::string::npos) return text;
    return detail::replaceAll(text, "\t", "       ");
}

rt::Value formLines(std::string_view cText) {
    return voska::textArray(voska::FRM_STOA(cText, "\r\n"));
}

RT_FUNCTION(QRFKEYWORDS) { return QRFKEYWORDS(args.log(0, false)); }

RT_FUNCTION(TRUPR) { return rt::Value(TRUPR(args.str(0))); }

}  // namespace qrfeng
