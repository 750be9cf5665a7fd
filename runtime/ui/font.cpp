#include "runtime/ui/font.h"

#include <QFont>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "runtime/core/text.h"
#include "runtime/ui/codepage.h"
#include "runtime/ui/font_p.h"
#include "runtime/ui/qt_p.h"

namespace rt::ui {

namespace {

bool endsWithWord(std::string& s, std::string_view word) {
    if (s.size() < word.size() + 1) return false;
    std::string_view tail(s.data() + s.size() - word.size(), word.size());
    if (!rt::iequals(tail, word) || s[s.size() - word.size() - 1] != ' ') return false;
    s.resize(s.size() - word.size() - 1);
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return true;
}

}  // namespace

std::string pointSizeText(double size) {
    char buf[32];
    if (size == std::floor(size)) std::snprintf(buf, sizeof buf, "%d", int(size));
    else if (auto r = std::to_chars(buf, buf + sizeof buf - 1, size, std::chars_format::general, 6); r.ec == std::errc())
        *r.ptr = 0;  // as %g writes it, with a full stop whatever the locale
    return buf;
}

FontSpec FontSpec::parse(std::string_view compound) {
    FontSpec f;
    std::string s(compound);
    while (!s.empty() && s.front() == ' ') s.erase(s.begin());
    while (!s.empty() && s.back() == ' ') s.pop_back();
    // Size: digits (and a decimal part) up to the full stop that precedes the face.
    size_t i = 0;
    while (i < s.size() && (std::isdigit((unsigned char)s[i]))) ++i;
    if (i > 0 && i < s.size() && s[i] == '.') {
        size_t j = i + 1;
        size_t k = j;
        while (k < s.size() && std::isdigit((unsigned char)s[k])) ++k;
        // "8.5.Arial": a decimal size is followed by a second full stop.
        if (k > j && k < s.size() && s[k] == '.') {
            f.pointSize = rt::decimalValue(std::string_view(s).substr(0, k));
            s = s.substr(k + 1);
        } else {
            f.pointSize = rt::decimalValue(std::string_view(s).substr(0, i));
            s = s.substr(i + 1);
        }
    }
    // Suffixes may come in any order after the face.
    for (bool again = true; again;) {
        again = false;
        if (endsWithWord(s, "Baltic")) { f.charset = kCharsetBaltic; again = true; }
        else if (endsWithWord(s, "Cyr")) { f.charset = kCharsetCyrillic; again = true; }
        else if (endsWithWord(s, "Italic")) { f.italic = true; again = true; }
        else if (endsWithWord(s, "Bold")) { f.bold = true; again = true; }
    }
    f.face = s;
    return f;
}

std::string FontSpec::compoundName() const {
    std::string s;
    if (pointSize > 0) s = pointSizeText(pointSize) + ".";
    s += face;
    if (bold) s += " Bold";
    if (italic) s += " Italic";
    if (charset == kCharsetBaltic) s += " Baltic";
    else if (charset == kCharsetCyrillic) s += " Cyr";
    return s;
}

int FontSpec::codePage() const { return codePageOfCharset(charset); }

QFont qfontFor(const FontSpec& spec) {
    ensureApp();
    // A report or a printed table asks for the same few fonts for every cell:
    // the same QFont object keeps the face Qt found for it and its measures,
    // where a new one would look them up again.
    struct Made {
        std::string face;
        double size;
        bool bold, italic;
        QFont font;
    };
    // Never destroyed: fonts must not outlive the application object.
    static auto& made = *new std::vector<Made>;
    for (auto& m : made)
        if (m.size == spec.pointSize && m.bold == spec.bold && m.italic == spec.italic && m.face == spec.face) return m.font;
    QFont f(QString::fromStdString(spec.face.empty() ? std::string("Arial") : spec.face));
    f.setPointSizeF(spec.pointSize > 0 ? spec.pointSize : 9.0);
    f.setBold(spec.bold);
    f.setItalic(spec.italic);
    // Text of the 8-bit code pages needs no shaping: what is drawn is the
    // letters of the text, never a ligature the face offers for some of
    // them ("Nr." as one sign), on the screen as on paper.
    f.setStyleStrategy(QFont::StyleStrategy(QFont::PreferMatch | QFont::PreferNoShaping));
    if (made.size() >= 32) made.erase(made.begin());
    made.push_back({spec.face, spec.pointSize, spec.bold, spec.italic, f});
    return f;
}

void installFontSubstitutes() {
    // Metric-compatible faces keep layouts and page breaks as designed; fontconfig
    // would usually find them, the table makes it independent of its configuration.
    QFont::insertSubstitution("Arial", "Liberation Sans");
    QFont::insertSubstitution("Helvetica", "Liberation Sans");
    QFont::insertSubstitution("MS Sans Serif", "Liberation Sans");
    QFont::insertSubstitution("Times New Roman", "Liberation Serif");
    QFont::insertSubstitution("Times", "Liberation Serif");
    QFont::insertSubstitution("Courier New", "Liberation Mono");
    QFont::insertSubstitution("Courier", "Liberation Mono");
}

int Font::textWidth(std::string_view text8) const {
    QFontMetricsF m(qfontFor(spec));
    return int(std::lround(m.horizontalAdvance(toQ(text8, spec.codePage()))));
}
int Font::ascent() const { return int(std::lround(QFontMetricsF(qfontFor(spec)).ascent())); }
int Font::descent() const { return int(std::lround(QFontMetricsF(qfontFor(spec)).descent())); }

int Font::charWidth() const { return QFontMetrics(qfontFor(spec)).averageCharWidth(); }

FontSpec desktopFontSpec(int codePage) {
    ensureApp();
    QFont f = QGuiApplication::font();
    FontSpec s;
    s.pointSize = f.pointSizeF() > 0 ? f.pointSizeF() : 9;
    s.face = f.family().toStdString();
    s.bold = f.bold();
    s.italic = f.italic();
    if (codePage != 0 && codePage != defaultCodePage())
        s.charset = codePage == 1251 ? kCharsetCyrillic : codePage == 1257 ? kCharsetBaltic : 0;
    return s;
}

Font* fontOf(const rt::Value& v) { return v.isObject() ? dynamic_cast<Font*>(v.obj()) : nullptr; }

rt::Ref<Font> Font::make(std::string_view compound) {
    auto o = classDesc()->instantiate();
    auto* f = static_cast<Font*>(o.get());
    f->spec = FontSpec::parse(compound);
    f->created = true;
    return rt::Ref<Font>(f);
}

rt::ClassDesc* Font::classDesc() {
    static rt::ClassDesc* cls = [] {
        auto* c = rt::defineClass("XbpFont");
        rt::setNativeFactory<Font>(c);
        auto self = [](rt::Object& o) -> Font& { return static_cast<Font&>(o); };
        c->addAccessor("compoundName", [self](rt::Object& o) { return rt::Value(self(o).spec.compoundName()); },
                       [self](rt::Object& o, const rt::Value& v) { if (v.isStr()) self(o).spec = FontSpec::parse(v.sv()); });
        c->addAccessor("familyName", [self](rt::Object& o) { return rt::Value(self(o).spec.face); },
                       [self](rt::Object& o, const rt::Value& v) { if (v.isStr()) self(o).spec.face = v.str(); });
        c->addAccessor("nominalPointSize", [self](rt::Object& o) { return rt::Value(self(o).spec.pointSize); },
                       [self](rt::Object& o, const rt::Value& v) { if (v.isNum()) self(o).spec.pointSize = v.n(); });
        c->addAccessor("bold", [self](rt::Object& o) { return rt::Value(self(o).spec.bold); },
                       [self](rt::Object& o, const rt::Value& v) { if (v.isLog()) self(o).spec.bold = v.b(); });
        c->addAccessor("italic", [self](rt::Object& o) { return rt::Value(self(o).spec.italic); },
                       [self](rt::Object& o, const rt::Value& v) { if (v.isLog()) self(o).spec.italic = v.b(); });
        c->addAccessor("codePage", [self](rt::Object& o) { return rt::Value(self(o).spec.charset); },
                       [self](rt::Object& o, const rt::Value& v) { if (v.isNum()) self(o).spec.charset = int(v.asInt()); });
        c->addAccessor("height", [self](rt::Object& o) { return rt::Value(self(o).height()); });
        c->addAccessor("width", [self](rt::Object& o) { return rt::Value(self(o).textWidth("W")); });
        c->addMethod("init", [](rt::Object& o, rt::Args&) { return o.self(); });
        c->addMethod("create", [self](rt::Object& o, rt::Args& a) {
            if (a[0].isStr()) self(o).spec = FontSpec::parse(a[0].sv());
            self(o).created = true;
            return o.self();
        });
        c->addMethod("configure", [self](rt::Object& o, rt::Args& a) {
            if (a[0].isStr()) self(o).spec = FontSpec::parse(a[0].sv());
            return o.self();
        });
        c->addMethod("destroy", [self](rt::Object& o, rt::Args&) { self(o).created = false; return o.self(); });
        return c;
    }();
    return cls;
}

}  // namespace rt::ui
