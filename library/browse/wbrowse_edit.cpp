// The table browse's events and keys, typed seek and information box, cell
// editing and field writes, append and delete, and the column totals of a
// search result.
#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "library/base/collation_lv.h"
#include "library/base/convert.h"
#include "library/base/locks.h"
#include "library/base/msgbox.h"
#include "library/base/records.h"
#include "library/base/rsc.h"
#include "library/base/storedchange.h"
#include "library/base/tableboxes.h"
#include "library/browse/wbrowse.h"
#include "library/browse/wbrowse_p.h"
#include "library/entry/lvtoggle.h"
#include "library/entry/wgetdlg.h"
#include "library/windows/wincommon.h"
#include "runtime/core/block.h"
#include "runtime/core/compiler.h"
#include "runtime/core/date.h"
#include "runtime/core/error.h"
#include "runtime/core/memvar.h"
#include "runtime/core/object.h"
#include "runtime/core/scope.h"
#include "runtime/core/settings.h"
#include "runtime/core/text.h"
#include "runtime/core/transform.h"
#include "runtime/data/workarea.h"
#include "runtime/ui/app.h"
#include "runtime/ui/codepage.h"
#include "runtime/ui/controls.h"
#include "runtime/ui/dialog.h"
#include "runtime/ui/font.h"
#include "runtime/ui/menu.h"
#include "runtime/ui/ps.h"

namespace voska {

namespace {

using namespace brw;
namespace key = rt::ui::key;
namespace ui = rt::ui;

constexpr int kAlt = key::Alt + key::Virtual;
constexpr int kAltP = kAlt + 'P', kAltO = kAlt + 'O', kAltX = kAlt + 'X', kAltR = kAlt + 'R';
constexpr int kCtrlS = 19, kCtrlA = 1;
constexpr int kF2 = key::F1 + 1, kAltF2 = key::Alt + key::F1 + 1;
constexpr int kShiftDown = key::Shift + key::Down, kShiftUp = key::Shift + key::Up;
// The runtime's table-change notification.
constexpr int kNotifyEvent = 1049600;

rt::Value evalIf(const rt::Value& b, std::vector<rt::Value> args = {}) {
    return b.isBlock() ? rt::evalBlock(b, std::move(args)) : rt::Value();
}

// The chosen values of a multi-select browse with a map from each value to
// its place, so that turning over a whole range costs one lookup a record
// instead of a scan of the list. It takes only values whose "=" is plain
// equality: numbers, dates or logicals, or texts all of one length, all of
// one type and each once; take() and flip() answer false for any other.
class ChosenValues {
public:
    bool take(const rt::Value& list) {
        if (rt::Array* a = list.arr())
            for (const rt::Value& v : a->items) {
                std::string k;
                if (!keyOf(v, k) || places_.count(k)) return false;
                places_[k] = items_.size();
                items_.push_back(v);
            }
        return true;
    }
    // Adds a value that is not there, removes one that is: addRetVal's turn.
    bool flip(const rt::Value& v) {
        std::string k;
        if (!keyOf(v, k)) return false;
        if (auto it = places_.find(k); it != places_.end()) {
            items_[it->second] = rt::Value();
            places_.erase(it);
        } else {
            places_[k] = items_.size();
            items_.push_back(v);
        }
        return true;
    }
    // The list in addRetVal's order: those kept in place, the added after
    // (a removed value leaves NIL in its place, which no taken value is).
    rt::Value list() const {
        rt::Value out = rt::makeArray();
        for (const rt::Value& v : items_)
            if (!v.isNil()) out.arr()->push(v);
        return out;
    }

private:
    bool keyOf(const rt::Value& v, std::string& k) {
        if (type_ == rt::Type::Nil) type_ = v.type();
        else if (v.type() != type_) return false;
        switch (v.type()) {
        case rt::Type::Number: {
            double d = v.n();
            if (d != d) return false;  // NaN equals nothing
            if (d == 0) d = 0;         // -0 = 0
            k.assign(reinterpret_cast<const char*>(&d), sizeof d);
            return true;
        }
        case rt::Type::Date: k = std::to_string(v.day()); return true;
        case rt::Type::Logical: k = v.b() ? "T" : "F"; return true;
        case rt::Type::Char:
            if (textLen_ < 0) textLen_ = long(v.sv().size());
            if (long(v.sv().size()) != textLen_) return false;
            k = v.str();
            return true;
        default: return false;
        }
    }
    std::vector<rt::Value> items_;
    std::unordered_map<std::string, std::size_t> places_;
    rt::Type type_ = rt::Type::Nil;
    long textLen_ = -1;
};

// The data area's background of the standard browse look (240, 240, 240).
constexpr long long kBrowseBackground = 16777216LL + 240 + 240 * 256LL + 240 * 65536LL;

// A static of type 8 on parent, sized to the text in the font (plus the
// padding), painted with PAINTMSG now and on every paint.
rt::Value messageStatic(const rt::Value& parent, const std::string& font, const std::string& text, int padW, int padH,
                        const rt::Value& radius, const rt::Value& textPos, rt::ui::Size* sizeOut = nullptr) {
    rt::Value zero = win::pair(0, 0);
    rt::Value st = rt::newObject(rt::ui::Static::classDesc(), {parent, rt::Value(), win::pair(2, 2), zero});
    auto* part = &rt::native<ui::Static>(*st.obj(), "XbpStatic");
    part->at(ui::Static::M::type) = rt::Value(8);
    part->createNow();
    rt::ui::PresSpace* ps = part->presSpace();
    ps->setFont(rt::ui::FontSpec::parse(font));
    auto box = ps->textBox(text);
    double w = 0, h = 0;
    if (box.size() >= 3) {
        w = std::ceil(box[2].first - box[0].first - 1e-9);
        h = std::ceil(box[0].second - box[1].second - 1e-9);
    }
    rt::ui::Size size{int(w) + padW, int(h) + padH};
    part->setSize(size);
    rt::Value sz = win::pair(size.w, size.h), f(font), t(text);
    // Rounded corners show what lies under the box: the browse's background.
    rt::ui::Part* under = rt::ui::partOf(parent);
    // The paint block gets the static it paints: holding it would keep the
    // static, and the browse it stands on, for ever.
    auto paint = [sz, f, t, radius, textPos, under, size](const rt::Value& self) {
        auto* me = rt::ui::partOf(self);
        if (!me) return rt::Value();
        if (radius.isNum() && radius.n() > 0 && under) {
            rt::ui::PresSpace* p = me->presSpace();
            p->setColor(kBrowseBackground, kBrowseBackground);
            p->box(0, 0, size.w - 1, size.h - 1, rt::ui::kFill);
        }
        return PAINTMSG(self, sz, f, t, radius, textPos);
    };
    paint(st);
    part->at(ui::Part::M::paint) = rt::makeBlock([paint](rt::Args& a) { return paint(a[2]); }, 3);
    if (sizeOut) *sizeOut = size;
    return st;
}

bool isSeekChar(int k) {
    if (k < 0 || k >= 256) return false;
    unsigned char c = static_cast<unsigned char>(k);
    if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) return true;
    // National letters of the 8-bit code pages count as letters.
    if (c >= 0xC0 || c == 0xA8 || c == 0xB8 || c == 0xAA || c == 0xBA || c == 0xAF || c == 0xBF) return true;
    return std::string_view(".,:;-/\\| \"'").find(char(c)) != std::string_view::npos;
}

std::vector<std::uint32_t> lockedSet(rt::WorkArea* a) { return a ? a->lockedRecords() : std::vector<std::uint32_t>{}; }

// Releases the record locks taken since `before` was noted; a file lock and
// the locks held before (an open transaction's) stay.
// Assigns the value to the field; false when the table engine refuses the
// value's type for it, which it does before it changes the record. Any
// other error goes on as it came.
bool assignsInto(const rt::Value& assign, const rt::Value& value) {
    bool taken = true;
    rt::Value failure;
    rt::guarded([&] { rt::evalBlock(assign, {value}); }, [&](const rt::Value& e) {
        taken = false;
        failure = e;
    });
    if (taken) return true;
    if (!failure.isObject()) throw rt::BreakException(failure);
    if (rt::errorMember(failure, rt::ErrorSlots::M::genCode).asInt() != rt::EG_DATATYPE) rt::raiseError(failure);
    return false;
}

void releaseNewRecordLocks(rt::WorkArea* a, const std::vector<std::uint32_t>& before) {
    if (!a) return;
    for (std::uint32_t r : a->lockedRecords())
        if (std::find(before.begin(), before.end(), r) == before.end()) a->unlockRecord(r);
}

bool onPhantom(rt::WorkArea* a) { return a && a->recNo() > a->lastRec(); }

bool sameValue(const rt::Value& a, const rt::Value& b) {
    return a.type() == b.type() && rt::valueEqual(a, b, true);
}

// The work area a field expression writes into: the one its alias names,
// else the current one.
rt::WorkArea* writtenArea(const std::string& field, rt::WorkArea* cur) {
    std::size_t arrow = field.find("->");
    if (arrow == std::string::npos) return cur;
    std::string alias = rt::upperAscii(std::string(rt::trimBoth(std::string_view(field).substr(0, arrow))));
    if (alias == "FIELD" || alias == "_FIELD") return cur;
    rt::WorkArea* a = rt::areaByAlias(alias);
    return a ? a : cur;
}

}  // namespace

// ---- events and keys -------------------------------------------------------------------

rt::Value WBrowse::handleEvent(int nEvent, const rt::Value& mp1, const rt::Value& mp2) {
    rt::Ref<rt::Object> hold(this);
    const MessageTableOrder order(messageTable);
    bool selfStabilize = nEvent == rt::ui::ev::BrowseNavigate && mp1.isNum() && mp1.asInt() == rt::ui::nav::Stabilize;
    if (nEvent == rt::ui::ev::Keyboard || (nEvent == rt::ui::ev::BrowseNavigate && !selfStabilize)) hideInfoMsg();
    if (nEvent == rt::ui::ev::Keyboard) handleKey(int(mp1.asInt()), mp2);
    else rt::ui::Browse::handleEvent(nEvent, mp1, mp2);
    if (isCreated() && isVisible()) showSeekVal();
    return self();
}

void WBrowse::handleKey(int k, const rt::Value& mp2) {
    rt::Value parent = at(M::Parent);
    bool multi = isTrue(at(M::lMultiSelect));
    auto postClose = [&] { rt::ui::postAppEvent(rt::ui::ev::Close, rt::Value(), rt::Value(), parent); };
    bool altSelect = false;
    if (multi && k != '+' && k != '=' && k != kShiftDown && k != kShiftUp && at(M::bAltSelectKeys).isBlock())
        altSelect = isTrue(rt::evalBlock(at(M::bAltSelectKeys), {rt::Value(k)}));

    if (k == key::Ins) {
        append();
        evalIf(at(M::afterInsertPressed), {self()});
    } else if (k == key::Del) {
        deleteRecord();
    } else if (k == kAltP) {
        print();
    } else if ((k == kAltO || k == kCtrlS) && !rt::valueIsEmpty(at(M::bExport))) {
        exportRows();
    } else if (k == kF2) {
        find(false);
    } else if (k == kAltF2) {
        find(true);
    } else if (k == kAltX && inSearch()) {
        back();
    } else if (k == kAltX && !at(M::bFilter).isNil()) {
        clearFilterW();
    } else if ((k == key::Esc && isTrue(at(M::ExitOnESC))) || k == key::AltF4) {
        postClose();
    } else if (k == key::F10) {
        menu();
    } else if (multi && (k == '+' || k == '=' || k == kShiftDown || k == kShiftUp || altSelect)) {
        selectKey(k);
    } else if (multi && k == kCtrlA) {
        toggleRange();
    } else if (k == key::Enter && isTrue(at(M::choiceOnly)) && !isTrue(at(M::GetActivated))) {
        pick();
    } else if (k == kAltR && !rt::valueIsEmpty(at(M::bEditRecord))) {
        rt::evalBlock(at(M::bEditRecord), {self()});
    } else if (k == kLVToggleKey && USESELFLVTOGGLE()) {
        at(M::lLVchar) = rt::Value(true);
    } else {
        otherKey(k, mp2);
    }
}

rt::Value WBrowse::exportRows() {
    // A host's export that asks first (its file, in a dialog) gives the
    // dialog the focus, which lifts the filter: it saves what the browse shows.
    const brw::HeldFilter filtered(at(M::bFilter), aliasArea(), filterHolds);
    return evalIf(at(M::bExport));
}

void WBrowse::selectKey(int k) {
    bool added = addRetVal();
    if (added) {
        if (!rt::valueIsEmpty(at(M::bAtSelected))) {
            rt::evalBlock(at(M::bAtSelected), {k >= '0' && k <= '9' ? rt::Value(k) : rt::Value()});
            return;
        }
        refreshCurrent();
        if (k == '+' || k == '=' || k == kShiftDown) down();
        else up();
    } else {
        refreshCurrent();
        if (k == kShiftDown) down();
        else up();
    }
    stabilizeW();
}

void WBrowse::toggleRange() {
    rt::WorkArea* a = rt::currentArea();
    if (!a) return;
    rt::Value pos = DBSAVEPOSITION();
    xgoTop();
    setPointer(3, 2);
    ChosenValues chosen;
    bool quick = chosen.take(at(M::aRetVal));
    for (long guard = 0; !isEof() && guard < 100000000; ++guard) {
        if (quick) {
            rt::Value v = inAreaOf(at(M::Alias), [&] { return evalIf(at(M::retBlk)); });
            if (!chosen.flip(v)) {
                // A value "=" does not simply compare: on one by one.
                at(M::aRetVal) = chosen.list();
                quick = false;
            }
        }
        if (!quick) addRetVal();
        a->skip(1);
    }
    if (quick) at(M::aRetVal) = chosen.list();
    DBRESTPOSITION(pos);
    refreshAll();
    stabilizeW();
    setPointer(0, 2);
}

void WBrowse::clickedRowGone() { MSGWARN(RSC(rt::Value("MSG_RECGONE"))); }

void WBrowse::pick() {
    // The record under the cursor went meanwhile: what the user chose is
    // no longer there, and its neighbour is not what was chosen.
    if (settleSource()) {
        reDraw();
        clickedRowGone();
        return;
    }
    rt::Value parent = at(M::Parent);
    bool gl = isTrue(at(M::lGLDialog));
    rt::Value retBlk = at(M::retBlk);
    if (gl && retBlk.isBlock()) {
        if (inSearch()) {
            rt::WorkArea* res = curArea();
            rt::WorkArea* own = aliasArea();
            int ptr = res ? res->fieldIndex("PTR") : -1;
            if (res && own && ptr >= 0) own->goTo(std::uint32_t(res->getField(ptr).asInt()));
        }
        // In the listed table, on the record picked, as every other value of
        // the list is taken: a search result shows the table's records, and
        // its own rows are no value of the list.
        setWindowMember(parent, WBDialog::M::retVal, inAreaOf(at(M::Alias), [&] { return rt::evalBlock(retBlk); }));
    }
    if (isTrue(at(M::lMultiSelect))) addRetVal(false);
    if (!gl || retBlk.isBlock()) {
        evalIf(at(M::atExit), {self(), rt::Value(true)});
        rt::ui::postAppEvent(rt::ui::ev::Close, rt::Value(), rt::Value(), parent);
    }
}

void WBrowse::otherKey(int k, const rt::Value& mp2) {
    bool editorOpen = isTrue(at(M::GetActivated));
    bool consumed = false, found = false;
    if (rt::Array* hk = at(M::aHotKeys).arr()) {
        for (auto& e : hk->items) {
            if (!elem(e, 1).isNum() || elem(e, 1).asInt() != k) continue;
            found = true;
            rt::Value active = elem(e, 2);
            if (!editorOpen && (active.isNil() || isTrue(evalIf(active, {self()}))))
                consumed = isTrue(evalIf(elem(e, 3), {self()}));
            break;
        }
    }
    if (!found) {
        rt::WorkArea* cur = rt::currentArea();
        if (!editorOpen && at(M::keybHandler).isBlock()) {
            rt::evalBlock(at(M::keybHandler), {rt::Value(k), self()});
        } else if (isTrue(at(M::lSeek)) && !inSearch() && cur && cur->orderNo() != 0) {
            CHARREPLACE(k, *this);
            if (k == kNoLetter) {
                // A letter the browse's code page lacks: nothing to seek.
                consumed = true;
            } else if (k < 256 && isSeekChar(k)) {
                seek(std::string(1, char(k)));
                // The character was typed to find a record: handed on, it
                // would open a cell editor and be typed into the record found.
                consumed = !editorOpen;
            } else if (!rt::valueIsEmpty(at(M::seekVal))) {
                at(M::seekVal) = rt::Value("");
            }
        }
    }
    if (consumed) return;
    int col = colPos();
    rt::ui::Browse::handleEvent(rt::ui::ev::Keyboard, rt::Value(k), mp2);
    auto hidden = [&](int n) { return n >= 1 && n <= colCount() && isTrue(colMember(getColumn(n), GetColumn::M::lHidden)); };
    auto again = [&](int keyCode) { rt::ui::Browse::handleEvent(rt::ui::ev::Keyboard, rt::Value(keyCode), mp2); };
    if (k == key::Right && col < colCount() && hidden(col + 1)) again(key::Right);
    else if (k == key::Left && col > 1 && hidden(col - 1)) again(key::Left);
    else if (k == key::Home && hidden(1)) again(key::Right);
    else if (k == key::End && hidden(colCount())) again(key::Left);
}

rt::Value WBrowse::rbUp(const rt::Value& oArea, const rt::Value& aPos, bool lMenu) {
    if (!oArea.isObject()) {
        // The runtime's own right-button event on the browse.
        rt::Value b = at(ui::Part::M::rbUp);
        if (b.isBlock()) rt::evalBlock(b, {oArea, aPos, self()});
    } else {
        rbUpW(oArea, aPos, lMenu);
    }
    return self();
}

void WBrowse::rbUpW(const rt::Value& oArea, const rt::Value& aPos, bool lMenu) {
    rt::Value slot = at(ui::Part::M::rbUp);
    if (slot.isBlock()) {
        rt::evalBlock(slot, {aPos, self(), oArea});
        return;
    }
    rt::Value menu;
    if (at(M::bContextMenu).isBlock() && lMenu) menu = rt::evalBlock(at(M::bContextMenu));
    else if (at(M::oContextMenu).isObject() && lMenu) menu = at(M::oContextMenu);
    if (!menu.isObject()) return;
    auto popUp = [&](const rt::Value& pos) {
        if (auto* m = rt::ui::ofOwnClass<rt::ui::Menu>(menu)) m->popup(this, win::pointOf(pos));
        else win::send(menu, "popUp", {self(), pos});  // a host's menu class (bContextMenu) pops up its own way
    };
    // Over the column that got the click (the cell group's column).
    if (auto* g = oArea.isObject() ? dynamic_cast<rt::ui::CellGroup*>(oArea.obj()) : nullptr) {
        for (int i = 1; i <= colCount(); ++i)
            if (column(i) == g->column) {
                // aPos is the pointer in the column's data area, y up from
                // that area's lower edge: the lower edge of its last row.
                rt::ui::Browse::Rect last = cellRect(rowCount(), i);
                popUp(win::pair(columnX(i) + 1 + win::at(aPos, 0), last.y + win::at(aPos, 1)));
                return;
            }
    }
    popUp(aPos);
}

void WBrowse::setFocusW() {
    rt::WorkArea* own = aliasArea();
    if (!own) return;
    const MessageTableOrder order(messageTable);
    rt::WorkArea* cur = curArea();
    rt::selectAreaNo(cur ? cur->number() : own->number());
    own->setOrder(int(at(M::CurInd).asInt()));
    rt::Value filter = at(M::bFilter);
    if (!filter.isNil()) {
        if (rt::Block* b = filter.isBlock() ? filter.block() : nullptr) own->setFilter(rt::Ref<rt::Block>(b), own->filterText());
        xgoTop();
    }
    if (inSearch() && cur) {
        own->setOrder(0);
        if (cur->relations().empty()) cur->addRelation(own, rt::compile("(Ptr)"), "(Ptr)");
    }
    rt::Value nRec = at(M::nRec);
    if (!rt::valueIsEmpty(nRec) && cur) {
        cur->goTo(std::uint32_t(nRec.asInt()));
        if (inSearch()) {
            int ptr = cur->fieldIndex("PTR");
            if (ptr >= 0) own->goTo(std::uint32_t(cur->getField(ptr).asInt()));
        }
    }
    // Rows read while the filter was lifted (a box over the browse, and a
    // redraw under it) are read again under the filter.
    if (!filter.isNil()) refreshAll();
}

void WBrowse::lostFocusW() {
    if (at(M::bFilter).isNil()) return;
    // The browse's own cell editor taking the focus leaves the filter (and
    // the record the editor writes to) alone.
    if (isTrue(at(M::GetActivated))) return;
    // Nor does a command that reads the table under the filter (brw::HeldFilter).
    if (filterHolds > 0) return;
    // The table stays on the record under the cursor: a record dialog or a
    // command that took the focus writes or reads that record, and went to
    // the first record of the table, one the filter may hide.
    if (rt::WorkArea* own = aliasArea()) own->clearFilter();
}

void WBrowse::notify(int nEvent, int nCode) {
    if (nEvent == kNotifyEvent && (nCode == 5 || nCode == 6 || nCode == 7)) refreshAll();
}

bool WBrowse::retValExist(long& nPos) {
    rt::Value v = inAreaOf(at(M::Alias), [&] { return evalIf(at(M::retBlk)); });
    nPos = 0;
    if (rt::Array* list = at(M::aRetVal).arr())
        for (std::size_t i = 0; i < list->size(); ++i)
            if (rt::valueEqual(list->items[i], v, false) && list->items[i].type() == v.type()) {
                nPos = long(i + 1);
                break;
            }
    return nPos != 0;
}

bool WBrowse::addRetVal(bool lRemove) {
    long pos = 0;
    if (!at(M::aRetVal).isArray()) at(M::aRetVal) = rt::makeArray();
    if (!retValExist(pos)) {
        at(M::aRetVal).arr()->push(inAreaOf(at(M::Alias), [&] { return evalIf(at(M::retBlk)); }));
        return true;
    }
    if (lRemove) {
        removeElem(at(M::aRetVal), pos);
        return false;
    }
    return true;
}

// ---- typed seek and the information box -------------------------------------------------

void WBrowse::seek(const std::string& ch) {
    rt::WorkArea* a = rt::currentArea();
    if (!a) return;
    // Typed text finds the keys that begin with it: keys of numbers or dates
    // have no such beginning, and text sought among them is an error.
    if (rt::Order* o = a->controllingOrder(); !o || o->keyType() != 'C') return;
    std::uint32_t noted = a->recNo();
    std::string prefix = at(M::TopBorder).isBlock() ? rt::evalBlock(at(M::TopBorder)).str() : std::string();
    std::string typed = at(M::seekVal).isStr() ? at(M::seekVal).str() : std::string();
    auto trySeek = [&](const std::string& text) {
        bool found = a->seek(rt::Value(prefix + text), true);
        rt::settings().softSeek = false;
        return found;
    };
    std::string text = typed + ch;
    bool found = trySeek(text);
    if (!found) {
        text = typed + LRUPPER(ch);
        found = trySeek(text);
    }
    if (!found) {
        text = LRUPPER(text);
        found = trySeek(text);
    }
    if (found) {
        at(M::seekVal) = rt::Value(text);
        refreshAll();
        stabilizeW();
    } else {
        a->goTo(noted);
    }
}

bool WBrowse::seeksTyped() {
    rt::WorkArea* cur = curArea();
    return (isTrue(at(M::GetActivated)) || !at(M::keybHandler).isBlock()) && isTrue(at(M::lSeek)) && !inSearch() &&
           cur && cur->orderNo() != 0;
}

void WBrowse::dropSeekVal() {
    at(M::seekVal) = rt::Value("");
    if (!isTrue(at(M::oSeekValVisible))) return;
    at(M::oSeekValVisible) = rt::Value(false);
    if (auto* st = rt::ui::partOf(at(M::oSeekVal))) st->hide();
}

void WBrowse::showSeekVal() {
    if (!isTrue(at(M::lSeek)) || inSearch()) return;
    rt::Value box = at(M::oSeekVal);
    auto* part = rt::ui::partOf(box);
    std::string val = at(M::seekVal).isStr() ? at(M::seekVal).str() : std::string();
    if (isTrue(at(M::oSeekValVisible)) && val.empty()) {
        at(M::oSeekValVisible) = rt::Value(false);
        if (part) part->hide();
        return;
    }
    if (val.empty() || !part) return;
    at(M::oSeekValVisible) = rt::Value(true);
    std::string font = "8." + win::trimmed(memvarOr("StdBrwsFntName", rt::Value("")));
    if (isTrue(at(M::lSelectCodePage))) {
        rt::Value cp;
        std::string f = SELECTCODEPAGEBYCHAR(rt::Value(static_cast<unsigned char>(val.back())), font, cp);
        if (!f.empty()) {
            font = f;
            at(M::selectedShowSeekFont) = rt::Value(f);
        } else if (!rt::valueIsEmpty(at(M::selectedShowSeekFont))) {
            font = at(M::selectedShowSeekFont).str();
        }
    }
    rt::ui::PresSpace* ps = part->presSpace();
    ps->setFont(rt::ui::FontSpec::parse(font));
    auto tb = ps->textBox(val);
    double w = 0, h = 0;
    if (tb.size() >= 3) {
        w = std::ceil(tb[2].first - tb[0].first - 1e-9) + 8;
        h = std::ceil(tb[0].second - tb[1].second - 1e-9) + 4;
    }
    part->setSize({int(w), int(h)});
    rt::Value size = win::pair(w, h), f(font), t(val), at = win::pair(4, 4);
    PAINTMSG(box, size, f, t, rt::Value(0), at);
    // The block gets the box it paints: holding it would keep the box for ever.
    part->at(ui::Part::M::paint) = rt::makeBlock([size, f, t, at](rt::Args& a) {
        return PAINTMSG(a[2], size, f, t, rt::Value(0), at);
    }, 3);
    hideInfoMsg();
    // Over the lower left corner of the rows: the horizontal scroll bar under them stays free.
    part->setPos({2, 2 + hScrollHeight()});
    part->show();
    part->toFront();
}

void WBrowse::showInfoMsg() {
    rt::Value text = at(M::InfoText);
    if (rt::valueIsEmpty(text) || !text.isStr()) return;
    if (auto* old = rt::ui::partOf(at(M::InfoMsg))) old->destroy();
    std::string font = "11." + win::trimmed(memvarOr("StdDlgFntName", rt::Value(""))) + " Italic";
    rt::Value st = messageStatic(self(), font, text.str(), 8, 8, rt::Value(18), win::pair(6, 6));
    at(M::InfoMsg) = st;
    if (auto* p = rt::ui::partOf(st)) {
        p->setPos({2, 2 + hScrollHeight()});
        p->show();
        p->toFront();
    }
}

void WBrowse::hideInfoMsg() {
    if (rt::valueIsEmpty(at(M::InfoText))) return;
    if (auto* p = rt::ui::partOf(at(M::InfoMsg))) p->hide();
}

// ---- cell editing and field writes ----------------------------------------------------

rt::Value WBrowse::editBlock(const rt::Value& cFieldV, const rt::Value& cPicture, bool withPicture) {
    std::string f = win::trimmed(cFieldV);
    if (f.find("->") == std::string::npos) f = "FIELD->" + f;
    std::string text;
    if (!withPicture) {
        text = "{|x, oBrw| IIf(x==NIL," + f + ",WriteField('" + f + "',x, oBrw) ) }";
    } else {
        std::string p = cPicture.isStr() ? cPicture.str() : std::string();
        std::string type = inAreaOf(at(M::Alias), [&] { return rt::typeOfText(f); });
        if (type == "N")
            text = "{|x, oBrw| IIf(x==NIL,val(transform(" + f + ",'" + p + "')),WriteField('" + f + "',x, oBrw) ) }";
        else
            text = "{|x, oBrw| IIf(x==NIL,(transform(" + f + ",'" + p + "')),WriteField('" + f + "',x, oBrw) ) }";
    }
    rt::Value compiled = rt::compileBlock(text);
    // The cell belongs to the browse's table whatever area is selected when
    // the runtime reads it, and an edit that names no browse is this one's.
    rt::Value alias = at(M::Alias);
    // The column keeps the block: it holds the browse weakly.
    return rt::weakBlock(this, [compiled, alias](WBrowse& w, rt::Args& a) {
        const MessageTableOrder order(w.messageTable);
        std::vector<rt::Value> args;
        for (int i = 0; i < a.count(); ++i) args.push_back(a[i]);
        if (args.size() == 1 && !args[0].isNil()) args.push_back(w.self());
        return inAreaOf(alias, [&] { return rt::evalBlock(compiled, args); });
    });
}

void WBrowse::editPerm() {
    at(M::choiceOnly) = rt::Value(!isTrue(at(M::choiceOnly)));
    refreshCurrent();
    stabilizeW();
}

bool WBrowse::checkPreValidate() {
    rt::Value pv = at(M::preValid);
    if (rt::valueIsEmpty(pv)) return true;
    for (int i = 1; i <= colCount(); ++i) {
        rt::Value b = elem(pv, i);
        if (b.isNil()) return true;
        if (isTrue(evalIf(b))) return true;
    }
    return false;
}

rt::Value WBrowse::columnById(const rt::Value& id) {
    rt::Value ids = at(M::ColID);
    for (long i = 1; i <= arrLen(ids); ++i)
        if (sameId(elem(ids, i), id)) return getColumn(int(i));
    return {};
}

bool NEEDREFRESH(const std::string& cFieldIn, const std::string& cKeyIn) {
    std::string f = rt::upperAscii(cFieldIn), k = rt::upperAscii(cKeyIn);
    if (auto p = f.find("->"); p != std::string::npos) f = rt::trimBoth(f.substr(p + 2));
    f.erase(std::remove(f.begin(), f.end(), ' '), f.end());
    auto pos = k.find(f);
    if (f.empty() || pos == std::string::npos) return false;
    if (pos == 0) return true;
    unsigned char before = static_cast<unsigned char>(k[pos - 1]);
    return !std::isalnum(before);
}

void WBrowse::noteOpenedRecord() {
    opened_.clear();
    rt::WorkArea* own = aliasArea();
    if (!own || own->eof() || onPhantom(own)) return;
    // The browse's table first, then each table its relations reach (a
    // column may show and write a field of any of them), once each.
    std::vector<rt::WorkArea*> areas{own};
    for (std::size_t k = 0; k < areas.size(); ++k) {
        rt::WorkArea* w = areas[k];
        if (w->eof() || onPhantom(w)) continue;
        OpenedRecord r;
        r.area = w->number();
        r.rec = w->recNo();
        for (int i = 0; i < w->fieldCount(); ++i) r.values.push_back(w->getField(i));
        opened_.push_back(std::move(r));
        for (const rt::Relation& rel : w->relations())
            if (rel.child && std::find(areas.begin(), areas.end(), rel.child) == areas.end()) areas.push_back(rel.child);
    }
}

rt::Value* WBrowse::openedValue(rt::WorkArea* w, int i) {
    if (!w || i < 0) return nullptr;
    for (OpenedRecord& r : opened_)
        if (r.area == w->number())
            return w->recNo() == r.rec && std::size_t(i) < r.values.size() ? &r.values[std::size_t(i)] : nullptr;
    return nullptr;
}

bool WBrowse::movedSinceOpened(rt::WorkArea* w) const {
    if (!w) return false;
    for (const OpenedRecord& r : opened_)
        if (r.area == w->number()) return w->recNo() != r.rec;
    return false;
}

namespace {

// What one field write knows before it writes: the field, the browse that
// asked, the table written and the record's key before the write.
struct FieldWrite {
    std::string field;
    rt::Value xValue;
    rt::Value browse;
    WBrowse* wb = nullptr;
    rt::WorkArea* cur = nullptr;
    rt::WorkArea* into = nullptr;
    int fieldNo = -1;
    bool untouched = false;
    bool lReplace = false;
    std::string keyExpr;
    rt::Value oldKey;
    rt::Value fieldBlock;
    rt::Value assign;
};

// One value into the field of the current record of the table written.
rt::Value writeOneValue(FieldWrite& w) {
    if (onPhantom(w.cur) && w.wb) w.wb->append();
    // A record the append did not give is no record to write into.
    if (onPhantom(w.cur)) return {};
    // A related table without a record for this one, or whose record
    // the edit started on is no longer the related one (another user
    // deleted it, or changed the key): nothing to write into.
    if (w.into->eof() || onPhantom(w.into) || (w.wb && w.wb->movedSinceOpened(w.into))) {
        if (w.untouched) return {};
        if (w.wb) w.wb->writeRefused = true;
        notSavedWarning(w.into);
        return w.xValue;
    }
    auto before = lockedSet(w.into);
    bool held = rt::inArea(w.into->number(), [] { return lockRecord(); });
    if (!held) {
        // The warning told the user; the caller gets its value back as
        // after a write (the field holds what it held), and the browse
        // knows, so that its cell editor keeps what was typed.
        if (w.wb) w.wb->writeRefused = true;
        SAYPD();
        return w.xValue;
    }
    // Another user deleted the record meanwhile: the cell keeps the
    // value, as after a refused lock.
    if (refusedDeletedRecord(*w.into)) {
        releaseNewRecordLocks(w.into, before);
        if (w.wb) w.wb->writeRefused = true;
        return w.xValue;
    }
    // Another user wrote the field since the cell or the record dialog
    // opened (the lock read it again): the user chooses between the two
    // values. Kept, the cell opens again with what was typed.
    // A cell left as it was loaded stores the field's own value as the
    // file holds it now: nothing read back through a picture, and what
    // another user wrote meanwhile stays, without a question.
    const rt::Value value = w.untouched && w.fieldNo >= 0 ? w.into->getField(w.fieldNo) : w.xValue;
    rt::Value* seen = w.wb ? w.wb->openedValue(w.into, w.fieldNo) : nullptr;
    if (seen) {
        const StoredChoice choice = storedChangeChoice(*w.into, w.fieldNo, *seen, value);
        if (choice != StoredChoice::Write) {
            releaseNewRecordLocks(w.into, before);
            if (choice == StoredChoice::Keep) {
                w.wb->writeRefused = true;
                return w.xValue;
            }
            return w.into->getField(w.fieldNo);
        }
    }
    // The sums of a shown result follow the record's new values.
    bool totals = w.wb && w.wb->totalsShown();
    if (totals) w.wb->addToTotals(-1);
    // A value the field cannot take (a text that reads as no date and
    // time, typed into such a field of a table another program wrote) is
    // not saved, and the cell keeps it to be mended, as after a refused
    // lock: the engine's error would end the program.
    if (!assignsInto(w.assign, value)) {
        if (totals) w.wb->addToTotals(1);
        releaseNewRecordLocks(w.into, before);
        if (w.wb) w.wb->writeRefused = true;
        notSavedWarning(w.into);
        return w.xValue;
    }
    if (seen) *seen = w.into->getField(w.fieldNo);
    if (w.wb) evalIf(w.wb->at(WBrowse::M::afterGet), {w.browse});
    w.into->commit();
    releaseNewRecordLocks(w.into, before);
    if (totals) {
        w.wb->addToTotals(1);
        w.wb->showTotal(true);
    }
    if (w.wb) {
        evalIf(w.wb->at(WBrowse::M::_afterGet), {w.browse});
        rt::WorkArea* shown = w.wb->curArea();
        std::string shownKey = shown && shown->controllingOrder() ? shown->controllingOrder()->keyExpr() : w.keyExpr;
        if (!w.keyExpr.empty() && NEEDREFRESH(w.field, shownKey) && w.cur && w.cur->controllingOrder()) {
            rt::Value newKey = w.cur->controllingOrder()->keyValue();
            if (!(newKey.type() == w.oldKey.type() && rt::valueEqual(newKey, w.oldKey, true))) w.wb->freshOrder();
        }
    }
    return value;
}

// A list of values: the first into the current record (or a new one), the
// others into records appended for them, under the table's lock.
rt::Value writeValueList(FieldWrite& w) {
    // Locks held before the write (a lock of the whole table, an open
    // transaction's records) are the holder's and stay.
    const bool fileHeld = w.into->fileLocked();
    const auto recordsHeld = lockedSet(w.into);
    bool held = rt::inArea(w.into->number(), [] { return lockFile(); });
    if (!held) {
        if (w.wb) w.wb->writeRefused = true;
        SAYPD();
        return w.xValue;
    }
    // The new records go into the table written; the browse's own appends
    // run its atAppend.
    const bool ownTable = w.wb && w.into == w.wb->aliasArea();
    rt::Array* items = w.xValue.arr();
    bool complete = true;
    for (std::size_t i = 1; i <= items->size(); ++i) {
        bool needAppend = i > 1 || onPhantom(w.into) || (!rt::valueIsEmpty(rt::evalBlock(w.fieldBlock)) && !w.lReplace);
        if (needAppend) {
            // A refused append leaves the current record as it is: the value
            // meant for a new record is never written over it.
            if (!rt::inArea(w.into->number(), [] { return NETAPPEND(false); })) {
                complete = false;
                break;
            }
            if (ownTable) evalIf(w.wb->at(WBrowse::M::atAppend), {w.browse});
        }
        rt::evalBlock(w.assign, {(*items)[i - 1]});
        if (w.wb) evalIf(w.wb->at(WBrowse::M::afterGet), {w.browse});
    }
    if (w.wb) w.wb->refreshAll();
    w.into->commit();
    releaseNewRecordLocks(w.into, recordsHeld);
    if (!fileHeld) w.into->table().unlockFile();
    return complete ? w.xValue : rt::Value();
}

}  // namespace

rt::Value WRITEFIELD(const rt::Value& cFieldV, const rt::Value& xValue, const rt::Value& oBrowse,
                     const rt::Value& lReplaceV) {
    FieldWrite w;
    w.cur = rt::currentArea();
    w.keyExpr = w.cur && w.cur->controllingOrder() ? w.cur->controllingOrder()->keyExpr() : std::string();
    w.lReplace = isTrue(lReplaceV);
    if (xValue.isNil()) return {};
    w.xValue = xValue;
    w.field = win::trimmed(cFieldV);
    w.browse = oBrowse.isObject() ? oBrowse : SETCLASS(rt::Value(), rt::Value("WBrowse"));
    w.wb = w.browse.isObject() ? dynamic_cast<WBrowse*>(w.browse.obj()) : nullptr;
    w.fieldBlock = rt::compileBlock("{|| " + w.field + " }");
    w.assign = rt::compileBlock("{|__x| " + w.field + " := __x }");
    // The record locked is the one written: a field of a table the browse's
    // table relates to (CODES->NAME) is written into that table's record.
    w.into = writtenArea(w.field, w.cur);
    const std::size_t arrow = w.field.find("->");
    const std::string_view name = std::string_view(w.field).substr(arrow == std::string::npos ? 0 : arrow + 2);
    w.fieldNo = w.into ? w.into->fieldIndex(rt::trimBoth(name)) : -1;
    w.untouched = w.wb && w.wb->untouchedWrite;
    if (w.wb) {
        w.wb->writeRefused = false;
        w.wb->at(WBrowse::M::LastVal) = rt::evalBlock(w.fieldBlock);
    }
    if (!w.into) return {};
    // A cell left as it was loaded has nothing to write where the table
    // takes no writes: it goes as after a write, without a word.
    if (w.untouched && w.into->readOnly()) return w.fieldNo >= 0 ? w.into->getField(w.fieldNo) : rt::Value();
    // As a refused lock: the typing stays in the browse's open cell.
    if (refusedReadOnly(w.into)) {
        if (w.wb) w.wb->writeRefused = true;
        return xValue;
    }
    if (!w.keyExpr.empty() && w.cur && w.cur->controllingOrder()) w.oldKey = w.cur->controllingOrder()->keyValue();
    return xValue.isArray() ? writeValueList(w) : writeOneValue(w);
}

rt::Value LISTBLOCK(const std::string& cList, const std::string& cExpr, const std::string& cField) {
    return rt::compileBlock(" { |x| if ( x==NIL, " + cExpr + "," + "WriteField('" + cField + "', GetListBrowse('" +
                            cList + "', '" + cField + "') ) ) } ");
}

// ---- append, delete and the record dialog -------------------------------------------------

bool WBrowse::append() {
    if (isTrue(at(M::lReadOnly))) return false;
    if (at(M::AppendPreValid).isBlock() && !isTrue(rt::evalBlock(at(M::AppendPreValid)))) return false;
    if (at(M::Append).isBlock()) {
        rt::evalBlock(at(M::Append), {self()});
        return true;
    }
    if (isTrue(at(M::choiceOnly))) return true;
    return appendRecord();
}

bool WBrowse::appendRecord() {
    rt::Ref<rt::Object> hold(this);
    firstCol();
    stabilizeW();
    hideTotal();
    hideInfoMsg();
    bool ok = addRec();
    if (ok) {
        rt::WorkArea* own = aliasArea();
        if (own) {
            auto before = std::vector<std::uint32_t>{};
            if (at(M::atAppend).isBlock()) {
                bool held = rt::inArea(own->number(), [] { return lockRecord(); });
                if (held) {
                    rt::evalBlock(at(M::atAppend), {self()});
                } else {
                    SAYPD(rt::Value(own->alias()));
                }
            }
            // Committed first, then the new record's lock is let go.
            own->commit();
            releaseNewRecordLocks(own, before);
        }
        rt::WorkArea* c = rt::currentArea();
        at(M::nRec) = rt::Value(c ? double(c->recNo()) : 0.0);
        if (isTrue(at(M::GoDownAtAppend))) goBottom();
        refreshAll();
    }
    rt::ui::setAppFocus(self());
    return ok;
}

bool WBrowse::addRec() {
    rt::WorkArea* own = aliasArea();
    if (!own || refusedReadOnly(own)) return false;
    bool ok = rt::inArea(own->number(), [] { return NETAPPEND(false); });
    if (inSearch() && ok) {
        // The new record's row goes to the end of the result, only when
        // there is a record for it to point to.
        if (rt::WorkArea* res = curArea()) {
            res->append(true);
            int ptr = res->fieldIndex("PTR"), date = res->fieldIndex("RECDATE");
            if (ptr >= 0) res->putField(ptr, rt::Value(double(own->recNo())));
            if (date >= 0) res->putField(date, rt::Value::date(rt::storageToDate("30000101")));
            res->commit();
        }
    }
    return ok;
}

void WBrowse::deleteRecord() {
    rt::Ref<rt::Object> hold(this);
    rt::WorkArea* cur = curArea();
    rt::WorkArea* own = aliasArea();
    if (isTrue(at(M::lReadOnly)) || !cur || !own || cur->eof() || own->eof()) return;
    if (at(M::delPreValid).isBlock() && !isTrue(rt::evalBlock(at(M::delPreValid)))) return;
    if (at(M::Delete).isBlock()) {
        rt::evalBlock(at(M::Delete), {self()});
        if (own->deleted()) {
            settleSource();
            refreshAll();
        }
        return;
    }
    // Told before the question: a record that cannot go is not offered.
    if (refusedReadOnly(own)) {
        rt::ui::setAppFocus(self());
        return;
    }
    rt::Value question = rt::currentAlias() == "RSRC" ? rt::Value("Delete record?") : RSC(rt::Value("QST_DELETE"));
    rt::Value yes = YESNO(question, rt::Value(), rt::Value(), rt::Value(), at(M::DelDefaultButton));
    if (isTrue(yes)) {
        // A lock of the whole table held before (a document form's shared
        // copy is held so) stays: the transaction's end lets every lock of
        // the table go, and the holder's next writes would find it unlocked.
        const bool fileHeld = own->fileLocked();
        rt::AtScopeExit keepFileLock([this, fileHeld] {
            rt::WorkArea* a = aliasArea();
            if (fileHeld && a && !a->fileLocked()) a->lockFile();
        });
        const int level = sysLockList().pos();
        bool done = false;
        try {
            beginTransaction(rt::makeArray({at(M::Alias)}));
            rt::Value atDelete = at(M::atDelete);
            if (atDelete.isBlock()) {
                rt::Value r = rt::evalBlock(atDelete, {self()});
                if (r.isLog() && !r.b()) {
                    MSGWARN(RSC(rt::Value("MSG_UNABLE_DEL")));
                    abortTransaction();
                }
            }
            own->deleteRecord();
            if (inSearch()) cur->deleteRecord();
            done = true;
            if (rt::memvarExists("lSuccess")) rt::memvarSet("lSuccess", rt::Value(true));
            evalIf(at(M::afterDelete), {self()});
            if (inSearch() && rt::inArea(rt::currentAreaNo(), [] { return DBEMPTY(); })) back();
            hideTotal();
            hideInfoMsg();
            if (isTrue(at(M::lCondBrowse)) && !inSearch()) {
                if (rt::WorkArea* c = curArea()) {
                    std::uint32_t noted = c->recNo();
                    rt::inArea(c->number(), [&] { return xgoTop(); });
                    if (!c->eof()) c->goTo(noted);
                }
            }
            settleSource();
            refreshAll();
            endTransaction();
        } catch (const rt::BreakException&) {
            // A break from a host's block (atDelete, afterDelete) left the
            // transaction open, holding the record for good: after the
            // delete it is committed as at its end, before it nothing is.
            if (sysLockList().pos() > level) {
                if (done) endTransaction();
                else sysLockList().endTransaction(true);
            }
            if (done) {
                settleSource();
                refreshAll();
            }
        }
    }
    rt::ui::setAppFocus(self());
}

bool WBrowse::recordDialog(bool lAppend) {
    rt::Ref<rt::Object> hold(this);
    rt::WorkArea* own = aliasArea();
    if (!own) return false;
    if (!rt::valueIsEmpty(at(M::bEditRecord))) rt::evalBlock(at(M::bEditRecord), {self(), rt::Value(lAppend)});
    if (lAppend) {
        own->goPhantom();
    } else if (settleSource()) {
        // The dialog shows the record as the file holds it now; one that
        // another user deleted or filtered away meanwhile gets no dialog.
        reDraw();
        return false;
    } else {
        refreshCurrent();
    }
    // The dialog's writes find what another user wrote since it opened.
    noteOpenedRecord();
    rt::AtScopeExit forget([&] { forgetOpenedRecord(); });
    rt::Value parent = at(M::Parent);
    auto* window = parent.isObject() ? dynamic_cast<ui::Dialog*>(parent.obj()) : nullptr;
    rt::Value title = window ? window->at(ui::Dialog::M::title) : rt::Value();
    struct Item {
        rt::Ref<rt::VarCell> var;
        rt::Value shown, write, caption, picture, postValid;
    };
    std::vector<Item> items;
    for (int i = 1; i <= colCount(); ++i) {
        rt::Value col = getColumn(i);
        ui::Column* c = column(i);
        const rt::Value link = c ? c->at(ui::Column::M::dataLink) : rt::Value();
        Item it;
        rt::Value value;
        if (isTrue(colMember(col, GetColumn::M::getList))) {
            // A pick-list column edits through a button that runs its pick block.
            it.write = colMember(col, GetColumn::M::writeBlock);
            value = rt::makeArray({evalIf(it.write), link, colMember(col, GetColumn::M::getLink)});
        } else {
            it.write = link;
            value = evalIf(it.write);
        }
        // What the dialog shows first (a pick-list item's array is changed in place).
        it.shown = value.isArray() ? elem(value, 1) : value;
        it.var = rt::make<rt::VarCell>(value);
        rt::Value h = elem(at(M::Header), i);
        std::string caption;
        if (rt::Array* lines = h.arr()) {
            for (auto& l : lines->items) caption += win::trimmed(l) + " ";
        } else if (h.isStr()) {
            caption = h.str();
        }
        caption.erase(std::remove(caption.begin(), caption.end(), '\x95'), caption.end());
        it.caption = rt::Value(rt::trimBoth(caption));
        it.picture = c ? c->at(ui::Column::M::picture) : rt::Value();
        it.postValid = colMember(col, GetColumn::M::postValid);
        items.push_back(std::move(it));
    }
    const std::string filter = own->filterText();
    if (!filter.empty()) own->clearFilter();
    // Back however the dialog ends: an error in it or in a block of the
    // host's left the browse showing every record.
    rt::AtScopeExit filterBack([&] {
        if (!filter.empty()) own->setFilter(rt::compile(filter), filter);
    });
    auto codePages = [](bool on) {
        if (rt::memvarExists("lSelectCodePages")) rt::memvarSet("lSelectCodePages", rt::Value(on));
    };
    bool ok = false, appended = false;
    for (;;) {
        rt::Ref<WGetDlg> dlg = WGetDlg::make(title.isStr() ? title.str() : std::string(), parent);
        dlg->createDialog();
        for (auto& it : items) dlg->addItem(it.caption, it.var, it.picture, it.postValid);
        codePages(isTrue(at(M::lSelectCodePage)));
        {
            rt::AtScopeExit codePagesOff([&] { codePages(false); });
            ok = dlg->activate();
        }
        // Without the record it asked for, the dialog writes nothing (no
        // values in the phantom record, no second append from a write).
        if (ok && lAppend && !appended) appended = appendRecord();
        if (!ok || (lAppend && !appended)) break;
        bool refused = false;
        for (auto& it : items) {
            if (lAppend && !rt::valueIsEmpty(evalIf(it.write))) continue;  // what atAppend filled stays
            rt::Value v = it.var->value;
            if (v.isArray()) v = elem(v, 1);
            // A field the user left as the dialog showed it is not written
            // back: another user may have changed it meanwhile.
            if (!lAppend && sameValue(v, it.shown)) continue;
            writeRefused = false;
            evalIf(it.write, {v, self()});
            // Another user holds the record: the dialog comes again with
            // what was typed, to be confirmed once the record is free.
            if (takeWriteRefused()) {
                refused = true;
                break;
            }
        }
        if (refused) continue;
        evalIf(at(M::afterGet), {self()});
        refreshCurrent();
        break;
    }
    return ok;
}

// ---- column totals of a search result ------------------------------------------------------

void WBrowse::initTotal() {
    at(M::colTotal) = rt::makeArray();
    at(M::abTotal) = rt::makeArray();
    rt::Value st = at(M::searchTotal);
    if (rt::Array* a = st.arr())
        for (auto& e : a->items) {
            long n = e.isNum() ? long(e.asInt()) : 0;
            // An entry outside the columns gets no sum.
            if (n < 1 || n > colCount()) continue;
            at(M::colTotal).arr()->push(rt::Value(0));
            ui::Column* c = column(int(n));
            at(M::abTotal).arr()->push(c ? c->at(ui::Column::M::dataLink) : rt::Value());
        }
}

void WBrowse::total() { addToTotals(1); }

bool WBrowse::totalsShown() {
    rt::Array* sums = at(M::colTotal).arr();
    return sums && !sums->items.empty() && isTrue(at(M::totalVisible)) && inSearch();
}

void WBrowse::addToTotals(int sign) {
    rt::Value cond = at(M::SearchTotalCond);
    if (cond.isBlock() && !isTrue(inAreaOf(at(M::Alias), [&] { return rt::evalBlock(cond); }))) return;
    rt::Array* sums = at(M::colTotal).arr();
    rt::Array* blocks = at(M::abTotal).arr();
    if (!sums || !blocks) return;
    for (std::size_t k = 0; k < sums->size() && k < blocks->size(); ++k) {
        rt::Value v = evalIf((*blocks)[k]);
        rt::Value sum = (*sums)[k];
        double add = sign * XTON(v);
        // The sum keeps the largest number of decimals it has met.
        int dec = std::max(sum.isNum() ? sum.decimals() : 0, v.isNum() ? v.decimals() : 0);
        (*sums)[k] = rt::Value::num((sum.isNum() ? sum.n() : 0) + add, dec);
    }
}

void WBrowse::showTotal(bool lRebuild) {
    if (!isTrue(at(M::totalVisible)) || !inSearch() || at(M::searchTotal).isNil()) return;
    rt::Value labels = at(M::MsgTotal);
    if (lRebuild || rt::valueIsEmpty(labels)) {
        if (rt::Array* old = labels.arr())
            for (auto& l : old->items)
                if (auto* p = rt::ui::partOf(l)) p->destroy();
        at(M::MsgTotal) = rt::makeArray();
        rt::Array* st = at(M::searchTotal).arr();
        long k = 0;
        if (st)
            for (auto& e : st->items) {
                long n = e.isNum() ? long(e.asInt()) : 0;
                // The same entries as the sums: one outside the columns is passed over.
                if (n < 1 || n > colCount()) continue;
                ++k;
                showTotalCol(n, rt::numToStr(elem(at(M::colTotal), k), -1, -1));
            }
        return;
    }
    placeTotals();
    if (rt::Array* l = labels.arr())
        for (auto& p : l->items)
            if (auto* part = rt::ui::partOf(p)) part->invalidate();
}

void WBrowse::placeTotals() {
    rt::Array* labels = at(M::MsgTotal).arr();
    rt::Array* st = at(M::searchTotal).arr();
    if (!labels || !st) return;
    std::size_t k = 0;
    for (auto& e : st->items) {
        long n = e.isNum() ? long(e.asInt()) : 0;
        // The labels are those of the entries that name a column.
        if (n < 1 || n > colCount()) continue;
        if (k >= labels->size()) break;
        auto* p = rt::ui::partOf((*labels)[k++]);
        if (!p) continue;
        // A column scrolled out of sight, or hidden, shows no total.
        if (headingRect(int(n)).w <= 0) {
            p->hide();
            continue;
        }
        int colW = std::max(0, column(int(n))->width());
        // At the column's lower right corner, above the footing and the horizontal scroll bar.
        p->setPos({columnX(int(n)) + 1 + colW - p->currentSize().w - 3, footingHeight() + hScrollHeight() + 3});
        p->show();
    }
}

void WBrowse::showTotalCol(long nCol, const std::string& cTotal) {
    if (nCol < 1 || nCol > colCount()) return;
    std::string font = "8." + win::trimmed(memvarOr("StdDlgFntName", rt::Value("")));
    rt::ui::Size size;
    rt::Value st = messageStatic(self(), font, cTotal, 8, 4, rt::Value(), rt::Value(), &size);
    auto* p = rt::ui::partOf(st);
    p->show();
    p->toFront();
    if (!at(M::MsgTotal).isArray()) at(M::MsgTotal) = rt::makeArray();
    at(M::MsgTotal).arr()->push(st);
    placeTotals();
}

void WBrowse::hideTotal() {
    if (at(M::searchTotal).isNil() || !isTrue(at(M::totalVisible)) || at(M::MsgTotal).isNil()) return;
    at(M::totalVisible) = rt::Value(false);
    if (rt::Array* l = at(M::MsgTotal).arr())
        for (auto& p : l->items)
            if (auto* part = rt::ui::partOf(p)) part->destroy();
    if (rt::Array* s = at(M::colTotal).arr())
        for (auto& v : s->items) v = rt::Value(0);
    at(M::MsgTotal) = rt::makeArray();
}

// ---- registration -------------------------------------------------------------------------

void registerEditMethods(rt::ClassDesc* c) {
    auto W = [](rt::Object& o) -> WBrowse& { return rt::native<WBrowse>(o, "WBrowse"); };
    auto method = [c](const char* name, rt::Method m) { c->addMethod(name, std::move(m)); };
    method("rbUp", [W](rt::Object& o, rt::Args& a) {
        // Given one block: the callback slot, as every part's.
        if (a.count() == 1 && a[0].isBlock()) {
            o.at(ui::Part::M::rbUp) = a[0];
            return o.self();
        }
        return W(o).rbUp(a[0], a[1], isTrue(a[3]));
    });
    method("setFocus", [W](rt::Object& o, rt::Args&) {
        W(o).setFocusW();
        return o.self();
    });
    method("LostFocus", [W](rt::Object& o, rt::Args&) {
        W(o).lostFocusW();
        return o.self();
    });
    method("notify", [W](rt::Object& o, rt::Args& a) {
        W(o).notify(int(a[0].asInt()), int(a[1].asInt()));
        return rt::Value();
    });
    method("addRetVal", [W](rt::Object& o, rt::Args& a) { return rt::Value(W(o).addRetVal(!a[0].isLog() || a[0].b())); });
    method("RetValExist", [W](rt::Object& o, rt::Args& a) {
        long pos = 0;
        bool r = W(o).retValExist(pos);
        if (a.isRef(0)) a.set(0, rt::Value(pos));
        return rt::Value(r);
    });
    method("seek", [W](rt::Object& o, rt::Args& a) {
        W(o).seek(a[0].isStr() ? a[0].str() : std::string());
        return rt::Value();
    });
    method("showSeekVal", [W](rt::Object& o, rt::Args&) {
        W(o).showSeekVal();
        return rt::Value();
    });
    method("showInfoMsg", [W](rt::Object& o, rt::Args&) {
        W(o).showInfoMsg();
        return o.self();
    });
    method("hideInfoMsg", [W](rt::Object& o, rt::Args&) {
        W(o).hideInfoMsg();
        return o.self();
    });
    method("editBlock", [W](rt::Object& o, rt::Args& a) { return W(o).editBlock(a[0], a[1], !a.omitted(1) && !a[1].isNil()); });
    method("editPerm", [W](rt::Object& o, rt::Args&) {
        W(o).editPerm();
        return o.self();
    });
    method("checkPreValidate", [W](rt::Object& o, rt::Args&) { return rt::Value(W(o).checkPreValidate()); });
    method("_getColumn", [W](rt::Object& o, rt::Args& a) { return W(o).columnById(a[0]); });
    method("append", [W](rt::Object& o, rt::Args& a) {
        // Given one block: the member of the same name (a replacing append).
        if (a.count() == 1 && a[0].isBlock()) {
            o.at(WBrowse::M::Append) = a[0];
            return o.self();
        }
        return rt::Value(W(o).append());
    });
    method("__append", [W](rt::Object& o, rt::Args&) { return rt::Value(W(o).appendRecord()); });
    method("addRec", [W](rt::Object& o, rt::Args&) { return rt::Value(W(o).addRec()); });
    method("delete", [W](rt::Object& o, rt::Args& a) {
        if (a.count() == 1 && a[0].isBlock()) {
            o.at(WBrowse::M::Delete) = a[0];
            return o.self();
        }
        W(o).deleteRecord();
        return o.self();
    });
    method("recordDialog", [W](rt::Object& o, rt::Args& a) { return rt::Value(W(o).recordDialog(isTrue(a[0]))); });
    method("appendDialog", [W](rt::Object& o, rt::Args&) { return rt::Value(W(o).recordDialog(true)); });
    method("initTotal", [W](rt::Object& o, rt::Args&) {
        W(o).initTotal();
        return rt::Value();
    });
    method("Total", [W](rt::Object& o, rt::Args&) {
        W(o).total();
        return rt::Value();
    });
    method("showTotal", [W](rt::Object& o, rt::Args& a) {
        W(o).showTotal(isTrue(a[0]));
        return rt::Value();
    });
    method("ShowTotalCol", [W](rt::Object& o, rt::Args& a) {
        W(o).showTotalCol(long(a[0].asInt()), a[1].isStr() ? a[1].str() : std::string());
        return rt::Value();
    });
    method("hideTotal", [W](rt::Object& o, rt::Args&) {
        W(o).hideTotal();
        return rt::Value();
    });
}

namespace {
const bool registered = [] {
    rt::registerFunction("WRITEFIELD", [](rt::Args& a) { return WRITEFIELD(a[0], a[1], a[2], a[3]); });
    rt::registerFunction("NEEDREFRESH", [](rt::Args& a) {
        return rt::Value(NEEDREFRESH(a[0].isStr() ? a[0].str() : std::string(), a[1].isStr() ? a[1].str() : std::string()));
    });
    rt::registerFunction("LISTBLOCK", [](rt::Args& a) {
        auto s = [&](int i) { return a[i].isStr() ? a[i].str() : std::string(); };
        return LISTBLOCK(s(0), s(1), s(2));
    });
    // A browse that chooses its code page by the letters typed seeks a
    // letter of the other alphabet as its byte in the code page the host's
    // table names for it, as a data-entry field takes it, instead of typing
    // nothing. A cell started by such a letter would show it in the
    // column's own font as another letter: there it still types nothing.
    rt::ui::addTypedCodePageChooser([](rt::ui::Part& p, std::string_view utf8) {
        auto* b = dynamic_cast<WBrowse*>(&p);
        if (!b || !isTrue(b->at(WBrowse::M::lSelectCodePage)) || !b->seeksTyped()) return 0;
        return codePageOfTypedLetter(utf8);
    });
    return true;
}();
}  // namespace

}  // namespace voska
