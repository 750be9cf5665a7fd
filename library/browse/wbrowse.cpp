/*
 * Puts a table browse on top of the runtime's browse and keeps it in step with a table or with a
 * search result. init records the column lists, headings, footings and defaults, and must come
 * before create. create reads the stored widths and sort order, builds the runtime browse,
 * installs the navigation blocks, adds the columns, sizes the parent, places the first row and
 * lays out the headings. The navigation blocks run in the area named by CurAlias and go through
 * skipper, xgoTop and xgoBottom, which keep to a key range (TopBorder/BottomBorder) unless a
 * result table whose alias ends in "AUX" is shown. destroy writes back a changed sort order and
 * lets go of the blocks before the runtime part is destroyed.
 */
#include "library/browse/wbrowse.h"
#include "library/browse/wbrowse_p.h"

#include <algorithm>
#include <cmath>

#include "library/base/msgbox.h"
#include "library/base/rsc.h"
#include "library/base/sysvar.h"
#include "library/base/tokens.h"
#include "library/windows/bars.h"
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
#include "runtime/ui/controls.h"
#include "runtime/ui/dialog.h"
#include "runtime/ui/menu.h"

namespace voska {

namespace {

namespace ui = rt::ui;
using namespace brw;





// Decimal text of a number, as the stored width list and the stored order number are written.
std::string intText(long long n) { return std::to_string(n); }

// One presentation parameter: {id, value}.
rt::Value pp(int id, const rt::Value& v) { return rt::makeArray({rt::Value(id), v}); }

// Column numbers of a list (setLeftFrozen's argument); other elements are passed over.
std::vector<int> columnNumbers(const rt::Value& list) {
    // Anything but an array gives an empty list, which unfreezes every column.
    std::vector<int> out;
    if (rt::Array* a = list.arr())
        for (auto& x : a->items)
            if (x.isNum()) out.push_back(int(x.asInt()));
    return out;
}

// The height of a column's heading or footing as the runtime gives it: the
// one set on the group, else the browse's common one.
int groupHeight(ui::Browse& b, const ui::CellGroup& g) {
    // A negative heightSet means the group has no height of its own.
    if (g.heightSet >= 0) return g.heightSet;
    return g.kind == ui::CellGroup::Heading ? b.headingHeight() : b.footingHeight();
}

// The window's minimum size, where it is a dialog of the runtime.
void setMinSize(const rt::Value& window, double w, double h) {
    // A window that is no runtime dialog gets no minimum size and is left as it is.
    if (auto* d = window.isObject() ? dynamic_cast<ui::Dialog*>(window.obj()) : nullptr)
        d->at(ui::Dialog::M::minSize) = win::pair(w, h);
}

// The size of a window's drawing area (the part itself when it has none).
rt::ui::Size drawingAreaSize(const rt::Value& window) {
    // With no part found the size is all zero.
    rt::ui::Part* da = rt::ui::partOf(win::drawingAreaOf(window));
    return da ? da->currentSize() : rt::ui::Size{};
}

// Seeks key in the area's controlling order with the soft flag set and answers whether that seek
// found it. With no area or no controlling order nothing is sought and the answer is false.
rt::Value softSeekIn(rt::WorkArea* a, const rt::Value& key) {
    if (!a || !a->controllingOrder()) return rt::Value(false);
    bool found = a->seek(key, true);
    // Range seeks leave the setting off, whatever it was before.
    rt::settings().softSeek = false;
    return rt::Value(found);
}


// A numeric field's own width as an edit template ("9999.99" for N(7,2)), for
// a column that names the field of its table with no picture; "" otherwise.
std::string fieldTemplate(rt::WorkArea* area, std::string name) {
    // With no area there is no field to look up.
    if (!area) return {};
    // An "alias->field" name counts only when the alias is FIELD, _FIELD or the area's own alias,
    // compared upper-cased and trimmed; any other alias answers "", since its field is not in this
    // table.
    if (auto arrow = name.find("->"); arrow != std::string::npos) {
        const std::string alias = rt::upperAscii(rt::trimBoth(name.substr(0, arrow)));
        if (alias != "FIELD" && alias != "_FIELD" && alias != rt::upperAscii(area->alias())) return {};
        name = rt::trimBoth(name.substr(arrow + 2));
    }
    // A name that is no field of the table, or a field that is not N or F, gets no template.
    const int i = area->fieldIndex(name);
    if (i < 0) return {};
    const rt::DbfField& f = area->field(i);
    if (f.type != 'N' && f.type != 'F') return {};
    // No decimals: one 9 per digit of the width, so N(5,0) gives "99999".
    if (f.dec == 0) return std::string(f.len, '9');
    // The point takes one place of the width. N(7,2) gives 7-2-1 = 4 whole digits, "9999.99";
    // N(2,2) clamps to 0 whole digits, ".99".
    const int whole = std::max(int(f.len) - int(f.dec) - 1, 0);
    return std::string(std::size_t(whole), '9') + "." + std::string(f.dec, '9');
}

}  // namespace

// ---- construction ---------------------------------------------------------------

rt::WorkArea* WBrowse::aliasArea() { return areaOfAlias(at(M::Alias)); }
// The table the rows come from: the same as Alias, or the result table while a search result is
// shown.
rt::WorkArea* WBrowse::curArea() { return areaOfAlias(at(M::CurAlias)); }

// Runs a block with the browse's own table (Alias) current, even while the rows come from a result
// table; a value that is no block answers NIL without a call.
rt::Value WBrowse::inAlias(const rt::Value& block, std::vector<rt::Value> args) {
    if (!block.isBlock()) return {};
    return inAreaOf(at(M::Alias), [&] { return rt::evalBlock(block, std::move(args)); });
}

// Arguments: parent, fields, header, footer, pictures, column ids, settings section. The runtime
// browse is set up first; every later step only fills this object's slots.
void WBrowse::wbInit(rt::Args& a) {
    rt::Value oParent = a[0], aFields = a[1], aHeader = a[2], aFooter = a[3], aPicture = a[4], aColID = a[5],
              aSection = a[6];
    rt::Value me = self();

    // 1. The runtime's browse in the parent's drawing area.
    {
        // The runtime browse takes the parent's drawing area as its parent; its other five
        // arguments stay NIL.
        rt::Value argv[6] = {win::drawingAreaOf(oParent), {}, {}, {}, {}, {}};
        rt::Args sa(argv, nullptr, nullptr, 6);
        rt::ui::Browse::init(sa);
    }
    // 2. The print language: a subclass may have set it already.
    if (at(M::Language).isNil()) at(M::Language) = memvarOr("PrnLang", rt::Value());
    // 3.
    at(M::TopShift) = rt::Value(0);
    at(M::aHotKeys) = rt::makeArray();
    // 4. Column definitions from a settings section replace the arrays passed.
    if (arrLen(aSection) > 0 && !rt::valueIsEmpty(elem(aSection, 1)))
        READBROWSESETTINGS(elem(aSection, 1), elem(aSection, 2), me, aFields, aHeader, aFooter, aPicture, aColID);
    // 5.
    at(M::Parent) = oParent;
    if (!aFields.isNil()) at(M::Fields) = copyArray(aFields);
    // 6. Headings.
    if (!aHeader.isNil()) {
        // Three forms: {screen headings, print headings}; a plain array, which leaves PrnHeader as
        // it is; or a message key, resolved in StdLang for the screen and in the print language
        // for print.
        if (aHeader.isArray() && elem(aHeader, 1).isArray()) {
            at(M::Header) = copyArray(elem(aHeader, 1));
            at(M::PrnHeader) = copyArray(elem(aHeader, 2));
        } else if (aHeader.isArray()) {
            at(M::Header) = copyArray(aHeader);
        } else {
            at(M::Header) = RSC(aHeader, memvarOr("StdLang", rt::Value(1)));
            at(M::PrnHeader) = RSC(aHeader, at(M::Language));
        }
    }
    // 7. Footers.
    if (!aFooter.isNil()) {
        // An array of footers gets a print list of as many NILs; addColumns fills an entry when
        // the footer at that place is a {screen, print} pair.
        if (aFooter.isArray()) {
            at(M::Footer) = copyArray(aFooter);
            at(M::PrnFooter) = rt::makeArray(std::vector<rt::Value>(std::size_t(arrLen(aFooter))));
        } else {
            at(M::Footer) = RSC(aFooter, memvarOr("StdLang", rt::Value(1)));
            at(M::PrnFooter) = RSC(aFooter, at(M::Language));
        }
    }
    // 8. The work area and the remaining defaults.
    rt::WorkArea* cur = rt::currentArea();
    rt::Value alias(cur ? cur->alias() : std::string());
    at(M::Alias) = alias;
    at(M::CurAlias) = alias;
    // IndexOrd and CurInd both start at the order the table has now.
    at(M::IndexOrd) = rt::Value(cur ? cur->orderNo() : 0);
    at(M::nRec) = rt::Value(cur ? static_cast<double>(cur->recNo()) : 0.0);
    at(M::CurInd) = rt::Value(cur ? cur->orderNo() : 0);
    // Print is true for a WBDialog parent; a GLDialog parent also turns on the typed seek (step
    // 10).
    at(M::Print) = rt::Value(rt::isDerivedFrom(oParent, "WBDialog"));
    at(M::lGLDialog) = rt::Value(rt::isDerivedFrom(oParent, "GLDialog"));
    at(M::Picture) = aPicture;
    at(M::ColID) = aColID;
    // One block serves both append and delete prevalidation; it holds the browse weakly, and
    // destroy clears both slots.
    rt::Value check = rt::weakBlock(this, [](WBrowse& w, rt::Args&) { return rt::Value(w.checkPreValidate()); });
    at(M::AppendPreValid) = check;
    at(M::delPreValid) = check;
    // The default atAppend answers true whatever it is given.
    auto yes = rt::makeBlock([](rt::Args&) { return rt::Value(true); });
    for (M::Slot m : {M::preValid, M::postValid, M::searchException, M::printException, M::aRetVal, M::ColIndex})
        at(m) = rt::makeArray();
    for (M::Slot m : {M::choiceOnly, M::center, M::Changed, M::lCondBrowse, M::lMultiSelect, M::totalVisible,
                      M::lLVchar, M::GetActivated, M::lSelectCodePage, M::GoDownAtAppend, M::lReadOnly, M::lBtnBar})
        at(m) = rt::Value(false);
    for (M::Slot m :
         {M::Search, M::atStartGoTop, M::lContextMenu, M::ExitOnESC, M::lRowEdit, M::setFrozen, M::lAutoDefPArt})
        at(m) = rt::Value(true);
    at(M::atAppend) = yes;
    at(M::lSeek) = rt::Value(false);
    at(M::TotalWidth) = rt::Value(0);
    at(M::numRows) = rt::Value(1);
    at(M::EditStartKey) = rt::Value(13);
    at(M::editColPos) = rt::Value(0);
    at(M::DelDefaultButton) = rt::Value(1);
    at(M::InfoText) = rt::Value("");
    at(M::seekVal) = rt::Value("");
    at(M::footerDiff) = rt::Value(0.05);
    // These test the area current when they run; isEof and isBof run them with the browse's own
    // table current. With no area they answer true.
    at(M::BofBlock) = rt::makeBlock([](rt::Args&) {
        rt::WorkArea* w = rt::currentArea();
        return rt::Value(!w || w->bof());
    });
    at(M::EofBlock) = rt::makeBlock([](rt::Args&) {
        rt::WorkArea* w = rt::currentArea();
        return rt::Value(!w || w->eof());
    });
    // The record number of the current area, 0 when there is none.
    at(M::retBlk) = rt::makeBlock([](rt::Args&) {
        rt::WorkArea* w = rt::currentArea();
        return rt::Value(w ? static_cast<double>(w->recNo()) : 0.0);
    });
    // The runtime's focus callbacks (members of every part).
    at(ui::Part::M::setInputFocus) = rt::weakBlock(this, [](WBrowse& w, rt::Args&) {
        w.setFocusW();
        return w.self();
    });
    at(ui::Part::M::killInputFocus) = rt::weakBlock(this, [](WBrowse& w, rt::Args&) {
        w.lostFocusW();
        return w.self();
    });
    // 9.
    bool emptyFooter = true;
    if (!aFooter.isNil()) {
        rt::Value f = at(M::Footer);
        if (f.isArray()) {
            // With an array of footers, one non-empty entry passed is enough to keep the footings.
            for (long i = 1; i <= arrLen(aFooter); ++i)
                if (!rt::valueIsEmpty(elem(aFooter, i))) emptyFooter = false;
        } else if (!rt::valueIsEmpty(aFooter)) {
            emptyFooter = false;
        }
    }
    at(M::lEmptyFooter) = rt::Value(emptyFooter);
    // 10.-12.
    setWindowMember(oParent, WBDialog::M::Browse, me);
    if (isTrue(at(M::lGLDialog))) at(M::lSeek) = rt::Value(true);
    // 0: setFooter takes column numbers; any other value makes it look the column up among the
    // ColID values.
    at(M::setFooterMode) = rt::Value(0);
    // Runtime font notation "size.name": the typed-seek display uses size 8 with the standard
    // browse font name.
    at(M::selectedShowSeekFont) = rt::Value("8." + win::trimmed(memvarOr("StdBrwsFntName", rt::Value(""))));
}

// Saves the sort order, clears the filter, runs atExit, then frees what refers to the browse
// before the runtime part is destroyed last.
void WBrowse::wbDestroy() {
    // While a search result is shown the table's own order waits in IndexOrd
    // (the result has none): that is the sort the user chose.
    long ord = long((inSearch() ? at(M::IndexOrd) : at(M::CurInd)).asInt());
    // The order is written under the entry with "~ORD" appended only when some column can sort
    // (ColIndex has entries), the entry is text and the order differs from the one read at create.
    if (arrLen(at(M::ColIndex)) > 0 && at(M::iniEntry).isStr() && ord != at(M::SavedOrd).asInt())
        WRITEINIENTRY(rt::Value(at(M::iniEntry).str() + "~ORD"), rt::Value(intText(ord)), SAVESECTION(),
                      at(M::iniFile));
    if (!at(M::bFilter).isNil()) clearFilterW();
    // atExit receives the browse and false.
    if (rt::Value b = at(M::atExit); b.isBlock()) rt::evalBlock(b, {self(), rt::Value(false)});
    at(M::lSeek) = rt::Value(false);
    for (M::Slot m : {M::savedWidth, M::Footer, M::PrnFooter, M::Header, M::PrnHeader, M::Fields}) at(m) = rt::Value();
    // The browse's own pop-up menu (makeContextMenu).
    if (rt::ui::Part* m = rt::ui::partOf(at(M::oContextMenu))) m->destroy();
    // Columns let go of their cell editors (an open one closes). By name: the
    // editing column's destroy, which a host's column class replaces.
    for (int i = 1; i <= colCount(); ++i) win::send(getColumn(i), "destroy");
    // The blocks refer to the browse: they go with it.
    at(M::AppendPreValid) = rt::Value();
    at(M::delPreValid) = rt::Value();
    // The runtime browse's and every part's members.
    using B = ui::Browse::M;
    // The runtime browse keeps its navigation blocks in these slots: clearing them lets go of the
    // blocks installBlocks made.
    for (B::Slot m : {B::skipBlock, B::goTopBlock, B::goBottomBlock, B::phyPosBlock, B::posBlock, B::goPosBlock})
        at(m) = rt::Value();
    for (ui::Part::M::Slot m : {ui::Part::M::setInputFocus, ui::Part::M::killInputFocus, ui::Part::M::keyboard})
        at(m) = rt::Value();
    // Runs after the slots are cleared, so no block of this browse is left on the runtime part it
    // destroys.
    destroy();
}

void WBrowse::destroy() {
    // Keeps this object alive to the end of the method, though clearing Parent or the runtime's
    // destroy may let go of its other references.
    rt::Ref<rt::Object> hold(this);
    at(M::Parent) = rt::Value();
    at(M::GetCtrl) = rt::Value();
    rt::ui::Browse::destroy();
    // The messages on the browse hold it as their parent.
    for (M::Slot m : {M::InfoMsg, M::MsgTotal, M::oSeekVal}) at(m) = rt::Value();
}

// A result table is told by its alias alone: CurAlias upper-cased ends in "AUX". "CUSTAUX" and
// "aux" count, "AU" and a non-text value do not.
bool WBrowse::inSearch() {
    rt::Value cur = at(M::CurAlias);
    std::string raw = cur.isStr() ? rt::upperAscii(cur.sv()) : std::string();
    return raw.size() >= 3 && raw.compare(raw.size() - 3, 3, "AUX") == 0;
}

// A blank or non-text CurAlias falls back to Alias when Alias is not empty; every navigation block
// calls this before it moves.
void WBrowse::verifyAlias() {
    if (win::blank(at(M::CurAlias).isStr() ? at(M::CurAlias).sv() : "") && !rt::valueIsEmpty(at(M::Alias)))
        at(M::CurAlias) = at(M::Alias);
}

// Maps a TableBrowse member number onto this class's slot of the same name through the member list
// macro.
rt::Value& WBrowse::tableSlot(Member m) {
#define WBROWSE_TABLE_SLOT_(n) M::n,
    // Each member of TableBrowse is this class's slot of the same name.
    static constexpr M::Slot slots[] = {TABLEBROWSE_MEMBERS(WBROWSE_TABLE_SLOT_)};
#undef WBROWSE_TABLE_SLOT_
    // The list and MemberCount must name the same count of members, or this fails to compile.
    static_assert(std::size(slots) == std::size_t(MemberCount));
    return at(slots[m]);
}

// ---- navigation and key ranges --------------------------------------------------

bool WBrowse::isEof() {
    // The shown table's own end first, then the browse's EofBlock, which runs with the own table
    // current and may end the rows earlier.
    rt::WorkArea* c = curArea();
    if (c && c->eof()) return true;
    return inAlias(at(M::EofBlock)).b();
}

bool WBrowse::isBof() {
    // As isEof, for the start: the table's own bof, then BofBlock.
    rt::WorkArea* c = curArea();
    if (c && c->bof()) return true;
    return inAlias(at(M::BofBlock)).b();
}

// Runs with the shown table current (the navigation blocks make CurAlias current) and answers how
// many rows it actually moved, which the runtime browse needs to place its cursor.
long WBrowse::skipper(long nSkip) {
    rt::WorkArea* a = rt::currentArea();
    if (!a) return 0;
    // On the phantom record past the end there is nothing to move from: 0 moved.
    if (a->recNo() == a->lastRec() + 1) return 0;
    // A skip of 0, or an empty table, only refreshes the current record in place.
    if (nSkip == 0 || a->lastRec() == 0) {
        a->skip(0);
        // A record the table now hides (deleted, or out of the filter after
        // an edit) is no row: the next one takes its place, or the one
        // before at the end.
        if (!a->eof() && !a->visible()) {
            a->skip(1);
            if (isEof()) {
                a->skip(-1);
                // Neither a next nor a previous visible record: the table shows none, so the
                // cursor rests on the phantom record.
                if (isBof()) a->goPhantom();
            }
        }
        return 0;
    }
    // Example: three visible records after the current one and nSkip 5: three steps succeed, the
    // fourth meets the end and is taken back, and 3 is answered.
    long count = 0;
    if (nSkip > 0) {
        while (count < nSkip) {
            a->skip(1);
            // Past the end, the step is undone; if that lands before the start as well, nothing is
            // visible and the phantom record is taken.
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
            // The table's own start: skip(-1) from the first record stays on it, so no step is
            // undone and none is counted.
            if (a->bof()) break;
            // A start set by BofBlock (a range's top) is a record out of the rows: it is stepped
            // back over.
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

// Only where deleted records are shown (settings().deleted off) can a row be deleted; the end and
// the phantom record never count.
bool WBrowse::rowDeleted() {
    if (rt::settings().deleted) return false;
    rt::WorkArea* c = curArea();
    return c && !c->eof() && c->recNo() <= c->lastRec() && c->deleted();
}

// Without a key range, or while a result table is shown, the table's own top. With a range,
// TopBorder's key is sought in the own table; nothing at or past it leaves the rows empty on the
// phantom record.
bool WBrowse::xgoTop() {
    if (!isTrue(at(M::lCondBrowse)) || inSearch()) {
        if (rt::WorkArea* c = curArea()) c->goTop();
        return true;
    }
    rt::Value key = inAlias(at(M::TopBorder));
    softSeekIn(aliasArea(), key);
    if (isEof())
        if (rt::WorkArea* c = curArea()) c->goPhantom();
    return true;
}

// Without a range, or in a result, the table's own bottom. With a range, BottomBorder's key is
// soft-sought and the pointer stays where that seek leaves it unless at the end, where it steps
// back one; an end or start there again means the range holds no record.
bool WBrowse::xgoBottom() {
    if (!isTrue(at(M::lCondBrowse)) || inSearch()) {
        if (rt::WorkArea* c = curArea()) c->goBottom();
        return true;
    }
    rt::Value key = inAlias(at(M::BottomBorder));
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

// The record number of the range's first row, found by moving there and back; 1 without a range or
// in a result. The pointer returns to the record it was on.
double WBrowse::firstPos() {
    rt::WorkArea* c = curArea();
    if (!c) return 0;
    if (!isTrue(at(M::lCondBrowse)) || inSearch()) return 1;
    std::uint32_t keep = c->recNo();
    xgoTop();
    double r = c->recNo();
    c->goTo(keep);
    return r;
}

// The record number of the range's last row in the same way; lastRec without a range or in a
// result.
double WBrowse::lastPos() {
    rt::WorkArea* c = curArea();
    if (!c) return 0;
    if (!isTrue(at(M::lCondBrowse)) || inSearch()) return c->lastRec();
    std::uint32_t keep = c->recNo();
    xgoBottom();
    double r = c->recNo();
    c->goTo(keep);
    return r;
}

// The cursor's place in the range as a whole percentage of the key between the top and bottom
// border values, dates by day number. Example: top 100, bottom 300, key 150 give (150-100)/200*100
// = 25.
rt::Value WBrowse::condPosition() {
    if (inSearch()) {
        // A result table has no range: the table's own relative position.
        rt::WorkArea* a = rt::currentArea();
        return rt::Value(a ? a->position() : 0.0);
    }
    rt::Value bt = at(M::condPosTop), bb = at(M::condPosBot);
    if (bt.isNil() || bb.isNil()) return rt::Value(0);
    rt::Value top = inAlias(bt), bot = inAlias(bb), key = inAlias(at(M::keyBlock));
    auto num = [](const rt::Value& v, double& out) {
        if (v.isNum()) out = v.n();
        else if (v.isDate()) out = v.day();
        else return false;
        return true;
    };
    double t, b, k;
    // A key or border that is neither number nor date gives 0, as does an empty span below, which
    // would divide by zero.
    if (!num(key, k) || !num(top, t) || !num(bot, b)) return rt::Value(0);
    double span = b - t;
    if (span == 0) return rt::Value(0);
    return rt::Value(static_cast<double>(static_cast<long long>((k - t) / span * 100)));
}

// The inverse of condPosition: target = top + trunc(pos*span/100). Example: top 100, bottom 300,
// pos 25 give 100 + 50 = 150.
rt::Value WBrowse::goToCondPos(double pos) {
    if (inSearch()) {
        // A result table goes to the relative position as it stands.
        if (rt::WorkArea* a = rt::currentArea()) a->goPosition(pos);
        return {};
    }
    rt::Value bt = at(M::condPosTop), bb = at(M::condPosBot);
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
    // goCondBlock turns the target value into the key sought; it runs with the area the caller
    // made current, not through inAlias.
    rt::Value seekVal = rt::evalBlock(at(M::goCondBlock), {target});
    softSeekIn(curArea(), seekVal);
    // A target past every key moves to the range's last row.
    if (isEof()) xgoBottom();
    return {};
}

// afterStable receives the browse; the totals are shown after it in every case.
void WBrowse::afterStableW() {
    if (rt::Value b = at(M::afterStable); b.isBlock()) rt::evalBlock(b, {self()});
    showTotal();
}

void WBrowse::stabilizeW() {
    // afterStable and the totals run only when forceStable answers true.
    if (rt::ui::Browse::forceStable()) afterStableW();
}

void WBrowse::condChanged() {
    // Does nothing but for a range browse that has a title block.
    if (!isTrue(at(M::lCondBrowse)) || !at(M::SetTitlBlock).isBlock()) return;
    // A shown search result is left first: it was found under the old range.
    if (inSearch()) back();
    // The title block receives StdLang (1 when that variable is not set).
    rt::Value title = rt::evalBlock(at(M::SetTitlBlock), {memvarOr("StdLang", rt::Value(1))});
    setWindowTitle(at(M::Parent), title);
    xgoTop();
    reDraw();
}

void WBrowse::reDraw() {
    refreshAll();
    stabilizeW();
}

// Puts the cursor back on the current record after a change that may have moved it within the
// order.
void WBrowse::freshOrder() {
    rt::WorkArea* a = curArea();
    if (!a) return;
    std::uint32_t noted = a->recNo();
    // A record the table now hides is not walked to: its neighbour took its row.
    bool shown = a->eof() || a->visible();
    refreshAll();
    stabilizeW();
    // The walk is skipped for a hidden record and for the phantom record, which has no row to walk
    // to.
    if (shown && noted != a->lastRec() + 1) {
        // The record moved within the order: the cursor walks up onto it. A
        // record the rows no longer hold (its key left the range) is never
        // met: the walk would end at the top of the range, one record at a
        // time through all of it, so past a screen of rows it goes there at once.
        int room = rowCount();
        // Stops on the noted record, at either end of the table, when up() no longer moves, or
        // after more steps than rows fit on screen; with 20 rows at most 21 steps are taken before
        // going to the top.
        for (int steps = 0; a->recNo() != noted && !a->bof() && !a->eof(); ++steps) {
            if (steps > room) {
                ui::Browse::goTop();
                break;
            }
            std::uint32_t before = a->recNo();
            up();
            stabilizeW();
            if (a->recNo() == before) break;
        }
    }
    stabilizeW();
}

// Must run before addColumns: it sets lCondBrowse from TopBorder and BottomBorder, so both borders
// need setting before create, and the cursor blocks of the columns test it.
void WBrowse::installBlocks() {
    using B = ui::Browse::M;
    // The runtime's browse and a print job over it run these: they hold the
    // browse weakly, as every block it hands out does.
    auto recOfCur = [](WBrowse& me) {
        rt::WorkArea* c = me.curArea();
        return rt::Value(c ? static_cast<double>(c->recNo()) : 0.0);
    };
    // Each block keeps the message table order for its call, restores CurAlias when blank, moves
    // in the CurAlias area and notes the record reached in nRec.
    at(B::skipBlock) = rt::weakBlock(this, [recOfCur](WBrowse& me, rt::Args& a) {
        const MessageTableOrder order(me.messageTable);
        me.verifyAlias();
        long n = long(a[0].asInt());
        // skipper sees the shown table as the current area, a result table included.
        long got = inAreaOf(me.at(M::CurAlias), [&] { return me.skipper(n); });
        me.at(M::nRec) = recOfCur(me);
        return rt::Value(static_cast<double>(got));
    });
    at(B::goTopBlock) = rt::weakBlock(this, [recOfCur](WBrowse& me, rt::Args&) {
        const MessageTableOrder order(me.messageTable);
        me.verifyAlias();
        inAreaOf(me.at(M::CurAlias), [&] { return me.xgoTop(); });
        me.at(M::nRec) = recOfCur(me);
        return rt::Value(true);
    });
    at(B::goBottomBlock) = rt::weakBlock(this, [recOfCur](WBrowse& me, rt::Args&) {
        const MessageTableOrder order(me.messageTable);
        me.verifyAlias();
        inAreaOf(me.at(M::CurAlias), [&] { return me.xgoBottom(); });
        me.at(M::nRec) = recOfCur(me);
        return rt::Value(true);
    });
    at(B::phyPosBlock) = rt::weakBlock(this, [recOfCur](WBrowse& me, rt::Args&) {
        me.verifyAlias();
        return recOfCur(me);
    });
    // With these bounds the runtime reads positions as percentages from 0 to 100.
    at(B::firstPosBlock) = rt::makeBlock([](rt::Args&) { return rt::Value(0); });
    at(B::lastPosBlock) = rt::makeBlock([](rt::Args&) { return rt::Value(100); });
    // A key range needs both borders; with one missing the browse is a plain one over the whole
    // table.
    bool cond = !at(M::TopBorder).isNil() && !at(M::BottomBorder).isNil();
    at(M::lCondBrowse) = rt::Value(cond);
    if (cond) {
        // Range browses place the scroll box by the key's share of the range rather than by the
        // table's position.
        at(B::posBlock) = rt::weakBlock(this, [](WBrowse& me, rt::Args&) {
            const MessageTableOrder order(me.messageTable);
            return inAreaOf(me.at(M::CurAlias), [&] { return me.condPosition(); });
        });
        at(B::goPosBlock) = rt::weakBlock(this, [](WBrowse& me, rt::Args& a) {
            const MessageTableOrder order(me.messageTable);
            double n = a[0].n();
            return inAreaOf(me.at(M::CurAlias), [&] { return me.goToCondPos(n); });
        });
    } else {
        at(B::posBlock) = rt::weakBlock(this, [](WBrowse& me, rt::Args&) {
            const MessageTableOrder order(me.messageTable);
            me.verifyAlias();
            rt::WorkArea* c = me.curArea();
            return rt::Value(c ? c->position() : 0.0);
        });
        at(B::goPosBlock) = rt::weakBlock(this, [](WBrowse& me, rt::Args& a) {
            const MessageTableOrder order(me.messageTable);
            me.verifyAlias();
            if (rt::WorkArea* c = me.curArea()) c->goPosition(a[0].n());
            return rt::Value();
        });
    }
    at(B::autoSize) = rt::Value(true);
}

// ---- creation -----------------------------------------------------------------

rt::Value WBrowse::makeColumn(long i, long n, const rt::Value& aPP) {
    // i is the place in Fields, n the number of the column made; they differ once a NIL field
    // entry has been passed over.
    rt::Value entry = elem(at(M::Fields), i);
    rt::Value col;
    // A column object is taken as it is; its headings, when set, go into the browse's lists at
    // place n, padded with "" up to n.
    if (entry.isObject()) {
        col = entry;
        rt::Value hdr = at(M::Header);
        auto pad = [n](const rt::Value& list) {
            while (arrLen(list) < n) list.arr()->push(rt::Value(""));
        };
        if (arrLen(hdr) > 0 && !rt::valueIsEmpty(colMember(col, GetColumn::M::Header))) {
            pad(hdr);
            setElem(hdr, n, colMember(col, GetColumn::M::Header));
        }
        rt::Value phdr = at(M::PrnHeader);
        if (arrLen(phdr) > 0 && !rt::valueIsEmpty(colMember(col, GetColumn::M::PrnHeader))) {
            pad(phdr);
            setElem(phdr, n, colMember(col, GetColumn::M::PrnHeader));
        }
        return col;
    }
    // A new GetColumn with this browse as its owner and the presentation parameters given.
    col = rt::newObject(GetColumn::classDesc(), {self(), rt::Value(), rt::Value(), rt::Value(), aPP});
    GetColumn& g = rt::native<GetColumn>(*col.obj(), "XbpGetColumn");
    rt::Value& link = g.at(ui::Column::M::dataLink);
    // An array {data block, get link, write block} makes a column edited from a list.
    if (entry.isArray() && elem(entry, 1).isBlock()) {
        link = elem(entry, 1);
        g.at(GetColumn::M::getLink) = elem(entry, 2);
        g.at(GetColumn::M::writeBlock) = elem(entry, 3);
        g.at(GetColumn::M::getList) = rt::Value(true);
    } else if (entry.isBlock()) {
        link = entry;
    } else {
        rt::Value pic = elem(at(M::Picture), i);
        if (!at(M::Picture).isNil() && !rt::valueIsEmpty(pic)) {
            link = editBlock(entry, pic, true);
            g.at(ui::Column::M::picture) = pic;
        } else {
            link = editBlock(entry, rt::Value(), false);
            g.editTemplate = fieldTemplate(aliasArea(), win::trimmed(entry));
        }
    }
    return col;
}

// Sizes the parent frame to the columns, or only sets its minimum size, and fits the browse under
// the bars (TopShift).
void WBrowse::sizeParent(const rt::Value& aPos, const rt::Value& aSize) {
    rt::Value parent = at(M::Parent);
    // The parent window and its drawing area keep the runtime's geometry
    // methods (no window class of the library replaces them).
    rt::ui::Part* frame = rt::ui::partOf(parent);
    rt::ui::Part* da = rt::ui::partOf(win::drawingAreaOf(parent));
    auto sizeOf = [](rt::ui::Part* p) { return p ? p->currentSize() : rt::ui::Size{}; };
    rt::ui::Size P = sizeOf(frame), daSize = sizeOf(da);
    double topShift = at(M::TopShift).n();
    bool needResize = isTrue(at(M::needResize));
    // A width is worked out only without stored widths and with no position or size given, or when
    // the browse is centred.
    if ((needResize && (aPos.isNil() || aSize.isNil())) || isTrue(at(M::center))) {
        double W = 0;
        for (int c = 1; c <= colCount(); ++c) W += column(c)->currentSize().w;
        // Adds 16 and the frame's border (the frame's width less its drawing area's). Example:
        // columns of 100 and 200 in an 800 frame with a 784 drawing area give 300+16+16 = 332.
        W += 16 + (P.w - daSize.w);
        // Too wide for the drawing area: the frame keeps its own width.
        if (W > daSize.w) W = P.w;
        rt::Value bar = windowMember(parent, WBDialog::M::BtnBar);
        // A button bar wider than that sets the width.
        if (double bw = win::val(barMember(bar, ButtonBar::M::Width)); bar.isObject() && bw > W) W = bw;
        // A browse of one field stretches that column to the whole width.
        if (arrLen(at(M::Fields)) == 1 && colCount() >= 1) column(1)->setSize({int(W), column(1)->currentSize().h});
        double ph = P.h;
        if (isTrue(at(M::center))) {
            // Centred: the width worked out and three quarters of the frame's height, placed at
            // the middle of the frame's parent.
            rt::Value size = win::pair(W, ph / 4 * 3);
            if (frame) {
                frame->setSize(win::sizeOf(size));
                frame->setPos(win::pointOf(CENTERXY(size, frame->parentValue())));
            }
        } else if (frame) {
            frame->setSize({int(W), int(ph)});
        }
        // The minimum is a quarter of the size, plus the bars' height.
        setMinSize(parent, W / 4, ph / 4 + topShift);
        rt::ui::Size nda = sizeOf(da);
        // The browse fills the drawing area below TopShift.
        setSize({nda.w, int(nda.h - topShift)});
    } else {
        setMinSize(parent, P.w / 4.0, P.h / 4.0 + topShift);
    }
}

// Places the first row: the top, or the record startSeek names.
void WBrowse::firstRow() {
    if (isTrue(at(M::atStartGoTop))) {
        goTop();
        return;
    }
    rt::Value start = at(M::startSeek);
    if (start.isBlock()) {
        // A block does the placing itself.
        rt::evalBlock(start);
    } else {
        rt::WorkArea* a = aliasArea();
        bool same = false;
        if (a && a->controllingOrder()) {
            // A key value is soft-sought in the own table; unless the key found has the same type
            // and value, the browse starts at the top and keeps doing so from now on.
            a->seek(start, true);
            rt::Value key = a->eof() ? rt::Value() : a->controllingOrder()->keyValue();
            same = !key.isNil() && key.type() == start.type() && rt::valueEqual(key, start, false);
        }
        if (!same) {
            at(M::atStartGoTop) = rt::Value(true);
            goTop();
        }
    }
    refreshAll();
}

// Builds the pop-up menu whose items post Ins and Del key events to the browse, so the browse's
// own key handling does the insert or the delete.
void WBrowse::makeContextMenu(const rt::Value& menuCaps) {
    rt::Value menu = rt::newObject(rt::ui::Menu::classDesc(), {rt::ui::appDesktop()});
    auto& m = rt::native<rt::ui::Menu>(*menu.obj(), "XbpMenu");
    m.createNow();
    // The menu lives on the desktop: its items hold the browse weakly.
    auto post = [this](int key) {
        return rt::weakBlock(this, [key](WBrowse& w, rt::Args&) {
            rt::ui::postAppEvent(rt::ui::ev::Keyboard, rt::Value(key), rt::Value(), w.self());
            return rt::Value();
        });
    };
    // A single caption makes a one-item menu with the Ins entry only.
    rt::Value caps = menuCaps.isArray() ? menuCaps : rt::makeArray({menuCaps});
    if (arrLen(caps) >= 1) m.addItem(rt::makeArray({elem(caps, 1), post(rt::ui::key::Ins)}));
    if (arrLen(caps) >= 2) m.addItem(rt::makeArray({elem(caps, 2), post(rt::ui::key::Del)}));
    at(M::oContextMenu) = menu;
}

// Adds one column per non-NIL field entry and answers the sum of their widths.
double WBrowse::addColumns(const rt::Value& aPP, const rt::Value& aPart, const rt::Value& begSize) {
    long n = 1;
    rt::Value fields = at(M::Fields);
    rt::WorkArea* cur = rt::currentArea();
    double total = 0;
    for (long i = 1; i <= arrLen(fields); ++i) {
        // A NIL field makes no column: its entry n is taken out of each heading and footing list,
        // so those lists stay aligned with the columns made.
        if (elem(fields, i).isNil()) {
            for (M::Slot m : {M::Footer, M::PrnFooter, M::Header, M::PrnHeader})
                if (arrLen(at(m)) > 0) removeElem(at(m), n);
            continue;
        }
        rt::Value colPP = copyArray(aPP);
        if (!colPP.isArray()) colPP = rt::makeArray();
        if (!at(M::Header).isNil()) colPP.arr()->push(pp(rt::ui::pp::HaCaption, elem(at(M::Header), n)));
        // savedWidth has one entry per field entry (wbCreate sizes it so), 0 where none was
        // stored.
        double stored = elem(at(M::savedWidth), n).n();
        // A stored width counts only when the layout was read from the ini file and is not 0; such
        // a column does not size itself.
        bool hasStored = !isTrue(at(M::needResize)) && stored != 0;
        if (!at(M::Footer).isNil()) {
            rt::Value ft = elem(at(M::Footer), n);
            // A {screen, print} footer pair is split into the two lists.
            if (ft.isArray()) {
                setElem(at(M::PrnFooter), n, elem(ft, 2));
                ft = elem(ft, 1);
                setElem(at(M::Footer), n, ft);
            }
            colPP.arr()->push(pp(rt::ui::pp::FaCaption, ft));
            // A footer that reads as a number, or that is "0.00" (whose value is 0), right-aligns
            // the column's data.
            if (ft.isStr() && (win::val(ft) != 0 || win::trimmed(ft) == "0.00"))
                colPP.arr()->push(pp(rt::ui::pp::DaAlign, rt::Value(2)));
        }
        rt::Value col = makeColumn(i, n, colPP);
        if (!rt::valueIsEmpty(at(M::preValid)) && !rt::valueIsEmpty(elem(at(M::preValid), i)))
            setColMember(col, GetColumn::M::preValid, elem(at(M::preValid), i));
        if (!rt::valueIsEmpty(at(M::postValid)) && !rt::valueIsEmpty(elem(at(M::postValid), i)))
            setColMember(col, GetColumn::M::postValid, elem(at(M::postValid), i));
        // A column a host gave may be of any column class: the runtime column's slots.
        ui::Column* colPart = ui::columnOf(col);
        if (colPart) colPart->at(ui::Column::M::autoSize) = rt::Value(!hasStored);
        if (!aPart.isNil()) {
            setColMember(col, GetColumn::M::Part, elem(aPart, i));
            at(M::lAutoDefPArt) = rt::Value(false);
        }
        if (colPart) {
            const bool multi = isTrue(at(M::lMultiSelect));
            // Rows of a multi-select browse that are among the chosen values get colour 3, and no
            // second colour in a report window; deleted rows get the deleted row colour.
            colPart->at(ui::Column::M::colorBlock) = rt::weakBlock(this, [multi](WBrowse& w, rt::Args&) {
                long pos = 0;
                if (multi && w.retValExist(pos)) {
                    rt::Value rep = windowMember(w.at(M::Parent), WBDialog::M::WReport);
                    return rt::makeArray({rt::Value(3), rep.isNil() ? rt::Value() : rt::Value(0)});
                }
                // Where deleted records are shown, a deleted one is no live
                // row: its text is grey, as a disabled entry's.
                if (w.rowDeleted()) return rt::makeArray({rt::Value(kDeletedRowColor), rt::Value()});
                return rt::makeArray({rt::Value(), rt::Value()});
            });
        }
        // The column's sort order from ColIndex; the column of the order the table has now becomes
        // the one marked.
        rt::Value colOrd = defColIndex(i);
        setColMember(col, GetColumn::M::IndexOrd, colOrd);
        if (!colOrd.isNil() && cur && colOrd.asInt() == cur->orderNo()) at(M::CurrentIndexCol) = col;
        if (ui::Column* cp = colPart) {
            // A right click on a data cell goes to rbUp; a double click on a heading asks to sort
            // by that column, held weakly.
            cp->group(ui::CellGroup::Data)->at(ui::CellGroup::M::rbUp) = rt::weakBlock(this, [](WBrowse& w, rt::Args& a) {
                return w.rbUp(a[2], a[0], true);
            });
            cp->group(ui::CellGroup::Heading)->at(ui::CellGroup::M::lbDblClick) =
                rt::weakBlock(this, [column = rt::WeakRef<ui::Column>(cp)](WBrowse& w, rt::Args&) {
                    rt::Ref<ui::Column> c = column.lock();
                    return rt::Value(c && w.changeIndex(rt::Value(rt::Ref<rt::Object>(c.get()))));
                });
        }
        addColumn(col);  // refuses what is no runtime column: colPart is set from here on
        // The height of a stored-width column is begSize's height.
        if (hasStored) {
            colPart->setSize({int(stored), int(win::at(begSize, 1))});
            total += stored;
        } else {
            total += colPart->currentSize().w;
        }
        ++n;
    }
    return total;
}

// Arguments: presentation parameters, position, size, the name the ini entry uses (the current
// alias when NIL) and the print shares.
void WBrowse::wbCreate(rt::Args& args) {
    rt::Value aPP = args[0], aPos = args[1], aSize = args[2], cName = args[3], aPart = args[4];
    rt::Value parent = at(M::Parent);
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
    // "size.name" notation: a StdBrwsFntSize of 9 gives "9." and the trimmed dialog font name.
    std::string font = (fs.isNum() ? win::trim(rt::numToStr(fs, -1, -1)) : win::trimmed(fs)) + "." + win::trimmed(fn);
    // The heading colour, a foreground of 0 and the font are each given to two groups.
    rt::Value browsePP = rt::makeArray({pp(118, kHeadColor), pp(125, kHeadColor), pp(117, rt::Value(0)),
                                        pp(124, rt::Value(0)), pp(119, rt::Value(font)), pp(126, rt::Value(font))});
    at(M::aPresParm) = browsePP;
    // With no startSeek the browse opens at the top.
    at(M::atStartGoTop) = rt::Value(at(M::startSeek).isNil());
    at(M::needResize) = rt::Value(true);
    at(M::iniFile) = USERSINI();
    std::string entry;
    // The ini entry: the parent's own entry and the name, else the procedure name procName(0)
    // answers, the parent's class and the name, joined by "~".
    if (rt::Value pe = windowMember(parent, WBDialog::M::iniEntry); pe.isStr()) entry = pe.str() + "~" + win::trimmed(cName);
    else entry = rt::procName(0) + "~" + (parent.isObject() ? parent.obj()->className() : std::string()) + "~" +
                 win::trimmed(cName);
    at(M::iniEntry) = rt::Value(entry);
    // 5. The stored layout.
    rt::Value widths = READINIENTRY(rt::Value(entry), SAVESECTION(), at(M::iniFile));
    rt::Value ord = READINIENTRY(rt::Value(entry + "~ORD"), SAVESECTION(), at(M::iniFile));
    // A text or numeric order number; 0 when none is stored.
    at(M::SavedOrd) = rt::Value(ord.isStr() ? win::val(ord) : ord.isNum() ? ord.n() : 0.0);
    std::vector<rt::Value> saved;
    if (widths.isStr()) {
        at(M::needResize) = rt::Value(false);
        for (auto& piece : STOA(widths.sv(), ",")) saved.emplace_back(win::val(rt::Value(piece)));
    }
    saved.resize(std::size_t(std::max(0L, arrLen(at(M::Fields)))), rt::Value(0));
    at(M::savedWidth) = rt::makeArray(saved);
    // 6. The context menu.
    if (!rt::valueIsEmpty(menuCaps) && isTrue(at(M::lContextMenu))) makeContextMenu(menuCaps);
    // 7.
    // By name: a window class derived from WBDialog replaces create.
    if (rt::isDerivedFrom(parent, "WBDialog")) win::send(parent, "create", {rt::Value(), rt::Value(true)});
    // 8.-9. Room for the parent's button bar and bottom bar.
    rt::Value bar = windowMember(parent, WBDialog::M::BtnBar);
    // A button bar: its height goes into TopShift, its hot keys follow the browse's own, and it
    // refers back to the browse.
    if (bar.isObject()) {
        at(M::lBtnBar) = rt::Value(true);
        at(M::TopShift) = rt::Value(win::val(barMember(bar, ButtonBar::M::Height)));
        rt::Value keys = rt::makeArray(arrLen(at(M::aHotKeys)) ? at(M::aHotKeys).arr()->items : std::vector<rt::Value>());
        if (rt::Array* hk = barMember(bar, ButtonBar::M::aHotKeys).arr())
            for (auto& k : hk->items) keys.arr()->push(k);
        at(M::aHotKeys) = keys;
        if (auto* b = dynamic_cast<ButtonBar*>(bar.obj())) b->at(ButtonBar::M::refObj) = me;
        else win::setMember(bar, ButtonBar::M::names[ButtonBar::M::refObj], me);
    }
    rt::Value bottom = windowMember(parent, WBDialog::M::BottomBar);
    // A bottom bar adds its height to TopShift and moves the browse up by it.
    if (bottom.isObject()) {
        double h;
        if (auto* bb = ui::ofOwnClass<BottomBar>(bottom)) h = win::at(bb->currentBarSize(), 1);
        else h = win::at(win::send(bottom, "currentSize"), 1);  // a bar class of a host's: its own size
        at(M::TopShift) = rt::Value(at(M::TopShift).n() + h);
        aPos = win::pair(0, h);
    }
    // 10.
    rt::Value begSize;
    // Without a size but with stored widths, the drawing area less the bars; a size given stands;
    // otherwise NIL.
    if (aSize.isNil() && !isTrue(at(M::needResize))) {
        rt::ui::Size ds = drawingAreaSize(parent);
        begSize = win::pair(ds.w, ds.h - at(M::TopShift).n());
    } else if (!aSize.isNil()) {
        begSize = aSize;
    }
    at(M::begSize) = begSize;
    // 11. The runtime's browse, invisible until shown.
    {
        // The last argument false keeps the browse hidden until it is shown.
        rt::Value argv[6] = {rt::Value(), rt::Value(), aPos, begSize, browsePP, rt::Value(false)};
        rt::Args ca(argv, nullptr, nullptr, 6);
        rt::ui::Browse::create(ca);
    }
    // 12.
    installBlocks();
    // 13. The columns.
    at(M::TotalWidth) = rt::Value(addColumns(aPP, aPart, begSize));
    // 14. Keys go to the cursor's column first.
    at(ui::Part::M::keyboard) = rt::weakBlock(this, [](WBrowse& w, rt::Args& a) {
        rt::Value col = w.getColumn(w.colPos());
        // By name: the column class's own key handling.
        return win::send(col, "keyboard", {a[0]});
    });
    // 15.-16.
    sizeParent(aPos, aSize);
    firstRow();
    // 17.
    buildHeader();
    initTotal();
    // 18. The typed-seek display.
    if (isTrue(at(M::lSeek))) {
        // A hidden static inside the browse, created at once, shows what is typed for the seek.
        rt::Value st = rt::newObject(rt::ui::Static::classDesc(), {me, rt::Value(), win::pair(2, 2), win::pair(0, 0)});
        auto& seekBox = rt::native<ui::Static>(*st.obj(), "XbpStatic");
        seekBox.at(ui::Static::M::options) = rt::Value(8);
        seekBox.at(ui::Part::M::visible) = rt::Value(false);
        seekBox.createNow();
        at(M::oSeekVal) = st;
        at(M::oSeekValVisible) = rt::Value(false);
    }
    // 19.
    if (isTrue(at(M::lBtnBar))) {
        rt::ui::Size ds = drawingAreaSize(parent);
        // The bar is laid out again to the drawing area's new size.
        if (auto* b = ui::ofOwnClass<ButtonBar>(bar)) b->barResize(win::pair(ds.w, ds.h));
        else win::send(bar, "resize", {win::pair(ds.w, ds.h)});  // a bar class of a host's lays itself out
    }
}

// ---- heading, footing, sorting, frozen columns -------------------------------------

void WBrowse::buildHeader() {
    bool shrink = isTrue(at(M::lEmptyFooter)) && arrLen(at(M::Footer)) > 0;
    // Without headings they come from the columns' own: only columns with a heading count, and
    // Fields becomes their data links.
    if (at(M::Header).isNil()) {
        rt::Value hdr = rt::makeArray(), phdr = rt::makeArray(), flds = rt::makeArray();
        for (int c = 1; c <= colCount(); ++c) {
            rt::Value col = getColumn(c);
            rt::Value h = colMember(col, GetColumn::M::Header);
            if (h.isNil()) continue;
            hdr.arr()->push(h);
            phdr.arr()->push(colMember(col, GetColumn::M::PrnHeader));
            flds.arr()->push(column(c)->at(ui::Column::M::dataLink));
        }
        at(M::Header) = hdr;
        at(M::PrnHeader) = phdr;
        at(M::Fields) = flds;
        rt::Value sh = rt::makeArray();
        for (auto& h : hdr.arr()->items) {
            std::string t = h.isStr() ? h.str() : std::string();
            std::replace(t.begin(), t.end(), '|', ' ');
            sh.arr()->push(rt::Value(t));
        }
        // The search dialog's captions: the headings with "|" made a blank.
        at(M::searchHdr) = sh;
        if (arrLen(hdr) == 0) return;
    }
    // Footers are written here only when not all empty; the shrink below writes them otherwise.
    if (!at(M::Footer).isNil() && !isTrue(at(M::lEmptyFooter)))
        for (int c = 1; c <= colCount(); ++c) setFooter(rt::Value(c), elem(at(M::Footer), c));

    auto split = [](const rt::Value& list, long& rows) {
        rt::Value out = rt::makeArray();
        if (rt::Array* a = list.arr())
            for (auto& e : a->items) {
                // A text heading becomes its lines, an array stays as it is, anything else is one
                // empty line; rows ends as the most lines of any heading, print headings included.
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
    rt::Value screen = split(at(M::Header), rows);
    if (!at(M::PrnHeader).isNil()) at(M::PrnHeader) = split(at(M::PrnHeader), rows);
    at(M::Header) = screen;

    // The headings' heights of one row, measured before any is changed: a
    // heading without a height of its own takes the browse's common one,
    // which the headings made taller here would raise column by column.
    std::vector<int> oneRow;
    for (int i = 1; i <= colCount(); ++i) oneRow.push_back(groupHeight(*this, *column(i)->group(ui::CellGroup::Heading)));
    // The layout places each data area between its heading and footing: a
    // smaller footing gives it the room without moving it.
    for (int i = 1; i <= colCount(); ++i) {
        rt::ui::Column* c = column(i);
        rt::Value colV = getColumn(i);
        if (shrink) {
            ui::CellGroup* fg = c->group(ui::CellGroup::Footing);
            // Example: a footing of 20 with footerDiff 0.05 becomes floor(1.0) = 1.
            fg->heightSet = std::max(0, int(std::floor(groupHeight(*this, *fg) * at(M::footerDiff).n())));
            columnsChanged();
            setFooter(rt::Value(i), elem(at(M::Footer), i));
        }
        ui::CellGroup* hg = c->group(ui::CellGroup::Heading);
        hg->setMaxRow(int(rows));
        // Example: a one-row height of 18 and headings of two lines give 36.
        hg->heightSet = std::max(0, int(std::floor(oneRow[std::size_t(i - 1)] * double(rows))));
        columnsChanged();
        rt::Value entry = elem(at(M::Header), i);
        // A sortable column's first heading line is marked with character 149 and a blank.
        if (!colMember(colV, GetColumn::M::IndexOrd).isNil() && arrLen(entry) > 0)
            setElem(entry, 1, rt::Value("\x95 " + (elem(entry, 1).isStr() ? elem(entry, 1).str() : std::string())));
        for (long j = 1; j <= arrLen(entry); ++j) hg->setCell(int(j), elem(entry, j));
        // Until a column sorts, each column is offered the stored order: one whose order matches
        // becomes the sort; with no stored order (0) the first sortable column does.
        if (at(M::CurIndexCol).isNil()) {
            changeIndex(colV, false, int(at(M::SavedOrd).asInt()));
            if (isTrue(at(M::atStartGoTop))) goTop();
        }
    }
}

// Writes one footer, right-aligned, into a column named by number (mode 0) or by its ColID value;
// a column not found or out of range is left alone.
void WBrowse::setFooter(const rt::Value& xCol, const rt::Value& xFooter) {
    long pos = 0;
    if (at(M::setFooterMode).asInt() == 0) {
        pos = long(xCol.asInt());
    } else {
        rt::Value ids = at(M::ColID);
        for (long i = 1; i <= arrLen(ids); ++i)
            if (sameId(elem(ids, i), xCol)) {
                pos = i;
                break;
            }
    }
    if (pos < 1 || pos > colCount()) return;
    ui::CellGroup* foot = column(int(pos))->group(ui::CellGroup::Footing);
    foot->align = ui::pp::AlignRight;
    foot->setCell(1, xFooter);
}

// Sorts by a column's order. Refused while a result is shown, for a column with no order, when ord
// is not 0 and differs, and in a range browse when the range's seek fails in that order.
bool WBrowse::changeIndex(const rt::Value& oCol, bool refresh, int ord) {
    if (inSearch()) return false;
    rt::Value io = colMember(oCol, GetColumn::M::IndexOrd);
    if (io.isNil() || (ord != 0 && io.asInt() != ord)) return false;
    if (isTrue(at(M::lCondBrowse)) && !rangeSeeksIn(int(io.asInt()))) return false;
    at(M::CurInd) = io;
    at(M::CurIndexCol) = oCol;
    // Only the own table takes the order; the result table has none.
    if (rt::WorkArea* a = aliasArea()) a->setOrder(int(io.asInt()));
    // By name: the sort mark is the editing column's, which a host's column class replaces.
    if (rt::Value cur = at(M::CurrentIndexCol); cur.isObject()) win::send(cur, "hidePointer");
    at(M::CurrentIndexCol) = oCol;
    win::send(oCol, "showPointer");
    if (refresh) refreshAll();
    return true;
}

// A key range is sought in the order the browse shows, and an order whose
// keys are of another kind than the range's start cannot take that seek
// (the table engine refuses it with an error that would end the program at
// every move to the range's top): such an order does not sort the range.
bool WBrowse::rangeSeeksIn(int ord) {
    // Without an area or a top border block nothing can fail: true.
    rt::WorkArea* a = aliasArea();
    if (!a || !at(M::TopBorder).isBlock()) return true;
    rt::PositionKeeper keep(a);
    a->setOrder(ord);
    // Tries the range's top seek in that order; true when it ran without an error.
    return rt::guarded([&] { softSeekIn(a, inAlias(at(M::TopBorder))); });
}

// ColIndex holds {column number, order} pairs; the first pair for nCol answers its order. Example:
// {{1, 2}, {3, 1}} gives column 3 order 1 and column 2 NIL.
rt::Value WBrowse::defColIndex(long nCol) {
    rt::Value list = at(M::ColIndex);
    if (list.isNil()) return {};
    for (long i = 1; i <= arrLen(list); ++i) {
        rt::Value p = elem(list, i);
        if (elem(p, 1).isNum() && elem(p, 1).asInt() == nCol) return elem(p, 2);
    }
    return {};
}

// Gives each column named in ColIndex its order; columns not named keep theirs.
void WBrowse::setColIndex() {
    rt::Value list = at(M::ColIndex);
    for (long i = 1; i <= arrLen(list); ++i) {
        rt::Value p = elem(list, i);
        setColMember(getColumn(int(elem(p, 1).asInt())), GetColumn::M::IndexOrd, elem(p, 2));
    }
}

// Replaces the pairs, and every column not named in them loses its order (NIL).
void WBrowse::redefineColIndex(const rt::Value& aColIndex) {
    at(M::ColIndex) = aColIndex;
    for (int i = 1; i <= colCount(); ++i) setColMember(getColumn(i), GetColumn::M::IndexOrd, defColIndex(i));
}

// A right click on a heading freezes the frozen list's columns or unfreezes them, one after the
// other, when such a list was given.
rt::Value WBrowse::headerRbDownW(const rt::Value& aPos, const rt::Value& uNil) {
    rt::Value frozen = at(M::frozen);
    if (!frozen.isNil()) {
        if (!isTrue(at(M::setFrozen))) {
            at(M::setFrozen) = rt::Value(true);
            ui::Browse::setLeftFrozen(columnNumbers(frozen));
        } else {
            at(M::setFrozen) = rt::Value(false);
            ui::Browse::setLeftFrozen({});
        }
    }
    // The runtime browse's own callback (the block a host set), not this method again.
    return runCallback(ui::Browse::M::headerRbDown, aPos, uNil);
}

// The list is kept so that a right click on a heading can toggle it.
void WBrowse::setLeftFrozenW(const rt::Value& aCols) {
    at(M::setFrozen) = rt::Value(true);
    at(M::frozen) = aCols;
    ui::Browse::setLeftFrozen(columnNumbers(aCols));
}

void WBrowse::menu() {
    if (rt::Value b = at(M::menu); b.isBlock()) rt::evalBlock(b, {self()});
}

void WBrowse::showW() {
    showInfoMsg();
    Part::show();
}

void WBrowse::defSizeW(const rt::Value& aSize) {
    // The height given less the bars' height.
    setSize({int(win::at(aSize, 0)), int(win::at(aSize, 1) - at(M::TopShift).n())});
}

// ---- widths, visibility, print shares ---------------------------------------------

void WBrowse::saveColWidth() {
    // Writes the widths as a comma list, as "120,80,0", when one differs from the stored list or
    // none was stored.
    std::string list;
    bool changed = false;
    rt::Value saved = at(M::savedWidth);
    for (int i = 1; i <= colCount(); ++i) {
        // The widths as they are: a hidden column is stored as 0, which the
        // next browse takes as no stored width (its own width).
        long long w = column(i)->currentSize().w;
        if (i > 1) list += ",";
        list += intText(w);
        if (!saved.isNil() && !changed && elem(saved, i).n() != double(w)) changed = true;
    }
    if ((changed || saved.isNil()) && at(M::iniEntry).isStr())
        WRITEINIENTRY(at(M::iniEntry), rt::Value(list), SAVESECTION(), at(M::iniFile));
}

// With a ColID list the place of the matching id, 0 when none matches; without one a number stands
// as it is and anything else gives 0.
long WBrowse::colPosOf(const rt::Value& xCol) {
    rt::Value ids = at(M::ColID);
    if (arrLen(ids) > 0) {
        for (long i = 1; i <= arrLen(ids); ++i)
            if (sameId(elem(ids, i), xCol)) return i;
        return 0;
    }
    return xCol.isNum() ? long(xCol.asInt()) : 0;
}

// A column already hidden is not hidden again; an unknown column is ignored.
void WBrowse::hideColumn(const rt::Value& xCol) {
    long pos = colPosOf(xCol);
    if (pos < 1 || pos > colCount()) return;
    // By name, as showCol: the editing column's own, which a host's column class replaces.
    if (!isTrue(colMember(getColumn(int(pos)), GetColumn::M::lHidden))) win::send(getColumn(int(pos)), "hideCol");
    refreshAll();
}

// Only a hidden column is shown again; an unknown column is ignored.
void WBrowse::showColumn(const rt::Value& xCol) {
    long pos = colPosOf(xCol);
    if (pos < 1 || pos > colCount()) return;
    if (isTrue(colMember(getColumn(int(pos)), GetColumn::M::lHidden))) win::send(getColumn(int(pos)), "showCol");
    refreshAll();
}

// A number given is the column; with NIL it is the place of the matching ColID, 0 when none. A
// non-number that is not NIL also gives 0.
bool WBrowse::goToColumn(const rt::Value& xColId, const rt::Value& nColArg) {
    long nCol = nColArg.isNum() ? long(nColArg.asInt()) : 0;
    if (nColArg.isNil()) {
        rt::Value ids = at(M::ColID);
        for (long i = 1; i <= arrLen(ids); ++i)
            if (sameId(elem(ids, i), xColId)) {
                nCol = i;
                break;
            }
    }
    // A row cursor has no columns to move to, and the column under the cursor needs no move:
    // false.
    if (at(ui::Browse::M::cursorMode).asInt() == rt::ui::cursor::Row) return false;
    if (nCol == colPos()) return false;
    // By name: the event entry a host's subclass may override.
    win::send(self(), "handleEvent",
         {rt::Value(rt::ui::ev::BrowseNavigate), rt::Value(rt::ui::nav::SkipCols),
          rt::Value(static_cast<double>(nCol - colPos()))});
    refreshCurrent();
    return true;
}

rt::Value WBrowse::colId() {
    rt::Value ids = at(M::ColID);
    // NIL without ids or when the cursor stands past the list.
    if (ids.isNil() || colPos() > arrLen(ids)) return {};
    return elem(ids, colPos());
}

rt::Value WBrowse::editColId() {
    rt::Value ids = at(M::ColID);
    long pos = long(at(M::editColPos).asInt());
    // editColPos 0 means no column is being edited.
    if (ids.isNil() || pos == 0 || pos > arrLen(ids)) return {};
    return elem(ids, pos);
}

// Gives each printed column its share of the page as a whole percentage of the printed columns'
// width, which is counted as at least the screen's width.
void WBrowse::autoDefPart() {
    // The width of what the browse's window stands on (the desktop, or the main window).
    rt::ui::Part* frame = rt::ui::partOf(at(M::Parent));
    rt::ui::Part* under = frame ? frame->parentPart() : nullptr;
    double screen = under ? under->currentSize().w : 0;
    // Shares given at create turned this off.
    if (!isTrue(at(M::lAutoDefPArt))) return;
    rt::Value except = at(M::printException);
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
        widths[std::size_t(i)] = column(i)->currentSize().w;
        if (printed(i)) total += widths[std::size_t(i)];
    }
    // Example: printed widths 200 and 100 with a screen of 1000 give 20 and 10; on a screen of
    // 250, total 300 gives 66 and 33.
    total = std::max(total, screen);
    if (total == 0) return;
    for (int i = 1; i <= colCount(); ++i)
        if (printed(i))
            setColMember(getColumn(i), GetColumn::M::Part,
                         rt::Value(static_cast<double>(static_cast<long long>(widths[std::size_t(i)] / total * 100))));
}

// ---- presentation parameters ---------------------------------------------------------

namespace {
// The colour number r + g·256 + b·65536 with 16777216 added: rgb(240, 240, 240) is 32567536.
rt::Value rgb(int r, int g, int b) { return rt::Value(static_cast<double>(16777216LL + r + g * 256LL + b * 65536LL)); }
}  // namespace

// The columns' standard presentation parameters; create uses them when none are given.
rt::Value STDPRESPARM() {
    return rt::makeArray({pp(114, 18), pp(113, 2), pp(120, 18), pp(127, 18), pp(101, rgb(0, 0, 0)),
                          pp(102, rgb(240, 240, 240)), pp(103, 1), pp(104, rgb(190, 190, 190))});
}

// Another fixed list of {id, value} pairs; some values here are plain numbers, not built by rgb().
rt::Value GLPRESPARM() {
    return rt::makeArray({pp(102, rt::Value()), pp(101, 1), pp(103, 0), pp(104, rgb(165, 165, 165)), pp(120, 18),
                          pp(114, 2), pp(115, 2)});
}

// A further fixed list of {id, value} pairs, some of them with negative values.
rt::Value REPPRESPARM() {
    return rt::makeArray({pp(113, 2), pp(120, 18), pp(127, 18), pp(102, rgb(255, 255, 255)), pp(101, 1), pp(103, 1),
                          pp(104, rgb(190, 190, 190)), pp(118, -2), pp(125, -2), pp(117, 1), pp(124, 1)});
}

// ---- registration -----------------------------------------------------------------------

rt::ClassDesc* WBrowse::classDesc() {
    // The class is built once, at the first call, and the same description is answered after that.
    static rt::ClassDesc* cls = [] {
        auto* c = rt::defineClass("WBrowse", {rt::ui::Browse::classDesc()});
        rt::setNativeFactory<WBrowse>(c);
        rt::addMemberSlots<M>(c);
        auto method = [c](const char* name, rt::Method m) { c->addMethod(name, std::move(m)); };
        // Each method finds the native WBrowse behind the object and calls it; most answer the
        // object.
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
            // Refresh is true unless a logical is given; the third argument is the order a column
            // must have.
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
            // Given a single block, this only stores the callback; on an event it toggles frozen
            // columns and then runs that callback.
            if (a.count() == 1 && a[0].isBlock()) {
                o.at(ui::Browse::M::headerRbDown) = a[0];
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
            rt::native<WBrowse>(o, "WBrowse").menu();
            return o.self();
        });
        method("initClass", [](rt::Object& o, rt::Args&) { return o.self(); });
        method("reDraw", [](rt::Object& o, rt::Args&) {
            rt::native<WBrowse>(o, "WBrowse").reDraw();
            return o.self();
        });
        // The edit and find methods join the same class.
        registerEditMethods(c);
        installFindMethods(c);
        return c;
    }();
    return cls;
}

namespace {
// Runs during static initialization: the column class first, then this one, and the preset and
// settings functions are made callable by name.
const bool registered = [] {
    GetColumn::classDesc();
    WBrowse::classDesc();
    rt::registerFunction("STDPRESPARM", [](rt::Args&) { return STDPRESPARM(); });
    rt::registerFunction("GLPRESPARM", [](rt::Args&) { return GLPRESPARM(); });
    rt::registerFunction("REPPRESPARM", [](rt::Args&) { return REPPRESPARM(); });
    rt::registerFunction("READBROWSESETTINGS", [](rt::Args& a) {
        // The five lists are passed as local copies; those passed by reference get the lists the
        // settings put in their place.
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
