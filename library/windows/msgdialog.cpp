#include "library/windows/msgdialog.h"

#include <utility>

#include "library/base/msgbox.h"
#include "library/base/rsc.h"
#include "library/windows/wincommon.h"
#include "runtime/core/runtime.h"
#include "runtime/ui/app.h"
#include "runtime/ui/controls.h"
#include "runtime/ui/thread.h"

namespace voska {

namespace {

using win::member;
using PartSlot = rt::ui::Part::M;
using DialogSlot = rt::ui::Dialog::M;
using StaticSlot = rt::ui::Static::M;
using ButtonSlot = rt::ui::PushButton::M;

// A static on a drawing area, set up but not created.
rt::Value staticPart(const rt::Value& parent, double x, double y, double w, double h, int type) {
    auto o = rt::ui::Static::classDesc()->instantiate();
    auto* p = static_cast<rt::ui::Static*>(o.get());
    p->setup(parent, {int(x), int(y)}, {int(w), int(h)});
    p->at(StaticSlot::type) = rt::Value(type);
    return rt::Value(o);
}

}  // namespace

MsgDialog::MsgDialog(rt::ClassDesc* cls) : Dialog(cls) {}

void MsgDialog::msgInit(const rt::Value& cText, const rt::Value& nIcon, const rt::Value& lCancelArg,
                        const rt::Value& cCaption) {
    bool lCancel = isTrue(lCancelArg);
    bool hasIcon = !nIcon.isNil();
    double shift = hasIcon ? 0 : 36, lift = lCancel ? 24 : 0;
    double w = 302 - shift, h = 114 + lift;

    trmButton_ = lCancel;
    rt::Value focus = rt::ui::appFocus();
    at(M::oXbp) = focus;
    rt::ui::Part* focused = rt::ui::partOf(focus);
    at(M::ms) = focused ? rt::Value(focused->modalState()) : rt::Value();
    terminated_ = false;
    closed_ = false;
    if (lCancel) at(M::CancelMsg) = cCaption.isNil() ? RSC(rt::Value("MSG_CANCEL")) : cCaption;

    rt::Value owner = rt::ui::appWindow();
    at(M::oOwner) = owner;
    if (auto* p = rt::ui::partOf(owner)) p->disable();

    rt::Value pos = CENTERXY(win::pair(w, h), rt::ui::appDesktop());
    rt::Value argv[6] = {rt::ui::appDesktop(), owner, pos, win::pair(w, h), rt::Value(), rt::Value(false)};
    rt::Args a(argv, nullptr, nullptr, 6);
    Part::init(a);
    drawingArea()->at(PartSlot::colorBG) = rt::Value(-2);
    at(DialogSlot::taskList) = rt::Value(true);
    at(DialogSlot::border) = rt::Value(4);
    at(DialogSlot::titleBar) = rt::Value(false);

    rt::Value da = drawingAreaValue();
    rt::Value frame = staticPart(da, 12, 24 + lift, 272 - shift, 60, rt::ui::stat::RecessedRect);
    frame.obj()->at(PartSlot::clipSiblings) = rt::Value(true);
    at(M::Frame) = frame;
    rt::Value text = staticPart(da, 84 - shift, 36 + lift, 188, 36, rt::ui::stat::Text);
    text.obj()->at(StaticSlot::options) = rt::Value(rt::ui::stat::VCenter + (hasIcon ? 0 : rt::ui::stat::Center));
    text.obj()->at(StaticSlot::caption) = cText;
    at(M::MsgText) = text;
    destroyed_ = false;
    if (hasIcon) {
        rt::Value icon = staticPart(da, 26, 38 + lift, 32, 32, rt::ui::stat::Icon);
        icon.obj()->at(StaticSlot::caption) = nIcon;
        at(M::MsgIcon) = icon;
    }
}

void MsgDialog::msgCreate() {
    createNow();
    std::string font = win::settingsFont("StdDlgFntSize", "StdDlgFntName");
    if (!font.empty()) drawingArea()->setFontCompoundName(font);
    for (M::Slot part : {M::Frame, M::MsgText, M::MsgIcon})
        if (auto* p = rt::ui::partOf(at(part))) p->createNow();
}

void MsgDialog::showLater(int ms) {
    pendingShow_ = true;
    showAt_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
}

void MsgDialog::showWaiting() {
    msgShow();
    setModalState(rt::ui::kAppModal);
}

void MsgDialog::msgShow() {
    pendingShow_ = false;
    if (!isCreated() && !destroyed_) msgCreate();  // put off until it shows
    // The button's thread is started before the window shows; one Cancel
    // button, also when the window is shown again.
    if (trmButton_ && at(M::oThread).isNil() && !destroyed_) {
        int x = currentSize().w / 2 - 50;
        rt::Value thread = rt::newObject(rt::ui::Thread::classDesc());
        at(M::oThread) = thread;
        rt::Value pos = win::pair(x, 12);
        rt::Value me = self();
        auto* t = static_cast<rt::ui::Thread*>(thread.obj());
        // The thread holds its body until it ends, and ends with the window.
        t->start(rt::makeBlock([pos, me, thread](rt::Args&) {
            return CHECKINTERRUPT(pos, me, rt::Value(true), thread);
        }));
    }
    Part::show();
    // The caller goes on with its work and handles no event until it is
    // done: the window is put on the screen and painted now, or the user
    // sees nothing of it (or what stood there before) while waiting.
    rt::ui::paintNow(this);
}

bool MsgDialog::stopped() const { return terminated_ || closed_; }

void MsgDialog::terminate() {
    terminated_ = true;
    closed_ = true;
}

bool MsgDialog::terminated() {
    // The worker's read is the moment the window answers its Cancel button:
    // what waits for it is served, at most every 50 ms.
    if (pendingShow_ && !destroyed_ && std::chrono::steady_clock::now() >= showAt_) showWaiting();
    if (!terminated_ && !destroyed_ && trmButton_ && isCreated()) rt::ui::serveWindowSlice(this, 50);
    return terminated_;
}

bool waitTerminated(const rt::Value& win) {
    if (!win.isObject()) return false;
    if (auto* box = dynamic_cast<MsgDialog*>(win.obj())) return box->terminated();
    return win.obj()->hasMember("terminated") && rt::isTrue(win.obj()->get("terminated"));
}

void MsgDialog::msgDestroy() {
    if (destroyed_) return;
    rt::Ref<rt::Object> hold(this);
    closed_ = true;
    // The button's thread sees lClosed and ends; the window goes after it.
    if (auto* t = dynamic_cast<rt::ui::Thread*>(at(M::oThread).isObject() ? at(M::oThread).obj() : nullptr)) {
        t->setInterval(rt::Value());
        t->synchronize(0);
    }
    if (auto* p = rt::ui::partOf(at(M::oOwner))) p->enable();
    rt::Value focus = at(M::oXbp);
    rt::Value ms = at(M::ms);
    rt::ui::setAppFocus(focus);
    if (auto* p = rt::ui::partOf(focus); p && ms.isNum()) p->setModalState(int(ms.asInt()));
    // The Cancel button's blocks hold the window: let both go.
    if (auto* b = dynamic_cast<rt::ui::PushButton*>(at(M::oCancel).obj())) {
        b->at(ButtonSlot::activate) = rt::Value();
        b->at(PartSlot::keyboard) = rt::Value();
    }
    Dialog::destroy();
    destroyed_ = true;
}

rt::ClassDesc* MsgDialog::classDesc() {
    static rt::ClassDesc* cls = [] {
        auto* c = rt::defineClass("MsgDialog", {rt::ui::Dialog::classDesc()});
        rt::setNativeFactory<MsgDialog>(c);
        rt::addMemberSlots<M>(c);
        // The three flags only ever change from .F. to .T.
        c->addAccessor("terminated", [](rt::Object& o) { return rt::Value(rt::native<MsgDialog>(o, "MsgDialog").terminated()); },
                       [](rt::Object& o, const rt::Value& v) { if (isTrue(v)) rt::native<MsgDialog>(o, "MsgDialog").terminated_ = true; });
        c->addAccessor("lClosed", [](rt::Object& o) { return rt::Value(rt::native<MsgDialog>(o, "MsgDialog").closed_); },
                       [](rt::Object& o, const rt::Value& v) { if (isTrue(v)) rt::native<MsgDialog>(o, "MsgDialog").closed_ = true; });
        // Read by every poll of terminated: a flag of its own, not a looked-up member.
        c->addAccessor("lTrmButton", [](rt::Object& o) { return rt::Value(rt::native<MsgDialog>(o, "MsgDialog").trmButton_); },
                       [](rt::Object& o, const rt::Value& v) { rt::native<MsgDialog>(o, "MsgDialog").trmButton_ = isTrue(v); });
        c->addAccessor("destroyed", [](rt::Object& o) { return rt::Value(rt::native<MsgDialog>(o, "MsgDialog").destroyed_); });
        c->addMethod("init", [](rt::Object& o, rt::Args& a) {
            rt::native<MsgDialog>(o, "MsgDialog").msgInit(a[0], a[1], a[2], a[3]);
            return o.self();
        });
        c->addMethod("create", [](rt::Object& o, rt::Args&) {
            rt::native<MsgDialog>(o, "MsgDialog").msgCreate();
            return o.self();
        });
        c->addMethod("show", [](rt::Object& o, rt::Args&) {
            rt::native<MsgDialog>(o, "MsgDialog").msgShow();
            return o.self();
        });
        c->addMethod("destroy", [](rt::Object& o, rt::Args&) {
            rt::native<MsgDialog>(o, "MsgDialog").msgDestroy();
            return o.self();
        });
        c->addMethod("terminate", [](rt::Object& o, rt::Args&) {
            rt::native<MsgDialog>(o, "MsgDialog").terminate();
            return o.self();
        });
        return c;
    }();
    return cls;
}

namespace {
MessageWindowFactory& messageWindowStandIn() {
    static MessageWindowFactory f;
    return f;
}
}  // namespace

MessageWindowFactory setMessageWindowFactory(MessageWindowFactory factory) {
    MessageWindowFactory prev = std::move(messageWindowStandIn());
    messageWindowStandIn() = std::move(factory);
    return prev;
}

namespace {
int& waitWindowDelay() {
    static int ms = 0;
    return ms;
}
}  // namespace

int setWaitWindowDelay(int ms) { return std::exchange(waitWindowDelay(), ms); }

rt::Value PUTMESSAGE(const rt::Value& cText, const rt::Value& nIcon, const rt::Value& lCancel, const rt::Value& cCaption) {
    if (messageWindowStandIn()) return messageWindowStandIn()(cText, nIcon, lCancel, cCaption);
    rt::Value dlg = rt::newObject(MsgDialog::classDesc(), {cText, nIcon, lCancel, cCaption});
    auto& box = rt::native<MsgDialog>(*dlg.obj(), "MsgDialog");
    // A window that may never show is not made until it does: a quick
    // report would pay for windows nobody sees.
    if (waitWindowDelay() > 0) box.showLater(waitWindowDelay());
    else box.showWaiting();
    return dlg;
}

namespace {
// The window CHECKINTERRUPT serves: the library's wait window through its
// C++; any other window a caller hands the exported loop through the
// members and the method it needs of it, by name.
class ServedWindow {
public:
    explicit ServedWindow(rt::Value w) : obj_(std::move(w)), box_(dynamic_cast<MsgDialog*>(obj_.obj())) {}
    // Gone: the wait window's own flag, or the member of that name.
    bool gone() const {
        if (box_) return box_->wasClosedDown();
        return isTrue(member(obj_, "destroyed"));
    }
    rt::Value drawingArea() const { return box_ ? box_->drawingAreaValue() : member(obj_, "drawingArea"); }
    rt::Value cancelCaption() const { return box_ ? box_->at(MsgDialog::M::CancelMsg) : member(obj_, "CancelMsg"); }
    void setCancelButton(const rt::Value& b) const {
        if (box_) box_->at(MsgDialog::M::oCancel) = b;
        else win::setMember(obj_, "oCancel", b);
    }
    void terminate() const {
        if (box_) box_->terminate();
        else win::send(obj_, "terminate");
    }
    // Cancelled or closed. The wait window's flags are read as they are:
    // its `terminated` would serve events.
    bool over() const {
        if (box_) return box_->stopped();
        return isTrue(rt::getMember(obj_, "terminated")) || isTrue(rt::getMember(obj_, "lClosed"));
    }

private:
    rt::Value obj_;
    MsgDialog* box_;
};
}  // namespace

rt::Value CHECKINTERRUPT(const rt::Value& aPos, const rt::Value& obj, const rt::Value& lEnabled, const rt::Value& oThread) {
    if (!obj.isObject()) return rt::Value();
    const ServedWindow window(obj);
    if (window.gone()) return rt::Value();
    bool enabled = lEnabled.isLog() ? lEnabled.b() : true;

    auto o = rt::ui::PushButton::classDesc()->instantiate();
    auto* btn = static_cast<rt::ui::PushButton*>(o.get());
    btn->setup(window.drawingArea(), win::pointOf(aPos), {100, 24});
    btn->at(ButtonSlot::caption) = window.cancelCaption();
    btn->at(PartSlot::clipSiblings) = rt::Value(true);
    btn->at(ButtonSlot::preSelect) = rt::Value(true);
    // A click or Enter after the window went does nothing.
    auto cancel = [window]() {
        if (!window.gone()) window.terminate();
    };
    btn->at(ButtonSlot::activate) = rt::makeBlock([cancel](rt::Args&) {
        cancel();
        return rt::Value();
    });
    btn->at(PartSlot::keyboard) = rt::makeBlock([cancel](rt::Args& a) {
        if (a[0].isNum() && (a[0].asInt() == rt::ui::key::Enter || a[0].asInt() == rt::ui::key::Esc)) cancel();
        return rt::Value();
    });
    btn->createNow();
    window.setCancelButton(rt::Value(o));
    rt::ui::setAppFocus(rt::Value(o));
    if (!enabled) btn->disable();

    // The loop runs until Cancel or the window's end.
    auto over = [window] { return window.over(); };
    auto* thread = oThread.isObject() ? dynamic_cast<rt::ui::Thread*>(oThread.obj()) : nullptr;
    if (thread && thread->active()) {
        // As the body of a thread over the GUI thread the loop runs as the
        // thread's slices, one every 5 hundredths; the button's events are
        // served by the event loop and by the worker's reads of terminated.
        thread->repeat([over, thread] {
            if (over()) thread->quit();
        }, 5);
        return rt::Value();
    }
    // Called on its own: the loop is here, each pass waiting at most 5
    // hundredths for an event.
    while (!over()) {
        rt::Value mp1, mp2, target;
        int ev = rt::ui::appEvent(mp1, mp2, target, 5);
        if (ev != rt::ui::ev::None) rt::ui::dispatchEvent(ev, mp1, mp2, target);
    }
    if (thread) thread->quit();
    // A thread object of a caller's own class, asked only when it has the method.
    else if (oThread.isObject() && oThread.obj()->hasMethod("quit")) win::send(oThread, "quit");
    return rt::Value();
}

namespace {
const bool registered = [] {
    MsgDialog::classDesc();
    rt::registerFunction("PUTMESSAGE", [](rt::Args& a) { return PUTMESSAGE(a[0], a[1], a[2], a[3]); });
    rt::registerFunction("CHECKINTERRUPT", [](rt::Args& a) { return CHECKINTERRUPT(a[0], a[1], a[2], a[3]); });
    return true;
}();
}  // namespace

}  // namespace voska
