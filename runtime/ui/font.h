#pragma once
// Fonts by compound name: "size.Face[ Bold][ Italic][ Baltic| Cyr]", for
// example "8.Arial", "10.Times New Roman Bold Cyr". The face may hold blanks.

#include <string>
#include <string_view>

#include "runtime/core/object.h"

namespace rt::ui {

struct FontSpec {
    double pointSize = 0;   // 0: not given
    std::string face;       // "Arial"
    bool bold = false;
    bool italic = false;
    int charset = 0;        // 0, 186 (" Baltic") or 204 (" Cyr")

    // Parses a compound name; an empty or size-less name gives pointSize 0.
    static FontSpec parse(std::string_view compound);
    std::string compoundName() const;  // canonical form of the same name
    int codePage() const;              // 1257, 1251 or the default code page
    bool operator==(const FontSpec&) const = default;
};

// Point size text as the compound name writes it: "8", "8.5".
std::string pointSizeText(double size);

// The font object of the window parts and presentation spaces (class "XbpFont").
class Font : public rt::Object {
public:
    explicit Font(rt::ClassDesc* cls) : rt::Object(cls) {}
    static rt::ClassDesc* classDesc();
    static rt::Ref<Font> make(std::string_view compound);

    FontSpec spec;
    bool created = false;

    // Text measuring in this font, in pixels at the screen resolution.
    int textWidth(std::string_view text8) const;
    int ascent() const;
    int descent() const;
    int height() const { return ascent() + descent(); }
    // The font's average character width (its "width").
    int charWidth() const;
};

// The desktop's current font: the font window parts draw in when they have
// none of their own (menus, captions). Given a code page, the same font
// reading its text in that code page (a menu's captions in the code page of
// the menu's texts).
FontSpec desktopFontSpec(int codePage = 0);

// The Font object held in a value, or null.
Font* fontOf(const rt::Value& v);

}  // namespace rt::ui
