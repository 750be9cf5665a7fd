#include "runtime/ui/pdffont_p.h"

#include <QString>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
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

void put16(QByteArray& out, quint32 v) {
    out.append(char((v >> 8) & 0xff));
    out.append(char(v & 0xff));
}
void put32(QByteArray& out, quint32 v) {
    put16(out, v >> 16);
    put16(out, v & 0xffff);
}
void set16(QByteArray& t, int at, quint32 v) {
    t[at] = char((v >> 8) & 0xff);
    t[at + 1] = char(v & 0xff);
}
void set32(QByteArray& t, int at, quint32 v) {
    set16(t, at, v >> 16);
    set16(t, at + 2, v & 0xffff);
}

// The sum of a table's 32-bit words, the last one padded with zeros.
quint32 tableChecksum(const QByteArray& t) {
    quint32 sum = 0;
    const int whole = t.size() & ~3;
    for (int i = 0; i < whole; i += 4) sum += u32(t, i);
    if (whole < t.size()) sum += u32(t.mid(whole) + QByteArray(4 - (t.size() - whole), '\0'), 0);
    return sum;
}

QByteArray tag(const char (&name)[5]) { return QByteArray(name, 4); }

// The binary search fields of a font's table directory and of a cmap:
// the largest power of two not above `n`, and its exponent.
std::pair<int, int> searchRange(int n) {
    int range = 1, selector = 0;
    while (range * 2 <= n) range *= 2, ++selector;
    return {range, selector};
}

// Flags of a composite glyph's component records.
enum : quint16 {
    kArgsAreWords = 0x0001,
    kHaveScale = 0x0008,
    kMoreComponents = 0x0020,
    kHaveXYScale = 0x0040,
    kHaveTwoByTwo = 0x0080,
};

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

}  // namespace

struct EmbeddedFont::Data {
    QRawFont raw;
    bool valid = false;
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
    QByteArray head, hhea, maxp, loca, glyf, hmtx, os2, post, name;

    void readWidths();
    // Byte range of a glyph's outline in 'glyf' (empty: none).
    std::pair<int, int> glyphRange(quint32 gid) const;
    std::vector<bool> keptGlyphs() const;
    QByteArray subsetTag(const QByteArray& psName) const;
    QByteArray baseName() const;
    QByteArray fontFile() const;
    QByteArray cmapTable() const;
    QByteArray widthArray(int dw) const;
    int defaultWidth() const;
    QByteArray toUnicode() const;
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

std::pair<int, int> EmbeddedFont::Data::glyphRange(quint32 gid) const {
    if (gid >= quint32(numGlyphs)) return {0, 0};
    const bool longLoca = s16(head, 50) == 1;
    const int from = longLoca ? int(u32(loca, 4 * int(gid))) : 2 * u16(loca, 2 * int(gid));
    const int to = longLoca ? int(u32(loca, 4 * int(gid) + 4)) : 2 * u16(loca, 2 * int(gid) + 2);
    if (from < 0 || to <= from || to > glyf.size()) return {0, 0};
    return {from, to};
}

// The glyphs the subset keeps: .notdef, those drawn, and the components
// of composite ones, however deep.
std::vector<bool> EmbeddedFont::Data::keptGlyphs() const {
    std::vector<bool> keep(size_t(numGlyphs), false);
    std::vector<quint32> todo;
    for (int g = 0; g < numGlyphs; ++g)
        if (g == 0 || used[size_t(g)]) todo.push_back(quint32(g));
    while (!todo.empty()) {
        const quint32 g = todo.back();
        todo.pop_back();
        if (g >= quint32(numGlyphs) || keep[g]) continue;
        keep[g] = true;
        const auto [from, to] = glyphRange(g);
        if (to - from < 10 || s16(glyf, from) >= 0) continue;
        int at = from + 10;
        quint16 flags = kMoreComponents;
        while ((flags & kMoreComponents) && at + 4 <= to) {
            flags = u16(glyf, at);
            todo.push_back(u16(glyf, at + 2));
            at += 4 + ((flags & kArgsAreWords) ? 4 : 2);
            if (flags & kHaveScale)
                at += 2;
            else if (flags & kHaveXYScale)
                at += 4;
            else if (flags & kHaveTwoByTwo)
                at += 8;
        }
    }
    return keep;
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

// A Windows Unicode cmap of the characters drawn as one glyph each, for
// readers that look for one in an embedded font.
QByteArray EmbeddedFont::Data::cmapTable() const {
    std::map<quint16, quint16> codes;
    for (const auto& [gid, s] : text)
        if (s.size() == 1 && !s[0].isSurrogate() && s[0].unicode() != 0xffff)
            codes.emplace(s[0].unicode(), quint16(gid));
    const int segments = int(codes.size()) + 1;
    const auto [range, selector] = searchRange(segments);
    QByteArray t;
    put16(t, 0);  // version
    put16(t, 1);  // one encoding record
    put16(t, 3), put16(t, 1), put32(t, 12);
    put16(t, 4);  // format
    put16(t, 16 + 8 * segments);
    put16(t, 0);
    put16(t, 2 * segments), put16(t, 2 * range), put16(t, selector), put16(t, 2 * (segments - range));
    for (const auto& c : codes) put16(t, c.first);
    put16(t, 0xffff);
    put16(t, 0);  // reserved pad
    for (const auto& c : codes) put16(t, c.first);
    put16(t, 0xffff);
    for (const auto& c : codes) put16(t, quint16(c.second - c.first));
    put16(t, 1);
    for (int i = 0; i < segments; ++i) put16(t, 0);
    return t;
}

// The TrueType subset: the font's own tables with glyph ids kept, the
// outlines of glyphs nobody drew left out, and the checksums readers check.
QByteArray EmbeddedFont::Data::fontFile() const {
    const std::vector<bool> keep = keptGlyphs();
    QByteArray newGlyf, newLoca, newHmtx = hmtx;
    std::vector<quint32> offsets;
    offsets.reserve(size_t(numGlyphs) + 1);
    const int longMetrics = std::min<int>(u16(hhea, 34), numGlyphs);
    for (int g = 0; g < numGlyphs; ++g) {
        offsets.push_back(quint32(newGlyf.size()));
        if (keep[size_t(g)]) {
            const auto [from, to] = glyphRange(quint32(g));
            newGlyf.append(glyf.constData() + from, to - from);
            while (newGlyf.size() % 4) newGlyf.append('\0');
        } else {
            // Metrics of glyphs left out compress to nothing; /W gives the
            // widths readers use.
            const int at = g < longMetrics ? 4 * g : 4 * longMetrics + 2 * (g - longMetrics);
            const int bytes = g < longMetrics ? 4 : 2;
            if (at + bytes <= newHmtx.size()) std::fill_n(newHmtx.data() + at, bytes, '\0');
        }
    }
    offsets.push_back(quint32(newGlyf.size()));
    const bool shortLoca = newGlyf.size() / 2 <= 0xffff;
    for (quint32 o : offsets) shortLoca ? put16(newLoca, o / 2) : put32(newLoca, o);
    if (newGlyf.isEmpty()) newGlyf = QByteArray(4, '\0');  // some readers refuse an empty table

    QByteArray newHead = head;
    set32(newHead, 8, 0);
    set16(newHead, 50, shortLoca ? 0 : 1);
    QByteArray newPost;
    if (post.size() >= 32) {
        // Version 3: no glyph names, which can be most of the table.
        newPost = post.left(32);
        set32(newPost, 0, 0x00030000);
    }

    std::vector<std::pair<QByteArray, QByteArray>> tables = {{tag("OS/2"), os2},
                                                             {tag("cmap"), cmapTable()},
                                                             {tag("cvt "), raw.fontTable("cvt ")},
                                                             {tag("fpgm"), raw.fontTable("fpgm")},
                                                             {tag("glyf"), newGlyf},
                                                             {tag("head"), newHead},
                                                             {tag("hhea"), hhea},
                                                             {tag("hmtx"), newHmtx},
                                                             {tag("loca"), newLoca},
                                                             {tag("maxp"), maxp},
                                                             {tag("name"), name},
                                                             {tag("post"), newPost},
                                                             {tag("prep"), raw.fontTable("prep")}};
    tables.erase(std::remove_if(tables.begin(), tables.end(), [](const auto& t) { return t.second.isEmpty(); }),
                 tables.end());
    std::sort(tables.begin(), tables.end());

    const int n = int(tables.size());
    const auto [range, selector] = searchRange(n);
    QByteArray out;
    put32(out, 0x00010000);
    put16(out, quint32(n)), put16(out, 16 * range), put16(out, selector), put16(out, 16 * (n - range));
    int at = 12 + 16 * n, headAt = -1;
    for (const auto& [t, data] : tables) {
        out += t;
        put32(out, tableChecksum(data));
        put32(out, quint32(at));
        put32(out, quint32(data.size()));
        if (t == "head") headAt = at;
        at += (data.size() + 3) & ~3;
    }
    for (const auto& t : tables) {
        out += t.second;
        while (out.size() % 4) out.append('\0');
    }
    if (headAt >= 0) set32(out, headAt + 8, 0xb1b0afbau - tableChecksum(out));
    return out;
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

// The text each glyph stands for, so that copying or searching the page
// gives back what was drawn. One entry per glyph, no ranges: some readers
// misread a range whose characters lie beyond Latin-1 (Latvian, Cyrillic).
QByteArray EmbeddedFont::Data::toUnicode() const {
    QByteArray out =
        "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
        "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
        "/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n"
        "1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n";
    // A CMap block holds at most 100 entries; several characters (a
    // ligature, a surrogate pair) at most the 256 UTF-16 units it allows.
    for (auto it = text.begin(); it != text.end();) {
        const int n = int(std::min<size_t>(100, size_t(std::distance(it, text.end()))));
        out += QByteArray::number(n) + " beginbfchar\n";
        for (int k = 0; k < n; ++k, ++it)
            out += '<' + hex16(it->first) + "> <" + utf16Hex(it->second.left(256)) + ">\n";
        out += "endbfchar\n";
    }
    return out + "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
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
    d += " /FontFile2 " + QByteArray::number(fontFile) + " 0 R >>";
    return d;
}

EmbeddedFont::EmbeddedFont(const QRawFont& font) : d_(std::make_unique<Data>()) {
    Data& d = *d_;
    d.raw = font;
    if (!font.isValid()) return;
    d.head = font.fontTable("head");
    d.hhea = font.fontTable("hhea");
    d.maxp = font.fontTable("maxp");
    d.loca = font.fontTable("loca");
    d.glyf = font.fontTable("glyf");
    d.hmtx = font.fontTable("hmtx");
    d.os2 = font.fontTable("OS/2");
    d.post = font.fontTable("post");
    d.name = font.fontTable("name");
    if (d.head.size() < 54 || d.hhea.size() < 36 || d.maxp.size() < 6) return;
    d.unitsPerEm = u16(d.head, 18);
    d.numGlyphs = u16(d.maxp, 4);
    if (d.unitsPerEm < 16 || d.numGlyphs == 0) return;
    d.used.assign(size_t(d.numGlyphs), 0);
    d.readWidths();
    // Outlines as TrueType glyphs only (fonts of CFF outlines are drawn
    // another way), and only where the licence allows embedding them.
    const int locaEntry = s16(d.head, 50) == 1 ? 4 : 2;
    d.valid = !d.glyf.isEmpty() && d.loca.size() >= locaEntry * (d.numGlyphs + 1) && !d.hmtx.isEmpty() &&
              !embeddingForbidden(d.os2);
}

EmbeddedFont::~EmbeddedFont() = default;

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
    const int cidFont = sink.newObject(), desc = sink.newObject(), file = sink.newObject(), cmap = sink.newObject();
    const QByteArray ref = " 0 R";
    sink.writeObject(type0, "<< /Type /Font /Subtype /Type0 /BaseFont /" + base +
                                " /Encoding /Identity-H /DescendantFonts [" + QByteArray::number(cidFont) + ref +
                                "] /ToUnicode " + QByteArray::number(cmap) + ref + " >>");
    const int dw = d.defaultWidth();
    sink.writeObject(cidFont, "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /" + base +
                                  " /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >>"
                                  " /FontDescriptor " +
                                  QByteArray::number(desc) + ref + " /DW " + QByteArray::number(dw) + " /W " +
                                  d.widthArray(dw) + " /CIDToGIDMap /Identity >>");
    sink.writeObject(desc, d.descriptor(base, file));
    const QByteArray program = d.fontFile();
    sink.writeStream(file, "/Length1 " + QByteArray::number(program.size()), program, true);
    sink.writeStream(cmap, QByteArray(), d.toUnicode(), true);
}

}  // namespace rt::ui::pdf
