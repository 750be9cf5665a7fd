// The browse's filter, search and print commands: SetFilter/clearFilter for
// host programs, find (F2, Alt+F2) and back (Alt+X) around the search
// result, and print (Alt+P).

#include "library/base/records.h"
#include "library/browse/search.h"
#include "library/browse/wbrowse.h"
#include "library/browse/wbrowse_p.h"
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
    if (rt::valueIsEmpty(at(M::originalColIndex)) && !rt::valueIsEmpty(aColIndex) && !rt::valueIsEmpty(at(M::ColIndex)))
        at(M::originalColIndex) = copyOf(at(M::ColIndex));
    if (!rt::valueIsEmpty(aColIndex)) at(M::ColIndex) = copyOf(aColIndex);
    setColIndex();
    if (!rt::valueIsEmpty(cMask)) {
        // The range in force now, also an earlier filter's mask: clearFilter
        // goes back one mask.
        at(M::originalTopBorder) = at(M::TopBorder);
        filterMasked = true;
        rt::Value mask = cMask;
        at(M::TopBorder) = rt::makeBlock([mask](rt::Args&) { return mask; });
    }
    at(M::bFilter) = bFilter;
    if (rt::WorkArea* a = aliasArea()) {
        if (bFilter.isBlock()) a->setFilter(bFilter.blockRef(), std::string());
        else a->clearFilter();
    }
    xgoTop();
    if (rt::Value col = at(M::CurrentIndexCol); !col.isNil()) changeIndex(col);
    if (isTrue(at(M::oSeekValVisible))) dropSeekVal();
    refreshAll();
    setTitleMark(at(M::Parent), "TITLE_FILTER", true);
    return self();
}

void WBrowse::clearFilterW() {
    at(M::bFilter) = rt::Value();
    if (!rt::valueIsEmpty(at(M::originalColIndex))) at(M::ColIndex) = copyOf(at(M::originalColIndex));
    setColIndex();
    if (filterMasked) {
        at(M::TopBorder) = at(M::originalTopBorder);
        filterMasked = false;
    }
    if (rt::WorkArea* a = aliasArea()) a->clearFilter();
    xgoTop();
    refreshAll();
    setTitleMark(at(M::Parent), "TITLE_FILTER", false);
}

void WBrowse::find(bool lAppend) {
    if (isTrue(at(M::Search))) {
        if (!lAppend)
            if (rt::Array* t = at(M::colTotal).arr())
                for (auto& x : t->items) x = rt::Value(0);
        if (!inSearch())
            if (rt::WorkArea* a = aliasArea()) at(M::IndexOrd) = rt::Value(a->orderNo());
        SEARCH(self(), lAppend);
        // The text typed to seek belongs to the list the result replaced.
        if (inSearch()) dropSeekVal();
    }
    rt::ui::setAppFocus(self());
}

void WBrowse::back() {
    if (isTrue(at(M::Search)) && inSearch()) {
        setTitleMark(at(M::Parent), "TITLE_FIND", false);
        DBCLOSE(at(M::CurAlias));
        if (rt::Array* files = at(M::TmpFile).arr())
            for (auto& f : files->items)
                if (f.isStr()) rt::fileErase(f.sv());
        at(M::TmpFile) = rt::makeArray();
        at(M::CurAlias) = at(M::Alias);
        at(M::CurInd) = at(M::IndexOrd);
        if (rt::WorkArea* a = aliasArea()) {
            rt::selectAreaNo(a->number());
            a->setOrder(int(at(M::IndexOrd).asInt()));
        }
        hideTotal();
        hideInfoMsg();
        dropSeekVal();
        xgoTop();
        reDraw();
        if (rt::WorkArea* a = aliasArea()) at(M::nRec) = rt::Value(static_cast<double>(a->recNo()));
    }
    rt::ui::setAppFocus(self());
}

void WBrowse::print() {
    if (rt::Value pb = at(M::printBlock); !rt::valueIsEmpty(pb)) {
        rt::evalBlock(pb);
        return;
    }
    if (isTrue(at(M::choiceOnly)) && !isTrue(at(M::Print))) return;
    if (isTrue(at(M::Print))) {
        autoDefPart();
        if (rt::Value tb = at(M::SetTitlBlock); tb.isBlock()) {
            rt::Value lang;
            rt::memvarGet("PrnLang", lang);
            at(M::PrnTitle) = rt::evalBlock(tb, {lang.deref()});
        }
        bool inReport = !brw::windowMember(at(M::Parent), WBDialog::M::WReport).isNil();
        // The printer dialog takes the focus, which lifts the filter.
        const brw::HeldFilter filtered(at(M::bFilter), aliasArea(), filterHolds);
        // The job walks the table through the browse's own go-top block,
        // which notes the record it reaches as the browse's: the focus
        // coming back would then put the table on the first printed record
        // under the highlighted row. Whatever ends the job, the table and
        // the browse stay on the highlighted row's record.
        struct StayOnRecord {
            WBrowse& b;
            int area;
            std::uint32_t rec;
            rt::Value nRec;
            ~StayOnRecord() {
                try {
                    if (rt::WorkArea* a = area ? rt::areaByNo(area) : nullptr; a && a->recNo() != rec) a->goTo(rec);
                } catch (...) {  // a table gone meanwhile: nothing to put back
                }
                b.at(M::nRec) = nRec;
            }
        };
        rt::WorkArea* shown = curArea();
        const StayOnRecord stay{*this, shown ? shown->number() : 0, shown ? shown->recNo() : 0, at(M::nRec)};
        rt::Value job = rt::newObject(WBrowsePrint::classDesc(),
                                      {self(), rt::Value(), rt::Value(true), rt::Value(), rt::Value(inReport)});
        rt::native<WBrowsePrint>(*job.obj(), "WBrowsePrint").execute();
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
