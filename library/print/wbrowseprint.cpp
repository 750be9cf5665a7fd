/*
 * Prints a table browse, or any source that answers the same member names, as a paged table. init
 * records the source's alias, its go-top and end-of-data blocks, a skip block (through the work
 * area, the source's record set, or a no-op that turns table printing off) and the record to
 * return to. create builds one PrintColumn per column not listed in printException, takes lengths
 * from the first page's rows (DefColLen) and widths from fonts, headings and footers
 * (defColWidth), then works out the data rows per page. The page loop then calls the hooks by
 * name: DefPageColumn splits the columns into bands that fit the print width; printHeader boxes
 * the headings and sets FrameTop; printData draws one record and adds to the totals; printFooter
 * sets FrameBottom; PrintFrame draws the frame between the two. stop and destroy put the source
 * back on its record.
 */
#include "library/print/wbrowseprint.h"

#include <algorithm>
#include <cmath>

#include "library/entry/getcolumn.h"
#include "library/print/cell.h"
#include "library/print/printpos.h"
#include "library/windows/tablebrowse.h"
#include "library/windows/wincommon.h"
#include "runtime/core/block.h"
#include "runtime/core/error.h"
#include "runtime/core/memvar.h"
#include "runtime/core/text.h"
#include "runtime/data/workarea.h"
#include "runtime/ui/browse.h"
#include "runtime/ui/font.h"
#include "runtime/ui/ps.h"

namespace voska {

using M = SysPrint::M;
using W = WBrowsePrint::W;

namespace {

rt::Object* objOf(const rt::Value& v) { return v.isObject() ? v.obj() : nullptr; }

bool has(const rt::Value& src, std::string_view name) {
    rt::Object* o = objOf(src);
    return o && (o->hasMember(name) || o->hasMethod(name));
}

// A member, else a method of that name (colCount is either).
rt::Value read(const rt::Value& src, std::string_view name) {
    rt::Object* o = objOf(src);
    // A source that is not an object is an argument error naming the member asked for.
    if (!o) rt::argError(name, {src});
    if (o->hasMember(name)) return o->get(name);
    return o->send(name);
}

// Element n (1-based) of an array; a missing one is the runtime's bound error.
rt::Value element(const rt::Value& arr, long long n, std::string_view what) {
    rt::Array* a = arr.arr();
    if (!a || n < 1 || size_t(n) > a->size()) rt::raiseBound(what, {arr, rt::Value(double(n))}, rt::kBoundArrayAccess);
    return (*a)[size_t(n - 1)];
}

// A screen heading as paper shows it: the sort mark (character 149 and a
// blank) that a sortable column's first heading row begins with on the
// screen is left out. A copy: the screen keeps its mark.
rt::Value withoutSortMark(const rt::Value& heading) {
    constexpr std::string_view mark = "\x95 ";
    auto strip = [&](const rt::Value& row) {
        return row.isStr() && row.sv().substr(0, mark.size()) == mark ? rt::Value(std::string(row.sv().substr(mark.size())))
                                                                       : row;
    };
    rt::Array* rows = heading.arr();
    // A heading that is not an array is a single row and is stripped itself.
    if (!rows) return strip(heading);
    if (rows->size() == 0) return heading;
    // Only the first row is stripped, on a copy: {"\x95 Name", "(kg)"} gives {"Name", "(kg)"}.
    rt::Value copy = rt::makeArray(rows->items);
    copy.arr()->items[0] = strip(rows->items[0]);
    return copy;
}

using TB = TableBrowse;

// The print source: a table browse through its C++ and slots; any other
// source (the report engine's table, a host's object) by the names of the
// print-source contract. An optional member a source lacks is NIL; a
// required one is the runtime's error, as reading it by name raises.
struct Source {
    // table is null for any source that is not a table browse, and every accessor below takes the
    // by-name path in that case.
    explicit Source(const rt::Value& v) : value(v), table(tableBrowseOf(v)) {}
    rt::Value required(TB::Member m) const { return table ? table->tableSlot(m) : read(value, TB::names[m]); }
    rt::Value optional(TB::Member m) const { return browseMember(value, m); }
    bool has(TB::Member m) const { return browseHas(value, m); }
    // The runtime browse of a table browse (null for any other source).
    rt::ui::Browse* browse() const { return table ? rt::ui::browseOf(value) : nullptr; }
    rt::Value goTopBlock() const {
        if (rt::ui::Browse* b = browse()) return b->at(rt::ui::Browse::M::goTopBlock);
        return read(value, "goTopBlock");
    }
    rt::Value eof() const { return table ? rt::Value(table->isEof()) : read(value, "eof"); }
    long long colCount() const {
        if (rt::ui::Browse* b = browse()) return b->colCount();
        return read(value, "colCount").asInt();
    }
    rt::Value column(long long n) const {
        if (rt::ui::Browse* b = browse()) return b->getColumn(int(n));
        // Another source's column n comes from its getColumn method, so a source without that
        // method fails here.
        return value.obj()->send("getColumn", {rt::Value(double(n))});  // another source's own columns
    }
    bool inSearch() const {
        return table ? table->inSearch() : isTrue(value.obj()->send("inSearch"));  // another source's own
    }
    // A host's source over a record set (a table browse has none).
    bool hasRecordSet() const { return !table && objOf(value) && value.obj()->hasMember("oRS"); }
    rt::Value recordSet() const { return value.obj()->get("oRS"); }

    rt::Value value;
    TableBrowse* table;
};

// A source column's data block and print share: the runtime's and the
// editing columns' by slot; a column of a host's own class by name.
rt::Value columnLink(const rt::Value& col) {
    if (auto* c = col.isObject() ? dynamic_cast<rt::ui::Column*>(col.obj()) : nullptr) return c->at(rt::ui::Column::M::dataLink);
    return read(col, "dataLink");
}
// NIL when the column has neither a GetColumn slot nor a Part member or method.
rt::Value columnPart(const rt::Value& col) {
    if (auto* g = col.isObject() ? dynamic_cast<GetColumn*>(col.obj()) : nullptr) return g->at(GetColumn::M::Part);
    return has(col, "Part") ? read(col, "Part") : rt::Value();
}

std::string replaceAll(std::string s, std::string_view from, std::string_view to) {
    // The search resumes after the inserted text, so a replacement that contains the searched text
    // is not matched again: "Arial Cyr" becomes "Arial Baltic" once.
    for (size_t p = s.find(from); p != std::string::npos; p = s.find(from, p + to.size())) s.replace(p, from.size(), to);
    return s;
}

rt::Value fontValue(const std::string& compound) {
    return rt::Value(rt::Ref<rt::Object>(rt::ui::Font::make(compound).get()));
}

// VAL of a footer; what is not text counts as 0.
double footerNumber(const rt::Value& v) { return v.isStr() ? rt::val(v.sv()).n() : 0; }

std::string textOf(const rt::Value& v) { return v.isStr() ? v.str() : printText(v); }

}  // namespace

WBrowsePrint::WBrowsePrint(rt::ClassDesc* cls) : SysPrint(cls) {}

// Columns are numbered from 1; an index out of range, or an element that is not a PrintColumn,
// gives null.
PrintColumn* WBrowsePrint::column(int n) const {
    rt::Array* a = ivars[W::Columns].arr();
    if (!a || n < 1 || size_t(n) > a->size()) return nullptr;
    return dynamic_cast<PrintColumn*>((*a)[size_t(n - 1)].obj());
}

int WBrowsePrint::columnCount() const {
    rt::Array* a = ivars[W::Columns].arr();
    return a ? int(a->size()) : 0;
}

// ---- construction ----------------------------------------------------------------

void WBrowsePrint::init(const rt::Value& source, bool lDialog, bool lNoFont, bool lHFAlign) {
    SysPrint::init(source, lDialog, lNoFont);
    // When the base init leaves lExecute false, no member below is set and create returns at once.
    if (!flag(M::lExecute)) return;
    at(W::HFAlign) = rt::Value(lHFAlign);
    at(W::Columns) = rt::makeArray();
    at(M::ColCount) = rt::Value(0);
    at(W::pgWidth) = rt::Value(0);
    at(W::HdrRows) = rt::Value(1);

    const Source src(source);
    rt::Value alias = src.required(TB::CurAlias);
    // The alias is trimmed; an alias that is not text counts as none.
    std::string name = alias.isStr() ? win::trim(alias.sv()) : std::string();
    at(W::Alias) = rt::Value(name);
    at(M::goTopBlock) = src.goTopBlock();
    // The block keeps the source value and builds a fresh Source on each call, so a table browse
    // answers through isEof and any other source through its eof member.
    at(M::isBottomBlock) = rt::makeBlock([source](rt::Args&) { return Source(source).eof(); });

    if (!name.empty()) {
        // The alias is looked up again on each skip, so a work area closed during printing raises
        // the no-alias error instead of skipping.
        at(M::skipBlock) = rt::makeBlock([name](rt::Args&) {
            rt::WorkArea* a = rt::areaByAlias(name);
            if (!a) rt::raiseNoAlias(name);
            a->skip(1);
            return rt::Value();
        });
        rt::WorkArea* a = rt::areaByAlias(name);
        if (!a) rt::raiseNoAlias(name);
        // RecN is the record restoreRecord returns to after DefColLen and the page loop have moved
        // the source.
        at(W::RecN) = rt::Value(double(a->recNo()));
    } else if (src.hasRecordSet()) {
        rt::Value rs = src.recordSet();
        at(M::skipBlock) = rt::makeBlock([rs](rt::Args&) { return read(rs, "skip"); });
        at(W::RecN) = read(rs, "recNo");
    } else {
        setFlag(M::lPrintTable, false);
        at(M::skipBlock) = rt::makeBlock([](rt::Args&) { return rt::Value(true); });
        at(W::RecN) = rt::Value(0);
    }
    // The job is named after the printed window (its print title where the
    // window has none).
    if (rt::Value parent = src.table ? src.required(TB::Parent) : rt::Value(); has(parent, "getTitle")) {
        rt::Value title = read(parent, "getTitle");
        if (!title.isStr() || win::blank(title.sv())) title = src.optional(TB::PrnTitle);
        if (title.isStr()) docTitle = win::trim(title.sv());
    }
    at(W::rowsCount) = rt::Value(1);
    rt::Value nr = src.optional(TB::numRows);
    at(W::numRows) = nr.isNum() ? nr : rt::Value(1);
    at(W::FAprinted) = rt::Value(false);
}

// ---- create ------------------------------------------------------------------------

void WBrowsePrint::create(const rt::Value& cFont) {
    rt::Value face;
    // The header face starts from StdDlgFntName; when that is not text it is empty.
    rt::memvarGet("StdDlgFntName", face);
    std::string hdrFace = face.isStr() ? face.str() : std::string();
    const Source src(at(M::oXbp));
    // A job whose init or base steps cleared lExecute builds no columns.
    if (!flag(M::lExecute)) return;

    rt::Value lang = src.optional(TB::Language);
    // The source's own Language wins; PrnLang is consulted only when the source gives NIL.
    // Language 2 turns a Cyr header face into Baltic, and 1 does the reverse.
    if (lang.isNil()) rt::memvarGet("PrnLang", lang);
    if (lang.isNum() && lang.n() == 2) hdrFace = replaceAll(hdrFace, "Cyr", "Baltic");
    else if (lang.isNum() && lang.n() == 1) hdrFace = replaceAll(hdrFace, "Baltic", "Cyr");
    SysPrint::create(cFont, rt::Value(hdrFace));

    const rt::Value exc = src.optional(TB::printException);
    auto excluded = [&](long long n) {
        if (rt::Array* e = exc.arr())
            for (const auto& v : e->items)
                if (v.isNum() && v.n() == double(n)) return true;
        return false;
    };
    const rt::Value prnFields = src.optional(TB::PrnFields);
    // With PrnFields present, each column's data block is PrnFields[n], indexed by the source
    // column number n and not by the printed position. Its type comes from evaluating that block
    // once, and it prints in the job's data font.
    const bool useFields = !rt::valueIsEmpty(prnFields);
    const rt::Value header = src.required(TB::Header);
    const rt::Value prnHeader = src.optional(TB::PrnHeader);
    const rt::Value footer = src.required(TB::Footer);
    const long long nCols = src.colCount();

    rt::Array* cols = at(W::Columns).arr();
    std::vector<std::pair<PrintColumn*, rt::Value>> built;
    for (long long n = 1; n <= nCols; ++n) {
        if (excluded(n)) continue;
        auto col = PrintColumn::make();
        cols->push(rt::Value(rt::Ref<rt::Object>(col.get())));
        // ColCount counts the columns built, which leaves out the excluded ones.
        at(M::ColCount) = rt::Value(integer(M::ColCount) + 1);
        rt::Value sc = src.column(n);
        if (useFields) {
            col->at(PrintColumn::DataLink) = element(prnFields, n, "PrnFields");
            col->at(PrintColumn::Type) = rt::Value(std::string(1, rt::evalBlock(col->at(PrintColumn::DataLink)).typeLetter()));
            col->at(PrintColumn::oFont) = at(M::oFont);
        } else {
            col->at(PrintColumn::DataLink) = columnLink(sc);
            rt::Value v = col->at(PrintColumn::DataLink).isBlock() ? rt::evalBlock(col->at(PrintColumn::DataLink)) : rt::Value();
            col->at(PrintColumn::Type) = rt::Value(std::string(1, v.typeLetter()));
        }
        if (has(sc, "lRightAlign")) col->at(PrintColumn::lRightAlign) = rt::Value(isTrue(read(sc, "lRightAlign")));
        if (!rt::valueIsEmpty(header)) {
            setFlag(M::HdrExist, true);
            // PrnHeader[n] replaces the screen heading; a single text is wrapped into a one-row
            // array, and HdrRows grows to the tallest heading seen.
            rt::Value h = prnHeader.isNil() ? withoutSortMark(element(header, n, "Header"))
                                            : element(prnHeader, n, "PrnHeader");
            if (!h.isArray()) h = rt::makeArray({h});
            col->at(PrintColumn::Header) = h;
            at(W::HdrRows) = rt::Value(std::max(int(at(W::HdrRows).asInt()), int(h.arr()->size())));
        }
        if (!rt::valueIsEmpty(footer)) col->at(PrintColumn::Footer) = footerValue(int(n));
        built.emplace_back(col.get(), sc);
    }
    // Lengths come before widths: defColWidth reads each column's Len and the texts that DefColLen
    // collects. Columns holds only the columns built here (init emptied it), so index i matches
    // built[i].
    call("DefColLen");
    for (int i = 0; i < int(built.size()); ++i)
        call("defColWidth", {(*cols)[size_t(i)], built[size_t(i)].second});

    // Example: RowCount 60, a first column with a two-row heading and a footer gives 60 - 2 - 2 -
    // 1 = 55 data rows.
    int rows = integer(M::RowCount) - 2;
    if (flag(M::HdrExist))
        if (PrintColumn* first = column(1); first && first->at(PrintColumn::Header).isArray())
            rows -= int(first->at(PrintColumn::Header).arr()->size());
    if (!footer.isNil()) rows -= 1;
    at(M::DataRowNum) = rt::Value(rows);
}

// While the source is in a search and searchTotal lists column n at position k, the footer is
// colTotal[k] passed through numDefault; searchTotal {3, 5} and n = 5 give colTotal[2]. Otherwise
// a non-NIL PrnFooter[n] is used, else Footer[n].
rt::Value WBrowsePrint::footerValue(int n) {
    const Source src(at(M::oXbp));
    if (src.has(TB::searchTotal) && src.inSearch()) {
        rt::Value st = src.required(TB::searchTotal);
        if (rt::Array* a = st.arr())
            for (size_t k = 0; k < a->size(); ++k)
                if ((*a)[k].isNum() && (*a)[k].n() == n)
                    return rt::Value(rt::numDefault(element(src.required(TB::colTotal), (long long)(k + 1), "colTotal")));
    }
    if (rt::Value pf = src.optional(TB::PrnFooter); !pf.isNil()) {
        rt::Value e = element(pf, n, "PrnFooter");
        if (!e.isNil()) return e;
    }
    return element(src.required(TB::Footer), n, "Footer");
}

void WBrowsePrint::defColLen() {
    const int rows = integer(M::RowCount);
    const int n = columnCount();
    // moved_ lets restoreRecord return the source to RecN, whether the job ends in stop or in
    // destroy.
    moved_ = true;
    // The rows of the first page, whatever record the source stands on: from
    // the highlighted record on, a list whose last rows hold short names
    // printed its long names cut.
    goTop();
    texts_.assign(size_t(n), {});
    // At most RowCount records are read. Len only grows, to the longest text seen, with text
    // columns measured without trailing blanks, and texts_ keeps each distinct text once per
    // column.
    for (int r = 0; r < rows && !isBottom(); ++r) {
        for (int i = 1; i <= n; ++i) {
            PrintColumn* c = column(i);
            std::string t = c->columnData();
            if (c->at(PrintColumn::Type).isStr() && c->at(PrintColumn::Type).sv() == "C") t = std::string(rt::trimRight(t));
            if (double(t.size()) > c->at(PrintColumn::Len).n()) c->at(PrintColumn::Len) = rt::Value(double(t.size()));
            std::vector<std::string>& seen = texts_[size_t(i - 1)];
            if (std::find(seen.begin(), seen.end(), t) == seen.end()) seen.push_back(std::move(t));
        }
        rt::evalBlock(at(M::skipBlock));
    }
    // The second goTop leaves the source on its first record for the page loop.
    goTop();
}

void WBrowsePrint::defColWidth(PrintColumn& col, const rt::Value& srcCol) {
    const rt::Value src = at(M::oXbp);
    // Font.
    bool hasFont = rt::ui::fontOf(col.at(PrintColumn::oFont)) != nullptr;
    // A source column of an XbpColumn class lends its data font. The face loses its CYR and BALTIC
    // parts and gets the FNTCPNAME suffix of its charset unless it already has it.
    if (!hasFont && srcCol.isObject() && srcCol.obj()->cls()->isDerivedFrom("XbpColumn")) {
        if (auto* bc = dynamic_cast<rt::ui::Column*>(srcCol.obj())) {
            std::string name = bc->dataFontName();
            if (!name.empty()) {
                rt::ui::FontSpec spec = rt::ui::FontSpec::parse(name);
                std::string faceName = spec.face + (spec.bold ? " Bold" : "") + (spec.italic ? " Italic" : "");
                faceName = replaceAll(replaceAll(faceName, " CYR", ""), " BALTIC", "");
                std::string suffix = FNTCPNAME(rt::Value(spec.charset));
                if (faceName.find(suffix) == std::string::npos) faceName += suffix;
                // The job's size (the printer dialog's choice, else StdPrnFntSize):
                // the rows are measured in it, so a column printed in another
                // size would run over its row and the header box above it.
                col.at(PrintColumn::oFont) = fontValue(at(M::FontSize).str() + "." + faceName);
                hasFont = true;
            }
        }
    }
    // For a ReportTable source, the __VoskFont memvar, when it holds text, comes before the
    // column's own Font member.
    if (!hasFont && src.isObject() && src.obj()->cls()->isDerivedFrom("ReportTable")) {
        rt::Value face = has(srcCol, "Font") ? read(srcCol, "Font") : rt::Value();
        rt::Value formFont;
        if (rt::memvarGet("__VoskFont", formFont) && formFont.isStr() && !formFont.str().empty()) {
            col.at(PrintColumn::oFont) = fontValue(formFont.str());
            hasFont = true;
        } else if (face.isStr() && !face.str().empty()) {
            col.at(PrintColumn::oFont) = fontValue(at(M::FontSize).str() + "." + face.str());
            hasFont = true;
        }
    }
    // A column without a face of its own prints in the data font.
    if (!hasFont) col.at(PrintColumn::oFont) = at(M::oFont);

    const rt::Value footer = col.at(PrintColumn::Footer);
    const bool numericFooter = !rt::valueIsEmpty(footer) && footerNumber(footer) != 0;
    rt::Value part = columnPart(srcCol);
    double work;
    // Example: PrintWidth 1900 and Part 25 give floor(475) - 12 = 463; adding 12 at the end brings
    // the width back to 475, a quarter of the line.
    if (flag(M::lUseColumnPart) && part.isNum()) {
        work = std::floor(num(M::PrintWidth) * part.n() / 100) - 12;
        col.at(PrintColumn::part) = part;
        if (numericFooter) col.at(PrintColumn::lRightAlign) = rt::Value(true);
    } else {
        const std::string type = col.at(PrintColumn::Type).isStr() ? col.at(PrintColumn::Type).str() : "U";
        const size_t len = size_t(std::max(0.0, col.at(PrintColumn::Len).n()));
        // The sample is shaped by the type: a date-shaped text for D, Len zeros for N, and Len
        // letters "o" otherwise, so a C column with Len 5 is measured as "ooooo".
        std::string sample = type == "D" ? "00.00.0000" : std::string(len, type == "N" ? '0' : 'o');
        work = defWidth(rt::Value(sample));
        // The column's own texts in the font it prints in: as many "o" as
        // letters are narrower than wide letters ("Щёлково", "Ķekava Ēdnīca").
        if (rt::ui::Font* f = rt::ui::fontOf(col.at(PrintColumn::oFont)); f && ps()) {
            size_t at = 0;
            while (at < texts_.size() && column(int(at) + 1) != &col) ++at;
            if (at < texts_.size()) {
                const rt::ui::FontSpec selected = ps()->font();
                ps()->setFont(f->spec);
                for (const std::string& t : texts_[at]) work = std::max(work, defWidth(rt::Value(t)));
                ps()->setFont(selected);
            }
        }
        double hdrW = 0, ftrW = 0;
        const rt::Value hdr = col.at(PrintColumn::Header);
        // A column without header lines (a table without headers) is
        // measured by its data alone.
        if (hdr.isArray() && hdr.arr()->size() > 0) {
            useFont(M::oHdrFont);
            for (const auto& line : hdr.arr()->items) hdrW = std::max(hdrW, defWidth(rt::Value(textOf(line))));
            if (numericFooter) {
                ftrW = defWidth(rt::Value(textOf(footer)));
                col.at(PrintColumn::lRightAlign) = rt::Value(true);
            }
        }
        double textW = std::max(hdrW, ftrW);
        // With HFAlign and a measured footer, the width becomes the heading-or-footer width even
        // when the data is wider; otherwise that width wins only when it is larger. Data 300 and
        // heading 350 give 350.
        if ((isTrue(at(W::HFAlign)) && ftrW > 0) || textW > work) work = textW;
    }
    // The 12 added here is the cell's margin, the same amount the Part case took off.
    col.at(PrintColumn::Width) = rt::Value(work + 12);
}

// ---- bands, stop, destroy --------------------------------------------------------

void WBrowsePrint::defPageColumn() {
    // Each call starts a new band just after the last band's end column.
    int begin = integer(M::endCol) + 1;
    at(M::begCol) = rt::Value(begin);
    double width = 0;
    int end = begin - 1;
    const double printWidth = num(M::PrintWidth);
    for (int i = begin; i <= columnCount(); ++i) {
        double w = column(i)->at(PrintColumn::Width).n();
        // Columns are added while the sum stays strictly below the print width. Example:
        // PrintWidth 1900 and widths 800, 700, 500 give a band of columns 1 and 2, 1500 wide, and
        // the next band starts at column 3.
        if (!(width + w < printWidth)) break;
        width += w;
        end = i;
    }
    // A column as wide as the print width gets a band of its own, cut to
    // that width: every band takes at least one column, so the job ends.
    if (end < begin && begin <= columnCount()) {
        column(begin)->at(PrintColumn::Width) = rt::Value(printWidth);
        width = printWidth;
        end = begin;
    }
    at(M::endCol) = rt::Value(end);
    at(W::pgWidth) = rt::Value(width);
}

double WBrowsePrint::nextDataCol(int n) {
    PrintColumn* c = column(n);
    // A missing column advances nothing and returns 0.
    double w = c ? c->at(PrintColumn::Width).n() : 0;
    setNum(M::currentPos, num(M::currentPos) + w);
    return w;
}

void WBrowsePrint::restoreRecord() {
    // The return happens once for each move: stop and a later destroy do not both go back.
    if (!moved_) return;
    moved_ = false;
    if (!flag(M::lPrintTable)) return;
    const Source src(at(M::oXbp));
    const double recN = at(W::RecN).n();
    // A record set goes back through its goTo; a table goes back through its alias's work area,
    // and nothing happens when that area is gone.
    if (src.hasRecordSet()) {
        src.recordSet().obj()->send("goTo", {rt::Value(recN)});
    } else if (rt::WorkArea* a = rt::areaByAlias(at(W::Alias).isStr() ? at(W::Alias).sv() : std::string_view())) {
        a->goTo(std::uint32_t(recN));
    }
}

void WBrowsePrint::stop() {
    restoreRecord();
    SysPrint::stop();
}

void WBrowsePrint::destroy() {
    // Cancel and errors end the job here without stop: the source goes back
    // to its record all the same, so a later edit acts on the row highlighted.
    restoreRecord();
    // The base releases printer and space first; then each PrintColumn is destroyed and Columns
    // becomes NIL, so column() finds none afterwards.
    SysPrint::destroy();
    if (rt::Array* a = at(W::Columns).arr())
        for (auto& c : a->items)
            if (auto* pc = dynamic_cast<PrintColumn*>(c.obj())) pc->destroy();
    at(W::Columns) = rt::Value();
}

// ---- drawing hooks ------------------------------------------------------------------

namespace {
CellDevice deviceOf(WBrowsePrint& j) {
    // The position is copied when the device is built, so currentPos and currentRow must be set
    // before each drawCell that relies on them.
    return CellDevice{j.ps(), j.num(M::currentPos), j.num(M::currentRow), j.num(M::vStep), j.num(M::PageWidth)};
}
}  // namespace

void WBrowsePrint::printTitle() {
    rt::Value prefix = PRINTTITLEPREFIX();
    const Source src(at(M::oXbp));
    rt::Value title = src.optional(TB::PrnTitle);
    // Without a PrnTitle the parent window's getTitle is read by name; an empty title prints
    // nothing, not even the prefix.
    if (title.isNil()) title = read(src.required(TB::Parent), "getTitle");
    if (rt::valueIsEmpty(title)) return;
    if (!prefix.isNil()) {
        // A non-NIL prefix from PRINTTITLEPREFIX takes a row of its own above the title.
        drawCell(deviceOf(*this), prefix, num(M::PrintWidth), nullptr, {});
        nextRow();
    }
    // Called from printPageNumber, lFirstPage has just been cleared, so the title there keeps the
    // page-number font.
    if (flag(M::lFirstPage)) useFont(M::oTitlFont);
    drawCell(deviceOf(*this), title, num(M::PrintWidth), nullptr, {});
}

void WBrowsePrint::printPageNumber() {
    const int page = integer(M::PageNum) + 1;
    at(M::PageNum) = rt::Value(page);
    std::string text = "- " + std::to_string(page) + " -";
    double w = defWidth(rt::Value(text));
    // A page outside the page list is counted but not drawn; PrintPermission tells the other hooks
    // the same.
    setFlag(M::PrintPermission, checkPage(page));
    setFlag(M::lFirstPage, false);
    if (!flag(M::PrintPermission)) return;
    useFont(M::oHdr2Font);
    // The text is centred on the print width: PrintWidth 1900 and a text 100 wide put it at 900.
    double width = num(M::PrintWidth) / 2 - w / 2;
    setNum(M::currentPos, std::floor(width));
    drawCell(deviceOf(*this), rt::Value(text), width, nullptr, {});
    nextRow();
    setNum(M::currentPos, num(M::StartX));
    call("printTitle");
    // A gap of four thirds of a row separates the title from what follows.
    nextRow(1.3333333333333333);
}

void WBrowsePrint::printHFArea(const rt::Value& area, bool always) {
    const double vStep = num(M::vStep);
    if (!area.isNil()) {
        rt::Array* lines = area.arr();
        if (!lines) rt::argError("PrintHFArea", {area});
        setNum(M::currentPos, num(M::StartX));
        for (size_t i = 0; i < lines->size(); ++i) {
            const rt::Value line = (*lines)[i];
            // Lines not drawn still move the row down and count in currentPageRow, so the area
            // keeps its space on every page.
            if (flag(M::lFirstPage) || always) {
                if (line.isArray()) {
                    rt::Value text = element(line, 1, "PrintHFArea");
                    rt::Value face = element(line, 2, "PrintHFArea");
                    if (rt::ui::PresSpace* p = ps())
                        p->setFont(rt::ui::FontSpec::parse(at(M::FontSize).str() + "." + textOf(face)));
                    drawCell(deviceOf(*this), text, num(M::PrintWidth), nullptr, {});
                } else {
                    useFont(M::oFont);
                    drawCell(deviceOf(*this), line, num(M::PrintWidth), nullptr, {});
                }
            }
            setNum(M::currentRow, num(M::currentRow) - vStep);
            at(M::currentPageRow) = rt::Value(integer(M::currentPageRow) + 1);
        }
    }
    // A third of a row ends the area, even for a NIL area: vStep 45 leaves 15.
    setNum(M::currentRow, num(M::currentRow) - std::floor(vStep / 3));
}

void WBrowsePrint::printHeadingArea() {
    // false: the heading area is drawn on the first page only.
    call("PrintHFArea", {Source(at(M::oXbp)).required(TB::HeadingArea), rt::Value(false)});
}

void WBrowsePrint::printFootingArea() {
    const Source src(at(M::oXbp));
    rt::Value area = src.required(TB::FootingArea);
    // FAprinted limits the footing area to one appearance per job; it is drawn on whatever page
    // calls this, with a gap when the table has a footer.
    if (rt::valueIsEmpty(area) || isTrue(at(W::FAprinted))) return;
    if (!src.required(TB::Footer).isNil()) nextRow(1.3333333333333333);
    call("PrintHFArea", {area, rt::Value(true)});
    at(W::FAprinted) = rt::Value(true);
}

void WBrowsePrint::printHeader() {
    if (!flag(M::lPrintTable)) return;
    PrintColumn* first = column(1);
    const rt::Value h = first ? first->at(PrintColumn::Header) : rt::Value();
    // No header line (a source whose first header is NIL, or a table without
    // headers): the frame starts at the top edge of the first data row, which
    // stands on the current row; its lower edge would cut through that row.
    if (!h.isArray() || h.arr()->size() == 0 || (*h.arr())[0].isNil()) {
        setNum(M::FrameTop, num(M::currentRow) + num(M::vStep));
        return;
    }
    rt::ui::PresSpace* p = ps();
    p->lineAttrs.width = 2;
    const double vStep = num(M::vStep);
    // Example: vStep 40 and HdrRows 2 give R = row + 10, H = floor(64) - 10 = 54 and T = R + 38;
    // the box spans from R - 54 up to R + 38.
    const double R = num(M::currentRow) + vStep / 4;
    setNum(M::currentRow, R);
    const double H = std::floor(vStep * at(W::HdrRows).n() * 4 / 5) - vStep / 4;
    const double T = R + vStep - 2;
    const double x0 = num(M::currentPos), pg = at(W::pgWidth).n();
    p->box(x0, R - H, x0 + pg, T);
    // The second box, one unit inside the first, together with the line width 2 gives the header
    // its heavy border.
    p->box(x0 + 1, R - H + 1, x0 + pg - 1, T - 1);
    double x = x0;
    for (int n = integer(M::begCol); n <= integer(M::endCol); ++n) {
        PrintColumn* c = column(n);
        // Column 1 gets no separator because the box edge serves; a band starting at a later
        // column also draws one on its left box edge.
        if (n > 1) p->line(x, R - H, x, T);
        const double w = c->at(PrintColumn::Width).n();
        if (rt::Array* lines = c->at(PrintColumn::Header).arr())
            for (size_t i = 0; i < lines->size(); ++i) {
                // Heading rows start 6 units into the column, each one vStep below the last.
                double pos[2] = {x + 6, R - double(i) * vStep};
                drawCell(deviceOf(*this), rt::Value(std::string(rt::trimBoth(textOf((*lines)[i])))), w, pos, {});
            }
        x += w;
    }
    setNum(M::currentPos, num(M::StartX));
    // The data starts one row below the box, and FrameTop at the box's lower edge is where
    // PrintFrame begins.
    setNum(M::currentRow, R - H - vStep);
    setNum(M::FrameTop, R - H);
}

void WBrowsePrint::printData() {
    const int rc = int(at(W::rowsCount).asInt()) + 1;
    at(W::rowsCount) = rt::Value(rc);
    rt::ui::PresSpace* p = ps();
    // rowsCount starts at 1 from init, so with numRows 3 the line is drawn above the 3rd data row
    // and then above every third row after it (6th, 9th).
    if (rc > at(W::numRows).n() && flag(M::HdrExist)) {
        at(W::rowsCount) = rt::Value(1);
        const double x = num(M::currentPos), y = num(M::currentRow);
        p->line(x, y, x + at(W::pgWidth).n(), y);
    }
    const bool emptyDigits = flag(M::lPrintEmptyDigit);
    // A deleted record printed where deleted records are shown is printed
    // as the screen shows it: grey, not as a live row.
    const Source src(at(M::oXbp));
    // The ink is saved so the grey of a deleted row does not carry into the next row or the
    // footer.
    const long long ink = p->stringAttrs.color;
    if (src.table && src.table->rowDeleted()) p->stringAttrs.color = kDeletedRowColor;
    for (int n = integer(M::begCol); n <= integer(M::endCol); ++n) {
        PrintColumn* c = column(n);
        std::string text = c->columnData();
        const rt::Value& type = c->at(PrintColumn::Type);
        const bool number = type.isStr() && type.sv() == "N";
        // A numeric value of zero is left blank unless lPrintEmptyDigit is set; the position and
        // the total still advance for it.
        if (!(number && rt::val(text).n() == 0 && !emptyDigits)) {
            if (rt::ui::Font* f = rt::ui::fontOf(c->at(PrintColumn::oFont))) p->setFont(f->spec);
            CellFlags fl;
            fl.right = number || isTrue(c->at(PrintColumn::lRightAlign));
            // A text field's trailing blanks are not part of what it shows;
            // kept, they would make the cell cut off its last letters.
            if (type.isStr() && type.sv() == "C") text.resize(rt::trimRight(text).size());
            drawCell(deviceOf(*this), rt::Value(std::move(text)), c->at(PrintColumn::Width).n(), nullptr, fl);
        }
        nextDataCol(n);
        // total runs for every column of the band on every row, drawn or not.
        c->total();
    }
    p->stringAttrs.color = ink;
}

void WBrowsePrint::printFooter() {
    if (!flag(M::lPrintTable) || Source(at(M::oXbp)).required(TB::Footer).isNil()) return;
    for (int n = integer(M::begCol); n <= integer(M::endCol); ++n) {
        PrintColumn* c = column(n);
        const rt::Value& f = c->at(PrintColumn::Footer);
        // A footer that is true prints the column's running total; any other footer prints as
        // text.
        std::string text = isTrue(f) ? win::trim(rt::numDefault(c->at(PrintColumn::nTotal))) : textOf(f);
        const rt::Value& type = c->at(PrintColumn::Type);
        CellFlags fl;
        fl.right = (type.isStr() && type.sv() == "N") || isTrue(c->at(PrintColumn::lRightAlign));
        drawCell(deviceOf(*this), rt::Value(text), c->at(PrintColumn::Width).n(), nullptr, fl);
        nextDataCol(n);
    }
    // FrameBottom is the row the footer was drawn on; PrintFrame closes the box there.
    setNum(M::FrameBottom, num(M::currentRow));
    setNum(M::currentPos, num(M::StartX));
}

void WBrowsePrint::printFrame() {
    // Without headings there is no frame, and the separator lines under headings are not drawn
    // either.
    if (!flag(M::lPrintTable) || !flag(M::HdrExist)) return;
    rt::ui::PresSpace* p = ps();
    setNum(M::currentPos, num(M::StartX));
    const double top = num(M::FrameTop), bottom = num(M::FrameBottom);
    p->box(num(M::currentPos), top, num(M::currentPos) + at(W::pgWidth).n(), bottom);
    for (int n = integer(M::begCol); n <= integer(M::endCol); ++n) {
        const double x = num(M::currentPos);
        // Separators stop 2 units below the top edge and 1 above the bottom one, inside the box's
        // border.
        if (n > 1) p->line(x, top - 2, x, bottom + 1);
        nextDataCol(n);
    }
    setNum(M::currentPos, num(M::StartX));
}

// ---- class "WBrowsePrint" ----------------------------------------------------------

rt::ClassDesc* WBrowsePrint::classDesc() {
    // The class is built once, on the first call. Its members are added by name after the base's
    // slots, and the methods keep the mixed-case names the page loop calls them by.
    static rt::ClassDesc* cls = [] {
        auto* c = rt::defineClass("WBrowsePrint", {SysPrint::classDesc()});
        rt::setNativeFactory<WBrowsePrint>(c);
        for (const char* m : {"Columns", "Alias", "RecN", "pgWidth", "HdrRows", "rowsCount", "numRows", "FAprinted", "HFAlign"})
            c->addMember(m);
        auto J = [](rt::Object& o) -> WBrowsePrint& { return rt::native<WBrowsePrint>(o, "WBrowsePrint"); };
        auto lg = [](const rt::Args& a, int i) { return a[i].isLog() && a[i].b(); };
        c->addMethod("init", [J, lg](rt::Object& o, rt::Args& a) {
            // Argument 1, the text in SysPrint's init order, is passed over; a[2] to a[4] are
            // lDialog, lNoFont and lHFAlign, and any of them that is not logical counts as false.
            J(o).init(a[0], lg(a, 2), lg(a, 3), lg(a, 4));
            return o.self();
        });
        c->addMethod("create", [J](rt::Object& o, rt::Args& a) {
            J(o).create(a[0]);
            return o.self();
        });
        c->addMethod("stop", [J](rt::Object& o, rt::Args&) {
            J(o).stop();
            return o.self();
        });
        c->addMethod("destroy", [J](rt::Object& o, rt::Args&) {
            J(o).destroy();
            return o.self();
        });
        // Wraps a hook that takes no arguments so it returns the object itself.
        auto hook = [c, J](const char* name, void (WBrowsePrint::*fn)()) {
            c->addMethod(name, [J, fn](rt::Object& o, rt::Args&) {
                (J(o).*fn)();
                return o.self();
            });
        };
        hook("printHeader", &WBrowsePrint::printHeader);
        hook("printFooter", &WBrowsePrint::printFooter);
        hook("printData", &WBrowsePrint::printData);
        hook("PrintFrame", &WBrowsePrint::printFrame);
        hook("DefPageColumn", &WBrowsePrint::defPageColumn);
        hook("DefColLen", &WBrowsePrint::defColLen);
        c->addMethod("PrintHFArea", [J](rt::Object& o, rt::Args& a) {
            J(o).printHFArea(a[0], a[1].isLog() && a[1].b());
            return o.self();
        });
        c->addMethod("nextDataCol", [J](rt::Object& o, rt::Args& a) { return rt::Value(J(o).nextDataCol(int(a[0].asInt()))); });
        c->addMethod("FooterValue", [J](rt::Object& o, rt::Args& a) { return J(o).footerValue(int(a[0].asInt())); });
        hook("printHeadingArea", &WBrowsePrint::printHeadingArea);
        hook("printFootingArea", &WBrowsePrint::printFootingArea);
        hook("printTitle", &WBrowsePrint::printTitle);
        hook("PrintPageNumber", &WBrowsePrint::printPageNumber);
        // The first argument must be a PrintColumn, or the call is an argument error; the method
        // returns NIL.
        c->addMethod("defColWidth", [J](rt::Object& o, rt::Args& a) {
            auto* col = dynamic_cast<PrintColumn*>(a[0].obj());
            if (!col) rt::argError("defColWidth", {a[0]});
            J(o).defColWidth(*col, a[1]);
            return rt::Value();
        });
        return c;
    }();
    return cls;
}

namespace {
// Defines the class during static initialization, so it exists before anything looks it up by
// name.
const bool registered = [] {
    WBrowsePrint::classDesc();
    return true;
}();
}  // namespace

}  // namespace voska
