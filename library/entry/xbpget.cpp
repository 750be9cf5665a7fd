#include "library/entry/xbpget.h"

#include <algorithm>
#include <cstdlib>

#include "library/base/collation_lv.h"
#include "library/entry/getcolumn.h"
#include "library/entry/lvtoggle.h"
#include "library/windows/tooltip.h"
#include "library/windows/wincommon.h"
#include "runtime/core/block.h"
#include "runtime/core/error.h"
#include "runtime/core/date.h"
#include "runtime/core/get.h"
#include "runtime/core/memvar.h"
#include "runtime/core/picture.h"
#include "runtime/core/settings.h"
#include "runtime/core/text.h"
#include "runtime/core/transform.h"
#include "runtime/ui/app.h"
#include "runtime/ui/codepage.h"
#include "runtime/ui/enclosing.h"
#include "runtime/ui/filedialog.h"
#include "runtime/ui/menu.h"

namespace voska {

namespace {

using rt::ui::key::Ctrl;
using rt::ui::key::Shift;
using rt::ui::key::Virtual;

constexpr int kShiftRight = Shift + rt::ui::key::Right;  // 196647
constexpr int kShiftLeft = Shift + rt::ui::key::Left;    // 196645
constexpr int kShiftEnd = Shift + rt::ui::key::End;      // 196643
constexpr int kShiftHome = Shift + rt::ui::key::Home;    // 196644
constexpr int kCtrlLeft = Ctrl + rt::ui::key::Left;      // 589861
constexpr int kCtrlRight = Ctrl + rt::ui::key::Right;    // 589863
constexpr int kCtrlIns = Ctrl + rt::ui::key::Ins;        // 589869
constexpr int kShiftIns = Shift + rt::ui::key::Ins;      // 196653
constexpr int kShiftDel = Shift + rt::ui::key::Del;      // 196654
constexpr int kShiftBackspace = Shift + rt::ui::key::Backspace;  // 131080
constexpr int kF3 = Virtual + 0x72;                       // 65650
// What a field shows for a value it was given as NIL.
constexpr std::size_t kBlanksForNil = 10;
constexpr int kCtrlC = 3, kCtrlT = 20, kCtrlU = 21, kCtrlV = 22, kCtrlX = 24, kCtrlY = 25, kCtrlZ = 26;

XbpGet& fieldOf(rt::Object& o) { return rt::native<XbpGet>(o, "XbpGet"); }

// The field a list button stands beside: the field holds its button, so the
// button's block looks for the field instead of holding it.
XbpGet* fieldBeside(const rt::Value& button) {
    return rt::ui::beside<XbpGet>(button, [&](XbpGet& f) { return f.at(XbpGet::M::ListButton).sameIdentity(button); });
}

// Whether two values are the same for `changed`: texts compared whole.
bool sameValue(const rt::Value& a, const rt::Value& b) {
    if (a.type() != b.type()) return false;
    switch (a.type()) {
    case rt::Type::Nil: return true;
    case rt::Type::Char: return a.sv() == b.sv();
    case rt::Type::Number: return a.n() == b.n();
    case rt::Type::Date: return a.day() == b.day();
    case rt::Type::Logical: return a.b() == b.b();
    default: return a.sameIdentity(b);
    }
}

rt::Value g_menu;

// A number the user has not typed into yet empties at the first character
// typed, and the decimal point's reformatting would empty it too: End and
// leaving the field move the cursor, as the engine's own moves do, and keep it.
void keepNumber(rt::Get& g) { g.clear = false; }

// A text pasted into one line: a line end or a tab becomes one blank, other
// control characters go; none of them can be typed into a field.
std::string oneLine(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
        if (c == '\r' || c == '\n' || c == '\t') out += ' ';
        else if (c >= 32) out += char(c);
    }
    return out;
}

// A number as another program copies it: a sign, digits, blanks between
// them, and a decimal point or comma; the other of the two, before it,
// groups the digits ("1,234.50", "1.234,50"). Anything else gives NIL.
rt::Value numberFromText(std::string_view text, int decimals) {
    std::string s;
    for (char c : text)
        if (c != ' ' && c != '\xA0') s += c;
    std::size_t i = 0;
    bool minus = false;
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) minus = s[i++] == '-';
    const std::size_t point = s.find_last_of(".,");
    std::string plain;
    for (std::size_t k = i; k < s.size(); ++k) {
        const char c = s[k];
        if (c >= '0' && c <= '9') plain += c;
        else if (k == point) plain += '.';
        else if (point == std::string::npos || k > point || c == s[point] || (c != '.' && c != ',')) return {};
    }
    if (plain.find_first_of("0123456789") == std::string::npos) return {};
    double d = rt::val(plain).n();
    return rt::Value::num(minus ? -d : d, decimals);
}

// A date as another program copies it: digits and separators only, read in
// the field's date format.
rt::Value dateFromText(std::string_view text, const rt::Picture& pic) {
    for (char c : text)
        if (!(c >= '0' && c <= '9') && c != ' ' && c != '.' && c != '/' && c != '-') return {};
    std::int32_t day = rt::textToDate(text, rt::dateFormatOf(pic), rt::settings().epoch);
    return day ? rt::Value::date(day) : rt::Value();
}

}  // namespace

rt::Value xbpGetContextMenu() {
    if (g_menu.isObject()) return g_menu;
    g_menu = rt::newObject(rt::ui::Menu::classDesc(), {rt::ui::appDesktop()});
    g_menu.obj()->at(rt::ui::MenuBase::M::title) = rt::Value("XbpGet Popup");
    rt::ui::partOf(g_menu)->createNow();
    auto* m = dynamic_cast<rt::ui::MenuBase*>(g_menu.obj());
    rt::Value sep = rt::makeArray({rt::Value(), rt::Value(), rt::ui::kMenuStyleSeparator, 0});
    for (const char* cap : {"~Validate", "~Undo", "", "Cu~t", "~Copy", "~Paste", "~Delete", "", "Select ~All"})
        m->addItem(*cap ? rt::makeArray({rt::Value(cap), rt::Value()}) : sep);
    return g_menu;
}

void enableXbpGetMenuItems(XbpGet& f) {
    auto* m = dynamic_cast<rt::ui::MenuBase*>(xbpGetContextMenu().obj());
    for (int i = 1; i <= m->numItems(); ++i) m->enableItem(i, true);
    rt::Get* g = f.engine();
    if (!f.at(XbpGet::M::postBlock).isBlock() && !(g && g->type() == 'D')) m->enableItem(1, false);
    if (!f.fieldChanged) m->enableItem(2, false);
    auto [from, to] = f.marked();
    if (from == to) {
        m->enableItem(4, false);
        m->enableItem(5, false);
        m->enableItem(7, false);
    }
    if (std::abs(to - from) == int(f.text().size())) m->enableItem(9, false);
    if (!rt::ui::clipboardHasText()) m->enableItem(6, false);
    // Hidden text never reaches the clipboard.
    if (isTrue(f.at(rt::ui::Sle::M::unReadable))) {
        m->enableItem(4, false);
        m->enableItem(5, false);
    }
}

XbpGet::XbpGet(rt::ClassDesc* cls) : rt::ui::Sle(cls) { nativeContextMenu = false; }

rt::Value XbpGet::make(const rt::Value& parent, rt::ui::Point pos, rt::ui::Size size, bool visible) {
    return rt::newObject(classDesc(), {parent, rt::Value(), win::pair(pos.x, pos.y), win::pair(size.w, size.h),
                                       rt::Value(), rt::Value(visible)});
}

rt::Get* XbpGet::engine() const {
    const rt::Value& g = at(M::Get);
    return g.isObject() ? dynamic_cast<rt::Get*>(g.obj()) : nullptr;
}

bool XbpGet::insertMode() const { return rt::settings().insert; }
bool XbpGet::unReadable() { return isTrue(at(Sle::M::unReadable)); }

void XbpGet::init(rt::Args& a) {
    Sle::init(a);
    at(rt::ui::Part::M::tabStop) = rt::Value(false);
    at(M::ListHotKey) = rt::Value(kF3);
    at(M::lLVchar) = rt::Value(false);
    at(M::CurrentCodePage) = SYSCODEPAGE();
}

void XbpGet::create(rt::Args& a) {
    rt::Ref<rt::Object> hold(this);
    // The engine's data block reads and writes the member `value`; the
    // engine is the field's (a form may keep it), so it holds the field weakly.
    rt::Value block = rt::weakBlock(this, [](XbpGet& g, rt::Args& b) {
        if (b.count() >= 1 && !b[0].isNil()) g.at(M::value) = b[0];
        return g.at(M::value);
    });
    if (dataLink().isNil()) dataLink() = rt::makeBlock([](rt::Args&) { return rt::Value(std::string(10, ' ')); });
    rt::Value v = rt::evalBlock(dataLink());
    at(M::value) = v;
    at(M::original) = v;
    rt::Value g = rt::newObject(invisibleGetClass(), {rt::Value(), rt::Value(), block, rt::Value(""), picture_});
    at(M::Get) = g;
    rt::Get* e = engine();
    e->setFocus();
    // The edit accepts exactly as many characters as the template has positions.
    at(Sle::M::bufferLength) = rt::Value(int(e->buffer().size()));
    e->killFocus();
    e->reset();
    Sle::create(a);
    if (!at(M::bListLink).isNil()) {
        rt::ui::Point p = currentPos();
        rt::ui::Size s = currentSize();
        rt::Value btn = rt::newObject(rt::ui::PushButton::classDesc(), {parentValue(), rt::Value(), win::pair(p.x + s.w + 2, p.y),
                                                        win::pair(s.h, s.h)});
        btn.obj()->at(rt::ui::PushButton::M::caption) = rt::Value("...");
        btn.obj()->at(rt::ui::Part::M::helpLink) = newToolTipLabel(rt::Value("HLP_LISTF3"));
        btn.obj()->at(rt::ui::PushButton::M::activate) = rt::makeBlock([](rt::Args& b) {
            if (XbpGet* f = fieldBeside(b[2])) f->listAction();
            return rt::Value();
        }, 3);
        rt::ui::partOf(btn)->createNow();
        at(M::ListButton) = btn;
        at(M::lUseListBtn) = rt::Value(true);
    } else {
        at(M::lUseListBtn) = rt::Value(false);
    }
}

void XbpGet::configure(rt::Args& a) {
    Sle::configure(a);
    rt::Value btn = at(M::ListButton);
    if (!btn.isObject()) return;
    rt::Args none(nullptr, nullptr, nullptr, 0);
    if (auto* b = rt::ui::partOf(btn)) b->configure(none);
    if (a[2].isArray()) setPosWithButton(win::pointOf(a[2]));
    if (a[3].isArray()) {
        rt::Value s = a[3];
        setSizeWithButton(s);
    }
}

bool XbpGet::setPosWithButton(rt::ui::Point pos) {
    int w = currentSize().w;
    setPos(pos);
    rt::Value btn = at(M::ListButton);
    if (auto* b = rt::ui::partOf(btn)) b->setPos({pos.x + w + 2, pos.y});
    return true;
}

bool XbpGet::setSizeWithButton(rt::Value& size) {
    rt::ui::Size s = win::sizeOf(size);
    auto* b = rt::ui::partOf(at(M::ListButton));
    if (!b) {
        setSize(s);
        return true;
    }
    // The size given is the field and its button together.
    int w = s.w - s.h - 2;
    if (rt::Array* arr = size.arr(); arr && arr->size() >= 1) (*arr)[0] = rt::Value(w);
    setSize({w, s.h});
    rt::ui::Point p = currentPos();
    b->setSize({s.h, s.h});
    b->setPos({p.x + w + 2, p.y});
    return true;
}

rt::ui::Size XbpGet::currentSizeWithButton() {
    rt::ui::Size s = currentSize();
    if (rt::ui::partOf(at(M::ListButton))) s.w += s.h + 2;
    return s;
}

rt::Value XbpGet::handleEvent(int nEvent, const rt::Value& mp1, const rt::Value& mp2) {
    // The field decides itself when the edit's own handling gets these.
    const char* cb = nullptr;
    switch (nEvent) {
    case rt::ui::ev::Keyboard: cb = "keyboard"; break;
    case rt::ui::ev::LbUp: cb = "lbUp"; break;
    case rt::ui::ev::RbDown: cb = "rbDown"; break;
    case rt::ui::ev::RbUp: cb = "rbUp"; break;
    default: return Sle::handleEvent(nEvent, mp1, mp2);
    }
    rt::Ref<rt::Object> hold(this);
    // By name: a form's subclass may override the event's method.
    send(cb, {mp1, mp2});
    return self();
}

void XbpGet::markCursor() {
    rt::Get* g = engine();
    if (!g) return;
    int p = g->pos();
    setMarked(p, insertMode() ? p : p + 1);
}

void XbpGet::partKeyboard(int key) {
    runCallback("keyboard", rt::Value(key));
    defaultHandling(rt::ui::ev::Keyboard, rt::Value(key));
}

void XbpGet::synchronize() {
    rt::Get* g = engine();
    if (!g || !g->hasFocus() || g->buffer() == text()) return;
    setEditBuffer(rt::Value(g->type() == 'N' ? std::string(rt::trimRight(g->buffer())) : g->buffer()));
    g->assign();
    fieldChanged = !sameValue(at(M::value), at(M::original));
}

void XbpGet::selectCodePage(int key) {
    if (!isTrue(rt::memvarGet("lSelectCodePages"))) return;
    rt::Value cp = at(M::CurrentCodePage);
    std::string font = SELECTCODEPAGEBYCHAR(rt::Value(key), fontName(), cp);
    at(M::CurrentCodePage) = cp;
    if (!font.empty()) setFontCompoundName(font);
}

// Shift with an arrow, End or Home: the marking grows or shrinks from the
// cursor; false for any other key.
bool XbpGet::markKey(int key, int from, int to) {
    rt::Get* g = engine();
    const bool ins = insertMode();
    const int bufLen = int(at(Sle::M::bufferLength).asInt());
    if (key == kShiftRight || key == kShiftLeft) {
        bool right = key == kShiftRight;
        to = right ? std::min(to + 1, bufLen + 1) : std::max(to - 1, 1);
        if (!ins && from == to) {
            from += right ? -1 : 1;
            to = right ? std::min(to + 1, bufLen + 1) : std::max(to - 1, 1);
        }
        setMarked(from, to);
        g->setPos(to < from ? to : to - 1);
    } else if (key == kShiftEnd) {
        if (g->type() == 'N') {
            keepNumber(*g);
            g->toDecPos();
            g->end();
        }
        to = bufLen + 1;
        g->setPos(bufLen);
        setMarked(from, to);
    } else if (key == kShiftHome) {
        if (to - from == 1) from = to;
        home();
        to = g->pos();
        setMarked(from, to);
    } else {
        return false;
    }
    return true;
}

// The keys that move the cursor; false for any other key.
bool XbpGet::moveKey(int key, int from, int to) {
    rt::Get* g = engine();
    if (key == kCtrlLeft) {
        setMarked(g->pos(), g->pos());
        partKeyboard(key);
        g->setPos(marked().second);
    } else if (key == kCtrlRight) {
        partKeyboard(key);
        g->setPos(marked().second);
    } else if (key == rt::ui::key::Left) {
        if (to > from) g->setPos(std::min(g->pos(), from));
        g->left();
    } else if (key == rt::ui::key::Right) {
        if (from > to) g->setPos(std::max(g->pos(), from - 1));
        g->right();
        if (g->typeOut() && g->type() != 'L') g->setPos(g->pos() + 1);
    } else if (key == rt::ui::key::Home) {
        home();
    } else if (key == rt::ui::key::End) {
        if (g->type() == 'N') {
            keepNumber(*g);
            g->toDecPos();
        }
        g->end();
        setFirstChar(int(g->buffer().size()));
        if (insertMode()) g->setPos(g->pos() + 1);
    } else {
        return false;
    }
    return true;
}

// A character typed over the cursor or the marking.
void XbpGet::typeCharacter(int key, int from, int to) {
    rt::Get* g = engine();
    char c = char(key);
    if (g->type() == 'N' && (c == '.' || c == ',')) {
        g->toDecPos();
        return;
    }
    if (insertMode()) {
        // Into a text typed full the letter is refused: the one it pushed
        // out at the end would be lost without a sign.
        if (from != to) deleteMarked();
        else if (g->textRunFull()) return;
        g->insert(c);
    } else if (std::abs(from - to) > 1) {
        deleteMarked();
        g->insert(c);
    } else {
        g->overStrike(c);
    }
    if (g->typeOut() && g->type() != 'L') g->setPos(g->pos() + 1);
    selectCodePage(key);
}

void XbpGet::keyboard(int key) {
    rt::Ref<rt::Object> hold(this);
    auto [from, to] = marked();
    CHARREPLACE(key, at(M::lLVchar), codePage());
    if (key == kNoLetter) return;
    rt::Get* g = engine();
    rt::Value ctl = at(M::controller);
    bool markAfter = true, taken = true;
    const bool ins = insertMode();
    const bool hadFocus = hasInputFocus();

    if (USESELFLVTOGGLE() && key == kLVToggleKey) {
        at(M::lLVchar) = rt::Value(true);
    } else if (isFalse(at(Sle::M::editable))) {
        // The controller by name: the form controller, a browse column or a host's object.
        if (ctl.isObject()) taken = isTrue(win::send(ctl, "keyboard", {rt::Value(key)}));
    } else if (!g || !g->hasFocus()) {
        if (ctl.isObject()) win::send(ctl, "keyboard", {rt::Value(key)});
        return;
    } else if (markKey(key, from, to)) {
        markAfter = false;
    } else if (key == kCtrlU || key == kCtrlZ) {
        undo();
    } else if (moveKey(key, from, to)) {
        // moved
    } else if (key == rt::ui::key::Ins) {
        rt::settings().insert = !rt::settings().insert;
    } else if (key == kCtrlIns || key == kCtrlC) {
        copyMarked();
        markAfter = false;
    } else if (key == kShiftIns || key == kCtrlV) {
        pasteMarked();
    } else if (key == kCtrlX || key == kShiftDel) {
        cutMarked();
    } else if (key == rt::ui::key::Backspace || key == kShiftBackspace) {
        g->backSpace();
    } else if (key == rt::ui::key::Del) {
        if (ins && from == to) setMarked(from, from + 1);
        deleteMarked();
    } else if (key == kCtrlT) {
        g->delWordRight();
    } else if (key == kCtrlY) {
        g->delEnd();
    } else if (key == rt::ui::key::CtrlBackspace) {
        g->delWordLeft();
    } else if (isTrue(at(M::lUseListBtn)) && key == int(at(M::ListHotKey).asInt()) && preValidate()) {
        listAction();
        markAfter = false;
    } else if (key >= 32 && key <= 255) {
        typeCharacter(key, from, to);
    } else if (ctl.isObject()) {
        // The controller by name: a host sets it, of any class.
        taken = isTrue(win::send(ctl, "handleEvent", {rt::Value(rt::ui::ev::Keyboard), rt::Value(key), rt::Value()}));
    }

    synchronize();
    // A key that moved the focus to another control (Tab, Enter, the arrows
    // through the controller) leaves no marking behind: it would show as a
    // second cursor in a field the user has left.
    if (markAfter && (hasInputFocus() || !hadFocus)) markCursor();
    if (!taken) {
        // The edit's own handling may change the text (its word deletions):
        // the template decides what the text is, and a change past it would
        // show letters gone that the field still holds and stores.
        const std::string shown = text();
        const auto mark = marked();
        partKeyboard(key);
        if (g && g->hasFocus() && text() != shown) {
            setEditBuffer(rt::Value(shown));
            setMarked(mark.first, mark.second);
        }
    }
}

void XbpGet::lbUp(const rt::Value& pos, const rt::Value& mp2) {
    rt::Ref<rt::Object> hold(this);
    rt::Get* g = engine();
    if (g && g->type() == 'L') {
        runCallback("lbUp", pos, mp2);
        defaultHandling(rt::ui::ev::LbUp, pos, mp2);
        home();
        return;
    }
    auto [from, to] = marked();
    if (g && g->hasFocus() && from == to) {
        // A click past the text's end puts the cursor right behind the text
        // (an empty field: its start): the edit put it behind the field's
        // trailing blanks or past its last place, where every letter typed
        // was lost. Overstriking, the cursor stays on a place of the field.
        const int size = int(g->buffer().size());
        int end = g->type() == 'C' ? int(rt::trimRight(g->buffer()).size()) + 1 : size + 1;
        if (!insertMode()) end = std::max(1, std::min(end, size));
        from = to = std::min(from, end);
    }
    if (g) g->setPos(from);
    if (from == to) setMarked(from, insertMode() ? from : from + 1);
    runCallback("lbUp", pos, mp2);
    defaultHandling(rt::ui::ev::LbUp, pos, mp2);
}

void XbpGet::rbDown(const rt::Value& pos, const rt::Value& mp2) {
    if (!hasInputFocus()) {
        rt::ui::setAppFocus(self());
        return;
    }
    runCallback("rbDown", pos, mp2);
    defaultHandling(rt::ui::ev::RbDown, pos, mp2);
}

void XbpGet::rbUp(const rt::Value& pos) {
    if (!hasInputFocus()) return;
    enableXbpGetMenuItems(*this);
    rt::Value menu = xbpGetContextMenu();
    rt::Ref<rt::Object> me(this);
    menu.obj()->at(rt::ui::MenuBase::M::itemSelected) = rt::makeBlock([me](rt::Args& a) {
        fieldOf(*me).itemSelected(int(a[0].asInt()));
        return rt::Value();
    });
    auto* m = dynamic_cast<rt::ui::Menu*>(menu.obj());
    // The menu acts on the marking as it was when it popped up.
    auto [from, to] = marked();
    m->popup(this, win::pointOf(pos));
    setMarked(from, to);
}

void XbpGet::copyMarked() {
    if (unReadable()) return;
    Sle::copyMarked();
}

void XbpGet::cutMarked() {
    if (unReadable()) return;
    Sle::copyMarked();
    deleteMarked();
}

void XbpGet::deleteMarked() {
    rt::Get* g = engine();
    if (!g) return;
    auto [from, to] = marked();
    int w = std::abs(to - from);
    if (w == 1) {
        g->del();
    } else if (w > 1) {
        g->setPos(std::max(from, to));
        for (int i = 0; i < w; ++i) g->backSpace();
        // The view shows the place of the text deleted, where what follows
        // (a letter typed, a text pasted) goes: a marking that ran to the far
        // end of a long text had scrolled it out of sight.
        setFirstChar(std::min(from, to));
    }
}

void XbpGet::pasteMarked() {
    rt::Get* g = engine();
    if (!g) return;
    auto [from, to] = marked();
    if (!rt::ui::clipboardHasText()) return;
    // Letters the field's code page lacks would be stored as '?': such a
    // text is not pasted.
    if (!rt::ui::clipboardTextFits(codePage())) return;
    std::string text = oneLine(rt::ui::clipboardText(codePage()));
    if (g->type() == 'N' || g->type() == 'D') {
        pasteValue(*g, text);
        return;
    }
    deleteMarked();
    g->setPos(std::min(from, to));
    int w = std::abs(to - from);
    int n = w <= 1 ? int(text.size()) : std::min(int(text.size()), w);
    for (int i = 0; i < n; ++i) {
        g->insert(text[std::size_t(i)]);
        // The engine stays on the last position once it ran past the end:
        // the rest of the text does not fit and must not overwrite it.
        if (g->typeOut()) break;
    }
    // The cursor behind the text pasted; after the last position only when
    // the text ran up to it. A whole long marking replaced by a short text
    // left the cursor at the marking's far end, and the field scrolled its
    // blanks into view instead of the text pasted.
    int bufLen = int(at(Sle::M::bufferLength).asInt());
    if (insertMode() && g->typeOut()) g->setPos(bufLen + 1);
}

// A number or a date is pasted whole: put in position by position, another
// program's text lands on the template's literals, the decimal point and the
// year's digits, and the field takes another number or date than the one
// pasted. A text that is no such value, or that the field cannot show as it
// is (too wide, more decimals, asterisks), is not pasted.
void XbpGet::pasteValue(rt::Get& g, std::string_view text) {
    const rt::Picture pic = rt::parsePicture(g.picture().sv());
    const char type = g.type();
    const rt::Value now = g.varGet();
    rt::Value v = type == 'N' ? numberFromText(text, now.isNum() ? now.decimals() : 0) : dateFromText(text, pic);
    if (v.isNil()) return;
    if (type == 'N') {
        const std::string shown = rt::editBuffer(v, 'N', pic, g.editTemplate());
        const double back = rt::bufferValue(shown, 'N', pic, g.editTemplate(), v.decimals()).n();
        if (shown.find('*') != std::string::npos || std::abs(back - v.n()) > 1e-9 * std::max(1.0, std::abs(v.n())))
            return;
    }
    // The value itself, not its text read back: a date keeps the century
    // its two year digits do not show.
    g.varPut(v);
    g.updateBuffer();
    g.clear = false;
    // The cursor stands behind what was pasted, as End puts it: in insert
    // mode after the last character, not before it.
    g.end();
    if (insertMode()) g.setPos(g.pos() + 1);
}

void XbpGet::itemSelected(int item) {
    rt::Ref<rt::Object> hold(this);
    switch (item) {
    case 1:
        getData();
        if (!postValidate()) rt::ui::setAppFocus(self());
        break;
    case 2: undo(); break;
    case 4: cutMarked(); break;
    case 5: copyMarked(); break;
    case 6: pasteMarked(); break;
    case 7: deleteMarked(); break;
    case 9: setMarked(1, int(text().size()) + 1); break;
    default: break;
    }
    synchronize();
}

rt::Value XbpGet::shownValue(const rt::Value& v) const {
    switch (v.type()) {
    case rt::Type::Char:
    case rt::Type::Number:
    case rt::Type::Date:
    case rt::Type::Logical: {
        rt::Get* g = engine();
        rt::Value pic = g ? g->picture() : rt::Value();
        return rt::Value(rt::transform(v, pic.isStr() ? pic.sv() : std::string_view()));
    }
    default: return rt::Value("");
    }
}

void XbpGet::setData(std::optional<rt::Value> value) {
    rt::Ref<rt::Object> hold(this);
    rt::Value link = dataLink();
    rt::Value v;
    if (value) v = link.isBlock() ? rt::evalBlock(link, {*value}) : *value;
    else if (link.isBlock()) v = rt::evalBlock(link);
    loadedNil_ = v.isNil();
    if (loadedNil_) v = rt::Value(std::string(kBlanksForNil, ' '));
    at(M::value) = v;
    at(M::original) = v;
    fieldChanged = false;
    rt::Get* g = engine();
    rt::Value shown = g ? shownValue(v) : v;
    setEditBuffer(shown);
    if (!g) return;
    if (g->hasFocus()) {
        g->updateBuffer();
        markCursor();
    }
    if (isTrue(rt::memvarGet("lSelectCodePages")) && shown.isStr() && !shown.sv().empty()) {
        std::string_view s = shown.sv();
        char c = s[0] == '*' && s.size() > 1 ? s[1] : s[0];
        selectCodePage(static_cast<unsigned char>(c));
    }
}

rt::Value XbpGet::getData(bool setOriginal) {
    rt::Ref<rt::Object> hold(this);
    rt::Get* g = engine();
    if (g && g->hasFocus()) {
        g->assign();
        g->setPos(marked().first);
    }
    rt::Value link = dataLink();
    rt::Value v = at(M::value);
    // Loaded without a value (a NULL field) and left as it showed: no value
    // goes back, not the blanks shown for it, a text where the variable may
    // hold a number.
    if (loadedNil_ && sameValue(v, rt::Value(std::string(kBlanksForNil, ' ')))) {
        if (link.isBlock()) rt::evalBlock(link, {rt::Value()});
        if (setOriginal) fieldChanged = false;
        return rt::Value();
    }
    if (link.isBlock()) v = rt::evalBlock(link, {v});
    at(M::value) = v;
    if (setOriginal) {
        at(M::original) = v;
        fieldChanged = false;
    }
    return v;
}

void XbpGet::undo() {
    at(M::value) = at(M::original);
    fieldChanged = false;
    rt::Get* g = engine();
    if (g && g->hasFocus()) {
        g->reset();
        setEditBuffer(rt::Value(g->buffer()));
    } else {
        setEditBuffer(shownValue(at(M::value)));
    }
}

void XbpGet::setEditBuffer(const rt::Value& t) {
    if (!t.isStr()) return;
    setText(t.str());
    // A text wider than the field is shown from its start until the user
    // edits it; the toolkit showed its end (or only the blanks that pad it).
    rt::Get* g = engine();
    if (!g || !g->hasFocus()) setFirstChar(1);
}

bool XbpGet::clear() {
    if (rt::Get* g = engine()) g->clear = true;
    setText("");
    return true;
}

void XbpGet::home() {
    rt::Get* g = engine();
    if (!g) return;
    bool keepClear = g->clear;
    if (g->hasFocus()) g->home();
    else g->setPos(1);
    g->clear = keepClear;
    setFirstChar(g->pos());
    markCursor();
}

void XbpGet::setPicture(const rt::Value& picture) {
    if (!picture.isStr()) return;
    picture_ = picture;
    if (rt::Get* g = engine()) {
        g->setPicture(picture);
        g->reset();
    }
}

void XbpGet::setInputFocus() {
    rt::Ref<rt::Object> hold(this);
    rt::Value ctl = at(M::controller);
    rt::Get* g = engine();
    // Focus that comes back without having been lost (the window system
    // answering a pop-up menu) leaves the editing as it is.
    if (editing_ && g && g->hasFocus()) {
        fieldChanged = !sameValue(at(M::value), at(M::original));
        return;
    }
    // The controller's validation by name: a host sets the controller, of any class.
    if (g && ctl.isObject() && isTrue(win::send(ctl, "preValidate", {self()}))) {
        editing_ = true;
        g->setFocus();
        runCallback("setInputFocus");
        // The engine edits what the field shows. A cleared field (hidden
        // text) starts blank; a display text of another shape (brackets,
        // asterisks, blanks for zero) is not an edit buffer: the field shows
        // the engine's buffer while it edits.
        if (text() != g->buffer()) {
            if (text().empty() && g->type() == 'C') g->setBuffer(std::string(g->buffer().size(), ' '));
            else setEditBuffer(rt::Value(g->buffer()));
        }
        home();
        // The controller may have sent the focus on already (back to a field
        // whose validation refused): the cursor marked here would stay
        // behind as a second cursor in a field the user is not in.
        if (!hasInputFocus()) setMarked(g->pos(), g->pos());
    }
    fieldChanged = !sameValue(at(M::value), at(M::original));
}

void XbpGet::killInputFocus() {
    rt::Ref<rt::Object> hold(this);
    rt::Value ctl = at(M::controller);
    bool ok = true;
    if (ctl.isObject()) ok = !isFalse(win::send(ctl, "postValidate", {self()}));  // a host's controller too
    if (!ok) {
        home();
        setMarked(1, int(text().size()) + 1);
        return;
    }
    rt::Value column = at(M::Column);
    if (auto* col = column.isObject() ? dynamic_cast<GetColumn*>(column.obj()) : nullptr; col && col->isActive()) {
        col->keyBoard(rt::ui::key::Enter, rt::Value(false));
        // The cell closed while the focus was already elsewhere (another
        // window took it): its editing ends here, or the next cell opened
        // would go on at this one's cursor.
        if (col->isActive()) return;
    }
    editing_ = false;
    rt::Get* g = engine();
    if (g && g->hasFocus()) {
        if (g->type() == 'N') {
            keepNumber(*g);
            g->toDecPos();
            setEditBuffer(rt::Value(std::string(rt::trimRight(g->buffer()))));
        }
        g->killFocus();
    }
    runCallback("killInputFocus");
}

bool XbpGet::preValidate() {
    rt::Value b = at(M::preBlock);
    if (!b.isBlock()) return true;
    return !isFalse(rt::evalBlock(b, {self()}));
}

bool XbpGet::postValidate() {
    if (badDate()) {
        undo();
        return false;
    }
    getData(false);
    rt::Value b = at(M::postBlock);
    if (!b.isBlock()) return true;
    return !isFalse(rt::evalBlock(b, {self()}));
}

bool XbpGet::badDate() {
    rt::Get* g = engine();
    if (!g || !g->hasFocus() || g->type() != 'D') return false;
    return g->badDate() || (!g->buffer().empty() && g->buffer() != text());
}

void XbpGet::listAction() {
    rt::Ref<rt::Object> hold(this);
    if (!preValidate() || isFalse(at(Sle::M::editable))) return;
    rt::Value list = at(M::bListLink);
    rt::Value r = rt::evalBlock(list, {rt::Value(text())});
    if (!r.isNil()) setData(r);
}

// ---- classes ----------------------------------------------------------------

rt::ClassDesc* invisibleGetClass() {
    static rt::ClassDesc* cls = [] {
        auto* c = rt::defineClass("InvisibleGet", {rt::Get::classDesc()});
        rt::setNativeFactory<rt::Get>(c);
        c->addMethod("init", [](rt::Object& o, rt::Args& a) {
            // Never drawn: row, column and colour play no part.
            if (auto* g = dynamic_cast<rt::Get*>(&o)) g->setup(a[2], a[3], a[4]);
            return o.self();
        });
        c->addMethod("display", [](rt::Object& o, rt::Args&) { return o.self(); });
        // The runtime's Get needs no class set-up of its own.
        c->addMethod("INITCLASS", [](rt::Object& o, rt::Args&) { return o.self(); });
        return c;
    }();
    return cls;
}

rt::ClassDesc* XbpGet::classDesc() {
    static rt::ClassDesc* cls = [] {
        auto* c = rt::defineClass("XbpGet", {rt::ui::Sle::classDesc()});
        rt::setNativeFactory<XbpGet>(c);
        rt::addMemberSlots<M>(c);
        c->addAccessor("picture", [](rt::Object& o) { return fieldOf(o).picture(); },
                       [](rt::Object& o, const rt::Value& v) { fieldOf(o).setPicture(v); });
        c->addAccessor("changed", [](rt::Object& o) { return rt::Value(fieldOf(o).fieldChanged); },
                       [](rt::Object& o, const rt::Value& v) { fieldOf(o).fieldChanged = isTrue(v); });

        // The callbacks the runtime calls: given one block they set the
        // callback slot as every part's do; otherwise the field handles them.
        auto callback = [c](const char* name, std::function<void(XbpGet&, rt::Args&)> fn) {
            std::string slot = name;
            c->addMethod(name, [slot, fn](rt::Object& o, rt::Args& a) {
                if (a.count() == 1 && a[0].isBlock()) {
                    o.set(slot, a[0]);
                    return o.self();
                }
                fn(fieldOf(o), a);
                return o.self();
            });
        };
        callback("keyboard", [](XbpGet& f, rt::Args& a) { f.keyboard(int(a[0].asInt())); });
        callback("lbUp", [](XbpGet& f, rt::Args& a) { f.lbUp(a[0], a[1]); });
        callback("rbDown", [](XbpGet& f, rt::Args& a) { f.rbDown(a[0], a[1]); });
        callback("rbUp", [](XbpGet& f, rt::Args& a) { f.rbUp(a[0]); });
        callback("setInputFocus", [](XbpGet& f, rt::Args&) { f.setInputFocus(); });
        callback("killInputFocus", [](XbpGet& f, rt::Args&) { f.killInputFocus(); });

        auto method = [c](const char* name, std::function<rt::Value(XbpGet&, rt::Args&)> fn) {
            c->addMethod(name, [fn](rt::Object& o, rt::Args& a) { return fn(fieldOf(o), a); });
        };
        auto self = [](XbpGet& f) { return f.self(); };
        method("clear", [](XbpGet& f, rt::Args&) { return rt::Value(f.clear()); });
        method("cutMarked", [self](XbpGet& f, rt::Args&) { f.cutMarked(); return self(f); });
        method("copyMarked", [self](XbpGet& f, rt::Args&) { f.copyMarked(); return self(f); });
        method("pasteMarked", [self](XbpGet& f, rt::Args&) { f.pasteMarked(); return self(f); });
        method("deleteMarked", [self](XbpGet& f, rt::Args&) { f.deleteMarked(); return self(f); });
        method("itemSelected", [self](XbpGet& f, rt::Args& a) { f.itemSelected(int(a[0].asInt())); return self(f); });
        method("setData", [self](XbpGet& f, rt::Args& a) {
            f.setData(a.count() >= 1 && !a.omitted(0) ? std::optional<rt::Value>(a[0]) : std::nullopt);
            return self(f);
        });
        method("getData", [](XbpGet& f, rt::Args& a) { return f.getData(!a[0].isLog() || a[0].b()); });
        method("undo", [self](XbpGet& f, rt::Args&) { f.undo(); return self(f); });
        method("setEditBuffer", [self](XbpGet& f, rt::Args& a) { f.setEditBuffer(a[0]); return self(f); });
        method("home", [self](XbpGet& f, rt::Args&) { f.home(); return self(f); });
        method("preValidate", [](XbpGet& f, rt::Args&) { return rt::Value(f.preValidate()); });
        method("postValidate", [](XbpGet& f, rt::Args&) { return rt::Value(f.postValidate()); });
        method("badDate", [](XbpGet& f, rt::Args&) { return rt::Value(f.badDate()); });
        method("setPos", [](XbpGet& f, rt::Args& a) { return rt::Value(f.setPosWithButton(win::pointOf(a[0]))); });
        method("setSize", [](XbpGet& f, rt::Args& a) {
            rt::Value s = a[0];
            bool ok = f.setSizeWithButton(s);
            return rt::Value(ok);
        });
        method("currentSize", [](XbpGet& f, rt::Args&) {
            rt::ui::Size s = f.currentSizeWithButton();
            return win::pair(s.w, s.h);
        });
        c->addMethod("initClass", [](rt::Object&, rt::Args&) { return xbpGetContextMenu(); });
        c->addMethod("enableMenuItems", [](rt::Object&, rt::Args& a) {
            if (a[0].isObject()) enableXbpGetMenuItems(fieldOf(*a[0].obj()));
            return rt::Value();
        });
        return c;
    }();
    return cls;
}

namespace {
const bool registered = [] {
    XbpGet::classDesc();
    invisibleGetClass();
    // While the code pages are chosen by the letters typed, a letter of
    // the other alphabet types in the code page of its row (the field then
    // takes that row's font) instead of typing nothing.
    rt::ui::addTypedCodePageChooser([](rt::ui::Part& p, std::string_view utf8) {
        if (!dynamic_cast<XbpGet*>(&p) || !isTrue(rt::memvarGet("lSelectCodePages"))) return 0;
        return codePageOfTypedLetter(utf8);
    });
    return true;
}();
}  // namespace

}  // namespace voska
