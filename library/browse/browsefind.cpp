// The browse's filter, search and print commands: SetFilter/clearFilter for
// host programs, find (F2, Alt+F2) and back (Alt+X) around the search
// result, and print (Alt+P).

#include "library/base/records.h"
#include "library/browse/search.h"
#include "library/browse/wbrowse.h"
#include "library/print/wbrowseprint.h"
#include "library/windows/wincommon.h"
#include "runtime/core/block.h"
#include "runtime/core/files.h"
#include "runtime/core/memvar.h"
#include "runtime/core/object.h"
#include "runtime/core/text.h"
#include "runtime/data/workarea.h"
#include "runtime/ui/app.h"

namespace voska {

namespace {

rt::Value copyOf(const rt::Value& v) {
    if (rt::Array* a = v.arr()) return rt::makeArray(a->items);
    return v;
}

}  // namespace

rt::Value WBrowse::setFilter(const rt::Value& bFilter, const rt::Value& aColIndex, const rt::Value& cMask) {
    if (inSearch()) return {};
    if (rt::valueIsEmpty(get("originalColIndex")) && !rt::valueIsEmpty(aColIndex) && !rt::valueIsEmpty(get("ColIndex")))
        set("originalColIndex", copyOf(get("ColIndex")));
    if (!rt::valueIsEmpty(aColIndex)) set("ColIndex", copyOf(aColIndex));
    setColIndex();
    if (!rt::valueIsEmpty(cMask)) {
        // The range in force now, also an earlier filter's mask: clearFilter
        // goes back one mask.
        set("originalTopBorder", get("TopBorder"));
        filterMasked = true;
        rt::Value mask = cMask;
        set("TopBorder", rt::makeBlock([mask](rt::Args&) { return mask; }));
    }
    set("bFilter", bFilter);
    if (rt::WorkArea* a = aliasArea()) {
        if (bFilter.isBlock()) a->setFilter(bFilter.blockRef(), std::string());
        else a->clearFilter();
    }
    xgoTop();
    if (rt::Value col = get("CurrentIndexCol"); !col.isNil()) changeIndex(col);
    if (isTrue(get("oSeekValVisible"))) {
        set("oSeekValVisible", rt::Value(false));
        win::send(get("oSeekVal"), "hide");
        set("seekVal", rt::Value(""));
    }
    refreshAll();
    setTitleMark(get("Parent"), "TITLE_FILTER", true);
    return self();
}

void WBrowse::clearFilterW() {
    set("bFilter", rt::Value());
    if (!rt::valueIsEmpty(get("originalColIndex"))) set("ColIndex", copyOf(get("originalColIndex")));
    setColIndex();
    if (filterMasked) {
        set("TopBorder", get("originalTopBorder"));
        filterMasked = false;
    }
    if (rt::WorkArea* a = aliasArea()) a->clearFilter();
    xgoTop();
    refreshAll();
    setTitleMark(get("Parent"), "TITLE_FILTER", false);
}

void WBrowse::find(bool lAppend) {
    if (isTrue(get("Search"))) {
        if (!lAppend)
            if (rt::Array* t = get("colTotal").arr())
                for (auto& x : t->items) x = rt::Value(0);
        if (!inSearch())
            if (rt::WorkArea* a = aliasArea()) set("IndexOrd", rt::Value(a->orderNo()));
        SEARCH(self(), lAppend);
    }
    rt::ui::setAppFocus(self());
}

void WBrowse::back() {
    if (isTrue(get("Search")) && inSearch()) {
        setTitleMark(get("Parent"), "TITLE_FIND", false);
        DBCLOSE(get("CurAlias"));
        if (rt::Array* files = get("TmpFile").arr())
            for (auto& f : files->items)
                if (f.isStr()) rt::fileErase(f.sv());
        set("TmpFile", rt::makeArray());
        set("CurAlias", get("Alias"));
        set("CurInd", get("IndexOrd"));
        if (rt::WorkArea* a = aliasArea()) {
            rt::selectAreaNo(a->number());
            a->setOrder(int(get("IndexOrd").asInt()));
        }
        hideTotal();
        hideInfoMsg();
        xgoTop();
        send("reDraw");
        if (rt::WorkArea* a = aliasArea()) set("nRec", rt::Value(static_cast<double>(a->recNo())));
    }
    rt::ui::setAppFocus(self());
}

void WBrowse::print() {
    if (rt::Value pb = get("printBlock"); !rt::valueIsEmpty(pb)) {
        rt::evalBlock(pb);
        return;
    }
    if (isTrue(get("choiceOnly")) && !isTrue(get("Print"))) return;
    if (isTrue(get("Print"))) {
        autoDefPart();
        if (rt::Value tb = get("SetTitlBlock"); tb.isBlock()) {
            rt::Value lang;
            rt::memvarGet("PrnLang", lang);
            set("PrnTitle", rt::evalBlock(tb, {lang.deref()}));
        }
        bool inReport = !win::member(get("Parent"), "WReport").isNil();
        rt::Value job = rt::newObject(WBrowsePrint::classDesc(),
                                      {self(), rt::Value(), rt::Value(true), rt::Value(), rt::Value(inReport)});
        win::send(job, "execute");
    }
    rt::ui::setAppFocus(self());
}

void WBrowse::installFindMethods(rt::ClassDesc* c) {
    c->addMethod("SetFilter", [](rt::Object& o, rt::Args& a) {
        return rt::native<WBrowse>(o, "WBrowse").setFilter(a[0], a[1], a[2]);
    });
    c->addMethod("clearFilter", [](rt::Object& o, rt::Args&) {
        rt::native<WBrowse>(o, "WBrowse").clearFilterW();
        return o.self();
    });
    c->addMethod("find", [](rt::Object& o, rt::Args& a) {
        rt::native<WBrowse>(o, "WBrowse").find(a.log(0, false));
        return o.self();
    });
    c->addMethod("back", [](rt::Object& o, rt::Args&) {
        rt::native<WBrowse>(o, "WBrowse").back();
        return o.self();
    });
    c->addMethod("print", [](rt::Object& o, rt::Args&) {
        rt::native<WBrowse>(o, "WBrowse").print();
        return o.self();
    });
}

}  // namespace voska
