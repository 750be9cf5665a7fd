/*
 * Shows a modal selection list over an open table and builds the column blocks that such lists and
 * forms use. GETLISTBROWSE selects the listed table's area and arms a ListPosition so the caller's
 * area and the table's order and record come back however it ends. It then builds a GLDialog and a
 * WBrowse, configured from its own arguments or copied from a WBDEFContainer record, and adds the
 * context menu and hot keys. An optional setup block may swap the dialog before it is activated by
 * name. The registration at static initialisation makes every function here callable by name from
 * compiled blocks.
 */
#include "library/forms/getlist.h"

#include "library/base/rsc.h"
#include "library/browse/wbrowse.h"
#include "library/forms/formcommon.h"
#include "library/forms/gldialog.h"
#include "library/windows/wincommon.h"
#include "runtime/core/block.h"
#include "runtime/core/compiler.h"
#include "runtime/core/error.h"
#include "runtime/core/text.h"
#include "runtime/data/order_iface.h"
#include "runtime/data/workarea.h"
#include "runtime/ui/app.h"
#include "runtime/ui/menu.h"

namespace voska {

namespace {

// Key code of the hot key added to definition-built lists that have no extra menu items; it opens
// the browse's record dialog.
constexpr int kAltR = 327762;

// A separator entry: no caption, no block, the separator style and 0.
rt::Value separator() {
    return rt::makeArray({rt::Value(), rt::Value(), rt::Value(rt::ui::kMenuStyleSeparator), rt::Value(0)});
}

// A menu entry {caption, block}; the block ignores its arguments, runs the action and answers NIL.
rt::Value menuItem(const rt::Value& caption, std::function<void()> action) {
    return rt::makeArray({caption, rt::makeBlock([action](rt::Args&) {
                              action();
                              return rt::Value();
                          })});
}

// The order an order argument names: a number, or a tag name; 0 for none.
int orderNumber(rt::WorkArea* w, const rt::Value& order) {
    // A number is taken as it stands, without checking it against orderCount; anything neither
    // number nor text means no order. A tag is trimmed and matched case-insensitively, the first
    // match winning, so an unknown tag gives 0.
    if (order.isNum()) return int(order.asInt());
    if (!order.isStr()) return 0;
    std::string tag = win::trimmed(order);
    for (int n = 1; n <= w->orderCount(); ++n)
        if (rt::iequals(w->order(n)->name(), tag)) return n;
    return 0;
}

// The captions of "GETLIST_MENU", by position.
rt::Value listCaptions() {
    // The table entry is used only when it is an array of at least seven texts, since
    // GETLISTCONTEXTMENU reads positions 1 to 7.
    rt::Value v = RSC(rt::Value("GETLIST_MENU"));
    if (rt::Array* a = v.arr(); a && a->size() >= 7) return v;
    return rt::makeArray({"Find", "Back", "Append", "Delete", "Mark", "Mark all", "Record"});
}

// Callers wrap field expressions as " { || expr }" before compiling them here.
rt::Value compiled(const std::string& text) { return rt::compileBlock(text); }

// Restores the caller's work area, and the listed area's order and record,
// however the list ends.
class ListPosition {
public:
    // Built after GETLISTBROWSE has selected the listed area but before it changes the order or
    // goes to the top, so the saved order and record are the caller's.
    ListPosition(int callerArea, rt::WorkArea* listed)
        : caller_(callerArea), listed_(listed->number()), order_(listed->orderNo()), rec_(listed->recNo()) {}
    // The area is looked up again by number because it may have been closed while the list ran; in
    // that case only the caller's area is reselected.
    ~ListPosition() {
        if (rt::WorkArea* w = rt::areaByNo(listed_)) {
            w->setOrder(order_);
            w->goTo(rec_);
        }
        rt::selectAreaNo(caller_);
    }
    ListPosition(const ListPosition&) = delete;
    ListPosition& operator=(const ListPosition&) = delete;

private:
    int caller_, listed_, order_;
    std::uint32_t rec_;
};

}  // namespace

// Defined once, on the first call. init gives empty arrays for preValid and postValid, lappend
// true, lMultiSelect and lSelectCodePage false, and leaves the other members NIL.
rt::ClassDesc* wbdefContainerClass() {
    static rt::ClassDesc* cls = [] {
        auto* c = rt::defineClass("WBDEFContainer");
        using M = WBDEFContainerSlots::M;
        rt::addMemberSlots<M>(c);
        c->addMethod("init", [](rt::Object& o, rt::Args&) {
            o.at(M::preValid) = rt::makeArray();
            o.at(M::postValid) = rt::makeArray();
            o.at(M::lappend) = rt::Value(true);
            o.at(M::lMultiSelect) = rt::Value(false);
            o.at(M::lSelectCodePage) = rt::Value(false);
            return o.self();
        });
        c->addMethod("initClass", [](rt::Object& o, rt::Args&) { return o.self(); });
        return c;
    }();
    return cls;
}

rt::Value GETLISTBROWSE(const GetListArgs& a) {
    rt::ProcScope proc("GETLISTBROWSE");
    rt::Value pp = GLPRESPARM();
    // A non-array becomes a new empty array, so the record hot key pushed below always has an
    // array to go into.
    rt::Value hotKeys = a.hotKeys.isArray() ? a.hotKeys : rt::makeArray();
    bool multi = rt::isTrue(a.multiSelect);

    // The caller's area is read before anything is selected. A missing alias raises before the
    // ListPosition exists, so nothing is restored then.
    int caller = rt::currentAreaNo();
    rt::WorkArea* listed = forms::areaOf(a.alias);
    if (!listed) rt::raiseNoAlias(win::trimmed(a.alias));
    rt::selectAreaNo(listed->number());
    ListPosition restore(caller, listed);
    // An empty order argument keeps the table's current order; the list always starts at the top.
    if (!rt::valueIsEmpty(a.order)) listed->setOrder(orderNumber(listed, a.order));
    listed->goTop();

    // A text is compiled into a parameterless block; with neither a block nor a text the result
    // block has an empty body.
    rt::Value retBlk = a.result.isBlock() ? a.result
                                          : compiled(" { || " + (a.result.isStr() ? a.result.str() : std::string()) + "} ");
    // Extra items from the caller suppress the built-in record item and the record hot key.
    bool extra = !rt::valueIsEmpty(a.menuItems);

    // The arguments reach glInit as title, result block, owner and height factor.
    rt::Value dlg = rt::newObject(GLDialog::classDesc(), {a.title, retBlk, a.owner, a.heightFactor});
    rt::native<GLDialog>(*dlg.obj(), "GLDialog").glCreate();

    bool defined = a.fields.isObject();
    rt::Value def = defined ? a.fields : rt::Value();
    // A fields object that is not a WBDEFContainer raises an argument error instead of being used
    // as a field list.
    if (defined && !rt::isDerivedFrom(def, "WBDEFContainer")) rt::argError("GETLISTBROWSE", {def});
    using D = WBDEFContainerSlots::M;
    auto from = [&](D::Slot m) { return def.obj()->at(m); };
    rt::Value fields = defined ? from(D::Fields) : a.fields;
    rt::Value headers = defined ? from(D::Header) : a.headers;
    rt::Value picture = defined ? from(D::picture) : rt::Value();
    rt::Value browse = rt::newObject(WBrowse::classDesc(), {dlg, fields, headers, rt::Value(), picture});
    auto& b = rt::native<WBrowse>(*browse.obj(), "WBrowse");
    using B = WBrowse::M;

    b.at(B::startSeek) = a.start;
    b.at(B::choiceOnly) = rt::Value(true);
    b.at(rt::ui::Browse::M::cursorMode) = rt::Value(3);
    // delPreValid defaults to a block answering false; a definition overwrites it below with its
    // own member, even when that is NIL.
    b.at(B::delPreValid) = rt::makeBlock([](rt::Args&) { return rt::Value(false); });
    b.at(B::lSelectCodePage) = rt::Value(rt::isTrue(a.codePage));
    b.at(B::DelDefaultButton) = rt::Value(2);

    if (defined) {
        static const std::pair<D::Slot, B::Slot> copied[] = {
            {D::preValid, B::preValid},         {D::postValid, B::postValid}, {D::atAppend, B::atAppend},
            {D::AfterGet, B::afterGet},         {D::searchException, B::searchException},
            {D::searchFld, B::searchFld},       {D::searchHdr, B::searchHdr}, {D::ColIndex, B::ColIndex},
            {D::lSelectCodePage, B::lSelectCodePage}, {D::appendPreValid, B::AppendPreValid},
            {D::delPreValid, B::delPreValid}};
        // Each listed member is copied as it is, NIL included, so a definition's lSelectCodePage
        // replaces the codePage argument.
        for (auto& [d, w] : copied) b.at(w) = from(d);
        dlg.obj()->at(GLDialog::M::lAppend) = from(D::lappend);
        // The four border members are copied together, and only when BofBlock is set.
        if (!rt::valueIsEmpty(from(D::BofBlock))) {
            static const std::pair<D::Slot, B::Slot> borders[] = {
                {D::TopBorder, B::TopBorder}, {D::BottomBorder, B::BottomBorder}, {D::BofBlock, B::BofBlock},
                {D::EofBlock, B::EofBlock}};
            for (auto& [d, w] : borders) b.at(w) = from(d);
        }
        rt::Value append = from(D::append);
        // Without an append block of its own, append runs the dialog's appendDialog, which does
        // nothing unless lAppend (true by default in a definition) is set.
        if (rt::valueIsEmpty(append)) {
            rt::Value d = dlg;
            append = rt::makeBlock([d](rt::Args&) {
                rt::native<GLDialog>(*d.obj(), "GLDialog").appendDialog();
                return rt::Value();
            });
        }
        b.at(B::Append) = append;
        b.at(B::lMultiSelect) = rt::Value(rt::isTrue(from(D::lMultiSelect)));
    } else {
        b.at(B::lMultiSelect) = rt::Value(multi);
        b.at(B::ColIndex) = a.colIndex;
    }
    // The info text is set when either the multiSelect argument or the browse's own flag is true.
    if (multi || rt::isTrue(b.at(B::lMultiSelect))) b.at(B::InfoText) = RSC(rt::Value("MSG_MULTISELECT"));

    // Create arguments: the presentation parameters, two NILs and the browse's name.
    rt::Value createArgv[4] = {pp, rt::Value(), rt::Value(), a.browseName};
    rt::Args createArgs(createArgv, nullptr, nullptr, 4);
    b.wbCreate(createArgs);

    // Built after lMultiSelect is set, because the menu reads that flag to decide on its mark
    // items.
    GETLISTCONTEXTMENU(browse, dlg, rt::Value(defined), rt::Value(!extra));
    // The caller's items go after the built-in ones, and only when the browse's context menu is a
    // menu object.
    if (rt::Array* items = a.menuItems.arr())
        if (auto* menu = dynamic_cast<rt::ui::MenuBase*>(b.at(B::oContextMenu).obj()))
            for (const rt::Value& item : items->items) menu->addItem(item);

    b.at(B::aHotKeys) = hotKeys;
    if (defined && !extra) {
        rt::Value br = browse;
        // Pushed after the array is assigned to the browse, as {key, action, condition}; the
        // condition block always answers true and the action opens the record dialog in its
        // non-append mode.
        hotKeys.arr()->push(rt::makeArray({rt::Value(kAltR), rt::makeBlock([br](rt::Args&) {
                                               return rt::Value(rt::native<WBrowse>(*br.obj(), "WBrowse").recordDialog(false));
                                           }),
                                           rt::makeBlock([](rt::Args&) { return rt::Value(true); })}));
    }

    if (a.setup.isBlock()) {
        // The setup block gets the dialog and browse by reference. A dialog it assigns replaces
        // dlg, while a browse it assigns is not read back.
        rt::Ref<rt::VarCell> dCell(new rt::VarCell(dlg)), bCell(new rt::VarCell(browse));
        rt::evalBlock(a.setup, {rt::Value::ref(rt::Ref<rt::RefTarget>(dCell.get())),
                                rt::Value::ref(rt::Ref<rt::RefTarget>(bCell.get()))});
        dlg = dCell->value;
    }

    // The setup block may have put a dialog of its own: activate by name.
    rt::Value result = win::send(dlg, "activate", {rt::Value(rt::isTrue(a.recordDialog))});
    // The owner's handleEvent may be a form's own.
    if (a.owner.isObject()) win::send(a.owner, "handleEvent", {rt::Value(rt::ui::ev::Keyboard), rt::Value(0), rt::Value(0)});
    return result;
}

// Builds the list's context menu on the desktop, at zero position and size. Every list gets Find
// and Back. A multi-select WBrowse also gets Mark and Mark all, definition lists get Append and
// Delete, and Record is added only when there are no extra items. The menu is attached only when
// the browse is a WBrowse.
void GETLISTCONTEXTMENU(const rt::Value& browse, const rt::Value& dlg, const rt::Value& lDefined,
                        const rt::Value& lNoExtraItems) {
    rt::Value caps = listCaptions();
    auto cap = [&](std::size_t n) { return forms::elem(caps, n); };
    rt::Ref<rt::Object> menuObj = rt::ui::Menu::classDesc()->instantiate();
    auto* menu = static_cast<rt::ui::Menu*>(menuObj.get());
    menu->setup(rt::ui::appDesktop(), {0, 0}, {0, 0});
    menu->createNow();
    rt::Value br = browse;
    // The browse may be a form's (this is a function forms call): its
    // handleEvent, find, back and recordDialog are sent by name.
    auto key = [br](int code) {
        // Sent at once through handleEvent; '+' and code 1 back captions 5 and 6.
        win::send(br, "handleEvent", {rt::Value(rt::ui::ev::Keyboard), rt::Value(code), rt::Value()});
    };
    auto* wb = dynamic_cast<WBrowse*>(browse.obj());
    if (wb && rt::isTrue(wb->at(WBrowse::M::lMultiSelect))) {
        menu->addItem(menuItem(cap(5), [key] { key('+'); }));
        menu->addItem(menuItem(cap(6), [key] { key(1); }));
        menu->addItem(separator());
    }
    menu->addItem(menuItem(cap(1), [br] { win::send(br, "find"); }));
    menu->addItem(menuItem(cap(2), [br] { win::send(br, "back"); }));
    if (rt::isTrue(lDefined)) {
        rt::Value d = dlg;
        // Append and Delete are queued as key events rather than sent, so they are handled by the
        // event loop and reach the dialog's browse.
        auto post = [d](int code) {
            auto* gl = dynamic_cast<GLDialog*>(d.obj());
            // A list dialog of a host's own class: its member of the same name.
            rt::Value target = gl ? gl->at(GLDialog::M::Browse) : win::member(d, "Browse");
            rt::ui::postAppEvent(rt::ui::ev::Keyboard, rt::Value(code), rt::Value(), target);
        };
        menu->addItem(separator());
        menu->addItem(menuItem(cap(3), [post] { post(rt::ui::key::Ins); }));
        menu->addItem(menuItem(cap(4), [post] { post(rt::ui::key::Del); }));
        if (rt::isTrue(lNoExtraItems)) {
            menu->addItem(separator());
            menu->addItem(menuItem(cap(7), [br] { win::send(br, "recordDialog"); }));
        }
    }
    if (wb) wb->at(WBrowse::M::oContextMenu) = rt::Value(menuObj);
}

// E.g. " cust ->NAME" gives "CUST"; "NAME" and non-text give "".
std::string XTALIAS(const rt::Value& text) {
    std::string t = text.isStr() ? text.str() : std::string();
    std::size_t arrow = t.find("->");
    if (arrow == std::string::npos) return {};
    return rt::upperAscii(win::trim(t.substr(0, arrow)));
}

// Answers {display, pick, write} blocks for a control field. When the display field's alias
// differs from the control field's (e.g. ctrl "CUSTNO", disp "CUST->NAME" gives "CUST" against
// ""), display becomes a lookup block. It takes its argument or the control value, seeks it in the
// related area under order ind, restores that area's order but not its record, and evaluates disp
// there. When both aliases match, both empty included, display evaluates disp directly.
rt::Value GLBLOCK(const rt::Value& ctrlFieldArg, const rt::Value& dispField, const rt::Value& ind,
                  const rt::Value& pick, const rt::Value& prefArg) {
    std::string pref = prefArg.isStr() ? prefArg.str() : std::string();
    std::string ctrl = rt::upperAscii(ctrlFieldArg.isStr() ? ctrlFieldArg.str() : std::string());
    std::string disp = dispField.isStr() ? dispField.str() : std::string();
    std::string related = XTALIAS(dispField);
    rt::Value display;
    if (related != XTALIAS(rt::Value(ctrl))) {
        rt::Value dispBlock = compiled(" { || " + disp + " }");
        rt::Value ctrlBlock = win::blank(ctrl) ? rt::Value() : compiled(" { || " + ctrl + " }");
        rt::Value order = ind;
        display = rt::makeBlock([=](rt::Args& a) -> rt::Value {
            // Without a control field the lookup shows ten blanks.
            if (!ctrlBlock.isBlock()) return rt::Value(std::string(10, ' '));
            rt::Value x = a.count() > 0 && !a[0].isNil() ? a[0] : rt::evalBlock(ctrlBlock);
            rt::WorkArea* w = rt::areaByAlias(related);
            if (!w) rt::raiseNoAlias(related);
            return rt::inArea(w->number(), [&] {
                int before = w->orderNo();
                w->setOrder(orderNumber(w, order));
                // A prefix is put before a text key; with a non-text key only the prefix is
                // sought.
                rt::Value key = pref.empty() ? x : rt::Value(pref + (x.isStr() ? x.str() : std::string()));
                w->seek(key, false);
                w->setOrder(before);
                return rt::evalBlock(dispBlock);
            });
        }, 1);
    } else {
        display = compiled(" { || " + disp + " }");
    }
    std::string pickText = pick.isStr() ? pick.str() : std::string();
    // The pick block receives the owner as its one parameter.
    rt::Value pickBlock = compiled(" { |Owner| " + pickText + " } ");
    // With NIL the block reads the control field, otherwise it writes x into it; e.g. ctrl
    // "custno" becomes " { |x| if(x==NIL, CUSTNO, WriteField('CUSTNO',x ) ) }".
    rt::Value write = compiled(" { |x| if(x==NIL, " + ctrl + ", WriteField('" + ctrl + "',x ) ) }");
    return rt::makeArray({display, pickBlock, write});
}

// Unlike GLBLOCK, the field name is used as given, nothing is looked up, and the write block
// always writes.
rt::Value VBLOCK(const rt::Value& disp, const rt::Value& field, const rt::Value& pick) {
    auto text = [](const rt::Value& v) { return v.isStr() ? v.str() : std::string(); };
    return rt::makeArray({compiled(" { || " + text(disp) + " }"), compiled(" { || " + text(pick) + " } "),
                          compiled(" { |x| WriteField('" + text(field) + "',x ) }")});
}

namespace {
const bool registered = [] {
    // Defines the definition class before any function can be called, so isDerivedFrom in
    // GETLISTBROWSE can find it.
    wbdefContainerClass();
    rt::registerFunction("GETLISTBROWSE", [](rt::Args& a) {
        // Positional arguments 0 to 16 fill GetListArgs in its member order.
        GetListArgs g{a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8],
                      a[9], a[10], a[11], a[12], a[13], a[14], a[15], a[16]};
        return GETLISTBROWSE(g);
    });
    rt::registerFunction("GETLISTCONTEXTMENU", [](rt::Args& a) {
        GETLISTCONTEXTMENU(a[0], a[1], a[2], a[3]);
        return rt::Value();
    });
    rt::registerFunction("XTALIAS", [](rt::Args& a) { return rt::Value(XTALIAS(a[0])); });
    rt::registerFunction("GLBLOCK", [](rt::Args& a) { return GLBLOCK(a[0], a[1], a[2], a[3], a[4]); });
    rt::registerFunction("VBLOCK", [](rt::Args& a) { return VBLOCK(a[0], a[1], a[2]); });
    return true;
}();
}  // namespace

}  // namespace voska
