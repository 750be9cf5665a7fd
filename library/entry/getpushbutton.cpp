/*
 * Builds a chooser item from a square push button and an edit field beside it that only shows
 * text. init makes both parts and links the field to a private variable cell; create places an
 * optional title, keeps the first caption, puts "..." on the button and wires clicks on the field
 * back to the button. activate runs preBlock, GetBlock, dataBlock, setCaption and postBlock in
 * that order, then posts a Tab. placeField keeps the button and field side by side, and the item's
 * whole position and size stay in the pos and size members, which itemPos and itemSize read back.
 */
#include "library/entry/getpushbutton.h"

#include "library/entry/lvtoggle.h"
#include "library/entry/xbpget.h"
#include "library/windows/wincommon.h"
#include "runtime/core/block.h"
#include "runtime/core/error.h"
#include "runtime/ui/app.h"
#include "runtime/ui/enclosing.h"

namespace voska {

namespace {

constexpr int kF3 = rt::ui::key::Virtual + 0x72;  // 65650

using PartM = rt::ui::Part::M;
using ButtonM = rt::ui::PushButton::M;

// Reaches the native object behind a runtime object of this class, for the method and accessor
// lambdas below.
GetPushButton& buttonOf(rt::Object& o) { return rt::native<GetPushButton>(o, "GetPushButton"); }
// The value's field, made by init.
XbpGet* fieldOf(const rt::Value& disp) { return disp.isObject() ? dynamic_cast<XbpGet*>(disp.obj()) : nullptr; }

// The default preBlock and postBlock: both accept, so an item with no blocks set always chooses.
rt::Value trueBlock() {
    return rt::makeBlock([](rt::Args&) { return rt::Value(true); });
}

// The value text's font: the dialog font's size with the browse font's face.
std::string valueFont() { return win::settingsFont("StdDlgFntSize", "StdBrwsFntName"); }
// The font for the original caption, shown when the value gives no text.
std::string dialogFont() { return win::settingsFont("StdDlgFntSize", "StdDlgFntName"); }

}  // namespace

GetPushButton::GetPushButton(rt::ClassDesc* cls) : rt::ui::PushButton(cls) {}

rt::ui::Point GetPushButton::itemPos() { return win::pointOf(at(M::pos)); }
rt::ui::Size GetPushButton::itemSize() { return win::sizeOf(at(M::size)); }

// A nil owner falls back to the parent, and the default item is {144, 24} at {0, 0}. With those
// numbers the button is 24 by 24 at {0, 0} and the field is 119 by 24 at {26, 0}.
void GetPushButton::init(rt::Args& a) {
    rt::Value parent = a[0];
    rt::Value owner = a[1].isNil() ? parent : a[1];
    rt::ui::Point p = a[2].isArray() ? win::pointOf(a[2]) : rt::ui::Point{0, 0};
    rt::ui::Size s = a[3].isArray() ? win::sizeOf(a[3]) : rt::ui::Size{144, 24};
    at(M::CaptionOnTop) = rt::Value(false);
    at(M::editable) = rt::Value(true);
    // The base push button gets a square of the item's height, so the button's own size never
    // stands for the item; the item's real size goes into pos and size further down.
    rt::Value argv[6] = {parent, owner, win::pair(p.x, p.y), win::pair(s.h, s.h), a[4], a[5]};
    rt::Args own(argv, nullptr, nullptr, 6);
    PushButton::init(own);

    // The field's data link reads this cell through VARBLOCK, so the field shows what the cell
    // holds.
    dispCaption_->value = rt::Value(std::string(120, ' '));
    rt::Value pp = rt::makeArray({rt::makeArray({rt::Value(4), rt::Value::num(-47.0, 1)})});
    rt::Value disp = rt::newObject(XbpGet::classDesc(), {parent, owner, win::pair(p.x + s.h + 2, p.y),
                                                         win::pair(s.w - s.h - 1, s.h), pp, a[5]});
    // The field shows the value and never takes the focus.
    disp.obj()->at(XbpGet::M::preBlock) = rt::makeBlock([](rt::Args&) { return rt::Value(false); });
    disp.obj()->at(PartM::tabStop) = rt::Value(false);
    disp.obj()->at(rt::ui::Sle::M::dataLink) = VARBLOCK(dispCaption_);
    at(M::Disp) = disp;
    at(M::pos) = win::pair(p.x, p.y);
    at(M::size) = win::pair(s.w, s.h);
    at(M::preBlock) = trueBlock();
    at(M::postBlock) = trueBlock();
    at(M::lActivated) = rt::Value(false);
    std::string font = valueFont();
    at(M::Font) = rt::Value(font);
    if (auto* d = rt::ui::partOf(disp); d && !font.empty()) d->setFontCompoundName(font);
}

void GetPushButton::create(rt::Args&) {
    // Keeps the button referenced while the title and the field are made and created.
    rt::Ref<rt::Object> hold(this);
    rt::ui::Point p = itemPos();
    rt::ui::Size s = itemSize();
    // The title takes the caption over and the button's caption is cleared, so OriginalCaption
    // ends up empty for a titled item. For h = 24 the title is 16 high.
    if (isTrue(at(M::CaptionOnTop))) {
        rt::Value title = rt::newObject(rt::ui::Static::classDesc(), {parentValue(), ownerValue(), win::pair(p.x, p.y + s.h),
                                                      win::pair(s.w - 1, int(s.h / 3.0 * 2))});
        title.obj()->at(rt::ui::Static::M::options) = rt::Value(rt::ui::stat::Bottom);
        title.obj()->at(rt::ui::Static::M::caption) = at(ButtonM::caption);
        rt::ui::partOf(title)->createNow();
        at(M::Title) = title;
        at(ButtonM::caption) = rt::Value("");
    }
    rt::Value cap = at(ButtonM::caption);
    // A caption that is not a string is kept as an empty string, so setCaption has nothing to fall
    // back to.
    at(M::OriginalCaption) = cap.isStr() ? cap : rt::Value("");
    at(ButtonM::caption) = rt::Value("...");
    rt::Args none(nullptr, nullptr, nullptr, 0);
    PushButton::create(none);
    rt::Value disp = display();
    // Only an explicit false makes the item read-only; NIL or any other value leaves it editable.
    bool editable = !isFalse(at(M::editable));
    disp.obj()->at(rt::ui::Sle::M::editable) = rt::Value(editable);
    // The field is created only after the base button exists, so it is made second among the two
    // parts.
    if (XbpGet* f = fieldOf(disp)) f->createNow();
    if (!editable) Part::disable();
    // A click on the field chooses only while the button may be pressed. The
    // button holds its field: the field's block finds the button beside it.
    rt::Value click = rt::makeBlock([](rt::Args& a) {
        // The block's third argument is the field itself; the button is found as the part next to
        // it whose display is that same object.
        rt::Value field = a[2];
        auto* b = rt::ui::beside<GetPushButton>(field, [&](GetPushButton& g) { return g.display().sameIdentity(field); });
        // A disabled button ignores the click, so a read-only item cannot be chosen through its
        // field.
        if (b && b->isEnabled()) b->activate();
        return rt::Value();
    }, 3);
    disp.obj()->at(PartM::lbClick) = click;
    disp.obj()->at(PartM::lbDblClick) = click;
    setCaption();
}

void GetPushButton::placeField(rt::ui::Point p, rt::ui::Size s) {
    // The button always stays square at the item's height, and the field takes the rest of the
    // width.
    setPosAndSize(p, {s.h, s.h});
    if (auto* d = rt::ui::partOf(display())) {
        if (d->isCreated()) {
            // The field has no list button of its own.
            d->setPos({p.x + s.h + 2, p.y});
            d->setSize({s.w - s.h - 1, s.h});
        } else {
            d->setup(parentValue(), {p.x + s.h + 2, p.y}, {s.w - s.h - 1, s.h}, isVisible());
        }
    }
    // Stores the whole item's geometry, because the button's own geometry is only the square.
    at(M::pos) = win::pair(p.x, p.y);
    at(M::size) = win::pair(s.w, s.h);
}

void GetPushButton::configure(rt::Args& a) {
    // A missing position or size keeps the item's current one, so configure with no arrays only
    // places the parts again.
    rt::ui::Point p = a[2].isArray() ? win::pointOf(a[2]) : itemPos();
    rt::ui::Size s = a[3].isArray() ? win::sizeOf(a[3]) : itemSize();
    placeField(p, s);
    // The base configure gets no arguments, so it does not place the button again with the whole
    // item's size.
    rt::Args none(nullptr, nullptr, nullptr, 0);
    PushButton::configure(none);
}

rt::Value GetPushButton::handleEvent(int nEvent, const rt::Value& mp1, const rt::Value& mp2) {
    // A numeric key event never reaches the base handler; it goes only through the keyboard method
    // sent by name.
    if (nEvent == rt::ui::ev::Keyboard && mp1.isNum()) {
        rt::Ref<rt::Object> hold(this);
        // By name: a form's subclass may override the key method.
        send("keyboard", {mp1, mp2});
        return self();
    }
    return PushButton::handleEvent(nEvent, mp1, mp2);
}

void GetPushButton::keyboard(int key) {
    rt::Ref<rt::Object> hold(this);
    // F3 chooses a value and keeps the toolkit's own handling of the key from running.
    if (key == kF3) {
        rt::ui::suppressDefaultHandling();
        activate();
        return;
    }
    runCallback("keyboard", rt::Value(key));
    defaultHandling(rt::ui::ev::Keyboard, rt::Value(key));
}

void GetPushButton::activate() {
    rt::Ref<rt::Object> hold(this);
    rt::Value pre = at(M::preBlock);
    // Only an explicit false from preBlock stops the choice.
    if (pre.isBlock() && isFalse(rt::evalBlock(pre, {self()}))) return;
    rt::Value getBlock = at(M::GetBlock);
    if (!getBlock.isBlock()) return;
    rt::Value v = rt::evalBlock(getBlock, {self()});
    // A NIL from GetBlock means nothing was chosen: nothing is stored, the caption stays, no Tab
    // is posted and lActivated is left as it was.
    if (v.isNil()) return;
    rt::Value data = at(M::dataBlock);
    if (data.isBlock()) rt::evalBlock(data, {v});
    setCaption();
    rt::Value post = at(M::postBlock);
    // The result of postBlock is not used; the focus moves on anyway.
    if (post.isBlock()) rt::evalBlock(post, {self()});
    // The focus moves on: a Tab from the button, which its form moves on in
    // the form's order. Given to the window, it went the toolkit's way
    // through the window's parts in the order they were made (the button,
    // made by the layout, comes last) and ended in the window's surface,
    // where the keys after it reached nothing.
    rt::ui::postAppEvent(rt::ui::ev::Keyboard, rt::Value(rt::ui::key::Tab), rt::Value(), self());
    // Set only after a choice that gave a value.
    at(M::lActivated) = rt::Value(true);
}

void GetPushButton::setCaption() {
    rt::Ref<rt::Object> hold(this);
    rt::Value disp = display();
    auto* field = rt::ui::partOf(disp);
    rt::Value dispBlock = at(M::dispBlock);
    // With no dispBlock or no field there is nothing to show, and the field keeps its text.
    if (!dispBlock.isBlock() || !field) return;
    rt::Value data = at(M::dataBlock);
    // dispBlock gets the current value, read through dataBlock, or NIL when there is no dataBlock.
    rt::Value text = rt::evalBlock(dispBlock, {data.isBlock() ? rt::evalBlock(data) : rt::Value()});
    std::string shown = win::trimmed(text);
    // Text from the value is trimmed and shown after one leading blank in the item's Font; for
    // example "  Riga " is shown as " Riga".
    if (!shown.empty()) {
        std::string font = win::trimmed(at(M::Font));
        if (!font.empty()) field->setFontCompoundName(font);
        if (XbpGet* f = fieldOf(disp)) f->setData(rt::Value(" " + shown));
        return;
    }
    // With no text from the value the original caption is shown in the dialog font; when that is
    // empty too, the field keeps what it showed before.
    std::string original = win::trimmed(at(M::OriginalCaption));
    if (original.empty()) return;
    std::string font = dialogFont();
    if (!font.empty()) field->setFontCompoundName(font);
    if (XbpGet* f = fieldOf(disp)) f->setData(rt::Value(" " + original));
}

void GetPushButton::disableItem() {
    // The button and its field are disabled together, so the field's click block also finds the
    // button disabled.
    Part::disable();
    if (auto* d = rt::ui::partOf(display())) d->disable();
}

void GetPushButton::enableItem() {
    Part::enable();
    if (auto* d = rt::ui::partOf(display())) d->enable();
}

rt::ClassDesc* GetPushButton::classDesc() {
    static rt::ClassDesc* cls = [] {
        auto* c = rt::defineClass("GetPushButton", {rt::ui::PushButton::classDesc()});
        rt::setNativeFactory<GetPushButton>(c);
        rt::addMemberSlots<M>(c);
        // DispCaption reads and writes the cell behind the field's data link, not the field's own
        // text.
        c->addAccessor("DispCaption", [](rt::Object& o) { return buttonOf(o).dispCaption_->value; },
                       [](rt::Object& o, const rt::Value& v) { buttonOf(o).dispCaption_->value = v; });
        c->addMethod("activate", [](rt::Object& o, rt::Args& a) {
            // One block: the runtime's way of setting the callback slot.
            if (a.count() == 1 && a[0].isBlock()) {
                o.at(ButtonM::activate) = a[0];
                return o.self();
            }
            buttonOf(o).activate();
            return o.self();
        });
        c->addMethod("setCaption", [](rt::Object& o, rt::Args&) {
            buttonOf(o).setCaption();
            return o.self();
        });
        c->addMethod("CurrentSize", [](rt::Object& o, rt::Args&) {
            rt::ui::Size s = buttonOf(o).itemSize();
            return win::pair(s.w, s.h);
        });
        c->addMethod("setPos", [](rt::Object& o, rt::Args& a) {
            // setPos keeps the item's size, and setSize below keeps its position; both place the
            // button and the field together.
            auto& b = buttonOf(o);
            b.placeField(win::pointOf(a[0]), b.itemSize());
            return rt::Value(true);
        });
        c->addMethod("setSize", [](rt::Object& o, rt::Args& a) {
            auto& b = buttonOf(o);
            b.placeField(b.itemPos(), win::sizeOf(a[0]));
            return rt::Value(true);
        });
        c->addMethod("keyboard", [](rt::Object& o, rt::Args& a) {
            if (a.count() == 1 && a[0].isBlock()) {
                o.at(PartM::keyboard) = a[0];
                return o.self();
            }
            buttonOf(o).keyboard(int(a[0].asInt()));
            return o.self();
        });
        c->addMethod("disable", [](rt::Object& o, rt::Args&) {
            buttonOf(o).disableItem();
            return rt::Value(true);
        });
        c->addMethod("enable", [](rt::Object& o, rt::Args&) {
            buttonOf(o).enableItem();
            return rt::Value(true);
        });
        return c;
    }();
    return cls;
}

namespace {
// Makes the class exist once the library is loaded, before any code asks for it by name.
const bool registered = (GetPushButton::classDesc(), true);
}

}  // namespace voska
