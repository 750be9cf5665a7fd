// The saved-report reader: the writer's grammar, checked line by line, the
// rows made by the form language's own cell builder from the literal values
// of each checked line (so a reopened report looks as the form run made it)
// and all of them dropped when a later line is refused. Nothing in the file
// is compiled or evaluated.

#include "engine/formlang/savedreport.h"

#include <vector>

#include "engine/formlang/formlang.h"
#include "engine/formlang/report.h"
#include "engine/formlang/textutil.h"
#include "engine/output/outputmodel.h"
#include "runtime/core/error.h"
#include "runtime/core/registry.h"
#include "runtime/core/symbol.h"
#include "runtime/core/text.h"

namespace qrfeng {

using detail::rtrim;
using detail::startsWith;
using detail::trim;

namespace {

constexpr std::string_view kNineBlanks = "         ";
constexpr std::string_view kTitleCall = "SetPrnTitle (";

bool blankLine(std::string_view l) { return trim(l).empty(); }

bool sameNoCase(std::string_view a, std::string_view b) { return detail::upper(a) == detail::upper(b); }

// The [Control] keys the writer copies from the source form.
bool writerKey(std::string_view line) {
    static const std::string_view keys[] = {"Font",      "ViewPortLimit", "PrintEmptyDigit", "DoublePrn",
                                            "LeftBorder", "TopBorder"};
    const std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) return false;
    const std::string_view key = line.substr(0, eq);
    for (auto k : keys)
        if (sameNoCase(key, k)) return true;
    return false;
}

// ---- The grammar of a body line -----------------------------------------------------

struct Cursor {
    std::string_view s;
    std::size_t i = 0;
    bool eat(std::string_view t) {
        if (s.substr(i, t.size()) != t) return false;
        i += t.size();
        return true;
    }
    bool done() const { return i >= s.size(); }
    bool digit() const { return i < s.size() && s[i] >= '0' && s[i] <= '9'; }
};

// One piece of a literal: a run in double quotes or apostrophes, or CHR(n).
// A run is text up to its closing quote, whatever it holds: the writer puts
// a cell's text between quotes as it stands, braces, "::" and line breaks
// included (newer files spell those with CHR(n)).
bool piece(Cursor& c, std::string* out) {
    if (c.done()) return false;
    const char q = c.s[c.i];
    if (q == '"' || q == '\'') {
        const std::size_t from = c.i + 1, e = c.s.find(q, from);
        if (e == std::string_view::npos) return false;
        if (out) out->append(c.s.substr(from, e - from));
        c.i = e + 1;
        return true;
    }
    const std::size_t start = c.i;
    if (!c.eat("CHR(")) return false;
    int n = 0, digits = 0;
    while (c.digit() && digits < 3) {
        n = n * 10 + (c.s[c.i] - '0');
        ++c.i;
        ++digits;
    }
    if (digits == 0 || n > 255 || !c.eat(")")) {
        c.i = start;
        return false;
    }
    if (out) out->push_back(char(n));
    return true;
}

// A literal: pieces joined with "+".
bool literal(Cursor& c, std::string* out) {
    if (!piece(c, out)) return false;
    for (;;) {
        const std::size_t at = c.i;
        if (!c.eat("+")) return true;
        if (!piece(c, out)) {
            c.i = at + 1;
            return false;
        }
    }
}

// A number as the runtime writes it: an optional minus, digits and,
// unless whole, a point and digits.
bool number(Cursor& c, bool whole, std::string_view* text) {
    const std::size_t start = c.i;
    c.eat("-");
    if (!c.digit()) {
        c.i = start;
        return false;
    }
    while (c.digit()) ++c.i;
    if (!whole && c.i + 1 < c.s.size() && c.s[c.i] == '.' && c.s[c.i + 1] >= '0' && c.s[c.i + 1] <= '9') {
        ++c.i;
        while (c.digit()) ++c.i;
    }
    if (text) *text = c.s.substr(start, c.i - start);
    return true;
}

// Where the cells of a line go while the file is read for its rows; the
// checking pass has none.
struct Maker {
    const rt::Value& oSet;
    std::vector<rt::Value> cells;
    std::vector<rt::Value> parm;
    // The values of the parts after the text (width, font, frame, alignment,
    // position) by the literal that gave them: a report repeats a few of
    // them on every row, and each is made once.
    std::vector<std::pair<std::string, rt::Value>> known[6];

    const rt::Value* knownPart(int part, std::string_view literal) const {
        for (const auto& k : known[part])
            if (k.first == literal) return &k.second;
        return nullptr;
    }
    void remember(int part, std::string_view literal, const rt::Value& v) {
        if (known[part].size() < 16) known[part].emplace_back(std::string(literal), v);
    }
    // The same for all the parts after the text at once, by their source
    // up to the closing brace: a report's columns repeat a few of them.
    struct Tail {
        std::string source;
        std::vector<rt::Value> parts;
    };
    std::vector<Tail> tails;
    const Tail* knownTail(std::string_view source) const {
        for (const auto& t : tails)
            if (t.source == source) return &t;
        return nullptr;
    }

    void cell(bool bitmap, bool literalText) {
        rt::Args a(parm.data(), nullptr, nullptr, int(parm.size()), "FRMBLOCK");
        rt::Value v = frmBlockOf(a, oSet, bitmap, literalText);
        if (HFElement::of(v)) cells.push_back(std::move(v));
        parm.clear();
    }
};

// {FrmPageBreak()}, {FrmGoPos (n)} or a cell group
// {value,width,"font","frame","align"[,"position"]}.
bool group(Cursor& c, Maker* m) {
    if (!c.eat("{")) return false;
    if (c.eat("FrmPageBreak()}")) {
        if (m) {
            m->parm.emplace_back(FRMPAGEBREAK());
            m->cell(false, false);
        }
        return true;
    }
    if (c.eat("FrmGoPos (")) {
        std::string_view n;
        if (!number(c, true, &n) || !c.eat(")}")) return false;
        if (m) {
            m->parm.emplace_back(FRMGOPOS(rt::val(n)));
            m->cell(false, false);
        }
        return true;
    }
    std::string text;
    auto literalPart = [&](int part) {
        const std::size_t start = c.i;
        if (!m) return literal(c, nullptr);
        // A part seen before is taken as it was made; the text is always new.
        Cursor ahead = c;
        if (part > 0 && literal(ahead, nullptr)) {
            const std::string_view source = c.s.substr(start, ahead.i - start);
            if (const rt::Value* v = m->knownPart(part, source)) {
                m->parm.push_back(*v);
                c = ahead;
                return true;
            }
        }
        if (!literal(c, &text)) return false;
        m->parm.emplace_back(std::move(text));
        text.clear();
        if (part > 0) m->remember(part, c.s.substr(start, c.i - start), m->parm.back());
        return true;
    };
    if (!literalPart(0) || !c.eat(",")) return false;
    // The parts after the text hold no brace but the group's own: up to the
    // first one they are the same as a group seen before, or parsed anew.
    const std::size_t tailAt = c.i, close = m ? c.s.find('}', c.i) : std::string_view::npos;
    if (close != std::string_view::npos) {
        if (const Maker::Tail* t = m->knownTail(c.s.substr(tailAt, close - tailAt))) {
            m->parm.insert(m->parm.end(), t->parts.begin(), t->parts.end());
            c.i = close + 1;
            m->cell(false, true);
            return true;
        }
    }
    std::string_view width;
    if (c.eat("NIL")) {
        if (m) m->parm.emplace_back();
    } else if (number(c, false, &width)) {
        if (m) {
            const rt::Value* v = m->knownPart(1, width);
            m->parm.push_back(v ? *v : rt::val(width));
            if (!v) m->remember(1, width, m->parm.back());
        }
    } else {
        return false;
    }
    for (int part = 2; part <= 4; ++part)
        if (!c.eat(",") || !literalPart(part)) return false;
    if (c.eat(",") && !literalPart(5)) return false;
    if (!c.eat("}")) return false;
    if (m) {
        if (c.i == close + 1 && m->tails.size() < 32)
            m->tails.push_back({std::string(c.s.substr(tailAt, close - tailAt)),
                                std::vector<rt::Value>(m->parm.begin() + 1, m->parm.end())});
        m->cell(false, true);
    }
    return true;
}

// One line of the body. False with c.i at what the writer never writes.
bool bodyLine(Cursor& c, Maker* m) {
    const std::string_view line = c.s;
    if (line.empty()) {
        // As in a form: a row of one empty cell.
        if (m) {
            m->parm.emplace_back("");
            m->cell(false, false);
        }
        return true;
    }
    if (line == "NONPRINTABLE" || line == "PRINTABLE") {
        if (m) setSetting(m->oSet, Setting::lPrintable, rt::Value(line == "PRINTABLE"));
        c.i = line.size();
        return true;
    }
    if (c.eat("setViewPort(")) {
        std::string_view n;
        if (!number(c, false, &n) || !c.eat(")") || !c.done()) return false;
        if (m) {
            m->parm.emplace_back(SETVIEWPORT(rt::val(n)));
            m->parm.emplace_back(0LL);
            m->cell(false, false);
        }
        return true;
    }
    if (c.eat(kTitleCall)) {
        std::string title;
        const std::size_t at = c.i;
        if (!literal(c, m ? &title : nullptr) || !c.eat(")") || !c.done()) {
            // The writer puts the title between double quotes as it stands:
            // one that holds double quotes itself (SIA "Apex") is all the
            // text between the first and the last of them.
            if (!startsWith(line.substr(at), "\"") || !line.ends_with("\")") || line.size() < at + 3) return false;
            title.assign(line.substr(at + 1, line.size() - at - 3));
            c.i = line.size();
        }
        // The title as written, whatever it holds.
        if (m) setSetting(m->oSet, Setting::PrnTitle, rt::Value(std::move(title)));
        return true;
    }
    if (startsWith(line, "BITMAP ")) {
        // The form reader takes a BITMAP line upper-cased.
        const std::string upper = detail::upper(line);
        Cursor u{upper, c.i + 7};
        std::string value;
        const bool ok = literal(u, m ? &value : nullptr) && u.done();
        c.i = u.i;
        if (!ok) return false;
        if (m) {
            m->parm.emplace_back(std::move(value));
            m->cell(true, false);
        }
        return true;
    }
    while (!c.done())
        if (!group(c, m)) return false;
    return true;
}

// The quote a text is still open in after the line (0: none), given the
// one open before it. A line that ends within a quoted text: the text held
// a line break, and the line goes on in the next line of the file. Carried
// from line to line, so a quote never closed costs each line once.
char openQuoteAfter(std::string_view line, char q = 0) {
    for (const char ch : line) {
        if (q) {
            if (ch == q) q = 0;
        } else if (ch == '"' || ch == '\'') {
            q = ch;
        }
    }
    return q;
}

std::string excerpt(std::string_view line, std::size_t at) {
    std::string_view rest = at < line.size() ? line.substr(at) : std::string_view();
    if (rest.empty()) return line.empty() ? std::string("(empty line)") : std::string(line.substr(line.size() > 40 ? line.size() - 40 : 0));
    std::string r(rest.substr(0, 60));
    if (rest.size() > 60) r += "...";
    return r;
}

// Walks the file: the header up to [Begin], then the body up to [End], after
// which only blank lines may follow. With m null it only checks; false with
// the refusal filled in at the first line the writer never writes (what was
// made before it is then thrown away).
bool walk(std::string_view cFile, Maker* m, std::vector<rt::Value>* rows, SavedReportRefusal& refusal) {
    enum { Control, Keys, Declare, Body, Ended } state = Control;
    FormFileLines file(cFile);
    std::string_view line;
    long long k = 0;
    bool checkedWhole = false;
    // A file cut short (a copy broken off, a full disk) is said to be so:
    // what is left of its last line is no line the writer refused to write.
    auto cutInside = [&] { return file.lastLineUnended() || file.halfLetterLeft(); };
    auto refuse = [&](std::string_view at, std::size_t from) {
        refusal.line = k;
        if (file.lastLineUnended()) {
            // The line as far as it goes, without the half of a line end.
            refusal.message = "MSG_QRFCUTLINE";
            if (at.ends_with('\r')) at.remove_suffix(1);
            from = 0;
        }
        refusal.what = excerpt(at, from);
        return false;
    };
    std::string_view last;  // the last line the file gave
    while (file.next(line)) {
        ++k;
        last = line;
        if (state == Body) {
            std::string_view l = trim(line);
            if (l == "[End]") {
                state = Ended;
                continue;
            }
            // The blanks before a line break in a text are text; the next
            // lines are taken as they stand, up to the one that closes it.
            std::string joined;
            const long long first = k;
            // (Only a cell's text: the title line is one line, its quotes unpaired or not.)
            char open = startsWith(l, kTitleCall) ? 0 : openQuoteAfter(l);
            if (open) {
                joined.assign(detail::ltrim(line));
                for (std::string_view more; open && file.next(more);) {
                    ++k;
                    last = more;
                    (joined += "\r\n") += more;
                    open = openQuoteAfter(more, open);
                }
                l = rtrim(joined);
            }
            // A picture is loaded when its cell is made: not before the
            // whole file is known to be the writer's.
            if (m && !checkedWhole && startsWith(l, "BITMAP ")) {
                if (!walk(cFile, nullptr, nullptr, refusal)) return false;
                checkedWhole = true;
            }
            Cursor c{l};
            if (!bodyLine(c, m)) {
                k = first;
                return refuse(l, c.i);
            }
            if (m && !m->cells.empty()) {
                rows->push_back(rt::makeArray(std::move(m->cells)));
                m->cells.clear();
            }
            continue;
        }
        const std::string_view l = rtrim(line);
        bool ok = false;
        switch (state) {
            case Control:
                ok = l == "[Control]";
                state = Keys;
                break;
            case Keys:
                if (writerKey(l)) {
                    ok = true;
                    break;
                }
                [[fallthrough]];
            case Declare:
                if (blankLine(l)) {
                    ok = true;
                } else if (l == "[Declare]" && state == Keys) {
                    ok = true;
                    state = Declare;
                } else if (l == "[Begin]" && state == Declare) {
                    ok = true;
                    state = Body;
                }
                break;
            case Ended: ok = blankLine(l); break;
            case Body: break;
        }
        if (!ok) return refuse(line, 0);
    }
    // The writer ends every report with its [End] line: a file without it
    // was cut short, and its first rows must not pass for the whole report.
    // Half a letter at its end tells the same of a file that has it.
    if (state == Ended && !file.halfLetterLeft()) return true;
    refusal.line = k;
    if (cutInside()) {
        refusal.message = "MSG_QRFCUTLINE";
        if (last.ends_with('\r')) last.remove_suffix(1);
        refusal.what = last.empty() ? std::string() : excerpt(last, 0);
    } else {
        refusal.message = "MSG_QRFNOEND";
        refusal.what.clear();
    }
    return false;
}

}  // namespace

bool isSavedReport(std::string_view cFile) {
    const std::string_view name = rtrim(cFile);
    if (name.size() >= 4 && sameNoCase(name.substr(name.size() - 4), ".QRF")) return true;
    // The writer's header: "[Control]", its keys, nine blanks, "[Declare]", nine blanks, "[Begin]".
    static const std::string_view marks[] = {kNineBlanks, "[Declare]", kNineBlanks, "[Begin]"};
    FormFileLines file(cFile);
    std::string line;
    if (!file.next(line) || rtrim(line) != "[Control]") return false;
    std::size_t mark = 0;
    for (int k = 0; k < 40 && mark < std::size(marks) && file.next(line); ++k) {
        if (mark == 0 && writerKey(line)) continue;
        if (line != marks[mark]) return false;
        ++mark;
    }
    return mark == std::size(marks);
}

std::string savedReportHeader(std::string_view cFile) {
    FormFileLines file(cFile);
    std::string header, line;
    // The writer's header is a dozen lines; a file that is no saved report is refused later.
    for (int k = 0; k < 64 && file.next(line) && rtrim(line) != "[Begin]"; ++k) (header += line) += "\r\n";
    return header;
}

rt::Value readSavedReport(std::string_view cFile, const rt::Value& oSet, SavedReportRefusal& refusal) {
    // One reading, line by line (the file is never held whole): each line is
    // checked before its cells are made from it, and a refusal anywhere
    // throws away every row made. The cells are plain values until the
    // report is returned, so nothing of a refused file is shown.
    std::vector<rt::Value> rows;
    Maker maker{oSet, {}, {}, {}, {}};
    CellCache cache;
    cache.voskFont = rt::intern("__VoskFont");
    CellCacheScope scope(cache);
    if (!walk(cFile, &maker, &rows, refusal)) return {};
    return rt::makeArray(std::move(rows));
}

std::string savedReportRefusalText(std::string_view cFile, const SavedReportRefusal& refusal) {
    const std::string at = std::string(trim(cFile)) + " (" + std::to_string(refusal.line) + ")";
    return refusal.what.empty() ? at : at + ": " + refusal.what;
}

}  // namespace qrfeng
