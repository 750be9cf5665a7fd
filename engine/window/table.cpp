// The rows of a report's inserted table.

#include "engine/window/table.h"

#include <set>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "engine/formlang/formlang.h"
#include "engine/formlang/report.h"
#include "engine/formlang/textutil.h"
#include "engine/output/outputmodel.h"
#include "engine/window/renderedreport.h"
#include "library/base/rsc.h"
#include "library/base/tokens.h"
#include "library/print/column.h"
#include "library/windows/msgdialog.h"
#include "runtime/core/gcc12.h"
#include "runtime/core/runtime.h"
#include "runtime/core/settings.h"
#include "runtime/core/text.h"
#include "runtime/data/workarea.h"

namespace qrfeng {

using detail::ltrim;
using detail::replaceAll;
using detail::trim;
using detail::upper;
using voska::STOB;

namespace {

// Reads slot i of an array without a check at the call site: a value that is not an array, or an
// index past the end, gives NIL. For example, elemAt(control, 3) on a three-slot control is NIL,
// so the table is then not distinct-key.
rt::Value elemAt(const rt::Value& arr, std::size_t i) {
    rt::Array* a = arr.arr();
    return a && i < a->size() ? (*a)[i] : rt::Value();
}

using voska::PrintColumn;

// A column of the table: the print engine's PrintColumn, by its slots.
PrintColumn& column(const rt::Value& v) {
    // A value that is not an object is refused through notNative before the native lookup is
    // tried.
    if (!v.isObject()) rt::notNative("PrintColumn");
    return rt::native<PrintColumn>(*v.obj(), "PrintColumn");
}


// Every "Bold" is taken out before " Bold" is appended, so the style never appears twice. For
// example, "8.Arial" becomes "8.Arial Bold".
std::string boldFont(const std::string& font) { return replaceAll(font, "Bold", "") + " Bold"; }

// The words of the row that marks a table cut short by a failure: the
// title, "column" and "record" in the screen language; English without the
// message table (or an older table without the key).
std::vector<std::string> tableCutWords() {
    std::vector<std::string> words = {"Table incomplete", "column", "record"};
    const rt::Value key("MSG_TABLECUT");
    // English stays when no message table is open or SRSC finds no such key.
    if (!voska::messageTableOpen() || voska::SRSC(key).isNil()) return words;
    rt::Value v = voska::RSC(key);
    // The translation is used only when it is an array of at least three entries. Each non-empty
    // text among the first three replaces its English word; any other entry leaves that word in
    // English.
    if (rt::Array* a = v.arr(); a && a->size() >= words.size())
        for (std::size_t i = 0; i < words.size(); ++i)
            if ((*a)[i].isStr() && !(*a)[i].str().empty()) words[i] = (*a)[i].str();
    return words;
}

// The block of an expression text (a block stays as it is).
rt::Value blockOf(const rt::Value& v) { return v.isStr() ? STOB(v) : v; }

// A cell as the form's cell builder makes it, never skipped, 6 units in.
rt::Value makeCell(const rt::Value& value, const rt::Value& width, const rt::Value& font, const std::string& frame,
                   const char* align, const rt::Value& settings) {
    rt::Value cell = FRMBLOCK(FRMBLOCKPARM(value, width, font, rt::Value(frame), rt::Value(align)), settings, {},
                              false, false);
    // The indent is set after building, and only when the cell is an HFElement; any other result
    // goes back as FRMBLOCK made it.
    if (HFElement* e = HFElement::of(cell)) e->set(HFElement::space, rt::Value(6));
    return cell;
}

// Where the build is, for the row that tells a failure.
struct BuildPlace {
    // The caption of the column whose expression is being compiled or evaluated.
    std::string column;
    // The record number of the record being read.
    long long record = 0;
    // True only from reading a record's number until that record's row is done. A failure in the
    // start or while block, or in the header, then names no record.
    bool inRecord = false;
};
// Points at the place of the CREATEQRFTABLE that is running, and is nullptr otherwise.
// TABLECOLUMNS and RECORDTOHFE write the column into it only when it is set, so calls from the
// registered functions outside a build write nothing.
BuildPlace* g_place = nullptr;

// Splits at each '|' and keeps empty pieces, so there is always at least one piece. For example,
// "a||b" gives {"a","","b"} and "x|" gives {"x",""}.
std::vector<std::string> splitBars(const std::string& s) {
    std::vector<std::string> out;
    std::size_t b = 0;
    for (;;) {
        std::size_t e = s.find('|', b);
        out.push_back(s.substr(b, e == std::string::npos ? std::string::npos : e - b));
        if (e == std::string::npos) break;
        b = e + 1;
    }
    return out;
}

// The keys of a distinct-key table, as the plain equality of values finds
// them in a list of keys seen (a seen text equals a new one that begins it,
// or, under SET EXACT, one equal but for trailing blanks), without a search
// through every key seen: a table of 200,000 rows took minutes.
class DistinctKeys {
public:
    // True when k equals a key seen before; else k is now seen.
    bool seen(const rt::Value& k) {
        // The first NIL key answers false and every later NIL answers true. A NIL never becomes
        // first_.
        if (k.isNil()) return std::exchange(nil_, true);
        if (!first_.isNil() && first_.type() != k.type()) rt::valueEqual(first_, k, false);  // raises the error
        if (first_.isNil()) first_ = k;
        switch (k.type()) {
        // Every new text goes into both sets. This lets a SET EXACT switch between calls still
        // find each key seen in either mode.
        case rt::Type::Char: {
            const std::string_view t = k.sv();
            bool found;
            // Under SET EXACT the right-trimmed forms are compared, so "Smith  " after "Smith" is
            // a repeat.
            if (rt::settings().exact) {
                found = trimmed_.count(std::string(rt::trimRight(t))) > 0;
            } else {
                // The seen texts that begin with t sort together, starting at the first text not
                // less than t. Only that entry needs a check. For example, with "Smith " seen,
                // "Smith" and "Smi" are repeats, but "Smithson" is not: lower_bound passes
                // "Smith".
                auto at = texts_.lower_bound(t);
                found = at != texts_.end() && std::string_view(*at).substr(0, t.size()) == t;
            }
            if (!found) {
                texts_.emplace(t);
                trimmed_.emplace(rt::trimRight(t));
            }
            return found;
        }
        case rt::Type::Number: {
            const double d = k.n() == 0 ? 0.0 : k.n();  // -0 equals 0
            return !numbers_.insert(d).second;
        }
        // Dates are keyed by their day number.
        case rt::Type::Date: return !days_.insert(k.day()).second;
        // One flag per truth value: the first .T. and the first .F. each answer false.
        case rt::Type::Logical: return std::exchange(logical_[k.b() ? 1 : 0], true);
        default:
            // Keys of any other type fall back to a linear search with valueEqual.
            for (const rt::Value& s : others_)
                if (rt::valueEqual(s, k, false)) return true;
            others_.push_back(k);
            return false;
        }
    }

private:
    rt::Value first_;  // the first key not NIL: keys of another type are an error
    // Whether a NIL key has been seen.
    bool nil_ = false;
    bool logical_[2] = {false, false};
    // The std::less<> comparator lets lower_bound take a string_view without building a string.
    std::set<std::string, std::less<>> texts_;
    // The right-trimmed form of every seen text, for SET EXACT.
    std::unordered_set<std::string> trimmed_;
    std::unordered_set<double> numbers_;
    std::unordered_set<std::int32_t> days_;
    std::vector<rt::Value> others_;
};

}  // namespace

// A Cancel ends the build through this break. The failure of CREATEQRFTABLE stays NIL then, so no
// cut row is added.
void CHECKREPINTERRUPT(const rt::Value& msg) {
    if (voska::waitTerminated(msg)) throw rt::BreakException();
}

// Slot 1 of spec is the control, copied into a new array when it is one. Every later array slot
// describes a column: {caption, expression, width, font, total, align}. A slot whose second
// element is a number is a group caption {text, span}. It is not a column itself; it goes into the
// header of the next column as {group, caption}.
rt::Value TABLECOLUMNS(const rt::Value& spec, const rt::Value& font, bool& total, rt::Value& control) {
    total = false;
    rt::Value columns = rt::makeArray();
    rt::Array* s = spec.arr();
    if (!s) return columns;
    if (s->size() >= 1) {
        rt::Array* c = (*s)[0].arr();
        control = c ? rt::makeArray(c->items) : (*s)[0];
    }
    std::string reportF = font.str();
    rt::Value group;
    std::vector<rt::Value> samples;
    for (std::size_t i = 1; i < s->size(); ++i) {
        rt::Array* d = (*s)[i].arr();
        if (!d) continue;
        if (d->size() >= 2 && (*d)[1].isNum()) {
            group = rt::makeArray(d->items);
            continue;
        }
        rt::Ref<PrintColumn> made = PrintColumn::make();
        PrintColumn& pc = *made;
        rt::Value col(rt::Ref<rt::Object>(made.get()));
        rt::Value caption = d->size() > 0 ? (*d)[0] : rt::Value();
        if (!group.isNil()) {
            pc.at(PrintColumn::Header) = rt::makeArray({group, caption});
            group = rt::Value();
        } else {
            pc.at(PrintColumn::Header) = caption;
        }
        // Pads the description itself to six slots, so a missing total or align reads as NIL.
        d->items.resize(6);
        rt::Value tot = (*d)[4];
        // Any total that is not NIL, even .F., turns total on. A text of type L becomes a
        // condition block and a summed footer. Any other text is printed trimmed as the footer,
        // for example " Total " as "Total".
        if (!tot.isNil()) {
            total = true;
            if (tot.isLog() && tot.b()) {
                pc.at(PrintColumn::Footer) = rt::Value(true);
            } else if (tot.isStr()) {
                if (rt::typeOfText(tot.sv()) == "L") {
                    pc.at(PrintColumn::Footer) = rt::Value(true);
                    pc.at(PrintColumn::bCondSumTotal) = STOB(tot);
                } else {
                    pc.at(PrintColumn::Footer) = rt::Value(std::string(trim(tot.sv())));
                }
            }
        }
        if (g_place) g_place->column = caption.str();
        rt::Value expr = (*d)[1];
        // x is passed NIL. xRec holds the values of the earlier columns of the same row.
        rt::Value block = rt::compileBlock("{ |x, xRec| " + expr.str() + " }");
        pc.at(PrintColumn::DataLink) = block;
        {
            CheckingScope checking;
            // A trial run fixes the column's type letter. Samples of the earlier columns stand in
            // for xRec, so an expression that reads xRec[n] has a value there.
            rt::Value sample = rt::evalBlock(block, {rt::Value(), rt::makeArray(samples)});
            pc.at(PrintColumn::Type) = rt::Value(std::string(1, sample.typeLetter()));
            samples.push_back(sample);
        }
        rt::Value f = (*d)[3];
        std::string colFont = reportF;
        // A font with a '.' replaces the report font. Other non-blank text is appended as a style:
        // "8.Arial" with "Italic" gives "8.Arial Italic".
        if (f.isStr() && f.sv().find('.') != std::string_view::npos) colFont = f.str();
        else if (f.isStr() && !trim(f.sv()).empty()) colFont = reportF + " " + std::string(trim(f.sv()));
        pc.at(PrintColumn::oFont) = rt::Value(colFont);
        pc.at(PrintColumn::Width) = (*d)[2];
        rt::Value align = (*d)[5];
        // Numbers are right-aligned even without an "R".
        bool right = (align.isStr() && upper(trim(align.sv())) == "R") || pc.at(PrintColumn::Type).str() == "N";
        pc.at(PrintColumn::lRightAlign) = rt::Value(right);
        pc.at(PrintColumn::nTotal) = rt::Value(0);
        columns.arr()->push(col);
    }
    return columns;
}

rt::Value HEADERTOHFE(const rt::Value& columns, const rt::Value& font, const rt::Value& settings) {
    rt::Array* cols = columns.arr();
    rt::Value rows = rt::makeArray();
    if (!cols) return rows;
    struct Line {
        std::string text;
        long long mark;
    };
    // For each column, its header lines. mark is the number of columns a line covers: 1 for its
    // own caption, span for a group caption, 0 for a line covered by the caption above it.
    std::vector<std::vector<Line>> lines(cols->size());
    for (std::size_t c = 0; c < cols->size(); ++c) {
        rt::Value header = column((*cols)[c]).at(PrintColumn::Header);
        auto& ls = lines[c];
        if (header.isArray()) {
            rt::Value groupDesc = elemAt(header, 0);
            long long span = elemAt(groupDesc, 1).asInt();
            std::vector<std::string> groupLines = splitBars(elemAt(groupDesc, 0).str());
            for (auto& t : groupLines) ls.push_back({t, span});
            for (auto& t : splitBars(elemAt(header, 1).str())) ls.push_back({t, 1});
            for (std::size_t k = c + 1; k < cols->size() && static_cast<long long>(k - c) < span; ++k) {
                rt::Value h = column((*cols)[k]).at(PrintColumn::Header);
                if (h.isStr()) column((*cols)[k]).at(PrintColumn::Header) = rt::Value(std::string(groupLines.size(), '|') + h.str());
            }
        } else {
            for (auto& t : splitBars(header.str())) ls.push_back({t, 1});
            // Leading empty lines are covered by the caption above them.
            for (std::size_t k = 0; k + 1 < ls.size() && ls[k].text.empty(); ++k) ls[k].mark = 0;
        }
    }
    // Shorter headers are padded with empty one-column lines at the bottom, so every column has
    // count lines.
    std::size_t count = 1;
    for (auto& ls : lines) count = std::max(count, ls.size());
    for (auto& ls : lines) ls.resize(count, Line{"", 1});
    std::string bold = boldFont(font.str());
    for (std::size_t j = 0; j < count; ++j) {
        rt::Value row = rt::makeArray();
        for (std::size_t c = 0; c < cols->size(); ++c) {
            const Line& l = lines[c][j];
            if (l.mark == 0) continue;
            std::string frame, align = "L";
            rt::Value width = column((*cols)[c]).at(PrintColumn::Width);
            if (l.mark == 1) {
                // With count 3: top "LRT", middle "LR", bottom "LRB". A single line is framed all
                // round.
                frame = count == 1 ? "F" : j == 0 ? "LRT" : j + 1 == count ? "LRB" : "LR";
            } else {
                frame = j == 0 ? "TLR" : "LR";
                // The group cell closes at the bottom when it is the last line or the next line is
                // a caption. It is as wide as the columns it spans.
                if (j + 1 == count || (j + 1 < count && lines[c][j + 1].mark == 1)) frame += "B";
                align = "C";
                double w = width.n();
                for (std::size_t k = c + 1; k < cols->size() && static_cast<long long>(k - c) < l.mark; ++k)
                    w += column((*cols)[k]).at(PrintColumn::Width).n();
                width = rt::Value(w);
            }
            std::string t = l.text;
            // A leading "~" drops every tilde, trims the text, centres it and adds a top line. For
            // example, "~Total" becomes a centred "Total".
            if (ltrim(t).substr(0, 1) == "~") {
                t = std::string(trim(replaceAll(t, "~", "")));
                frame += "T";
                align = "C";
            }
            // The cell is built left-aligned, and its Align is then set to the chosen one.
            rt::Value cell = makeCell(rt::Value(t), width, rt::Value(bold), frame, "L", settings);
            if (HFElement* e = HFElement::of(cell)) e->set(HFElement::Align, rt::Value(align));
            row.arr()->push(cell);
        }
        rows.arr()->push(row);
    }
    return rows;
}

rt::Value RECORDTOHFE(const rt::Value& columns, bool vert, bool horz, const rt::Value& settings) {
    rt::Array* cols = columns.arr();
    // lVert gives side lines and lHorz a line below, so both give "LRB" and neither gives a
    // frameless cell.
    std::string frame = std::string(vert ? "LR" : "") + (horz ? "B" : "");
    rt::Value row = rt::makeArray();
    if (!cols) return row;
    row.arr()->items.reserve(cols->size());
    rt::Value xRec = rt::makeArray();
    for (auto& col : cols->items) {
        PrintColumn& c = column(col);
        const rt::Value& header = c.at(PrintColumn::Header);
        // A grouped column's header is {group, caption}; the caption names it.
        if (g_place) g_place->column = (header.isArray() ? elemAt(header, 1) : header).str();
        rt::Value value = rt::evalBlock(c.at(PrintColumn::DataLink), {rt::Value(), xRec});
        c.at(PrintColumn::value) = value;
        // Each value is appended in column order, so later columns read it through xRec.
        xRec.arr()->push(value);
        rt::Value cell =
            makeCell(value, c.at(PrintColumn::Width), c.at(PrintColumn::oFont), frame, c.at(PrintColumn::lRightAlign).b() ? "R" : "L", settings);
        if (HFElement* e = HFElement::of(cell)) e->set(HFElement::type, c.at(PrintColumn::Type));
        row.arr()->push(cell);
        c.total();
    }
    return row;
}

rt::Value FOOTERTOHFE(const rt::Value& columns, const rt::Value& font, const rt::Value& settings) {
    rt::Array* cols = columns.arr();
    rt::Value row = rt::makeArray();
    if (!cols) return row;
    rt::Value bold(boldFont(font.str()));
    for (std::size_t i = 0; i < cols->size(); ++i) {
        rt::Value col = (*cols)[i];
        PrintColumn& c = column(col);
        rt::Value footer = c.at(PrintColumn::Footer);
        // A summed footer prints nTotal as text. Otherwise the footer text, or NIL, is the cell.
        rt::Value value = footer.isLog() && footer.b() ? rt::Value(rt::numToStr(c.at(PrintColumn::nTotal))) : footer;
        // Only the first column has a left line.
        row.arr()->push(makeCell(value, c.at(PrintColumn::Width), bold, i == 0 ? "LRB" : "RB",
                                 c.at(PrintColumn::lRightAlign).b() ? "R" : "L", settings));
    }
    return row;
}

QRF_GCC12_RESTRICT_OFF
rt::Value CREATEQRFTABLE(const rt::Value& qrfData, rt::Value& columns, rt::Value& header, rt::Value& tablePos,
                         const rt::Value& msg, bool vert, bool horz, const rt::Value& settings) {
    // The output parameters are reset first, so {0,0} stays when no table is built.
    columns = rt::makeArray();
    tablePos = rt::makeArray({rt::Value(0), rt::Value(0)});
    rt::Value result = rt::makeArray();
    std::vector<rt::Value>& out = result.arr()->items;
    const RenderedReport report = RenderedReport::of(qrfData);
    if (rt::Array* before = report.rowsBefore.arr())
        for (auto& r : before->items) out.push_back(rt::makeArray(r.arr() ? r.arr()->items : std::vector<rt::Value>{}));
    std::string alias = std::string(trim(report.alias.str()));
    rt::Value font(report.font());
    rt::Value after = report.rowsAfter;

    BuildPlace place;
    BuildPlace* outer = g_place;
    g_place = &place;
    rt::Value failure;  // the error that ended the build, NIL after a Cancel
    // The error block keeps the error, or true when called with NIL, and breaks out of the
    // sequence. A non-NIL failure thus tells an error from a Cancel.
    rt::Value fgErr = rt::makeBlock([&failure](rt::Args& a) -> rt::Value {
        failure = a[0].isNil() ? rt::Value(true) : a[0];
        throw rt::BreakException();
    }, 1);
    bool tableDone = false;
    rt::sequence([&] {
        rt::ErrorBlockScope errors(fgErr);
        if (alias.empty()) {
            tableDone = true;
            return;
        }
        int area = rt::areaNoOfAlias(alias);
        // The 1-based position of the first header row: with 5 rows before, it is 6.
        tablePos.arr()->items[0] = rt::Value(double(out.size() + 1));
        bool total = false;
        rt::Value control;
        columns = TABLECOLUMNS(report.tableSpec, font, total, control);
        // A table without a column has no rows of its own; the report's
        // rows after it still follow.
        if (columns.arr()->size() == 0) {
            tableDone = true;
            return;
        }
        rt::Array* ctl = control.arr();
        // The table is distinct-key when slot 4 of the control is not NIL.
        bool distinct = ctl && ctl->size() > 3 && !(*ctl)[3].isNil();
        rt::Value hdr = HEADERTOHFE(columns, font, settings);
        header = hdr;
        for (auto& r : hdr.arr()->items) {
            CHECKREPINTERRUPT(msg);
            out.push_back(r);
        }
        rt::WorkArea* wa = area ? rt::areaByNo(area) : nullptr;
        if (!wa) rt::argError("CREATEQRFTABLE", {rt::Value(alias)});
        // Order and record go back on every way out, also after a failure.
        rt::PositionKeeper keep(wa);
        STRNUM(rt::Value(true));
        // Slots 1 to 3 of the control are the start, while and filter blocks. Texts among them are
        // compiled first.
        rt::Value start = blockOf(elemAt(control, 0)), loop = blockOf(elemAt(control, 1)), filter = blockOf(elemAt(control, 2));
        rt::Value key = distinct ? elemAt(control, 3) : rt::Value();
        DistinctKeys seen;
        // Every block is evaluated with the table's work area selected.
        auto inTable = [&](const rt::Value& b) { return rt::inArea(area, [&] { return rt::evalBlock(b); }); };
        inTable(start);
        for (;;) {
            // Reading stops at end of file or when the while block returns false.
            if (rt::inArea(area, [&] { return wa->eof(); })) break;
            if (!inTable(loop).b()) break;
            place.record = static_cast<long long>(wa->recNo());
            place.inRecord = true;
            if (inTable(filter).b()) {
                bool skip = false;
                if (distinct) skip = seen.seen(inTable(key));
                if (!skip) out.push_back(RECORDTOHFE(columns, vert, horz, settings));
            }
            place.inRecord = false;
            CHECKREPINTERRUPT(msg);
            // The skip comes after the interrupt check, so a Cancel leaves the record where it
            // stopped.
            rt::inArea(area, [&] { wa->skip(1); });
        }
        out.shrink_to_fit();
        if (total) out.push_back(FOOTERTOHFE(columns, font, settings));
        // The 1-based position of the table's last row, total included. With 5 rows before, 2
        // header rows, 10 records and a total row, tablePos is {6,18}.
        tablePos.arr()->items[1] = rt::Value(double(out.size()));
        tableDone = true;
    });
    g_place = outer;
    // A Cancel adds no row; an error adds one row.
    if (!tableDone && !failure.isNil()) {
        // The user sees where the table stopped instead of a silently short
        // report. The marked row ends the report: totals after an incomplete
        // table would read as totals of the whole.
        std::vector<std::string> words = tableCutWords();
        std::string what = words[0];
        // For example: Table incomplete: column "Debt", record 17: description (operation).
        if (!place.column.empty()) what += ": " + words[1] + " \"" + place.column + "\"";
        if (place.inRecord) what += ", " + words[2] + " " + std::to_string(place.record);
        if (failure.isObject()) {
            rt::ErrorInfo e = rt::errorInfoOf(failure);
            if (!e.description.empty()) what += ": " + e.description;
            if (!e.operation.empty()) what += " (" + e.operation + ")";
        }
        out.push_back(rt::makeArray({makeCell(rt::Value(what), rt::Value(100), rt::Value(boldFont(font.str())), "",
                                              "L", settings)}));
        // When the table had begun, its end also covers the cut row.
        if (tablePos.arr()->items[0].n() > 0) tablePos.arr()->items[1] = rt::Value(double(out.size()));
    }
    // The report's rows after the table are added only when the table finished, so after an error
    // the cut row is last.
    if (tableDone) {
        rt::sequence([&] {
            if (rt::Array* rest = after.arr()) {
                out.reserve(out.size() + rest->size());
                for (auto& r : rest->items) {
                    CHECKREPINTERRUPT(msg);
                    out.push_back(r);
                }
            }
        });
    }
    return result;
}
QRF_GCC12_RESTRICT_ON

namespace {
// Runs once at static initialisation. The functions with @ parameters write their results back
// with a.set, so callers passing by reference see the columns, header, positions, total flag and
// control.
const bool registered = [] {
    rt::registerFunction("CREATEQRFTABLE", [](rt::Args& a) {
        rt::Value cols = a[1], hdr = a[2], pos = a[3];
        rt::Value r = CREATEQRFTABLE(a[0], cols, hdr, pos, a[4], a[5].b(), a[6].b(), a[7]);
        a.set(1, cols);
        a.set(2, hdr);
        a.set(3, pos);
        return r;
    });
    rt::registerFunction("TABLECOLUMNS", [](rt::Args& a) {
        bool total = false;
        rt::Value control = a[3];
        rt::Value r = TABLECOLUMNS(a[0], a[1], total, control);
        a.set(2, rt::Value(total));
        a.set(3, control);
        return r;
    });
    rt::registerFunction("HEADERTOHFE", [](rt::Args& a) { return HEADERTOHFE(a[0], a[1], a[2]); });
    rt::registerFunction("RECORDTOHFE", [](rt::Args& a) { return RECORDTOHFE(a[0], a[1].b(), a[2].b(), a[3]); });
    rt::registerFunction("FOOTERTOHFE", [](rt::Args& a) { return FOOTERTOHFE(a[0], a[1], a[2]); });
    rt::registerFunction("CHECKREPINTERRUPT", [](rt::Args& a) {
        CHECKREPINTERRUPT(a[0]);
        return rt::Value();
    });
    return true;
}();
}  // namespace

}  // namespace qrfeng
