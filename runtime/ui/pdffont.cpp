#include "runtime/ui/pdffont_p.h"

#include <QPainterPath>
#include <QString>
#include <hb-subset.h>
#include <hb.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <unordered_map>
#include <utility>
#include <vector>

namespace rt::ui::pdf {

namespace {

// Big-endian fields of a font table; reads past the end give 0, so a
// damaged table gives odd numbers, never a read outside it.
quint32 be(const QByteArray& t, int at, int bytes) {
    if (at < 0 || at + bytes > t.size()) return 0;
    quint32 v = 0;
    for (int i = 0; i < bytes; ++i) v = (v << 8) | quint8(t[at + i]);
    return v;
}
quint16 u16(const QByteArray& t, int at) { return quint16(be(t, at, 2)); }
qint16 s16(const QByteArray& t, int at) { return qint16(u16(t, at)); }
quint32 u32(const QByteArray& t, int at) { return be(t, at, 4); }

// The font's embedding permission (OS/2 fsType): a restricted licence
// without a wider bit beside it, or bitmaps only, allows no outlines.
bool embeddingForbidden(const QByteArray& os2) {
    if (os2.size() < 10) return false;
    const quint16 fsType = u16(os2, 8);
    const bool restricted = (fsType & 0x000f) == 0x0002;
    const bool bitmapOnly = fsType & 0x0200;
    return restricted || bitmapOnly;
}

// A name as a PDF name token without escapes: printable ASCII other than
// the delimiters.
QByteArray pdfNameChars(const QString& s) {
    QByteArray out;
    for (QChar c : s) {
        const ushort u = c.unicode();
        if (u > 32 && u < 127 && !QByteArrayView("()<>[]{}/%#").contains(char(u))) out.append(char(u));
    }
    return out;
}

// The font's PostScript name from its 'name' table (Windows Unicode or
// Macintosh Roman record), empty when it has none.
QString postScriptName(const QByteArray& name) {
    const int count = u16(name, 2), strings = u16(name, 4);
    for (int i = 0; i < count; ++i) {
        const int rec = 6 + 12 * i;
        const int platform = u16(name, rec), encoding = u16(name, rec + 2), id = u16(name, rec + 6);
        const int len = u16(name, rec + 8), off = strings + u16(name, rec + 10);
        if (id != 6 || off + len > name.size()) continue;
        if (platform == 3 && (encoding == 1 || encoding == 0)) {
            QString s;
            for (int k = 0; k + 1 < len; k += 2) s.append(QChar(u16(name, off + k)));
            return s;
        }
        if (platform == 1 && encoding == 0) return QString::fromLatin1(name.mid(off, len));
    }
    return {};
}

QByteArray hex16(quint32 v) { return QByteArray::number(v, 16).rightJustified(4, '0').toUpper(); }

QByteArray utf16Hex(const QString& s) {
    QByteArray out;
    for (QChar c : s) out += hex16(c.unicode());
    return out;
}

// A ToUnicode CMap: the text each code of `codeBytes` bytes stands for, so
// that copying or searching the page gives back what was drawn. `entries`
// are pairs of code and text, in the order of the codes. One entry per
// code, no ranges: some readers misread a range whose characters lie
// beyond Latin-1 (Latvian, Cyrillic).
template <class Entries>
QByteArray toUnicodeCMap(const Entries& entries, int codeBytes) {
    auto code = [codeBytes](quint32 c) {
        return QByteArray::number(c, 16).rightJustified(2 * codeBytes, '0').toUpper();
    };
    QByteArray out =
        "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
        "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
        "/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n"
        "1 begincodespacerange\n<" +
        QByteArray(2 * codeBytes, '0') + "> <" + QByteArray(2 * codeBytes, 'F') + ">\nendcodespacerange\n";
    // A CMap block holds at most 100 entries; several characters (a
    // ligature, a surrogate pair) at most the 256 UTF-16 units it allows.
    for (auto it = entries.begin(); it != entries.end();) {
        const int n = int(std::min<size_t>(100, size_t(std::distance(it, entries.end()))));
        out += QByteArray::number(n) + " beginbfchar\n";
        for (int k = 0; k < n; ++k, ++it) out += '<' + code(it->first) + "> <" + utf16Hex(it->second.left(256)) + ">\n";
        out += "endbfchar\n";
    }
    return out + "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
}

}  // namespace

struct EmbeddedFont::Data {
    QRawFont raw;
    bool valid = false;
    // Outlines as CFF (PostScript) charstrings rather than TrueType glyphs.
    bool cff = false;
    int unitsPerEm = 1000;
    int numGlyphs = 0;
    // Per glyph id: its advance in thousandths of the em, and whether a
    // document drew it (1) and with the characters it stands for (2).
    std::vector<int> widths;
    std::vector<quint8> used;
    std::map<quint32, QString> text;
    // Ids beyond the font's glyphs a document drew anyway: they show
    // nothing and take no room, and /W says so.
    std::set<quint32> beyond;
    QByteArray head, hhea, maxp, hmtx, os2, post, name;

    void readWidths();
    QByteArray subsetTag(const QByteArray& psName) const;
    QByteArray baseName() const;
    QByteArray fontFile() const;
    QByteArray widthArray(int dw) const;
    int defaultWidth() const;
    QByteArray descriptor(const QByteArray& base, int fontFile) const;
};

void EmbeddedFont::Data::readWidths() {
    widths.assign(size_t(numGlyphs), 0);
    const int longMetrics = std::min<int>(u16(hhea, 34), numGlyphs);
    int last = 0;
    for (int g = 0; g < numGlyphs; ++g) {
        if (g < longMetrics) last = u16(hmtx, 4 * g);
        // Rounded the way /W writes it: the writer places glyphs by these
        // very numbers, so a reader following /W puts them at the same place.
        widths[size_t(g)] = int(std::lround(last * 1000.0 / unitsPerEm));
    }
}

// Six capitals that differ between subsets of one font, the same for the
// same glyphs (a file printed twice is the same file).
QByteArray EmbeddedFont::Data::subsetTag(const QByteArray& psName) const {
    quint32 h = 2166136261u;
    auto mix = [&h](quint32 v) { h = (h ^ v) * 16777619u; };
    for (char c : psName) mix(quint8(c));
    for (int g = 0; g < numGlyphs; ++g)
        if (used[size_t(g)]) mix(quint32(g));
    QByteArray out;
    for (int i = 0; i < 6; ++i, h /= 26) out.append(char('A' + h % 26));
    return out;
}

QByteArray EmbeddedFont::Data::baseName() const {
    QByteArray ps = pdfNameChars(postScriptName(name));
    if (ps.isEmpty()) {
        ps = pdfNameChars(raw.familyName());
        const QByteArray style = pdfNameChars(raw.styleName());
        if (!style.isEmpty() && style != "Regular") ps += '-' + style;
    }
    if (ps.isEmpty()) ps = "Font";
    return subsetTag(ps) + '+' + ps;
}

namespace {

// The font's tables a subset is made of: what a PDF reader uses of an
// embedded font (no layout tables: the page places every glyph itself).
constexpr const char* kTrueTypeTables[] = {"OS/2", "cmap", "cvt ", "fpgm", "glyf", "head", "hhea",
                                           "hmtx", "loca", "maxp", "name", "post", "prep"};
constexpr const char* kCffTables[] = {"CFF ", "OS/2", "cmap", "head", "hhea", "hmtx", "maxp", "name", "post"};

hb_tag_t hbTag(const char* t) { return HB_TAG(t[0], t[1], t[2], t[3]); }

// Owners of what HarfBuzz hands out.
struct HbBlob {
    hb_blob_t* p;
    ~HbBlob() { hb_blob_destroy(p); }
};
struct HbFace {
    hb_face_t* p;
    ~HbFace() { hb_face_destroy(p); }
};
struct HbInput {
    hb_subset_input_t* p;
    ~HbInput() { hb_subset_input_destroy(p); }
};

}  // namespace

// The subset: the glyphs drawn (and .notdef, and what composite glyphs are
// built of) keep their outlines and their ids, so the page's codes stay
// the glyph ids; the others are left empty. A cmap of the characters drawn
// one glyph each goes with it, for readers that look for one. The font
// program is the subset as a TrueType file, or for CFF outlines the
// subset's CFF charstrings alone, whose glyphs the codes name directly.
// Empty when the font could not be subset.
QByteArray EmbeddedFont::Data::fontFile() const {
    HbFace builder{hb_face_builder_create()};
    auto addTables = [&](auto& tags) {
        for (const char* t : tags) {
            const QByteArray table = raw.fontTable(t);
            if (table.isEmpty()) continue;
            HbBlob blob{hb_blob_create(table.constData(), unsigned(table.size()), HB_MEMORY_MODE_DUPLICATE, nullptr,
                                       nullptr)};
            hb_face_builder_add_table(builder.p, hbTag(t), blob.p);
        }
    };
    if (cff)
        addTables(kCffTables);
    else
        addTables(kTrueTypeTables);
    HbBlob whole{hb_face_reference_blob(builder.p)};
    HbFace source{hb_face_create(whole.p, 0)};
    HbInput input{hb_subset_input_create_or_fail()};
    if (!input.p) return {};
    hb_set_t* glyphs = hb_subset_input_glyph_set(input.p);
    hb_set_add(glyphs, 0);
    for (int g = 0; g < numGlyphs; ++g)
        if (used[size_t(g)]) hb_set_add(glyphs, hb_codepoint_t(g));
    hb_set_t* unicodes = hb_subset_input_unicode_set(input.p);
    for (const auto& [gid, s] : text)
        if (s.size() == 1 && !s[0].isSurrogate()) hb_set_add(unicodes, s[0].unicode());
    hb_subset_input_set_flags(input.p, HB_SUBSET_FLAGS_RETAIN_GIDS | HB_SUBSET_FLAGS_NOTDEF_OUTLINE);
    HbFace subset{hb_subset_or_fail(source.p, input.p)};
    if (!subset.p) return {};
    HbBlob out{cff ? hb_face_reference_table(subset.p, hbTag("CFF ")) : hb_face_reference_blob(subset.p)};
    unsigned length = 0;
    const char* data = hb_blob_get_data(out.p, &length);
    return QByteArray(data, qsizetype(length));
}

// The width most glyphs drawn have: /DW, so /W lists only the others.
int EmbeddedFont::Data::defaultWidth() const {
    std::map<int, int> count;
    for (int g = 0; g < numGlyphs; ++g)
        if (used[size_t(g)]) ++count[widths[size_t(g)]];
    int dw = 1000, most = 0;
    for (const auto& [w, c] : count)
        if (c > most) dw = w, most = c;
    return dw;
}

QByteArray EmbeddedFont::Data::widthArray(int dw) const {
    QByteArray out = "[";
    int runStart = -1;
    QByteArray run;
    auto endRun = [&] {
        if (runStart >= 0) out += QByteArray::number(runStart) + " [" + run + "]\n";
        runStart = -1;
        run.clear();
    };
    for (int g = 0; g < numGlyphs; ++g) {
        const bool listed = used[size_t(g)] && widths[size_t(g)] != dw;
        if (!listed) {
            endRun();
            continue;
        }
        if (runStart < 0)
            runStart = g;
        else
            run += ' ';
        run += QByteArray::number(widths[size_t(g)]);
    }
    endRun();
    for (quint32 g : beyond) out += QByteArray::number(g) + ' ' + QByteArray::number(g) + " 0\n";
    return out + "]";
}

QByteArray EmbeddedFont::Data::descriptor(const QByteArray& base, int fontFile) const {
    auto em = [this](int units) { return QByteArray::number(std::lround(units * 1000.0 / unitsPerEm)); };
    const double italicAngle = qint32(u32(post, 4)) / 65536.0;
    const bool fixedPitch = u32(post, 12) != 0;
    const int familyClass = os2.size() >= 32 ? (s16(os2, 30) >> 8) : 0;
    const bool serif = familyClass >= 1 && familyClass <= 7;
    const bool italic = italicAngle != 0 || (u16(head, 44) & 0x2);
    // Symbolic: the glyphs are named by id, not by a standard Latin encoding.
    const int flags = (fixedPitch ? 1 : 0) | (serif ? 2 : 0) | 4 | (italic ? 64 : 0);
    int capHeight = os2.size() >= 90 && u16(os2, 0) >= 2 ? s16(os2, 88) : 0;
    if (capHeight <= 0 && raw.pixelSize() > 0)
        capHeight = int(std::lround(raw.capHeight() * unitsPerEm / raw.pixelSize()));
    // Stems are not in the font; its weight class gives the usual estimate.
    const int weight = os2.size() >= 6 ? u16(os2, 4) : 400;
    const int stemV = 50 + int(std::lround(std::pow(weight / 65.0, 2)));
    QByteArray d = "<< /Type /FontDescriptor /FontName /" + base + " /Flags " + QByteArray::number(flags);
    d += " /FontBBox [" + em(s16(head, 36)) + ' ' + em(s16(head, 38)) + ' ' + em(s16(head, 40)) + ' ' +
         em(s16(head, 42)) + ']';
    d += " /ItalicAngle " + QByteArray::number(italicAngle, 'g', 4);
    d += " /Ascent " + em(s16(hhea, 4)) + " /Descent " + em(s16(hhea, 6));
    d += " /CapHeight " + em(capHeight) + " /StemV " + QByteArray::number(stemV);
    if (fontFile) d += (cff ? " /FontFile3 " : " /FontFile2 ") + QByteArray::number(fontFile) + " 0 R";
    return d + " >>";
}

EmbeddedFont::EmbeddedFont(const QRawFont& font) : d_(std::make_unique<Data>()) {
    Data& d = *d_;
    d.raw = font;
    if (!font.isValid()) return;
    d.head = font.fontTable("head");
    d.hhea = font.fontTable("hhea");
    d.maxp = font.fontTable("maxp");
    d.hmtx = font.fontTable("hmtx");
    d.os2 = font.fontTable("OS/2");
    d.post = font.fontTable("post");
    d.name = font.fontTable("name");
    if (d.head.size() < 54 || d.hhea.size() < 36 || d.maxp.size() < 6 || d.hmtx.isEmpty()) return;
    d.unitsPerEm = u16(d.head, 18);
    d.numGlyphs = u16(d.maxp, 4);
    if (d.unitsPerEm < 16 || d.numGlyphs == 0) return;
    d.used.assign(size_t(d.numGlyphs), 0);
    d.readWidths();
    // Outlines as TrueType glyphs or as CFF charstrings, and only where the
    // licence allows embedding them; the subsetter must take the font.
    const bool trueType = !font.fontTable("glyf").isEmpty() && !font.fontTable("loca").isEmpty();
    d.cff = !trueType && !font.fontTable("CFF ").isEmpty();
    d.valid = (trueType || d.cff) && !embeddingForbidden(d.os2) && !d.fontFile().isEmpty();
}

EmbeddedFont::~EmbeddedFont() = default;

bool EmbeddedFont::licenceAllows(const QRawFont& font) { return !embeddingForbidden(font.fontTable("OS/2")); }

bool EmbeddedFont::isValid() const { return d_->valid; }

void EmbeddedFont::use(quint32 gid, QStringView text) {
    Data& d = *d_;
    if (gid >= quint32(d.numGlyphs)) {
        d.beyond.insert(gid);
        return;
    }
    quint8& u = d.used[gid];
    if (u == 2 || (u == 1 && text.isEmpty())) return;
    u = text.isEmpty() ? 1 : 2;
    if (!text.isEmpty()) d.text[gid] = text.toString();
}

bool EmbeddedFont::hasText(quint32 gid) const {
    const Data& d = *d_;
    return gid >= quint32(d.numGlyphs) ? d.beyond.count(gid) != 0 : d.used[gid] == 2;
}

int EmbeddedFont::width(quint32 gid) const { return gid < d_->widths.size() ? d_->widths[gid] : 0; }

void EmbeddedFont::write(ObjectSink& sink, int type0) const {
    const Data& d = *d_;
    const QByteArray base = d.baseName();
    const QByteArray program = d.fontFile();
    const int cidFont = sink.newObject(), desc = sink.newObject(), cmap = sink.newObject();
    const int file = program.isEmpty() ? 0 : sink.newObject();
    const QByteArray ref = " 0 R";
    sink.writeObject(type0, "<< /Type /Font /Subtype /Type0 /BaseFont /" + base +
                                " /Encoding /Identity-H /DescendantFonts [" + QByteArray::number(cidFont) + ref +
                                "] /ToUnicode " + QByteArray::number(cmap) + ref + " >>");
    const int dw = d.defaultWidth();
    sink.writeObject(cidFont, "<< /Type /Font /Subtype " + QByteArray(d.cff ? "/CIDFontType0" : "/CIDFontType2") +
                                  " /BaseFont /" + base +
                                  " /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >>"
                                  " /FontDescriptor " +
                                  QByteArray::number(desc) + ref + " /DW " + QByteArray::number(dw) + " /W " +
                                  d.widthArray(dw) + (d.cff ? " >>" : " /CIDToGIDMap /Identity >>"));
    sink.writeObject(desc, d.descriptor(base, file));
    if (file) {
        sink.writeStream(file,
                         d.cff ? QByteArray("/Subtype /CIDFontType0C")
                               : "/Length1 " + QByteArray::number(program.size()),
                         program, true);
    }
    sink.writeStream(cmap, QByteArray(), toUnicodeCMap(d.text, 2), true);
}

// ---- fonts as glyph drawings --------------------------------------------------

struct OutlineFont::Data {
    // The font at 1000 pixels to the em: outlines and advances come out in
    // the units of the glyphs' drawings.
    QRawFont em;
    struct Glyph {
        quint32 gid;
        int width;
        QString text;
    };
    std::vector<std::vector<Glyph>> banks;
    std::unordered_map<quint32, std::pair<int, int>> codes;
};

OutlineFont::OutlineFont(const QRawFont& font) : d_(std::make_unique<Data>()) {
    d_->em = font;
    d_->em.setPixelSize(1000);
}

OutlineFont::~OutlineFont() = default;

std::pair<int, int> OutlineFont::code(quint32 gid, const std::function<QString()>& text) {
    Data& d = *d_;
    auto it = d.codes.find(gid);
    if (it != d.codes.end()) return it->second;
    if (d.banks.empty() || d.banks.back().size() == 256) d.banks.emplace_back();
    const QList<QPointF> advance = d.em.advancesForGlyphIndexes(QList<quint32>{gid});
    const int w = int(std::lround(advance.isEmpty() ? 0 : advance[0].x()));
    d.banks.back().push_back({gid, w, text ? text() : QString()});
    return d.codes.emplace(gid, std::make_pair(int(d.banks.size()) - 1, int(d.banks.back().size()) - 1)).first->second;
}

int OutlineFont::width(quint32 gid) const {
    auto it = d_->codes.find(gid);
    return it == d_->codes.end() ? 0 : d_->banks[size_t(it->second.first)][size_t(it->second.second)].width;
}

void OutlineFont::write(ObjectSink& sink, int bank, int obj) const {
    const Data& d = *d_;
    const std::vector<Data::Glyph>& glyphs = d.banks[size_t(bank)];
    auto n = [](double v) { return QByteArray::number(std::lround(v * 10) / 10.0, 'g', 10); };
    QByteArray procs, names, widths;
    QRectF all;
    const int cmap = sink.newObject();
    for (size_t c = 0; c < glyphs.size(); ++c) {
        // The outline with y upward, filled by the non-zero rule as fonts are.
        const QPainterPath path = d.em.pathForGlyph(glyphs[c].gid);
        const QRectF box = path.boundingRect();
        all = all.united(QRectF(box.left(), -box.bottom(), box.width(), box.height()));
        QByteArray ops = QByteArray::number(glyphs[c].width) + " 0 " + n(box.left()) + ' ' + n(-box.bottom()) + ' ' +
                         n(box.right()) + ' ' + n(-box.top()) + " d1\n";
        for (int i = 0; i < path.elementCount(); ++i) {
            const QPainterPath::Element& e = path.elementAt(i);
            if (e.type == QPainterPath::MoveToElement) {
                ops += n(e.x) + ' ' + n(-e.y) + " m\n";
            } else if (e.type == QPainterPath::LineToElement) {
                ops += n(e.x) + ' ' + n(-e.y) + " l\n";
            } else if (e.type == QPainterPath::CurveToElement && i + 2 < path.elementCount()) {
                const QPainterPath::Element &c2 = path.elementAt(i + 1), &to = path.elementAt(i + 2);
                ops += n(e.x) + ' ' + n(-e.y) + ' ' + n(c2.x) + ' ' + n(-c2.y) + ' ' + n(to.x) + ' ' + n(-to.y) + " c\n";
                i += 2;
            }
        }
        if (path.elementCount()) ops += "f\n";
        const int proc = sink.newObject();
        sink.writeStream(proc, QByteArray(), ops, true);
        const QByteArray name = "/g" + QByteArray::number(qulonglong(c));
        procs += name + ' ' + QByteArray::number(proc) + " 0 R ";
        names += name + ' ';
        widths += QByteArray::number(glyphs[c].width) + ' ';
    }
    sink.writeObject(obj, "<< /Type /Font /Subtype /Type3 /FontBBox [" + n(all.left()) + ' ' + n(all.top()) + ' ' +
                              n(all.right()) + ' ' + n(all.bottom()) +
                              "] /FontMatrix [0.001 0 0 0.001 0 0] /CharProcs << " + procs +
                              ">> /Encoding << /Type /Encoding /Differences [0 " + names + "] >> /FirstChar 0 /LastChar " +
                              QByteArray::number(qulonglong(glyphs.size() - 1)) + " /Widths [" + widths +
                              "] /Resources << >> /ToUnicode " + QByteArray::number(cmap) + " 0 R >>");
    std::vector<std::pair<quint32, QString>> texts;
    for (size_t c = 0; c < glyphs.size(); ++c)
        if (!glyphs[c].text.isEmpty()) texts.emplace_back(quint32(c), glyphs[c].text);
    sink.writeStream(cmap, QByteArray(), toUnicodeCMap(texts, 1), true);
}

}  // namespace rt::ui::pdf
