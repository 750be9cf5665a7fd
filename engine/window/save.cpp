// The saved-report writer and the TXT/CSV writer.

#include "engine/window/save.h"

#include <array>
#include <cmath>

#include "engine/formlang/formlang.h"
#include "engine/output/outputmodel.h"
#include "library/base/convert.h"
#include "library/base/sysvar.h"
#include "library/base/unicode.h"
#include "runtime/core/date.h"
#include "runtime/core/gcc12.h"
#include "runtime/core/registry.h"
#include "runtime/core/text.h"

namespace qrfeng {

namespace {

const char kCrLf[] = "\r\n";

// Bytes a literal cannot hold as they are: the reader cuts lines at CR and
// LF, turns TAB into blanks, ends a cell group at a brace, and the file's
// UTF-16 gives some bytes back as others. Every other byte, control bytes
// included, reads back unchanged between quotes.
const std::array<bool, 256>& unsafeBytes() {
    static const std::array<bool, 256> table = [] {
        std::array<bool, 256> t{};
        for (int b = 0; b < 256; ++b) {
            const std::string one(1, char(b));
            t[std::size_t(b)] = b == 0 || b == '\r' || b == '\n' || b == '\t' || b == '{' || b == '}' ||
                                voska::UNI2ANSI(voska::ANSI2UNI(one)) != one;
        }
        return t;
    }();
    return table;
}

bool unsafeAt(std::string_view s, std::size_t i) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    // The reader rewrites a "::" outside quotes; spelt another way wherever
    // it stands, it reads back the same in or out of them.
    if (c == ':') return i + 1 < s.size() && s[i + 1] == ':';
    return unsafeBytes()[c];
}



std::string ltrimmed(std::string s) {
    s.erase(0, std::min(s.size(), s.find_first_not_of(' ')));
    return s;
}

void write(const rt::Value& handle, std::string_view chunk) { voska::WRITEBUFF(handle, chunk); }

// One line of the saved report: its text and the line end, in UTF-16.
void writeLine(const rt::Value& handle, std::string line) {
    line += kCrLf;
    write(handle, voska::ANSI2UNI(line));
}

// The cell's width as the runtime's default number text; a list of parts
// is written as their sum, which is the width it gives.
std::string widthText(const rt::Value& part) {
    if (part.isNum()) return ltrimmed(rt::numDefault(part));
    if (rt::Array* a = part.arr()) {
        double sum = 0;
        int dec = 0;
        for (const auto& p : a->items)
            if (p.isNum()) {
                sum += p.n();
                dec = std::max(dec, p.decimals());
            }
        return ltrimmed(rt::numDefault(rt::Value::num(sum, dec)));
    }
    return "NIL";
}

std::string cellGroup(HFElement& cell) {
    const rt::Value align = cell.get(HFElement::Align), line = cell.get(HFElement::Line);
    const bool box = isTrue(cell.get(HFElement::Box));
    const std::optional<std::string_view> data = cell.text();
    std::string value = data ? std::string(*data) : voska::XTOC(cell.get(HFElement::Data));
    const std::string alignText = align.str(), lineText = line.str();
    // Only a left-aligned text in a frame with a left line, or in a box, is
    // set off from the line by a blank.
    if (alignText == "L" && (lineText.find_first_of("Ll") != std::string::npos || box) && !value.empty() &&
        value[0] != ' ')
        value.insert(0, 1, ' ');
    std::string g = "{";
    g += formLiteral(value);
    g += ',';
    g += widthText(cell.get(HFElement::Part));
    g += ',';
    g += formLiteral(cell.get(HFElement::Font).str());
    g += ',';
    // A box's frame gains a bottom line; a reopened box has it already, and
    // saving it again adds no more.
    g += formLiteral(lineText + (box && lineText.find('B') == std::string::npos ? "B" : ""));
    g += ',';
    g += formLiteral(alignText);
    const rt::Value cpos = cell.get(HFElement::cpos);
    if (cpos.isStr() && !rt::trimRight(cpos.sv()).empty()) {
        g += ',';
        g += formLiteral(cpos.sv());
    }
    g += '}';
    return g;
}

std::string bitmapStatement(HFElement& cell) {
    std::string v = cell.get(HFElement::Data).str() + ";" + cell.get(HFElement::Align).str();
    v += isTrue(cell.get(HFElement::drawDown)) ? ";D" : ";";
    const rt::Value zoom = cell.get(HFElement::lZoom);
    if (zoom.isLog() && !zoom.b()) v += ";N";
    return "BITMAP " + formLiteral(v);
}

// topBorder: the run's top border, which the cell builder added to a
// go-to-position cell's position and the reader adds again.
std::string outputLine(const rt::Array* row, double topBorder) {
    std::string out;
    if (!row) return out;
    for (const auto& c : row->items) {
        HFElement* cell = HFElement::of(c);
        if (!cell) continue;
        const rt::Value cmd = cell->get(HFElement::Cmd);
        if (!isTrue(cell->get(HFElement::lBitmap)) && cmd.isNil()) {
            out += cellGroup(*cell);
        } else if (isTrue(cell->get(HFElement::lBitmap))) {
            out += bitmapStatement(*cell);
        } else if (cmd.isStr() && cmd.sv().rfind("\x1bSP", 0) == 0) {
            rt::Array* pos = cell->get(HFElement::position).arr();
            const double y = pos && pos->size() >= 2 && (*pos)[1].isNum() ? (*pos)[1].n() : 0;
            // The form's own number: reopened, the position is the same
            // again, not lower by the border on every save.
            out += "{FrmGoPos (" + ltrimmed(rt::numToStr((y - topBorder) / 10, 10, 0)) + ")}";
        } else if (cmd.isStr() && cmd.sv().rfind("\x1b" "FF", 0) == 0) {
            out += "{FrmPageBreak()}";
        }
    }
    return out;
}

std::string controlValue(const rt::Value& source, const char* key, const char* def) {
    if (!source.isStr() || rt::trimRight(source.sv()).empty()) return def;
    return voska::READINIENTRY(rt::Value(key), rt::Value("Control"), source, rt::Value(def)).str();
}

// "." replaced by the decimal sign in a text that reads as a number: it
// begins with a digit (or a minus and a digit) and is not a date.
bool takesDecimalSign(std::string_view t) {
    t = rt::trimBoth(t);
    if (t.empty()) return false;
    const bool digit = t[0] >= '0' && t[0] <= '9';
    const bool negative = t[0] == '-' && t.size() > 1 && t[1] >= '0' && t[1] <= '9';
    return (digit || negative) && rt::textToDate(t) == 0;
}

// Built anew rather than replaced in place: one pass however many there are.
void replaceAll(std::string& s, std::string_view what, std::string_view with) {
    std::size_t p = what.empty() ? std::string::npos : s.find(what);
    if (p == std::string::npos) return;
    std::string out;
    out.reserve(s.size());
    std::size_t from = 0;
    for (; p != std::string::npos; p = s.find(what, from)) {
        out.append(s, from, p - from);
        out.append(with);
        from = p + what.size();
    }
    out.append(s, from, std::string::npos);
    s = std::move(out);
}

}  // namespace

std::string formLiteral(std::string_view s) {
    bool unsafe = false, dq = false, sq = false;
    for (std::size_t i = 0; i < s.size() && !unsafe; ++i) {
        unsafe = unsafeAt(s, i);
        dq |= s[i] == '"';
        sq |= s[i] == '\'';
    }
    if (!unsafe && !(dq && sq)) {
        const char q = dq ? '\'' : '"';
        std::string r;
        r.reserve(s.size() + 2);
        r += q;
        r += s;
        r += q;
        return r;
    }
    // Pieces: runs that one kind of quote carries, and CHR(n) for the rest.
    std::string r, piece;
    bool pieceDq = false, pieceSq = false;
    auto flush = [&] {
        if (piece.empty()) return;
        if (!r.empty()) r += '+';
        const char q = pieceDq ? '\'' : '"';
        r += q;
        r += piece;
        r += q;
        piece.clear();
        pieceDq = pieceSq = false;
    };
    for (std::size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        if (unsafeAt(s, i)) {
            flush();
            if (!r.empty()) r += '+';
            r += "CHR(" + std::to_string(static_cast<unsigned char>(c)) + ")";
            continue;
        }
        if ((c == '"' && pieceSq) || (c == '\'' && pieceDq)) flush();
        pieceDq |= c == '"';
        pieceSq |= c == '\'';
        piece += c;
    }
    flush();
    return r.empty() ? std::string("\"\"") : r;
}

void SAVEREPORTASQRFFILE(const rt::Value& handle, const rt::Value& rows, const rt::Value& settings,
                         const rt::Value& sourceFile) {
    // Read before anything is written: the source may be the file being replaced.
    const std::string font = controlValue(sourceFile, "Font", "8");
    const std::string viewPort = controlValue(sourceFile, "ViewPortLimit", "1.0");
    const std::string emptyDigit = controlValue(sourceFile, "PrintEmptyDigit", "No");
    const std::string doublePrn = controlValue(sourceFile, "DoublePrn", "No");
    const std::string left = controlValue(sourceFile, "LeftBorder", "0");
    const std::string top = controlValue(sourceFile, "TopBorder", "0");

    write(handle, std::string_view("\xFF\xFE", 2));
    writeLine(handle, "[Control]");
    writeLine(handle, "Font=" + font);
    writeLine(handle, "ViewPortLimit=" + viewPort);
    writeLine(handle, "PrintEmptyDigit=" + emptyDigit);
    writeLine(handle, "DoublePrn=" + doublePrn);
    if (rt::val(left).n() != 0) writeLine(handle, "LeftBorder=" + left);
    if (rt::val(top).n() != 0) writeLine(handle, "TopBorder=" + top);
    writeLine(handle, "         ");
    writeLine(handle, "[Declare]");
    writeLine(handle, "         ");
    writeLine(handle, "[Begin]");

    const rt::Value limit = settings.isObject() ? setting(settings, Setting::ViewPortLimit) : rt::Value();
    if (limit.isNum() && limit.n() != 1) {
        const bool whole = limit.n() == std::trunc(limit.n());
        writeLine(handle, "setViewPort(" + ltrimmed(whole ? rt::numToStr(limit.n(), 40, 0) : rt::numDefault(limit)) + ")");
    }
    const rt::Value title = settings.isObject() ? setting(settings, Setting::PrnTitle) : rt::Value();
    if (title.isStr() && !rt::trimRight(title.sv()).empty()) writeLine(handle, "SetPrnTitle (" + formLiteral(title.sv()) + ")");

    const rt::Value border = settings.isObject() ? setting(settings, Setting::TopBorder) : rt::Value();
    const double topBorder = border.isNum() ? border.n() : 0;
    bool printable = true;
    if (rt::Array* list = rows.arr()) {
        for (const auto& r : list->items) {
            rt::Array* row = r.arr();
            HFElement* first = row && !row->items.empty() ? HFElement::of(row->items[0]) : nullptr;
            if (first) {
                const rt::Value p = first->get(HFElement::lPrintable);
                const bool cellPrintable = !(p.isLog() && !p.b());
                const rt::Value cpos = first->get(HFElement::cpos);
                if (printable && !cellPrintable) {
                    writeLine(handle, "NONPRINTABLE");
                    printable = false;
                } else if (!printable && cellPrintable && !(cpos.isStr() && !rt::trimRight(cpos.sv()).empty())) {
                    writeLine(handle, "PRINTABLE");
                    printable = true;
                }
            }
            writeLine(handle, outputLine(row, topBorder));
        }
    }
    writeLine(handle, "[End]");
}

QRF_GCC12_RESTRICT_OFF
void SAVEREPORTASTXTFILE(const rt::Value& handle, const rt::Value& rows, const rt::Value& delimArg,
                         const rt::Value& trimArg, const rt::Value& decimalArg) {
    const std::string delim = delimArg.isStr() ? delimArg.str() : std::string("\t");
    const bool trim = isTrue(trimArg);
    const std::string decimal = decimalArg.isStr() ? decimalArg.str() : std::string(".");
    rt::Array* list = rows.arr();
    if (!list) return;
    std::string line, t;
    for (const auto& r : list->items) {
        line.clear();
        if (rt::Array* row = r.arr()) {
            const std::size_t n = row->items.size();
            for (std::size_t j = 0; j < n; ++j) {
                HFElement* cell = HFElement::of(row->items[j]);
                if (!cell || isTrue(cell->get(HFElement::lBitmap)) || !cell->get(HFElement::Cmd).isNil()) continue;
                const std::optional<std::string_view> data = cell->text();
                t = data ? std::string(*data) : voska::XTOC(cell->get(HFElement::Data));
                // A line break inside a text (a memo's) would end the row for
                // every program that reads the file: it becomes one blank.
                replaceAll(t, kCrLf, " ");
                for (char& c : t)
                    if (c == '\r' || c == '\n') c = ' ';
                if (trim) t = std::string(rt::trimBoth(t));
                replaceAll(t, delim, " ");
                for (char& c : t)
                    if (c == '"') c = ' ';
                if (decimal != "." && takesDecimalSign(t)) replaceAll(t, ".", decimal);
                line += t;
                if (j + 1 != n) line += delim;
            }
        }
        line += kCrLf;
        write(handle, line);
    }
}
QRF_GCC12_RESTRICT_ON

namespace {
const bool registered = [] {
    rt::registerFunction("SAVEREPORTASQRFFILE", [](rt::Args& a) {
        SAVEREPORTASQRFFILE(a[0], a[1], a[2], a[3]);
        return rt::Value();
    });
    rt::registerFunction("SAVEREPORTASTXTFILE", [](rt::Args& a) {
        SAVEREPORTASTXTFILE(a[0], a[1], a[2], a[3], a[4]);
        return rt::Value();
    });
    return true;
}();
}  // namespace

}  // namespace qrfeng
