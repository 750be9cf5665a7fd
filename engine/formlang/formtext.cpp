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

namespace {

// The file's bytes as 8-bit text: UTF-16 converted, and a file written with
// LF line ends (not a single CR) cut at LF as a CR LF file is, as settings
// files are read.
std::string formText(const std::string& raw) {
    std::string text = voska::FCONVUNICODETOANSI(raw);
    if (text.find('\r') == std::string::npos && text.find('\n') != std::string::npos)
        text = detail::replaceAll(text, "\n", "\r\n");
    return text;
}

}  // namespace

std::string readFormText(std::string_view cFile) {
    std::string raw;
    rt::readWholeFile(cFile, raw);
    // TABs count as seven blanks everywhere the run reads its copy of the text.
    return detail::replaceAll(formText(raw), "\t", "       ");
}

std::string formFault(std::string_view cFile) {
    std::string raw;
    if (!rt::readWholeFile(cFile, raw)) return "cannot be read: " + rt::fileErrorText(rt::fileError());
    if (raw.empty()) return "is empty";
    const std::string text = formText(raw);
    // Text never holds a NUL byte; a picture, an archive or a table does.
    if (text.find('\0') != std::string::npos) return "is not a report form: it holds binary data";
    const rt::Value lines = formLines(text);
    if (const rt::Array* all = lines.arr())
        for (const auto& l : all->items)
            if (l.isStr() && TRUPR(l.sv()).rfind("[BEGIN]", 0) == 0) return {};
    return "is not a whole report form: it has no [Begin] line (cut off, or not a form)";
}

rt::Value formLines(std::string_view cText) {
    return voska::textArray(voska::FRM_STOA(cText, "\r\n"));
}

RT_FUNCTION(QRFKEYWORDS) { return QRFKEYWORDS(args.log(0, false)); }

RT_FUNCTION(TRUPR) { return rt::Value(TRUPR(args.str(0))); }

}  // namespace qrfeng
