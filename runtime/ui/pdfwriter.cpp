#include "runtime/ui/pdfwriter_p.h"

#include <QDateTime>
#include <QFile>
#include <QGlyphRun>
#include <QImage>
#include <QPaintEngine>
#include <QPainterPath>
#include <QPixmap>
#include <QTextBoundaryFinder>
#include <QTextLayout>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "runtime/ui/pdffont_p.h"

namespace rt::ui::pdf {

namespace {

// Page streams are compressed at zlib's fastest level: on a page of table
// text a higher level costs as much time as drawing the page and saves
// little (the text is glyph codes and short numbers).
constexpr int kPageLevel = 1;
constexpr int kImageLevel = 6;
// How far (device pixels) a glyph may stand from where the previous one's
// advance puts it before it gets a position of its own.
constexpr double kPlaceTolerance = 0.5;

// A compression stream kept for the whole document and reset for each
// stream it packs: its state (a quarter megabyte) and its output buffer are
// made once, not for every page.
class Deflater {
public:
    explicit Deflater(int level) : level_(level) {}
    ~Deflater() {
        if (ready_) deflateEnd(&z_);
    }
    Deflater(const Deflater&) = delete;
    Deflater& operator=(const Deflater&) = delete;

    // The packed data (valid until the next call), or null when zlib failed.
    const std::string* pack(const char* data, size_t size) {
        if (!ready_) {
            z_ = z_stream{};
            if (deflateInit(&z_, level_) != Z_OK) return nullptr;
            ready_ = true;
        } else if (deflateReset(&z_) != Z_OK) {
            return nullptr;
        }
        out_.resize(deflateBound(&z_, uLong(size)));
        z_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
        z_.avail_in = uInt(size);
        z_.next_out = reinterpret_cast<Bytef*>(out_.data());
        z_.avail_out = uInt(out_.size());
        if (deflate(&z_, Z_FINISH) != Z_STREAM_END) return nullptr;
        out_.resize(size_t(z_.total_out));
        return &out_;
    }

private:
    int level_;
    bool ready_ = false;
    z_stream z_{};
    std::string out_;
};

// Content of a page: operators and numbers. Numbers are written here rather
// than through a formatting library: a page of a table holds tens of
// thousands of them.
class Out {
public:
    std::string s;

    Out& raw(const char* t) {
        s.append(t);
        return *this;
    }
    Out& raw(const QByteArray& t) {
        s.append(t.constData(), size_t(t.size()));
        return *this;
    }
    // `v` rounded to `decimals` places, without trailing zeros, and a space.
    Out& num(double v, int decimals = 2) {
        static constexpr long long kScale[] = {1, 10, 100, 1000, 10000, 100000};
        const long long scale = kScale[decimals];
        long long n = std::isfinite(v) ? std::llround(v * double(scale)) : 0;
        char buf[40];
        char* p = buf;
        if (n < 0) {
            *p++ = '-';
            n = -n;
        }
        long long whole = n / scale, frac = n % scale;
        char digits[24];
        int k = 0;
        do {
            digits[k++] = char('0' + whole % 10);
            whole /= 10;
        } while (whole);
        while (k) *p++ = digits[--k];
        if (frac) {
            *p++ = '.';
            for (long long div = scale / 10; frac; div /= 10) {
                *p++ = char('0' + frac / div);
                frac %= div;
            }
        }
        *p++ = ' ';
        s.append(buf, size_t(p - buf));
        return *this;
    }
    Out& hex2(quint32 v) {
        static constexpr char kHex[] = "0123456789ABCDEF";
        const char b[2] = {kHex[(v >> 4) & 15], kHex[v & 15]};
        s.append(b, 2);
        return *this;
    }
    Out& hex4(quint32 v) {
        static constexpr char kHex[] = "0123456789ABCDEF";
        const char b[4] = {kHex[(v >> 12) & 15], kHex[(v >> 8) & 15], kHex[(v >> 4) & 15], kHex[v & 15]};
        s.append(b, 4);
        return *this;
    }
    Out& color(const QColor& c) {
        return num(c.redF(), 3).num(c.greenF(), 3).num(c.blueF(), 3);
    }
    Out& matrix(const QTransform& m) {
        return num(m.m11(), 5).num(m.m12(), 5).num(m.m21(), 5).num(m.m22(), 5).num(m.dx()).num(m.dy());
    }
    void path(const QPainterPath& p) {
        for (int i = 0; i < p.elementCount(); ++i) {
            const QPainterPath::Element& e = p.elementAt(i);
            if (e.type == QPainterPath::MoveToElement) {
                num(e.x).num(e.y).raw("m\n");
            } else if (e.type == QPainterPath::LineToElement) {
                num(e.x).num(e.y).raw("l\n");
            } else if (e.type == QPainterPath::CurveToElement && i + 2 < p.elementCount()) {
                const QPainterPath::Element &c2 = p.elementAt(i + 1), &to = p.elementAt(i + 2);
                num(e.x).num(e.y).num(c2.x).num(c2.y).num(to.x).num(to.y).raw("c\n");
                i += 2;
            }
        }
    }
};

QByteArray objRef(int n) { return QByteArray::number(n) + " 0 R"; }

// The PDF line cap of a pen: butt, round or square.
int lineCap(const QPen& pen) { return pen.capStyle() == Qt::FlatCap ? 0 : pen.capStyle() == Qt::RoundCap ? 1 : 2; }

// A text string of the document's information: UTF-16 with its byte order mark.
QByteArray textString(const QString& s) {
    QByteArray out = "<FEFF";
    for (QChar c : s) out += QByteArray::number(c.unicode(), 16).rightJustified(4, '0').toUpper();
    return out + ">";
}

// Where the pen stands in a text's glyph array: a glyph on another line
// starts a new line (Td), one away from where the last advance left the pen
// moves it by an adjustment in the array.
struct GlyphPen {
    double lineX, lineY, penX;
    void moveTo(Out& o, QPointF at, double size) {
        const double x = at.x(), y = at.y();
        if (std::abs(y - lineY) > 0.01) {
            o.raw(">] TJ\n").num(x - lineX).num(lineY - y).raw("Td\n[<");
            lineX = penX = x;
            lineY = y;
        } else if (std::abs(x - penX) > kPlaceTolerance) {
            const long long adjust = std::llround((penX - x) * 1000.0 / size);
            o.raw(">").num(double(adjust), 0).raw("<");
            penX -= double(adjust) * size / 1000.0;
        }
    }
};

}  // namespace

// ---- the document -----------------------------------------------------------

class Document : public ObjectSink {
public:
    Document(const QString& path, QSizeF points, int dpi) : file_(path), points_(points), dpi_(dpi) {}

    bool open(const QString& title, const QString& creator) {
        if (!file_.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
        put("%PDF-1.4\n%\xE2\xE3\xCF\xD3\n");
        catalog_ = newObject();
        pages_ = newObject();
        info_ = newObject();
        resources_ = newObject();
        title_ = title;
        creator_ = creator;
        startPage();
        return !failed_;
    }
    void newPage() {
        endPage();
        startPage();
    }
    bool finish(int copies, bool collated);
    void abort() { file_.close(); }

    // ObjectSink: objects are written where they stand in the file.
    int newObject() override {
        offsets_.push_back(0);
        return int(offsets_.size());
    }
    void writeObject(int num, const QByteArray& body) override {
        offsets_[size_t(num - 1)] = pos_;
        put(QByteArray::number(num) + " 0 obj\n" + body + "\nendobj\n");
    }
    void writeStream(int num, const QByteArray& dictEntries, const QByteArray& data, bool compress) override {
        writeStreamData(num, dictEntries, data.constData(), size_t(data.size()), compress ? kImageLevel : 0);
    }

    Out& page() { return page_; }
    // What the page's own state (outside any saved state) holds, so that a
    // run of text or lines sets only what changed.
    void forgetState() {
        fill_ = stroke_ = QColor();
        lineWidth_ = -1;
        lineCap_ = -1;
    }
    void fillColor(const QColor& c) {
        if (c.rgb() == fill_.rgb() && fill_.isValid()) return;
        fill_ = c;
        page_.color(c).raw("rg\n");
    }
    void strokeColor(const QColor& c) {
        if (c.rgb() == stroke_.rgb() && stroke_.isValid()) return;
        stroke_ = c;
        page_.color(c).raw("RG\n");
    }
    void lineStyle(double width, int cap) {
        if (width != lineWidth_) page_.num(width).raw("w\n");
        if (cap != lineCap_) page_.num(cap, 0).raw("J\n");
        lineWidth_ = width;
        lineCap_ = cap;
    }
    // The name of a graphics state with these fill and stroke opacities.
    QByteArray alphaState(double fill, double stroke);

    struct Font {
        QRawFont raw;
        std::unique_ptr<EmbeddedFont> embedded;
        int obj = 0;
        QByteArray name;
        // A font whose program cannot go in, drawn as glyph drawings: the
        // object and the name of each of its banks.
        std::unique_ptr<OutlineFont> outlines;
        std::vector<std::pair<int, QByteArray>> banks;
    };
    Font& font(const QRawFont& raw);
    // The embedded font the text of outlines is laid in, unseen, at `size`
    // pixels (null when it cannot be embedded): made once a document and
    // size, since a font made anew for each run would be a font of its own.
    Font* standIn(double size);
    // The name of a bank of a font's glyph drawings, made when first asked for.
    const QByteArray& bankName(Font& f, int bank) {
        while (int(f.banks.size()) <= bank)
            f.banks.emplace_back(newObject(), "/T" + QByteArray::number(++banksMade_));
        return f.banks[size_t(bank)].second;
    }
    QByteArray image(const QImage& img, qint64 key, QRect part);

private:
    void put(const char* s) { put(s, std::strlen(s)); }
    void put(const QByteArray& s) { put(s.constData(), size_t(s.size())); }
    void put(const char* s, size_t n) {
        buf_.append(s, n);
        pos_ += qint64(n);
        if (buf_.size() >= (1u << 20)) drain();
    }
    void drain() {
        if (!buf_.empty() && file_.write(buf_.data(), qint64(buf_.size())) != qint64(buf_.size())) failed_ = true;
        buf_.clear();
    }
    void writeStreamData(int num, const QByteArray& dictEntries, const char* data, size_t size, int level) {
        const std::string* packed = nullptr;
        if (level > 0 && size < (size_t(1) << 31)) packed = (level == kPageLevel ? pageDeflater_ : imageDeflater_).pack(data, size);
        if (packed) {
            data = packed->data();
            size = packed->size();
        }
        offsets_[size_t(num - 1)] = pos_;
        put(QByteArray::number(num) + " 0 obj\n<<" + dictEntries + " /Length " + QByteArray::number(qulonglong(size)) +
            (packed ? " /Filter /FlateDecode" : "") + ">>\nstream\n");
        put(data, size);
        put("\nendstream\nendobj\n");
    }
    void startPage() {
        page_.s.clear();
        forgetState();
        // Device pixels, y downward from the paper's top, as the painter draws.
        const double k = 72.0 / dpi_;
        page_.num(k, 5).raw("0 0 ").num(-k, 5).raw("0 ").num(points_.height()).raw("cm\n");
    }
    void endPage() {
        const int obj = newObject();
        writeStreamData(obj, {}, page_.s.data(), page_.s.size(), kPageLevel);
        contents_.push_back(obj);
        page_.s.clear();
    }

    QFile file_;
    QSizeF points_;
    int dpi_;
    std::string buf_;
    qint64 pos_ = 0;
    bool failed_ = false;
    std::vector<qint64> offsets_;  // where each object starts, by number - 1
    int catalog_ = 0, pages_ = 0, info_ = 0, resources_ = 0;
    QString title_, creator_;
    std::vector<int> contents_;  // each page's content stream
    Out page_;
    QColor fill_, stroke_;
    double lineWidth_ = -1;
    int lineCap_ = -1;
    Deflater pageDeflater_{kPageLevel}, imageDeflater_{kImageLevel};
    int banksMade_ = 0;
    std::vector<std::unique_ptr<Font>> fonts_;
    Font* lastFont_ = nullptr;
    std::map<double, Font*> standIns_;
    std::map<std::pair<qint64, std::array<int, 4>>, QByteArray> images_;
    QByteArray xobjects_;
    std::map<std::pair<int, int>, QByteArray> alphas_;
    QByteArray alphaDict_;
};

Document::Font& Document::font(const QRawFont& raw) {
    if (lastFont_ && lastFont_->raw == raw) return *lastFont_;
    for (auto& f : fonts_)
        if (f->raw == raw) return *(lastFont_ = f.get());
    auto f = std::make_unique<Font>();
    f->raw = raw;
    f->embedded = std::make_unique<EmbeddedFont>(raw);
    if (f->embedded->isValid()) {
        f->obj = newObject();
        f->name = "/F" + QByteArray::number(qulonglong(fonts_.size() + 1));
    } else if (raw.isValid() && EmbeddedFont::licenceAllows(raw)) {
        f->outlines = std::make_unique<OutlineFont>(raw);
    }
    fonts_.push_back(std::move(f));
    return *(lastFont_ = fonts_.back().get());
}

Document::Font* Document::standIn(double size) {
    auto it = standIns_.find(size);
    if (it != standIns_.end()) return it->second;
    Font* made = nullptr;
    QFont face(QStringLiteral("Liberation Sans"));
    face.setPixelSize(std::max(1, int(std::lround(size))));
    QRawFont raw = QRawFont::fromFont(face);
    if (raw.isValid()) {
        raw.setPixelSize(size);
        Font& f = font(raw);
        if (f.obj) made = &f;
    }
    return standIns_.emplace(size, made).first->second;
}

QByteArray Document::alphaState(double fill, double stroke) {
    const std::pair<int, int> key(int(std::lround(fill * 1000)), int(std::lround(stroke * 1000)));
    auto it = alphas_.find(key);
    if (it != alphas_.end()) return it->second;
    const QByteArray name = "/A" + QByteArray::number(qulonglong(alphas_.size() + 1));
    const int obj = newObject();
    Out o;
    o.raw("<< /Type /ExtGState /ca ").num(key.first / 1000.0, 3).raw("/CA ").num(key.second / 1000.0, 3).raw(">>");
    writeObject(obj, QByteArray::fromStdString(o.s));
    alphaDict_ += name + " " + objRef(obj) + " ";
    return alphas_.emplace(key, name).first->second;
}

// A picture goes into the file once, however often it is drawn: colour (or
// grey) samples compressed, its transparency as a soft mask of its own.
QByteArray Document::image(const QImage& src, qint64 key, QRect part) {
    const auto id = std::make_pair(key, std::array<int, 4>{part.x(), part.y(), part.width(), part.height()});
    auto it = images_.find(id);
    if (it != images_.end()) return it->second;
    const QImage img = src.convertToFormat(QImage::Format_ARGB32);
    const int w = img.width(), h = img.height();
    const bool gray = img.allGray();
    std::string samples, alpha;
    samples.reserve(size_t(w) * size_t(h) * (gray ? 1 : 3));
    bool opaque = true;
    for (int y = 0; y < h; ++y) {
        const QRgb* row = reinterpret_cast<const QRgb*>(img.constScanLine(y));
        for (int x = 0; x < w; ++x) {
            const QRgb p = row[x];
            if (gray) {
                samples.push_back(char(qRed(p)));
            } else {
                const char rgb[3] = {char(qRed(p)), char(qGreen(p)), char(qBlue(p))};
                samples.append(rgb, 3);
            }
            alpha.push_back(char(qAlpha(p)));
            opaque = opaque && qAlpha(p) == 255;
        }
    }
    const QByteArray size = " /Width " + QByteArray::number(w) + " /Height " + QByteArray::number(h);
    QByteArray dict = " /Type /XObject /Subtype /Image" + size + " /BitsPerComponent 8 /ColorSpace " +
                      (gray ? "/DeviceGray" : "/DeviceRGB");
    if (!opaque) {
        const int mask = newObject();
        writeStreamData(mask, " /Type /XObject /Subtype /Image" + size + " /BitsPerComponent 8 /ColorSpace /DeviceGray",
                        alpha.data(), alpha.size(), kImageLevel);
        dict += " /SMask " + objRef(mask);
    }
    const int obj = newObject();
    writeStreamData(obj, dict, samples.data(), samples.size(), kImageLevel);
    const QByteArray name = "/I" + QByteArray::number(qulonglong(images_.size() + 1));
    xobjects_ += name + " " + objRef(obj) + " ";
    return images_.emplace(id, name).first->second;
}

bool Document::finish(int copies, bool collated) {
    endPage();
    QByteArray fontDict;
    for (auto& f : fonts_) {
        for (size_t b = 0; b < f->banks.size(); ++b) {
            f->outlines->write(*this, int(b), f->banks[b].first);
            fontDict += f->banks[b].second + " " + objRef(f->banks[b].first) + " ";
        }
        if (!f->obj) continue;
        f->embedded->write(*this, f->obj);
        fontDict += f->name + " " + objRef(f->obj) + " ";
    }
    writeObject(resources_, "<< /ProcSet [/PDF /Text /ImageB /ImageC] /Font << " + fontDict + ">> /XObject << " +
                                xobjects_ + ">> /ExtGState << " + alphaDict_ + ">> >>");
    // A copy's page shows the same content as the first copy's.
    Out box;
    box.raw("/MediaBox [0 0 ").num(points_.width()).num(points_.height()).raw("]");
    const QByteArray pageHead = "<< /Type /Page /Parent " + objRef(pages_) + " " + QByteArray::fromStdString(box.s) +
                                " /Resources " + objRef(resources_) + " /Contents ";
    const int n = int(contents_.size());
    copies = std::max(1, copies);
    QByteArray kids;
    for (int i = 0; i < n * copies; ++i) {
        const int content = contents_[size_t(collated ? i % n : i / copies)];
        const int obj = newObject();
        writeObject(obj, pageHead + objRef(content) + " >>");
        kids += objRef(obj) + " ";
    }
    writeObject(pages_, "<< /Type /Pages /Kids [" + kids + "] /Count " + QByteArray::number(n * copies) + " >>");
    writeObject(catalog_, "<< /Type /Catalog /Pages " + objRef(pages_) + " >>");
    const QDateTime now = QDateTime::currentDateTimeUtc();
    writeObject(info_, "<< /Title " + textString(title_) + " /Creator " + textString(creator_) + " /Producer " +
                           textString(creator_) + " /CreationDate (D:" + now.toString("yyyyMMddHHmmss").toLatin1() +
                           "Z) >>");
    const qint64 xref = pos_;
    put("xref\n0 " + QByteArray::number(qulonglong(offsets_.size() + 1)) + "\n0000000000 65535 f \n");
    for (qint64 at : offsets_) {
        char line[24];
        std::snprintf(line, sizeof line, at ? "%010lld 00000 n \n" : "%010lld 65535 f \n", static_cast<long long>(at));
        put(line, 20);
    }
    put("trailer\n<< /Size " + QByteArray::number(qulonglong(offsets_.size() + 1)) + " /Root " + objRef(catalog_) +
        " /Info " + objRef(info_) + " >>\nstartxref\n" + QByteArray::number(xref) + "\n%%EOF\n");
    drain();
    if (!file_.flush()) failed_ = true;
    file_.close();
    return !failed_ && file_.error() == QFileDevice::NoError;
}

// ---- the paint engine -------------------------------------------------------

namespace {

// Draws what a painter gives it on the document's current page. Every
// drawing stands in a saved state of its own with its clip, colours and
// transformation, so the runs the printer device writes directly keep the
// page's own state.
class Engine : public QPaintEngine {
public:
    explicit Engine(PdfDevice* dev)
        : QPaintEngine(PrimitiveTransform | PatternTransform | PixmapTransform | PainterPaths | AlphaBlend |
                       ConstantOpacity | Antialiasing),
          dev_(dev) {}
    void attach(Document* doc) { doc_ = doc; }

    bool begin(QPaintDevice*) override {
        st_ = State{};
        return doc_ != nullptr;
    }
    bool end() override { return true; }
    Type type() const override { return QPaintEngine::User; }

    void updateState(const QPaintEngineState& s) override {
        const DirtyFlags f = s.state();
        if (f & DirtyPen) st_.pen = s.pen();
        if (f & DirtyBrush) st_.brush = s.brush();
        if (f & DirtyTransform) st_.m = s.transform();
        if (f & DirtyOpacity) st_.opacity = s.opacity();
        if (f & DirtyClipEnabled) st_.clipOn = s.isClipEnabled();
        if (f & DirtyClipPath) clipTo(s.clipPath(), s.clipOperation());
        if (f & DirtyClipRegion) {
            QPainterPath p;
            p.addRegion(s.clipRegion());
            clipTo(p, s.clipOperation());
        }
    }

    void drawPath(const QPainterPath& path) override { paint(path, true); }
    void drawPolygon(const QPointF* pts, int n, PolygonDrawMode mode) override {
        if (n < 2) return;
        QPainterPath p;
        p.setFillRule(mode == OddEvenMode ? Qt::OddEvenFill : Qt::WindingFill);
        p.moveTo(pts[0]);
        for (int i = 1; i < n; ++i) p.lineTo(pts[i]);
        if (mode != PolylineMode) p.closeSubpath();
        paint(p, mode != PolylineMode);
    }
    void drawLines(const QLineF* lines, int n) override {
        QPainterPath p;
        for (int i = 0; i < n; ++i) {
            p.moveTo(lines[i].p1());
            p.lineTo(lines[i].p2());
        }
        paint(p, false);
    }
    void drawRects(const QRectF* rects, int n) override {
        QPainterPath p;
        for (int i = 0; i < n; ++i) p.addRect(rects[i]);
        paint(p, true);
    }
    void drawPixmap(const QRectF& r, const QPixmap& pm, const QRectF& sr) override {
        drawImage(r, pm.toImage(), sr, Qt::AutoColor);
    }
    void drawImage(const QRectF& r, const QImage& img, const QRectF& sr, Qt::ImageConversionFlags) override {
        if (img.isNull() || r.isEmpty()) return;
        const QRect part = sr.toAlignedRect().intersected(img.rect());
        if (part.isEmpty()) return;
        const QByteArray name = doc_->image(part == img.rect() ? img : img.copy(part), img.cacheKey(), part);
        Out& o = open();
        if (st_.opacity < 1) o.raw(doc_->alphaState(st_.opacity, st_.opacity)).raw("gs\n");
        if (!st_.m.isIdentity()) o.matrix(st_.m).raw("cm\n");
        o.num(r.width()).raw("0 0 ").num(-r.height()).num(r.x()).num(r.y() + r.height()).raw("cm\n");
        o.raw(name).raw(" Do\n");
        close();
    }
    void drawTextItem(const QPointF& at, const QTextItem& ti) override {
        QColor c = st_.pen.color();
        c.setAlphaF(c.alphaF() * st_.opacity);
        const bool clipped = clipping();
        if (clipped) open();
        dev_->drawText(at, ti.text(), ti.font(), c, st_.m);
        if (clipped) close();
    }

private:
    struct State {
        QPen pen;
        QBrush brush;
        QTransform m;
        qreal opacity = 1;
        bool clipOn = false, hasClip = false;
        QPainterPath clip;  // device pixels
    };

    void clipTo(const QPainterPath& p, Qt::ClipOperation op) {
        if (op == Qt::NoClip) {
            st_.hasClip = false;
            st_.clip = QPainterPath();
            return;
        }
        const QPainterPath mapped = st_.m.map(p);
        st_.clip = op == Qt::IntersectClip && st_.hasClip ? st_.clip.intersected(mapped) : mapped;
        st_.hasClip = true;
    }
    bool clipping() const { return st_.clipOn && st_.hasClip; }
    // A saved state with the clip: what is drawn in it leaves the page's state as it was.
    Out& open() {
        Out& o = doc_->page();
        o.raw("q\n");
        if (clipping()) {
            o.path(st_.clip);
            o.raw(st_.clip.fillRule() == Qt::WindingFill ? "W n\n" : "W* n\n");
        }
        return o;
    }
    void close() {
        doc_->page().raw("Q\n");
        doc_->forgetState();
    }

    void paint(const QPainterPath& path, bool mayFill) {
        const bool fill = mayFill && st_.brush.style() != Qt::NoBrush;
        const bool stroke = st_.pen.style() != Qt::NoPen;
        if ((!fill && !stroke) || path.isEmpty()) return;
        Out& o = open();
        const double fillAlpha = fill ? st_.brush.color().alphaF() * st_.opacity : 1;
        const double strokeAlpha = stroke ? st_.pen.color().alphaF() * st_.opacity : 1;
        if (fillAlpha < 1 || strokeAlpha < 1) o.raw(doc_->alphaState(fillAlpha, strokeAlpha)).raw("gs\n");
        // A cosmetic pen is as wide on the page whatever the transformation:
        // its path goes to device pixels instead.
        const bool cosmetic = stroke && st_.pen.isCosmetic();
        if (!cosmetic && !st_.m.isIdentity()) o.matrix(st_.m).raw("cm\n");
        if (fill) o.color(st_.brush.color()).raw("rg\n");
        if (stroke) penStyle(o);
        o.path(cosmetic ? st_.m.map(path) : path);
        const bool winding = path.fillRule() == Qt::WindingFill;
        if (fill && stroke) o.raw(winding ? "B\n" : "B*\n");
        else if (fill) o.raw(winding ? "f\n" : "f*\n");
        else o.raw("S\n");
        close();
    }
    void penStyle(Out& o) const {
        const QPen& pen = st_.pen;
        const double width = pen.widthF();
        o.color(pen.color()).raw("RG\n").num(width).raw("w\n");
        o.num(lineCap(pen), 0).raw("J\n");
        o.num(pen.joinStyle() == Qt::RoundJoin ? 1 : pen.joinStyle() == Qt::BevelJoin ? 2 : 0, 0).raw("j\n");
        if (pen.joinStyle() == Qt::MiterJoin || pen.joinStyle() == Qt::SvgMiterJoin)
            o.num(std::max(1.0, pen.miterLimit())).raw("M\n");
        if (pen.style() != Qt::SolidLine) {
            // The pattern is in pen widths.
            const double unit = width > 0 ? width : 1;
            o.raw("[");
            for (qreal d : pen.dashPattern()) o.num(d * unit);
            o.raw("] ").num(pen.dashOffset() * unit).raw("d\n");
        }
    }

    PdfDevice* dev_;
    Document* doc_ = nullptr;
    State st_;
};

}  // namespace

// ---- the device -------------------------------------------------------------

namespace {
Engine* engineOf(const PdfDevice* dev) { return static_cast<Engine*>(dev->paintEngine()); }
}  // namespace

PdfDevice::PdfDevice() : engine_(std::make_unique<Engine>(this)) {}
PdfDevice::~PdfDevice() = default;

void PdfDevice::setPage(QSizeF points, int dpi) {
    points_ = points;
    dpi_ = dpi;
}

bool PdfDevice::begin(const QString& path, const QString& title, const QString& creator) {
    doc_ = std::make_unique<Document>(path, points_, dpi_);
    if (!doc_->open(title, creator)) {
        doc_.reset();
        return false;
    }
    engineOf(this)->attach(doc_.get());
    return true;
}

bool PdfDevice::isOpen() const { return doc_ != nullptr; }

void PdfDevice::newPage() {
    if (doc_) doc_->newPage();
}

bool PdfDevice::finish(int copies, bool collated) {
    if (!doc_) return false;
    const bool ok = doc_->finish(copies, collated);
    engineOf(this)->attach(nullptr);
    doc_.reset();
    return ok;
}

void PdfDevice::abort() {
    if (!doc_) return;
    doc_->abort();
    engineOf(this)->attach(nullptr);
    doc_.reset();
}

QPaintEngine* PdfDevice::paintEngine() const { return engine_.get(); }

int PdfDevice::metric(PaintDeviceMetric m) const {
    switch (m) {
    case PdmWidth: return qRound(points_.width() / 72.0 * dpi_);
    case PdmHeight: return qRound(points_.height() / 72.0 * dpi_);
    case PdmWidthMM: return qRound(points_.width() * 25.4 / 72.0);
    case PdmHeightMM: return qRound(points_.height() * 25.4 / 72.0);
    case PdmNumColors: return INT_MAX;
    case PdmDepth: return 32;
    case PdmDpiX:
    case PdmDpiY:
    case PdmPhysicalDpiX:
    case PdmPhysicalDpiY: return dpi_;
    case PdmDevicePixelRatio: return 1;
    case PdmDevicePixelRatioScaled: return int(devicePixelRatioFScale());
    }
    return 0;
}

void PdfDevice::drawGlyphs(const QRawFont& raw, QPointF origin, const quint32* glyphs, const QPointF* positions,
                           int count, const QColor& color, const QTransform& m,
                           const std::function<QString(int)>& textOf) {
    if (!doc_ || count <= 0) return;
    Document::Font& f = doc_->font(raw);
    Out& o = doc_->page();
    const bool seeThrough = color.alpha() < 255;
    if (seeThrough) o.raw("q\n").raw(doc_->alphaState(color.alphaF(), color.alphaF())).raw("gs\n");
    if (!f.obj && f.outlines) {
        // Glyphs as drawings of a Type 3 font: one byte a glyph, in the
        // bank that holds it.
        const double size = raw.pixelSize();
        doc_->fillColor(color);
        o.raw("BT\n");
        const QPointF first = positions[0];
        o.matrix(QTransform(1, 0, 0, -1, origin.x() + first.x(), origin.y() + first.y()) * m).raw("Tm\n");
        GlyphPen pen{first.x(), first.y(), first.x()};
        int bank = -1;
        for (int i = 0; i < count; ++i) {
            const quint32 g = glyphs[i];
            const auto [b, code] = f.outlines->code(g, [&] { return textOf ? textOf(i) : QString(); });
            if (b != bank) {
                if (bank >= 0) o.raw(">] TJ\n");
                o.raw(doc_->bankName(f, b)).raw(" ").num(size).raw("Tf\n[<");
                bank = b;
            }
            pen.moveTo(o, positions[i], size);
            o.hex2(quint32(code));
            pen.penX += f.outlines->width(g) * size / 1000.0;
        }
        o.raw(">] TJ\nET\n");
    } else if (!f.obj) {
        // A font whose licence forbids embedding is drawn as its outlines,
        // with its text laid over them unseen.
        QPainterPath path;
        for (int i = 0; i < count; ++i) path.addPath(raw.pathForGlyph(glyphs[i]).translated(origin + positions[i]));
        path.setFillRule(Qt::WindingFill);
        doc_->fillColor(color);
        o.path(m.map(path));
        o.raw("f\n");
        hiddenText(raw, origin, glyphs, positions, count, m, textOf);
    } else {
        const double size = raw.pixelSize();
        doc_->fillColor(color);
        o.raw("BT\n").raw(f.name).raw(" ").num(size).raw("Tf\n");
        // Text space: upright letters at the first glyph, y upward.
        const QPointF first = positions[0];
        o.matrix(QTransform(1, 0, 0, -1, origin.x() + first.x(), origin.y() + first.y()) * m).raw("Tm\n[<");
        GlyphPen pen{first.x(), first.y(), first.x()};
        for (int i = 0; i < count; ++i) {
            const quint32 g = glyphs[i] & 0xFFFF;
            pen.moveTo(o, positions[i], size);
            if (!f.embedded->hasText(g)) f.embedded->use(g, textOf ? textOf(i) : QString());
            o.hex4(g);
            pen.penX += f.embedded->width(g) * size / 1000.0;
        }
        o.raw(">] TJ\nET\n");
    }
    if (seeThrough) {
        o.raw("Q\n");
        doc_->forgetState();
    }
}

// The text of glyphs drawn as outlines, in an embedded stand-in font that
// draws nothing (render mode 3): each letter where its glyph stands and
// stretched to its glyph's advance, so searching, copying and selecting
// the page find it where it shows.
void PdfDevice::hiddenText(const QRawFont& raw, QPointF origin, const quint32* glyphs, const QPointF* positions,
                           int count, const QTransform& m, const std::function<QString(int)>& textOf) {
    if (!textOf) return;
    const double size = raw.pixelSize();
    if (size <= 0) return;
    Document::Font* standIn = doc_->standIn(size);
    if (!standIn) return;
    Document::Font& s = *standIn;
    Out& o = doc_->page();
    bool open = false;
    for (int i = 0; i < count; ++i) {
        const QString text = textOf(i);
        if (text.isEmpty()) continue;
        const QList<quint32> ids = s.raw.glyphIndexesForString(text);
        if (ids.isEmpty() || std::find(ids.begin(), ids.end(), 0u) != ids.end()) continue;
        double standInWidth = 0;
        for (quint32 g : ids) standInWidth += s.embedded->width(g & 0xFFFF);
        const QList<QPointF> advance = raw.advancesForGlyphIndexes(QList<quint32>{glyphs[i]});
        const double real = advance.isEmpty() ? 0 : advance[0].x() * 1000.0 / size;
        if (!open) {
            o.raw("BT\n").raw(s.name).raw(" ").num(size).raw("Tf\n3 Tr\n");
            open = true;
        }
        o.num(standInWidth > 0 && real > 0 ? 100.0 * real / standInWidth : 100.0).raw("Tz\n");
        const QPointF at = origin + positions[i];
        o.matrix(QTransform(1, 0, 0, -1, at.x(), at.y()) * m).raw("Tm\n<");
        for (int k = 0; k < ids.size(); ++k) {
            const quint32 g = ids[k] & 0xFFFF;
            if (!s.embedded->hasText(g)) s.embedded->use(g, k == 0 ? QStringView(text) : QStringView());
            o.hex4(g);
        }
        o.raw("> Tj\n");
    }
    if (open) o.raw("0 Tr\n100 Tz\nET\n");
}

void PdfDevice::drawLines(const QPen& pen, const QLineF* lines, int count) {
    if (!doc_ || count <= 0) return;
    Out& o = doc_->page();
    doc_->strokeColor(pen.color());
    doc_->lineStyle(pen.widthF(), lineCap(pen));
    for (int i = 0; i < count; ++i)
        o.num(lines[i].x1()).num(lines[i].y1()).raw("m ").num(lines[i].x2()).num(lines[i].y2()).raw("l\n");
    o.raw("S\n");
}

void PdfDevice::drawText(QPointF at, const QString& text, const QFont& font, const QColor& color,
                         const QTransform& m) {
    if (!doc_ || text.isEmpty()) return;
    QTextLayout layout(text, font, this);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    layout.endLayout();
    if (!line.isValid()) return;
    const QPointF origin(at.x(), at.y() - line.ascent());
    const QList<QGlyphRun> runs = layout.glyphRuns();
    // One font and a glyph a character in their order (the usual text):
    // each glyph stands for its character.
    qsizetype points = 0;
    for (QChar c : text)
        if (!c.isLowSurrogate()) ++points;
    if (runs.size() == 1 && runs[0].glyphIndexes().size() == points && !text.isRightToLeft()) {
        const QGlyphRun& r = runs[0];
        std::vector<qsizetype> starts;
        for (qsizetype i = 0; i < text.size(); ++i)
            if (!text[i].isLowSurrogate()) starts.push_back(i);
        starts.push_back(text.size());
        drawGlyphs(r.rawFont(), origin, r.glyphIndexes().constData(), r.positions().constData(), int(points), color, m,
                   [&](int i) { return text.mid(starts[size_t(i)], starts[size_t(i) + 1] - starts[size_t(i)]); });
        return;
    }
    // Otherwise each letter as laid out (a letter from a fallback font, a
    // letter of several glyphs): its first glyph stands for it.
    QTextBoundaryFinder letters(QTextBoundaryFinder::Grapheme, text);
    qsizetype from = 0;
    for (qsizetype to = letters.toNextBoundary(); to > 0; from = to, to = letters.toNextBoundary()) {
        const QString letter = text.mid(from, to - from);
        for (const QGlyphRun& r : layout.glyphRuns(int(from), int(to - from))) {
            const QList<quint32> g = r.glyphIndexes();
            drawGlyphs(r.rawFont(), origin, g.constData(), r.positions().constData(), int(g.size()), color, m,
                       [&](int i) { return i == 0 ? letter : QString(); });
        }
    }
}

}  // namespace rt::ui::pdf
