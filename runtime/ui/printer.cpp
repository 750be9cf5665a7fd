#include "runtime/ui/printer.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QGlyphRun>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QRawFont>
#include <QSignalBlocker>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <QTimer>

#include <algorithm>
#include <array>
#include <cstring>
#include <unordered_map>

#include "runtime/core/files.h"
#include "runtime/core/path.h"
#include "runtime/core/registry.h"
#include "runtime/ui/codepage.h"
#include "runtime/ui/filedialog.h"
#include "runtime/ui/msgbox.h"
#include "runtime/ui/font_p.h"
#include "runtime/ui/part_p.h"
#include "runtime/ui/pdfwriter_p.h"
#include "runtime/ui/printservice_p.h"
#include "runtime/ui/ps_p.h"
#include "runtime/ui/qt_p.h"

namespace rt::ui {

namespace {

std::optional<PrinterSeam>& seam() {
    static std::optional<PrinterSeam> s;
    return s;
}

// Pages are drawn at the resolution the toolkit's printers draw at their best.
constexpr int kPrinterDpi = 1200;

// Draws on the pages of the PDF writer in 0.1 mm, measuring text on it.
class PrinterDevice : public PainterDevice {
public:
    PrinterDevice() { refresh(); }
    // The writer lives as long as this device: presentation spaces keep the
    // device after their printer object let go of it.
    pdf::PdfDevice& pdf() { return writer_; }

    void endPaint() override {}
    double scale() const override { return scale_; }
    double deviceHeight() const override { return height_; }
    QPaintDevice* paintDevice() const override { return &writer_; }
    bool pixelGrid() const override { return false; }

    double textWidth(std::string_view text8, const FontSpec& font) override {
        // A cell is measured to fit and measured again where it is drawn:
        // the last answer is kept for that second question.
        const Entry& e = entry(font);
        if (&e == lastEntry_ && text8 == lastText_) return lastWidth_;
        lastWidth_ = advance(e, text8, font.codePage()) / scale_;
        lastEntry_ = &e;
        lastText_.assign(text8);
        return lastWidth_;
    }
    // Straight text without a background goes to the page at its place,
    // without a saved and restored painter state around it (on a PDF page
    // each of those is written out), in a font set only when it changes.
    void text(double x, double y, std::string_view text8, const FontSpec& font, const StringAttrs& sa) override {
        if (sa.angleY != 0 || sa.angleX <= 0 || qcolorOf(sa.backColor, QColor(Qt::transparent)).alpha() != 0) {
            PainterDevice::text(x, y, text8, font, sa);
            return;
        }
        if (!painter_.isActive()) return;
        const Entry& e = entry(font);
        const QColor color = qcolorOf(sa.color, Qt::black);
        const QPointF at(dx(x), dy(y));
        if (queuePlain(e, font.codePage(), color, at, text8)) return;
        flush();
        writer_.drawText(at, toQ(text8, font.codePage()), e.font, color, QTransform());
    }
    // A solid line in the colour of the text waiting (a row's rule between
    // rows of cells) waits with it: painted in one opaque colour, the two
    // look the same in either order, and the rows of a page go to it
    // together. A dashed line keeps its pattern drawn on its own.
    void line(double x1, double y1, double x2, double y2, const LineAttrs& la) override {
        if (!painter_.isActive()) return;
        const QPen pen = linePen(la);
        if (pen.style() != Qt::SolidLine || pen.brush().style() != Qt::SolidPattern || pen.color().alpha() != 255) {
            PainterDevice::line(x1, y1, x2, y2, la);
            return;
        }
        if (!queue_.glyphs.isEmpty() && queue_.color != pen.color()) flush();
        if (!queue_.lines.isEmpty() && queue_.pen != pen) flush();
        queue_.pen = pen;
        queue_.lines.append(QLineF(dx(x1), dy(y1), dx(x2), dy(y2)));
    }
    double ascent(const FontSpec& font) override { return entry(font).ascent / scale_; }
    double descent(const FontSpec& font) override { return entry(font).descent / scale_; }

    // Anything else drawn goes over what was drawn before it: the queue
    // goes to the page first.
    QPainter* beginPaint() override {
        if (!painter_.isActive()) return nullptr;
        flush();
        return &painter_;
    }
    // The queued text and lines go to the page (before the page ends).
    void flush() override {
        if (!painter_.isActive()) return;
        if (!queue_.glyphs.isEmpty()) {
            const Entry& e = *queue_.font;
            writer_.drawGlyphs(*e.raw, queue_.origin, queue_.glyphs.data(), queue_.positions.data(),
                                 int(queue_.glyphs.size()), queue_.color, QTransform(), [&](int i) {
                                     // Asked once per glyph of a document: the
                                     // character whose glyph it was learnt as.
                                     for (const Entry::Glyph& g : e.glyph)
                                         if (g.index == qint64(queue_.glyphs[size_t(i)])) return QString(g.ch);
                                     return QString();
                                 });
            queue_.glyphs.clear();
            queue_.positions.clear();
        }
        if (!queue_.lines.isEmpty()) {
            writer_.drawLines(queue_.pen, queue_.lines.data(), int(queue_.lines.size()));
            queue_.lines.clear();
        }
    }

    // Page geometry after the paper or the orientation changed.
    void refresh() {
        scale_ = writer_.dpi() / 254.0;
        lastEntry_ = nullptr;
        height_ = writer_.pagePoints().height() / 72.0 * writer_.dpi();
    }
    bool begin() {
        queue_.glyphs.clear();
        queue_.positions.clear();
        queue_.lines.clear();
        return painter_.begin(&writer_);
    }
    void end() {
        flush();
        if (painter_.isActive()) painter_.end();
    }
    bool active() const { return painter_.isActive(); }

protected:
    QFont deviceFont(const FontSpec& f) const override { return entry(f).font; }
    // Turned text and text on a background: the writer lays it out where
    // the painter stands.
    void drawString(QPainter& p, std::string_view, const QString& s, const FontSpec&) override {
        writer_.drawText(QPointF(0, 0), s, p.font(), p.pen().color(), p.worldTransform());
    }

private:
    struct Entry {
        QFont font;
        QFontMetricsF metrics;
        double ascent, descent;  // device pixels
        // Advance of every byte of the font's code page, learnt when first
        // met (negative: not yet). Unshaped text is as wide as the sum of its
        // characters' advances.
        mutable std::array<double, 256> byteAdvance;
        // The font as glyphs, and the glyph, advance and character of each
        // printable byte of the font's code page, learnt when first drawn
        // (index -1: not yet; 0: the font has none, or the byte needs the
        // full way).
        mutable std::unique_ptr<QRawFont> raw;
        struct Glyph {
            qint64 index = -1;
            qreal advance = 0;
            QChar ch;
        };
        mutable std::array<Glyph, 224> glyph{};
        int codePage = 0;  // the code page of the bytes the glyphs stand for
    };
    // Printable text of the font's code page (its letters, Latvian or
    // Cyrillic as well as ASCII) goes to the page as the glyphs of its
    // characters, placed one after another by their advances: the same
    // glyphs at the same places as the unshaped text laid out, without
    // laying out every cell again. Texts drawn one after another in one font
    // and colour (the cells of a row) wait in one run and go to the page
    // together: the PDF writer spends as much on each run it is given as on
    // its glyphs. False: the text needs the full way (a control character,
    // a character the font has not); nothing was queued.
    bool queuePlain(const Entry& e, int codePage, const QColor& color, QPointF at, std::string_view text8) {
        if (text8.empty()) return false;
        if (!e.raw) e.raw = std::make_unique<QRawFont>(QRawFont::fromFont(e.font));
        if (!e.raw->isValid() || e.codePage != codePage) return false;
        for (unsigned char c : text8)
            if (c < 32 || c == 127 || glyphOf(e, c).index == 0) return false;
        if ((!queue_.glyphs.isEmpty() && (queue_.font != &e || queue_.color != color)) ||
            (!queue_.lines.isEmpty() && queue_.pen.color() != color))
            flush();
        if (queue_.glyphs.isEmpty()) {
            queue_.font = &e;
            queue_.color = color;
            queue_.origin = at;
        }
        double x = at.x() - queue_.origin.x();
        const double y = at.y() - queue_.origin.y();
        for (unsigned char c : text8) {
            const Entry::Glyph& g = e.glyph[c - 32];
            queue_.glyphs.append(quint32(g.index));
            queue_.positions.append(QPointF(x, y));
            x += g.advance;
        }
        return true;
    }
    // The glyph of a printable byte, learnt when first met. A byte that is
    // no plain letter of its own (a soft hyphen, which layout hides; a byte
    // the code page leaves undefined; a mark that joins the letter before
    // it) takes the full way.
    static const Entry::Glyph& glyphOf(const Entry& e, unsigned char c) {
        Entry::Glyph& g = e.glyph[c - 32];
        if (g.index < 0) {
            g.index = 0;
            const char byte = char(c);
            const QString one = c < 127 ? QString(QChar(c)) : toQ(std::string_view(&byte, 1), e.codePage);
            if (one.size() != 1) return g;
            const QChar ch = one[0];
            if (ch == QChar(0xAD) || ch == QChar(0xFFFD) || ch.isMark() || ch.isSurrogate() ||
                ch.category() == QChar::Other_Control || ch.category() == QChar::Other_Format ||
                ch.category() == QChar::Other_NotAssigned || ch.category() == QChar::Other_PrivateUse)
                return g;
            const QList<quint32> ids = e.raw->glyphIndexesForString(one);
            if (ids.size() != 1 || ids[0] == 0) return g;
            g.index = qint64(ids[0]);
            g.ch = ch;
            g.advance = e.raw->advancesForGlyphIndexes(ids).value(0).x();
        }
        return g;
    }
    static double advance(const Entry& e, std::string_view text8, int codePage) {
        double w = 0;
        for (unsigned char c : text8) {
            // A control character (a TAB) is measured with its text as a whole.
            if (c < 32) return e.metrics.horizontalAdvance(toQ(text8, codePage));
            double& a = e.byteAdvance[c];
            if (a < 0) {
                const char one = char(c);
                a = e.metrics.horizontalAdvance(toQ(std::string_view(&one, 1), codePage));
            }
            w += a;
        }
        return w;
    }
    // Fonts and metrics are made once per compound name: a page of a report
    // measures and draws hundreds of cells in the same few fonts.
    const Entry& entry(const FontSpec& f) const {
        if (lastFontEntry_ && f == lastSpec_) return *lastFontEntry_;
        lastSpec_ = f;
        lastFontEntry_ = &entryByName(f);
        return *lastFontEntry_;
    }
    const Entry& entryByName(const FontSpec& f) const {
        std::string key = f.compoundName();
        auto it = cache_.find(key);
        if (it == cache_.end()) {
            QFont qf(qfontFor(f), &writer_);
            // Text of the 8-bit code pages needs no shaping: the glyphs are
            // looked up directly (no kerning), so a text is as wide on paper
            // as it was measured, and each cell costs a fraction of the time.
            qf.setStyleStrategy(QFont::StyleStrategy(qf.styleStrategy() | QFont::PreferNoShaping));
            QFontMetricsF m(qf, &writer_);
            it = cache_.emplace(key, Entry{qf, m, m.ascent(), m.descent(), {}, {}, {}, f.codePage()}).first;
            it->second.byteAdvance.fill(-1);
        }
        return it->second;
    }

    mutable pdf::PdfDevice writer_;
    QPainter painter_;  // ends before the writer goes
    double scale_ = 1, height_ = 0;
    mutable std::unordered_map<std::string, Entry> cache_;  // nodes stay where they are
    mutable FontSpec lastSpec_;
    mutable const Entry* lastFontEntry_ = nullptr;
    const Entry* lastEntry_ = nullptr;
    std::string lastText_;
    double lastWidth_ = 0;
    // Drawing waiting to go to the page (device pixels): glyphs placed from
    // origin in one font and colour, lines drawn with one pen of that colour.
    struct Queue {
        const Entry* font = nullptr;
        QColor color;
        QPointF origin;
        QList<quint32> glyphs;
        QList<QPointF> positions;
        QPen pen;
        QList<QLineF> lines;
    } queue_;
};

QString qpath(const std::string& name8) { return fileNameToQ(rt::resolvePath(name8), defaultCodePage()); }

}  // namespace

struct PrinterPrivate {
    std::string name;
    bool created = false;
    bool pdf = false;
    int orientation = 1, copies = 1, collation = 0;
    QPageSize pageSize{QPageSize::A4};
    std::shared_ptr<PrinterDevice> pdev;
    std::shared_ptr<PsDevice> seamDev;
    std::vector<double> seamPaper;
    bool active = false;
    bool nameDeclined = false;  // the last startDoc's file dialog was cancelled
    QString tmpPath, finalPath, docName;
    Printer::Fault fault;

    PsDevice* dev() const { return seamDev ? seamDev.get() : pdev.get(); }
    void note(const std::string& s) const {
        if (seamDev) seamDev->note(s);
    }
    void applyLayout() {
        if (!pdev) return;
        QSizeF points = pageSize.size(QPageSize::Point);
        if (orientation == 2) points.transpose();
        pdev->pdf().setPage(points, kPrinterDpi);
        pdev->refresh();
    }
    void dropTemp() {
        if (!tmpPath.isEmpty()) QFile::remove(tmpPath);
        tmpPath.clear();
    }
};

Printer::Printer(rt::ClassDesc* cls) : rt::Object(cls), d_(std::make_unique<PrinterPrivate>()) {}
Printer::~Printer() { releaseDevice(); }

rt::Ref<Printer> Printer::make() {
    auto o = classDesc()->instantiate();
    return rt::Ref<Printer>(static_cast<Printer*>(o.get()));
}

Printer* printerOf(const rt::Value& v) { return v.isObject() ? dynamic_cast<Printer*>(v.obj()) : nullptr; }

void setPrinterSeam(std::optional<PrinterSeam> s) { seam() = std::move(s); }

namespace {
// The print service's answer as the last listing found it.
bool& silentService() {
    static bool silent = false;
    return silent;
}
printservice::Destinations askService() {
    ensureApp();
    printservice::Destinations d = printservice::destinations();
    silentService() = !d.listed;
    return d;
}
std::string serviceName(const std::string& utf8) { return fromQ(QString::fromUtf8(utf8.c_str()), defaultCodePage()); }
}  // namespace

std::vector<std::string> Printer::installed() {
    if (seam()) return seam()->printers;
    std::vector<std::string> out;
    for (const std::string& n : askService().names) out.push_back(serviceName(n));
    if (std::find(out.begin(), out.end(), kPdfPrinterName) == out.end()) out.push_back(kPdfPrinterName);
    return out;
}

bool Printer::serviceSilent() { return !seam() && silentService(); }

std::string Printer::defaultName() {
    if (seam()) return seam()->printers.empty() ? std::string() : seam()->printers.front();
    const std::string n = askService().defaultName;
    return n.empty() ? std::string(kPdfPrinterName) : serviceName(n);
}

bool Printer::create(const std::string& deviceName) {
    releaseDevice();
    PrinterPrivate& d = *d_;
    if (seam()) {
        std::string name = deviceName.empty() ? defaultName() : deviceName;
        auto list = installed();
        if (name.empty() || std::find(list.begin(), list.end(), name) == list.end()) return false;
        d.name = name;
        d.pdf = name == kPdfPrinterName;
        d.seamDev = seam()->device ? seam()->device(name) : nullptr;
        d.seamPaper = seam()->paper;
        d.created = true;
        return true;
    }
    // One question to the service gives the printers, the default and the paper.
    std::string name = deviceName;
    QPageSize paper;
    d.fault = Fault();
    if (name != kPdfPrinterName) {
        const printservice::Destinations dests = askService();
        if (name.empty()) name = dests.defaultName.empty() ? std::string(kPdfPrinterName) : serviceName(dests.defaultName);
        bool found = name == kPdfPrinterName;
        for (const std::string& n : dests.names) {
            if (found || serviceName(n) != name) continue;
            found = true;
            double w, h;
            if (auto m = dests.media.find(n); m != dests.media.end() && printservice::mediaSize(m->second, w, h))
                paper = QPageSize(QSizeF(w, h), QPageSize::Millimeter, QString(), QPageSize::FuzzyMatch);
        }
        if (!found) {
            // A job on this object fails saying which printer, and why.
            d.name = name;
            d.fault.silent = !dests.listed;
            d.fault.noQueue = dests.listed;
            return false;
        }
    }
    d.name = name;
    d.pdf = name == kPdfPrinterName;
    if (paper.isValid()) d.pageSize = paper;
    d.pdev = std::make_shared<PrinterDevice>();
    d.applyLayout();
    d.created = true;
    return true;
}

bool Printer::isCreated() const { return d_->created; }

void Printer::releaseDevice() {
    if (!d_) return;
    if (d_->active) abort();
    d_->pdev.reset();
    d_->seamDev.reset();
    d_->created = false;
}

std::string Printer::devName() const { return d_->name; }
bool Printer::isPdf() const { return d_->pdf; }

void Printer::setOrientation(int o) {
    if (o != 1 && o != 2) return;
    d_->orientation = o;
    if (!d_->active) d_->applyLayout();
}
int Printer::orientation() const { return d_->orientation; }
void Printer::setNumCopies(int n) {
    if (n >= 1) d_->copies = n;
}
int Printer::numCopies() const { return d_->copies; }
void Printer::setCollationMode(int m) { d_->collation = m ? 1 : 0; }
int Printer::collationMode() const { return d_->collation; }

std::vector<double> Printer::paperSize() const {
    double w, h;
    if (d_->seamDev || (seam() && d_->created)) {
        w = d_->seamPaper.size() > 0 ? d_->seamPaper[0] : 2100;
        h = d_->seamPaper.size() > 1 ? d_->seamPaper[1] : 2970;
    } else {
        QSizeF mm = d_->pageSize.size(QPageSize::Millimeter);
        w = std::round(mm.width() * 10);
        h = std::round(mm.height() * 10);
    }
    if (d_->orientation == 2) std::swap(w, h);
    return {w, h};
}

namespace {
// The document's name as the PDF file proposed for it: a name, never a
// path (a slash would point the file into another folder, a leading dot
// hide it), nor control characters a file manager shows as garbage.
std::string pdfFileProposal(const std::string& docName) {
    std::string name;
    for (char c : docName) {
        const auto u = static_cast<unsigned char>(c);
        name += (c == '/' || c == '\\' || u < 32 || u == 127) ? '-' : c;
    }
    const std::size_t start = name.find_first_not_of(". ");
    name = start == std::string::npos ? std::string() : name.substr(start);
    while (!name.empty() && name.back() == ' ') name.pop_back();
    return (name.empty() ? std::string("print") : name) + ".pdf";
}
}  // namespace

bool Printer::startDoc(const std::string& docName) {
    PrinterPrivate& d = *d_;
    // A printer the service did not give keeps saying why (fault()).
    if (!d.created || d.active) return false;
    if (seam()) {
        d.note("startDoc " + docName);
        d.active = true;
        return true;
    }
    int cp = defaultCodePage();
    d.fault = Fault();
    d.docName = toQ(docName, cp);
    d.finalPath.clear();
    d.nameDeclined = false;
    QString dir = QDir::tempPath();
    const bool ask = d.pdf && outputFile.empty();
    FileDialogRequest req;
    if (ask) {
        req.save = true;
        // In the toolkit's language: its own catalogue has the words.
        req.title = fromQ(QCoreApplication::translate("QPrintDialog", "Print to File (PDF)"), cp);
        req.defaultFile = pdfFileProposal(docName);
        req.defExtension = "pdf";
        req.filters = {{"PDF", "*.pdf"}};
    }
    // The pages go to a temporary file beside the target: a document that is
    // aborted or fails leaves the target as it was. A file the user names in
    // a folder that takes no files is asked for again, as the toolkit's own
    // print dialog does, rather than failing the job.
    for (;;) {
        if (ask) {
            auto answer = runFileDialog(req);
            if (!answer) {
                d.nameDeclined = true;
                return false;
            }
            req.defaultFile = *answer;
        }
        if (d.pdf) {
            d.finalPath = qpath(ask ? req.defaultFile : outputFile);
            dir = QFileInfo(d.finalPath).absolutePath();
        }
        // A file already there that we may not write is not replaced behind
        // its back: it is asked for again as the toolkit's dialog does.
        const QFileInfo there(d.finalPath);
        const bool mayWrite = !d.pdf || !there.exists() || there.isWritable();
        QTemporaryFile tmp(dir + "/.print-XXXXXX.part");
        tmp.setAutoRemove(false);
        if (mayWrite && tmp.open()) {
            d.tmpPath = tmp.fileName();
            break;
        }
        if (!ask) return false;
        const QString why = QCoreApplication::translate(
            "QPrintDialog", "File %1 is not writable.\nPlease choose a different file name.");
        // The name is said with all its letters, whatever the box's code page lacks.
        std::string text = fromQ(why, cp);
        if (const size_t at = text.find("%1"); at != std::string::npos)
            text.replace(at, 2, boxFileName(QFile::encodeName(d.finalPath).toStdString()));
        confirmBox(rt::Value(), text, req.title, mb::Ok, mb::IconWarning);
    }
    d.applyLayout();
    if (!d.pdev->pdf().begin(d.tmpPath, d.docName, QStringLiteral("QRFView"))) {
        d.dropTemp();
        return false;
    }
    if (!d.pdev->begin()) {
        d.pdev->pdf().abort();
        d.dropTemp();
        return false;
    }
    d.active = true;
    return true;
}

bool Printer::nameDeclined() const { return d_->nameDeclined; }

bool Printer::newPage() {
    PrinterPrivate& d = *d_;
    if (!d.active) return false;
    if (seam()) {
        d.note("newPage");
        return true;
    }
    // Text and lines still waiting belong to the page that ends here.
    d.pdev->flush();
    d.pdev->pdf().newPage();
    return true;
}

bool Printer::endDoc() {
    PrinterPrivate& d = *d_;
    if (!d.active) return false;
    d.active = false;
    if (seam()) {
        d.note("endDoc");
        return true;
    }
    d.pdev->end();
    // A document cut short (the disk filled while it was written) goes
    // neither to the file nor to the print service: the print fails and a
    // file of that name keeps what it held. A file holds its copies, as a
    // print service makes them for a printer.
    bool ok = d.pdf ? d.pdev->pdf().finish(d.copies, d.collation != 0) : d.pdev->pdf().finish(1, false);
    if (ok && d.pdf) {
        const std::string from = QFile::encodeName(d.tmpPath).toStdString(), to = QFile::encodeName(d.finalPath).toStdString();
        if (rt::nameTaken(to)) {
            // A file already there is written as every file written whole
            // is: a link keeps leading to its file, a file of several names
            // stays one, one of another account keeps its owner. A rename
            // put a file of our own in the link's place, and the file it led
            // to kept the old pages.
            ok = rt::copyFile(from, to);
        } else {
            // A new file is renamed into place in one step.
            ok = rt::fileReplace(from, to);
            if (ok) d.tmpPath.clear();
        }
    } else if (ok) {
        // One job on the print service, copies made there. The paper goes
        // with it: without it the service laid the pages on its queue's
        // default paper, an A5 document shrunk on A4.
        printservice::Job job;
        job.queue = QString(toQ(d.name, defaultCodePage())).toStdString();
        job.title = d.docName.toStdString();
        job.file = QFile::encodeName(d.tmpPath).toStdString();
        job.media = d.pageSize.key().toStdString();
        job.copies = d.copies;
        job.collate = d.collation != 0;
        // The temporary file goes however the handover ends.
        struct DropTemp {
            PrinterPrivate& d;
            ~DropTemp() { d.dropTemp(); }
        } dropTemp{d};
        const int cp = defaultCodePage();
        auto faultOf = [cp](const printservice::Outcome& o) {
            Fault f;
            f.silent = o.silent;
            f.notCancelled = o.notCancelled;
            f.reason = fromQ(QString::fromUtf8(o.reason.c_str()), cp);
            return f;
        };
        printservice::Outcome cancelled;
        try {
            const printservice::Outcome out = printservice::submit(job, whileHandingOver, cancelled);
            d.fault = faultOf(out);
            ok = out.printed;
        } catch (...) {
            d.fault = faultOf(cancelled);
            throw;
        }
    }
    d.dropTemp();
    return ok;
}

bool Printer::abort() {
    PrinterPrivate& d = *d_;
    if (!d.active) return false;
    d.active = false;
    if (seam()) {
        d.note("abort");
        return true;
    }
    d.pdev->end();
    d.pdev->pdf().abort();
    d.dropTemp();
    return true;
}

bool Printer::printing() const { return d_->active; }

const Printer::Fault& Printer::fault() const { return d_->fault; }

namespace {

void saySilent(const Printer::SetupTexts& texts) {
    if (!texts.silent.empty()) confirmBox(rt::Value(), texts.silent, {}, mb::Ok, mb::IconWarning);
}

// The print service answers now (a second at most, off the window's
// thread); a silent one is said in a box over the dialog. One that came
// back at once without its queues (nothing listens) does not hold up the
// toolkit's own question either.
bool serviceAnswers(const Printer::SetupTexts& texts) {
    if (askService().answered) return true;
    saySilent(texts);
    return false;
}

// Every step of the toolkit's print dialog that asks the print service on
// the window's thread (its Properties, another printer chosen, OK) asks it
// off that thread first: a silent service is said, and the step is not
// taken. The properties window is titled in the program's language. Without
// the toolkit's own connections (another version of it) the dialog is left
// as it is.
void guardServiceSteps(QPrintDialog& dlg, bool pdfEntry, const Printer::SetupTexts& texts) {
    auto* properties = dlg.findChild<QPushButton*>("properties");
    auto* printers = dlg.findChild<QComboBox*>("printers");
    QWidget* widget = properties ? properties->parentWidget() : nullptr;
    while (widget && !widget->inherits("QUnixPrintWidget")) widget = widget->parentWidget();
    if (!widget || !printers) return;
    // The file entry (last in the list) is the toolkit's PDF writer: no service.
    auto isFile = [printers, pdfEntry](int index) { return pdfEntry && index == printers->count() - 1; };
    // The toolkit's slot runs once the service answered.
    auto afterAsking = [printers, isFile, texts](auto* sender, const char* signal, auto typedSignal, QObject* receiver,
                                                 const char* slot) {
        if (!QObject::disconnect(sender, signal, receiver, slot)) return;
        // SLOT() gives "1name()": the name alone is invoked.
        const std::string name(slot + 1, std::strchr(slot, '('));
        QObject::connect(sender, typedSignal, receiver, [printers, isFile, texts, receiver, name] {
            if (!isFile(printers->currentIndex()) && !serviceAnswers(texts)) return;
            QMetaObject::invokeMethod(receiver, name.c_str());
        });
    };
    afterAsking(properties, SIGNAL(clicked()), &QPushButton::clicked, widget, SLOT(_q_btnPropertiesClicked()));
    for (auto* buttons : dlg.findChildren<QDialogButtonBox*>(Qt::FindDirectChildrenOnly))
        afterAsking(buttons, SIGNAL(accepted()), &QDialogButtonBox::accepted, &dlg, SLOT(_q_checkFields()));
    if (QObject::disconnect(printers, SIGNAL(currentIndexChanged(int)), widget, SLOT(_q_printerChanged(int)))) {
        auto shown = std::make_shared<int>(printers->currentIndex());
        QObject::connect(printers, &QComboBox::currentIndexChanged, widget, [widget, printers, isFile, texts, shown](int index) {
            if (!isFile(index) && !serviceAnswers(texts)) {
                // The printer shown stays the one the dialog holds.
                const QSignalBlocker quiet(printers);
                printers->setCurrentIndex(*shown);
                return;
            }
            *shown = index;
            QMetaObject::invokeMethod(widget, "_q_printerChanged", Q_ARG(int, index));
        });
    }
    if (!texts.propertiesTitle.empty()) {
        // Titled before it shows: the toolkit names it in English.
        const QString title = toQ(texts.propertiesTitle, defaultCodePage());
        struct Title : QObject {
            QString text;
            bool eventFilter(QObject* o, QEvent* e) override {
                if (e->type() == QEvent::Polish && o->inherits("QPrintPropertiesDialog"))
                    static_cast<QWidget*>(o)->setWindowTitle(text);
                return false;
            }
        };
        auto* filter = new Title;
        filter->text = title;
        filter->setParent(&dlg);
        qApp->installEventFilter(filter);
    }
}

}  // namespace

bool Printer::setupDialog(const SetupTexts& texts) {
    PrinterPrivate& d = *d_;
    if (d.active || seam()) return false;
    ensureApp();
    // The toolkit's dialog asks the print service on the window's thread,
    // without a time limit: a service that does not answer gets no dialog.
    if (!d.created) {
        if (d.fault.silent) saySilent(texts);
        return false;
    }
    if (!serviceAnswers(texts)) return false;
    QPrinter probe(QPrinter::HighResolution);
    if (!d.pdf) probe.setPrinterName(toQ(d.name, defaultCodePage()));
    probe.setPageSize(d.pageSize);
    probe.setPageOrientation(d.orientation == 2 ? QPageLayout::Landscape : QPageLayout::Portrait);
    probe.setCopyCount(d.copies);
    probe.setCollateCopies(d.collation != 0);
    // The PDF printer is the toolkit's own PDF writer: the dialog names it as
    // its entry for that (with no such entry its name box stood empty).
    if (d.pdf) probe.setOutputFormat(QPrinter::PdfFormat);
    QPrintDialog dlg(&probe);
    // It only sets the printer up: no page range, and its button says OK,
    // not Print (in the toolkit's language).
    QAbstractPrintDialog::PrintDialogOptions options =
        QAbstractPrintDialog::PrintShowPageSize | QAbstractPrintDialog::PrintCollateCopies;
    if (d.pdf) options |= QAbstractPrintDialog::PrintToFile;
    dlg.setOptions(options);
    // The file is asked for when the job starts, not here: the dialog's own
    // file box goes once the dialog has laid itself out.
    auto noFileBox = [&dlg, pdf = d.pdf] {
        if (pdf)
            for (const char* name : {"lOutput", "filename", "fileBrowser"})
                if (auto* w = dlg.findChild<QWidget*>(name)) w->hide();
    };
    // The dialog names itself Print when it is shown: the title follows then.
    QTimer::singleShot(0, &dlg, [&dlg, noFileBox] {
        dlg.setWindowTitle(QCoreApplication::translate("QPrintWidget", "Printer"));
        noFileBox();
    });
    for (auto* box : dlg.findChildren<QDialogButtonBox*>())
        if (QPushButton* ok = box->button(QDialogButtonBox::Ok))
            ok->setText(QCoreApplication::translate("QPlatformTheme", "OK"));
    guardServiceSteps(dlg, d.pdf, texts);
    closeUnansweredOffscreen(&dlg);
    if (dlg.exec() != QDialog::Accepted) return false;
    d.pageSize = probe.pageLayout().pageSize();
    d.orientation = probe.pageLayout().orientation() == QPageLayout::Landscape ? 2 : 1;
    d.copies = std::max(1, probe.copyCount());
    d.collation = probe.collateCopies() ? 1 : 0;
    d.applyLayout();
    return true;
}

std::shared_ptr<PsDevice> Printer::device() {
    if (d_->seamDev) return d_->seamDev;
    return d_->pdev;
}

// ---- class "XbpPrinter" -------------------------------------------------------

namespace {

rt::Value textList(const std::vector<std::string>& v) {
    std::vector<rt::Value> out;
    for (auto& s : v) out.emplace_back(s);
    return rt::makeArray(std::move(out));
}

}  // namespace

rt::ClassDesc* Printer::classDesc() {
    static rt::ClassDesc* cls = [] {
        auto* c = rt::defineClass("XbpPrinter");
        rt::setNativeFactory<Printer>(c);
        c->addAccessor("devName", [](rt::Object& o) { return rt::Value(rt::native<Printer>(o, "printer").devName()); });
        c->addAccessor("outputFile", [](rt::Object& o) { return rt::Value(rt::native<Printer>(o, "printer").outputFile); },
                       [](rt::Object& o, const rt::Value& v) { rt::native<Printer>(o, "printer").outputFile = v.isStr() ? v.str() : std::string(); });
        c->addMethod("init", [](rt::Object& o, rt::Args&) { return o.self(); });
        // create([cDeviceName]): NIL when there is no such printer.
        c->addMethod("create", [](rt::Object& o, rt::Args& a) {
            return rt::native<Printer>(o, "printer").create(a[0].isStr() ? a[0].str() : std::string()) ? o.self() : rt::Value();
        });
        c->addMethod("destroy", [](rt::Object& o, rt::Args&) {
            rt::native<Printer>(o, "printer").releaseDevice();
            return o.self();
        });
        c->addMethod("list", [](rt::Object&, rt::Args&) { return textList(Printer::installed()); });
        c->addMethod("setOrientation", [](rt::Object& o, rt::Args& a) {
            int prev = rt::native<Printer>(o, "printer").orientation();
            if (a[0].isNum()) rt::native<Printer>(o, "printer").setOrientation(int(a[0].asInt()));
            return rt::Value(prev);
        });
        c->addMethod("setNumCopies", [](rt::Object& o, rt::Args& a) {
            int prev = rt::native<Printer>(o, "printer").numCopies();
            if (a[0].isNum()) rt::native<Printer>(o, "printer").setNumCopies(int(a[0].asInt()));
            return rt::Value(prev);
        });
        c->addMethod("setCollationMode", [](rt::Object& o, rt::Args& a) {
            int prev = rt::native<Printer>(o, "printer").collationMode();
            if (a[0].isNum()) rt::native<Printer>(o, "printer").setCollationMode(int(a[0].asInt()));
            return rt::Value(prev);
        });
        c->addMethod("paperSize", [](rt::Object& o, rt::Args&) {
            auto p = rt::native<Printer>(o, "printer").paperSize();
            return rt::makeArray({rt::Value(p[0]), rt::Value(p[1])});
        });
        c->addMethod("startDoc", [](rt::Object& o, rt::Args& a) {
            return rt::Value(rt::native<Printer>(o, "printer").startDoc(a[0].isStr() ? a[0].str() : std::string()));
        });
        c->addMethod("newPage", [](rt::Object& o, rt::Args&) { return rt::Value(rt::native<Printer>(o, "printer").newPage()); });
        c->addMethod("endDoc", [](rt::Object& o, rt::Args&) { return rt::Value(rt::native<Printer>(o, "printer").endDoc()); });
        c->addMethod("abort", [](rt::Object& o, rt::Args&) { return rt::Value(rt::native<Printer>(o, "printer").abort()); });
        c->addMethod("setupDialog", [](rt::Object& o, rt::Args&) { return rt::Value(rt::native<Printer>(o, "printer").setupDialog()); });
        return c;
    }();
    return cls;
}

namespace {
const bool registered = [] {
    Printer::classDesc();
    return true;
}();
}  // namespace

}  // namespace rt::ui
