// The PDF printer's file as other programs read it: the text of every
// alphabet comes back out of the page, text stands where it was drawn
// (straight, turned, on a background), and boxes, pictures and clipped
// drawing show on the page as drawn.
#include <gtest/gtest.h>

#include <QColor>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QRawFont>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>

#include "runtime/ui/app.h"
#include "runtime/ui/bitmap.h"
#include "runtime/ui/codepage.h"
#include "runtime/ui/printer.h"
#include "runtime/ui/ps.h"
#include "runtime/ui/pdfwriter_p.h"
#include "runtime/ui/ps_p.h"
#include "tests/support/pdf_tools.h"
#include "tests/support/temp_dir.h"
#include "tests/support/ui_testutil.h"

using namespace rt::ui;
namespace fs = std::filesystem;

namespace pdfwritertest {

testsupport::TempDir g_scratch{"qrf-pdfwriter-"};

fs::path scratch(const std::string& name) {
    fs::path d = fs::path(g_scratch.path()) / name;
    fs::remove_all(d);
    fs::create_directories(d);
    return d;
}

constexpr double kPt = 72 / 254.0;  // points in 0.1 mm

// Errors and warnings readers and checkers give for the file (none for a
// sound file).
std::string readerComplaints(const std::string& pdf) {
    return pdftest::run("pdfinfo " + pdftest::quote(pdf) + " 2>&1 >/dev/null") +
           pdftest::run("pdftotext " + pdftest::quote(pdf) + " /dev/null 2>&1") + pdftest::checkerComplaints(pdf);
}

const pdftest::Word* wordOf(const std::vector<pdftest::Word>& words, const std::string& text) {
    for (const auto& w : words)
        if (w.text == text) return &w;
    return nullptr;
}

TEST(PrintedPdf, TextOfEveryAlphabetComesBackWhereItWasDrawn) {
    struct Case {
        const char* font;
        int codePage;
        const char* utf8;  // words, one a line of the page
    } cases[] = {
        {"12.Arial", 1252, "Quick brown fox 0123456789"},
        {"12.Arial Baltic", 1257, "Ābols ģērbj ļoti šķīstu žņaudzējču"},
        {"12.Arial Cyr", 1251, "Съешь же ещё этих мягких булок"},
    };
    fs::path dir = scratch("alphabets");
    auto pr = Printer::make();
    ASSERT_TRUE(pr->create(kPdfPrinterName));
    pr->outputFile = (dir / "text.pdf").string();
    auto ps = PresSpace::forDevice(pr->device(), kUnitLoMetric);
    ASSERT_TRUE(pr->startDoc("Alphabets"));
    double y = 2700;
    for (const Case& c : cases) {
        ps->setFont(FontSpec::parse(c.font));
        ps->stringAt(200, y, fromUtf8(c.utf8, c.codePage));
        y -= 100;
    }
    // Turned text, text on a background and coloured text take the other way
    // to the page.
    ps->setFont(FontSpec::parse("12.Arial Cyr"));
    ps->stringAttrs.backColor = 6;  // yellow
    ps->stringAt(200, 2300, fromUtf8("Фон", 1251));
    ps->stringAttrs.backColor = kClrTransparent;
    ps->stringAttrs.color = 2;  // red
    ps->stringAt(1000, 2300, "Red");
    ps->stringAttrs.color = kClrBlack;
    ps->stringAttrs.angleX = 0;
    ps->stringAttrs.angleY = 1;
    ps->stringAt(1500, 1000, "Upward");
    ASSERT_TRUE(pr->endDoc());

    const std::string pdf = pr->outputFile;
    EXPECT_EQ(readerComplaints(pdf), "");
    const auto words = pdftest::words(pdf);
    y = 2700;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.utf8);
        std::string text = c.utf8;
        size_t from = 0;
        const pdftest::Word* first = nullptr;
        while (from < text.size()) {
            size_t to = text.find(' ', from);
            if (to == std::string::npos) to = text.size();
            const pdftest::Word* w = wordOf(words, text.substr(from, to - from));
            EXPECT_NE(w, nullptr) << text.substr(from, to - from) << " is not on the page";
            if (!first) first = w;
            from = to + 1;
        }
        ASSERT_NE(first, nullptr);
        EXPECT_NEAR(first->xMin, 200 * kPt, 1.5);
        EXPECT_LT(first->yMin, (2970 - y) * kPt);
        EXPECT_GT(first->yMax, (2970 - y) * kPt);
        y -= 100;
    }
    for (const char* word : {"Фон", "Red", "Upward"}) EXPECT_NE(wordOf(words, word), nullptr) << word;
    if (const pdftest::Word* w = wordOf(words, "Фон")) {
        EXPECT_NEAR(w->xMin, 200 * kPt, 1.5);
    }
    if (const pdftest::Word* w = wordOf(words, "Red")) {
        EXPECT_NEAR(w->xMin, 1000 * kPt, 1.5);
    }
    // The turned word runs up the page from where it was drawn.
    if (const pdftest::Word* w = wordOf(words, "Upward")) {
        EXPECT_GT(w->yMax - w->yMin, w->xMax - w->xMin);
        EXPECT_NEAR(w->yMax, (2970 - 1000) * kPt, 2);
    }

    // What the page shows: the background behind its word, the red word red.
    const QImage page(QString::fromStdString(pdftest::pagePng(pdf, 1, (dir / "page").string(), 100)));
    ASSERT_FALSE(page.isNull());
    auto at = [&](double x, double up) { return page.pixelColor(int(x / 254 * 100), int((2970 - up) / 254 * 100)); };
    EXPECT_EQ(at(205, 2330), QColor(255, 255, 0)) << "no background behind the text";
    bool red = false;
    for (int x = 1000; x < 1100 && !red; x += 2)
        for (int dy = 0; dy < 30 && !red; dy += 2) {
            const QColor c = at(x, 2300 + dy);
            red = c.red() > 200 && c.green() < 80 && c.blue() < 80;
        }
    EXPECT_TRUE(red) << "the red word is not red";
}

TEST(PrintedPdf, BoxesPicturesAndClippedDrawingShowAsDrawn) {
    fs::path dir = scratch("drawing");
    // A picture: its left half blue, its right half green.
    QImage img(40, 20, QImage::Format_RGB32);
    img.fill(QColor(0, 0, 255));
    for (int y = 0; y < 20; ++y)
        for (int x = 20; x < 40; ++x) img.setPixelColor(x, y, QColor(0, 255, 0));
    const std::string png = (dir / "pic.png").string();
    ASSERT_TRUE(img.save(QString::fromStdString(png)));
    auto bmp = Bitmap::make();
    ASSERT_TRUE(bmp->loadFile(png));

    auto pr = Printer::make();
    ASSERT_TRUE(pr->create(kPdfPrinterName));
    pr->setOrientation(2);
    pr->outputFile = (dir / "drawing.pdf").string();
    auto ps = PresSpace::forDevice(pr->device(), kUnitLoMetric);
    ASSERT_TRUE(pr->startDoc("Drawing"));
    ps->setColor(2, 0);  // red
    ps->box(100, 100, 600, 600, kFill);
    ps->drawBitmap(*bmp, 1000, 100, 1800, 500);
    // Drawing clipped to a square of one inch: nothing shows outside it, and
    // what is drawn after it is not clipped.
    auto* dev = dynamic_cast<PainterDevice*>(pr->device().get());
    ASSERT_NE(dev, nullptr);
    QPainter* p = dev->beginPaint();
    ASSERT_NE(p, nullptr);
    p->save();
    p->setClipRect(QRect(1200, 1200, 1200, 1200));
    p->fillRect(QRect(0, 0, 6000, 6000), QColor(0, 128, 0));
    p->restore();
    dev->endPaint();
    ps->setColor(1, 0);  // blue
    ps->box(2000, 1500, 2500, 2000, kFill);
    ASSERT_TRUE(pr->endDoc());

    const std::string pdf = pr->outputFile;
    EXPECT_EQ(readerComplaints(pdf), "");
    auto size = pdftest::pageSize(pdf);
    EXPECT_NEAR(size.first, 841.9, 1);
    EXPECT_NEAR(size.second, 595.3, 1);
    const QImage page(QString::fromStdString(pdftest::pagePng(pdf, 1, (dir / "page").string(), 100)));
    ASSERT_FALSE(page.isNull());
    // x, y in 0.1 mm from the lower-left corner of the landscape paper.
    auto at = [&](double x, double y) { return page.pixelColor(int(x / 254 * 100), int((2100 - y) / 254 * 100)); };
    struct Spot {
        const char* what;
        double x, y;
        QColor color;
    } spots[] = {
        {"the red box", 350, 350, QColor(255, 0, 0)},
        {"beside the red box", 800, 350, QColor(255, 255, 255)},
        {"the picture's left half", 1200, 300, QColor(0, 0, 255)},
        {"the picture's right half", 1600, 300, QColor(0, 255, 0)},
        {"inside the clip", 381, 2100 - 381, QColor(0, 128, 0)},
        {"left of the clip", 150, 2100 - 381, QColor(255, 255, 255)},
        {"below the clip", 381, 2100 - 700, QColor(255, 255, 255)},
        {"the blue box after the clip", 2250, 1750, QColor(0, 0, 255)},
    };
    for (const Spot& s : spots) EXPECT_EQ(at(s.x, s.y), s.color) << s.what;
}

// The checkers the tests run see a file gone wrong: a stream longer than
// its length says, an object's place in the cross-reference table off, a
// file cut before its end.
TEST(PrintedPdf, TheCheckersSeeAFileGoneWrong) {
    fs::path dir = scratch("broken");
    auto pr = Printer::make();
    ASSERT_TRUE(pr->create(kPdfPrinterName));
    pr->outputFile = (dir / "sound.pdf").string();
    auto ps = PresSpace::forDevice(pr->device(), kUnitLoMetric);
    ASSERT_TRUE(pr->startDoc("Sound"));
    ps->stringAt(200, 2700, fromUtf8("Ābols Съешь", 1257));
    ASSERT_TRUE(pr->endDoc());
    ASSERT_EQ(pdftest::checkerComplaints(pr->outputFile), "");
    QFile in(QString::fromStdString(pr->outputFile));
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    const QByteArray sound = in.readAll();
    const struct {
        const char* what;
        std::function<QByteArray(QByteArray)> spoil;
    } cases[] = {
        {"a stream's length", [](QByteArray b) {
             const int at = b.indexOf("/Length ") + 8;
             return b.insert(at, '9');
         }},
        {"an object's place", [](QByteArray b) {
             const int at = b.indexOf(" 00000 n ", b.indexOf("xref")) - 1;
             b[at] = b[at] == '7' ? '3' : '7';
             return b;
         }},
        {"the end", [](QByteArray b) { return b.left(b.size() * 2 / 3); }},
    };
    int n = 0;
    for (const auto& c : cases) {
        const std::string broken = (dir / ("broken" + std::to_string(++n) + ".pdf")).string();
        QFile out(QString::fromStdString(broken));
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(c.spoil(sound));
        out.close();
        EXPECT_NE(pdftest::checkerComplaints(broken), "") << c.what;
    }
}

// The rows of the font list pdffonts gives: name, type, encoding, emb ...
std::vector<std::string> fontRows(const std::string& pdf) {
    const std::string list = pdftest::run("pdffonts " + pdftest::quote(pdf) + " 2>&1");
    std::vector<std::string> rows;
    for (size_t at = list.find('\n', list.find("----")); at != std::string::npos && at + 1 < list.size();
         at = list.find('\n', at + 1))
        rows.push_back(list.substr(at + 1, list.find('\n', at + 1) - at - 1));
    return rows;
}

// Text keeps its letters in every kind of installed font: TrueType and
// CFF faces are embedded as subsets, the glyphs of a face of Type 1
// outlines as glyph drawings. Every line comes back out of the page, and
// the checkers find nothing wrong with the file.
TEST(PrintedPdf, TextInFacesOfEveryOutlineKindComesBack) {
    const char* latvian = "Ābols ģērbj ļoti šķīstu žņaudzējču";
    const char* russian = "Съешь же ещё этих мягких булок";
    struct Case {
        const char* face;
        const char* kind;  // as pdffonts names the font in the file
    } cases[] = {
        {"Arial", "CID TrueType"},
        {"Century Schoolbook", "CID Type 0C"},
        {"Palatino Linotype", "CID Type 0C"},
        {"Arial Narrow", "Type 3"},
        {"Bookman Old Style", "Type 3"},
    };
    fs::path dir = scratch("faces");
    auto pr = Printer::make();
    ASSERT_TRUE(pr->create(kPdfPrinterName));
    pr->outputFile = (dir / "faces.pdf").string();
    auto ps = PresSpace::forDevice(pr->device(), kUnitLoMetric);
    ASSERT_TRUE(pr->startDoc("Faces"));
    double y = 2700;
    for (const Case& c : cases) {
        ps->setFont(FontSpec::parse(std::string("12.") + c.face + " Baltic"));
        ps->stringAt(200, y, fromUtf8(latvian, 1257));
        ps->setFont(FontSpec::parse(std::string("12.") + c.face + " Cyr"));
        ps->stringAt(200, y - 70, fromUtf8(russian, 1251));
        y -= 200;
    }
    ASSERT_TRUE(pr->endDoc());
    const std::string pdf = pr->outputFile;
    EXPECT_EQ(readerComplaints(pdf), "");

    // Each line as many times as there are faces, each at the left edge.
    const std::string text = pdftest::run("pdftotext -layout " + pdftest::quote(pdf) + " - 2>&1");
    for (const char* line : {latvian, russian}) {
        size_t found = 0;
        for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) ++found;
        EXPECT_EQ(found, std::size(cases)) << line << "\n" << text;
    }
    const auto words = pdftest::words(pdf);
    y = 2700;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.face);
        const pdftest::Word* first = nullptr;
        for (const auto& w : words)
            if (w.text == "Ābols" && w.yMin < (2970 - y) * kPt && w.yMax > (2970 - y) * kPt) first = &w;
        ASSERT_NE(first, nullptr);
        EXPECT_NEAR(first->xMin, 200 * kPt, 1.5);
        y -= 200;
    }

    // Each face is listed as a font of its kind in the file, with its text.
    const std::vector<std::string> rows = fontRows(pdf);
    for (const Case& c : cases) {
        const bool listed = std::any_of(rows.begin(), rows.end(), [&](const std::string& r) {
            return r.find(c.kind) != std::string::npos &&
                   (r.find(" yes yes yes ") != std::string::npos || r.find(" yes no  yes ") != std::string::npos);
        });
        EXPECT_TRUE(listed) << c.face << "\n" << pdftest::run("pdffonts " + pdftest::quote(pdf));
    }
    fs::copy_file(pdf, uitest::outDir() + "/printed-faces.pdf", fs::copy_options::overwrite_existing);
    std::printf("page: %s\n", pdftest::pagePng(pdf, 1, uitest::outDir() + "/printed-faces", 100).c_str());
}

// More glyphs of a Type 1 face than one glyph-drawing font holds (256)
// spread over several; every line of them comes back out of the page.
TEST(PrintedPdf, ManyGlyphsOfAType1FaceComeBack) {
    ensureApp();
    const std::string file = pdftest::run("fc-match -f '%{file}' 'Nimbus Sans Narrow:fontformat=Type 1'");
    const QRawFont raw(QString::fromStdString(file), 40);
    ASSERT_TRUE(raw.isValid()) << file;
    ASSERT_TRUE(raw.fontTable("head").isEmpty()) << "not a Type 1 face: " << file;
    QString letters;
    for (char16_t c = 0x21; c < 0x7f; ++c) letters += QChar(c);
    for (char16_t c = 0xc0; c < 0x180; ++c) letters += QChar(c);
    for (char16_t c = 0x410; c < 0x450; ++c) letters += QChar(c);
    fs::path dir = scratch("type1");
    const std::string pdf = (dir / "type1.pdf").string();
    pdf::PdfDevice dev;
    dev.setPage(QSizeF(595, 842), 300);
    ASSERT_TRUE(dev.begin(QString::fromStdString(pdf), "Type 1", "test"));
    std::vector<QString> lines;
    int drawn = 0;
    for (qsizetype from = 0; from < letters.size(); from += 30) {
        const QString line = letters.mid(from, 30);
        const QList<quint32> glyphs = raw.glyphIndexesForString(line);
        ASSERT_EQ(glyphs.size(), line.size());
        QList<QPointF> at;
        double x = 0;
        for (const QPointF& a : raw.advancesForGlyphIndexes(glyphs)) {
            at.append(QPointF(x, 0));
            x += a.x();
        }
        for (quint32 g : glyphs) drawn += g != 0;
        dev.drawGlyphs(raw, QPointF(100, 150 + 60 * double(lines.size())), glyphs.constData(), at.constData(),
                       int(glyphs.size()), Qt::black, QTransform(), [&](int i) { return line.mid(i, 1); });
        lines.push_back(line);
    }
    ASSERT_TRUE(dev.finish(1, false));
    ASSERT_GT(drawn, 300);
    EXPECT_EQ(readerComplaints(pdf), "");
    std::string text = pdftest::run("pdftotext -raw " + pdftest::quote(pdf) + " - 2>&1");
    text.erase(std::remove(text.begin(), text.end(), ' '), text.end());
    for (const QString& line : lines) EXPECT_NE(text.find(line.toStdString()), std::string::npos) << line.toStdString();
    const std::vector<std::string> rows = fontRows(pdf);
    EXPECT_EQ(std::count_if(rows.begin(), rows.end(),
                            [](const std::string& r) { return r.find("Type 3") != std::string::npos; }),
              2)
        << pdftest::run("pdffonts " + pdftest::quote(pdf));
    pdftest::pagePng(pdf, 1, uitest::outDir() + "/printed-type1", 60);
}

// Liberation Serif with a restricted licence (OS/2 fsType 2), at `pixels`;
// not valid when the font or its OS/2 table is not found.
QRawFont restrictedSerif(double pixels) {
    QFile file(QString::fromStdString(pdftest::run("fc-match -f '%{file}' 'Liberation Serif'")));
    if (!file.open(QIODevice::ReadOnly)) return {};
    QByteArray font = file.readAll();
    const int tables = (quint8(font[4]) << 8) | quint8(font[5]);
    int os2 = -1;
    for (int t = 0; t < tables; ++t)
        if (font.mid(12 + 16 * t, 4) == "OS/2")
            os2 = (quint8(font[12 + 16 * t + 8]) << 24) | (quint8(font[12 + 16 * t + 9]) << 16) |
                  (quint8(font[12 + 16 * t + 10]) << 8) | quint8(font[12 + 16 * t + 11]);
    if (os2 <= 0) return {};
    font[os2 + 8] = 0;
    font[os2 + 9] = 2;  // restricted licence
    return QRawFont(font, pixels);
}

// Draws `line` in `raw` at `origin` as one run of glyphs, each glyph
// standing for its own character.
void drawRun(pdf::PdfDevice& dev, const QRawFont& raw, QPointF origin, const QString& line) {
    const QList<quint32> glyphs = raw.glyphIndexesForString(line);
    ASSERT_EQ(glyphs.size(), line.size());
    QList<QPointF> at;
    double x = 0;
    for (const QPointF& a : raw.advancesForGlyphIndexes(glyphs)) {
        at.append(QPointF(x, 0));
        x += a.x();
    }
    dev.drawGlyphs(raw, origin, glyphs.constData(), at.constData(), int(glyphs.size()), Qt::black, QTransform(),
                   [&](int i) { return line.mid(i, 1); });
}

// A font whose licence forbids embedding is drawn as its outlines, and its
// text still comes back out of the page.
TEST(PrintedPdf, TextOfAFontTheLicenceKeepsOutComesBack) {
    ensureApp();
    const QRawFont raw = restrictedSerif(60);
    ASSERT_TRUE(raw.isValid());

    fs::path dir = scratch("restricted");
    const std::string pdf = (dir / "restricted.pdf").string();
    pdf::PdfDevice dev;
    dev.setPage(QSizeF(595, 842), 300);
    ASSERT_TRUE(dev.begin(QString::fromStdString(pdf), "Restricted", "test"));
    double y = 300;
    for (const QString& line : {QStringLiteral("Ķēķis čūska ģērbās"), QStringLiteral("Съешь ещё булок")}) {
        drawRun(dev, raw, QPointF(150, y), line);
        y += 100;
    }
    ASSERT_TRUE(dev.finish(1, false));
    EXPECT_EQ(readerComplaints(pdf), "");
    const std::string text = pdftest::run("pdftotext -layout " + pdftest::quote(pdf) + " - 2>&1");
    EXPECT_NE(text.find("Ķēķis čūska ģērbās"), std::string::npos) << text;
    EXPECT_NE(text.find("Съешь ещё булок"), std::string::npos) << text;
    // The restricted font itself is nowhere in the file.
    for (const std::string& row : fontRows(pdf)) EXPECT_EQ(row.find("Serif"), std::string::npos) << row;
    // The outlines show: the page has ink where the lines were drawn.
    const QImage page(QString::fromStdString(pdftest::pagePng(pdf, 1, (dir / "page").string(), 72)));
    int ink = 0;
    for (int py = 0; py < page.height(); ++py)
        for (int px = 0; px < page.width(); ++px) ink += qGray(page.pixel(px, py)) < 128;
    EXPECT_GT(ink, 200);
}

// The unseen text over such outlines is in one font of the file however
// many runs a page has, at a size of a fraction of a pixel as printing
// gives (8 points at 300 dots an inch are 33.3 pixels).
TEST(PrintedPdf, TheTextOverOutlinesOfManyRunsIsInOneFont) {
    ensureApp();
    const QRawFont raw = restrictedSerif(100.0 / 3);
    ASSERT_TRUE(raw.isValid());
    fs::path dir = scratch("restricted-runs");
    const std::string pdf = (dir / "runs.pdf").string();
    pdf::PdfDevice dev;
    dev.setPage(QSizeF(595, 842), 300);
    ASSERT_TRUE(dev.begin(QString::fromStdString(pdf), "Runs", "test"));
    for (int row = 0; row < 20; ++row) drawRun(dev, raw, QPointF(150, 200 + 50 * row), QStringLiteral("Row %1").arg(row));
    ASSERT_TRUE(dev.finish(1, false));
    EXPECT_EQ(readerComplaints(pdf), "");
    EXPECT_EQ(fontRows(pdf).size(), 1u) << pdftest::run("pdffonts " + pdftest::quote(pdf));
    const std::string text = pdftest::run("pdftotext -layout " + pdftest::quote(pdf) + " - 2>&1");
    EXPECT_NE(text.find("Row 19"), std::string::npos) << text;
}

}  // namespace pdfwritertest
