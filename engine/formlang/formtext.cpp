// The report form as text: its body keywords, header line tests, and the
// file read into 8-bit logical lines.

#include "engine/formlang/formlang.h"

#include "engine/formlang/textutil.h"
#include "library/base/rsc.h"
#include "library/base/tokens.h"
#include "library/base/unicode.h"
#include "runtime/core/files.h"
#include "runtime/core/text.h"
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

FormFileLines::FormFileLines(std::string_view cFile)
    : h_(rt::fileOpen(cFile, rt::FO_READ | rt::FO_SHARED)), opened_(h_ >= 0) {}

// The text appended to out from 'from' on: the first piece that holds a
// line end tells how the file ends its lines.
void FormFileLines::settle(std::string& out, std::size_t from) {
    const std::string_view piece = std::string_view(out).substr(from);
    if (!endsKnown_ && piece.find_first_of("\r\n") != std::string_view::npos) {
        endsKnown_ = true;
        lfOnly_ = piece.find('\r') == std::string_view::npos;
    }
    if (lfOnly_ && piece.find('\n') != std::string_view::npos)
        out.replace(from, std::string::npos, detail::replaceAll(piece, "\n", "\r\n"));
}

FormFileLines::~FormFileLines() {
    if (h_ >= 0) rt::fileClose(h_);
}

// Appends the next chunk of the file as 8-bit text: UTF-16 text (FF FE
// first) is converted as it is read, so a large file is never held twice.
bool FormFileLines::readChunk(std::string& out) {
    if (h_ < 0) return false;
    char buf[65536];
    for (;;) {
        const long long r = rt::fileRead(h_, buf, sizeof buf);
        if (r <= 0) {
            rt::fileClose(h_);
            h_ = -1;
            if (!known_) {  // fewer than two bytes
                const std::size_t at = out.size();
                out += raw_;
                settle(out, at);
            }
            raw_.clear();
            return false;
        }
        // A byte left over from the last chunk (half a UTF-16 unit) goes first.
        std::string_view in(buf, std::size_t(r));
        if (!raw_.empty() || !known_) {
            raw_.append(in);
            in = raw_;
        }
        if (!known_) {
            if (in.size() < 2) continue;
            known_ = true;
            unicode_ = voska::ISFILEUNICODE(in);
        }
        const std::size_t whole = unicode_ ? in.size() & ~std::size_t(1) : in.size();
        const std::size_t at = out.size();
        if (unicode_)
            voska::appendUNI2ANSI(out, in.substr(0, whole));
        else
            out.append(in.substr(0, whole));
        settle(out, at);
        if (in.data() == raw_.data())
            raw_.erase(0, whole);
        else
            raw_.assign(in.substr(whole));
        return true;
    }
}

bool FormFileLines::next(std::string_view& line) {
    if (done_) return false;
    for (;;) {
        const std::size_t at = text_.find("\r\n", pos_);
        if (at != std::string::npos) {
            line = std::string_view(text_).substr(pos_, at - pos_);
            pos_ = at + 2;
            break;
        }
        // The text read so far ends within a line: the next chunk goes on with it.
        text_.erase(0, pos_);
        pos_ = 0;
        if (!readChunk(text_)) {
            line = text_;
            done_ = true;
            break;
        }
    }
    if (line.find('\t') != std::string_view::npos) {
        tabbed_ = detail::replaceAll(line, "\t", "       ");
        line = tabbed_;
    }
    return true;
}

bool FormFileLines::next(std::string& line) {
    std::string_view view;
    if (!next(view)) return false;
    line.assign(view);
    return true;
}

std::string readFormText(std::string_view cFile) {
    FormFileLines file(cFile);
    std::string text;
    while (file.readChunk(text)) {
    }
    // TABs count as seven blanks everywhere the run reads its copy of the text.
    if (text.find('\t') == std::string::npos) return text;
    return detail::replaceAll(text, "\t", "       ");
}

namespace {

// What is wrong with the file, in the user's language (the message table),
// followed by what the system said when it said anything.
std::string faultText(const char* key, const std::string& detail = {}) {
    const rt::Value t = voska::RSC(rt::Value(key));
    const std::string s = t.isStr() ? t.str() : std::string();
    return detail.empty() ? s : s + " " + detail;
}

}  // namespace

std::string formFault(std::string_view cFile) {
    FormFileLines file(cFile);
    if (!file.isOpen()) return faultText("MSG_FRMNOREAD", rt::fileErrorText(rt::fileError()));
    std::string line;
    bool begin = false;
    std::size_t lines = 0, bytes = 0;
    while (file.next(line)) {
        ++lines;
        bytes += line.size();
        // Text never holds a NUL byte; a picture, an archive or a table does.
        if (line.find('\0') != std::string::npos) return faultText("MSG_FRMBINARY");
        if (!begin && TRUPR(line).rfind("[BEGIN]", 0) == 0) begin = true;
    }
    if (lines <= 1 && bytes == 0) return faultText("MSG_FRMEMPTY");
    if (!begin) return faultText("MSG_FRMNOBEGIN");
    return {};
}

rt::Value formLines(std::string_view cText) {
    return voska::textArray(voska::FRM_STOA(cText, "\r\n"));
}

RT_FUNCTION(QRFKEYWORDS) { return QRFKEYWORDS(args.log(0, false)); }

RT_FUNCTION(TRUPR) { return rt::Value(TRUPR(args.str(0))); }

}  // namespace qrfeng
