// Drawing rendered rows on the screen device or a print job.

#include <array>
#include <cmath>
#include <cstdlib>
#include <string>
#include <unordered_map>

#include "engine/window/device.h"
#include "engine/output/outputmodel.h"
#include "library/print/printpos.h"
#include "runtime/core/memvar.h"
#include "runtime/core/registry.h"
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

rt::Value member(const rt::Value& o, const char* name) {
    if (!o.isObject() || !o.obj()->hasMember(name)) return {};
    return o.obj()->get(name);
}
double num(const rt::Value& o, const char* name) { return member(o, name).n(); }
void setNum(const rt::Value& o, const char* name, double v) { o.obj()->set(name, rt::Value(v)); }

rt::Value send(const rt::Value& o, const char* msg, std::vector<rt::Value> args = {}) {
    return rt::sendMessage(o, msg, args.data(), nullptr, nullptr, int(args.size()));
}

rt::Value pos(double x, double y) { return rt::makeArray({rt::Value(x), rt::Value(y)}); }

// obj:CheckNextPage(@currentPageRow, nLimit, lInTable[, lForce]) with the
// row counter passed by reference.
bool checkNextPage(const rt::Value& dev, double limit, bool inTable, bool force) {
    rt::Value args[4] = {member(dev, "currentPageRow"), rt::Value(limit), rt::Value(inTable), rt::Value(force)};
    rt::Ref<rt::VarCell> ref(new rt::VarCell(args[0]));
    rt::Ref<rt::RefTarget> refs[4] = {ref, {}, {}, {}};
    rt::Value ok = rt::sendMessage(dev, "CheckNextPage", args, refs, nullptr, force ? 4 : 3);
    dev.obj()->set("currentPageRow", ref->get());
    return !ok.isLog() || ok.b();
}

bool checkPage(const rt::Value& dev) {
    rt::Value args[1] = {member(dev, "PageNum")};
    rt::Ref<rt::VarCell> ref(new rt::VarCell(args[0]));
    rt::Ref<rt::RefTarget> refs[1] = {ref};
    rt::Value ok = rt::sendMessage(dev, "CheckPage", args, refs, nullptr, 1);
    dev.obj()->set("PageNum", ref->get());
    return ok.isLog() && ok.b();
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

void DRAWQRFREPORT(const rt::Value& aRows, const rt::Value& oDev, const rt::Value& nFrom, const rt::Value& nTo) {
    rt::Array* rows = aRows.arr();
    if (!rows || !oDev.isObject()) return;
    const bool screen = oDev.obj()->hasMember("ScreenWidth");
    rt::Value source = member(oDev, "oXbp");
    rt::Value header = member(source, "HFEHeader");
    const bool tracking = source.isObject() && source.obj()->hasMember("HFEHeader") && !header.isNil() &&
                          !(header.isArray() && header.arr()->size() == 0) &&
                          !(header.isStr() && header.sv().find_first_not_of(' ') == std::string_view::npos);

    long long count = static_cast<long long>(rows->size());
    long long from = nFrom.isNum() ? nFrom.asInt() : 1;
    long long to = nTo.isNum() ? nTo.asInt() : count;
    if (from < 1) from = 1;
    if (to > count || to < 0) to = count;
    if (from > to) return;

    rt::ui::PresSpace* ps = rt::ui::presSpaceOf(member(oDev, "oPS"));
    double tableWidth, pageRowLimit = 0;
    if (screen) {
        tableWidth = num(oDev, "ScreenWidth");
    } else {
        tableWidth = member(oDev, "lTableAlign").b() ? num(oDev, "pgWidth") : num(oDev, "EndX") - num(oDev, "StartX");
        pageRowLimit = num(oDev, "DataRowNum") + 3;
    }
    const double vStep = num(oDev, "vStep");
    const double q = std::trunc(vStep / 4);
    std::unordered_map<std::string, rt::ui::FontSpec> fonts;

    for (long long i = from; i <= to; ++i) {
        rt::Value rowV = (*rows)[std::size_t(i - 1)];
        rt::Array* row = rowV.arr();
        bool inTable = false;
        if (tracking) {
            rt::Value tp = member(source, "TablePos");
            rt::Array* t = tp.arr();
            double first = t && t->size() > 0 ? (*t)[0].n() : 0, last = t && t->size() > 1 ? (*t)[1].n() : 0;
            inTable = first <= double(i) && double(i) <= last;
            if (double(i) > last) source.obj()->set("HFEHeader", rt::Value());
        }
        double x = num(oDev, "currentPos");
        bool draw = screen || checkPage(oDev);
        if (draw && row && row->size() > 0) {
            for (std::size_t j = 0; j < row->size(); ++j) {
                const rt::Value& cell = row->items[j];
                double y = num(oDev, "currentRow");
                if (!cell.isObject()) {
                    if (cell.isStr()) send(oDev, "PrintCell", {cell, rt::Value(0), pos(x, y)});
                    continue;
                }
                if (!screen && cellGet(cell, HFElement::lPrintable).isLog() &&
                    !cellGet(cell, HFElement::lPrintable).b())
                    continue;
                std::string cmd = commandOf(cell);
                bool stop = false;
                if (cmd == "GB") {
                    double r = double(count - i - 2);
                    double limit = num(oDev, "EndY") + std::trunc(vStep * r);
                    if (y > limit) setNum(oDev, "currentRow", limit);
                    continue;
                } else if (cmd == "GH") {
                    setNum(oDev, "currentRow", std::trunc(num(oDev, "PageHeight") / 2) - 2 * vStep);
                    continue;
                } else if (cmd == "SP") {
                    if (!screen) {
                        rt::Value p = cellGet(cell, HFElement::position);
                        double py = p.isArray() && p.arr()->size() > 1 ? (*p.arr())[1].n() : 0;
                        setNum(oDev, "currentRow", num(oDev, "PageHeight") - py - 73);
                    }
                    continue;
                } else if (cmd == "FF" || (cmd == "FS" && !screen)) {
                    if (!screen && !checkNextPage(oDev, pageRowLimit, inTable, true)) stop = true;
                    if (stop) break;
                    continue;
                }

                rt::Value font = cellGet(cell, HFElement::Font);
                if (font.isStr() && !font.sv().empty() && ps) {
                    auto it = fonts.find(font.str());
                    if (it == fonts.end()) it = fonts.emplace(font.str(), rt::ui::FontSpec::parse(font.sv())).first;
                    ps->setFont(it->second);
                }
                double w = voska::CALCSHIFT(tableWidth, rowV, static_cast<long long>(j + 1), oDev);
                rt::Value position = cellGet(cell, HFElement::position);
                bool positioned = !screen && position.isArray() && position.arr()->size() >= 2;
                double px = positioned ? (*position.arr())[0].n() : x;
                double py = positioned ? num(oDev, "PageHeight") - (*position.arr())[1].n() : y;
                px += cellGet(cell, HFElement::space).n();

                if (cmd.empty() && (screen || !positioned) && ps) {
                    rt::Value lineV = cellGet(cell, HFElement::Line);
                    std::string line = lineV.isStr() ? lineV.str() : std::string();
                    double left = 0, top = 0, bottom = 0, right = 0;
                    double y0 = y - q, y1 = y + vStep - q;
                    if (line.find('B') != std::string::npos) {
                        ps->line(x, y0, x + w, y0);
                        bottom = screen ? 1 : 2;
                    }
                    if (line.find('T') != std::string::npos) {
                        ps->line(x, y1, x + w, y1);
                        top = 1;
                    }
                    if (line.find('R') != std::string::npos) {
                        ps->line(x + w, y0, x + w, y1);
                        right = screen ? 1 : 2;
                    }
                    if (line.find('L') != std::string::npos) {
                        ps->line(x, y0, x, y1);
                        left = 1;
                    }
                    if (line.find('G') != std::string::npos) {
                        int level = 243;
                        std::size_t g = line.find("G#");
                        if (g != std::string::npos && g + 2 < line.size()) {
                            char d = line[g + 2];
                            if (d >= '0' && d <= '9') level = 243 - (d - '0') * 10;
                        }
                        ps->areaAttrs.color = rt::ui::rgbColor(level, level, level);
                        ps->areaAttrs.symbol = 0;
                        ps->box(x + left, y0 + bottom, x + w - right, y1 - top, rt::ui::kFill);
                    }
                    if (cellGet(cell, HFElement::Box).b()) ps->box(x, y0, x + w, y1, rt::ui::kOutline);
                }

                if (cmd != "BC") {
                    rt::Value align = cellGet(cell, HFElement::Align);
                    bool right = align.isStr() && align.sv() == "R", center = align.isStr() && align.sv() == "C";
                    send(oDev, "PrintCell",
                         {cellGet(cell, HFElement::Data), rt::Value(w), pos(px, py), rt::Value(right),
                          rt::Value(center), rt::Value(cellGet(cell, HFElement::lBitmap).b()), rt::Value(screen),
                          cell});
                } else {
                    rt::Value data = cellGet(cell, HFElement::Data);
                    std::string d = data.isStr() ? data.str() : std::string();
                    std::size_t hash = d.find('#');
                    std::string code = d.substr(0, hash);
                    double height = hash == std::string::npos ? 0 : std::atof(d.c_str() + hash + 1);
                    // The host program draws the barcode; it is reached by name.
                    rt::callFunction("GraBarcodeEAN13",
                                     {member(oDev, "oPS"), pos(x, y + vStep / 3), rt::Value(height), rt::Value(code),
                                      cellGet(cell, HFElement::Box), rt::Value(""), rt::Value(0), rt::Value(0)});
                }
                x += w;
            }
            send(oDev, "NextRow");
        }
        if (!screen) {
            setNum(oDev, "currentPageRow", num(oDev, "currentPageRow") + 1);
            if (!checkNextPage(oDev, pageRowLimit, inTable, false)) {
                oDev.obj()->set("PrintPermission", rt::Value(false));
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
