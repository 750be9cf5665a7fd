#pragma once
// The printer's PDF writer: a paint device whose pages become a PDF file.
// A painter draws on it as on any device (lines, paths, pictures, text); the
// printer device also hands it whole runs of glyphs and lines directly,
// which it writes compactly: one text object a run, glyphs that follow their
// advances as one string.

#include <QColor>
#include <QPaintDevice>
#include <QPen>
#include <QPointF>
#include <QRawFont>
#include <QSizeF>
#include <QString>
#include <QTransform>

#include <functional>
#include <memory>

namespace rt::ui::pdf {

class Document;

class PdfDevice : public QPaintDevice {
public:
    PdfDevice();
    ~PdfDevice() override;
    PdfDevice(const PdfDevice&) = delete;
    PdfDevice& operator=(const PdfDevice&) = delete;

    // The paper in points and the device's pixels per inch: set while no
    // document is open.
    void setPage(QSizeF points, int dpi);
    int dpi() const { return dpi_; }
    QSizeF pagePoints() const { return points_; }

    // Opens the file; false when it cannot be written.
    bool begin(const QString& path, const QString& title, const QString& creator);
    bool isOpen() const;
    void newPage();
    // Ends the document with its pages `copies` times (collated: the whole
    // set again and again, else each page repeated before the next). False
    // when any write failed: the file is then not a whole PDF.
    bool finish(int copies, bool collated);
    // Ends the document without finishing the file.
    void abort();

    // Glyphs of one font at `origin` + their positions (device pixels), the
    // whole mapped by `m`; `textOf(i)` is the text glyph i stands for, asked
    // the first time a glyph is written.
    void drawGlyphs(const QRawFont& font, QPointF origin, const quint32* glyphs, const QPointF* positions, int count,
                    const QColor& color, const QTransform& m, const std::function<QString(int)>& textOf);
    // Text laid out as the toolkit lays it out (with its fallback fonts),
    // its base line starting at `at`.
    void drawText(QPointF at, const QString& text, const QFont& font, const QColor& color, const QTransform& m);
    // Straight lines of one pen, in device pixels.
    void drawLines(const QPen& pen, const QLineF* lines, int count);

    QPaintEngine* paintEngine() const override;

protected:
    int metric(PaintDeviceMetric m) const override;

private:
    void hiddenText(const QRawFont& raw, QPointF origin, const quint32* glyphs, const QPointF* positions, int count,
                    const QTransform& m, const std::function<QString(int)>& textOf);

    std::unique_ptr<Document> doc_;
    std::unique_ptr<QPaintEngine> engine_;
    QSizeF points_{595, 842};
    int dpi_ = 1200;
};

}  // namespace rt::ui::pdf
