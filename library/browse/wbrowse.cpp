#include "library/browse/wbrowse.h"
#include "library/browse/wbrowse_p.h"

#include <algorithm>
#include <cmath>

#include "library/base/msgbox.h"
#include "library/base/rsc.h"
#include "library/base/sysvar.h"
#include "library/base/tokens.h"
#include "library/windows/wbdialog.h"
#include "library/windows/wincommon.h"
#include "runtime/core/block.h"
#include "runtime/core/error.h"
#include "runtime/core/memvar.h"
#include "runtime/core/object.h"
#include "runtime/core/settings.h"
#include "runtime/core/text.h"
#include "runtime/data/workarea.h"
#include "runtime/ui/app.h"

namespace voska {

namespace {

using win::member;
using namespace brw;





std::string intText(long long n) { return std::to_string(n); }

// The method of the runtime's browse, whatever a subclass made of the name.
rt::Value superSend(rt::Object& o, std::string_view name, std::vector<rt::Value> args = {}) {
    const rt::Method* m = rt::ui::Browse::classDesc()->findMethod(name);
    if (!m) return {};
    rt::Args a(args.data(), nullptr, nullptr, int(args.size()), name);
    return (*m)(o, a);
}

rt::Value softSeekIn(rt::WorkArea* a, const rt::Value& key) {
    if (!a || !a->controllingOrder()) return rt::Value(false);
    bool found = a->seek(key, true);
    // Range seeks leave the setting off, whatever it was before.
    rt::settings().softSeek = false;
    return rt::Value(found);
}

}  // namespace

// ---- construction ---------------------------------------------------------------

rt::WorkArea* WBrowse::aliasArea() { return areaOfAlias(get("Alias")); }
rt::WorkArea* WBrowse::curArea() { return areaOfAlias(get("CurAlias")); }

rt::Value WBrowse::inAlias(const rt::Value& block, std::vector<rt::Value> args) {
    if (!block.isBlock()) return {};
    return inAreaOf(get("Alias"), [&] { return rt::evalBlock(block, std::move(args)); });
}

void WBrowse::wbInit(rt::Args& a) {
    rt::Value oParent = a[0], aFields = a[1], aHeader = a[2], aFooter = a[3], aPicture = a[4], aColID = a[5],
              aSection = a[6];
    rt::Value me = self();
    WBrowse* raw = this;

    // 1. The runtime's browse in the parent's drawing area.
    {
        rt::Value argv[6] = {win::drawingAreaOf(oParent), {}, {}, {}, {}, {}};
        rt::Args sa(argv, nullptr, nullptr, 6);
        rt::ui::Browse::init(sa);
    }
    // 2. The print language: a subclass may have set it already.
    if (get("Language").isNil()) set("Language", memvarOr("PrnLang", rt::Value()));
    // 3.
    set("TopShift", rt::Value(0));
    set("aHotKeys", rt::makeArray());
    // 4. Column definitions from a settings section replace the arrays passed.
    if (arrLen(aSection) > 0 && !rt::valueIsEmpty(elem(aSection, 1)))
        READBROWSESETTINGS(elem(aSection, 1), elem(aSection, 2), me, aFields, aHeader, aFooter, aPicture, aColID);
    // 5.
    set("Parent", oParent);
    if (!aFields.isNil()) set("Fields", copyArray(aFields));
    // 6. Headings.
    if (!aHeader.isNil()) {
        if (aHeader.isArray() && elem(aHeader, 1).isArray()) {
            set("Header", copyArray(elem(aHeader, 1)));
            set("PrnHeader", copyArray(elem(aHeader, 2)));
        } else if (aHeader.isArray()) {
            set("Header", copyArray(aHeader));
        } else {
            set("Header", RSC(aHeader, memvarOr("StdLang", rt::Value(1))));
            set("PrnHeader", RSC(aHeader, get("Language")));
        }
    }
    // 7. Footers.
    if (!aFooter.isNil()) {
        if (aFooter.isArray()) {
            set("Footer", copyArray(aFooter));
            set("PrnFooter", rt::makeArray(std::vector<rt::Value>(std::size_t(arrLen(aFooter)))));
        } else {
            set("Footer", RSC(aFooter, memvarOr("StdLang", rt::Value(1))));
            set("PrnFooter", RSC(aFooter, get("Language")));
        }
    }
    // 8. The work area and the remaining defaults.
    rt::WorkArea* cur = rt::currentArea();
    rt::Value alias(cur ? cur->alias() : std::string());
    set("Alias", alias);
    set("CurAlias", alias);
    set("IndexOrd", rt::Value(cur ? cur->orderNo() : 0));
    set("nRec", rt::Value(cur ? static_cast<double>(cur->recNo()) : 0.0));
    set("CurInd", rt::Value(cur ? cur->orderNo() : 0));
    set("Print", rt::Value(rt::isDerivedFrom(oParent, "WBDialog")));
    set("lGLDialog", rt::Value(rt::isDerivedFrom(oParent, "GLDialog")));
    set("Picture", aPicture);
    set("ColID", aColID);
    rt::Value check = rt::makeBlock([raw](rt::Args&) { return raw->send("checkPreValidate"); });
    set("AppendPreValid", check);
    set("delPreValid", check);
    auto yes = rt::makeBlock([](rt::Args&) { return rt::Value(true); });
    for (const char* m : {"preValid", "postValid", "searchException", "printException", "aRetVal", "ColIndex"})
        set(m, rt::makeArray());
    for (const char* m : {"choiceOnly", "center", "Changed", "lCondBrowse", "lMultiSelect", "totalVisible", "lLVchar",
                          "GetActivated", "lSelectCodePage", "GoDownAtAppend", "lReadOnly", "lBtnBar"})
        set(m, rt::Value(false));
    for (const char* m : {"Search", "atStartGoTop", "lContextMenu", "ExitOnESC", "lRowEdit", "setFrozen",
                          "lAutoDefPArt"})
        set(m, rt::Value(true));
    set("atAppend", yes);
    set("lSeek", rt::Value(false));
    set("TotalWidth", rt::Value(0));
    set("numRows", rt::Value(1));
    set("EditStartKey", rt::Value(13));
    set("editColPos", rt::Value(0));
    set("DelDefaultButton", rt::Value(1));
    set("InfoText", rt::Value(""));
    set("seekVal", rt::Value(""));
    set("footerDiff", rt::Value(0.05));
    set("BofBlock", rt::makeBlock([](rt::Args&) {
        rt::WorkArea* w = rt::currentArea();
        return rt::Value(!w || w->bof());
    }));
    set("EofBlock", rt::makeBlock([](rt::Args&) {
        rt::WorkArea* w = rt::currentArea();
        return rt::Value(!w || w->eof());
    }));
    set("retBlk", rt::makeBlock([](rt::Args&) {
        rt::WorkArea* w = rt::currentArea();
        return rt::Value(w ? static_cast<double>(w->recNo()) : 0.0);
    }));
    set("setInputFocus", rt::makeBlock([raw](rt::Args&) { return raw->send("setFocus"); }));
    set("killInputFocus", rt::makeBlock([raw](rt::Args&) { return raw->send("lostFocus"); }));
    // 9.
    bool emptyFooter = true;
    if (!aFooter.isNil()) {
        rt::Value f = get("Footer");
        if (f.isArray()) {
            for (long i = 1; i <= arrLen(aFooter); ++i)
                if (!rt::valueIsEmpty(elem(aFooter, i))) emptyFooter = false;
        } else if (!rt::valueIsEmpty(aFooter)) {
            emptyFooter = false;
        }
    }
    set("lEmptyFooter", rt::Value(emptyFooter));
    // 10.-12.
    win::setMember(oParent, "Browse", me);
    if (isTrue(get("lGLDialog"))) set("lSeek", rt::Value(true));
    set("setFooterMode", rt::Value(0));
    set("selectedShowSeekFont", rt::Value("8." + win::trimmed(memvarOr("StdBrwsFntName", rt::Value("")))));
}

void WBrowse::wbDestroy() {
    if (arrLen(get("ColIndex")) > 0 && get("iniEntry").isStr() && get("CurInd").asInt() != get("SavedOrd").asInt())
        WRITEINIENTRY(rt::Value(get("iniEntry").str() + "~ORD"), rt::Value(intText(get("CurInd").asInt())),
                      SAVESECTION(), get("iniFile"));
    if (!get("bFilter").isNil()) win::send(self(), "clearFilter");
    if (rt::Value b = get("atExit"); b.isBlock()) rt::evalBlock(b, {self(), rt::Value(false)});
    set("lSeek", rt::Value(false));
    for (const char* m : {"savedWidth", "Footer", "PrnFooter", "Header", "PrnHeader", "Fields"}) set(m, rt::Value());
    if (rt::Value m = get("oContextMenu"); m.isObject()) win::send(m, "destroy");
    // Columns let go of their cell editors (an open one closes).
    for (int i = 1; i <= colCount(); ++i) win::send(getColumn(i), "destroy");
    // The blocks refer to the browse: they go with it.
    for (const char* m : {"skipBlock", "goTopBlock", "goBottomBlock", "phyPosBlock", "posBlock", "goPosBlock",
                          "AppendPreValid", "delPreValid", "setInputFocus", "killInputFocus", "keyboard"})
        set(m, rt::Value());
    destroy();
}

void WBrowse::destroy() {
    rt::Ref<rt::Object> hold(this);
    set("Parent", rt::Value());
    set("GetCtrl", rt::Value());
    rt::ui::Browse::destroy();
    // The messages on the browse hold it as their parent.
    for (const char* m : {"InfoMsg", "MsgTotal", "oSeekVal"}) set(m, rt::Value());
}

bool WBrowse::inSearch() {
    rt::Value cur = get("CurAlias");
    std::string raw = cur.isStr() ? rt::upperAscii(cur.sv()) : std::string();
    return raw.size() >= 3 && raw.compare(raw.size() - 3, 3, "AUX") == 0;
}

void WBrowse::verifyAlias() {
    if (win::blank(get("CurAlias").isStr() ? get("CurAlias").sv() : "") && !rt::valueIsEmpty(get("Alias")))
        set("CurAlias", get("Alias"));
}

// ---- navigation and key ranges --------------------------------------------------

bool WBrowse::isEof() {
    rt::WorkArea* c = curArea();
    if (c && c->eof()) return true;
    return inAlias(get("EofBlock")).b();
}

bool WBrowse::isBof() {
    rt::WorkArea* c = curArea();
    if (c && c->bof()) return true;
    return inAlias(get("BofBlock")).b();
}

long WBrowse::skipper(long nSkip) {
    rt::WorkArea* a = rt::currentArea();
    if (!a) return 0;
    if (a->recNo() == a->lastRec() + 1) return 0;
    if (nSkip == 0 || a->lastRec() == 0) {
        a->skip(0);
        return 0;
    }
    long count = 0;
    if (nSkip > 0) {
        while (count < nSkip) {
            a->skip(1);
            if (isEof()) {
                a->skip(-1);
                if (isBof()) a->goPhantom();
                break;
            }
            ++count;
        }
    } else {
        while (count > nSkip) {
            a->skip(-1);
            if (a->bof()) break;
            if (isBof()) {
                a->skip(1);
                if (isEof()) a->goPhantom();
                break;
            }
            --count;
        }
    }
    return count;
}

bool WBrowse::xgoTop() {
    if (!isTrue(get("lCondBrowse")) || inSearch()) {
        if (rt::WorkArea* c = curArea()) c->goTop();
        return true;
    }
    rt::Value key = inAlias(get("TopBorder"));
    softSeekIn(aliasArea(), key);
    if (isEof())
        if (rt::WorkArea* c = curArea()) c->goPhantom();
    return true;
}

bool WBrowse::xgoBottom() {
    if (!isTrue(get("lCondBrowse")) || inSearch()) {
        if (rt::WorkArea* c = curArea()) c->goBottom();
        return true;
    }
    rt::Value key = inAlias(get("BottomBorder"));
    softSeekIn(aliasArea(), key);
    if (isEof()) {
        rt::WorkArea* c = curArea();
        if (c) {
            c->skip(-1);
            if (isEof() || isBof()) c->goPhantom();
        }
    }
    return true;
}

double WBrowse::firstPos() {
    rt::WorkArea* c = curArea();
    if (!c) return 0;
    if (!isTrue(get("lCondBrowse")) || inSearch()) return 1;
    std::uint32_t keep = c->recNo();
    xgoTop();
    double r = c->recNo();
    c->goTo(keep);
    return r;
}

double WBrowse::lastPos() {
    rt::WorkArea* c = curArea();
    if (!c) return 0;
    if (!isTrue(get("lCondBrowse")) || inSearch()) return c->lastRec();
    std::uint32_t keep = c->recNo();
    xgoBottom();
    double r = c->recNo();
    c->goTo(keep);
    return r;
}

rt::Value WBrowse::condPosition() {
    if (inSearch()) {
        rt::WorkArea* a = rt::currentArea();
        return rt::Value(a ? a->position() : 0.0);
    }
    rt::Value bt = get("condPosTop"), bb = get("condPosBot");
    if (bt.isNil() || bb.isNil()) return rt::Value(0);
    rt::Value top = inAlias(bt), bot = inAlias(bb), key = inAlias(get("keyBlock"));
    auto num = [](const rt::Value& v, double& out) {
        if (v.isNum()) out = v.n();
        else if (v.isDate()) out = v.day();
        else return false;
        return true;
    };
    double t, b, k;
    if (!num(key, k) || !num(top, t) || !num(bot, b)) return rt::Value(0);
    double span = b - t;
    if (span == 0) return rt::Value(0);
    return rt::Value(static_cast<double>(static_cast<long long>((k - t) / span * 100)));
}

rt::Value WBrowse::goToCondPos(double pos) {
    if (inSearch()) {
        if (rt::WorkArea* a = rt::currentArea()) a->goPosition(pos);
        return {};
    }
    rt::Value bt = get("condPosTop"), bb = get("condPosBot");
    if (bt.isNil() || bb.isNil()) return {};
    rt::Value top = inAlias(bt), bot = inAlias(bb);
    rt::Value target;
    if (top.isNum()) {
        double span = bot.n() - top.n();
        target = rt::Value(top.n() + static_cast<double>(static_cast<long long>(pos * span / 100)));
    } else if (top.isDate()) {
        double span = double(bot.day()) - double(top.day());
        target = rt::Value::date(top.day() + std::int32_t(static_cast<long long>(pos * span / 100)));
    } else {
        return {};
    }
    rt::Value seekVal = rt::evalBlock(get("goCondBlock"), {target});
    softSeekIn(curArea(), seekVal);
    if (isEof()) xgoBottom();
    return {};
}

void WBrowse::afterStableW() {
    if (rt::Value b = get("afterStable"); b.isBlock()) rt::evalBlock(b, {self()});
    win::send(self(), "showTotal");
}

void WBrowse::stabilizeW() {
    if (rt::ui::Browse::forceStable()) win::send(self(), "afterStable");
}

void WBrowse::condChanged() {
    if (!isTrue(get("lCondBrowse")) || !get("SetTitlBlock").isBlock()) return;
    if (inSearch()) win::send(self(), "back");
    rt::Value title = rt::evalBlock(get("SetTitlBlock"), {memvarOr("StdLang", rt::Value(1))});
    win::send(get("Parent"), "setTitle", {title});
    xgoTop();
    win::send(self(), "reDraw");
}

void WBrowse::freshOrder() {
    rt::WorkArea* a = curArea();
    if (!a) return;
    std::uint32_t noted = a->recNo();
    refreshAll();
    win::send(self(), "forceStable");
    if (noted != a->lastRec() + 1) {
        // The record moved within the order: bring the cursor back onto it.
        for (int guard = 0; guard < 100000 && a->recNo() != noted && !a->bof() && !a->eof(); ++guard) {
            std::uint32_t before = a->recNo();
            up();
            win::send(self(), "forceStable");
            if (a->recNo() == before) break;
        }
    }
    win::send(self(), "forceStable");
}

void WBrowse::installBlocks() {
    WBrowse* me = this;
    auto recOfCur = [me] {
        rt::WorkArea* c = me->curArea();
        return rt::Value(c ? static_cast<double>(c->recNo()) : 0.0);
    };
    set("skipBlock", rt::makeBlock([me, recOfCur](rt::Args& a) {
        me->verifyAlias();
        long n = long(a[0].asInt());
        long got = inAreaOf(me->get("CurAlias"), [&] { return me->skipper(n); });
        me->set("nRec", recOfCur());
        return rt::Value(static_cast<double>(got));
    }));
    set("goTopBlock", rt::makeBlock([me, recOfCur](rt::Args&) {
        me->verifyAlias();
        inAreaOf(me->get("CurAlias"), [&] { return me->xgoTop(); });
        me->set("nRec", recOfCur());
        return rt::Value(true);
    }));
    set("goBottomBlock", rt::makeBlock([me, recOfCur](rt::Args&) {
        me->verifyAlias();
        inAreaOf(me->get("CurAlias"), [&] { return me->xgoBottom(); });
        me->set("nRec", recOfCur());
        return rt::Value(true);
    }));
    set("phyPosBlock", rt::makeBlock([me, recOfCur](rt::Args&) {
        me->verifyAlias();
        return recOfCur();
    }));
    set("firstPosBlock", rt::makeBlock([](rt::Args&) { return rt::Value(0); }));
    set("lastPosBlock", rt::makeBlock([](rt::Args&) { return rt::Value(100); }));
    bool cond = !get("TopBorder").isNil() && !get("BottomBorder").isNil();
    set("lCondBrowse", rt::Value(cond));
    if (cond) {
        set("posBlock", rt::makeBlock([me](rt::Args&) {
            return inAreaOf(me->get("CurAlias"), [&] { return me->condPosition(); });
        }));
        set("goPosBlock", rt::makeBlock([me](rt::Args& a) {
            double n = a[0].n();
            return inAreaOf(me->get("CurAlias"), [&] { return me->goToCondPos(n); });
        }));
    } else {
        set("posBlock", rt::makeBlock([me](rt::Args&) {
            me->verifyAlias();
            rt::WorkArea* c = me->curArea();
            return rt::Value(c ? c->position() : 0.0);
        }));
        set("goPosBlock", rt::makeBlock([me](rt::Args& a) {
            me->verifyAlias();
            if (rt::WorkArea* c = me->curArea()) c->goPosition(a[0].n());
            return rt::Value();
        }));
    }
    set("autoSize", rt::Value(true));
}

// ---- creation -----------------------------------------------------------------

rt::Value WBrowse::makeColumn(long i, long n, const rt::Value& aPP) {
    rt::Value entry = elem(get("Fields"), i);
    rt::Value col;
    if (entry.isObject()) {
        col = entry;
        rt::Value hdr = get("Header");
        auto pad = [n](const rt::Value& list) {
            while (arrLen(list) < n) list.arr()->push(rt::Value(""));
        };
        if (arrLen(hdr) > 0 && !rt::valueIsEmpty(member(col, "Header"))) {
            pad(hdr);
            setElem(hdr, n, member(col, "Header"));
        }
        rt::Value phdr = get("PrnHeader");
        if (arrLen(phdr) > 0 && !rt::valueIsEmpty(member(col, "PrnHeader"))) {
            pad(phdr);
            setElem(phdr, n, member(col, "PrnHeader"));
        }
        return col;
    }
    col = rt::newObject(GetColumn::classDesc(), {self(), rt::Value(), rt::Value(), rt::Value(), aPP});
    if (entry.isArray() && elem(entry, 1).isBlock()) {
        col.obj()->set("dataLink", elem(entry, 1));
        col.obj()->set("getLink", elem(entry, 2));
        col.obj()->set("writeBlock", elem(entry, 3));
        col.obj()->set("getList", rt::Value(true));
    } else if (entry.isBlock()) {
        col.obj()->set("dataLink", entry);
    } else {
        rt::Value pic = elem(get("Picture"), i);
        if (!get("Picture").isNil() && !rt::valueIsEmpty(pic)) {
            col.obj()->set("dataLink", win::send(self(), "editBlock", {entry, pic}));
            col.obj()->set("picture", pic);
        } else {
            col.obj()->set("dataLink", win::send(self(), "editBlock", {entry}));
        }
    }
    return col;
}

void WBrowse::sizeParent(const rt::Value& aPos, const rt::Value& aSize) {
    rt::Value parent = get("Parent");
    rt::Value P = win::send(parent, "currentSize");
    rt::Value da = win::drawingAreaOf(parent);
    rt::Value daSize = win::send(da, "currentSize");
    double topShift = get("TopShift").n();
    bool needResize = isTrue(get("needResize"));
    if ((needResize && (aPos.isNil() || aSize.isNil())) || isTrue(get("center"))) {
        double W = 0;
        for (int c = 1; c <= colCount(); ++c) W += win::at(win::send(getColumn(c), "currentSize"), 0);
        W += 16 + (win::at(P, 0) - win::at(daSize, 0));
        if (W > win::at(daSize, 0)) W = win::at(P, 0);
        rt::Value bar = member(parent, "BtnBar");
        if (bar.isObject() && win::val(member(bar, "width")) > W) W = win::val(member(bar, "width"));
        if (arrLen(get("Fields")) == 1 && colCount() >= 1) {
            rt::Value sz = win::send(getColumn(1), "currentSize");
            win::send(getColumn(1), "setSize", {win::pair(W, win::at(sz, 1))});
        }
        double ph = win::at(P, 1);
        if (isTrue(get("center"))) {
            rt::Value size = win::pair(W, ph / 4 * 3);
            win::send(parent, "setSize", {size});
            win::send(parent, "setPos", {CENTERXY(size, win::send(parent, "setParent"))});
        } else {
            win::send(parent, "setSize", {win::pair(W, ph)});
        }
        win::setMember(parent, "minsize", win::pair(W / 4, ph / 4 + topShift));
        rt::Value nda = win::send(da, "currentSize");
        setSize({int(win::at(nda, 0)), int(win::at(nda, 1) - topShift)});
    } else {
        win::setMember(parent, "minsize", win::pair(win::at(P, 0) / 4, win::at(P, 1) / 4 + topShift));
    }
}

void WBrowse::firstRow() {
    if (isTrue(get("atStartGoTop"))) {
        goTop();
        return;
    }
    rt::Value start = get("startSeek");
    if (start.isBlock()) {
        rt::evalBlock(start);
    } else {
        rt::WorkArea* a = aliasArea();
        bool same = false;
        if (a && a->controllingOrder()) {
            a->seek(start, true);
            rt::Value key = a->eof() ? rt::Value() : a->controllingOrder()->keyValue();
            same = !key.isNil() && key.type() == start.type() && rt::valueEqual(key, start, false);
        }
        if (!same) {
            set("atStartGoTop", rt::Value(true));
            goTop();
        }
    }
    refreshAll();
}

void WBrowse::wbCreate(rt::Args& args) {
    rt::Value aPP = args[0], aPos = args[1], aSize = args[2], cName = args[3], aPart = args[4];
    rt::Value parent = get("Parent");
    rt::Value me = self();
    // 1. The context menu's captions, when there is a message table to ask.
    rt::Value menuCaps = messageTableOpen() ? RSC(rt::Value("BROWSE_MENU"), memvarOr("StdLang", rt::Value(1)))
                                            : rt::Value();
    // 2.-4.
    if (aPP.isNil()) aPP = STDPRESPARM();
    if (cName.isNil()) {
        rt::WorkArea* cur = rt::currentArea();
        cName = rt::Value(cur ? cur->alias() : std::string());
    }
    // The heading and footing colour, made once per program run.
    static const rt::Value kHeadColor = rt::Value(static_cast<double>(16777216LL + 117 + 117 * 256LL + 165 * 65536LL));
    rt::Value fs = memvarOr("StdBrwsFntSize", rt::Value()), fn = memvarOr("StdDlgFntName", rt::Value());
    std::string font = (fs.isNum() ? win::trim(rt::numToStr(fs, -1, -1)) : win::trimmed(fs)) + "." + win::trimmed(fn);
    auto pr = [](int id, const rt::Value& v) { return rt::makeArray({rt::Value(id), v}); };
    rt::Value browsePP = rt::makeArray({pr(118, kHeadColor), pr(125, kHeadColor), pr(117, rt::Value(0)),
                                        pr(124, rt::Value(0)), pr(119, rt::Value(font)), pr(126, rt::Value(font))});
    set("aPresParm", browsePP);
    set("atStartGoTop", rt::Value(get("startSeek").isNil()));
    set("needResize", rt::Value(true));
    set("iniFile", USERSINI());
    std::string entry;
    if (rt::Value pe = member(parent, "iniEntry"); pe.isStr()) entry = pe.str() + "~" + win::trimmed(cName);
    else entry = rt::procName(0) + "~" + (parent.isObject() ? parent.obj()->className() : std::string()) + "~" +
                 win::trimmed(cName);
    set("iniEntry", rt::Value(entry));
    // 5. The stored layout.
    rt::Value widths = READINIENTRY(rt::Value(entry), SAVESECTION(), get("iniFile"));
    rt::Value ord = READINIENTRY(rt::Value(entry + "~ORD"), SAVESECTION(), get("iniFile"));
    set("SavedOrd", rt::Value(ord.isStr() ? win::val(ord) : ord.isNum() ? ord.n() : 0.0));
    std::vector<rt::Value> saved;
    if (widths.isStr()) {
        set("needResize", rt::Value(false));
        for (auto& piece : STOA(widths.sv(), ",")) saved.emplace_back(win::val(rt::Value(piece)));
    }
    saved.resize(std::size_t(std::max(0L, arrLen(get("Fields")))), rt::Value(0));
    set("savedWidth", rt::makeArray(saved));
    // 6. The context menu.
    if (!rt::valueIsEmpty(menuCaps) && isTrue(get("lContextMenu"))) {
        rt::Value menu = rt::newObject("XbpMenu", {rt::ui::appDesktop()});
        win::send(menu, "create");
        WBrowse* raw = this;
        auto post = [raw](int key) {
            return rt::makeBlock([raw, key](rt::Args&) {
                rt::ui::postAppEvent(rt::ui::ev::Keyboard, rt::Value(key), rt::Value(), raw->self());
                return rt::Value();
            });
        };
        rt::Value caps = menuCaps.isArray() ? menuCaps : rt::makeArray({menuCaps});
        if (arrLen(caps) >= 1) win::send(menu, "addItem", {rt::makeArray({elem(caps, 1), post(rt::ui::key::Ins)})});
        if (arrLen(caps) >= 2) win::send(menu, "addItem", {rt::makeArray({elem(caps, 2), post(rt::ui::key::Del)})});
        set("oContextMenu", menu);
    }
    // 7.
    if (rt::isDerivedFrom(parent, "WBDialog")) win::send(parent, "create", {rt::Value(), rt::Value(true)});
    // 8.-9. Room for the parent's button bar and bottom bar.
    rt::Value bar = member(parent, "BtnBar");
    if (bar.isObject()) {
        set("lBtnBar", rt::Value(true));
        set("TopShift", rt::Value(win::val(member(bar, "height"))));
        rt::Value keys = rt::makeArray(arrLen(get("aHotKeys")) ? get("aHotKeys").arr()->items : std::vector<rt::Value>());
        if (rt::Array* hk = member(bar, "aHotKeys").arr())
            for (auto& k : hk->items) keys.arr()->push(k);
        set("aHotKeys", keys);
        win::setMember(bar, "refObj", me);
    }
    rt::Value bottom = member(parent, "BottomBar");
    if (bottom.isObject()) {
        double h = win::at(win::send(bottom, "currentSize"), 1);
        set("TopShift", rt::Value(get("TopShift").n() + h));
        aPos = win::pair(0, h);
    }
    // 10.
    rt::Value begSize;
    if (aSize.isNil() && !isTrue(get("needResize"))) {
        rt::Value ds = win::send(win::drawingAreaOf(parent), "currentSize");
        begSize = win::pair(win::at(ds, 0), win::at(ds, 1) - get("TopShift").n());
    } else if (!aSize.isNil()) {
        begSize = aSize;
    }
    set("begSize", begSize);
    // 11. The runtime's browse, invisible until shown.
    {
        rt::Value argv[6] = {rt::Value(), rt::Value(), aPos, begSize, browsePP, rt::Value(false)};
        rt::Args ca(argv, nullptr, nullptr, 6);
        rt::ui::Browse::create(ca);
    }
    // 12.
    installBlocks();
    // 13. The columns.
    long n = 1;
    rt::Value fields = get("Fields");
    rt::WorkArea* cur = rt::currentArea();
    double total = 0;
    for (long i = 1; i <= arrLen(fields); ++i) {
        if (elem(fields, i).isNil()) {
            for (const char* m : {"Footer", "PrnFooter", "Header", "PrnHeader"})
                if (arrLen(get(m)) > 0) removeElem(get(m), n);
            continue;
        }
        rt::Value pp = copyArray(aPP);
        if (!pp.isArray()) pp = rt::makeArray();
        if (!get("Header").isNil()) pp.arr()->push(pr(rt::ui::pp::HaCaption, elem(get("Header"), n)));
        double stored = elem(get("savedWidth"), n).n();
        bool hasStored = !isTrue(get("needResize")) && stored != 0;
        if (!get("Footer").isNil()) {
            rt::Value ft = elem(get("Footer"), n);
            if (ft.isArray()) {
                setElem(get("PrnFooter"), n, elem(ft, 2));
                ft = elem(ft, 1);
                setElem(get("Footer"), n, ft);
            }
            pp.arr()->push(pr(rt::ui::pp::FaCaption, ft));
            if (ft.isStr() && (win::val(ft) != 0 || win::trimmed(ft) == "0.00"))
                pp.arr()->push(pr(rt::ui::pp::DaAlign, rt::Value(2)));
        }
        rt::Value col = makeColumn(i, n, pp);
        if (!rt::valueIsEmpty(get("preValid")) && !rt::valueIsEmpty(elem(get("preValid"), i)))
            win::setMember(col, "preValid", elem(get("preValid"), i));
        if (!rt::valueIsEmpty(get("postValid")) && !rt::valueIsEmpty(elem(get("postValid"), i)))
            win::setMember(col, "postValid", elem(get("postValid"), i));
        win::setMember(col, "autoSize", rt::Value(!hasStored));
        if (!aPart.isNil()) {
            win::setMember(col, "Part", elem(aPart, i));
            set("lAutoDefPArt", rt::Value(false));
        }
        if (isTrue(get("lMultiSelect"))) {
            WBrowse* raw = this;
            win::setMember(col, "colorBlock", rt::makeBlock([raw](rt::Args&) {
                bool marked = raw->send("RetValExist").b();
                if (!marked) return rt::makeArray({rt::Value(), rt::Value()});
                rt::Value rep = member(raw->get("Parent"), "WReport");
                return rt::makeArray({rt::Value(3), rep.isNil() ? rt::Value() : rt::Value(0)});
            }));
        }
        rt::Value colOrd = defColIndex(i);
        win::setMember(col, "IndexOrd", colOrd);
        if (!colOrd.isNil() && cur && colOrd.asInt() == cur->orderNo()) set("CurrentIndexCol", col);
        if (auto* c = rt::ui::columnOf(col)) {
            WBrowse* raw = this;
            rt::ui::Column* cp = c;
            c->dataArea().obj()->set("rbUp", rt::makeBlock([raw](rt::Args& a) {
                return raw->send("rbUp", {a[2], a[0], rt::Value(), rt::Value(true)});
            }));
            c->heading().obj()->set("lbDblClick", rt::makeBlock([raw, cp](rt::Args&) {
                return raw->send("changeIndex", {rt::Value(rt::Ref<rt::Object>(cp))});
            }));
        }
        addColumn(col);
        if (hasStored) {
            win::send(col, "setSize", {win::pair(stored, win::at(begSize, 1))});
            total += stored;
        } else {
            total += win::at(win::send(col, "currentSize"), 0);
        }
        ++n;
    }
    set("TotalWidth", rt::Value(total));
    // 14. Keys go to the cursor's column first.
    WBrowse* raw = this;
    set("keyboard", rt::makeBlock([raw](rt::Args& a) {
        rt::Value col = raw->getColumn(raw->colPos());
        return win::send(col, "keyboard", {a[0]});
    }));
    // 15.-16.
    sizeParent(aPos, aSize);
    firstRow();
    // 17.
    win::send(me, "BuildHeader");
    win::send(me, "initTotal");
    // 18. The typed-seek display.
    if (isTrue(get("lSeek"))) {
        rt::Value st = rt::newObject("XbpStatic", {me, rt::Value(), win::pair(2, 2), win::pair(0, 0)});
        st.obj()->set("options", rt::Value(8));
        st.obj()->set("visible", rt::Value(false));
        win::send(st, "create");
        set("oSeekVal", st);
        set("oSeekValVisible", rt::Value(false));
    }
    // 19.
    if (isTrue(get("lBtnBar"))) win::send(bar, "resize", {win::send(win::drawingAreaOf(parent), "currentSize")});
}

// ---- heading, footing, sorting, frozen columns -------------------------------------

void WBrowse::buildHeader() {
    bool shrink = isTrue(get("lEmptyFooter")) && arrLen(get("Footer")) > 0;
    if (get("Header").isNil()) {
        rt::Value hdr = rt::makeArray(), phdr = rt::makeArray(), flds = rt::makeArray();
        for (int c = 1; c <= colCount(); ++c) {
            rt::Value col = getColumn(c);
            rt::Value h = member(col, "Header");
            if (h.isNil()) continue;
            hdr.arr()->push(h);
            phdr.arr()->push(member(col, "PrnHeader"));
            flds.arr()->push(col.obj()->get("dataLink"));
        }
        set("Header", hdr);
        set("PrnHeader", phdr);
        set("Fields", flds);
        rt::Value sh = rt::makeArray();
        for (auto& h : hdr.arr()->items) {
            std::string t = h.isStr() ? h.str() : std::string();
            std::replace(t.begin(), t.end(), '|', ' ');
            sh.arr()->push(rt::Value(t));
        }
        set("searchHdr", sh);
        if (arrLen(hdr) == 0) return;
    }
    if (!get("Footer").isNil() && !isTrue(get("lEmptyFooter")))
        for (int c = 1; c <= colCount(); ++c) setFooter(rt::Value(c), elem(get("Footer"), c));

    auto split = [](const rt::Value& list, long& rows) {
        rt::Value out = rt::makeArray();
        if (rt::Array* a = list.arr())
            for (auto& e : a->items) {
                std::vector<std::string> parts = e.isStr() ? STOA(e.sv(), "|") : std::vector<std::string>{""};
                if (e.isArray()) {
                    out.arr()->push(e);
                    rows = std::max(rows, arrLen(e));
                    continue;
                }
                rows = std::max(rows, long(parts.size()));
                out.arr()->push(textArray(parts));
            }
        return out;
    };
    long rows = 1;
    rt::Value screen = split(get("Header"), rows);
    if (!get("PrnHeader").isNil()) set("PrnHeader", split(get("PrnHeader"), rows));
    set("Header", screen);

    double shift = 0;
    if (shrink && colCount() > 0) {
        double y = win::at(win::send(rt::ui::columnOf(getColumn(1))->dataArea(), "currentPos"), 1);
        shift = y - std::floor(y * get("footerDiff").n());
    }
    for (int i = 1; i <= colCount(); ++i) {
        rt::ui::Column* c = column(i);
        rt::Value colV = getColumn(i);
        if (shrink) {
            rt::Value foot = c->footing();
            rt::Value fs = win::send(foot, "currentSize");
            win::send(foot, "setSize", {win::pair(win::at(fs, 0), std::floor(win::at(fs, 1) * get("footerDiff").n()))});
            rt::Value dp = win::send(c->dataArea(), "currentPos");
            win::send(c->dataArea(), "setPos", {win::pair(win::at(dp, 0), win::at(dp, 1) - shift)});
            setFooter(rt::Value(i), elem(get("Footer"), i));
        }
        rt::Value head = c->heading();
        rt::Value hs = win::send(head, "currentSize");
        head.obj()->set("maxRow", rt::Value(static_cast<double>(rows)));
        win::send(head, "setSize", {win::pair(win::at(hs, 0), std::floor(win::at(hs, 1) * double(rows)))});
        rt::Value entry = elem(get("Header"), i);
        if (!member(colV, "IndexOrd").isNil() && arrLen(entry) > 0)
            setElem(entry, 1, rt::Value("\x95 " + (elem(entry, 1).isStr() ? elem(entry, 1).str() : std::string())));
        for (long j = 1; j <= arrLen(entry); ++j) win::send(head, "setCell", {rt::Value(static_cast<double>(j)), elem(entry, j)});
        if (get("CurIndexCol").isNil()) {
            changeIndex(colV, false, int(get("SavedOrd").asInt()));
            if (isTrue(get("atStartGoTop"))) goTop();
        }
    }
}

void WBrowse::setFooter(const rt::Value& xCol, const rt::Value& xFooter) {
    long pos = 0;
    if (get("setFooterMode").asInt() == 0) {
        pos = long(xCol.asInt());
    } else {
        rt::Value ids = get("ColID");
        for (long i = 1; i <= arrLen(ids); ++i)
            if (sameId(elem(ids, i), xCol)) {
                pos = i;
                break;
            }
    }
    if (pos < 1 || pos > colCount()) return;
    rt::Value foot = column(int(pos))->footing();
    win::send(foot, "configure");
    win::send(foot, "setPresParam", {rt::makeArray({rt::makeArray({rt::Value(104), rt::Value(2)})})});
    win::send(foot, "setCell", {rt::Value(1), xFooter});
}

bool WBrowse::changeIndex(const rt::Value& oCol, bool refresh, int ord) {
    if (inSearch()) return false;
    rt::Value io = member(oCol, "IndexOrd");
    if (io.isNil() || (ord != 0 && io.asInt() != ord)) return false;
    set("CurInd", io);
    set("CurIndexCol", oCol);
    if (rt::WorkArea* a = aliasArea()) a->setOrder(int(io.asInt()));
    if (rt::Value cur = get("CurrentIndexCol"); cur.isObject()) win::send(cur, "hidePointer");
    set("CurrentIndexCol", oCol);
    win::send(oCol, "showPointer");
    if (refresh) refreshAll();
    return true;
}

rt::Value WBrowse::defColIndex(long nCol) {
    rt::Value list = get("ColIndex");
    if (list.isNil()) return {};
    for (long i = 1; i <= arrLen(list); ++i) {
        rt::Value p = elem(list, i);
        if (elem(p, 1).isNum() && elem(p, 1).asInt() == nCol) return elem(p, 2);
    }
    return {};
}

void WBrowse::setColIndex() {
    rt::Value list = get("ColIndex");
    for (long i = 1; i <= arrLen(list); ++i) {
        rt::Value p = elem(list, i);
        win::setMember(getColumn(int(elem(p, 1).asInt())), "IndexOrd", elem(p, 2));
    }
}

void WBrowse::redefineColIndex(const rt::Value& aColIndex) {
    set("ColIndex", aColIndex);
    for (int i = 1; i <= colCount(); ++i) win::setMember(getColumn(i), "IndexOrd", defColIndex(i));
}

rt::Value WBrowse::headerRbDownW(const rt::Value& aPos, const rt::Value& uNil) {
    rt::Value frozen = get("frozen");
    if (!frozen.isNil()) {
        if (!isTrue(get("setFrozen"))) {
            set("setFrozen", rt::Value(true));
            superSend(*this, "setLeftFrozen", {frozen});
        } else {
            set("setFrozen", rt::Value(false));
            superSend(*this, "setLeftFrozen", {rt::makeArray()});
        }
    }
    return superSend(*this, "headerRbDown", {aPos, uNil});
}

void WBrowse::setLeftFrozenW(const rt::Value& aCols) {
    set("setFrozen", rt::Value(true));
    set("frozen", aCols);
    superSend(*this, "setLeftFrozen", {aCols});
}

void WBrowse::showW() {
    win::send(self(), "showInfoMsg");
    Part::show();
}

void WBrowse::defSizeW(const rt::Value& aSize) {
    setSize({int(win::at(aSize, 0)), int(win::at(aSize, 1) - get("TopShift").n())});
}

// ---- widths, visibility, print shares ---------------------------------------------

void WBrowse::saveColWidth() {
    std::string list;
    bool changed = false;
    rt::Value saved = get("savedWidth");
    for (int i = 1; i <= colCount(); ++i) {
        long long w = (long long)win::at(win::send(getColumn(i), "currentSize"), 0);
        if (i > 1) list += ",";
        list += intText(w);
        if (!saved.isNil() && !changed && elem(saved, i).n() != double(w)) changed = true;
    }
    if ((changed || saved.isNil()) && get("iniEntry").isStr())
        WRITEINIENTRY(get("iniEntry"), rt::Value(list), SAVESECTION(), get("iniFile"));
}

long WBrowse::colPosOf(const rt::Value& xCol) {
    rt::Value ids = get("ColID");
    if (arrLen(ids) > 0) {
        for (long i = 1; i <= arrLen(ids); ++i)
            if (sameId(elem(ids, i), xCol)) return i;
        return 0;
    }
    return xCol.isNum() ? long(xCol.asInt()) : 0;
}

void WBrowse::hideColumn(const rt::Value& xCol) {
    long pos = colPosOf(xCol);
    if (pos < 1 || pos > colCount()) return;
    if (!isTrue(member(getColumn(int(pos)), "lHidden"))) win::send(getColumn(int(pos)), "hideCol");
    refreshAll();
}

void WBrowse::showColumn(const rt::Value& xCol) {
    long pos = colPosOf(xCol);
    if (pos < 1 || pos > colCount()) return;
    if (isTrue(member(getColumn(int(pos)), "lHidden"))) win::send(getColumn(int(pos)), "showCol");
    refreshAll();
}

bool WBrowse::goToColumn(const rt::Value& xColId, const rt::Value& nColArg) {
    long nCol = nColArg.isNum() ? long(nColArg.asInt()) : 0;
    if (nColArg.isNil()) {
        rt::Value ids = get("ColID");
        for (long i = 1; i <= arrLen(ids); ++i)
            if (sameId(elem(ids, i), xColId)) {
                nCol = i;
                break;
            }
    }
    if (get("cursorMode").asInt() == rt::ui::cursor::Row) return false;
    if (nCol == colPos()) return false;
    win::send(self(), "handleEvent",
         {rt::Value(rt::ui::ev::BrowseNavigate), rt::Value(rt::ui::nav::SkipCols),
          rt::Value(static_cast<double>(nCol - colPos()))});
    refreshCurrent();
    return true;
}

rt::Value WBrowse::colId() {
    rt::Value ids = get("ColID");
    if (ids.isNil() || colPos() > arrLen(ids)) return {};
    return elem(ids, colPos());
}

rt::Value WBrowse::editColId() {
    rt::Value ids = get("ColID");
    long pos = long(get("editColPos").asInt());
    if (ids.isNil() || pos == 0 || pos > arrLen(ids)) return {};
    return elem(ids, pos);
}

void WBrowse::autoDefPart() {
    double screen = win::at(win::send(win::send(get("Parent"), "setParent"), "currentSize"), 0);
    if (!isTrue(get("lAutoDefPArt"))) return;
    rt::Value except = get("printException");
    auto printed = [&](long i) {
        for (long k = 1; k <= arrLen(except); ++k)
            if (elem(except, k).isNum() && elem(except, k).asInt() == i) return false;
        return true;
    };
    // Columns that are not printed take no share: their widths are left out
    // of the total, so the printed shares never add up to more than the page.
    double total = 0;
    std::vector<double> widths(std::size_t(colCount()) + 1, 0);
    for (int i = 1; i <= colCount(); ++i) {
        widths[std::size_t(i)] = win::at(win::send(getColumn(i), "currentSize"), 0);
        if (printed(i)) total += widths[std::size_t(i)];
    }
    total = std::max(total, screen);
    if (total == 0) return;
    for (int i = 1; i <= colCount(); ++i)
        if (printed(i))
            win::setMember(getColumn(i), "Part",
                           rt::Value(static_cast<double>(static_cast<long long>(widths[std::size_t(i)] / total * 100))));
}

// ---- presentation parameters ---------------------------------------------------------

namespace {
rt::Value rgb(int r, int g, int b) { return rt::Value(static_cast<double>(16777216LL + r + g * 256LL + b * 65536LL)); }
rt::Value pp(int id, const rt::Value& v) { return rt::makeArray({rt::Value(id), v}); }
}  // namespace

rt::Value STDPRESPARM() {
    return rt::makeArray({pp(114, 18), pp(113, 2), pp(120, 18), pp(127, 18), pp(101, rgb(0, 0, 0)),
                          pp(102, rgb(240, 240, 240)), pp(103, 1), pp(104, rgb(190, 190, 190))});
}

rt::Value GLPRESPARM() {
    return rt::makeArray({pp(102, rt::Value()), pp(101, 1), pp(103, 0), pp(104, rgb(165, 165, 165)), pp(120, 18),
                          pp(114, 2), pp(115, 2)});
}

rt::Value REPPRESPARM() {
    return rt::makeArray({pp(113, 2), pp(120, 18), pp(127, 18), pp(102, rgb(255, 255, 255)), pp(101, 1), pp(103, 1),
                          pp(104, rgb(190, 190, 190)), pp(118, -2), pp(125, -2), pp(117, 1), pp(124, 1)});
}

// ---- registration -----------------------------------------------------------------------

rt::ClassDesc* WBrowse::classDesc() {
    static rt::ClassDesc* cls = [] {
        auto* c = rt::defineClass("WBrowse", {rt::ui::Browse::classDesc()});
        rt::setNativeFactory<WBrowse>(c);
        for (const char* m :
             {"Parent", "Fields", "Header", "Footer", "Alias", "IndexOrd", "Picture", "ColID", "preValid", "postValid",
              "delPreValid", "choiceOnly", "nRec", "CurAlias", "CurInd", "searchException", "printException", "TmpFile",
              "center", "atExit", "atAppend", "Search", "Print", "Append", "Delete", "atDelete", "afterDelete",
              "afterGet", "_afterGet", "AppendPreValid", "menu", "Changed", "LastVal", "atStartGoTop", "startSeek",
              "iniEntry", "savedWidth", "iniFile", "TotalWidth", "choiceBlock", "lCondBrowse", "BofBlock", "EofBlock",
              "TopBorder", "BottomBorder", "SetTitlBlock", "condPosTop", "condPosBot", "keyBlock", "goCondBlock",
              "numRows", "PrnTitle", "PrnHeader", "PrnFooter", "PrnFields", "lMultiSelect", "keybHandler", "aHotKeys",
              "aRetVal", "retBlk", "EditStartKey", "GetCtrl", "Language", "oContextMenu", "lContextMenu",
              "bContextMenu", "HeadingArea", "FootingArea", "searchFld", "searchHdr", "searchTotal", "colTotal",
              "abTotal", "MsgTotal", "totalVisible", "lSeek", "lEmptyFooter", "bExport", "setFooterMode", "lLVchar",
              "frozen", "bAtSelected", "GetActivated", "printBlock", "bAltSelectKeys", "lSelectCodePage",
              "editColPos", "DelDefaultButton", "SearchTotalCond", "SavedOrd", "GoDownAtAppend", "abSrchLocate",
              "afterInsertPressed", "CurrentIndexCol", "ExitOnESC", "bEditRecord", "afterStable", "lReadOnly",
              "lRowEdit", "ColIndex", "CurIndexCol", "bFilter", "InfoText", "InfoMsg", "TopShift", "needResize",
              "begSize", "setFrozen", "aPresParm", "seekVal", "oSeekVal", "oSeekValVisible", "lGLDialog",
              "lAutoDefPArt", "lBtnBar", "footerDiff", "originalColIndex", "originalTopBorder",
              "selectedShowSeekFont"})
            c->addMember(m);
        auto method = [c](const char* name, rt::Method m) { c->addMethod(name, std::move(m)); };
        method("init", [](rt::Object& o, rt::Args& a) {
            rt::native<WBrowse>(o, "WBrowse").wbInit(a);
            return o.self();
        });
        method("create", [](rt::Object& o, rt::Args& a) {
            rt::native<WBrowse>(o, "WBrowse").wbCreate(a);
            return o.self();
        });
        method("destroy", [](rt::Object& o, rt::Args&) {
            rt::native<WBrowse>(o, "WBrowse").wbDestroy();
            return o.self();
        });
        method("inSearch", [](rt::Object& o, rt::Args&) { return rt::Value(rt::native<WBrowse>(o, "WBrowse").inSearch()); });
        method("verifyAlias", [](rt::Object& o, rt::Args&) {
            rt::native<WBrowse>(o, "WBrowse").verifyAlias();
            return rt::Value();
        });
        method("skipper", [](rt::Object& o, rt::Args& a) {
            return rt::Value(static_cast<double>(rt::native<WBrowse>(o, "WBrowse").skipper(long(a[0].asInt()))));
        });
        method("xgoTop", [](rt::Object& o, rt::Args&) { return rt::Value(rt::native<WBrowse>(o, "WBrowse").xgoTop()); });
        method("xgoBottom", [](rt::Object& o, rt::Args&) { return rt::Value(rt::native<WBrowse>(o, "WBrowse").xgoBottom()); });
        method("eof", [](rt::Object& o, rt::Args&) { return rt::Value(rt::native<WBrowse>(o, "WBrowse").isEof()); });
        method("bof", [](rt::Object& o, rt::Args&) { return rt::Value(rt::native<WBrowse>(o, "WBrowse").isBof()); });
        method("firstPos", [](rt::Object& o, rt::Args&) { return rt::Value(rt::native<WBrowse>(o, "WBrowse").firstPos()); });
        method("lastPos", [](rt::Object& o, rt::Args&) { return rt::Value(rt::native<WBrowse>(o, "WBrowse").lastPos()); });
        method("condPosition", [](rt::Object& o, rt::Args&) { return rt::native<WBrowse>(o, "WBrowse").condPosition(); });
        method("goToCondPos", [](rt::Object& o, rt::Args& a) { return rt::native<WBrowse>(o, "WBrowse").goToCondPos(a[0].n()); });
        method("CondChanged", [](rt::Object& o, rt::Args&) {
            rt::native<WBrowse>(o, "WBrowse").condChanged();
            return o.self();
        });
        method("freshOrder", [](rt::Object& o, rt::Args&) {
            rt::native<WBrowse>(o, "WBrowse").freshOrder();
            return o.self();
        });
        method("forceStable", [](rt::Object& o, rt::Args&) {
            rt::native<WBrowse>(o, "WBrowse").stabilizeW();
            return rt::Value();
        });
        method("afterStable", [](rt::Object& o, rt::Args&) {
            rt::native<WBrowse>(o, "WBrowse").afterStableW();
            return o.self();
        });
        method("BuildHeader", [](rt::Object& o, rt::Args&) {
            rt::native<WBrowse>(o, "WBrowse").buildHeader();
            return rt::Value();
        });
        method("setFooter", [](rt::Object& o, rt::Args& a) {
            rt::native<WBrowse>(o, "WBrowse").setFooter(a[0], a[1]);
            return o.self();
        });
        method("ChangeIndex", [](rt::Object& o, rt::Args& a) {
            return rt::Value(rt::native<WBrowse>(o, "WBrowse").changeIndex(a[0], a[1].isLog() ? a[1].b() : true, int(a[2].asInt())));
        });
        method("defColIndex", [](rt::Object& o, rt::Args& a) { return rt::native<WBrowse>(o, "WBrowse").defColIndex(long(a[0].asInt())); });
        method("SetColIndex", [](rt::Object& o, rt::Args&) {
            rt::native<WBrowse>(o, "WBrowse").setColIndex();
            return o.self();
        });
        method("redefineColIndex", [](rt::Object& o, rt::Args& a) {
            rt::native<WBrowse>(o, "WBrowse").redefineColIndex(a[0]);
            return rt::Value();
        });
        method("headerRbDown", [](rt::Object& o, rt::Args& a) {
            if (a.count() == 1 && a[0].isBlock()) {
                o.set("headerRbDown", a[0]);
                return o.self();
            }
            return rt::native<WBrowse>(o, "WBrowse").headerRbDownW(a[0], a[1]);
        });
        method("setLeftFrozen", [](rt::Object& o, rt::Args& a) {
            rt::native<WBrowse>(o, "WBrowse").setLeftFrozenW(a[0]);
            return o.self();
        });
        method("show", [](rt::Object& o, rt::Args&) {
            rt::native<WBrowse>(o, "WBrowse").showW();
            return o.self();
        });
        method("defSize", [](rt::Object& o, rt::Args& a) {
            rt::native<WBrowse>(o, "WBrowse").defSizeW(a[0]);
            return o.self();
        });
        method("SaveColWidth", [](rt::Object& o, rt::Args&) {
            rt::native<WBrowse>(o, "WBrowse").saveColWidth();
            return o.self();
        });
        method("hideColumn", [](rt::Object& o, rt::Args& a) {
            rt::native<WBrowse>(o, "WBrowse").hideColumn(a[0]);
            return o.self();
        });
        method("showColumn", [](rt::Object& o, rt::Args& a) {
            rt::native<WBrowse>(o, "WBrowse").showColumn(a[0]);
            return o.self();
        });
        method("goToColumn", [](rt::Object& o, rt::Args& a) { return rt::Value(rt::native<WBrowse>(o, "WBrowse").goToColumn(a[0], a[1])); });
        method("ColID", [](rt::Object& o, rt::Args&) { return rt::native<WBrowse>(o, "WBrowse").colId(); });
        method("EditColId", [](rt::Object& o, rt::Args&) { return rt::native<WBrowse>(o, "WBrowse").editColId(); });
        method("AutoDefPart", [](rt::Object& o, rt::Args&) {
            rt::native<WBrowse>(o, "WBrowse").autoDefPart();
            return rt::Value();
        });
        method("menu", [](rt::Object& o, rt::Args&) {
            if (rt::Value b = o.get("menu"); b.isBlock()) rt::evalBlock(b, {o.self()});
            return o.self();
        });
        method("initClass", [](rt::Object& o, rt::Args&) { return o.self(); });
        method("reDraw", [](rt::Object& o, rt::Args&) {
            rt::native<WBrowse>(o, "WBrowse").refreshAll();
            o.send("forceStable");
            return o.self();
        });
        registerEditMethods(c);
        installFindMethods(c);
        return c;
    }();
    return cls;
}

namespace {
const bool registered = [] {
    GetColumn::classDesc();
    WBrowse::classDesc();
    rt::registerFunction("STDPRESPARM", [](rt::Args&) { return STDPRESPARM(); });
    rt::registerFunction("GLPRESPARM", [](rt::Args&) { return GLPRESPARM(); });
    rt::registerFunction("REPPRESPARM", [](rt::Args&) { return REPPRESPARM(); });
    rt::registerFunction("READBROWSESETTINGS", [](rt::Args& a) {
        rt::Value lists[5] = {a[3], a[4], a[5], a[6], a[7]};
        READBROWSESETTINGS(a[0], a[1], a[2], lists[0], lists[1], lists[2], lists[3], lists[4]);
        for (int i = 0; i < 5; ++i)
            if (a.isRef(3 + i)) a.set(3 + i, lists[i]);
        return rt::Value();
    });
    return true;
}();
}  // namespace

}  // namespace voska
