// Printing a rendered report: the print source ReportTable (every row of the
// report in its heading area, an empty table part) and the job ReportPrint,
// a table print that draws its areas and repeated header rows with
// DRAWQRFREPORT, itself being the printer device.

#include "engine/window/reportprint.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <string_view>
#include <string>
#include <vector>

#include "engine/formlang/formlang.h"
#include "engine/window/device.h"
#include "engine/output/outputmodel.h"
#include "library/base/tokens.h"
#include "library/print/wbrowseprint.h"
#include "runtime/core/block.h"
#include "runtime/core/error.h"
#include "runtime/core/registry.h"
#include "runtime/core/text.h"
#include "runtime/data/workarea.h"
#include "runtime/ui/font.h"

namespace qrfeng {

namespace {

using voska::SysPrint;
using voska::WBrowsePrint;

// True for NIL, for an array with no elements, and for text that is blank after trimming the
// right, so "   " and {} both count as empty; any other value, a number 0 included, does not.
bool emptyList(const rt::Value& v) {
    return v.isNil() || (v.isArray() && v.arr()->size() == 0) || (v.isStr() && rt::trimRight(v.sv()).empty());
}

// A new array built from the elements of v's array; any value that is not an array gives an empty
// one.
rt::Value copyOf(const rt::Value& v) {
    return rt::makeArray(v.arr() ? v.arr()->items : std::vector<rt::Value>{});
}

// A block over the work area of an alias, found when it runs: the alias is
// a value, never text compiled into code.
rt::Value areaBlock(const std::string& alias, bool eof) {
    // The alias is looked up each time the block runs, so a work area opened or closed after init
    // is seen; an unknown alias raises the no-alias error. In eof mode it answers the area's eof,
    // else it moves to the top and returns NIL.
    return rt::makeBlock([alias, eof](rt::Args&) -> rt::Value {
        // An unknown alias gives number 0, which must not reach areaByNo.
        const int n = rt::areaNoOfAlias(alias);
        rt::WorkArea* w = n ? rt::areaByNo(n) : nullptr;
        if (!w) rt::raiseNoAlias(alias);
        if (eof) return rt::Value(w->eof());
        w->goTop();
        return rt::Value();
    });
}

// The native table-print part of a ReportPrint object; source is its oXbp member, the object
// passed first to ReportPrint():new.
WBrowsePrint& job(rt::Object& o) { return rt::native<WBrowsePrint>(o, "ReportPrint"); }
rt::Value source(rt::Object& o) { return job(o).at(SysPrint::M::oXbp); }
// A member of the job's print source: a ReportTable's slot, or by name when
// a host handed the job a source of its own.
rt::Value sourceGet(rt::Object& o, ReportTable::M::Slot slot) {
    // A source that is neither a ReportTable nor has a member of that name yields NIL, which the
    // callers treat as no rows.
    rt::Value s = source(o);
    if (rt::Object* t = ReportTable::of(s)) return t->at(slot);
    const char* m = ReportTable::M::names[slot];
    return s.isObject() && s.obj()->hasMember(m) ? s.obj()->get(m) : rt::Value();
}

// The job object itself is handed to DRAWQRFREPORT as the device the rows are drawn on.
void printHFArea(rt::Object& o, const rt::Value& rows) { DRAWQRFREPORT(rows, o.self()); }

// The sum of the parts of the widest row among the lists given, counting the
// cells that take room on paper (page and row commands and cells not printed
// take none; a negative part is the text's own width, which is not shared).
double widestPart(std::initializer_list<const rt::Value*> lists) {
    double widest = 0;
    for (const rt::Value* list : lists) {
        const rt::Array* rows = list->arr();
        if (!rows) continue;
        for (const auto& r : rows->items) {
            const rt::Array* row = r.arr();
            if (!row) continue;
            double sum = 0;
            for (const auto& c : row->items) {
                HFElement* cell = HFElement::of(c);
                if (!cell) continue;
                const rt::Value printable = cell->get(HFElement::lPrintable);
                // Only an explicit logical false skips a cell; NIL or any other value counts it as
                // printed.
                if (printable.isLog() && !printable.b()) continue;
                const rt::Value cmd = cell->get(HFElement::Cmd);
                // The command's kind is its second and third characters, after the lead byte; a
                // command shorter than three characters gives "" and the cell is counted.
                const std::string_view k = cmd.isStr() && cmd.sv().size() >= 3 ? cmd.sv().substr(1, 2) : "";
                if (k == "GB" || k == "GH" || k == "SP" || k == "FF" || k == "FS") continue;
                const rt::Value part = cell->get(HFElement::Part);
                // Example: a row of cells with Part 30 and {20, -5} and a "\x1bFF" command sums to
                // 30 + 20 = 50; negative parts add nothing.
                if (const rt::Array* parts = part.arr()) {
                    for (const auto& v : parts->items) sum += v.isNum() && v.n() > 0 ? v.n() : 0;
                } else if (part.isNum() && part.n() > 0) {
                    sum += part.n();
                }
            }
            widest = std::max(widest, sum);
        }
    }
    return widest;
}

}  // namespace

// Example: width 1800 with FitPart 150 gives trunc(1800 * 100 / 150) = 1200. A job that is not a
// ReportPrint, or a FitPart of 100 or less or not a number, keeps the width.
double ReportPrint::fittedWidth(const rt::Value& job, double width) {
    if (!rt::isDerivedFrom(job, "ReportPrint")) return width;
    const rt::Value fit = job.obj()->at(M::FitPart);
    return fit.isNum() && fit.n() > 100 ? std::trunc(width * 100 / fit.n()) : width;
}

rt::ClassDesc* ReportTableClass() {
    // Built once, on the first call; later calls return the same class.
    static rt::ClassDesc* cls = [] {
        rt::ClassDesc* c = rt::defineClass("ReportTable");
        rt::addMemberSlots<ReportTable::M>(c);
        // Arguments: alias, column entries, heading rows, footing rows, font ("size.name").
        c->addMethod("init", [](rt::Object& o, rt::Args& a) {
            const std::string alias = a[0].str();
            const rt::Value font = a[4];
            o.at(ReportTable::M::Columns) = rt::makeArray();
            o.at(ReportTable::M::HeadingArea) = copyOf(a[2]);
            o.at(ReportTable::M::FootingArea) = copyOf(a[3]);
            o.at(ReportTable::M::CurAlias) = a[0];
            o.at(ReportTable::M::Header) = rt::makeArray();
            o.at(ReportTable::M::Footer) = rt::makeArray();
            o.at(ReportTable::M::Font) = font;
            o.at(ReportTable::M::TablePos) = rt::makeArray({rt::Value(0), rt::Value(0)});
            rt::Array* entries = a[1].arr();
            // With column entries both blocks work on the alias's area; without them both are one
            // shared block returning true, so eof answers true at once.
            if (entries && !entries->items.empty()) {
                o.at(ReportTable::M::goTopBlock) = areaBlock(std::string(rt::trimBoth(alias)), false);
                o.at(ReportTable::M::eofBlock) = areaBlock(std::string(rt::trimBoth(alias)), true);
            } else {
                static const rt::Value always = rt::makeBlock([](rt::Args&) { return rt::Value(true); });
                o.at(ReportTable::M::goTopBlock) = always;
                o.at(ReportTable::M::eofBlock) = always;
            }
            o.at(ReportTable::M::colCount) = rt::Value(0);
            bool anyFooter = false;
            int count = 0;
            rt::Array* columns = o.at(ReportTable::M::Columns).arr();
            rt::Array* header = o.at(ReportTable::M::Header).arr();
            rt::Array* footer = o.at(ReportTable::M::Footer).arr();
            if (entries)
                for (const auto& e : entries->items) {
                    // Each entry is padded to six elements: header text, column expression, a
                    // third value passed on to the column as it stands, font, footer and
                    // alignment.
                    std::vector<rt::Value> entry = e.arr() ? e.arr()->items : std::vector<rt::Value>{};
                    entry.resize(std::max<std::size_t>(entry.size(), 6));
                    // An entry whose expression is a number gives no column, header or footer, so
                    // the three lists stay in step.
                    if (entry[1].isNum()) continue;
                    std::string face = entry[3].isNil() ? font.str() : std::string(rt::trimBoth(entry[3].str()));
                    // A face such as "8.Arial" keeps only "Arial", the text after its first dot;
                    // an entry without a font takes the table's font.
                    if (std::size_t dot = face.find('.'); dot != std::string::npos) face = face.substr(dot + 1);
                    ++count;
                    rt::Value col = rt::newObject(ReportColumnClass(), {STR2BLOCK(entry[1]), rt::Value(face), entry[2]});
                    if (entry[5].isStr() && rt::upperAscii(entry[5].sv()) == "R") col.obj()->at(ReportColumn::M::lRightAlign) = rt::Value(true);
                    // One footer element per column: true, the trimmed text, or NIL.
                    if (!entry[4].isNil()) {
                        anyFooter = true;
                        if (entry[4].isLog() && entry[4].b())
                            footer->push(rt::Value(true));
                        else if (entry[4].isStr())
                            footer->push(rt::Value(std::string(rt::trimBoth(entry[4].sv()))));
                        else
                            footer->push(rt::Value());
                    } else {
                        footer->push(rt::Value());
                    }
                    columns->push(col);
                    std::vector<rt::Value> lines;
                    // A header "Name|First" becomes the two lines {"Name", "First"}.
                    for (auto& l : voska::STOA(entry[0].str(), "|")) lines.emplace_back(l);
                    header->push(rt::makeArray(std::move(lines)));
                }
            o.at(ReportTable::M::colCount) = rt::Value(count);
            // When no column has a footer, Footer is NIL rather than a list of NILs.
            if (!anyFooter) o.at(ReportTable::M::Footer) = rt::Value();
            return o.self();
        });
        c->addMethod("eof", [](rt::Object& o, rt::Args&) { return rt::evalBlock(o.at(ReportTable::M::eofBlock)); });
        c->addMethod("getColumn", [](rt::Object& o, rt::Args& a) {
            rt::Array* cols = o.at(ReportTable::M::Columns).arr();
            // Columns are numbered from 1; 0, negatives and numbers past the last column give NIL.
            const long long n = a[0].asInt();
            return cols && n >= 1 && n <= (long long)cols->size() ? (*cols)[std::size_t(n - 1)] : rt::Value();
        });
        c->addMethod("INITCLASS", [c](rt::Object&, rt::Args&) { return rt::classObject(c); });
        return c;
    }();
    return cls;
}

rt::Object* ReportTable::of(const rt::Value& v) {
    return v.isObject() && rt::isDerivedFrom(v, "ReportTable") ? v.obj() : nullptr;
}

rt::ClassDesc* ReportPrintClass() {
    static rt::ClassDesc* cls = [] {
        // The native factory gives every ReportPrint its WBrowsePrint part, which job() fetches by
        // class name.
        rt::ClassDesc* c = rt::defineClass("ReportPrint", {WBrowsePrint::classDesc()});
        rt::setNativeFactory<WBrowsePrint>(c);
        rt::addMemberSlots<ReportPrint::M>(c);
        c->addMethod("printHeadingArea", [](rt::Object& o, rt::Args&) {
            printHFArea(o, sourceGet(o, ReportTable::M::HeadingArea));
            return o.self();
        });
        c->addMethod("PrintFootingArea", [](rt::Object& o, rt::Args&) {
            WBrowsePrint& j = job(o);
            // The footing rows start a quarter of a row step lower, then on a new row.
            j.setNum(SysPrint::M::currentRow, j.num(SysPrint::M::currentRow) + j.num(SysPrint::M::vStep) / 4);
            j.nextRow();
            printHFArea(o, sourceGet(o, ReportTable::M::FootingArea));
            return o.self();
        });
        c->addMethod("PrintHFArea", [](rt::Object& o, rt::Args& a) {
            printHFArea(o, a[0]);
            return o.self();
        });
        c->addMethod("PrintHeader", [](rt::Object& o, rt::Args&) {
            WBrowsePrint& j = job(o);
            const rt::Value header = sourceGet(o, ReportTable::M::HFEHeader);
            // Page 1 gets no repeated header, and neither does any page when the table is not
            // printed and there are no header rows.
            if ((!j.flag(SysPrint::M::lPrintTable) && emptyList(header)) || j.num(SysPrint::M::PageNum) == 1)
                return o.self();
            // The header rows are the first rows of the new page: counted from
            // there, they never ask for another page themselves.
            j.at(SysPrint::M::currentPageRow) = rt::Value(1);
            printHFArea(o, header);
            // The frame of the page's table begins one row step below the last header row.
            j.setNum(SysPrint::M::FrameTop, j.num(SysPrint::M::currentRow) + j.num(SysPrint::M::vStep));
            return o.self();
        });
        c->addMethod("printTitle", [](rt::Object& o, rt::Args&) {
            // No title before the first page number.
            if (!emptyList(sourceGet(o, ReportTable::M::prnTitle)) && !job(o).flag(SysPrint::M::lFirstPage)) job(o).printTitle();
            return o.self();
        });
        c->addMethod("init", [](rt::Object& o, rt::Args& a) {
            // A third or fourth argument that is not logical counts as false.
            job(o).init(a[0], a[2].isLog() && a[2].b(), a[3].isLog() && a[3].b(), false);
            job(o).setFlag(SysPrint::M::QRFPrinting, true);
            return o.self();
        });
        c->addMethod("PrintPageNumber", [](rt::Object& o, rt::Args&) {
            WBrowsePrint& j = job(o);
            // The page number is raised before it is printed; centred as "- 3 -", with PrintWidth
            // 2000 and text width 100 it starts at x = 1000 - 50 = 950.
            const int page = j.integer(SysPrint::M::PageNum) + 1;
            j.at(SysPrint::M::PageNum) = rt::Value(page);
            const std::string number = "- " + std::to_string(page) + " -";
            const double w = j.defWidth(rt::Value(number));
            // The number and the title are drawn only when checkPage allows the page.
            j.setFlag(SysPrint::M::PrintPermission, j.checkPage(page));
            j.setFlag(SysPrint::M::lFirstPage, false);
            if (j.flag(SysPrint::M::PrintPermission)) {
                const double x = j.num(SysPrint::M::PrintWidth) / 2 - w / 2;
                j.setNum(SysPrint::M::currentPos, x);
                j.printCell(rt::Value(number), rt::Value(x));
                j.nextRow();
                j.setNum(SysPrint::M::currentPos, j.num(SysPrint::M::StartX));
                j.call("printTitle");
                j.nextRow(1.3333333333333333);
            }
            return o.self();
        });
        c->addMethod("INITCLASS", [c](rt::Object&, rt::Args&) { return rt::classObject(c); });
        return c;
    }();
    return cls;
}

bool PRINTQRFREPORT(const rt::Value& alias, const rt::Value& columnEntries, const rt::Value& rows,
                    const rt::Value& footingRows, const rt::Value& fontName, const rt::Value& fontSize,
                    const rt::Value& tableAlign, const rt::Value& iniEntry, const rt::Value& printEmptyDigit,
                    const rt::Value& hfeHeader, const rt::Value& tablePos, const rt::Value& prnTitle,
                    const rt::Value& settings, const std::string& docTitle) {
    // The font as "size.name", the form the source's init and the job's create take.
    const std::string font = fontSize.str() + "." + fontName.str();
    rt::Value src = rt::newObject(ReportTableClass(), {alias, columnEntries, rows, footingRows, rt::Value(font)});
    src.obj()->at(ReportTable::M::iniEntry) = iniEntry;
    src.obj()->at(ReportTable::M::TablePos) = tablePos;
    src.obj()->at(ReportTable::M::prnTitle) = prnTitle;
    const bool withHeader = !emptyList(hfeHeader);
    // With header rows, the columns' own header lines are cleared, so only the header rows repeat
    // on each page.
    if (withHeader) {
        src.obj()->at(ReportTable::M::HFEHeader) = copyOf(hfeHeader);
        src.obj()->at(ReportTable::M::Header) = rt::Value();
    }
    // The last two arguments are true; the second is NIL.
    rt::Value j = rt::newObject(ReportPrintClass(), {src, rt::Value(), rt::Value(true), rt::Value(true)});
    WBrowsePrint& p = rt::native<WBrowsePrint>(*j.obj(), "ReportPrint");
    // When the job's lExecute flag is off after init, nothing is printed and false is returned
    // before any setting is applied.
    if (!p.flag(SysPrint::M::lExecute)) return false;
    p.at(SysPrint::M::lPrintEmptyDigit) = printEmptyDigit;
    p.docTitle = docTitle;
    if (settings.isObject()) {
        // The form's top and left borders are added to the job's offsets.
        p.setNum(SysPrint::M::TopOffset, p.num(SysPrint::M::TopOffset) + setting(settings, Setting::TopBorder).n());
        p.setNum(SysPrint::M::LeftOffset, p.num(SysPrint::M::LeftOffset) + setting(settings, Setting::LeftBorder).n());
    }
    // The job's steps run inside rt::sequence; when it reports failure the job is destroyed, and
    // the result is still the job's lPrinted flag.
    const bool ok = rt::sequence([&] {
        p.call("create", {rt::Value(font)});
        j.obj()->at(ReportPrint::M::lTableAlign) = tableAlign;
        // Rows whose parts add up to more than the page (they scroll on the
        // screen) are narrowed together to the paper, none cut off its edge.
        j.obj()->at(ReportPrint::M::FitPart) = rt::Value(std::max(100.0, widestPart({&rows, &hfeHeader})));
        if (withHeader) {
            // The rows a page holds for data shrink by the number of header rows that each page
            // repeats.
            p.setNum(SysPrint::M::DataRowNum, p.num(SysPrint::M::DataRowNum) - double(hfeHeader.arr() ? hfeHeader.arr()->size() : 0));
            p.setFlag(SysPrint::M::HdrExist, true);
        }
        // Header cells use the bold form of the report font.
        p.at(SysPrint::M::oHdrFont) = rt::Value(rt::Ref<rt::Object>(rt::ui::Font::make(font + " Bold").get()));
        p.call("start");
        p.call("stop");
    });
    if (!ok) p.call("destroy");
    return p.flag(SysPrint::M::lPrinted);
}

namespace {
// Both classes are defined and the function registered when the program's statics are set up;
// called from a form, PRINTQRFREPORT takes thirteen arguments and the document title stays empty.
const bool registered = [] {
    ReportTableClass();
    ReportPrintClass();
    rt::registerFunction("PRINTQRFREPORT", [](rt::Args& a) {
        return rt::Value(PRINTQRFREPORT(a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8], a[9], a[10], a[11], a[12]));
    });
    return true;
}();
}  // namespace

}  // namespace qrfeng
