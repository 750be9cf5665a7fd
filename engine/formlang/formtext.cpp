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
    std::string raw;
    rt::readWholeFile(cFile, raw);
    // TABs count as seven blanks everywhere the run reads its copy of the text.
    return detail::replaceAll(voska::FCONVUNICODETOANSI(raw), "\t", "       ");
}

rt::Value formLines(std::string_view cText) {
    return voska::textArray(voska::FRM_STOA(cText, "\r\n"));
}

RT_FUNCTION(QRFKEYWORDS) { return QRFKEYWORDS(args.log(0, false)); }

RT_FUNCTION(TRUPR) { return rt::Value(TRUPR(args.str(0))); }

}  // namespace qrfeng
