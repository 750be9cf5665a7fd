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

FormFileLines::FormFileLines(std::string_view cFile, bool lfEndsLine)
    : h_(rt::fileOpen(cFile, rt::FO_READ | rt::FO_SHARED)), lfEndsLine_(lfEndsLine), opened_(h_ >= 0) {}

namespace {

// Every LF of out from 'from' on that no CR stands before gets one.
void crBeforeLoneLf(std::string& out, std::size_t from) {
    std::size_t k = out.find('\n', from);
    while (k != std::string::npos && k > 0 && out[k - 1] == '\r') k = out.find('\n', k + 1);
    if (k == std::string::npos) return;
    std::string tail;
    tail.reserve(out.size() - k + 64);
    for (std::size_t i = k; i < out.size(); ++i) {
        if (out[i] == '\n' && (i == 0 || out[i - 1] != '\r')) tail.push_back('\r');
        tail.push_back(out[i]);
    }
    out.replace(k, std::string::npos, tail);
}

}  // namespace

// The text appended to out from 'from' on: the first piece that holds a
// line end tells how the file ends its lines. A form's line ends at an LF
// alone too, as every editor shows it (a line another tool added to a file
// of CR LF lines), as its settings are read.
void FormFileLines::settle(std::string& out, std::size_t from) {
    if (lfEndsLine_) {
        crBeforeLoneLf(out, from);
        return;
    }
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
            halfLetter_ = unicode_ && !raw_.empty();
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
    // Where the search for the line's end goes on: a long line read over
    // many chunks is searched once, not again from its start for each chunk.
    std::size_t from = pos_;
    for (;;) {
        const std::size_t at = text_.find("\r\n", from);
        if (at != std::string::npos) {
            line = std::string_view(text_).substr(pos_, at - pos_);
            pos_ = at + 2;
            break;
        }
        // The text read so far ends within a line: the next chunk goes on
        // with it (its last CR may meet an LF at the chunk's start).
        text_.erase(0, pos_);
        pos_ = 0;
        from = text_.empty() ? 0 : text_.size() - 1;
        if (!readChunk(text_)) {
            line = text_;
            done_ = true;
            unended_ = !line.empty();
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
    FormFileLines file(cFile, true);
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

// How a line of 8-bit text reads as UTF-8: -1 when it cannot be UTF-8
// text, else the number of its letters written with more than one byte.
// The national letters of the 8-bit code pages seldom pair up as UTF-8
// does: a small letter (from E0 on) would need two bytes of 80 to BF after it.
long long utf8Letters(std::string_view s) {
    long long letters = 0;
    for (std::size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            ++i;
            continue;
        }
        const std::size_t len = c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
        if (len == 0 || i + len > s.size()) return -1;
        char32_t cp = c & (0x7Fu >> len);
        for (std::size_t k = 1; k < len; ++k) {
            const auto t = static_cast<unsigned char>(s[i + k]);
            if ((t & 0xC0) != 0x80) return -1;
            cp = (cp << 6) | (t & 0x3Fu);
        }
        // Control characters, long forms of shorter letters and surrogates
        // are no text an editor writes.
        if (cp < 0xA0 || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000) || cp > 0x10FFFF ||
            (cp >= 0xD800 && cp <= 0xDFFF))
            return -1;
        ++letters;
        i += len;
    }
    return letters;
}

}  // namespace

std::string formFault(std::string_view cFile) {
    FormFileLines file(cFile, true);
    if (!file.isOpen()) return faultText("MSG_FRMNOREAD", rt::fileErrorText(rt::fileError()));
    std::string line;
    bool begin = false;
    std::size_t lines = 0, bytes = 0;
    // A file an editor saved as UTF-8 (its mark first, or letters only UTF-8
    // writes so) would show its national letters as pairs of wrong ones.
    bool utf8Mark = false, utf8 = true;
    long long utf8Seen = 0;
    while (file.next(line)) {
        ++lines;
        bytes += line.size();
        // Text never holds a NUL byte; a picture, an archive or a table does.
        if (line.find('\0') != std::string::npos) return faultText("MSG_FRMBINARY");
        if (lines == 1 && !file.isUnicode() && line.rfind("\xEF\xBB\xBF", 0) == 0) utf8Mark = true;
        if (utf8 && !file.isUnicode()) {
            const long long n = utf8Letters(line);
            if (n < 0) utf8 = false;
            else utf8Seen += n;
        }
        if (!begin && TRUPR(line).rfind("[BEGIN]", 0) == 0) begin = true;
    }
    if (utf8Mark || (utf8 && utf8Seen > 0)) return faultText("MSG_FRMUTF8");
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
