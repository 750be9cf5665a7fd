#include "library/base/msgbox.h"

#include <cmath>

#include "library/base/rsc.h"
#include "runtime/core/runtime.h"
#include "runtime/ui/app.h"
#include "runtime/ui/browse.h"
#include "runtime/ui/controls.h"
#include "runtime/ui/font.h"
#include "runtime/ui/msgbox.h"
#include "runtime/ui/part.h"
#include "runtime/ui/ps.h"

namespace voska {

namespace {

rt::Value& currentMsg() {
    static rt::Value m;
    return m;
}

// The lines joined with CR LF between them; a line that is not a text is
// refused as the runtime refuses adding it.
std::string joinLines(const rt::Value& lines) {
    if (lines.isStr()) return lines.str();
    std::string r;
    if (rt::Array* a = lines.arr()) {
        for (std::size_t i = 0; i < a->size(); ++i) {
            const rt::Value& l = (*a)[i];
            if (!l.isStr()) rt::argError("+", {rt::Value(r), l});
            if (i) r += "\r\n";
            r += l.str();
        }
        return r;
    }
    rt::argError("+", {lines});
}

rt::Value defaultTitle(const rt::Value& title) { return title.isNil() ? rt::memvarGet("__STDPROGT__") : title; }

// A font object or a compound font name.
void setFont(rt::ui::PresSpace& ps, const rt::Value& font) {
    if (rt::ui::Font* f = rt::ui::fontOf(font)) ps.setFont(f->spec);
    else if (font.isStr()) ps.setFont(rt::ui::FontSpec::parse(font.sv()));
}

// The part with the focus and its modal state, given back when the box closes.
struct FocusKeeper {
    rt::Value focus;
    rt::Value modal;
    FocusKeeper() {
        focus = rt::ui::appFocus();
        if (rt::ui::Part* p = rt::ui::partOf(focus)) modal = rt::Value(p->modalState());
    }
    ~FocusKeeper() {
        if (!focus.isObject()) return;
        try {
            if (rt::ui::Part* p = rt::ui::partOf(focus); p && !modal.isNil()) p->setModalState(int(modal.asInt()));
            rt::ui::setAppFocus(focus);
        } catch (...) {
            // A window destroyed meanwhile takes nothing back.
        }
    }
};

rt::Value confirmBox(const rt::Value& owner, const std::string& text, const rt::Value& title, int buttons, int style,
                     const rt::Value& defButton) {
    std::string t = title.isStr() ? title.str() : std::string();
    int def = defButton.isNum() ? int(defButton.asInt()) : 0;
    return rt::Value(rt::ui::confirmBox(owner, text, t, buttons, style, def));
}

}  // namespace

namespace {
int& asideDepth() {
    static int depth = 0;
    return depth;
}

// The message object is whatever the host registered: hide and show are its
// own (the library's wait window replaces show), so they are sent by name.
void showMessageWindow(const rt::Value& msg) {
    if (msg.isObject()) msg.obj()->send("show");
}
}  // namespace

// A window that waits for the user stands alone: the current progress
// window steps aside while it is up (a warning behind a busy window reads
// as part of the work still running, and a Cancel under a modal window
// takes no click) and comes back for the work after it. Only the outermost
// one acts: a box inside a selection list leaves the window aside until the
// list is done. A window not on the screen (one whose showing is put off)
// stays as it is.
ProgressAside::ProgressAside() {
    if (asideDepth()++ > 0) return;
    rt::Value msg = currentMsg();
    if (!msg.isObject()) return;
    // A host's own message window that is no runtime part is taken as shown.
    if (rt::ui::Part* p = rt::ui::partOf(msg); p && !p->isVisible()) return;
    hidden_ = msg;
    MSGHIDE();
}

ProgressAside::~ProgressAside() {
    --asideDepth();
    if (!hidden_.isObject()) return;
    try {
        // The window put aside, which the host may have replaced meanwhile.
        showMessageWindow(hidden_);
    } catch (...) {
        // A window destroyed meanwhile is not shown again.
    }
}

rt::Value SAYWAIT(const rt::Value& lines, const rt::Value& title, const rt::Value& style) {
    int st = style.isNil() ? 64 : int(style.asInt());
    rt::Value t = defaultTitle(title);
    std::string text = joinLines(lines);
    ProgressAside aside;
    FocusKeeper keep;
    confirmBox(rt::Value(), text, t, 0, st, rt::Value());
    return rt::Value();
}

rt::Value MSGWARN(const rt::Value& lines, const rt::Value& title) { return SAYWAIT(lines, title, rt::Value(16)); }
rt::Value MSGINFO(const rt::Value& lines, const rt::Value& title) { return SAYWAIT(lines, title); }

rt::Value SAYPD(const rt::Value& alias) {
    rt::Value denied = RSC(rt::Value("PRM_DENIED"));
    std::string d = denied.isStr() ? denied.str() : std::string();
    std::string line = alias.isStr() ? alias.str() + ":  " + d : d;
    return MSGWARN(rt::Value(line));
}

int yesNoAnswer(const rt::Value& lines, const rt::Value& owner, const rt::Value& style, const rt::Value& title,
                const rt::Value& defButton, const rt::Value& buttons) {
    ProgressAside aside;
    std::string text = joinLines(lines);
    FocusKeeper keep;
    int nButtons = buttons.isNil() ? 4 : int(buttons.asInt());
    rt::Value t = defaultTitle(title);
    int st = style.isNil() ? 32 : int(style.asInt());
    rt::Value def;
    if (defButton.isNum()) {
        static const int values[] = {0, 256, 512};
        long long n = defButton.asInt();
        if (n >= 1 && n <= 3) def = rt::Value(values[n - 1]);
    }
    rt::Value r = confirmBox(owner, text, t, nButtons, st + 131072, def);
    long long answer = r.asInt();
    if (answer == 1 || answer == 6 || answer == 9) return 1;
    return answer == 7 ? 2 : 3;
}

rt::Value YESNO(const rt::Value& lines, const rt::Value& owner, const rt::Value& style, const rt::Value& title,
                const rt::Value& defButton, const rt::Value& buttons) {
    int answer = yesNoAnswer(lines, owner, style, title, defButton, buttons);
    if (buttons.isNil() || buttons.asInt() == 4) return rt::Value(answer == 1);
    return rt::Value(answer);
}

rt::Value YESNOCONT(const rt::Value& lines, const rt::Value& owner, const rt::Value& style, const rt::Value& title,
                    const rt::Value& defButton) {
    return YESNO(lines, owner, style, title, defButton, rt::Value(3));
}

rt::Value NOYES(const rt::Value& lines, const rt::Value& owner, const rt::Value& style, const rt::Value& title,
                const rt::Value& buttons) {
    return YESNO(lines, owner, style, title, rt::Value(2), buttons);
}

rt::Value CENTERXY(const rt::Value& size, const rt::Value& parent) {
    rt::Value p = parent.isNil() ? rt::ui::appDesktop() : parent;
    // The parent may be any object that tells its size (a bottom bar replaces currentSize).
    rt::Value ps = rt::sendMessage(p, "currentSize", nullptr, nullptr, nullptr, 0);
    rt::Array* s = size.arr();
    rt::Array* w = ps.arr();
    if (!s || !w || s->size() < 2 || w->size() < 2) rt::argError("CENTERXY", {size, parent});
    double x = std::trunc(((*w)[0].n() - (*s)[0].n()) / 2);
    double y = std::trunc(((*w)[1].n() - (*s)[1].n()) / 2) + 12;
    return rt::makeArray({rt::Value(x), rt::Value(y)});
}

rt::Value parentOfAny(const rt::Value& o) {
    if (auto* p = rt::ui::partOf(o)) return p->parentValue();
    if (auto* column = dynamic_cast<rt::ui::Column*>(o.obj())) return column->parentValue();
    if (auto* group = dynamic_cast<rt::ui::CellGroup*>(o.obj())) return group->column ? group->column->self() : rt::Value();
    if (!o.isObject() || !o.obj()->hasMethod("setParent")) return rt::Value();
    return o.obj()->send("setParent");  // an object of a host's own class
}

rt::Value SETCLASS(const rt::Value& part, const rt::Value& className) {
    rt::Value o = part.isNil() ? rt::ui::appFocus() : part;
    std::string cls = className.isStr() ? rt::upperAscii(className.sv()) : std::string();
    // The way up passes browse columns and cell groups, which are no window parts.
    for (int guard = 0; o.isObject() && guard < 1000; ++guard) {
        if (rt::isDerivedFrom(o, cls)) return o;
        o = parentOfAny(o);
    }
    return rt::Value();
}

rt::Value MSGOBJECT() { return currentMsg(); }
rt::Value MSGOBJECT(const rt::Value& msg) {
    currentMsg() = msg;
    return currentMsg();
}

// Sent by name, as showMessageWindow does.
void MSGHIDE() {
    if (currentMsg().isObject()) currentMsg().obj()->send("hide");
}
void MSGSHOW() { showMessageWindow(currentMsg()); }

rt::Value PAINTMSG(const rt::Value& part, const rt::Value& size, const rt::Value& font, const rt::Value& text,
                   const rt::Value& radius, const rt::Value& pos, const rt::Value& fill) {
    rt::ui::Part* on = rt::ui::partOf(part);
    if (!on) rt::argError("PAINTMSG", {part});
    rt::Array* s = size.arr();
    if (!s || s->size() < 2) rt::argError("PAINTMSG", {size});
    rt::Value r = radius.isNil() ? rt::Value(0) : radius;
    rt::Value at = pos.isNil() ? rt::makeArray({rt::Value(4), rt::Value(4)}) : pos;
    rt::Value fillColor = fill.isNil() ? rt::Value(-57) : fill;
    rt::ui::PresSpace& p = *on->presSpace();
    if (!font.isNil()) setFont(p, font);
    p.setColor(fillColor.isNum() ? fillColor.asInt() : p.lineAttrs.color,
               fillColor.isNum() ? fillColor.asInt() : p.areaAttrs.backColor);
    p.box(0, 0, (*s)[0].n() - 1, (*s)[1].n() - 1, rt::ui::kOutlineFill, r.n(), r.n());
    p.setColor(-56, p.areaAttrs.backColor);
    rt::Array* where = at.arr();
    const bool placed = where && where->size() >= 2;
    p.stringAt(placed ? (*where)[0].n() : p.curX, placed ? (*where)[1].n() : p.curY, text.isStr() ? text.sv() : std::string_view());
    return rt::Value();
}

rt::Value DESKTOPMSG(const rt::Value& text, const rt::Value& x, const rt::Value& y) {
    rt::Value desk = rt::ui::appDesktop();
    const rt::ui::Size dsize = rt::ui::partOf(desk)->currentSize();
    double nx = x.isNil() ? 10 : x.n(), ny = y.isNil() ? 24 : y.n();
    rt::Value zero = rt::makeArray({rt::Value(0), rt::Value(0)});
    rt::Value win = rt::newObject(rt::ui::Static::classDesc(), {desk, rt::Value(), zero, zero});
    auto& part = rt::native<rt::ui::Static>(*win.obj(), "static");
    part.at(rt::ui::Static::M::type) = rt::Value(8);
    part.createNow();
    rt::Value face = rt::memvarGet("StdDlgFntName");
    std::string f = face.isStr() ? std::string(rt::trimBoth(face.sv())) : std::string();
    if (f.empty()) f = "Arial";
    rt::Value font(rt::Ref<rt::Object>(rt::ui::Font::make("8." + f).get()));
    rt::ui::PresSpace& p = *part.presSpace();
    setFont(p, font);
    const auto box = p.textBox(text.isStr() ? text.sv() : std::string_view());
    // Width from the upper-left to the upper-right corner, height from the
    // upper-left to the lower-left corner of the text box.
    double w = 0, h = 0;
    if (box.size() >= 3) {
        auto pt = [&](std::size_t i, std::size_t k) { return k == 0 ? box[i].first : box[i].second; };
        // Window sizes are whole units: a partly covered unit counts.
        w = std::ceil(pt(2, 0) - pt(0, 0) - 1e-9);
        h = std::ceil(pt(0, 1) - pt(1, 1) - 1e-9);
    }
    rt::Value size = rt::makeArray({rt::Value(w + 8), rt::Value(h + 4)});
    part.setSize({int(w + 8), int(h + 4)});
    part.setPos({int(dsize.w - (w + 8) - nx), int(ny)});
    PAINTMSG(win, size, font, text);
    rt::Value t = text;
    // The window comes as the callback's third argument: a block holding it
    // would keep the window alive after it is gone.
    part.at(rt::ui::Part::M::paint) = rt::makeBlock([size, font, t](rt::Args& a) -> rt::Value {
        return rt::ui::partOf(a[2]) ? PAINTMSG(a[2], size, font, t) : rt::Value();
    }, 3);
    part.show();
    part.toFront();
    // The caller is busy until it destroys the notice: without this the
    // notice would come on the screen only after the work it announces.
    rt::ui::paintNow(&part);
    return win;
}

namespace {
const bool registered = [] {
    rt::registerFunction("SAYWAIT", [](rt::Args& a) { return SAYWAIT(a[0], a[1], a[2]); });
    rt::registerFunction("MSGWARN", [](rt::Args& a) { return MSGWARN(a[0], a[1]); });
    rt::registerFunction("MSGINFO", [](rt::Args& a) { return MSGINFO(a[0], a[1]); });
    rt::registerFunction("SAYPD", [](rt::Args& a) { return SAYPD(a[0]); });
    rt::registerFunction("YESNO", [](rt::Args& a) { return YESNO(a[0], a[1], a[2], a[3], a[4], a[5]); });
    rt::registerFunction("YESNOCONT", [](rt::Args& a) { return YESNOCONT(a[0], a[1], a[2], a[3], a[4]); });
    rt::registerFunction("NOYES", [](rt::Args& a) { return NOYES(a[0], a[1], a[2], a[3], a[4]); });
    rt::registerFunction("CENTERXY", [](rt::Args& a) { return CENTERXY(a[0], a[1]); });
    rt::registerFunction("SETCLASS", [](rt::Args& a) { return SETCLASS(a[0], a[1]); });
    rt::registerFunction("MSGOBJECT", [](rt::Args& a) { return a.count() > 0 ? MSGOBJECT(a[0]) : MSGOBJECT(); });
    rt::registerFunction("MSGHIDE", [](rt::Args&) { MSGHIDE(); return rt::Value(); });
    rt::registerFunction("MSGSHOW", [](rt::Args&) { MSGSHOW(); return rt::Value(); });
    rt::registerFunction("DESKTOPMSG", [](rt::Args& a) { return DESKTOPMSG(a[0], a[1], a[2]); });
    rt::registerFunction("PAINTMSG", [](rt::Args& a) { return PAINTMSG(a[0], a[1], a[2], a[3], a[4], a[5], a[6]); });
    return true;
}();
}  // namespace

}  // namespace voska
