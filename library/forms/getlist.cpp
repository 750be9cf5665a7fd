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

constexpr int kAltR = 327762;

rt::Value separator() {
    return rt::makeArray({rt::Value(), rt::Value(), rt::Value(rt::ui::kMenuStyleSeparator), rt::Value(0)});
}

rt::Value menuItem(const rt::Value& caption, std::function<void()> action) {
    return rt::makeArray({caption, rt::makeBlock([action](rt::Args&) {
                              action();
                              return rt::Value();
                          })});
}

// The order an order argument names: a number, or a tag name; 0 for none.
int orderNumber(rt::WorkArea* w, const rt::Value& order) {
    if (order.isNum()) return int(order.asInt());
    if (!order.isStr()) return 0;
    std::string tag = win::trimmed(order);
    for (int n = 1; n <= w->orderCount(); ++n)
        if (rt::iequals(w->order(n)->name(), tag)) return n;
    return 0;
}

// The captions of "GETLIST_MENU", by position.
rt::Value listCaptions() {
    rt::Value v = RSC(rt::Value("GETLIST_MENU"));
    if (rt::Array* a = v.arr(); a && a->size() >= 7) return v;
    return rt::makeArray({"Find", "Back", "Append", "Delete", "Mark", "Mark all", "Record"});
}

rt::Value compiled(const std::string& text) { return rt::compileBlock(text); }

// Restores the caller's work area, and the listed area's order and record,
// however the list ends.
class ListPosition {
public:
    ListPosition(int callerArea, rt::WorkArea* listed)
        : caller_(callerArea), listed_(listed->number()), order_(listed->orderNo()), rec_(listed->recNo()) {}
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

rt::ClassDesc* wbdefContainerClass() {
    static rt::ClassDesc* cls = [] {
        auto* c = rt::defineClass("WBDEFContainer");
        for (const char* m : {"Fields", "Header", "Footer", "preValid", "postValid", "atAppend", "AfterGet", "append",
                              "lappend", "delPreValid", "appendPreValid", "atExit", "searchException", "searchFld",
                              "searchHdr", "TopBorder", "BottomBorder", "EofBlock", "BofBlock", "lMultiSelect",
                              "ColIndex", "picture", "lSelectCodePage"})
            c->addMember(m);
        c->addMethod("init", [](rt::Object& o, rt::Args&) {
            o.set("preValid", rt::makeArray());
            o.set("postValid", rt::makeArray());
            o.set("lappend", rt::Value(true));
            o.set("lMultiSelect", rt::Value(false));
            o.set("lSelectCodePage", rt::Value(false));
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
    rt::Value hotKeys = a.hotKeys.isArray() ? a.hotKeys : rt::makeArray();
    bool multi = rt::isTrue(a.multiSelect);

    int caller = rt::currentAreaNo();
    rt::WorkArea* listed = forms::areaOf(a.alias);
    if (!listed) rt::raiseNoAlias(win::trimmed(a.alias));
    rt::selectAreaNo(listed->number());
    ListPosition restore(caller, listed);
    if (!rt::valueIsEmpty(a.order)) listed->setOrder(orderNumber(listed, a.order));
    listed->goTop();

    rt::Value retBlk = a.result.isBlock() ? a.result
                                          : compiled(" { || " + (a.result.isStr() ? a.result.str() : std::string()) + "} ");
    bool extra = !rt::valueIsEmpty(a.menuItems);

    rt::Value dlg = rt::newObject(GLDialog::classDesc(), {a.title, retBlk, a.owner, a.heightFactor});
    win::send(dlg, "create");

    bool defined = a.fields.isObject();
    rt::Value def = defined ? a.fields : rt::Value();
    rt::Value fields = defined ? win::member(def, "Fields") : a.fields;
    rt::Value headers = defined ? win::member(def, "Header") : a.headers;
    rt::Value picture = defined ? win::member(def, "picture") : rt::Value();
    rt::Value browse = rt::newObject(WBrowse::classDesc(), {dlg, fields, headers, rt::Value(), picture});
    rt::Object& b = *browse.obj();

    b.set("startSeek", a.start);
    b.set("choiceOnly", rt::Value(true));
    b.set("cursorMode", rt::Value(3));
    b.set("delPreValid", rt::makeBlock([](rt::Args&) { return rt::Value(false); }));
    b.set("lSelectCodePage", rt::Value(rt::isTrue(a.codePage)));
    b.set("DelDefaultButton", rt::Value(2));

    if (defined) {
        static const char* const copied[][2] = {
            {"preValid", "preValid"},           {"postValid", "postValid"},         {"atAppend", "atAppend"},
            {"AfterGet", "afterGet"},           {"searchException", "searchException"},
            {"searchFld", "searchFld"},         {"searchHdr", "searchHdr"},         {"ColIndex", "ColIndex"},
            {"lSelectCodePage", "lSelectCodePage"}, {"appendPreValid", "AppendPreValid"},
            {"delPreValid", "delPreValid"}};
        for (auto& m : copied) win::setMember(browse, m[1], win::member(def, m[0]));
        win::setMember(dlg, "lAppend", win::member(def, "lappend"));
        if (!rt::valueIsEmpty(win::member(def, "BofBlock")))
            for (const char* m : {"TopBorder", "BottomBorder", "BofBlock", "EofBlock"})
                win::setMember(browse, m, win::member(def, m));
        rt::Value append = win::member(def, "append");
        if (rt::valueIsEmpty(append)) {
            rt::Value d = dlg;
            append = rt::makeBlock([d](rt::Args&) { return win::send(d, "appendDialog"); });
        }
        b.set("Append", append);
        b.set("lMultiSelect", rt::Value(rt::isTrue(win::member(def, "lMultiSelect"))));
    } else {
        b.set("lMultiSelect", rt::Value(multi));
        b.set("ColIndex", a.colIndex);
    }
    if (multi || rt::isTrue(b.get("lMultiSelect"))) b.set("InfoText", RSC(rt::Value("MSG_MULTISELECT")));

    win::send(browse, "create", {pp, rt::Value(), rt::Value(), a.browseName});

    GETLISTCONTEXTMENU(browse, dlg, rt::Value(defined), rt::Value(!extra));
    if (rt::Array* items = a.menuItems.arr())
        for (const rt::Value& item : items->items) win::send(b.get("oContextMenu"), "addItem", {item});

    b.set("aHotKeys", hotKeys);
    if (defined && !extra) {
        rt::Value br = browse;
        hotKeys.arr()->push(rt::makeArray({rt::Value(kAltR), rt::makeBlock([br](rt::Args&) {
                                               return win::send(br, "recordDialog");
                                           }),
                                           rt::makeBlock([](rt::Args&) { return rt::Value(true); })}));
    }

    if (a.setup.isBlock()) {
        rt::Ref<rt::VarCell> dCell(new rt::VarCell(dlg)), bCell(new rt::VarCell(browse));
        rt::evalBlock(a.setup, {rt::Value::ref(rt::Ref<rt::RefTarget>(dCell.get())),
                                rt::Value::ref(rt::Ref<rt::RefTarget>(bCell.get()))});
        dlg = dCell->value;
    }

    rt::Value result = win::send(dlg, "activate", {rt::Value(rt::isTrue(a.recordDialog))});
    if (a.owner.isObject()) win::send(a.owner, "handleEvent", {rt::Value(rt::ui::ev::Keyboard), rt::Value(0), rt::Value(0)});
    return result;
}

void GETLISTCONTEXTMENU(const rt::Value& browse, const rt::Value& dlg, const rt::Value& lDefined,
                        const rt::Value& lNoExtraItems) {
    rt::Value caps = listCaptions();
    auto cap = [&](std::size_t n) { return forms::elem(caps, n); };
    rt::Ref<rt::Object> menuObj = rt::ui::Menu::classDesc()->instantiate();
    auto* menu = static_cast<rt::ui::Menu*>(menuObj.get());
    menu->setup(rt::ui::appDesktop(), {0, 0}, {0, 0});
    menu->createNow();
    rt::Value br = browse;
    auto key = [br](int code) {
        win::send(br, "handleEvent", {rt::Value(rt::ui::ev::Keyboard), rt::Value(code), rt::Value()});
    };
    if (rt::isTrue(win::member(browse, "lMultiSelect"))) {
        menu->addItem(menuItem(cap(5), [key] { key('+'); }));
        menu->addItem(menuItem(cap(6), [key] { key(1); }));
        menu->addItem(separator());
    }
    menu->addItem(menuItem(cap(1), [br] { win::send(br, "find"); }));
    menu->addItem(menuItem(cap(2), [br] { win::send(br, "back"); }));
    if (rt::isTrue(lDefined)) {
        rt::Value d = dlg;
        auto post = [d](int code) {
            rt::ui::postAppEvent(rt::ui::ev::Keyboard, rt::Value(code), rt::Value(), win::member(d, "Browse"));
        };
        menu->addItem(separator());
        menu->addItem(menuItem(cap(3), [post] { post(rt::ui::key::Ins); }));
        menu->addItem(menuItem(cap(4), [post] { post(rt::ui::key::Del); }));
        if (rt::isTrue(lNoExtraItems)) {
            menu->addItem(separator());
            menu->addItem(menuItem(cap(7), [br] { win::send(br, "recordDialog"); }));
        }
    }
    win::setMember(browse, "oContextMenu", rt::Value(menuObj));
}

std::string XTALIAS(const rt::Value& text) {
    std::string t = text.isStr() ? text.str() : std::string();
    std::size_t arrow = t.find("->");
    if (arrow == std::string::npos) return {};
    return rt::upperAscii(win::trim(t.substr(0, arrow)));
}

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
            if (!ctrlBlock.isBlock()) return rt::Value(std::string(10, ' '));
            rt::Value x = a.count() > 0 && !a[0].isNil() ? a[0] : rt::evalBlock(ctrlBlock);
            rt::WorkArea* w = rt::areaByAlias(related);
            if (!w) rt::raiseNoAlias(related);
            return rt::inArea(w->number(), [&] {
                int before = w->orderNo();
                w->setOrder(orderNumber(w, order));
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
    rt::Value pickBlock = compiled(" { |Owner| " + pickText + " } ");
    rt::Value write = compiled(" { |x| if(x==NIL, " + ctrl + ", WriteField('" + ctrl + "',x ) ) }");
    return rt::makeArray({display, pickBlock, write});
}

rt::Value VBLOCK(const rt::Value& disp, const rt::Value& field, const rt::Value& pick) {
    auto text = [](const rt::Value& v) { return v.isStr() ? v.str() : std::string(); };
    return rt::makeArray({compiled(" { || " + text(disp) + " }"), compiled(" { || " + text(pick) + " } "),
                          compiled(" { |x| WriteField('" + text(field) + "',x ) }")});
}

namespace {
const bool registered = [] {
    wbdefContainerClass();
    rt::registerFunction("GETLISTBROWSE", [](rt::Args& a) {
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
