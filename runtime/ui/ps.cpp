/*
 * Turns the runtime's Gra* calls and the XbpPresSpace class into drawing on a device. PresSpace
 * keeps the current font, colours, line/area/string attributes and current position, and hands
 * each drawing call to its PsDevice. A PainterDevice turns a call into QPainter work: when
 * tracksDrawing() is true, willDraw comes first, then beginPaint, the drawing, drawn and endPaint.
 * PartDevice draws on a part window's backing image and keeps fonts, widths and shaped glyphs
 * between frames. RecordingDevice writes each call as one line of text, and its metrics are
 * rescaled from the screen's resolution.
 */
#include "runtime/ui/ps.h"

#include <QFontMetricsF>
#include <QGlyphRun>
#include <QTextLayout>
#include <QGuiApplication>
#include <QScreen>
#include <cmath>
#include <cstdio>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "runtime/core/error.h"
#include "runtime/core/registry.h"
#include "runtime/core/text.h"
#include "runtime/ui/bitmap.h"
#include "runtime/ui/bitmap_p.h"
#include "runtime/ui/codepage.h"
#include "runtime/ui/font_p.h"
#include "runtime/ui/part.h"
#include "runtime/ui/part_p.h"
#include "runtime/ui/printer.h"
#include "runtime/ui/ps_p.h"
#include "runtime/ui/qt_p.h"

namespace rt::ui {

// Each channel is clamped to 0..255 and packed as r + g·256 + b·65536 on top of 16777216; for
// example, (255, 0, 0) gives 16777471, and (-5, 300, 0) is treated as (0, 255, 0).
long long rgbColor(int r, int g, int b) {
    // The clamp makes sure one channel cannot spill into the next channel's byte.
    auto c = [](int v) { return (long long)(v < 0 ? 0 : v > 255 ? 255 : v); };
    return 16777216LL + c(r) + (c(g) << 8) + (c(b) << 16);
}

namespace {

std::string fmt(double v) {
    char buf[32];
    // A whole number under 1e15 in magnitude is printed with no decimals, so 3.0 gives "3"; any
    // other value, such as 2.5, goes through decimalText with two places.
    if (v == std::floor(v) && std::fabs(v) < 1e15) std::snprintf(buf, sizeof buf, "%lld", (long long)v);
    else return rt::decimalText(v, 2);  // PostScript takes a full stop whatever the locale
    return buf;
}

Qt::PenStyle penStyle(int type) {
    // Maps the runtime's line type to a Qt pen: 2 is dotted, 3 dashed, 4 dash-dot and 8 no pen;
    // every other value, including 1, is solid.
    switch (type) {
    case 2: return Qt::DotLine;
    case 3: return Qt::DashLine;
    case 4: return Qt::DashDotLine;
    case 8: return Qt::NoPen;
    default: return Qt::SolidLine;
    }
}

// The screen's texts, kept per font: a cell's text is measured to place it
// and again as it is drawn, and the rows a key or the wheel brings back into
// view were measured and drawn before. Shaping a text costs more than
// finding it here, and drawing the glyphs of a text shaped before costs less
// than half of drawing the text.
class ScreenTexts {
public:
    // One cached text within one font. width and the glyph runs are in the device's pixels, and
    // draws counts the plain draws made before shaping.
    struct Text {
        double width = -1;  // not measured yet
        int draws = 0;
        bool shaped = false;
        double baseline = 0;  // below the top of the shaped line
        QList<QGlyphRun> runs;
    };
    // A font as met on the current device, with its metrics taken once in device pixels, plus the
    // texts measured or drawn in it.
    struct Font {
        int codePage = 0;  // the letters the texts' bytes are
        QFont qfont;
        double ascent = 0, descent = 0;
        std::unordered_map<std::string, Text> texts;
    };
    // What is kept for font on device (makeFont gives its font the first
    // time); all of it goes when the device's resolution changed.
    template <class MakeFont>
    Font& of(const FontSpec& font, QPaintDevice* device, MakeFont&& makeFont) {
        // A null device counts as resolution 0, so switching between a device and no device also
        // empties the cache.
        const int dpi = device ? device->logicalDpiY() : 0;
        if (dpi != dpi_) {
            fonts_.clear();
            dpi_ = dpi;
        }
        const int cp = font.codePage();
        // Linear search: at most kFonts entries. A FontSpec only matches when its code page
        // matches too, because the same bytes read in another code page are other letters.
        for (auto& f : fonts_)
            if (f.second.codePage == cp && f.first == font) return f.second;
        // The cache is not trimmed one entry at a time: the seventeenth distinct font empties all
        // of it, and the texts kept under those fonts go with it.
        if (fonts_.size() >= kFonts) fonts_.clear();
        const QFont qfont = makeFont();
        QFontMetricsF m(qfont, device);
        // The ascent and descent are measured here on the device, so later ascent()/descent()
        // calls cost only a lookup.
        fonts_.emplace_back(font, Font{cp, qfont, m.ascent(), m.descent(), {}});
        return fonts_.back().second;
    }
    // A screen of rows holds a few hundred texts; many screens of them are kept.
    static Text& text(Font& f, std::string_view t) {
        // The key is a copy of the bytes, not a view, because the caller's buffer does not outlive
        // the call.
        if (auto it = f.texts.find(std::string(t)); it != f.texts.end()) return it->second;
        // Reaching kTexts drops every text of this font at once, so widths and shaped glyphs are
        // worked out again on the next frame.
        if (f.texts.size() >= kTexts) f.texts.clear();
        return f.texts.emplace(std::string(t), Text{}).first->second;
    }

private:
    static constexpr std::size_t kFonts = 16, kTexts = 20000;
    std::vector<std::pair<FontSpec, Font>> fonts_;
    int dpi_ = 0;
};

// Whether s drawn from its shaped glyphs gives the same pixels as drawn as
// text: one line of left-to-right letters (no letter of a right-to-left
// script, so a direction left to the text is left to right), unturned.
bool drawsFromGlyphs(const QPainter& p, const QString& s) {
    // Anything beyond a translation (scaling, rotation, shear) or a right-to-left painter goes
    // through drawText, because the cached runs were shaped for an unturned, left-to-right line.
    if (s.isEmpty() || p.transform().type() > QTransform::TxTranslate || p.layoutDirection() == Qt::RightToLeft)
        return false;
    for (QChar c : s)
        if (c.unicode() < 0x20 || (c.unicode() >= 0x7F && c.unicode() < 0xA0) || c.unicode() >= 0x590) return false;
    return true;
}

// Draws on the backing image of a part's window.
class PartDevice : public ImageDevice {
public:
    // No image is given at construction: beginPaint points img_ at the canvas's backing image on
    // each call, so the device follows the window's current canvas.
    explicit PartDevice(Part* p) : ImageDevice(nullptr), part_(p) {}
    QPainter* beginPaint() override {
        Canvas* c = canvas();
        // With no window, or a window that is not a Canvas, there is nothing to draw on, and the
        // drawing calls return early.
        if (!c) return nullptr;
        img_ = c->backing();
        QPainter* p = c->painter();
        // The painter stays open between calls: each call sets what it needs.
        p->setRenderHints(QPainter::RenderHints());
        p->setBrush(Qt::NoBrush);
        return p;
    }
    // Nothing to end here, because the painter belongs to the canvas and stays open.
    void endPaint() override {}
    double deviceHeight() const override {
        Canvas* c = canvas();
        return c ? c->height() : 0;
    }
    QPaintDevice* paintDevice() const override {
        Canvas* c = canvas();
        return c ? static_cast<QPaintDevice*>(c) : nullptr;
    }
    bool tracksDrawing() const override { return true; }
    // What a drawing covers of the surface: a page millions of pixels wide
    // gives coordinates that whole pixels cannot hold.
    static QRect onSurface(const Canvas& c, const QRectF& r) {
        // The rectangle is clipped to the surface grown by 64 pixels on each side before it is
        // rounded out to whole pixels. Huge page coordinates, or the ±1e7 bound of a turned text,
        // therefore never reach the integer conversion.
        return r.intersected(QRectF(c.rect()).adjusted(-64, -64, 64, 64)).toAlignedRect();
    }
    void willDraw(const QRectF& r) override {
        // Called before painting with the rectangle the drawing may touch.
        if (Canvas* c = canvas()) c->cover(onSurface(*c, r));
    }
    void drawn(const QRectF& r) override {
        if (Canvas* c = canvas()) c->noteDrawn(onSurface(*c, r));
    }
    double textWidth(std::string_view text8, const FontSpec& font) override {
        ScreenTexts::Font& f = kept(font);
        ScreenTexts::Text& t = ScreenTexts::text(f, text8);
        // The width is measured once per font and text, in device pixels, then kept; dividing by
        // scale() turns it into the presentation space's units on every call.
        if (t.width < 0) t.width = QFontMetricsF(f.qfont, paintDevice()).horizontalAdvance(toQ(text8, f.codePage));
        return t.width / scale();
    }
    double ascent(const FontSpec& font) override { return kept(font).ascent / scale(); }
    double descent(const FontSpec& font) override { return kept(font).descent / scale(); }

protected:
    // Letters drawn onto the transparent backing image blend without the
    // gamma the toolkit gives letters on opaque pixels: faces with many
    // half-covered pixels came out nearly as heavy as their bold. On a part
    // with an opaque background the text's place is made opaque first (the
    // background put under what is there already), so that the letters look
    // on the screen as they do on paper.
    void drawString(QPainter& p, std::string_view text8, const QString& s, const FontSpec& font) override {
        Canvas* c = canvas();
        // An invalid colour means the part has no opaque background, and the letters are drawn
        // straight onto the image.
        const QColor bg = c ? c->opaqueBackground() : QColor();
        if (bg.isValid()) {
            ScreenTexts::Font& f = kept(font);
            // Room on the right for letters that reach past their advance (italics).
            const double w = textWidth(text8, font) * scale() + 4 + f.ascent / 3;
            const QPainter::CompositionMode mode = p.compositionMode();
            // DestinationOver paints the background only where pixels are still transparent, so
            // lines or fills already drawn there stay on top.
            p.setCompositionMode(QPainter::CompositionMode_DestinationOver);
            p.fillRect(QRectF(-2, -f.ascent - 2, w, f.ascent + f.descent + 4), bg);
            // The mode is put back before the letters are drawn, or they too would go under what
            // is already there.
            p.setCompositionMode(mode);
        }
        drawLetters(p, text8, s, font);
    }

private:
    // A text drawn again is drawn from the glyphs it was shaped into the
    // second time: most rows stay in view over many keys.
    void drawLetters(QPainter& p, std::string_view text8, const QString& s, const FontSpec& font) {
        if (!drawsFromGlyphs(p, s)) {
            PainterDevice::drawString(p, text8, s, font);
            return;
        }
        ScreenTexts::Text& t = ScreenTexts::text(kept(font), text8);
        // The first draw of a text is plain (draws becomes 1), and only the second shapes it. A
        // text seen once, such as a row scrolled past, is never laid out twice.
        if (!t.shaped && ++t.draws < 2) {
            PainterDevice::drawString(p, text8, s, font);
            return;
        }
        if (!t.shaped) {
            // p.font() is the font that text() set just before calling drawString. The cache key
            // is font and bytes, so the runs match that font.
            QTextLayout layout(s, p.font(), p.device());
            QTextOption option;
            option.setWrapMode(QTextOption::NoWrap);
            option.setTextDirection(Qt::LeftToRight);
            layout.setTextOption(option);
            layout.beginLayout();
            QTextLine line = layout.createLine();
            layout.endLayout();
            // The glyph positions are relative to the top of the laid-out line. Keeping the line's
            // ascent lets the runs be moved up so that their base line sits at the origin, as
            // drawText(0,0) puts it.
            t.baseline = line.isValid() ? line.ascent() : 0;
            t.runs = layout.glyphRuns();
            t.shaped = true;
        }
        // The painter was already moved to the text's point by text(), so the runs only need the
        // base line offset.
        for (const QGlyphRun& run : t.runs) p.drawGlyphRun(QPointF(0, -t.baseline), run);
    }
    // The font is made only the first time it is met: a frame asks for it
    // several times a cell.
    ScreenTexts::Font& kept(const FontSpec& font) {
        // The lambda runs only on a cache miss, so deviceFont is called once per font and
        // resolution.
        return texts_.of(font, paintDevice(), [&] { return deviceFont(font); });
    }
    ScreenTexts texts_;
    // Null unless the part has a window and that window is a Canvas.
    Canvas* canvas() const { return part_ && part_->d()->w ? dynamic_cast<Canvas*>(part_->d()->w.data()) : nullptr; }
    Part* part_;  // the part owns its presentation space
};

}  // namespace

// ---- PainterDevice ----------------------------------------------------------

QFont PainterDevice::deviceFont(const FontSpec& f) const { return qfontFor(f); }

QPen PainterDevice::linePen(const LineAttrs& la) const {
    // A missing colour falls back to black.
    QPen pen(qcolorOf(la.color, Qt::black));
    pen.setStyle(penStyle(la.type));
    // A line is never thinner than one device pixel. For example, width 3 at scale 0.5 gives 1.5
    // px, and width 1 at scale 0.2 gives 1 px.
    pen.setWidthF(std::max(1.0, la.width * scale()));
    // On a pixel grid, thin lines get an integer width of 1, not a fractional one.
    if (la.width <= 1 && pixelGrid()) pen.setWidth(1);
    return pen;
}

void PainterDevice::line(double x1, double y1, double x2, double y2, const LineAttrs& la) {
    const QPen pen = linePen(la);
    QRectF bound;
    if (tracksDrawing()) {
        // The margin is the pen width plus 2 px, so that round caps and antialiased edges stay
        // inside the reported bound.
        const double m = pen.widthF() + 2;
        // normalized() makes the bound valid whichever way the line runs.
        bound = QRectF(QPointF(dx(x1), dy(y1)), QPointF(dx(x2), dy(y2))).normalized().adjusted(-m, -m, m, m);
        willDraw(bound);
    }
    QPainter* p = beginPaint();
    if (!p) return;
    p->setPen(pen);
    p->drawLine(QPointF(dx(x1), dy(y1)), QPointF(dx(x2), dy(y2)));
    if (tracksDrawing()) drawn(bound);
    endPaint();
}

void PainterDevice::box(double x1, double y1, double x2, double y2, int fill, double rh, double rv, const AreaAttrs& aa,
                        const LineAttrs& la) {
    // The top comes from the larger y and the bottom from the smaller, so the corners may be given
    // in any order.
    double l = dx(std::min(x1, x2)), r = dx(std::max(x1, x2));
    double t = dy(std::max(y1, y2)), b = dy(std::min(y1, y2));
    QRectF rect(l, t, r - l, b - t);
    QRectF bound;
    if (tracksDrawing()) {
        const double m = std::max(1.0, la.width * scale()) + 2;
        bound = rect.normalized().adjusted(-m, -m, m, m);
        willDraw(bound);
    }
    QPainter* p = beginPaint();
    if (!p) return;
    // A fill is drawn only when the fill bits ask for it and the area symbol is not 16.
    if (fill & kFill && aa.symbol != 16) {
        p->setPen(Qt::NoPen);
        p->setBrush(qcolorOf(aa.color, Qt::black));
        if (rh > 0 || rv > 0) p->drawRoundedRect(rect.adjusted(0, 0, 1, 1), rh * scale(), rv * scale());
        else p->fillRect(rect.adjusted(0, 0, pixelGrid() ? 1 : 0, pixelGrid() ? 1 : 0), qcolorOf(aa.color, Qt::black));
    }
    // A fill value of 0 still draws the outline: it is treated as outline only.
    if (fill & kOutline || fill == 0) {
        p->setPen(linePen(la));
        p->setBrush(Qt::NoBrush);
        if (rh > 0 || rv > 0) p->drawRoundedRect(rect, rh * scale(), rv * scale());
        else p->drawRect(rect);
    }
    if (tracksDrawing()) drawn(bound);
    endPaint();
}

void PainterDevice::text(double x, double y, std::string_view text8, const FontSpec& font, const StringAttrs& sa) {
    QFont f = deviceFont(font);
    QString s = toQ(text8, font.codePage());
    // The base line direction becomes degrees: (1, 0) gives 0 and (0, 1) gives 90. It is applied
    // as rotate(-deg) because device rows run downward.
    double deg = std::atan2(sa.angleY, sa.angleX) * 180.0 / M_PI;
    QRectF bound;
    if (tracksDrawing()) {
        // No letter is wider than the font's widest one; a turned text may
        // go anywhere.
        QFontMetricsF m(f, paintDevice());
        // The bound is the widest glyph times the number of UTF-16 units, plus 4, which is an
        // upper bound for an unturned line.
        const double w = m.maxWidth() * double(s.size()) + 4;
        // A turned text gets a bound of ±1e7, which onSurface cuts down to the surface.
        bound = deg != 0 ? QRectF(-1e7, -1e7, 2e7, 2e7)
                         : QRectF(dx(x) - 2, dy(y) - m.ascent() - 2, w, m.ascent() + m.descent() + 4);
        willDraw(bound);
    }
    QPainter* p = beginPaint();
    if (!p) return;
    p->setFont(f);
    p->save();
    p->translate(dx(x), dy(y));
    if (deg != 0) p->rotate(-deg);
    // When no background colour is set, the fallback is transparent, and the alpha test below then
    // skips the fill.
    QColor back = qcolorOf(sa.backColor, QColor(Qt::transparent));
    if (back.alpha() != 0) {
        QFontMetricsF m(f, paintDevice());
        // The background covers the text's advance, from its ascent down to its descent, in the
        // turned coordinate system, so it turns with the text.
        p->fillRect(QRectF(0, -m.ascent(), m.horizontalAdvance(s), m.ascent() + m.descent()), back);
    }
    p->setPen(qcolorOf(sa.color, Qt::black));
    // This is a virtual call, so PartDevice can add its opaque underlay and reuse shaped glyphs
    // here.
    drawString(*p, text8, s, font);
    // restore() undoes the translation and rotation, but the font set above stays on the painter.
    p->restore();
    if (tracksDrawing()) drawn(bound);
    endPaint();
}

void PainterDevice::bitmap(const Bitmap& bmp, double x1, double y1, double x2, double y2) {
    // An empty bitmap draws nothing, and nothing is reported as covered.
    if (bmp.isEmpty()) return;
    double l = dx(std::min(x1, x2)), r = dx(std::max(x1, x2));
    double t = dy(std::max(y1, y2)), b = dy(std::min(y1, y2));
    // The bound is one pixel taller than the target and grows by 2 px on each side, which covers
    // the one-pixel downward shift on a pixel grid as well as smoothing at the edges.
    const QRectF bound = QRectF(l, t, r - l, b - t + 1).normalized().adjusted(-2, -2, 2, 2);
    if (tracksDrawing()) willDraw(bound);
    QPainter* p = beginPaint();
    if (!p) return;
    p->setRenderHint(QPainter::SmoothPixmapTransform, true);
    // Smooth scaling is on because the target rectangle rarely matches the bitmap's own size.
    p->drawImage(QRectF(l, t + (pixelGrid() ? 1 : 0), r - l, b - t), drawableImage(bmp));
    if (tracksDrawing()) drawn(bound);
    endPaint();
}

void PainterDevice::drawString(QPainter& p, std::string_view, const QString& s, const FontSpec&) {
    // The pen position is the base line at the origin; the caller has already moved the painter
    // there.
    p.drawText(QPointF(0, 0), s);
}

double PainterDevice::textWidth(std::string_view text8, const FontSpec& font) {
    // The font is built and measured anew on each call; no cache is kept at this level.
    QFontMetricsF m(deviceFont(font), paintDevice());
    return m.horizontalAdvance(toQ(text8, font.codePage())) / scale();
}
double PainterDevice::ascent(const FontSpec& font) {
    return QFontMetricsF(deviceFont(font), paintDevice()).ascent() / scale();
}
double PainterDevice::descent(const FontSpec& font) {
    return QFontMetricsF(deviceFont(font), paintDevice()).descent() / scale();
}

QPainter* ImageDevice::beginPaint() {
    // A missing or null image yields no painter, and the drawing calls then return.
    if (!img_ || img_->isNull()) return nullptr;
    // A painter is opened over the image for each drawing call, and endPaint destroys it, which
    // ends the painting.
    painter_ = std::make_unique<QPainter>(img_);
    return painter_.get();
}
void ImageDevice::endPaint() { painter_.reset(); }

// ---- RecordingDevice --------------------------------------------------------

RecordingDevice::RecordingDevice(double unitsPerInch) : upi_(unitsPerInch) { ensureApp(); }

void RecordingDevice::line(double x1, double y1, double x2, double y2, const LineAttrs& la) {
    // A colour is logged as its number through fmt, so for example 16777471 is written as-is.
    log.push_back("line " + fmt(x1) + " " + fmt(y1) + " " + fmt(x2) + " " + fmt(y2) + " width " + fmt(la.width) +
                  " color " + fmt(double(la.color)));
}

void RecordingDevice::box(double x1, double y1, double x2, double y2, int fill, double rh, double rv,
                          const AreaAttrs& aa, const LineAttrs& la) {
    std::string s = "box " + fmt(x1) + " " + fmt(y1) + " " + fmt(x2) + " " + fmt(y2) + " fill " + fmt(fill);
    // Radii are logged only when at least one of them is nonzero.
    if (rh || rv) s += " radius " + fmt(rh) + " " + fmt(rv);
    if (fill & kFill) s += " area " + fmt(double(aa.color));
    // This follows the painter's rule: an outline for kOutline or for fill 0.
    if (fill & kOutline || fill == 0) s += " line " + fmt(double(la.color));
    log.push_back(s);
}

void RecordingDevice::text(double x, double y, std::string_view text8, const FontSpec& font, const StringAttrs& sa) {
    std::string s = "string " + fmt(x) + " " + fmt(y) + " \"" + std::string(text8) + "\"";
    // The angle is logged only when it differs from the unturned (1, 0).
    if (sa.angleY != 0 || sa.angleX != 1) s += " angle " + fmt(sa.angleX) + " " + fmt(sa.angleY);
    s += " color " + fmt(double(sa.color));
    log.push_back(s);
}

void RecordingDevice::bitmap(const Bitmap& bmp, double x1, double y1, double x2, double y2) {
    log.push_back("bitmap " + fmt(bmp.width()) + "x" + fmt(bmp.height()) + " " + fmt(x1) + " " + fmt(y1) + " " +
                  fmt(x2) + " " + fmt(y2));
}

namespace {
// The resolution the screen's fonts are measured and drawn at.
double screenDpi() {
    // Falls back to 96 when no primary screen exists, for instance before any screen is known.
    return QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->logicalDotsPerInch() : 96;
}
}  // namespace

double RecordingDevice::textWidth(std::string_view text8, const FontSpec& font) {
    // No paint device is given, so the metrics are the screen's.
    QFontMetricsF m(qfontFor(font));
    // Metrics come at the screen's resolution; rescale to this device's units.
    return m.horizontalAdvance(toQ(text8, font.codePage())) * upi_ / screenDpi();
}
// Ascent and descent are rescaled in the same way as the width.
double RecordingDevice::ascent(const FontSpec& font) { return QFontMetricsF(qfontFor(font)).ascent() * upi_ / screenDpi(); }
double RecordingDevice::descent(const FontSpec& font) {
    return QFontMetricsF(qfontFor(font)).descent() * upi_ / screenDpi();
}

// The log lines are joined with "\n", with no trailing newline; an empty log gives "".
std::string RecordingDevice::text() const {
    std::string s;
    for (auto& l : log) {
        if (!s.empty()) s += "\n";
        s += l;
    }
    return s;
}

// ---- PresSpace -------------------------------------------------------------

PresSpace::PresSpace(rt::ClassDesc* cls) : rt::Object(cls) { font_ = FontSpec::parse("8.Arial"); }
PresSpace::~PresSpace() = default;

// Returns null for a non-object value and for an object of another class.
PresSpace* presSpaceOf(const rt::Value& v) { return v.isObject() ? dynamic_cast<PresSpace*>(v.obj()) : nullptr; }

rt::Ref<PresSpace> PresSpace::forDevice(std::shared_ptr<PsDevice> dev, int unit) {
    // The object is made through the class descriptor, so it is a full XbpPresSpace with its
    // methods.
    auto o = classDesc()->instantiate();
    auto* ps = static_cast<PresSpace*>(o.get());
    ps->bindDevice(std::move(dev), unit);
    return rt::Ref<PresSpace>(ps);
}

rt::Ref<PresSpace> PresSpace::forPart(Part* part, int unit) {
    auto ps = forDevice(std::make_shared<PartDevice>(part), unit);
    // A part without a font of its own keeps the "8.Arial" set by the constructor.
    std::string f = part ? part->fontName() : std::string();
    if (!f.empty()) ps->font_ = FontSpec::parse(f);
    return ps;
}

// kUnitLoMetric counts 0.1 mm, giving 10 units per mm. Any other unit counts as screen pixels, for
// example 96 / 25.4 ≈ 3.78 per mm.
double PresSpace::unitsPerMm() const { return unit_ == kUnitLoMetric ? 10 : screenDpi() / 25.4; }

void PresSpace::bindDevice(std::shared_ptr<PsDevice> dev, int unit) {
    // A null device is allowed; the drawing calls then only move the current position or do
    // nothing.
    dev_ = std::move(dev);
    unit_ = unit;
}

void PresSpace::setFont(const FontSpec& f) {
    font_ = f;
    if (noting()) dev_->note("font " + f.compoundName());
}

void PresSpace::setColor(long long fg, long long bg) {
    // The foreground goes to lines, areas and strings alike. The background is only stored as the
    // area's backColor, and the string's backColor stays as it was.
    lineAttrs.color = fg;
    areaAttrs.color = fg;
    stringAttrs.color = fg;
    areaAttrs.backColor = bg;
    if (noting()) dev_->note("color " + fmt(double(fg)) + " " + fmt(double(bg)));
}

// With no device, nothing moves, not even the current position.
void PresSpace::stringAt(double x, double y, std::string_view text8) {
    if (!dev_) return;
    double w = dev_->textWidth(text8, font_);
    double ox = 0, oy = 0;
    // Example: a text 100 units wide, centred, starts 50 units before x.
    if (stringAttrs.hAlign & kHAlignCenter) ox = -w / 2;
    else if (stringAttrs.hAlign & kHAlignRight) ox = -w;
    // Text on its base line (every printed cell) needs no font heights.
    if (stringAttrs.vAlign & kVAlignTop) oy = -dev_->ascent(font_);
    else if (stringAttrs.vAlign & kVAlignHalf) oy = -(dev_->ascent(font_) - dev_->descent(font_)) / 2;
    else if (stringAttrs.vAlign & kVAlignBottom) oy = dev_->descent(font_);
    // Offsets follow the direction of the base line.
    double len = std::hypot(stringAttrs.angleX, stringAttrs.angleY);
    // A zero direction vector is taken as unturned (c = 1, s = 0).
    double c = len > 0 ? stringAttrs.angleX / len : 1, s = len > 0 ? stringAttrs.angleY / len : 0;
    // The offset (ox, oy) is rotated into the base line's direction. For example, at (0, 1) and
    // centred with w = 100, the text starts at (x, y - 50).
    double bx = x + ox * c - oy * s, by = y + ox * s + oy * c;
    dev_->text(bx, by, text8, font_, stringAttrs);
    // The current position moves to the end of the text along its base line, so the next
    // GraStringAt without a point continues the same line.
    curX = bx + w * c;
    curY = by + w * s;
}

void PresSpace::line(double x1, double y1, double x2, double y2) {
    if (dev_) dev_->line(x1, y1, x2, y2, lineAttrs);
    // The current position moves to the end point even when no device is bound.
    curX = x2;
    curY = y2;
}

// Draws from the current position, which line() then moves to (x, y).
void PresSpace::lineTo(double x, double y) { line(curX, curY, x, y); }

void PresSpace::box(double x1, double y1, double x2, double y2, int fill, double rh, double rv) {
    if (dev_) dev_->box(x1, y1, x2, y2, fill, rh, rv, areaAttrs, lineAttrs);
    // The second corner becomes the current position.
    curX = x2;
    curY = y2;
}

void PresSpace::drawBitmap(const Bitmap& b, double x1, double y1, double x2, double y2) {
    // Drawing a bitmap leaves the current position where it was.
    if (dev_) dev_->bitmap(b, x1, y1, x2, y2);
}

void PresSpace::captionStr(double x1, double y1, double x2, double y2, std::string_view caption8) {
    if (!dev_) return;
    std::string text;
    size_t mnemonic = std::string::npos;
    for (size_t i = 0; i < caption8.size(); ++i) {
        // A '~' that has a character after it is dropped and marks the next character. Only the
        // first mark counts, and a '~' at the very end is kept as a letter. For example, "~File"
        // gives "File" with 'F' underlined; "a~~b" gives "ab" with 'b' underlined.
        if (caption8[i] == '~' && i + 1 < caption8.size()) {
            if (mnemonic == std::string::npos) mnemonic = text.size();
            continue;
        }
        text += caption8[i];
    }
    double asc = dev_->ascent(font_), desc = dev_->descent(font_);
    double lo = std::min(y1, y2), hi = std::max(y1, y2);
    // Centres the line's ascent and descent in the box. Example: y from 0 to 20, ascent 10 and
    // descent 4 give a base line at 0 + (20 - 14) / 2 + 4 = 7.
    double base = lo + (hi - lo - (asc + desc)) / 2 + desc;
    double x = std::min(x1, x2);
    // A caption always runs left to right from the box's left edge on its base line, whatever
    // alignment and angle the string attributes hold; only their colours carry over.
    StringAttrs sa = stringAttrs;
    sa.hAlign = kHAlignLeft;
    sa.vAlign = kVAlignBase;
    sa.angleX = 1;
    sa.angleY = 0;
    dev_->text(x, base, text, font_, sa);
    // The second test keeps the underline within the text.
    if (mnemonic != std::string::npos && mnemonic < text.size()) {
        // The underline starts at the width of the text before the marked character and is as wide
        // as that character.
        double ux = x + dev_->textWidth(std::string_view(text).substr(0, mnemonic), font_);
        double uw = dev_->textWidth(std::string_view(text).substr(mnemonic, 1), font_);
        LineAttrs la = lineAttrs;
        la.color = stringAttrs.color;
        la.width = 1;
        la.type = 1;
        // The underline lies 2 units below the base line. It is a solid line of width 1 in the
        // text's colour, ending one unit short of the character's advance.
        dev_->line(ux, base - 2, ux + uw - 1, base - 2, la);
    }
}

// Without a device, every text measures 0.
double PresSpace::textWidth(std::string_view text8) { return dev_ ? dev_->textWidth(text8, font_) : 0; }

std::vector<std::pair<double, double>> PresSpace::textBox(std::string_view text8) {
    double w = dev_ ? dev_->textWidth(text8, font_) : 0;
    double a = dev_ ? dev_->ascent(font_) : 0, d = dev_ ? dev_->descent(font_) : 0;
    // The five points are the top left, bottom left, top right and bottom right of the text, and
    // then the end of its base line, in that order.
    return {{0, a}, {0, -d}, {w, a}, {w, -d}, {w, 0}};
}

rt::Value PresSpace::areaArray() const {
    // The array slots follow the attribute arrays' layout. Slots that are not kept here are nil,
    // so reading an array and setting it back leaves those slots as they were.
    return rt::makeArray({rt::Value(areaAttrs.color), rt::Value(areaAttrs.backColor), rt::Value(), rt::Value(),
                          rt::Value(areaAttrs.symbol)});
}
rt::Value PresSpace::lineArray() const {
    return rt::makeArray({rt::Value(lineAttrs.color), rt::Value(), rt::Value(lineAttrs.width), rt::Value(lineAttrs.type),
                          rt::Value(), rt::Value()});
}
rt::Value PresSpace::stringArray() const {
    return rt::makeArray({rt::Value(stringAttrs.color), rt::Value(stringAttrs.backColor), rt::Value(), rt::Value(),
                          rt::Value(), rt::makeArray({rt::Value(stringAttrs.angleX), rt::Value(stringAttrs.angleY)}),
                          rt::Value(), rt::Value(), rt::Value(stringAttrs.hAlign), rt::Value(stringAttrs.vAlign)});
}

namespace {
const rt::Value* attrAt(const rt::Value& a, size_t i) {
    rt::Array* arr = a.arr();
    // Nil means "leave as is", as does a slot past the end or a value that is not an array.
    if (!arr || i >= arr->size() || (*arr)[i].isNil()) return nullptr;
    return &(*arr)[i];
}
}  // namespace

void PresSpace::setAreaArray(const rt::Value& a) {
    // Only slots 0, 1 and 4 are read; the others are ignored.
    if (auto* v = attrAt(a, 0)) areaAttrs.color = v->asInt();
    if (auto* v = attrAt(a, 1)) areaAttrs.backColor = v->asInt();
    if (auto* v = attrAt(a, 4)) areaAttrs.symbol = int(v->asInt());
    if (noting()) dev_->note("area " + fmt(double(areaAttrs.color)) + " " + fmt(areaAttrs.symbol));
}
void PresSpace::setLineArray(const rt::Value& a) {
    if (auto* v = attrAt(a, 0)) lineAttrs.color = v->asInt();
    // The width is cut to an int, so 1.5 becomes 1.
    if (auto* v = attrAt(a, 2)) lineAttrs.width = int(v->asInt());
    if (auto* v = attrAt(a, 3)) lineAttrs.type = int(v->asInt());
    if (noting()) dev_->note("lineattr " + fmt(double(lineAttrs.color)) + " " + fmt(lineAttrs.width) + " " + fmt(lineAttrs.type));
}
void PresSpace::setStringArray(const rt::Value& a) {
    if (auto* v = attrAt(a, 0)) stringAttrs.color = v->asInt();
    if (auto* v = attrAt(a, 1)) stringAttrs.backColor = v->asInt();
    // The angle is applied only when slot 5 is an array of at least two numbers, and both parts
    // are then taken together.
    if (auto* v = attrAt(a, 5)) {
        if (rt::Array* d = v->arr(); d && d->size() >= 2) {
            stringAttrs.angleX = (*d)[0].n();
            stringAttrs.angleY = (*d)[1].n();
        }
    }
    // Slots 8 and 9 are the horizontal and vertical alignment, which stringAt reads as bit flags.
    if (auto* v = attrAt(a, 8)) stringAttrs.hAlign = int(v->asInt());
    if (auto* v = attrAt(a, 9)) stringAttrs.vAlign = int(v->asInt());
    if (noting())
        dev_->note("stringattr " + fmt(double(stringAttrs.color)) + " align " + fmt(stringAttrs.hAlign) + " " +
                   fmt(stringAttrs.vAlign));
}

// ---- class and the Gra* functions -----------------------------------------

namespace {


PresSpace& psArg(rt::Args& a) {
    // The first argument must be a presentation space; otherwise the argument error is reported
    // through argError.
    PresSpace* ps = presSpaceOf(a[0]);
    if (!ps) a.argError("presentation space expected");
    return *ps;
}

// On failure, x and y are left untouched, so callers preload them with the current position as the
// default.
bool pointArg(const rt::Value& v, double& x, double& y) {
    rt::Array* arr = v.arr();
    if (!arr || arr->size() < 2) return false;
    x = (*arr)[0].n();
    y = (*arr)[1].n();
    return true;
}

rt::Value pointsValue(const std::vector<std::pair<double, double>>& pts) {
    std::vector<rt::Value> out;
    for (auto& p : pts) {
        // Whole numbers come back as integers, so 12.0 becomes 12, while 12.5 stays a number with
        // a fraction.
        auto num = [](double d) { return d == std::floor(d) ? rt::Value(int(d)) : rt::Value(d); };
        out.push_back(rt::makeArray({num(p.first), num(p.second)}));
    }
    return rt::makeArray(std::move(out));
}

// Returns a new Font object built from the current font's compound name, not the PresSpace's own
// FontSpec.
rt::Value psFontValue(PresSpace& ps) { return rt::Value(rt::Ref<rt::Object>(Font::make(ps.font().compoundName()).get())); }

rt::FunctionRegistrar regStringAt("GraStringAt", [](rt::Args& a) {
    PresSpace& ps = psArg(a);
    // The point is optional: without one, the text starts at the current position.
    double x = ps.curX, y = ps.curY;
    pointArg(a[1], x, y);
    ps.stringAt(x, y, a[2].isStr() ? a[2].sv() : std::string_view());
    return rt::Value(true);
});
rt::FunctionRegistrar regLine("GraLine", [](rt::Args& a) {
    PresSpace& ps = psArg(a);
    double x1 = ps.curX, y1 = ps.curY, x2, y2;
    pointArg(a[1], x1, y1);
    // The start point falls back to the current position, but the end point is required.
    if (!pointArg(a[2], x2, y2)) a.argError("end point");
    ps.line(x1, y1, x2, y2);
    return rt::Value(true);
});
rt::FunctionRegistrar regBox("GraBox", [](rt::Args& a) {
    PresSpace& ps = psArg(a);
    double x1, y1, x2, y2;
    if (!pointArg(a[1], x1, y1) || !pointArg(a[2], x2, y2)) a.argError("corner");
    // The fill defaults to outline only. The vertical radius defaults to the horizontal one, so a
    // single radius rounds both ways.
    ps.box(x1, y1, x2, y2, int(a[3].isNum() ? a[3].asInt() : kOutline), a[4].n(), a[5].isNum() ? a[5].n() : a[4].n());
    return rt::Value(true);
});
rt::FunctionRegistrar regPos("GraPos", [](rt::Args& a) {
    PresSpace& ps = psArg(a);
    // The old position is returned; the position only changes when a point is given.
    rt::Value prev = rt::makeArray({rt::Value(ps.curX), rt::Value(ps.curY)});
    double x, y;
    if (pointArg(a[1], x, y)) { ps.curX = x; ps.curY = y; }
    return prev;
});
rt::FunctionRegistrar regSetFont("GraSetFont", [](rt::Args& a) {
    PresSpace& ps = psArg(a);
    rt::Value prev = psFontValue(ps);
    // Accepts a Font object or a font name string; anything else leaves the font as it is and
    // still returns the old one.
    if (Font* f = fontOf(a[1])) ps.setFont(f->spec);
    else if (a[1].isStr()) ps.setFont(FontSpec::parse(a[1].sv()));
    return prev;
});
rt::FunctionRegistrar regQueryTextBox("GraQueryTextBox", [](rt::Args& a) {
    PresSpace& ps = psArg(a);
    // Returns the five points of textBox, with whole numbers as integers.
    return pointsValue(ps.textBox(a[1].isStr() ? a[1].sv() : std::string_view()));
});
rt::FunctionRegistrar regSetColor("GraSetColor", [](rt::Args& a) {
    PresSpace& ps = psArg(a);
    // A missing colour keeps the current one: the line colour stands for the foreground and the
    // area's backColor for the background.
    ps.setColor(a[1].isNum() ? a[1].asInt() : ps.lineAttrs.color, a[2].isNum() ? a[2].asInt() : ps.areaAttrs.backColor);
    return rt::Value(true);
});
rt::FunctionRegistrar regAttrArea("GraSetAttrArea", [](rt::Args& a) {
    PresSpace& ps = psArg(a);
    // The previous attributes are read before the change, so the caller gets back what was in
    // force.
    rt::Value prev = ps.areaArray();
    if (a[1].isArray()) ps.setAreaArray(a[1]);
    return prev;
});
rt::FunctionRegistrar regAttrLine("GraSetAttrLine", [](rt::Args& a) {
    PresSpace& ps = psArg(a);
    rt::Value prev = ps.lineArray();
    if (a[1].isArray()) ps.setLineArray(a[1]);
    return prev;
});
rt::FunctionRegistrar regAttrString("GraSetAttrString", [](rt::Args& a) {
    PresSpace& ps = psArg(a);
    rt::Value prev = ps.stringArray();
    if (a[1].isArray()) ps.setStringArray(a[1]);
    return prev;
});
rt::FunctionRegistrar regRGB("GraMakeRGBColor", [](rt::Args& a) {
    // Takes either an array of at least three channels or three separate arguments; anything else
    // returns nil.
    if (rt::Array* arr = a[0].arr(); arr && arr->size() >= 3)
        return rt::Value(rgbColor(int((*arr)[0].asInt()), int((*arr)[1].asInt()), int((*arr)[2].asInt())));
    if (a.count() >= 3) return rt::Value(rgbColor(int(a[0].asInt()), int(a[1].asInt()), int(a[2].asInt())));
    return rt::Value();
});
rt::FunctionRegistrar regCaptionStr("GraCaptionStr", [](rt::Args& a) {
    PresSpace& ps = psArg(a);
    double x1, y1, x2, y2;
    // Both corners are required.
    if (!pointArg(a[1], x1, y1) || !pointArg(a[2], x2, y2)) a.argError("corner");
    ps.captionStr(x1, y1, x2, y2, a[3].isStr() ? a[3].sv() : std::string_view());
    return rt::Value(true);
});
// Menu drawing asks whether the system draws themed menus; Qt's styles do.
rt::FunctionRegistrar regThemeActive("IsThemeActive", [](rt::Args&) { return rt::Value(true); });
// The runtime's national texts used as font names: 118 the dialog font,
// 119 a heading size and 108 the heading face.
rt::FunctionRegistrar regNationMsg("NationMsg", [](rt::Args& a) {
    // Every other message number gives the empty string.
    switch (a[0].asInt()) {
    case 108: return rt::Value("Arial Bold");
    case 118: return rt::Value("8.Arial");
    case 119: return rt::Value("12.");
    default: return rt::Value("");
    }
});
rt::FunctionRegistrar regGraBitmap("GraBitmap", [](rt::Args& a) {
    PresSpace& ps = psArg(a);
    Bitmap* b = bitmapOf(a[1]);
    rt::Array* r = a[2].arr();
    if (!b || !r || r->size() < 2) return rt::Value(false);
    double x1 = (*r)[0].n(), y1 = (*r)[1].n();
    // Given only a start point, the bitmap is drawn at its own pixel size from there, in the
    // presentation space's units.
    double x2 = r->size() >= 4 ? (*r)[2].n() : x1 + b->width(), y2 = r->size() >= 4 ? (*r)[3].n() : y1 + b->height();
    ps.drawBitmap(*b, x1, y1, x2, y2);
    return rt::Value(true);
});

}  // namespace

rt::ClassDesc* PresSpace::classDesc() {
    // The descriptor is built once, on the first call, and is shared by every instance.
    static rt::ClassDesc* cls = [] {
        auto* c = rt::defineClass("XbpPresSpace");
        rt::setNativeFactory<PresSpace>(c);
        c->addMethod("init", [](rt::Object& o, rt::Args&) { return o.self(); });
        c->addMethod("create", [](rt::Object& o, rt::Args& a) {
            // create(oDevice, aPageSize, nUnits): a window part's device draws on its window.
            PresSpace& ps = rt::native<PresSpace>(o, "presentation space");
            // Units default to pixels when nUnits is not a number.
            int unit = a[2].isNum() ? int(a[2].asInt()) : kUnitPixel;
            if (Part* p = partOf(a[0])) {
                ps.bindDevice(std::make_shared<PartDevice>(p), unit);
                std::string f = p->fontName();
                // The part's font is taken only when it has one, so otherwise the current font
                // stays.
                if (!f.empty()) ps.setFont(FontSpec::parse(f));
            } else if (Printer* pr = printerOf(a[0])) {
                // A printer's pages are always in 0.1 mm.
                ps.bindDevice(pr->device(), kUnitLoMetric);
                // The printer's paper size becomes the page size, but an aPageSize given below
                // replaces it.
                ps.pageSize = pr->paperSize();
            }
            // An explicit page size applies to any device, and even when oDevice is neither a part
            // nor a printer.
            if (rt::Array* s = a[1].arr(); s && s->size() >= 2) ps.pageSize = {(*s)[0].n(), (*s)[1].n()};
            return o.self();
        });
        // configure() without arguments lets go of the device (a printer's pages).
        c->addMethod("configure", [](rt::Object& o, rt::Args& a) {
            // The unit is kept, so a later create or a direct bind only needs to supply the
            // device.
            if (a.count() == 0) rt::native<PresSpace>(o, "presentation space").bindDevice(nullptr, rt::native<PresSpace>(o, "presentation space").unit());
            return o.self();
        });
        c->addMethod("destroy", [](rt::Object& o, rt::Args&) { return o.self(); });
        c->addMethod("setFont", [](rt::Object& o, rt::Args& a) {
            rt::Value prev = psFontValue(rt::native<PresSpace>(o, "presentation space"));
            // Unlike GraSetFont, this method takes only Font objects; a name string leaves the
            // font unchanged.
            if (Font* f = fontOf(a[0])) rt::native<PresSpace>(o, "presentation space").setFont(f->spec);
            return prev;
        });
        c->addMethod("drawCaptionStr", [](rt::Object& o, rt::Args& a) {
            double x1, y1, x2, y2;
            // Missing corners return false here, where GraCaptionStr reports an argument error.
            if (!pointArg(a[0], x1, y1) || !pointArg(a[1], x2, y2)) return rt::Value(false);
            rt::native<PresSpace>(o, "presentation space").captionStr(x1, y1, x2, y2, a[2].isStr() ? a[2].sv() : std::string_view());
            return rt::Value(true);
        });
        c->addMethod("setPageSize", [](rt::Object& o, rt::Args& a) {
            if (rt::Array* s = a[0].arr(); s && s->size() >= 2) rt::native<PresSpace>(o, "presentation space").pageSize = {(*s)[0].n(), (*s)[1].n()};
            return rt::Value(true);
        });
        c->addMethod("setColor", [](rt::Object& o, rt::Args& a) {
            // A background that is not given becomes kClrWhite, whereas GraSetColor keeps the
            // current background.
            rt::native<PresSpace>(o, "presentation space").setColor(a[0].asInt(), a[1].isNum() ? a[1].asInt() : kClrWhite);
            return rt::Value(true);
        });
        return c;
    }();
    return cls;
}

namespace {
// The global object's constructor defines the XbpPresSpace and Font classes when the program
// loads, before any script can ask for them.
struct Registrar {
    Registrar() {
        PresSpace::classDesc();
        Font::classDesc();
    }
} g_registrar;
}  // namespace

}  // namespace rt::ui
