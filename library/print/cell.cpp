#include "library/print/cell.h"

#include <cmath>
#include <string>
#include <vector>

#include "runtime/core/object.h"
#include "runtime/core/path.h"
#include "runtime/core/registry.h"
#include "runtime/core/text.h"
#include "runtime/ui/bitmap.h"
#include "runtime/ui/ps.h"

namespace voska {

namespace {

rt::Value memberOf(const rt::Value& obj, std::string_view name) {
    if (!obj.isObject() || !obj.obj()->hasMember(name)) return rt::Value();
    return obj.obj()->get(name);
}

double numberOf(const rt::Value& obj, std::string_view name) { return memberOf(obj, name).n(); }

bool flagOf(const rt::Value& obj, std::string_view name) { return memberOf(obj, name).b(); }

// Keeps the caller's string alignment while a cell is drawn from the left
// end of its base line.
struct BaselineLeft {
    explicit BaselineLeft(rt::ui::PresSpace* ps) : ps_(ps), h_(ps->stringAttrs.hAlign), v_(ps->stringAttrs.vAlign) {
        ps_->stringAttrs.hAlign = rt::ui::kHAlignLeft;
        ps_->stringAttrs.vAlign = rt::ui::kVAlignBase;
    }
    ~BaselineLeft() {
        ps_->stringAttrs.hAlign = h_;
        ps_->stringAttrs.vAlign = v_;
    }
    BaselineLeft(const BaselineLeft&) = delete;
    BaselineLeft& operator=(const BaselineLeft&) = delete;

private:
    rt::ui::PresSpace* ps_;
    int h_, v_;
};

double bitmapFactor(const CellFlags& f) { return (f.zoomable && f.cellZoom) ? 0.48 : 1.0; }

rt::Ref<rt::ui::Bitmap> loadedBitmap(const rt::Value& content) {
    auto bmp = rt::ui::Bitmap::make();
    bmp->loadFile(rt::resolvePath(content.isStr() ? content.sv() : std::string_view()));
    return bmp;
}

void drawBitmap(const CellDevice& dev, const rt::Value& content, double width, const double* pos,
                const CellFlags& f) {
    // A file that cannot be loaded leaves the bitmap empty; it draws nothing.
    auto bmp = loadedBitmap(content);
    if (bmp->isEmpty()) return;
    double factor = bitmapFactor(f);
    double drawnW = std::trunc(bmp->width() * factor);
    double x1 = (pos ? pos[0] : dev.currentPos) + 6;
    double y1 = dev.currentRow + std::trunc(dev.vStep / 4);
    if (f.drawDown) y1 -= bmp->height() * factor;
    if (f.right) x1 = x1 + width - drawnW - 12;
    else if (f.center) x1 += std::trunc((width - drawnW) / 2);
    double x2 = x1 + drawnW;
    double y2 = y1 + std::trunc(bmp->height() * factor);
    dev.ps->drawBitmap(*bmp, x1, y1, x2, y2);
}

}  // namespace

double bitmapRise(const rt::Value& oCell, double vStep, bool zoomable) {
    CellFlags f;
    f.zoomable = zoomable;
    f.cellZoom = flagOf(oCell, "lZoom");
    f.drawDown = flagOf(oCell, "DrawDown");
    if (f.drawDown) return 0;
    auto bmp = loadedBitmap(memberOf(oCell, "Data"));
    if (bmp->isEmpty()) return 0;
    return std::trunc(vStep / 4) + std::trunc(bmp->height() * bitmapFactor(f));
}

namespace {

// The length of the longest start of text whose width is at most width
// (widths grow with the length): doubling lengths bound it, halving finds it.
std::size_t fittingLength(rt::ui::PresSpace* ps, std::string_view text, double width) {
    auto fits = [&](std::size_t n) { return textWidthOn(ps, text.substr(0, n), 0, false) <= width; };
    std::size_t good = 0, bad = 64;
    while (bad < text.size() && fits(bad)) {
        good = bad;
        bad *= 2;
    }
    if (bad >= text.size()) bad = text.size();  // the whole text does not fit
    while (bad - good > 1) {
        const std::size_t mid = good + (bad - good) / 2;
        (fits(mid) ? good : bad) = mid;
    }
    return good;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// What a number too wide for its cell shows: the number without its blanks
// when that fits, else asterisks filling the cell less 12 units, as a number
// picture shows a number it cannot hold. room is the width the number may
// take: a right-aligned one ends 12 units before the cell's right edge, and
// one wider than that would start left of the cell, its sign under the
// cell's left line.
std::string numberInCell(rt::ui::PresSpace* ps, std::string_view text, double width, double room) {
    const std::string_view bare = rt::trimBoth(text);
    if (textWidthOn(ps, bare, 0, false) <= room) return std::string(bare);
    const double starRoom = width - 12;
    if (starRoom <= 0) return {};
    const double one = textWidthOn(ps, "*", 0, false);
    std::string stars(one > 0 ? std::size_t(starRoom / one) + 1 : 0, '*');
    stars.resize(fittingLength(ps, stars, starRoom));
    return stars;
}

}  // namespace

bool readsAsNumber(std::string_view t) {
    t = rt::trimBoth(t);
    if (t.size() >= 2 && t.front() == '(' && t.back() == ')') t = t.substr(1, t.size() - 2);
    else if (!t.empty() && (t.front() == '-' || t.front() == '+')) t.remove_prefix(1);
    // Runs of digits with one blank, comma or point between each two.
    std::vector<std::size_t> runs;
    std::string seps;
    std::size_t run = 0;
    for (char c : t) {
        if (isDigit(c)) {
            ++run;
            continue;
        }
        if ((c != ' ' && c != ',' && c != '.') || run == 0) return false;
        runs.push_back(run);
        seps.push_back(c);
        run = 0;
    }
    if (run == 0) return false;
    runs.push_back(run);
    // The first n separators group thousands: all alike, one to three digits
    // before the first, three after each.
    auto thousands = [&](std::size_t n) {
        for (std::size_t k = 0; k < n; ++k)
            if (seps[k] != seps[0] || runs[k + 1] != 3 || runs[0] > 3) return false;
        return true;
    };
    if (thousands(seps.size())) return true;
    // Else the last one is the decimal sign, a point or a comma of the other
    // kind than the grouping: 1 234.50, 1,234,567.89, 1.234,50, 12,5.
    const char mark = seps.back();
    const std::size_t n = seps.size() - 1;
    return mark != ' ' && thousands(n) && (n == 0 || seps[0] != mark);
}

CellDevice cellDeviceOf(const rt::Value& oDev) {
    CellDevice d;
    d.ps = rt::ui::presSpaceOf(memberOf(oDev, "oPS"));
    d.currentPos = numberOf(oDev, "currentPos");
    d.currentRow = numberOf(oDev, "currentRow");
    d.vStep = numberOf(oDev, "vStep");
    d.pageWidth = numberOf(oDev, "PageWidth");
    return d;
}

double textWidthOn(rt::ui::PresSpace* ps, std::string_view text, double pageWidth, bool cap) {
    if (!ps || text.empty()) return 0;
    double w = ps->textWidth(text);
    double limit = pageWidth / 3 * 2;
    if (cap && w > limit) w = std::trunc(limit);
    return w;
}

double DEFSTRWIDTH(const rt::Value& oDev, std::string_view text, const rt::Value& oPS) {
    if (!oPS.isNil()) return textWidthOn(rt::ui::presSpaceOf(oPS), text, 0, false);
    return textWidthOn(rt::ui::presSpaceOf(memberOf(oDev, "oPS")), text, numberOf(oDev, "PageWidth"), true);
}

void drawCell(const CellDevice& dev, const rt::Value& content, double width, double* pos, const CellFlags& f) {
    if (content.isNil() || !dev.ps) return;
    if (f.bitmap) {
        drawBitmap(dev, content, width, pos, f);
        return;
    }
    std::string text = content.isStr() ? content.str() : std::string();
    if (f.right) text = std::string(rt::trimLeft(text));
    if (f.center) text = std::string(rt::trimBoth(text));
    double w = textWidthOn(dev.ps, text, dev.pageWidth, false);
    const double numberRoom = f.right ? width - 12 : width;
    if (w > numberRoom && (f.number || (f.numberText && readsAsNumber(text)))) {
        text = numberInCell(dev.ps, text, width, numberRoom);
        w = textWidthOn(dev.ps, text, dev.pageWidth, false);
    } else if (w > width) {
        // The longest start that fits: found among starts about as long as
        // the cell holds, so a long text is not measured again and again.
        const std::size_t fit = fittingLength(dev.ps, text, width);
        text.resize(fit);
        w = textWidthOn(dev.ps, text, dev.pageWidth, false);
        // One character more goes, so a cut text keeps clear of the cell's edge.
        if (!text.empty()) text.pop_back();
    }
    double x = pos ? pos[0] : dev.currentPos + 6;
    double y = pos ? pos[1] : dev.currentRow + std::trunc(dev.vStep / 4);
    if (f.right) x = x + width - w - 12;
    else if (f.center) x += std::trunc((width - w) / 2);
    if (pos) pos[0] = x;
    BaselineLeft keep(dev.ps);
    dev.ps->stringAt(x, y, text);
}

void QRFDRAWCELL(const rt::Value& oDev, const rt::Value& content, double width, const rt::Value& aPos, bool right,
                 bool center, bool bitmap, bool zoomable, const rt::Value& oCell) {
    if (content.isNil()) return;
    QRFDRAWCELL(cellDeviceOf(oDev), content, width, aPos, right, center, bitmap, zoomable, oCell);
}

void QRFDRAWCELL(const CellDevice& dev, const rt::Value& content, double width, const rt::Value& aPos, bool right,
                 bool center, bool bitmap, bool zoomable, const rt::Value& oCell) {
    if (content.isNil()) return;
    CellFlags f;
    f.right = right;
    f.center = center;
    f.bitmap = bitmap;
    f.zoomable = zoomable;
    if (bitmap) {
        f.cellZoom = flagOf(oCell, "lZoom");
        f.drawDown = flagOf(oCell, "DrawDown");
    } else if (oCell.isObject()) {
        // A report cell: the table columns know their numbers, and a form's
        // number (or a saved report's, which holds only texts) reads as one.
        const rt::Value type = memberOf(oCell, "type");
        f.number = type.isStr() && type.sv() == "N";
        f.numberText = true;
    }
    rt::Array* a = aPos.arr();
    double pos[2] = {0, 0};
    bool hasPos = a && a->size() >= 2;
    if (hasPos) {
        pos[0] = (*a)[0].n();
        pos[1] = (*a)[1].n();
    }
    drawCell(dev, content, width, hasPos ? pos : nullptr, f);
    if (hasPos && !bitmap) (*a)[0] = rt::Value(pos[0]);
}

namespace {
const bool registered = [] {
    rt::registerFunction("QRFDRAWCELL", [](rt::Args& a) {
        QRFDRAWCELL(a[0], a.omitted(1) ? rt::Value() : a[1], a[2].n(), a[3], a[4].b(), a[5].b(), a[6].b(), a[7].b(),
                    a[8]);
        return rt::Value();
    });
    rt::registerFunction("DEFSTRWIDTH", [](rt::Args& a) {
        return rt::Value(DEFSTRWIDTH(a[0], a[1].sv(), a.omitted(2) ? rt::Value() : a[2]));
    });
    return true;
}();
}  // namespace

}  // namespace voska
