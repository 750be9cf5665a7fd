#pragma once
// Presentation spaces: one drawing interface (the Gra* functions) over
// several back ends. Coordinates are presentation-space units with the
// origin at the lower-left corner and y growing upward: pixels on the screen,
// 0.1 mm on a metric (printer) page.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/core/object.h"
#include "runtime/ui/font.h"

namespace rt::ui {

class Part;
class Bitmap;

// Colours: 0..15 the named colours, -1 black, -2 white, -255 transparent,
// other negative numbers system colours; RGB colours come from rgbColor.
constexpr long long kClrBlack = -1;
constexpr long long kClrWhite = -2;
constexpr long long kClrTransparent = -255;
long long rgbColor(int r, int g, int b);

// Units of a presentation space.
constexpr int kUnitPixel = 1;
constexpr int kUnitLoMetric = 12;  // 0.1 mm

// Fill modes of boxes.
constexpr int kOutline = 1;
constexpr int kFill = 2;
constexpr int kOutlineFill = 3;

// Alignment of strings.
constexpr int kHAlignLeft = 1, kHAlignCenter = 2, kHAlignRight = 4;
constexpr int kVAlignTop = 1, kVAlignHalf = 2, kVAlignBase = 4, kVAlignBottom = 8;

struct LineAttrs {
    long long color = kClrBlack;
    int width = 1;  // presentation-space units; 0 and 1 draw the thinnest line
    int type = 1;   // 1 solid, 2 dot, 3 short dash, 4 dash-dot, 8 invisible
};
struct AreaAttrs {
    long long color = kClrBlack;
    long long backColor = kClrWhite;
    int symbol = 0;  // 0 and 1: solid; 16: none
};
struct StringAttrs {
    long long color = kClrBlack;
    long long backColor = kClrTransparent;
    int hAlign = kHAlignLeft;
    int vAlign = kVAlignBase;
    double angleX = 1, angleY = 0;  // direction of the base line
};

// A back end. Everything is in presentation-space units, y upward.
class PsDevice {
public:
    virtual ~PsDevice() = default;
    virtual void line(double x1, double y1, double x2, double y2, const LineAttrs& la) = 0;
    virtual void box(double x1, double y1, double x2, double y2, int fill, double rh, double rv, const AreaAttrs& aa,
                     const LineAttrs& la) = 0;
    // (x, y) is the start of the base line after alignment was applied.
    virtual void text(double x, double y, std::string_view text8, const FontSpec& font, const StringAttrs& sa) = 0;
    virtual void bitmap(const Bitmap& bmp, double x1, double y1, double x2, double y2) = 0;
    virtual double textWidth(std::string_view text8, const FontSpec& font) = 0;
    virtual double ascent(const FontSpec& font) = 0;
    virtual double descent(const FontSpec& font) = 0;
    // Logs a call that draws nothing (font, colour and attribute changes).
    virtual void note(const std::string&) {}
    // Whether note() keeps what it is told: the others are not told, so a
    // printed cell does not build the text of its font change for nothing.
    virtual bool takesNotes() const { return false; }
    virtual void flush() {}
};

// A back end that draws nothing and logs every call, for exact tests.
class RecordingDevice : public PsDevice {
public:
    // unitsPerInch: 96 for pixels, 254 for 0.1 mm. Text is measured with the
    // real font metrics at that resolution.
    explicit RecordingDevice(double unitsPerInch = 96);
    void line(double x1, double y1, double x2, double y2, const LineAttrs& la) override;
    void box(double x1, double y1, double x2, double y2, int fill, double rh, double rv, const AreaAttrs& aa,
             const LineAttrs& la) override;
    void text(double x, double y, std::string_view text8, const FontSpec& font, const StringAttrs& sa) override;
    void bitmap(const Bitmap& bmp, double x1, double y1, double x2, double y2) override;
    double textWidth(std::string_view text8, const FontSpec& font) override;
    double ascent(const FontSpec& font) override;
    double descent(const FontSpec& font) override;
    void note(const std::string& s) override { log.push_back(s); }
    bool takesNotes() const override { return true; }

    std::vector<std::string> log;  // one line per call
    std::string text() const;      // the log joined with "\n"

private:
    double upi_;
};

// The presentation space object (class "XbpPresSpace").
class PresSpace : public rt::Object {
public:
    explicit PresSpace(rt::ClassDesc* cls);
    ~PresSpace() override;
    static rt::ClassDesc* classDesc();

    // On a part's window (screen back end, backing image).
    static rt::Ref<PresSpace> forPart(Part* part, int unit = kUnitPixel);
    // On any back end (recording, printer).
    static rt::Ref<PresSpace> forDevice(std::shared_ptr<PsDevice> dev, int unit = kUnitPixel);

    PsDevice* device() const { return dev_.get(); }
    int unit() const { return unit_; }
    // Units in a millimetre: ten in 0.1 mm; pixels at the resolution the
    // screen's text is drawn at.
    double unitsPerMm() const;

    // Drawing (the Gra* functions).
    void stringAt(double x, double y, std::string_view text8);
    void line(double x1, double y1, double x2, double y2);
    void lineTo(double x, double y);
    void box(double x1, double y1, double x2, double y2, int fill = kOutline, double rh = 0, double rv = 0);
    void drawBitmap(const Bitmap& b, double x1, double y1, double x2, double y2);
    // A caption in a rectangle, left-aligned and vertically centred; the
    // letter after "~" is underlined as the mnemonic.
    void captionStr(double x1, double y1, double x2, double y2, std::string_view caption8);
    void setFont(const FontSpec& f);
    const FontSpec& font() const { return font_; }
    void setColor(long long fg, long long bg);
    // {x, y} boxes of GraQueryTextBox: upper-left, lower-left, upper-right, lower-right, concatenation point.
    std::vector<std::pair<double, double>> textBox(std::string_view text8);
    // The width of a text in the current font (the width of its text box).
    double textWidth(std::string_view text8);

    LineAttrs lineAttrs;
    AreaAttrs areaAttrs;
    StringAttrs stringAttrs;
    double curX = 0, curY = 0;

    // Presentation-space attributes as the runtime's arrays (for GraSetAttr*).
    rt::Value areaArray() const;
    rt::Value lineArray() const;
    rt::Value stringArray() const;
    void setAreaArray(const rt::Value& a);
    void setLineArray(const rt::Value& a);
    void setStringArray(const rt::Value& a);

    void bindDevice(std::shared_ptr<PsDevice> dev, int unit);
    std::vector<double> pageSize{0, 0};

private:
    // Whether the device records what is set (the notes' texts cost a frame).
    bool noting() const { return dev_ && dev_->takesNotes(); }
    std::shared_ptr<PsDevice> dev_;
    int unit_ = kUnitPixel;
    FontSpec font_;
};

PresSpace* presSpaceOf(const rt::Value& v);

}  // namespace rt::ui
