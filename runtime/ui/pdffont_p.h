#pragma once
// A font as the printer's PDF writer embeds it: the glyphs a document used,
// their widths and the text they stand for, written when the document ends
// as a composite font whose codes are the glyph ids (two bytes each), its
// program a subset of the font that keeps the glyph ids.
#include <QByteArray>
#include <QRawFont>
#include <QStringView>

#include <functional>
#include <memory>
#include <utility>

namespace rt::ui::pdf {

// Where a font's objects go. The writer hands out the object numbers and
// writes each object at its place in the file.
class ObjectSink {
public:
    virtual ~ObjectSink() = default;
    // Reserves the next object number.
    virtual int newObject() = 0;
    // Writes object `num` with `body` between "n 0 obj" and "endobj".
    virtual void writeObject(int num, const QByteArray& body) = 0;
    // Writes object `num` as a stream: `dictEntries` are the dictionary's
    // entries other than /Length and /Filter, which the sink adds (it
    // compresses the data when `compress` is set).
    virtual void writeStream(int num, const QByteArray& dictEntries, const QByteArray& data, bool compress) = 0;
};

class EmbeddedFont {
public:
    explicit EmbeddedFont(const QRawFont& font);
    ~EmbeddedFont();
    EmbeddedFont(const EmbeddedFont&) = delete;
    EmbeddedFont& operator=(const EmbeddedFont&) = delete;

    // False when the font's outlines cannot be embedded; the writer then
    // draws that text another way. Embedded are TrueType ('glyf') and CFF
    // ('CFF ') outlines as subsets; not valid are fonts without such tables
    // (Type 1 fonts, variable CFF2 ones) and fonts whose licence (OS/2
    // fsType) allows no embedding (restricted, with no wider right beside
    // it) or bitmaps only.
    bool isValid() const;
    // The glyph `gid` was drawn for `text`, the characters it stands for
    // (empty when it stands for none): text extraction gives them back.
    // The first text a glyph is drawn for is the one it keeps. Cheap once
    // a glyph is known: called for every glyph drawn.
    void use(quint32 gid, QStringView text);
    // Whether `use` already has the characters `gid` stands for (or the
    // glyph is beyond the font's): the writer need not make them again.
    bool hasText(quint32 gid) const;
    // The glyph's advance in thousandths of the em, as the font's /W array
    // gives it; the writer places glyphs that follow their advances with
    // no position of their own. /W lists the glyphs use() was told of; an
    // id beyond the font's glyphs is 0 wide (it shows nothing).
    int width(quint32 gid) const;
    // Writes the font's objects once the document ends; `type0` was
    // reserved by the writer and is the object its pages' /Font names.
    void write(ObjectSink& sink, int type0) const;

    // Whether the font's licence (OS/2 fsType) lets its glyphs go into a
    // file; a font without that table (a Type 1 face) sets no limit.
    static bool licenceAllows(const QRawFont& font);

private:
    struct Data;
    std::unique_ptr<Data> d_;
};

// A font whose program cannot go into the file though its glyphs may (a
// Type 1 face): each glyph drawn becomes a drawing of its outline in a
// Type 3 font, once however often it is drawn, 256 glyphs to a font object
// (a "bank"), with the text each stands for.
class OutlineFont {
public:
    explicit OutlineFont(const QRawFont& font);
    ~OutlineFont();
    OutlineFont(const OutlineFont&) = delete;
    OutlineFont& operator=(const OutlineFont&) = delete;

    // The bank and the code in it of glyph `gid`; `text` is asked the first
    // time a glyph is met (the characters it stands for; may be empty).
    std::pair<int, int> code(quint32 gid, const std::function<QString()>& text);
    // The glyph's advance in thousandths of the em (a glyph coded).
    int width(quint32 gid) const;
    // Writes bank `bank` as object `obj` once the document ends.
    void write(ObjectSink& sink, int bank, int obj) const;

private:
    struct Data;
    std::unique_ptr<Data> d_;
};

}  // namespace rt::ui::pdf
