/*
 * Builds the print monitor dialog and registers it as class "PrintMessage" and function PRINTMSG.
 * pmInit sizes the window, centres it on the desktop and sets up four parts: a recessed box, the
 * printer picture, the text line and Cancel. pmCreate then creates the window before those parts,
 * makes it application-modal, shows it and focuses Cancel. pmDestroy works only once: it gives the
 * focus and the saved modal state back to the part that had the focus, then destroys the window.
 * With lBreak it throws a break, which is how Cancel by click or Enter ends the job.
 */
#include "library/print/printmsg.h"

#include "library/base/msgbox.h"
#include "library/base/rsc.h"
#include "library/windows/wincommon.h"
#include "runtime/core/block.h"
#include "runtime/core/error.h"
#include "runtime/core/registry.h"
#include "runtime/ui/app.h"
#include "runtime/ui/controls.h"

namespace voska {

namespace {

// The same number is the title-bar icon while the window is created and the picture shown in the
// icon part.
constexpr int kPrinterIcon = 1003;

using PartM = rt::ui::Part::M;
using DialogM = rt::ui::Dialog::M;
using StaticM = rt::ui::Static::M;
using ButtonM = rt::ui::PushButton::M;

// Instantiates a native part and sets its parent, position and size only; pmCreate creates it
// later.
template <class T>
rt::Value partOn(const rt::Value& parent, int x, int y, int w, int h) {
    auto o = T::classDesc()->instantiate();
    static_cast<T*>(o.get())->setup(parent, {x, y}, {w, h});
    return rt::Value(o);
}

}  // namespace

PrintMessage::PrintMessage(rt::ClassDesc* cls) : Dialog(cls) {}

void PrintMessage::pmInit(const rt::Value& title, const rt::Value& text, const rt::Value& cancelCaption) {
    // The fixed size is used for centring and for both minSize and maxSize, so the window cannot
    // be resized.
    const int w = 371, h = 169;
    // Without a focused part there is nothing to give the focus back to.
    rt::Value focus = rt::ui::appFocus();
    at(M::oXbp) = focus;
    rt::ui::Part* fp = rt::ui::partOf(focus);
    // Remembers the focused part's modal state for pmDestroy to restore; with no focused part this
    // is NIL, and pmDestroy then restores nothing.
    at(M::ms) = fp ? rt::Value(fp->modalState()) : rt::Value();

    rt::Value pos = CENTERXY(win::pair(w, h), rt::ui::appDesktop());
    // The desktop is the parent and the application window the owner.
    rt::Value argv[6] = {rt::ui::appDesktop(), rt::ui::appWindow(), pos, win::pair(w, h), rt::Value(), rt::Value(false)};
    rt::Args a(argv, nullptr, nullptr, 6);
    Part::init(a);
    at(DialogM::taskList) = rt::Value(true);
    at(DialogM::title) = title.isStr() ? title : rt::Value("Print");
    std::string font = win::settingsFont("StdDlgFntSize", "StdDlgFntName");
    // An empty font name from the settings leaves the default font in place.
    if (!font.empty()) drawingArea()->setFontCompoundName(font);
    at(DialogM::maxSize) = win::pair(w, h);
    at(DialogM::minSize) = win::pair(w, h);
    at(DialogM::minButton) = rt::Value(false);
    at(DialogM::maxButton) = rt::Value(false);
    at(DialogM::border) = rt::Value(9);
    at(DialogM::icon) = rt::Value(kPrinterIcon);

    namespace stat = rt::ui::stat;
    rt::Value da = drawingAreaValue();
    // Positions are in the drawing area: the box frames the picture and the text, and Cancel sits
    // apart from them.
    rt::Value box = partOn<rt::ui::Static>(da, 16, 48, 328, 80);
    box.obj()->at(StaticM::type) = rt::Value(stat::RecessedRect);
    at(M::Box) = box;
    rt::Value icon = partOn<rt::ui::Static>(da, 40, 74, 32, 32);
    icon.obj()->at(StaticM::type) = rt::Value(stat::Icon);
    icon.obj()->at(StaticM::caption) = rt::Value(kPrinterIcon);
    icon.obj()->at(PartM::clipSiblings) = rt::Value(true);
    iconPart_ = icon;
    rt::Value msgText = partOn<rt::ui::Static>(da, 100, 74, 224, 24);
    msgText.obj()->at(StaticM::type) = rt::Value(stat::Text);
    msgText.obj()->at(StaticM::options) = rt::Value(stat::VCenter + stat::Left);
    msgText.obj()->at(StaticM::caption) = text.isStr() ? text : rt::Value("");
    at(M::MsgText) = msgText;
    rt::Value cancel = partOn<rt::ui::PushButton>(da, 120, 12, 120, 24);
    cancel.obj()->at(ButtonM::caption) = cancelCaption.isStr() ? cancelCaption : rt::Value("Cancel");
    cancel.obj()->at(PartM::clipSiblings) = rt::Value(true);
    cancel.obj()->at(ButtonM::preSelect) = rt::Value(true);
    // The blocks hold the window weakly (the window holds the button): a
    // click served after the window is gone does nothing.
    cancel.obj()->at(ButtonM::activate) = rt::weakBlock(this, [](PrintMessage& m, rt::Args&) {
        m.pmDestroy(true);
        return rt::Value();
    });
    cancel.obj()->at(PartM::keyboard) = rt::weakBlock(this, [](PrintMessage& m, rt::Args& k) {
        // Only Enter cancels from the keyboard; other keys fall through and return NIL.
        if (k[0].isNum() && k[0].asInt() == rt::ui::key::Enter) m.pmDestroy(true);
        return rt::Value();
    });
    at(M::CancelButton) = cancel;
    // Reset here so a window that is initialised again can be destroyed again.
    destroyed_ = false;
}

void PrintMessage::pmCreate() {
    // The dialog reads its title-bar icon from "icon" when it is created;
    // afterwards the member holds the picture part, as the class declares.
    at(DialogM::icon) = rt::Value(kPrinterIcon);
    createNow();
    at(DialogM::icon) = iconPart_;
    // The parts live in the drawing area, so they are created only after the window; partOf skips
    // any member that is not a part.
    for (const rt::Value& part : {at(M::Box), iconPart_, at(M::MsgText), at(M::CancelButton)})
        if (auto* p = rt::ui::partOf(part)) p->createNow();
    setModalState(rt::ui::kAppModal);
    // A hidden window takes no focus: shown first, then Cancel focused.
    show();
    rt::ui::setAppFocus(at(M::CancelButton));
}

void PrintMessage::pmDestroy(bool lBreak) {
    if (!destroyed_) {
        // Keeps the object alive through Dialog::destroy, even if destroying drops its last other
        // reference.
        rt::Ref<rt::Object> hold(this);
        // Set first, so a second call does not destroy again and only throws when lBreak is set.
        destroyed_ = true;
        setModalState(rt::ui::kModeless);
        rt::Value focus = at(M::oXbp);
        rt::Value ms = at(M::ms);
        if (auto* p = rt::ui::partOf(focus)) {
            rt::ui::setAppFocus(focus);
            if (ms.isNum()) p->setModalState(int(ms.asInt()));
        }
        Dialog::destroy();
    }
    // The break is thrown even when the window is already gone, so each Cancel still ends the job.
    if (lBreak) throw rt::BreakException();
}

rt::ClassDesc* PrintMessage::classDesc() {
    static rt::ClassDesc* cls = [] {
        auto* c = rt::defineClass("PrintMessage", {rt::ui::Dialog::classDesc()});
        rt::setNativeFactory<PrintMessage>(c);
        rt::addMemberSlots<M>(c);
        c->addMethod("init", [](rt::Object& o, rt::Args& a) {
            rt::native<PrintMessage>(o, "PrintMessage").pmInit(a[0], a[1], a[2]);
            return o.self();
        });
        c->addMethod("create", [](rt::Object& o, rt::Args&) {
            rt::native<PrintMessage>(o, "PrintMessage").pmCreate();
            return o.self();
        });
        c->addMethod("destroy", [](rt::Object& o, rt::Args& a) {
            // Any argument that is not a logical counts as no break.
            rt::native<PrintMessage>(o, "PrintMessage").pmDestroy(a[0].isLog() && a[0].b());
            return o.self();
        });
        return c;
    }();
    return cls;
}

rt::Value PRINTMSG(const rt::Value& title) {
    // A missing entry is reported by RSC itself; the window then takes
    // plain texts rather than failing outside the job's guard.
    rt::Value texts = RSC(rt::Value("PRINTER_DIALOG"));
    rt::Array* arr = texts.arr();
    // Items are 1-based: item(13) needs at least 13 entries and a string at index 12, otherwise
    // the fallback is used.
    auto item = [&](size_t n, const char* fallback) {
        return arr && arr->size() >= n && (*arr)[n - 1].isStr() ? (*arr)[n - 1] : rt::Value(fallback);
    };
    // newObject runs init with the three values; the window is then created here, not by the
    // caller.
    rt::Value dlg = rt::newObject(PrintMessage::classDesc(), {title, item(13, "Printing..."), item(14, "Cancel")});
    rt::native<PrintMessage>(*dlg.obj(), "PrintMessage").pmCreate();
    return dlg;
}

namespace {
// Runs at static initialisation, which defines the class and makes PRINTMSG callable by name.
const bool registered = [] {
    PrintMessage::classDesc();
    rt::registerFunction("PRINTMSG", [](rt::Args& a) { return PRINTMSG(a[0]); });
    return true;
}();
}  // namespace

}  // namespace voska
