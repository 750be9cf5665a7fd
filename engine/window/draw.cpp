// Drawing rendered rows on the screen device or a print job.

#include <array>
#include <cmath>
#include <cstdlib>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/window/device.h"
#include "engine/output/outputmodel.h"
#include "engine/window/reportprint.h"
#include "library/print/printpos.h"
#include "library/windows/wincommon.h"
#include "runtime/core/registry.h"
#include "runtime/core/text.h"
#include "runtime/ui/ps.h"

namespace qrfeng {

namespace {

constexpr std::array<const char*, HFElement::MemberCount> kNames{
    "Data", "Font",     "oFont", "Part",    "Line",     "Box",   "Align",      "Cmd",  "position",
    "cpos", "space",    "bRefresh", "lBitmap", "drawDown", "lZoom", "lPrintable", "type", "dbFieldEdit"};

// A member of a cell: the typed cell directly, any other object by name.
rt::Value cellGet(const rt::Value& cell, HFElement::Member m) {
    if (HFElement* e = HFElement::of(cell)) return e->get(m);
    rt::Object* o = cell.obj();
    if (!o || !o->hasMember(kNames[m])) return {};
    return o->get(kNames[m]);
}

// The element command after CHR(27): "GB", "GH", ...; "" for none.
std::string commandOf(const rt::Value& cell) {
    rt::Value cmd = cellGet(cell, HFElement::Cmd);
    if (!cmd.isStr()) return cmd.isNil() ? std::string() : std::string("?");
    std::string_view s = cmd.sv();
    if (!s.empty() && s[0] == '\x1b') s.remove_prefix(1);
    return std::string(s.empty() ? std::string_view("?") : s);
}

// The cells of a row that move the running row on the screen.
void screenCommands(rt::Array* row, long long i, long long count, double& y, const ScreenLayout& l) {
    for (auto& cell : row->items) {
        if (!cell.isObject()) continue;
        std::string c = commandOf(cell);
        if (c == "GB") {
            double r = double(count - i - 2);
            double limit = l.endY + std::trunc(l.vStep * r);
            if (y > limit) y = limit;
        } else if (c == "GH") {
            y = std::trunc(l.pageHeight / 2) - 2 * l.vStep;
        }
    }
}

}  // namespace

long long lastRowShown(const rt::Value& aRows, long long from, const ScreenLayout& l, bool* reachesEnd) {
    rt::Array* rows = aRows.arr();
    long long count = rows ? static_cast<long long>(rows->size()) : 0;
    double y = l.startY, lastY = l.startY;
    long long last = from - 1;
    if (reachesEnd) *reachesEnd = true;
    for (long long i = std::max(1LL, from); i <= count; ++i) {
        rt::Array* row = (*rows)[std::size_t(i - 1)].arr();
        if (!row || row->size() == 0) {
            last = i;
            continue;
        }
        screenCommands(row, i, count, y, l);
        if (y < l.endY) {
            if (reachesEnd) *reachesEnd = false;
            return last;
        }
        last = i;
        lastY = y;
        y -= l.vStep;
    }
    // A last row sent above the top of the area is not in view either.
    if (reachesEnd && lastY > l.startY) *reachesEnd = false;
    return last;
}

long long bottomStart(const rt::Value& aRows, const ScreenLayout& l) {
    rt::Array* rows = aRows.arr();
    long long count = rows ? static_cast<long long>(rows->size()) : 0;
    long long s = count;
    while (s > 1) {
        bool ends = false;
        lastRowShown(aRows, s - 1, l, &ends);
        if (!ends) break;
        --s;
    }
    return std::max(1LL, s);
}

namespace {

rt::Value pos(double x, double y) { return rt::makeArray({rt::Value(x), rt::Value(y)}); }

// The print source's header rows, repeated on each new page while the table
// runs: a ReportTable's slots, or by name for a source a host handed the job.
class HeaderRows {
public:
    explicit HeaderRows(const rt::Value& source) : source_(source), table_(ReportTable::of(source)) {
        const rt::Value header = get(ReportTable::M::HFEHeader);
        on_ = source.isObject() && (table_ || source.obj()->hasMember("HFEHeader")) && !header.isNil() &&
              !(header.isArray() && header.arr()->size() == 0) &&
              !(header.isStr() && rt::trimRight(header.sv()).empty());
    }
    // Whether row i lies in the table; past the table the header stops repeating.
    bool inTable(long long i) {
        if (!on_) return false;
        const rt::Value tp = get(ReportTable::M::TablePos);
        const double first = voska::win::at(tp, 0), last = voska::win::at(tp, 1);
        if (double(i) > last) {
            if (table_) table_->at(ReportTable::M::HFEHeader) = rt::Value();
            else source_.obj()->set("HFEHeader", rt::Value());  // a host's source of its own class
        }
        return first <= double(i) && double(i) <= last;
    }

private:
    rt::Value get(ReportTable::M::Slot s) const {
        if (table_) return table_->at(s);
        return voska::win::member(source_, ReportTable::M::names[s]);
    }
    rt::Value source_;
    rt::Object* table_;
    bool on_ = false;
};

// One DRAWQRFREPORT run: the device, what it reads once, and the fonts made so far.
struct Drawing {
    Drawing(ReportDevice& d, long long n)
        : dev(d), count(n), screen(d.isScreen()), ps(d.ps()), tableWidth(d.tableWidth()),
          pageRowLimit(d.pageRowLimit()), vStep(d.vStep()) {}
    ReportDevice& dev;
    long long count;
    bool screen;
    rt::ui::PresSpace* ps;
    double tableWidth, pageRowLimit, vStep;
    std::unordered_map<std::string, rt::ui::FontSpec> fonts;
};

// The element commands that move the running row or break the page. Returns
// false when printing is to stop.
bool runCommand(Drawing& d, const std::string& cmd, const rt::Value& cell, long long i, double y, bool inTable) {
    ReportDevice& dev = d.dev;
    if (cmd == "GB") {
        const double limit = dev.endY() + std::trunc(d.vStep * double(d.count - i - 2));
        if (y > limit) dev.setCurrentRow(limit);
    } else if (cmd == "GH") {
        dev.setCurrentRow(std::trunc(dev.pageHeight() / 2) - 2 * d.vStep);
    } else if (cmd == "SP") {
        if (!d.screen) dev.setCurrentRow(dev.pageHeight() - voska::win::at(cellGet(cell, HFElement::position), 1) - 73);
    } else if (!d.screen) {  // "FF" and "FS"
        return dev.checkNextPage(d.pageRowLimit, inTable, true);
    }
    return true;
}

// The cell's frame lines, grey background and box.
void drawFrame(Drawing& d, const rt::Value& cell, double x, double y, double w) {
    rt::ui::PresSpace* ps = d.ps;
    const std::string line = cellGet(cell, HFElement::Line).str();
    const double q = std::trunc(d.vStep / 4);
    double left = 0, top = 0, bottom = 0, right = 0;
    const double y0 = y - q, y1 = y + d.vStep - q;
    if (line.find('B') != std::string::npos) {
        ps->line(x, y0, x + w, y0);
        bottom = d.screen ? 1 : 2;
    }
    if (line.find('T') != std::string::npos) {
        ps->line(x, y1, x + w, y1);
        top = 1;
    }
    if (line.find('R') != std::string::npos) {
        ps->line(x + w, y0, x + w, y1);
        right = d.screen ? 1 : 2;
    }
    if (line.find('L') != std::string::npos) {
        ps->line(x, y0, x, y1);
        left = 1;
    }
    if (line.find('G') != std::string::npos) {
        int level = 243;
        std::size_t g = line.find("G#");
        if (g != std::string::npos && g + 2 < line.size()) {
            char c = line[g + 2];
            if (c >= '0' && c <= '9') level = 243 - (c - '0') * 10;
        }
        ps->areaAttrs.color = rt::ui::rgbColor(level, level, level);
        ps->areaAttrs.symbol = 0;
        ps->box(x + left, y0 + bottom, x + w - right, y1 - top, rt::ui::kFill);
    }
    if (cellGet(cell, HFElement::Box).b()) ps->box(x, y0, x + w, y1, rt::ui::kOutline);
}

// The width of every cell of a row, as CALCSHIFT gives it cell by cell, in
// one walk over the row: CALCSHIFT reads the parts of all the cells before
// the one it is asked for, which on a row of many cells cost every paint the
// square of their number in member reads. Whole parts are summed as they
// come; other parts in the order CALCSHIFT adds them (from the cell back to
// the first), so the widths are the same to the last bit.
// Empty for a row with a cell of a negative part: that cell takes its text's
// width in the font of the moment, which CALCSHIFT measures.
std::vector<double> rowWidths(double tableWidth, const rt::Array& row) {
    std::vector<std::vector<double>> parts(row.size());
    bool whole = true;
    for (std::size_t j = 0; j < row.size(); ++j) {
        const rt::Value part = cellGet(row.items[j], HFElement::Part);
        if (rt::Array* a = part.arr()) {
            for (const auto& v : a->items) parts[j].push_back(v.n());
        } else if (part.isNum()) {
            if (part.n() < 0) return {};
            parts[j].push_back(part.n());
        }
        for (double v : parts[j]) whole = whole && v == std::trunc(v) && std::fabs(v) < 1e15;
    }
    std::vector<double> widths(row.size());
    double left = 0, running = 0;
    for (std::size_t j = 0; j < row.size(); ++j) {
        double share = 0;
        if (whole) {
            for (double v : parts[j]) running += v;
            share = running;
        } else {
            for (std::size_t i = j + 1; i-- > 0;)
                for (double v : parts[i]) share += v;
        }
        const double right = std::trunc(tableWidth * share / 100);
        widths[j] = right - left;
        left = right;
    }
    return widths;
}

// Draws cell j of a row at x and returns its width (w when known, else
// CALCSHIFT's).
double drawCell(Drawing& d, const rt::Value& rowV, std::size_t j, const rt::Value& cell, const std::string& cmd,
                double x, double y, const std::vector<double>& widths) {
    ReportDevice& dev = d.dev;
    const rt::Value font = cellGet(cell, HFElement::Font);
    if (font.isStr() && !font.sv().empty() && d.ps) {
        auto it = d.fonts.find(font.str());
        if (it == d.fonts.end()) it = d.fonts.emplace(font.str(), rt::ui::FontSpec::parse(font.sv())).first;
        d.ps->setFont(it->second);
    }
    const double w = j < widths.size() ? widths[j]
                                       : voska::CALCSHIFT(d.tableWidth, rowV, static_cast<long long>(j + 1), dev.object());
    const rt::Value position = cellGet(cell, HFElement::position);
    const bool positioned = !d.screen && position.isArray() && position.arr()->size() >= 2;
    double px = positioned ? (*position.arr())[0].n() : x;
    const double py = positioned ? dev.pageHeight() - (*position.arr())[1].n() : y;
    const double space = cellGet(cell, HFElement::space).n();
    px += space;

    if (cmd.empty() && (d.screen || !positioned) && d.ps) drawFrame(d, cell, x, y, w);
    if (cmd != "BC") {
        const rt::Value align = cellGet(cell, HFElement::Align);
        const bool right = align.isStr() && align.sv() == "R";
        const bool bitmap = cellGet(cell, HFElement::lBitmap).b();
        // On paper a cell's inset keeps its text clear of both of its lines:
        // a right-aligned number moved right by it would end 0.6 mm from the
        // right line, not the 1.2 mm a right-aligned cell keeps. The screen's
        // 6 pixels are a clear gap and stay as they are.
        const double room = right && !bitmap && !d.screen && space > 0 ? w - space : w;
        dev.printCell(cellGet(cell, HFElement::Data), room, pos(px, py), right, align.isStr() && align.sv() == "C",
                      bitmap, d.screen, cell);
    } else {
        const std::string data = cellGet(cell, HFElement::Data).str();
        const std::size_t hash = data.find('#');
        const std::string code = data.substr(0, hash);
        const double height =
            hash == std::string::npos ? 0 : rt::decimalValue(rt::trimLeft(std::string_view(data).substr(hash + 1)));
        // The host program draws the barcode; it is reached by name.
        rt::callFunction("GraBarcodeEAN13", {dev.psValue(), pos(x, y + d.vStep / 3), rt::Value(height),
                                             rt::Value(code), cellGet(cell, HFElement::Box), rt::Value(""),
                                             rt::Value(0), rt::Value(0)});
    }
    return w;
}

// Draws the cells of row i, then moves to the next row.
void drawRow(Drawing& d, const rt::Value& rowV, long long i, bool inTable) {
    ReportDevice& dev = d.dev;
    rt::Array* row = rowV.arr();
    double x = dev.currentPos();
    const std::vector<double> widths = rowWidths(d.tableWidth, *row);
    for (std::size_t j = 0; j < row->size(); ++j) {
        const rt::Value& cell = row->items[j];
        const double y = dev.currentRow();
        if (!cell.isObject()) {
            if (cell.isStr()) dev.printText(cell, pos(x, y));
            continue;
        }
        const rt::Value printable = cellGet(cell, HFElement::lPrintable);
        if (!d.screen && printable.isLog() && !printable.b()) continue;
        const std::string cmd = commandOf(cell);
        if (cmd == "GB" || cmd == "GH" || cmd == "SP" || cmd == "FF" || (cmd == "FS" && !d.screen)) {
            if (!runCommand(d, cmd, cell, i, y, inTable)) break;
            continue;
        }
        x += drawCell(d, rowV, j, cell, cmd, x, y, widths);
    }
    dev.nextRow();
}

}  // namespace

void DRAWQRFREPORT(const rt::Value& aRows, const rt::Value& oDev, const rt::Value& nFrom, const rt::Value& nTo) {
    rt::Array* rows = aRows.arr();
    std::unique_ptr<ReportDevice> dev = reportDevice(oDev);
    if (!rows || !dev) return;
    HeaderRows header(dev->source());

    long long count = static_cast<long long>(rows->size());
    long long from = nFrom.isNum() ? nFrom.asInt() : 1;
    long long to = nTo.isNum() ? nTo.asInt() : count;
    if (from < 1) from = 1;
    if (to > count || to < 0) to = count;
    if (from > to) return;

    Drawing d(*dev, count);
    for (long long i = from; i <= to; ++i) {
        const rt::Value rowV = (*rows)[std::size_t(i - 1)];
        const bool inTable = header.inTable(i);
        const bool draw = d.screen || dev->checkPage();
        if (draw && rowV.arr() && rowV.arr()->size() > 0) drawRow(d, rowV, i, inTable);
        if (!d.screen) {
            dev->countPageRow();
            if (!dev->checkNextPage(d.pageRowLimit, inTable, false)) {
                dev->stopPrinting();
                return;
            }
        }
    }
}

namespace {
const bool registered = [] {
    rt::registerFunction("DRAWQRFREPORT", [](rt::Args& a) {
        DRAWQRFREPORT(a[0], a[1], a[2], a[3]);
        return rt::Value();
    });
    return true;
}();
}  // namespace

}  // namespace qrfeng
