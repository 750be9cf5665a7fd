/*
 * Measures and draws the items of an owner-drawn drop-down menu, and the items of a menu bar.
 * imInit resets the members and passes its arguments on to the runtime menu. imCreate measures the
 * desktop font and, when a side-bar text is set, a bold italic bar font and a starting item width,
 * then creates the runtime menu. imAddItem keeps ItemImages in step with the items, so image n
 * belongs to item n. The runtime calls measureItem for each item, which widens ItemWidth to the
 * widest caption. It then calls drawItem, which paints the page and side bar when item 1 comes
 * with action bit 1.
 */
#include "library/windows/imagemenu.h"

#include <cmath>

#include "library/windows/wincommon.h"
#include "runtime/core/runtime.h"
#include "runtime/ui/app.h"
#include "runtime/ui/bitmap.h"
#include "runtime/ui/font.h"
#include "runtime/ui/ps.h"

namespace voska {

namespace {

using rt::ui::rgbColor;

// The menu's RGB colours: the page background, the side-bar fill, the highlight frame and the fill
// of a selected item.
long long background() { return rgbColor(245, 245, 255); }
long long sideBar() { return rgbColor(150, 150, 255); }
long long frame() { return rgbColor(124, 124, 255); }
long long selectedFill() { return rgbColor(200, 200, 255); }
constexpr long long kShortcutColour = -17;
constexpr long long kDisabledText = -29;
constexpr long long kBarSelected = -20;
constexpr long long kBarItem = -53;

// The desktop's current font, for measuring as the desktop's presentation
// space would, in the code page the menu's captions are drawn in.
rt::Ref<rt::ui::Font> desktopFont(const rt::ui::Part& menu) {
    return rt::ui::Font::make(rt::ui::desktopFontSpec(menu.codePage()).compoundName());
}

// The text an item shows: its caption, or the title of its submenu; none otherwise.
bool captionText(const rt::Value& item, std::string& out) {
    rt::Array* a = item.arr();
    if (!a || a->size() == 0) return false;
    const rt::Value& c = (*a)[0];
    if (c.isStr()) {
        out = c.str();
        return true;
    }
    // A submenu item shows the submenu's title; a title that is not a string gives an empty
    // caption that still counts as text, so drawItem draws it as a caption and not as a separator
    // line.
    if (auto* submenu = dynamic_cast<rt::ui::MenuBase*>(c.obj())) {
        rt::Value t = submenu->at(rt::ui::MenuBase::M::title);
        out = t.isStr() ? t.str() : std::string();
        return true;
    }
    return false;
}

bool isSeparator(const rt::Value& item) {
    rt::Array* a = item.arr();
    // The third element of an item is its style number, and any style with the separator bit set
    // counts, whatever other bits it has.
    return a && a->size() >= 3 && (*a)[2].isNum() && ((*a)[2].asInt() & rt::ui::kMenuStyleSeparator);
}

// Drops every '~' and, with tabsToo, every TAB; e.g. "~Save\tCtrl+S" becomes "SaveCtrl+S" with
// tabsToo, and "Save\tCtrl+S" without it.
std::string withoutMarks(const std::string& s, bool tabsToo) {
    std::string out;
    for (char c : s)
        if (c != '~' && !(tabsToo && c == '\t')) out += c;
    return out;
}

// Writes width and height into the first two slots of the caller's array, padding a shorter array
// with empty values; a value that is not an array is left alone.
void setDims(const rt::Value& aDims, double w, double h) {
    rt::Array* d = aDims.arr();
    if (!d) return;
    while (d->size() < 2) d->push(rt::Value());
    (*d)[0] = rt::Value(w);
    (*d)[1] = rt::Value(h);
}

struct Rect {
    double x1, y1, x2, y2;
};
// The item rectangle {x1, y1, x2, y2} is the fourth element of the draw info.
Rect rectOf(const rt::Value& info) {
    rt::Array* a = info.arr();
    rt::Value r = a && a->size() >= 4 ? (*a)[3] : rt::Value();
    return {win::at(r, 0), win::at(r, 1), win::at(r, 2), win::at(r, 3)};
}
// drawItem reads the item number, the action bits and the state bits from elements 0, 1 and 2; a
// missing or non-numeric element reads as 0.
long long infoNum(const rt::Value& info, std::size_t i) {
    rt::Array* a = info.arr();
    return a && i < a->size() && (*a)[i].isNum() ? (*a)[i].asInt() : 0;
}

}  // namespace

XbpImageMenu::XbpImageMenu(rt::ClassDesc* cls) : Menu(cls) {}

void XbpImageMenu::imInit(rt::Args& a) {
    at(M::ItemImages) = rt::makeArray();
    at(M::ItemWidth) = rt::Value(0);
    at(M::FontWidth) = rt::Value(0);
    at(M::FontHeight) = rt::Value(0);
    at(M::BarFont) = rt::Value();
    at(M::BarWidth) = rt::Value(0);
    at(M::BarText) = rt::Value("");
    // The runtime menu takes (oParent, aPP, lVisible).
    rt::Value argv[6] = {a[0], rt::Value(), rt::Value(), rt::Value(), a[1], a[2]};
    // The first argument goes first, and the second and third go to the fifth and sixth places,
    // with the three places between them left empty.
    rt::Args b(argv, nullptr, nullptr, 6);
    Menu::init(b);
}

void XbpImageMenu::imCreate(rt::Args& a) {
    auto font = desktopFont(*this);
    at(M::FontWidth) = rt::Value(font->charWidth());
    at(M::FontHeight) = rt::Value(font->height());
    std::string bar = at(M::BarText).isStr() ? at(M::BarText).str() : std::string();
    // Without a side-bar text, BarWidth stays 0 and ItemWidth keeps its value, so items start at
    // the menu's left edge.
    if (!bar.empty()) {
        std::string face;
        // The bar font's face comes from the StdDlgFntName memory variable; when that is missing
        // or not a string, the face is empty.
        if (rt::Value f; rt::memvarGet("StdDlgFntName", f) && f.deref().isStr()) face = f.deref().str();
        auto barFont = rt::ui::Font::make("11." + face + " Bold Italic");
        barFont->created = true;
        at(M::BarFont) = rt::Value(rt::Ref<rt::Object>(barFont.get()));
        // The side bar is as wide as the bar font is high, because its text runs up the bar.
        double barWidth = barFont->height();
        at(M::BarWidth) = rt::Value(barWidth);
        // The starting width covers the bar, the bar text in the desktop font, 12 average
        // characters and 15 more; e.g. bar 15, text 80 and char width 7 give 15+80+84+15 = 194.
        at(M::ItemWidth) = rt::Value(barWidth + font->textWidth(bar) + font->charWidth() * 12 + 15);
    }
    rt::Value argv[6] = {a[0], rt::Value(), rt::Value(), rt::Value(), a[1], a[2]};
    // With no arguments from the caller, the runtime menu is created with none, rather than with
    // six empty ones.
    rt::Args b(argv, nullptr, nullptr, a.count() > 0 ? 6 : 0);
    Menu::create(b);
}

void XbpImageMenu::imDestroy() {
    at(M::BarFont) = rt::Value();
    at(M::ItemImages) = rt::makeArray();
    Menu::destroy();
}

void XbpImageMenu::imAddItem(const rt::Value& item, const rt::Value& nBitmap) {
    rt::Value image;
    if (nBitmap.isNum()) {
        auto bmp = rt::ui::Bitmap::make();
        // Menu images are small pictures in front of the caption.
        if (bmp->loadResource(int(nBitmap.asInt()), 16) && bmp->width() > 0) image = rt::Value(rt::Ref<rt::Object>(bmp.get()));
    }
    // An entry is pushed for every item, empty when no bitmap loads, so ItemImages stays aligned
    // with the 1-based item numbers drawItem looks up.
    at(M::ItemImages).arr()->push(image);
    addItem(item);
}

void XbpImageMenu::measureItem(int n, const rt::Value& aDims) {
    rt::Value item = getItem(n);
    double itemWidth = at(M::ItemWidth).n(), barWidth = at(M::BarWidth).n();
    double fontWidth = at(M::FontWidth).n(), fontHeight = at(M::FontHeight).n();
    if (isSeparator(item)) {
        // A separator is as wide as the widest item measured so far and 5 high.
        setDims(aDims, itemWidth, 5);
        return;
    }
    std::string text;
    if (!captionText(item, text)) {
        // An item with neither a caption nor a submenu is sized as if its text were empty.
        setDims(aDims, barWidth + itemWidth + 20 + fontWidth * 12, fontHeight + 10);
        return;
    }
    // E.g. bar 15, text 60, font width 7: 15+60+84+30 = 189 wide, and a font height of 14 makes it
    // 24 high.
    double w = barWidth + desktopFont(*this)->textWidth(withoutMarks(text, true)) + fontWidth * 12 + 30;
    setDims(aDims, w, fontHeight + 10);
    // ItemWidth only grows, so later separators and text-less items take the widest caption
    // measured before them.
    if (w > itemWidth) at(M::ItemWidth) = rt::Value(w);
}

void XbpImageMenu::drawItem(const rt::Value& oPS, const rt::Value& aInfo) {
    rt::ui::PresSpace* ps = rt::ui::presSpaceOf(oPS);
    if (!ps) return;
    long long n = infoNum(aInfo, 0), action = infoNum(aInfo, 1), state = infoNum(aInfo, 2);
    Rect r = rectOf(aInfo);
    double barWidth = at(M::BarWidth).n();
    // Text starts 10 past the side bar and the highlight 5 past it; both stop 5 short of the right
    // edge and one pixel below the top.
    Rect text{r.x1 + barWidth + 10, r.y1, r.x2 - 5, r.y2 - 1};
    Rect high{r.x1 + barWidth + 5, r.y1, r.x2 - 5, r.y2 - 1};
    double middle = r.y1 + (r.y2 - 1 - r.y1) / 2;
    rt::Value item = getItem(int(n));
    rt::Array* images = at(M::ItemImages).arr();
    // Item n's image is ItemImages[n-1]; an n out of range or an empty slot gives no bitmap.
    rt::Value image = images && n >= 1 && std::size_t(n) <= images->size() ? (*images)[std::size_t(n - 1)] : rt::Value();
    rt::ui::Bitmap* bmp = rt::ui::bitmapOf(image);

    // When item 1 comes with action bit 1, the whole page is filled with the background and the
    // side bar is painted. Bit 2 is then set, so item 1 gets its highlight box too.
    if ((action & 1) && n == 1) {
        double pw = ps->pageSize.size() > 0 ? ps->pageSize[0] : 0, ph = ps->pageSize.size() > 1 ? ps->pageSize[1] : 0;
        ps->areaAttrs.color = background();
        ps->box(0, 0, pw, ph, rt::ui::kFill);
        ps->areaAttrs.color = sideBar();
        ps->box(0, 0, barWidth, ph, rt::ui::kFill);
        std::string bar = at(M::BarText).isStr() ? at(M::BarText).str() : std::string();
        if (!bar.empty()) {
            // Font and string attributes are saved and restored, so the bar's rotated text
            // settings do not carry over to the captions.
            rt::ui::FontSpec before = ps->font();
            rt::ui::StringAttrs saved = ps->stringAttrs;
            if (auto* f = rt::ui::fontOf(at(M::BarFont))) ps->setFont(f->spec);
            ps->stringAttrs.color = background();
            ps->stringAttrs.angleX = 0;
            ps->stringAttrs.angleY = 10;
            ps->stringAttrs.hAlign = rt::ui::kHAlignLeft;
            ps->stringAttrs.vAlign = rt::ui::kVAlignTop;
            ps->stringAt(0, 5, bar);
            ps->stringAttrs = saved;
            ps->setFont(before);
        }
        action |= 2;
    }
    // The image is centred vertically in the item, at the text's left edge.
    if (bmp)
        ps->drawBitmap(*bmp, text.x1, r.y1 + (r.y2 - 1 - r.y1 - bmp->height()) / 2, text.x1 + bmp->width(),
                       r.y1 + (r.y2 - 1 - r.y1 - bmp->height()) / 2 + bmp->height());
    // Bit 2 draws the highlight box; an unselected item gets it filled with the background colour,
    // which covers an earlier highlight.
    if (action & 2) {
        bool selected = state & rt::ui::kMenuStateSelected;
        if (bmp) {
            // The image cell: framed while selected, its frame erased otherwise.
            ps->lineAttrs.color = selected ? frame() : background();
            ps->box(high.x1, high.y1, high.x1 + 26, high.y2, rt::ui::kOutline);
            high.x1 += 26;
        }
        ps->lineAttrs.color = frame();
        ps->areaAttrs.color = selected ? selectedFill() : background();
        ps->box(high.x1, high.y1, high.x2, high.y2, selected ? rt::ui::kOutlineFill : rt::ui::kFill);
    }
    std::string caption;
    if (captionText(item, caption)) {
        bool disabled = state & rt::ui::kMenuStateDisabled;
        rt::ui::StringAttrs saved = ps->stringAttrs;
        std::size_t tab = caption.find('\t');
        // Text after the first TAB is the shortcut, right-aligned 5 short of the text's right edge
        // on the middle line; the caption keeps only the part before the TAB.
        if (tab != std::string::npos) {
            std::string shortcut = caption.substr(tab + 1);
            caption.resize(tab);
            ps->stringAttrs.color = disabled ? kDisabledText : kShortcutColour;
            ps->stringAttrs.angleX = 1;
            ps->stringAttrs.angleY = 0;
            ps->stringAttrs.hAlign = rt::ui::kHAlignRight;
            ps->stringAttrs.vAlign = rt::ui::kVAlignHalf;
            ps->stringAt(text.x2 - 5, middle, shortcut);
            ps->stringAttrs = saved;
        }
        // A disabled item shows its caption in the disabled text colour.
        if (disabled) ps->stringAttrs.color = kDisabledText;
        // In a menu with images every caption stands after the image
        // column, in one column with the others, not over an image.
        bool anyImage = false;
        if (images)
            for (const rt::Value& v : images->items) anyImage = anyImage || rt::ui::bitmapOf(v) != nullptr;
        // E.g. with text.x1 = 25, a menu that has any image puts the caption at 56, otherwise at
        // 30.
        double cx = text.x1 + 5 + (anyImage ? 26 : 0);
        ps->captionStr(cx, r.y1, text.x2, text.y2, caption);
        ps->stringAttrs = saved;
    } else {
        // An item with no caption is drawn as a horizontal line through the middle.
        ps->lineAttrs.color = frame();
        ps->line(high.x1 + 5, middle, high.x2 - 10, middle);
    }
}

void addMenuItem(const rt::Value& oMenu, const rt::Value& item) {
    if (auto* image = dynamic_cast<XbpImageMenu*>(oMenu.obj()))
        image->imAddItem(item, rt::Value());
    else if (auto* menu = dynamic_cast<rt::ui::MenuBase*>(oMenu.obj()))
        menu->addItem(item);
}

rt::Value newImageMenu(const rt::Value& oParent, const rt::Value& cTitle, const std::string& barText) {
    // BarText has to be set before imCreate, which measures it, so the menu is created here with
    // no arguments.
    rt::Value m = rt::newObject(XbpImageMenu::classDesc(), {oParent});
    auto& menu = rt::native<XbpImageMenu>(*m.obj(), "XbpImageMenu");
    menu.at(rt::ui::MenuBase::M::title) = cTitle;
    if (!barText.empty()) menu.at(XbpImageMenu::M::BarText) = rt::Value(barText);
    rt::Args none(nullptr, nullptr, nullptr, 0);
    menu.imCreate(none);
    return m;
}

rt::Value MEASUREMENUBARITEM(const rt::Value&, const rt::Value& oBar, const rt::Value& nItem, const rt::Value& aDims) {
    auto* bar = dynamic_cast<rt::ui::MenuBase*>(rt::ui::partOf(oBar));
    std::string caption;
    if (bar) captionText(bar->getItem(int(nItem.asInt())), caption);
    // E.g. a caption measuring 50 gives a width of floor(50 * 1.2) = 60; with no valid bar, an
    // empty caption is measured in the desktop font.
    auto font = bar ? desktopFont(*bar) : rt::ui::Font::make(rt::ui::desktopFontSpec().compoundName());
    // The bar is as high as its font needs: the font's height plus 10.
    setDims(aDims, std::floor(font->textWidth(withoutMarks(caption, false)) * 1.2), font->height() + 10);
    return oBar;
}

rt::Value DRAWMENUBARITEM(const rt::Value&, const rt::Value& oBar, const rt::Value& oPS, const rt::Value& aInfo) {
    auto* bar = dynamic_cast<rt::ui::MenuBase*>(rt::ui::partOf(oBar));
    rt::ui::PresSpace* ps = rt::ui::presSpaceOf(oPS);
    if (!bar || !ps) return oBar;
    Rect r = rectOf(aInfo);
    rt::Value item = bar->getItem(int(infoNum(aInfo, 0)));
    long long state = infoNum(aInfo, 2);
    ps->areaAttrs.color = (state & rt::ui::kMenuStateSelected) ? kBarSelected : kBarItem;
    // With a visual theme active, the fill starts at y1+1 instead of y1.
    ps->box(r.x1, rt::ui::visualThemeActive() ? r.y1 + 1 : r.y1, r.x2, r.y2, rt::ui::kFill);
    rt::ui::StringAttrs saved = ps->stringAttrs;
    ps->stringAttrs.vAlign = rt::ui::kVAlignHalf;
    if (state & rt::ui::kMenuStateDisabled) ps->stringAttrs.color = kDisabledText;
    std::string caption;
    captionText(item, caption);
    // Captions start 11 past the item's left edge, centred vertically, and disabled ones are drawn
    // in the disabled text colour.
    ps->captionStr(r.x1 + 11, r.y1, r.x2, r.y2, caption);
    ps->stringAttrs = saved;
    return oBar;
}

rt::ClassDesc* XbpImageMenu::classDesc() {
    static rt::ClassDesc* cls = [] {
        auto* c = rt::defineClass("XbpImageMenu", {rt::ui::Menu::classDesc()});
        rt::setNativeFactory<XbpImageMenu>(c);
        rt::addMemberSlots<M>(c);
        c->addMethod("init", [](rt::Object& o, rt::Args& a) {
            rt::native<XbpImageMenu>(o, "XbpImageMenu").imInit(a);
            return o.self();
        });
        c->addMethod("create", [](rt::Object& o, rt::Args& a) {
            rt::native<XbpImageMenu>(o, "XbpImageMenu").imCreate(a);
            return o.self();
        });
        c->addMethod("destroy", [](rt::Object& o, rt::Args&) {
            rt::native<XbpImageMenu>(o, "XbpImageMenu").imDestroy();
            return o.self();
        });
        c->addMethod("addItem", [](rt::Object& o, rt::Args& a) {
            rt::native<XbpImageMenu>(o, "XbpImageMenu").imAddItem(a[0], a[1]);
            // addItem answers the menu's item count after the item is added.
            return rt::Value(rt::native<XbpImageMenu>(o, "XbpImageMenu").numItems());
        });
        // The runtime asks these for owner-drawn items; one block sets the callback instead.
        c->addMethod("measureItem", [](rt::Object& o, rt::Args& a) {
            if (a.count() == 1 && a[0].isBlock()) {
                o.at(rt::ui::MenuBase::M::measureItem) = a[0];
                return o.self();
            }
            rt::native<XbpImageMenu>(o, "XbpImageMenu").measureItem(int(a[0].asInt()), a[1]);
            return o.self();
        });
        c->addMethod("drawItem", [](rt::Object& o, rt::Args& a) {
            if (a.count() == 1 && a[0].isBlock()) {
                o.at(rt::ui::MenuBase::M::drawItem) = a[0];
                return o.self();
            }
            rt::native<XbpImageMenu>(o, "XbpImageMenu").drawItem(a[0], a[1]);
            return o.self();
        });
        return c;
    }();
    return cls;
}

namespace {
// Runs at load, so the class exists and the two bar functions can be called by name.
const bool registered = [] {
    XbpImageMenu::classDesc();
    rt::registerFunction("MEASUREMENUBARITEM", [](rt::Args& a) { return MEASUREMENUBARITEM(a[0], a[1], a[2], a[3]); });
    rt::registerFunction("DRAWMENUBARITEM", [](rt::Args& a) { return DRAWMENUBARITEM(a[0], a[1], a[2], a[3]); });
    return true;
}();
}  // namespace

}  // namespace voska
