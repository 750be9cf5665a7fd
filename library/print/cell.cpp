#include "library/print/cell.h"

#include <cmath>
#include <string>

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

void drawBitmap(const CellDevice& dev, const rt::Value& content, double width, const double* pos,
                const CellFlags& f) {
    auto bmp = rt::ui::Bitmap::make();
    // A file that cannot be loaded leaves the bitmap empty; it draws nothing.
    bmp->loadFile(rt::resolvePath(content.isStr() ? content.sv() : std::string_view()));
    if (bmp->isEmpty()) return;
    double factor = (f.zoomable && f.cellZoom) ? 0.48 : 1.0;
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

}  // namespace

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
    auto box = ps->textBox(text);
    double w = box[2].first - box[0].first;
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
    if (w > width) {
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
