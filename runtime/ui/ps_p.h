#pragma once
// Internal: presentation-space back ends that draw with a QPainter. The
// printer back end (printer.cpp) derives from PainterDevice as well.

#include <QFont>
#include <QPainter>
#include <QPen>
#include <QPaintDevice>

#include "runtime/ui/ps.h"

namespace rt::ui {

class PainterDevice : public PsDevice {
public:
    // Begins painting; null when the target is gone.
    virtual QPainter* beginPaint() = 0;
    virtual void endPaint() = 0;
    // Device pixels per presentation-space unit and the page height in device pixels.
    virtual double scale() const = 0;
    virtual double deviceHeight() const = 0;
    virtual QPaintDevice* paintDevice() const = 0;
    // Pixel units keep the bottom pixel row at y 0.
    virtual bool pixelGrid() const { return true; }
    // A device that must know where drawing went (device pixels, a bound
    // that may be generous) says so; the others pay nothing for it.
    virtual bool tracksDrawing() const { return false; }
    // Before and after drawing within r.
    virtual void willDraw(const QRectF&) {}
    virtual void drawn(const QRectF&) {}

    void line(double x1, double y1, double x2, double y2, const LineAttrs& la) override;
    void box(double x1, double y1, double x2, double y2, int fill, double rh, double rv, const AreaAttrs& aa,
             const LineAttrs& la) override;
    void text(double x, double y, std::string_view text8, const FontSpec& font, const StringAttrs& sa) override;
    void bitmap(const Bitmap& bmp, double x1, double y1, double x2, double y2) override;
    double textWidth(std::string_view text8, const FontSpec& font) override;
    double ascent(const FontSpec& font) override;
    double descent(const FontSpec& font) override;

protected:
    double dx(double x) const { return x * scale(); }
    double dy(double y) const { return deviceHeight() - y * scale() - (pixelGrid() ? 1 : 0); }
    virtual QFont deviceFont(const FontSpec& f) const;
    // The pen a line or a box outline is drawn with.
    QPen linePen(const LineAttrs& la) const;
    // Draws s with the start of its base line at the painter's origin.
    virtual void drawString(QPainter& p, std::string_view text8, const QString& s, const FontSpec& font);
};

// Draws into a plain image (the screen back end draws into a part's image).
class ImageDevice : public PainterDevice {
public:
    explicit ImageDevice(QImage* img) : img_(img) {}
    QPainter* beginPaint() override;
    void endPaint() override;
    double scale() const override { return 1; }
    double deviceHeight() const override { return img_ ? img_->height() : 0; }
    QPaintDevice* paintDevice() const override { return img_; }

protected:
    QImage* img_;
    std::unique_ptr<QPainter> painter_;
};

}  // namespace rt::ui
