// Fonts the printer's PDF writer embeds: a page written around them reads
// back as the text drawn, shows its glyphs (composite accented letters too)
// where their widths put them, and lists its fonts embedded as subsets
// (TrueType and CFF outlines alike); fonts the licence keeps out are
// refused so the writer draws that text another way.
#include <gtest/gtest.h>

#include <QFile>
#include <QFont>
#include <QImage>
#include <QPainterPath>
#include <QRawFont>
#include <QString>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "runtime/ui/font_p.h"
#include "runtime/ui/pdffont_p.h"
#include "runtime/ui/qt_p.h"
#include "tests/support/pdf_tools.h"
#include "tests/support/temp_dir.h"
#include "tests/support/ui_testutil.h"

using rt::ui::pdf::EmbeddedFont;

namespace {

testsupport::TempDir g_pdffontScratch{"qrf-pdffont-"};

std::string scratchPdf(const std::string& name) { return g_pdffontScratch.path() + "/" + name; }

// A PDF file put together by hand around the fonts: its objects in the
// order written, each at a byte offset the cross-reference table gives.
class HandPdf : public rt::ui::pdf::ObjectSink {
public:
    int newObject() override {
        bodies_.emplace_back();
        return int(bodies_.size());
    }
    void writeObject(int num, const QByteArray& body) override { bodies_[size_t(num - 1)] = body; }
    void writeStream(int num, const QByteArray& dictEntries, const QByteArray& data, bool compress) override {
        // qCompress puts the length before the zlib stream FlateDecode reads.
        const QByteArray stored = compress ? qCompress(data).mid(4) : data;
        bodies_[size_t(num - 1)] = "<< " + dictEntries + " /Length " + QByteArray::number(stored.size()) +
                                   (compress ? " /Filter /FlateDecode" : "") + " >>\nstream\n" + stored + "\nendstream";
        streams[num] = data;
    }
    QByteArray file(int root) const {
        QByteArray out = "%PDF-1.7\n%\xe2\xe3\xcf\xd3\n";
        std::vector<int> at;
        for (size_t i = 0; i < bodies_.size(); ++i) {
            at.push_back(int(out.size()));
            out += QByteArray::number(qulonglong(i + 1)) + " 0 obj\n" + bodies_[i] + "\nendobj\n";
        }
        const int xref = int(out.size());
        out += "xref\n0 " + QByteArray::number(qulonglong(bodies_.size() + 1)) + "\n0000000000 65535 f \n";
        for (int o : at) out += QByteArray::number(o).rightJustified(10, '0') + " 00000 n \n";
        out += "trailer\n<< /Size " + QByteArray::number(qulonglong(bodies_.size() + 1)) + " /Root " +
               QByteArray::number(root) + " 0 R >>\nstartxref\n" + QByteArray::number(xref) + "\n%%EOF\n";
        return out;
    }
    // Every stream's data as given, before compression.
    std::map<int, QByteArray> streams;

private:
    std::vector<QByteArray> bodies_;
};

struct Line {
    EmbeddedFont* font;
    QRawFont raw;
    QString text;
    double y;
    // The glyphs and what each stands for, where they are not simply the
    // font's glyph of each character of `text`.
    std::vector<std::pair<quint32, QString>> glyphs = {};

    std::vector<std::pair<quint32, QString>> drawn() const {
        if (!glyphs.empty()) return glyphs;
        std::vector<std::pair<quint32, QString>> out;
        const QVector<quint32> ids = raw.glyphIndexesForString(text);
        for (int i = 0; i < ids.size(); ++i) out.emplace_back(ids[i], text.mid(i, 1));
        return out;
    }
};

constexpr double kSize = 14, kLeft = 40;

QByteArray hexGlyphs(const std::vector<std::pair<quint32, QString>>& glyphs) {
    QByteArray out = "<";
    for (const auto& g : glyphs) out += QByteArray::number(g.first, 16).rightJustified(4, '0');
    return out + ">";
}

// Draws each line in its font on one A4 page, one glyph per character as
// the writer draws unshaped text, and writes the file; `fonts` are the
// fonts in the order the page names them /F0, /F1, ...
HandPdf writePage(const std::string& path, const std::vector<EmbeddedFont*>& fonts, const std::vector<Line>& lines) {
    HandPdf pdf;
    const int catalog = pdf.newObject(), pages = pdf.newObject(), page = pdf.newObject(), content = pdf.newObject();
    std::vector<int> fontObjects;
    QByteArray resources = "<< /Font <<";
    for (size_t i = 0; i < fonts.size(); ++i) {
        fontObjects.push_back(pdf.newObject());
        resources += " /F" + QByteArray::number(qulonglong(i)) + ' ' + QByteArray::number(fontObjects.back()) + " 0 R";
    }
    resources += " >> >>";
    QByteArray ops;
    for (const Line& l : lines) {
        const auto glyphs = l.drawn();
        for (const auto& [gid, text] : glyphs) l.font->use(gid, text);
        const size_t f = size_t(std::find(fonts.begin(), fonts.end(), l.font) - fonts.begin());
        ops += "BT /F" + QByteArray::number(qulonglong(f)) + ' ' + QByteArray::number(kSize) + " Tf 1 0 0 1 " +
               QByteArray::number(kLeft) + ' ' + QByteArray::number(l.y) + " Tm " + hexGlyphs(glyphs) + " Tj ET\n";
    }
    pdf.writeObject(catalog, "<< /Type /Catalog /Pages " + QByteArray::number(pages) + " 0 R >>");
    pdf.writeObject(pages, "<< /Type /Pages /Kids [" + QByteArray::number(page) + " 0 R] /Count 1 >>");
    pdf.writeObject(page, "<< /Type /Page /Parent " + QByteArray::number(pages) +
                              " 0 R /MediaBox [0 0 595 842] /Resources " + resources + " /Contents " +
                              QByteArray::number(content) + " 0 R >>");
    pdf.writeStream(content, QByteArray(), ops, true);
    for (size_t i = 0; i < fonts.size(); ++i) fonts[i]->write(pdf, fontObjects[i]);
    QFile out(QString::fromStdString(path));
    EXPECT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(pdf.file(catalog));
    return pdf;
}

QRawFont rawFont(bool bold) {
    rt::ui::ensureApp();
    rt::ui::FontSpec face;
    face.pointSize = kSize;
    face.bold = bold;
    return QRawFont::fromFont(rt::ui::qfontFor(face));
}

quint32 be32(const QByteArray& b, int at) {
    return (quint32(quint8(b[at])) << 24) | (quint32(quint8(b[at + 1])) << 16) | (quint32(quint8(b[at + 2])) << 8) |
           quint8(b[at + 3]);
}

// The sum of a font file's 32-bit words: TrueType wants 0xB1B0AFBA.
quint32 wordSum(const QByteArray& b) {
    quint32 sum = 0;
    for (int i = 0; i + 4 <= b.size(); i += 4) sum += be32(b, i);
    return sum;
}

// Dark pixels of a page rendered to PNG.
int ink(const std::string& pdf, const std::string& prefix) {
    QImage img(QString::fromStdString(pdftest::pagePng(pdf, 1, prefix, 100)));
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) n += qGray(img.pixel(x, y)) < 128;
    return n;
}

}  // namespace

// Latvian, Russian and English lines in the default font and its bold
// face: the reader gives the texts back, places every glyph at the
// advance the writer placed it by, and embeds both fonts as subsets.
TEST(PdfFont, APageInTheDefaultFontReadsBackAndListsItsFontsAsEmbeddedSubsets) {
    const QRawFont regularRaw = rawFont(false), boldRaw = rawFont(true);
    EmbeddedFont regular(regularRaw), bold(boldRaw);
    ASSERT_TRUE(regular.isValid());
    ASSERT_TRUE(bold.isValid());
    const std::vector<Line> lines = {{&regular, regularRaw, QStringLiteral("Ķēķis čūska ģērbās žņaudz"), 780},
                                     {&regular, regularRaw, QStringLiteral("Съешь ещё этих мягких булок"), 750},
                                     {&regular, regularRaw, QStringLiteral("Quick brown fox, 1234.50"), 720},
                                     {&bold, boldRaw, QStringLiteral("Ābeles ŅŪŠ ĻĪĢ"), 690},
                                     {&bold, boldRaw, QStringLiteral("ЁЛКИ Щука йод"), 660},
                                     {&bold, boldRaw, QStringLiteral("Jumps over The Lazy Dog"), 630}};
    const std::string path = scratchPdf("page.pdf");
    const HandPdf pdf = writePage(path, {&regular, &bold}, lines);

    // Poppler finds nothing to complain of in the file or its fonts, nor do the checkers.
    EXPECT_EQ(pdftest::checkerComplaints(path), "");
    const std::string text = pdftest::run("pdftotext -layout " + pdftest::quote(path) + " - 2>&1");
    EXPECT_EQ(text.find("rror"), std::string::npos) << text;
    for (const Line& l : lines) EXPECT_NE(text.find(l.text.toStdString()), std::string::npos) << l.text.toStdString();

    // Each line ends where the writer's widths put its end.
    const std::vector<pdftest::Word> words = pdftest::words(path);
    for (const Line& l : lines) {
        double advance = 0;
        for (const auto& g : l.drawn()) advance += l.font->width(g.first) * kSize / 1000;
        const std::string last = l.text.split(' ').last().toStdString();
        const auto w =
            std::find_if(words.begin(), words.end(), [&](const pdftest::Word& word) { return word.text == last; });
        ASSERT_NE(w, words.end()) << last;
        EXPECT_NEAR(w->xMax, kLeft + advance, 0.05) << l.text.toStdString();
    }

    const std::string fonts = pdftest::run("pdffonts " + pdftest::quote(path) + " 2>&1");
    std::vector<std::string> names;
    for (size_t at = fonts.find('\n', fonts.find("----")); at != std::string::npos && at + 1 < fonts.size();
         at = fonts.find('\n', at + 1)) {
        const std::string row = fonts.substr(at + 1, fonts.find('\n', at + 1) - at - 1);
        if (row.empty()) continue;
        names.push_back(row.substr(0, row.find(' ')));
        EXPECT_NE(row.find("CID TrueType"), std::string::npos) << row;
        EXPECT_NE(row.find("Identity-H"), std::string::npos) << row;
        EXPECT_NE(row.find(" yes yes yes "), std::string::npos) << row;
    }
    ASSERT_EQ(names.size(), 2u) << fonts;
    for (const std::string& n : names) EXPECT_EQ(n.find('+'), 6u) << n;
    EXPECT_NE(names[0], names[1]);

    // Both font programs are whole TrueType files: tables on 4-byte
    // boundaries, each table's checksum right and the file's own too.
    std::vector<QByteArray> programs;
    for (const auto& [num, data] : pdf.streams) {
        if (!data.startsWith(QByteArray("\0\1\0\0", 4))) continue;
        programs.push_back(data);
        EXPECT_EQ(wordSum(data), 0xb1b0afbau);
        const int tables = (quint8(data[4]) << 8) | quint8(data[5]);
        for (int t = 0; t < tables; ++t) {
            const int rec = 12 + 16 * t;
            const quint32 offset = be32(data, rec + 8), length = be32(data, rec + 12);
            EXPECT_EQ(offset % 4, 0u);
            ASSERT_LE(offset + length, quint32(data.size()));
            QByteArray table = data.mid(int(offset), int((length + 3) & ~3u));
            if (data.mid(rec, 4) == "head") table.replace(8, 4, QByteArray(4, '\0'));
            EXPECT_EQ(wordSum(table), be32(data, rec + 4)) << data.mid(rec, 4).toStdString();
        }
        // A subset: far smaller than the outlines of the whole font.
        EXPECT_LT(data.size(), regularRaw.fontTable("glyf").size() / 4);
    }
    ASSERT_EQ(programs.size(), 2u);
    // Loaded as a font of its own, each subset gives the glyphs drawn the
    // outlines they have in the whole font, and finds them by character.
    for (const Line& l : lines) {
        const QRawFont subset(programs[l.font == &regular ? 0 : 1], l.raw.pixelSize(), l.raw.hintingPreference());
        ASSERT_TRUE(subset.isValid());
        const QVector<quint32> glyphs = l.raw.glyphIndexesForString(l.text);
        EXPECT_EQ(subset.glyphIndexesForString(l.text), glyphs) << l.text.toStdString();
        for (quint32 g : glyphs)
            EXPECT_EQ(subset.pathForGlyph(g).boundingRect(), l.raw.pathForGlyph(g).boundingRect()) << g;
    }
    std::printf("page: %s\n", pdftest::pagePng(path, 1, uitest::outDir() + "/pdffont-page", 100).c_str());
}

namespace {

// The components of a composite glyph of the font (none: a simple glyph).
std::vector<quint32> componentsOf(const QRawFont& raw, quint32 gid) {
    const QByteArray head = raw.fontTable("head"), loca = raw.fontTable("loca"), glyf = raw.fontTable("glyf");
    const bool longLoca = head[51] == 1;
    auto at = [&](quint32 g) {
        return longLoca ? int(be32(loca, int(4 * g))) : 2 * ((quint8(loca[2 * g]) << 8) | quint8(loca[2 * g + 1]));
    };
    const int from = at(gid);
    std::vector<quint32> out;
    if (at(gid + 1) - from < 10 || qint16((quint8(glyf[from]) << 8) | quint8(glyf[from + 1])) >= 0) return out;
    int p = from + 10;
    for (bool more = true; more;) {
        const int flags = (quint8(glyf[p]) << 8) | quint8(glyf[p + 1]);
        out.push_back((quint8(glyf[p + 2]) << 8) | quint8(glyf[p + 3]));
        p += 4 + ((flags & 1) ? 4 : 2) + ((flags & 8) ? 2 : (flags & 0x40) ? 4 : (flags & 0x80) ? 8 : 0);
        more = flags & 0x20;
    }
    return out;
}

QByteArray fontFileOf(const std::string& family) {
    QFile f(QString::fromStdString(pdftest::run("fc-match -f '%{file}' " + pdftest::quote(family))));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

}  // namespace

// An accented letter the font builds of other glyphs shows whole, though
// its parts are drawn nowhere else: the subset keeps the components of
// what was drawn.
TEST(PdfFont, AnAccentedLetterBuiltOfOtherGlyphsShowsWhole) {
    const QRawFont raw = rawFont(false);
    int checked = 0;
    for (const QString& accented :
         {QStringLiteral("ā"), QStringLiteral("č"), QStringLiteral("ē"), QStringLiteral("ё")}) {
        const quint32 gid = raw.glyphIndexesForString(accented)[0];
        const std::vector<quint32> parts = componentsOf(raw, gid);
        if (parts.empty()) continue;
        ++checked;
        // The letter twelve times against its first part (the base letter
        // or the accent) twelve times, each alone on a page.
        int inkOf[2];
        for (int which = 0; which < 2; ++which) {
            EmbeddedFont font(raw);
            Line line{&font, raw, QString(), 700};
            for (int i = 0; i < 12; ++i) line.glyphs.emplace_back(which ? parts[0] : gid, accented);
            const std::string path = scratchPdf("composite.pdf");
            writePage(path, {&font}, {line});
            if (which == 0) {
                const std::string back = pdftest::run("pdftotext " + pdftest::quote(path) + " - 2>&1");
                EXPECT_NE(back.find(accented.repeated(12).toStdString()), std::string::npos) << back;
            }
            inkOf[which] = ink(path, scratchPdf("composite"));
        }
        EXPECT_GT(inkOf[0], inkOf[1] + inkOf[1] / 20) << accented.toStdString() << ' ' << inkOf[0] << ' ' << inkOf[1];
    }
    // The default font builds some of them so.
    EXPECT_GT(checked, 0);
}

// A glyph standing for several characters (a ligature) or for one beyond
// the basic plane (two UTF-16 units) gives all of them back.
TEST(PdfFont, AGlyphStandingForSeveralCharactersGivesThemAllBack) {
    const QRawFont raw = rawFont(false);
    EmbeddedFont font(raw);
    const quint32 ligature = raw.glyphIndexesForString(QStringLiteral("\uFB01"))[0];
    ASSERT_NE(ligature, 0u);
    auto glyph = [&raw](const char* c) { return raw.glyphIndexesForString(QString::fromUtf8(c))[0]; };
    const QString smile = QString::fromUtf8("\xF0\x9F\x98\x80");
    const Line line{&font,
                    raw,
                    QString(),
                    700,
                    {{ligature, QStringLiteral("fi")},
                     {glyph("s"), "s"},
                     {glyph("h"), "h"},
                     {glyph(" "), " "},
                     {glyph("*"), smile},
                     {glyph("x"), "x"}}};
    const std::string path = scratchPdf("ligature.pdf");
    writePage(path, {&font}, {line});
    const std::string back = pdftest::run("pdftotext " + pdftest::quote(path) + " - 2>&1");
    EXPECT_NE(back.find("fish " + smile.toStdString() + "x"), std::string::npos) << back;
}

// Every glyph of the font drawn: the outlines outgrow the short offsets
// of the font's glyph index, and the subset takes the long ones; each
// glyph keeps its outline.
TEST(PdfFont, AFontDrawnWholeKeepsEveryOutline) {
    const QRawFont raw = rawFont(false);
    const QByteArray maxp = raw.fontTable("maxp");
    const quint32 glyphs = (quint8(maxp[4]) << 8) | quint8(maxp[5]);
    ASSERT_GT(raw.fontTable("glyf").size(), 0x20000);
    EmbeddedFont font(raw);
    for (quint32 g = 0; g < glyphs; ++g) font.use(g, {});
    HandPdf pdf;
    font.write(pdf, pdf.newObject());
    QByteArray program;
    for (const auto& [num, data] : pdf.streams)
        if (data.startsWith(QByteArray("\0\1\0\0", 4))) program = data;
    const QRawFont subset(program, raw.pixelSize(), raw.hintingPreference());
    ASSERT_TRUE(subset.isValid());
    EXPECT_EQ(subset.fontTable("head")[51], 1);
    for (quint32 g = 0; g < glyphs; ++g)
        ASSERT_EQ(subset.pathForGlyph(g).boundingRect(), raw.pathForGlyph(g).boundingRect()) << g;
}

// Embedding follows the font's licence: a restricted font, or one that
// allows its bitmaps only, is refused; printing, editing or no limit
// allow it.
TEST(PdfFont, FontsTheLicenceKeepsOutAreRefused) {
    rt::ui::ensureApp();
    const QByteArray file = fontFileOf("Liberation Sans");
    ASSERT_GT(file.size(), 1000);
    int os2 = -1;
    for (int t = 0; t < ((quint8(file[4]) << 8) | quint8(file[5])); ++t)
        if (file.mid(12 + 16 * t, 4) == "OS/2") os2 = int(be32(file, 12 + 16 * t + 8));
    ASSERT_GT(os2, 0);
    const struct {
        quint16 fsType;
        bool valid;
    } cases[] = {{0x0000, true}, {0x0002, false}, {0x0004, true},  {0x0006, true},
                 {0x0008, true}, {0x000a, true},  {0x0200, false}, {0x0204, false}};
    for (const auto& c : cases) {
        QByteArray patched = file;
        patched[os2 + 8] = char(c.fsType >> 8);
        patched[os2 + 9] = char(c.fsType & 0xff);
        const QRawFont raw(patched, 12);
        ASSERT_TRUE(raw.isValid());
        EXPECT_EQ(EmbeddedFont(raw).isValid(), c.valid) << std::hex << c.fsType;
    }
}

// A font of CFF outlines goes into the file as the CFF charstrings of the
// glyphs drawn, under their own ids: the page reads back, the glyphs show
// as in the whole font, and the program is a fraction of the font's.
TEST(PdfFont, AFontOfCffOutlinesIsEmbeddedAsACffSubset) {
    rt::ui::ensureApp();
    const QByteArray file = fontFileOf("Century Schoolbook");
    ASSERT_TRUE(file.startsWith("OTTO")) << "no font of CFF outlines installed";
    const QRawFont raw(file, kSize);
    ASSERT_TRUE(raw.isValid());
    EmbeddedFont font(raw);
    ASSERT_TRUE(font.isValid());
    const std::vector<Line> lines = {{&font, raw, QStringLiteral("Ķēķis čūska ģērbās žņaudz"), 780},
                                     {&font, raw, QStringLiteral("Съешь ещё этих мягких булок"), 750}};
    const std::string path = scratchPdf("cff.pdf");
    const HandPdf pdf = writePage(path, {&font}, lines);
    EXPECT_EQ(pdftest::checkerComplaints(path), "");
    const std::string text = pdftest::run("pdftotext -layout " + pdftest::quote(path) + " - 2>&1");
    for (const Line& l : lines) EXPECT_NE(text.find(l.text.toStdString()), std::string::npos) << text;
    const std::string fonts = pdftest::run("pdffonts " + pdftest::quote(path) + " 2>&1");
    EXPECT_NE(fonts.find("CID Type 0C"), std::string::npos) << fonts;
    EXPECT_NE(fonts.find(" yes yes yes "), std::string::npos) << fonts;

    // The program is a bare CFF font (major version 1) far smaller than the
    // font's, and the lines show on the page.
    QByteArray program;
    for (const auto& [num, data] : pdf.streams)
        if (data.size() > 4 && data[0] == 1 && data[1] == 0) program = data;
    ASSERT_FALSE(program.isEmpty());
    EXPECT_LT(program.size(), raw.fontTable("CFF ").size() / 4);
    EXPECT_GT(ink(path, scratchPdf("cff")), 1000);
}
