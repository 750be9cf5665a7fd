#include "library/entry/wgetdlg.h"

#include <algorithm>
#include <cmath>

#include "library/base/msgbox.h"
#include "library/base/rsc.h"
#include "library/entry/getctrl.h"
#include "library/entry/getpushbutton.h"
#include "library/entry/lvtoggle.h"
#include "library/entry/memospin.h"
#include "library/entry/wgetcombo.h"
#include "library/entry/xbpget.h"
#include "library/windows/wincommon.h"
#include "runtime/core/block.h"
#include "runtime/core/date.h"
#include "runtime/core/error.h"
#include "runtime/core/registry.h"
#include "runtime/core/text.h"
#include "runtime/core/transform.h"
#include "runtime/ui/app.h"
#include "runtime/ui/controls.h"
#include "runtime/ui/enclosing.h"
#include "runtime/ui/font.h"
#include "runtime/ui/scrollpane.h"

namespace voska {

namespace {

using PartM = rt::ui::Part::M;
using DialogM = rt::ui::Dialog::M;
using StaticM = rt::ui::Static::M;
using ButtonM = rt::ui::PushButton::M;

constexpr int kDialogIcon = 1007;
constexpr int kDialogBorder = 11;
constexpr double kMaxControlWidth = 280;
constexpr int kCentreLift = 12;  // CENTERXY's
constexpr int kButtonWidth = 84, kButtonHeight = 24, kButtonY = 16, kButtonStep = 84 + 36;

rt::Value g_lastButton;  // LASTBUTTONOBJ
rt::Value g_activeDlg;   // ACTIVEWGETOBJ

WGetDlg& dialogOf(rt::Object& o) { return rt::native<WGetDlg>(o, "WGetDlg"); }
bool derived(const rt::Value& v, const char* cls) { return v.isObject() && v.obj()->cls()->isDerivedFrom(cls); }

rt::Value trueBlock() {
    return rt::makeBlock([](rt::Args&) { return rt::Value(true); });
}

std::string dialogFont() { return win::settingsFont("StdDlgFntSize", "StdDlgFntName"); }
std::string valueFont() { return win::settingsFont("StdDlgFntSize", "StdBrwsFntName"); }

void setFont(const rt::Value& part, const std::string& font) {
    if (auto* p = rt::ui::partOf(part); p && !font.empty()) p->setFontCompoundName(font);
}

// An item's size as the item counts it: an edit field with its list
// button, a push-button item with its field.
rt::ui::Size sizeOfControl(const rt::Value& ctl) {
    if (auto* f = dynamic_cast<XbpGet*>(rt::ui::partOf(ctl))) return f->currentSizeWithButton();
    if (auto* b = dynamic_cast<GetPushButton*>(rt::ui::partOf(ctl))) return b->itemSize();
    if (auto* p = rt::ui::partOf(ctl)) return p->currentSize();
    return {};
}

// A memo wider than the room left of `right` is narrowed to end there.
void fitInto(const rt::Value& ctl, double x, double right) {
    auto* p = rt::ui::partOf(ctl);
    if (!p) return;
    rt::ui::Size s = p->currentSize();
    if (x + s.w > right && right - x > 40) p->setSize({int(right - x), s.h});
}

// The band of a check box or radio button, two thirds of a row high: the
// toolkit draws their box or circle only whole, so a lower band grows to the
// control's own height about its middle; the rows keep their steps.
std::pair<double, double> choiceBand(const rt::Value& ctl, double y, double h) {
    auto* p = rt::ui::partOf(ctl);
    const int need = p ? p->naturalSize().h : 0;
    if (need <= h) return {y, h};
    return {y - std::floor((need - h) / 2), double(need)};
}

// A part made here, of a class of the runtime or of this library.
void createPart(const rt::Value& part) {
    if (auto* p = rt::ui::partOf(part)) p->createNow();
}

void placeAt(const rt::Value& part, rt::ui::Point pos) {
    if (auto* p = rt::ui::partOf(part)) p->setPos(pos);
}

// The autoSize member of the item controls that have one; null for the others.
rt::Value* autoSizeOf(const rt::Value& ctl) {
    rt::ui::Part* p = rt::ui::partOf(ctl);
    if (auto* x = dynamic_cast<rt::ui::Sle*>(p)) return &x->at(rt::ui::Sle::M::autoSize);
    if (auto* x = dynamic_cast<rt::ui::SpinButton*>(p)) return &x->at(rt::ui::SpinButton::M::autoSize);
    if (auto* x = dynamic_cast<rt::ui::CheckBox*>(p)) return &x->at(rt::ui::CheckBox::M::autoSize);
    if (auto* x = dynamic_cast<rt::ui::RadioButton*>(p)) return &x->at(rt::ui::RadioButton::M::autoSize);
    if (auto* x = dynamic_cast<rt::ui::Static*>(p)) return &x->at(StaticM::autoSize);
    return nullptr;
}
void setAutoSize(const rt::Value& ctl, bool on) {
    if (rt::Value* v = autoSizeOf(ctl)) *v = rt::Value(on);
}
bool autoSizeOn(const rt::Value& ctl) {
    rt::Value* v = autoSizeOf(ctl);
    return v && isTrue(*v);
}

// A check box's or radio button's settings: both classes name them alike.
template <class Choice>
void setUpChoice(rt::Object& o, const rt::Value& caption, const rt::Value& picture, const rt::Value& xv,
                 const rt::Ref<rt::RefTarget>& var, bool radio) {
    using CM = typename Choice::M;
    o.at(CM::caption) = caption;
    o.at(CM::autoSize) = rt::Value(true);
    if (radio) {
        o.at(CM::selection) = picture.isLog() ? picture : rt::Value(false);
        o.at(CM::selected) = xv;
    } else {
        o.at(CM::dataLink) = VARBLOCK(var);
    }
}

// A memo's data link: the variable itself, as VARBLOCK gives it, but the
// empty text a memo shows for a variable without a value (a NULL memo field)
// is no text the user wrote: left empty, the variable keeps its NIL.
rt::Value memoLink(const rt::Ref<rt::RefTarget>& var) {
    return rt::makeBlock([var](rt::Args& a) {
        if (a.count() != 1) return var->get();
        if (var->get().isNil() && a[0].isStr() && a[0].sv().empty()) return rt::Value();
        var->set(a[0]);
        return a[0];
    }, 1);
}

rt::Value listOf(const rt::Value& arr, std::size_t n) {
    rt::Array* a = arr.arr();
    if (!a || n < 1 || n > a->size()) return {};
    return (*a)[n - 1];
}

std::vector<rt::Value> itemsOf(const rt::Value& arr) {
    if (rt::Array* a = arr.arr()) return a->items;
    return {};
}

void append(const rt::Value& arr, const rt::Value& v) {
    if (rt::Array* a = arr.arr()) a->items.push_back(v);
}

std::string upperTrimmedLeft(const rt::Value& v) {
    if (!v.isStr()) return {};
    return rt::upperAscii(rt::trimLeft(v.sv()));
}

}  // namespace

WGetDlg::WGetDlg(rt::ClassDesc* cls) : rt::ui::Dialog(cls) {}

rt::Ref<WGetDlg> WGetDlg::make(const std::string& title, const rt::Value& owner) {
    rt::Value v = rt::newObject(classDesc(), {rt::Value(title), owner});
    return rt::Ref<WGetDlg>(static_cast<WGetDlg*>(v.obj()));
}

bool WGetDlg::accepted() { return isTrue(at(M::lOk)); }

void WGetDlg::makeController() {
    rt::Ref<XbpGetController> c = XbpGetController::make(self());
    at(M::oCtrl) = c->self();
    c->create();
}

XbpGetController* WGetDlg::controller() {
    rt::Value c = at(M::oCtrl);
    return c.isObject() ? dynamic_cast<XbpGetController*>(c.obj()) : nullptr;
}

std::vector<rt::Value> WGetDlg::items() { return itemsOf(at(M::Get)); }
std::vector<rt::Value> WGetDlg::pageItems(int page) { return itemsOf(listOf(at(M::pGet), std::size_t(page))); }

double WGetDlg::rowHeight() {
    rt::Value h = at(M::PointHeight);
    return h.isNum() ? h.n() : 0;
}

// ---- construction ----------------------------------------------------------------

void WGetDlg::initDialog(const rt::Value& title, const rt::Value& owner) {
    rt::Value oOwner = derived(owner, "GLDialog") ? owner : rt::ui::appWindow();
    at(M::oOwner) = oOwner;
    if (auto* o = rt::ui::partOf(oOwner)) o->disable();
    rt::Value argv[6] = {rt::ui::appDesktop(), oOwner, rt::Value(), rt::Value(), rt::Value(), rt::Value()};
    rt::Args a(argv, nullptr, nullptr, 6);
    Dialog::init(a);
    at(DialogM::taskList) = rt::Value(true);
    at(DialogM::title) = title;
    at(PartM::visible) = rt::Value(false);
    at(DialogM::minButton) = rt::Value(false);
    at(DialogM::maxButton) = rt::Value(false);
    at(DialogM::border) = rt::Value(kDialogBorder);
    at(DialogM::icon) = rt::Value(kDialogIcon);
    std::string font = dialogFont();
    if (!font.empty()) drawingArea()->setFontCompoundName(font);
    at(M::LastFocus) = rt::ui::appFocus();
    at(M::lOk) = rt::Value(false);
    for (M::Slot m : {M::Get, M::Caption, M::TabPage, M::pGet, M::pCaption}) at(m) = rt::makeArray();
    // Without the message table, or without a pair of texts under the key,
    // the buttons read "Ok" and "Cancel".
    rt::Value captions;
    if (messageTableOpen()) captions = RSC(rt::Value("WGETSTD_BTN"));
    rt::Array* c = captions.arr();
    if (!c || c->size() < 2 || !(*c)[0].isStr() || !(*c)[1].isStr())
        captions = rt::makeArray({rt::Value("Ok"), rt::Value("Cancel")});
    at(M::BtnCaption) = captions;
    rt::Value box = rt::newObject(rt::ui::Static::classDesc(), {drawingAreaValue()});
    box.obj()->at(StaticM::type) = rt::Value(rt::ui::stat::GroupBox);
    box.obj()->at(PartM::clipSiblings) = rt::Value(true);
    at(M::Box) = box;
    at(M::lExecPostValidate) = rt::Value(false);
}

void WGetDlg::createDialog() {
    rt::Ref<rt::Object> hold(this);
    rt::Args none(nullptr, nullptr, nullptr, 0);
    Dialog::create(none);
    createPart(at(M::Box));
    rt::ui::setAppFocus(self());
    at(M::AppWindow) = rt::ui::setAppWindow(self());
    rt::Value captions = at(M::BtnCaption);
    auto button = [&](const rt::Value& caption, rt::Value action) {
        rt::Value b = rt::newObject(rt::ui::PushButton::classDesc(), {drawingAreaValue(), rt::Value(), rt::Value(),
                                                      win::pair(kButtonWidth, kButtonHeight)});
        b.obj()->at(ButtonM::caption) = caption;
        b.obj()->at(PartM::tabStop) = rt::Value(true);
        b.obj()->at(ButtonM::activate) = action;
        createPart(b);
        return b;
    };
    // The buttons' blocks find their dialog from the button they run for.
    at(M::okBtn) = button(listOf(captions, 1), rt::makeBlock([](rt::Args& a) {
        auto* dlg = rt::ui::enclosing<WGetDlg>(a[2]);
        if (!dlg) return rt::Value();
        WGetDlg& d = *dlg;
        XbpGetController* ctl = d.controller();
        if (isTrue(d.at(M::lExecPostValidate)) && ctl && !d.validated()) return rt::Value(false);
        d.at(M::lOk) = rt::Value(true);
        if (ctl) ctl->getData();
        // By name: a host's subclass of the dialog may take over closing.
        win::send(d.self(), "close");
        return rt::Value(true);
    }, 3));
    at(M::escBtn) = button(listOf(captions, 2), rt::makeBlock([](rt::Args& a) {
        if (auto* d = rt::ui::enclosing<WGetDlg>(a[2])) win::send(d->self(), "close");
        return rt::Value();
    }, 3));
}

void WGetDlg::addPage(const rt::Value& caption, int tabWidth) {
    rt::Value pages = at(M::TabPage);
    int n = int(itemsOf(pages).size());
    rt::Value page = rt::newObject(rt::ui::TabPage::classDesc(), {drawingAreaValue()});
    using TabM = rt::ui::TabPage::M;
    page.obj()->at(TabM::caption) = caption;
    page.obj()->at(PartM::clipSiblings) = rt::Value(true);
    page.obj()->at(TabM::minimized) = rt::Value(n == 0);
    page.obj()->at(TabM::preOffset) = rt::Value(n * tabWidth);
    page.obj()->at(TabM::postOffset) = rt::Value(100 - n * tabWidth - tabWidth);
    createPart(page);
    page.obj()->at(TabM::tabActivate) = rt::makeBlock([](rt::Args& a) {
        if (auto* d = rt::ui::enclosing<WGetDlg>(a[2])) d->tabActivate(a[2]);
        return rt::Value();
    }, 3);
    append(pages, page);
    append(at(M::pGet), rt::makeArray());
    append(at(M::pCaption), rt::makeArray());
}

rt::Value WGetDlg::addItem(const rt::Value& caption, rt::Ref<rt::RefTarget> var, const rt::Value& picture,
                           const rt::Value& post, const rt::Value& pre, bool unreadable, const rt::Value& list,
                           const rt::Value& disp, bool editable) {
    return generalAddItem(drawingAreaValue(), 0, caption, std::move(var), picture, post, pre, unreadable, list, disp,
                          editable);
}

rt::Value WGetDlg::addPageItem(int page, const rt::Value& caption, rt::Ref<rt::RefTarget> var,
                               const rt::Value& picture, const rt::Value& post, const rt::Value& pre, bool unreadable,
                               const rt::Value& list, const rt::Value& disp, bool editable) {
    rt::Value p = listOf(at(M::TabPage), std::size_t(page));
    if (!p.isObject()) rt::argError("addPageItem", {rt::Value(page), caption});
    return generalAddItem(p, page, caption, std::move(var), picture, post, pre, unreadable, list, disp, editable);
}

namespace {
// The text an item's control is measured by; false when its value has none.
bool sampleText(const rt::Value& sample, const rt::Value& picture, bool unreadable, const rt::Value& disp,
                std::string& text) {
    if (sample.isDate()) {
        text = rt::dateToText(rt::storageToDate("20000101")) + "0";
    } else if (unreadable) {
        // One asterisk a letter, as the field shows them, and room for its
        // frame as a number gets: the asterisks alone ran past the edge.
        text = std::string(sample.isStr() ? sample.sv().size() : 10, '*') + "00";
    } else if (sample.isNum() && !picture.isArray()) {
        text = (picture.isStr() && !win::blank(picture.sv()) ? rt::transform(sample, picture.sv())
                                                             : rt::numToStr(sample)) +
               "00";
        // The places the number leaves blank are measured as digits: a blank
        // is narrower, and a field made for 0 in 999999.99 showed 123456.89
        // typed into it as 23456.89.
        std::replace(text.begin(), text.end(), ' ', '0');
    } else if (sample.isStr() && disp.isBlock()) {
        rt::Value shown = rt::evalBlock(disp);
        text = std::string(shown.isStr() ? shown.sv().size() : 0, '0');
    } else if (sample.isStr()) {
        text = std::string(sample.sv().size() + 1, 'U');
    } else {
        return false;
    }
    return true;
}
}  // namespace

// The first item measured sets the row height.
void WGetDlg::noteRowHeight(const rt::Value& ctl, double factor) {
    if (at(M::PointHeight).isNil()) at(M::PointHeight) = rt::Value(sizeOfControl(ctl).h * factor);
}

// Radio buttons and check boxes carry their caption themselves.
rt::Value WGetDlg::choiceItem(const rt::Value& parent, const rt::Value& caption, const rt::Ref<rt::RefTarget>& var,
                              const rt::Value& picture, bool editable) {
    rt::Value xv = var->get();
    bool radio = xv.isBlock();
    rt::Value ctl = rt::newObject(radio ? rt::ui::RadioButton::classDesc() : rt::ui::CheckBox::classDesc(), {parent});
    if (radio) setUpChoice<rt::ui::RadioButton>(*ctl.obj(), caption, picture, xv, var, radio);
    else setUpChoice<rt::ui::CheckBox>(*ctl.obj(), caption, picture, xv, var, radio);
    setFont(ctl, dialogFont());
    createPart(ctl);
    if (!editable) rt::ui::partOf(ctl)->disable();
    if (auto* box = dynamic_cast<rt::ui::CheckBox*>(rt::ui::partOf(ctl)); box && !radio) box->setValue(xv);
    return ctl;
}

namespace {
std::string typeWord(const rt::Value& v) {
    switch (v.typeLetter()) {
        case 'C': case 'M': return "a text";
        case 'N': return "a number";
        case 'D': return "a date";
        case 'L': return "a logical";
        case 'A': return "an array";
        case 'B': return "a code block";
        case 'O': return "an object";
        default: return "NIL";
    }
}

// An item argument of the wrong type is the host's slip: said when the item
// is added, naming the argument and what it takes. Left to the click that
// uses it, it ended the program in the user's hands.
void itemArgError(int page, std::string_view name, std::string_view takes, std::string_view given,
                  std::vector<rt::Value> args) {
    rt::raise({.genCode = rt::EG_ARG,
               .subSystem = "VOSKA",
               .operation = page ? "addPageItem" : "addItem",
               .description = std::string(rt::kArgumentError) + ": " + std::string(name) + " takes " +
                              std::string(takes) + ", not " + std::string(given),
               .args = std::move(args)});
}

void itemArgError(int page, std::string_view name, std::string_view takes, const rt::Value& given) {
    itemArgError(page, name, takes, typeWord(given), {given});
}

void checkItemArgs(int page, const rt::Value& caption, const rt::Value& var, const rt::Value& picture,
                   const rt::Value& post, const rt::Value& pre, const rt::Value& list, const rt::Value& disp) {
    auto blockOrNil = [&](std::string_view name, const rt::Value& v) {
        if (!v.isNil() && !v.isBlock()) itemArgError(page, name, "a code block or NIL", v);
    };
    if (!caption.isNil() && !caption.isStr()) itemArgError(page, "cCaption", "a text", caption);
    if (!picture.isNil() && !picture.isStr() && !picture.isArray() && !picture.isLog())
        itemArgError(page, "xPicture", "a text, an array of choices, a logical or NIL", picture);
    blockOrNil("bPost", post);
    blockOrNil("bPre", pre);
    blockOrNil("bList", list);
    blockOrNil("bDisp", disp);
    // A push-button item: {value, caption block, action block}.
    if (const rt::Array* b = var.arr(); b && b->size() == 3 && !(*b)[0].isNil()) {
        blockOrNil("the caption block of a push-button item", (*b)[1]);
        blockOrNil("the action block of a push-button item", (*b)[2]);
    }
}
}  // namespace

rt::Value WGetDlg::generalAddItem(const rt::Value& parent, int page, const rt::Value& caption,
                                  rt::Ref<rt::RefTarget> var, rt::Value picture, rt::Value post, rt::Value pre,
                                  bool unreadable, const rt::Value& list, const rt::Value& disp, bool editable) {
    rt::Ref<rt::Object> hold(this);
    // A C++ caller's empty reference: nowhere to read or write the value.
    if (!var) itemArgError(page, "xVar", "a variable (a reference to it)", "an empty reference", {caption});
    checkItemArgs(page, caption, var->get(), picture, post, pre, list, disp);
    if (!post.isBlock()) post = trueBlock();
    if (!pre.isBlock()) pre = trueBlock();
    bool memo = picture.isStr() && upperTrimmedLeft(picture).rfind("@M", 0) == 0;
    rt::Value controls = page ? listOf(at(M::pGet), std::size_t(page)) : at(M::Get);
    rt::Value captions = page ? listOf(at(M::pCaption), std::size_t(page)) : at(M::Caption);
    const std::string dlgFont = dialogFont(), valFont = valueFont();
    rt::Value xv = var->get();
    if (xv.isBlock() || xv.isLog()) {
        rt::Value ctl = choiceItem(parent, caption, var, picture, editable);
        append(captions, rt::Value());
        append(controls, ctl);
        noteRowHeight(ctl, 1.5);
        return ctl;
    }

    rt::Value capStatic = rt::newObject(rt::ui::Static::classDesc(), {parent});
    capStatic.obj()->at(PartM::clipSiblings) = rt::Value(true);
    capStatic.obj()->at(StaticM::caption) = caption;
    capStatic.obj()->at(StaticM::options) = rt::Value(memo ? rt::ui::stat::Bottom : rt::ui::stat::Right + rt::ui::stat::VCenter);
    capStatic.obj()->at(StaticM::autoSize) = rt::Value(true);
    setFont(capStatic, dlgFont);
    createPart(capStatic);

    rt::Array* button = xv.arr();
    bool buttonItem = button && button->size() == 3 && !(*button)[0].isNil();
    rt::Value bValue, bCaption, bAction, captionText;
    rt::Value sample = xv;  // what is measured
    if (buttonItem) {
        bValue = (*button)[0];
        bCaption = (*button)[1];
        bAction = (*button)[2];
        captionText = bCaption.isBlock() ? rt::evalBlock(bCaption, {bValue}) : rt::Value("");
        sample = captionText;
    }

    // The size from a sample text.
    std::string text;
    bool measured = sampleText(sample, picture, unreadable, disp, text);
    rt::Value size = measured ? CALCSIZE(sample.isDate() ? capStatic : parent, rt::Value(text)) : rt::Value();
    if (measured && (buttonItem || disp.isBlock())) {
        // The item's field shows the text after a blank, in a frame, beside
        // the button's square: measured as the text alone, the square took
        // the text's room and a short value showed two letters or none.
        rt::ui::Size t = win::sizeOf(CALCSIZE(sample.isDate() ? capStatic : parent, rt::Value(" " + text + "00")));
        size = win::pair(t.w + t.h + 1, t.h);
    }
    auto cutSize = [&]() {
        rt::ui::Size s = size.isArray() ? win::sizeOf(size) : rt::ui::Size{144, 24};
        return win::pair(std::min<double>(s.w, kMaxControlWidth), s.h);
    };

    rt::Value ctl;
    if (buttonItem || disp.isBlock()) {
        rt::Value s = cutSize();
        ctl = rt::newObject(GetPushButton::classDesc(), {parent, rt::Value(), rt::Value(), s});
        ctl.obj()->at(PartM::tabStop) = rt::Value(true);
        ctl.obj()->at(GetPushButton::M::editable) = rt::Value(editable);
        if (buttonItem) {
            ctl.obj()->at(ButtonM::caption) = win::trimmed(captionText).empty() ? rt::Value("...") : captionText;
            // From now on the variable holds the value, no longer the array.
            var->set(bValue);
            ctl.obj()->at(GetPushButton::M::dataBlock) = VARBLOCK(var);
            ctl.obj()->at(GetPushButton::M::dispBlock) = rt::makeBlock([bCaption, var](rt::Args&) {
                return bCaption.isBlock() ? rt::evalBlock(bCaption, {var->get()}) : rt::Value();
            });
            ctl.obj()->at(GetPushButton::M::GetBlock) = rt::makeBlock([bAction, var](rt::Args&) {
                return bAction.isBlock() ? rt::evalBlock(bAction, {var->get()}) : rt::Value();
            });
        } else {
            ctl.obj()->at(ButtonM::caption) = rt::evalBlock(disp, {xv});
            ctl.obj()->at(GetPushButton::M::dataBlock) = VARBLOCK(var);
            ctl.obj()->at(GetPushButton::M::dispBlock) = disp;
            ctl.obj()->at(GetPushButton::M::GetBlock) = list;
        }
        // Created by the layout.
    } else if (memo) {
        std::string rest = upperTrimmedLeft(picture).substr(2);
        int rows = int(rt::val(rest).n());
        if (rows == 0) rows = 3;
        ctl = rt::newObject(XbpMemoEdit::classDesc(), {parent, rt::Value(), rt::Value(), win::pair(394, 24 * rows)});
        ctl.obj()->at(rt::ui::Mle::M::dataLink) = memoLink(var);
        ctl.obj()->at(rt::ui::Mle::M::editable) = rt::Value(editable);
        setFont(ctl, valFont);
        createPart(ctl);
    } else if (!picture.isArray() && picture.isStr() && rt::upperAscii(win::trimmed(picture)) == "SPINBTN") {
        ctl = rt::newObject(XbpGetSpinButton::classDesc(), {parent, rt::Value(), rt::Value(), size});
        ctl.obj()->at(PartM::clipSiblings) = rt::Value(true);
        ctl.obj()->at(rt::ui::SpinButton::M::dataLink) = VARBLOCK(var);
        ctl.obj()->at(rt::ui::SpinButton::M::autoSize) = rt::Value(!measured);
        ctl.obj()->at(rt::ui::SpinButton::M::editable) = rt::Value(editable);
        ctl.obj()->at(XbpGetSpinButton::M::preBlock) = pre;
        ctl.obj()->at(XbpGetSpinButton::M::postBlock) = post;
        setFont(ctl, valFont);
        createPart(ctl);
    } else if (!picture.isArray()) {
        ctl = rt::newObject(XbpGet::classDesc(), {parent, rt::Value(), rt::Value(), size});
        ctl.obj()->at(PartM::clipSiblings) = rt::Value(true);
        ctl.obj()->at(rt::ui::Sle::M::dataLink) = VARBLOCK(var);
        if (picture.isStr()) static_cast<XbpGet*>(ctl.obj())->setPicture(picture);
        ctl.obj()->at(XbpGet::M::preBlock) = pre;
        ctl.obj()->at(XbpGet::M::postBlock) = post;
        ctl.obj()->at(rt::ui::Sle::M::autoSize) = rt::Value(!measured);
        ctl.obj()->at(rt::ui::Sle::M::unReadable) = rt::Value(unreadable);
        ctl.obj()->at(XbpGet::M::bListLink) = list;
        ctl.obj()->at(rt::ui::Sle::M::editable) = rt::Value(editable);
        setFont(ctl, valFont);
        createPart(ctl);
    } else {
        rt::Value pp = rt::makeArray({rt::makeArray({rt::Value(4), rt::Value::num(-47.0, 1)})});
        ctl = rt::newObject(WGetComboBox::classDesc(), {parent, rt::Value(), rt::Value(), size, pp});
        ctl.obj()->at(PartM::clipSiblings) = rt::Value(true);
        ctl.obj()->at(PartM::tabStop) = rt::Value(true);
        ctl.obj()->at(rt::ui::ComboBox::M::type) = rt::Value(3);
        ctl.obj()->at(rt::ui::ComboBox::M::dataLink) = VARBLOCK(var);
        ctl.obj()->at(WGetComboBox::M::postBlock) = post;
        setFont(ctl, dlgFont);
        createPart(ctl);
        if (!editable) rt::ui::partOf(ctl)->disable();
        rt::Value choices = rt::copyArrayDeep(picture);
        ctl.obj()->at(PartM::cargo) = rt::makeArray({choices, rt::Value(rt::arrayScan(choices, xv))});
        fitChoices(ctl, measured);
    }
    noteRowHeight(ctl, 1.0);
    append(captions, capStatic);
    append(controls, ctl);
    return ctl;
}

// ---- measuring and layout ------------------------------------------------------------

void WGetDlg::calcSize(const std::vector<rt::Value>& controls, const std::vector<rt::Value>& captions, Measure& m) {
    if (controls.empty()) return;
    m.gap = 3;
    m.rowH = rowHeight();
    double boxH = 0;
    for (std::size_t i = 0; i < controls.size(); ++i) {
        const rt::Value& ctl = controls[i];
        rt::ui::Size s = sizeOfControl(ctl);
        rt::Value cap = i < captions.size() ? captions[i] : rt::Value();
        double w = s.w;
        double c = cap.isObject() ? sizeOfControl(cap).w : w / 2;
        boxH += s.h + 3;
        if (w > m.ctlW) m.ctlW = w;
        if (w > kMaxControlWidth) {
            setAutoSize(ctl, false);
            m.ctlW = kMaxControlWidth;
        }
        if (c > m.capW) m.capW = c;
    }
    m.count = int(controls.size());
    m.boxX = 30;
    m.boxY = 56;
    m.boxW = m.ctlW + m.capW + std::floor(m.rowH / 3) + 60;
    m.boxH = boxH + 2 * m.rowH;
    m.dlgW = m.boxW + 66;
    m.dlgH = m.boxH + 56 + 2 * m.rowH;
    m.okX = (m.dlgW - 4 - 204) / 2;
    m.capX = m.boxX + 30;
    m.ctlX = m.capX + std::floor(m.rowH / 3) + m.capW;
}

// Placed as the item places itself: an edit field moves its list button
// along, a push-button item its field.
void WGetDlg::placeControl(const rt::Value& ctl, double x, double y, double w, double h) {
    rt::ui::Point pos{int(x), int(y)};
    if (auto* f = dynamic_cast<XbpGet*>(rt::ui::partOf(ctl))) {
        f->setPosWithButton(pos);
        rt::Value size = win::pair(int(w), int(h));
        f->setSizeWithButton(size);
    } else if (auto* b = dynamic_cast<GetPushButton*>(rt::ui::partOf(ctl))) {
        b->placeField(pos, {int(w), int(h)});
    } else if (auto* p = rt::ui::partOf(ctl)) {
        p->setPos(pos);
        p->setSize({int(w), int(h)});
    }
}

namespace {
// The texts a combo box item offers: its choices as they are shown.
std::vector<std::string> choiceTexts(const rt::ui::ComboBox& box) {
    std::vector<std::string> texts;
    for (const rt::Value& e : itemsOf(listOf(box.at(PartM::cargo), 1)))
        texts.push_back(e.isStr() ? e.str() : rt::transform(e, ""));
    return texts;
}
}  // namespace

// A combo box measured by its variable's text alone can be too narrow for
// its arrow and its choices (a one-letter code showed no text at all): it
// is made as wide as its longest choice needs beside the arrow.
void WGetDlg::fitChoices(const rt::Value& ctl, bool measured) {
    auto* box = dynamic_cast<rt::ui::ComboBox*>(rt::ui::partOf(ctl));
    if (!box) return;
    box->items = choiceTexts(*box);
    box->rebuild();
    const rt::ui::Size need = box->naturalSize();
    box->items.clear();
    box->rebuild();
    const rt::ui::Size now = box->currentSize();
    if (need.w > now.w || !measured) box->setSize({std::max(need.w, now.w), measured ? now.h : need.h});
}

void WGetDlg::fillCombo(const rt::Value& ctl) {
    auto* box = dynamic_cast<rt::ui::ComboBox*>(rt::ui::partOf(ctl));
    if (!box) return;
    rt::Value cargo = box->at(PartM::cargo);
    box->items = choiceTexts(*box);
    box->rebuild();
    rt::Value pos = listOf(cargo, 2);
    if (pos.isNum() && pos.asInt() > 0) box->setValue(listOf(listOf(cargo, 1), std::size_t(pos.asInt())));
    // A value that is none of the choices: nothing is selected (the list
    // would otherwise offer its first entry as if the user had chosen it).
    else box->setValue(rt::Value());
}

namespace {
// How much higher than the screen's room a dialog of height h is, and the
// width a scroll bar takes when it is. CENTERXY places a dialog a little
// above the middle.
std::pair<double, double> overTheScreen(double h) {
    const double room = rt::ui::partOf(rt::ui::appDesktop())->currentSize().h - 2 * kCentreLift;
    const double over = std::max(0.0, h - room);
    return {over, over > 0 ? rt::ui::ScrollPane::barWidth() : 0};
}

// A caption static placed and shown.
void placeCaption(const rt::Value& cap, double x, double y, double w, double h) {
    if (auto* p = rt::ui::partOf(cap)) {
        p->setPosAndSize({int(x), int(y)}, {int(w), int(h)});
        p->show();
    }
}
}  // namespace

// One row of an item with a caption at y: the caption and its control
// placed; answers the next row's y and lowers `lowest` to the row's foot.
double WGetDlg::placeCaptionRow(const rt::Value& cap, const rt::Value& ctl, double y, const RowColumns& c,
                                double& lowest) {
    const double gap = 3, rowH = rowHeight();
    placeCaption(cap, c.capX, y, c.capW, rowH);
    lowest = std::min(lowest, y);
    if (autoSizeOn(ctl)) {
        placeControl(ctl, c.ctlX, y, c.ctlW, rowH);
    } else if (derived(ctl, "XbpMLE")) {
        int memoH = sizeOfControl(ctl).h;
        y += std::floor(gap * 0.7);
        placeCaption(cap, c.capX, y, c.capW, rowH);
        rt::ui::partOf(ctl)->setPos({int(c.memoX), int(y - memoH)});
        fitInto(ctl, c.memoX, c.memoRight);
        // The next row starts below the memo, not inside it.
        y -= memoH;
        lowest = std::min(lowest, y);
    } else {
        double w = std::min<double>(sizeOfControl(ctl).w, kMaxControlWidth);
        if (derived(ctl, "XbpComboBox")) {
            placeControl(ctl, c.ctlX, y - 5 * rowH, w, 6 * rowH);
            fillCombo(ctl);
            y -= c.comboStep;
        } else {
            if (derived(ctl, "GetPushButton")) createPart(ctl);
            placeControl(ctl, c.ctlX, y, w, rowH);
        }
    }
    return y - gap - rowH;
}

// The rows of the items from the frame's top down; answers the lowest edge
// a row reaches.
double WGetDlg::placeRows(const std::vector<rt::Value>& controls, const std::vector<rt::Value>& captions,
                          const Measure& m) {
    const double gap = m.gap, rowH = m.rowH;
    double y = m.boxY + m.boxH - std::floor(2 * rowH);
    double lowest = y;
    bool afterPlain = false;  // the row before was a check box or radio button
    for (std::size_t i = 0; i < controls.size(); ++i) {
        const rt::Value& ctl = controls[i];
        rt::Value cap = i < captions.size() ? captions[i] : rt::Value();
        if (cap.isObject()) {
            if (afterPlain) {
                y -= gap;
                afterPlain = false;
            }
            // A memo starts at the caption column; a combo box moves the next row 4 lower.
            y = placeCaptionRow(cap, ctl, y, {m.capX, m.capW, m.ctlX, m.ctlW, m.capX, m.boxX + m.boxW - 8, 4}, lowest);
        } else {
            if (i == 0) y += gap;
            if (!afterPlain) y += gap;
            setAutoSize(ctl, false);
            auto [bandY, bandH] = choiceBand(ctl, y, rowH / 3 * 2);
            placeControl(ctl, m.capX + rowH / 2, bandY, m.ctlW + m.capW, bandH);
            lowest = std::min<double>(lowest, bandY);
            y -= gap + rowH / 3 * 2;
            afterPlain = true;
        }
    }
    return lowest;
}

void WGetDlg::layoutPlain() {
    rt::Ref<rt::Object> hold(this);
    std::vector<rt::Value> controls = items(), captions = itemsOf(at(M::Caption));
    if (controls.empty()) {
        layoutButtonsOnly();
        return;
    }
    Measure m;
    calcSize(controls, captions, m);
    // The frame is measured by the items' own heights, the rows step by the
    // row height: when that is higher (a check box or radio button first
    // sets it) the rows ran on past the frame, under OK and Cancel. The
    // frame and the dialog then grow by what the rows lack, so that the last
    // row stands a row and a gap above the frame's edge, as it does when the
    // rows fit.
    const double lack = m.boxY + m.rowH + m.gap - placeRows(controls, captions, m);
    if (lack > 0) {
        m.boxH += lack;
        m.dlgH += lack;
        placeRows(controls, captions, m);
    }
    // A dialog higher than the screen keeps within it, OK and Cancel in
    // reach: its items then scroll in their frame (scrollItems).
    const auto [over, bar] = overTheScreen(m.dlgH);
    const double dlgW = m.dlgW + bar, dlgH = m.dlgH - over, okX = (dlgW - 4 - 204) / 2;
    setSize({int(dlgW), int(dlgH)});
    setPos(win::pointOf(CENTERXY(win::pair(int(dlgW), int(dlgH)))));
    if (auto* box = rt::ui::partOf(at(M::Box)))
        box->setPosAndSize({int(m.boxX), int(m.boxY)}, {int(m.boxW + bar), int(m.boxH - over)});
    placeAt(okButton(), {int(okX), kButtonY});
    placeAt(cancelButton(), {int(okX + kButtonStep), kButtonY});
    if (over > 0) scrollItems(m, over, bar);
    makeController();
    invalidate();
}

// A dialog without items still holds OK and Cancel: a window left without a
// size is never shown, and its read would wait for a user who sees nothing.
void WGetDlg::layoutButtonsOnly() {
    const double dlgW = 2 * kButtonWidth + 36 + 64, dlgH = 56 + 2 * kButtonHeight;
    const double okX = (dlgW - 4 - 204) / 2;
    setSize({int(dlgW), int(dlgH)});
    setPos(win::pointOf(CENTERXY(win::pair(int(dlgW), int(dlgH)))));
    placeAt(okButton(), {int(okX), kButtonY});
    placeAt(cancelButton(), {int(okX + kButtonStep), kButtonY});
}

// The items, laid out in a frame higher than the dialog's, move onto a pane
// that fills the frame the dialog has: the pane scrolls them, and the one
// that takes the focus comes into view.
void WGetDlg::scrollItems(const Measure& m, double over, double bar) {
    // Inside the frame's lines; the first row stands a row below its top.
    constexpr int inset = 4;
    const int top = int(m.rowH);
    const rt::ui::Point origin{int(m.boxX) + inset, int(m.boxY) + inset};
    const int sheetH = int(m.boxH) - inset - top;
    rt::Ref<rt::ui::ScrollPane> pane = rt::ui::ScrollPane::make(
        drawingAreaValue(), origin, {int(m.boxW + bar) - 2 * inset, int(m.boxH - over) - inset - top}, sheetH);
    // Every part of the items (captions, fields, their list buttons) keeps
    // its place within the frame; the frame and the buttons stay.
    for (const rt::Value& part : drawingArea()->childList()) {
        rt::ui::Part* p = rt::ui::partOf(part);
        if (!p || p == pane.get() || part.sameIdentity(at(M::Box)) || part.sameIdentity(okButton()) ||
            part.sameIdentity(cancelButton()))
            continue;
        rt::ui::Point pos = p->currentPos();
        if (pos.y < origin.y) continue;
        p->setParentValue(pane->self());
        p->setPos({pos.x - origin.x, pos.y - origin.y});
    }
}

// The items of a page laid out for its whole height `full`, `over` more
// than the page has, move onto a pane below its tabs: the pane scrolls
// them, and the one that takes the focus comes into view.
void WGetDlg::scrollPage(const rt::Value& page, double full, double over, double rowH) {
    auto* p = rt::ui::partOf(page);
    if (!p) return;
    std::vector<rt::Value> parts = p->childList();
    if (parts.empty()) return;
    // Inside the page's lines; the first row stands below the tabs.
    constexpr int inset = 4;
    const int top = int(full) - int(rowH) - 16;  // the pane's top edge on the page
    const int shown = int(full - over) - int(rowH) - 16 - inset;
    int lowest = top;
    for (const rt::Value& part : parts)
        if (auto* c = rt::ui::partOf(part)) lowest = std::min(lowest, c->currentPos().y);
    // The sheet reaches down to the lowest item, and fills the pane at least.
    const int sheetH = std::max(shown, top - lowest + inset);
    const int bottom = top - sheetH;  // the sheet's foot on the page
    rt::Ref<rt::ui::ScrollPane> pane =
        rt::ui::ScrollPane::make(page, {inset, inset}, {p->currentSize().w - 2 * inset, shown}, sheetH);
    for (const rt::Value& part : parts) {
        rt::ui::Part* c = rt::ui::partOf(part);
        if (!c) continue;
        rt::ui::Point pos = c->currentPos();
        c->setParentValue(pane->self());
        c->setPos({pos.x - inset, pos.y - bottom});
    }
}

namespace {
// Tabs that run past the end of their row (more pages than the width given
// to each allows: a search over a table of many fields) share the row
// evenly, so that every page can be reached.
void spreadTabs(const std::vector<rt::Value>& pages) {
    using TabM = rt::ui::TabPage::M;
    bool past = std::any_of(pages.begin(), pages.end(), [](const rt::Value& p) {
        rt::Value post = p.obj()->at(TabM::postOffset);
        return post.isNum() && post.n() < 0;
    });
    if (!past) return;
    const int n = int(pages.size()), w = std::max(1, 100 / n);
    for (int i = 0; i < n; ++i) {
        pages[std::size_t(i)].obj()->at(TabM::preOffset) = rt::Value(i * w);
        pages[std::size_t(i)].obj()->at(TabM::postOffset) = rt::Value(std::max(0, 100 - (i + 1) * w));
    }
}
}  // namespace

// The rows of every page from below its tabs down; answers the lowest edge
// a row reaches on any page. The flag set after a check box or radio button
// runs on from page to page.
double WGetDlg::placePageRows(const std::vector<rt::Value>& pages, double pageH, const PageColumns& c) {
    const double gap = 3, rowH = rowHeight(), boxY = 56;
    double lowest = pageH;
    bool afterPlain = false;
    for (std::size_t p = 1; p <= pages.size(); ++p) {
        std::vector<rt::Value> controls = pageItems(int(p)), captions = itemsOf(listOf(at(M::pCaption), p));
        double y = boxY + pageH - std::floor(2 * rowH) - 76;
        if (!captions.empty() && !captions[0].isObject()) y += std::floor(rowH / 2);
        for (std::size_t i = 0; i < controls.size(); ++i) {
            const rt::Value& ctl = controls[i];
            rt::Value cap = i < captions.size() ? captions[i] : rt::Value();
            if (cap.isObject()) {
                if (afterPlain) {
                    y += gap;
                    afterPlain = false;
                }
                // A memo starts at the control column.
                y = placeCaptionRow(cap, ctl, y, {c.capX, c.capW, c.ctlX, c.ctlW, c.ctlX, c.pageW + 30 - 8, 0}, lowest);
            } else {
                if (!afterPlain) y -= gap;
                setAutoSize(ctl, false);
                auto [bandY, bandH] = choiceBand(ctl, y + rowH / 2, rowH / 3 * 2);
                placeControl(ctl, c.capX, bandY, c.ctlW + c.capW, bandH);
                lowest = std::min<double>(lowest, bandY);
                y -= gap + rowH / 3 * 2;
                afterPlain = true;
            }
        }
    }
    return lowest;
}

void WGetDlg::layoutTabs() {
    rt::Ref<rt::Object> hold(this);
    std::vector<rt::Value> pages = itemsOf(at(M::TabPage));
    spreadTabs(pages);
    double pageW = 0, pageH = 0, dlgW = 0, dlgH = 0, capX = 0, capW = 0, ctlX = 0, ctlW = 0;
    for (std::size_t p = 1; p <= pages.size(); ++p) {
        Measure m;
        m.capW = capW;
        m.ctlW = ctlW;
        calcSize(pageItems(int(p)), itemsOf(listOf(at(M::pCaption), p)), m);
        pageW = std::max(pageW, m.boxW);
        pageH = std::max(pageH, m.boxH);
        dlgW = std::max(dlgW, m.dlgW);
        dlgH = std::max(dlgH, m.dlgH);
        capX = std::max(capX, m.capX);
        capW = std::max(capW, m.capW);
        ctlX = std::max(ctlX, m.ctlX);
        ctlW = std::max(ctlW, m.ctlW);
    }
    const double gap = 3, rowH = rowHeight();
    const double boxX = 30, boxY = 56;
    dlgH += 6;
    pageH += 6;
    // As in a dialog without pages, the pages grow by what the rows lack,
    // so that the last row stands where it does when the rows fit.
    const double fits = rowH + gap - 14;
    const double lack = fits - placePageRows(pages, pageH, {capX, capW, ctlX, ctlW, pageW});
    if (lack > 0) {
        pageH += lack;
        dlgH += lack;
    }
    // Pages higher than the screen keep within it, OK and Cancel in reach:
    // their items then scroll on each page (scrollPage).
    const auto [over, bar] = overTheScreen(dlgH);
    dlgW += bar;
    dlgH -= over;
    double okX = (dlgW - 4 - 204) / 2;
    setSize({int(dlgW), int(dlgH)});
    setPos(win::pointOf(CENTERXY(win::pair(int(dlgW), int(dlgH)))));
    // A dialog with pages has no frame.
    if (auto* box = rt::ui::partOf(at(M::Box))) box->destroy();
    placeAt(okButton(), {int(okX), kButtonY});
    placeAt(cancelButton(), {int(okX + kButtonStep), kButtonY});
    for (const rt::Value& page : pages)
        if (auto* p = rt::ui::partOf(page))
            p->setPosAndSize({int(boxX / 2), int(boxY)}, {int(pageW + 30 + bar), int(pageH - over)});
    placePageRows(pages, pageH, {capX, capW, ctlX, ctlW, pageW});
    if (over > 0)
        for (const rt::Value& page : pages) scrollPage(page, pageH, over, rowH);
    makeController();
    // The first page in front, the others behind it with their tabs showing.
    if (!pages.empty()) tabActivate(pages[0]);
}

// ---- activation ---------------------------------------------------------------------

bool WGetDlg::activate(const rt::Value& modal, const rt::Value& start, const rt::Value& exitOnEnter) {
    rt::Ref<rt::Object> hold(this);
    bool onEnter = !isFalse(exitOnEnter);
    if (itemsOf(at(M::TabPage)).empty()) layoutPlain();
    else layoutTabs();
    // A dialog without items is still run by a controller.
    if (!controller()) makeController();
    XbpGetController* ctl = controller();
    if (onEnter) {
        // The controller names its window (and lets go of it and of this
        // block when it is destroyed): the block finds the dialog there.
        ctl->at(XbpGetController::M::ExitOnEnter) = rt::makeBlock([](rt::Args& a) {
            auto* d = rt::ui::enclosing<WGetDlg>(a[2]);
            XbpGetController* c = d ? d->controller() : nullptr;
            if (!c || !d->validated()) return rt::Value(false);
            rt::Value ok = d->okButton();
            auto* button = dynamic_cast<rt::ui::PushButton*>(rt::ui::partOf(ok));
            rt::Value action = button ? button->at(ButtonM::activate) : rt::Value();
            return action.isBlock() ? rt::evalBlock(action, {rt::Value(), rt::Value(), ok}) : rt::Value();
        }, 3);
    }
    ctl->at(XbpGetController::M::atActivate) = at(M::atActivate);
    show();
    rt::Value saved = g_activeDlg;
    g_activeDlg = self();
    rt::Ref<XbpGetController> keep(ctl);
    try {
        keep->read(start, modal);
    } catch (...) {
        // An error in a block of the caller's ends the read: the dialog ends
        // as Cancel ends it, so that the window it disabled takes the user's
        // input again, and the error goes on to the caller.
        g_activeDlg = saved;
        if (!wasDestroyed()) closeDialog();
        throw;
    }
    g_activeDlg = saved;
    return accepted();
}

// Every field of the form validated; else the field that refused takes the
// focus, its page brought to the front, so that the user mends it where the
// keys go (the controller only makes it the current one when the focus was
// elsewhere: on OK, in another field).
bool WGetDlg::validated() {
    XbpGetController* ctl = controller();
    if (!ctl || ctl->execPostValidate()) return true;
    rt::Value refused = ctl->at(XbpGetController::M::thisXbp);
    if (!refused.isObject() || rt::ui::appFocus().sameIdentity(refused)) return false;
    std::vector<rt::Value> pages = itemsOf(at(M::TabPage));
    for (std::size_t p = 1; p <= pages.size(); ++p)
        for (const rt::Value& item : pageItems(int(p)))
            if (item.sameIdentity(refused)) tabActivate(pages[p - 1]);
    rt::ui::setAppFocus(refused);
    return false;
}

void WGetDlg::closeDialog() {
    rt::Ref<rt::Object> hold(this);
    if (auto* o = rt::ui::partOf(at(M::oOwner))) o->enable();
    rt::Value app = at(M::AppWindow);
    if (app.isObject()) rt::ui::setAppWindow(app);
    setModalState(1);
    destroy();
    // After the window is gone, so the window system does not take the
    // activation away from the window the focus goes back to.
    rt::ui::setAppFocus(at(M::LastFocus));
    if (XbpGetController* c = controller()) c->killRead();
}

void WGetDlg::tabActivate(const rt::Value& page) {
    std::vector<rt::Value> pages = itemsOf(at(M::TabPage));
    bool ours = std::any_of(pages.begin(), pages.end(), [&](const rt::Value& p) { return p.sameIdentity(page); });
    if (!ours) return;
    for (const rt::Value& p : pages) {
        auto* tab = dynamic_cast<rt::ui::TabPage*>(rt::ui::partOf(p));
        if (tab && p.sameIdentity(page)) tab->maximize();
        else if (tab) tab->minimize();
    }
}

// ---- functions ---------------------------------------------------------------------

rt::Value CALCSIZE(const rt::Value& part, const rt::Value& text) {
    auto* p = rt::ui::partOf(part);
    std::string name = p ? p->fontName() : std::string();
    rt::Ref<rt::ui::Font> f = rt::ui::Font::make(name.empty() ? rt::ui::desktopFontSpec().compoundName() : name);
    std::string t = text.isStr() ? text.str() : std::string();
    return win::pair(f->textWidth(t), int(f->height() * 1.3));
}

rt::Value A2MAX(const rt::Value& a1, const rt::Value& a2) {
    auto at = [](const rt::Value& a, std::size_t i) { return listOf(a, i); };
    std::vector<rt::Value> out;
    for (std::size_t i = 1; i <= 2; ++i) {
        rt::Value x = at(a1, i), y = at(a2, i);
        out.push_back(x.isNum() && y.isNum() && x.n() > y.n() ? x : y);
    }
    return rt::makeArray(std::move(out));
}

rt::Value LASTBUTTONOBJ() { return g_lastButton; }
rt::Value ACTIVEWGETOBJ() { return g_activeDlg; }

namespace {

// ButtonActivate(@xVar, bAction, bCaption, oButton)
rt::Value buttonActivate(rt::Args& a) {
    g_lastButton = a[3];
    rt::Value r = a[1].isBlock() ? rt::evalBlock(a[1], {a[0], a[3]}) : rt::Value();
    if (r.isNil()) return {};
    if (a.isRef(0)) a.set(0, r);
    rt::Value shown = r.isArray() ? listOf(r, 1) : r;
    rt::Value caption = a[2].isBlock() ? rt::evalBlock(a[2], {shown}) : rt::Value(win::trimmed(shown));
    // By name: the button is the caller's, of any class.
    win::send(a[3], "setCaption", {caption});
    return {};
}

bool logArg(const rt::Value& v, bool def) { return v.isLog() ? v.b() : def; }

// lUnreadable and lEditable of an item as the language passes them.
bool itemLogArg(const rt::Args& a, int i, int page, std::string_view name, bool def) {
    if (!a[i].isNil() && !a[i].isLog()) itemArgError(page, name, "a logical or NIL", a[i]);
    return logArg(a[i], def);
}

rt::Ref<rt::RefTarget> varArg(rt::Args& a, int i) {
    if (a.isRef(i)) return rt::Ref<rt::RefTarget>(a.refTarget(i));
    return rt::make<rt::VarCell>(a[i]);  // passed by value: a private copy
}

}  // namespace

rt::ClassDesc* WGetDlg::classDesc() {
    static rt::ClassDesc* cls = [] {
        auto* c = rt::defineClass("WGetDlg", {rt::ui::Dialog::classDesc()});
        rt::setNativeFactory<WGetDlg>(c);
        rt::addMemberSlots<M>(c);
        c->addMethod("init", [](rt::Object& o, rt::Args& a) {
            dialogOf(o).initDialog(a[0], a[1]);
            return o.self();
        });
        c->addMethod("create", [](rt::Object& o, rt::Args&) {
            dialogOf(o).createDialog();
            return o.self();
        });
        c->addMethod("close", [](rt::Object& o, rt::Args& a) {
            // One block: the runtime's way of setting the close callback.
            if (a.count() == 1 && a[0].isBlock()) {
                o.at(PartM::close) = a[0];
                return o.self();
            }
            dialogOf(o).closeDialog();
            return o.self();
        });
        c->addMethod("activate", [](rt::Object& o, rt::Args& a) { return rt::Value(dialogOf(o).activate(a[0], a[1], a[2])); });
        c->addMethod("addPage", [](rt::Object& o, rt::Args& a) {
            dialogOf(o).addPage(a[0], a[1].isNum() ? int(a[1].asInt()) : 20);
            return o.self();
        });
        c->addMethod("addItem", [](rt::Object& o, rt::Args& a) {
            return dialogOf(o).addItem(a[0], varArg(a, 1), a[2], a[3], a[4], itemLogArg(a, 5, 0, "lUnreadable", false),
                                       a[6], a[7], itemLogArg(a, 8, 0, "lEditable", true));
        });
        c->addMethod("addPageItem", [](rt::Object& o, rt::Args& a) {
            const int page = int(a[0].asInt());
            return dialogOf(o).addPageItem(page, a[1], varArg(a, 2), a[3], a[4], a[5],
                                           itemLogArg(a, 6, page, "lUnreadable", false), a[7], a[8],
                                           itemLogArg(a, 9, page, "lEditable", true));
        });
        c->addMethod("GeneralAddItem", [](rt::Object& o, rt::Args& a) {
            return dialogOf(o).generalAddItem(a[0], a[1].isNum() ? int(a[1].asInt()) : 0, a[2], varArg(a, 3), a[4], a[5],
                                       a[6], logArg(a[7], false), a[8], a[9], logArg(a[10], true));
        });
        c->addMethod("TabActivate", [](rt::Object& o, rt::Args& a) {
            dialogOf(o).tabActivate(a[0]);
            return o.self();
        });
        c->addMethod("ButtonActivate", [](rt::Object&, rt::Args& a) { return buttonActivate(a); });
        c->addMethod("configure", [](rt::Object& o, rt::Args& a) {
            // Without arguments: the layout of a dialog without pages.
            if (a.count() == 0) dialogOf(o).layoutPlain();
            else dialogOf(o).Dialog::configure(a);
            return o.self();
        });
        c->addMethod("configureTab", [](rt::Object& o, rt::Args&) {
            dialogOf(o).layoutTabs();
            return o.self();
        });
        c->addMethod("CalcSize", [](rt::Object& o, rt::Args& a) {
            WGetDlg::Measure m;
            m.capW = win::val(a[8]);
            m.ctlW = win::val(a[10]);
            dialogOf(o).calcSize(itemsOf(a[0]), itemsOf(a[1]), m);
            if (m.count == 0) return rt::Value();
            rt::Value out[] = {rt::Value(m.count), win::pair(m.dlgW, m.dlgH), win::pair(m.boxX, m.boxY),
                               win::pair(m.boxW, m.boxH), rt::Value(m.okX), rt::Value(m.capX), rt::Value(m.capW),
                               rt::Value(m.ctlX), rt::Value(m.ctlW), rt::Value(m.gap), rt::Value(m.rowH)};
            for (int i = 0; i < 11; ++i)
                if (a.isRef(2 + i)) a.set(2 + i, out[i]);
            return rt::Value();
        });
        c->addMethod("initClass", [](rt::Object& o, rt::Args&) { return o.self(); });
        return c;
    }();
    return cls;
}

namespace {
const bool registered = [] {
    WGetDlg::classDesc();
    rt::registerFunction("CALCSIZE", [](rt::Args& a) { return CALCSIZE(a[0], a[1]); });
    rt::registerFunction("A2MAX", [](rt::Args& a) { return A2MAX(a[0], a[1]); });
    rt::registerFunction("LASTBUTTONOBJ", [](rt::Args&) { return LASTBUTTONOBJ(); });
    rt::registerFunction("ACTIVEWGETOBJ", [](rt::Args&) { return ACTIVEWGETOBJ(); });
    return true;
}();
}  // namespace

}  // namespace voska
