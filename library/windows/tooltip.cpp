#include "library/windows/tooltip.h"

#include <algorithm>

#include "library/base/msgbox.h"
#include "library/base/msgtable.h"
#include "library/base/rsc.h"
#include "library/base/tokens.h"
#include "library/windows/wincommon.h"
#include "runtime/core/runtime.h"
#include "runtime/ui/app.h"
#include "runtime/ui/controls.h"
#include "runtime/ui/dialog.h"
#include "runtime/data/workarea.h"
#include "runtime/ui/part.h"
#include "runtime/ui/ps.h"
#include "runtime/ui/thread.h"

namespace voska {

rt::ClassDesc* toolTipLabelClass() {
    static rt::ClassDesc* cls = [] {
        auto* c = rt::defineClass("ToolTipLabel", {rt::ui::helpLabelClass()});
        // The label only carries its key: the window system's own tip stays
        // empty, and a tip shows only while a ToolTip watcher runs.
        rt::addMemberSlots<ToolTipLabelSlots::M>(c);
        c->addAccessor("nLangID", [](rt::Object&) { return rt::Value(1); });
        c->addMethod("init", [](rt::Object& o, rt::Args& a) {
            o.at(ToolTipLabelSlots::M::cID) = rt::Value(win::trimmed(a[0]));
            return o.self();
        });
        c->addMethod("getID", [](rt::Object& o, rt::Args&) { return toolTipKey(o); });
        c->addMethod("initClass", [](rt::Object& o, rt::Args&) { return o.self(); });
        return c;
    }();
    return cls;
}

rt::Value newToolTipLabel(const rt::Value& key) { return rt::newObject(toolTipLabelClass(), {key}); }

rt::Value toolTipKey(rt::Object& label) { return label.at(ToolTipLabelSlots::M::cID); }

rt::Value CALCABSOLUTEPOSITION(const rt::Value& aPos, const rt::Value& oPart) {
    double x = win::at(aPos, 0), y = win::at(aPos, 1);
    rt::ui::Part* desk = rt::ui::partOf(rt::ui::appDesktop());
    for (rt::ui::Part* p = rt::ui::partOf(oPart); p && p != desk; p = p->parentPart()) {
        rt::ui::Point at = p->currentPos();
        x += at.x;
        y += at.y;
        // A window's position is that of its frame: its drawing area starts
        // inside the frame's border (as wide at the foot as at the sides).
        auto* dlg = dynamic_cast<rt::ui::Dialog*>(p->parentPart());
        if (dlg && dlg->parentPart() == desk && p == dlg->drawingArea()) {
            int border = (dlg->currentSize().w - p->currentSize().w) / 2;
            x += border;
            y += border;
        }
    }
    return win::pair(x, y);
}

namespace {
const bool registered = [] {
    toolTipLabelClass();
    rt::registerFunction("CALCABSOLUTEPOSITION", [](rt::Args& a) { return CALCABSOLUTEPOSITION(a[0], a[1]); });
    return true;
}();
}  // namespace

}  // namespace voska

// ---- ToolTip ------------------------------------------------------------------

namespace voska {

namespace {

// The watcher's own state that no member shows: the moment of the last
// motion taken into account. A watcher is a thread over the GUI thread.
class ToolTipObject : public rt::ui::Thread {
public:
    explicit ToolTipObject(rt::ClassDesc* c) : rt::ui::Thread(c) {}
    ~ToolTipObject() override;
#define TOOLTIP_MEMBERS(X)                                                                                       \
    X(Message) X(Path) X(producerID) X(oLastMotionXBP) X(oLastTipXBP) X(oBlockedXBP) X(nLastTipTime) X(aLastMotionPos) \
        X(oTip) X(lTipIsShown) X(nTipSensitivity)
    RT_MEMBER_SLOTS(TOOLTIP_MEMBERS);
    double lastMotion = 0;
};

using M = ToolTipObject::M;

ToolTipObject& toolTip(rt::Object& o) { return rt::native<ToolTipObject>(o, "ToolTip"); }

// The watcher whose tip is on the screen: one tip at a time, whichever
// watcher shows it.
ToolTipObject* g_tipShownBy = nullptr;

ToolTipObject::~ToolTipObject() {
    if (g_tipShownBy == this) g_tipShownBy = nullptr;
}


bool same(const rt::Value& a, const rt::Value& b) { return a.isObject() && b.isObject() && a.obj() == b.obj(); }

// A picture button is four parts (its icon, its pressed picture and its two
// frames) that carry one help label; the bar swaps them under the mouse, and
// the window system reports each swap as the mouse leaving one part and
// entering another. To the watcher they are one part.
bool samePart(const rt::Value& a, const rt::Value& b) {
    if (same(a, b)) return true;
    rt::ui::Part* pa = rt::ui::partOf(a);
    rt::ui::Part* pb = rt::ui::partOf(b);
    if (!pa || !pb) return false;
    const rt::Value& la = pa->at(rt::ui::Part::M::helpLink);
    return la.isObject() && same(la, pb->at(rt::ui::Part::M::helpLink));
}

bool samePoint(const rt::Value& a, const rt::Value& b) {
    return a.isArray() && b.isArray() && win::at(a, 0) == win::at(b, 0) && win::at(a, 1) == win::at(b, 1);
}

// The "HLP_" rows {key, first language, second language} of the open
// message table; its order and record stay as they were.
void loadHelpTexts(rt::WorkArea* a, rt::Array& out) {
    const MessageTableOrder byteOrder;
    rt::PositionKeeper restore(a);
    if (a->orderCount() > 0) a->setOrder(1);
    int key = std::max(0, a->fieldIndex("RSCNAME"));
    int ru = a->fieldIndex("RUSSIAN"), lv = a->fieldIndex("LATVIAN");
    auto value = [&](int f) -> rt::Value {
        if (f < 0) return rt::Value("");
        std::string t;
        rt::Value stored = a->getField(f);
        for (char c : stored.sv())
            if (c != '\r' && c != '\n') t += c;
        if (win::blank(t)) return rt::Value("");
        // Texts of the shared table are read by the restricted evaluator.
        return evalMessageText(t);
    };
    auto take = [&] {
        std::string k = a->getField(key).str();
        if (k.compare(0, 4, "HLP_") == 0) out.push(rt::makeArray({rt::Value(k), value(ru), value(lv)}));
        return k;
    };
    if (a->controllingOrder()) {
        a->seek(rt::Value("HLP_"), true);
        while (!a->eof() && take().compare(0, 4, "HLP_") == 0) a->skip(1);
    } else {
        for (a->goTop(); !a->eof(); a->skip(1)) take();
    }
}

void ttAtStart(ToolTipObject& o) {
    o.at(M::lTipIsShown) = rt::Value(false);
    o.at(M::oLastMotionXBP) = rt::Value();
    o.at(M::aLastMotionPos) = rt::Value();
    rt::Value rows = rt::makeArray();
    o.at(M::Message) = rows;
    // The program's own message table is read where it stands; another one
    // is opened for the load and closed again.
    if (rt::WorkArea* a = rt::areaByAlias("RSRC")) {
        loadHelpTexts(a, *rows.arr());
        return;
    }
    int before = rt::currentAreaNo();
    OPENRESRC(o.at(M::Path));
    if (rt::WorkArea* a = rt::areaByAlias("RSRC")) {
        int n = a->number();
        loadHelpTexts(a, *rows.arr());
        rt::closeArea(n);
    }
    rt::selectAreaNo(before);
}

rt::Value ttRSC(ToolTipObject& o, const rt::Value& id) {
    std::string want = rt::upperAscii(win::trimmed(id));
    rt::Value num = rt::memvarGet("__RSCNUM__"), lang = rt::memvarGet("StdLang");
    long long idx = (num.isNum() ? num.asInt() : 1) + (lang.isNum() ? lang.asInt() : 1);
    rt::Array* rows = o.at(M::Message).arr();
    for (std::size_t i = 0; rows && i < rows->size(); ++i) {
        rt::Array* r = (*rows)[i].arr();
        if (!r || r->size() == 0 || rt::upperAscii(win::trimmed((*r)[0])) != want) continue;
        return idx >= 1 && std::size_t(idx) <= r->size() ? (*r)[std::size_t(idx - 1)] : rt::Value();
    }
    return rt::Value();
}

void ttPaint(rt::ui::Part* tip, const std::string& text) {
    if (!tip) return;
    std::vector<std::string> lines = STOA(text, "|");
    rt::Value face = rt::memvarGet("StdDlgFntName");
    rt::ui::PresSpace* ps = tip->presSpace();
    ps->setFont(rt::ui::FontSpec::parse("7." + win::trimmed(face)));
    auto box = ps->textBox(lines.front());
    double lineH = box[0].second - box[1].second;
    // As wide as the first line, which heads the tip.
    double width = box[2].first - box[0].first + 8;
    double height = lineH * double(lines.size()) + 4;
    tip->setSize({int(width), int(height)});
    ps->setColor(rt::ui::kClrBlack, -57);
    ps->areaAttrs.color = -57;
    ps->box(0, 0, width - 1, height - 1, rt::ui::kOutlineFill);
    ps->setColor(-56, rt::ui::kClrTransparent);
    ps->stringAttrs.color = -56;
    double y = 4;
    for (auto it = lines.rbegin(); it != lines.rend(); ++it, y += lineH) ps->stringAt(4, y, *it);
}

bool ttDisplay(ToolTipObject& o, const rt::Value& part) {
    // A part that went since the mouse was over it gets no tip.
    rt::ui::Part* p = rt::ui::partOf(part);
    if (!p || !p->isCreated()) return false;
    rt::Value at = CALCABSOLUTEPOSITION(o.at(M::aLastMotionPos), part);
    rt::Value label = p->at(rt::ui::Part::M::helpLink);
    if (!rt::isDerivedFrom(label, "ToolTipLabel")) return false;
    rt::Value text = ttRSC(o, toolTipKey(*label.obj()));
    if (!text.isStr() || win::blank(text.sv())) return false;
    auto st = rt::ui::Static::classDesc()->instantiate();
    auto* tip = static_cast<rt::ui::Static*>(st.get());
    tip->setup(rt::ui::appDesktop(), {int(win::at(at, 0)) + 6, int(win::at(at, 1)) - 30}, {0, 0}, false);
    tip->at(rt::ui::Static::M::options) = rt::Value(rt::ui::stat::Bottom);
    tip->createNow();
    o.at(M::oTip) = rt::Value(st);
    // The window system asks a shown tip to draw itself (when it comes on
    // the screen, when what covered it goes), and a paint starts from an
    // empty part: the tip draws itself again then.
    std::string lines = text.str();
    tip->at(rt::ui::Part::M::paint) = rt::makeBlock([lines](rt::Args& a) {
        ttPaint(rt::ui::partOf(a[2]), lines);
        return rt::Value();
    }, 3);
    ttPaint(tip, lines);
    return true;
}

void ttHide(ToolTipObject& o);

void ttShow(ToolTipObject& o) {
    if (o.at(M::lTipIsShown).b()) return;
    // Another watcher's tip goes first.
    ToolTipObject* me = &o;
    if (g_tipShownBy && g_tipShownBy != me) ttHide(*g_tipShownBy);
    if (!ttDisplay(o, o.at(M::oLastMotionXBP))) return;
    g_tipShownBy = me;
    if (auto* tip = rt::ui::partOf(o.at(M::oTip))) tip->show();
    o.at(M::lTipIsShown) = rt::Value(true);
    o.at(M::oLastTipXBP) = o.at(M::oLastMotionXBP);
    o.at(M::oBlockedXBP) = rt::Value();
}

void ttHide(ToolTipObject& o) {
    if (!o.at(M::lTipIsShown).b()) return;
    if (auto* tip = rt::ui::partOf(o.at(M::oTip))) {
        tip->hide();
        tip->destroy();
    }
    o.at(M::oTip) = rt::Value();
    o.at(M::lTipIsShown) = rt::Value(false);
    if (g_tipShownBy == &o) g_tipShownBy = nullptr;
    o.at(M::nLastTipTime) = rt::Value(win::monotonicSeconds());
}

// One pass of the watch over the last event the user-interface thread fetched.
void ttPass(ToolTipObject& o) {
    rt::Value mp1, mp2, target;
    // Paints neither hide nor move a tip, and one queued after the user's
    // input must not hide that input from the pass: the pass looks past them.
    int code = rt::ui::lastAppEventNotPaint(&mp1, &mp2, &target);
    // The tip's own window is no part under the mouse.
    if (same(target, o.at(M::oTip))) return;
    // A dialog's drawing area counts as the dialog.
    if (rt::isDerivedFrom(target, "XbpIWindow")) target = rt::ui::partOf(target)->parentValue();
    if (samePart(target, o.at(M::oBlockedXBP))) return;
    double now = win::monotonicSeconds();
    // The mouse crossing into a part is where it now is, also when it does
    // not move on (the bar framing a button under the resting mouse makes
    // such a crossing, and the pass may see it and not the motion before).
    // Crossing out of the part under the mouse, it goes where the next
    // crossing or motion says. Neither is an act of the user on a part.
    const bool crossing = code == rt::ui::ev::Enter || code == rt::ui::ev::Leave;
    if (code == rt::ui::ev::Leave && samePart(target, o.at(M::oLastMotionXBP))) return;
    if (code == rt::ui::ev::Motion || (code == rt::ui::ev::Enter && mp1.isArray())) {
        o.at(M::oBlockedXBP) = rt::Value();
        rt::Value lastMotion = o.at(M::oLastMotionXBP), lastTip = o.at(M::oLastTipXBP);
        if (samePart(lastMotion, target)) {
            if (same(lastMotion, target) && samePoint(mp1, o.at(M::aLastMotionPos))) {
                if (now - o.lastMotion > o.at(M::nTipSensitivity).n()) ttShow(o);
            } else {
                // Within the same button; the position counts in the part it is in.
                o.at(M::oLastMotionXBP) = target;
                o.at(M::aLastMotionPos) = mp1;
                o.lastMotion = now;
            }
        } else if (lastTip.isObject() && target.isObject() && same(parentOfAny(target), parentOfAny(lastTip)) &&
                   !samePart(target, lastTip)) {
            ttHide(o);
            o.at(M::oLastMotionXBP) = target;
            o.at(M::aLastMotionPos) = mp1;
            o.lastMotion = now;
            rt::Value hidden = o.at(M::nLastTipTime);
            if (hidden.isNum() && hidden.n() > 0 && now - hidden.n() <= 0.5) ttShow(o);
        } else {
            o.at(M::oLastMotionXBP) = target;
            o.at(M::aLastMotionPos) = mp1;
            o.lastMotion = now;
            ttHide(o);
        }
    } else if (code != rt::ui::ev::Paint) {
        // After a click or a key on it, the part gets no tip until the mouse
        // has been over another part; the mouse crossing into it is neither.
        if (!crossing && samePart(target, o.at(M::oLastTipXBP))) o.at(M::oBlockedXBP) = target;
        o.at(M::oLastMotionXBP) = rt::Value();
        ttHide(o);
    }
}

}  // namespace

rt::ClassDesc* toolTipClass() {
    static rt::ClassDesc* cls = [] {
        auto* c = rt::defineClass("ToolTip", {rt::ui::Thread::classDesc()});
        rt::setNativeFactory<ToolTipObject>(c);
        rt::addMemberSlots<M>(c);
        c->addMethod("init", [](rt::Object& o, rt::Args& a) {
            ToolTipObject& t = toolTip(o);
            t.at(M::nTipSensitivity) = rt::Value::num(0.7, 1);
            // Started, the watcher looks at the last event every tenth of a second.
            t.setInterval(rt::Value(10));
            t.at(M::producerID) = rt::Value(1);  // the user-interface thread
            t.at(M::Path) = a[0];
            return o.self();
        });
        c->addMethod("atStart", [](rt::Object& o, rt::Args&) {
            ttAtStart(toolTip(o));
            return rt::Value();
        });
        c->addMethod("execute", [](rt::Object& o, rt::Args&) {
            ttPass(toolTip(o));
            return rt::Value();
        });
        c->addMethod("atEnd", [](rt::Object&, rt::Args&) { return rt::Value(); });
        c->addMethod("showTip", [](rt::Object& o, rt::Args&) {
            ttShow(toolTip(o));
            return rt::Value();
        });
        c->addMethod("hideTip", [](rt::Object& o, rt::Args&) {
            ttHide(toolTip(o));
            return rt::Value();
        });
        c->addMethod("RSC", [](rt::Object& o, rt::Args& a) { return ttRSC(toolTip(o), a[0]); });
        return c;
    }();
    return cls;
}

namespace {
const bool registeredToolTip = [] {
    toolTipClass();
    return true;
}();
}  // namespace

}  // namespace voska
