#include "library/entry/getcolumn.h"

#include <algorithm>

#include "library/entry/combocolumn.h"
#include "library/entry/getctrl.h"
#include "library/entry/lvtoggle.h"
#include "library/entry/xbpget.h"
#include "library/windows/tablebrowse.h"
#include "library/windows/wbdialog.h"
#include "library/windows/wincommon.h"
#include "runtime/core/block.h"
#include "runtime/core/error.h"
#include "runtime/core/object.h"
#include "runtime/core/registry.h"
#include "runtime/core/scope.h"
#include "runtime/data/workarea.h"
#include "runtime/ui/app.h"
#include "runtime/ui/codepage.h"
#include "runtime/ui/font.h"

namespace voska {

namespace {

// The program's picture of a heading's sort pointer.
constexpr int kSortPointer = 1019;
constexpr int kCtrlF12 = rt::ui::key::Ctrl + rt::ui::key::F12;  // 589947

rt::Value& activeSlot() {
    static rt::Value v;
    return v;
}
bool& editReportsSwitch() {
    static bool on = false;
    return on;
}

rt::Value copyArray(const rt::Value& v) {
    if (rt::Array* a = v.arr()) return rt::makeArray(a->items);
    return v;
}
rt::Value elem(const rt::Value& arr, std::size_t i) {
    rt::Array* a = arr.arr();
    return a && i >= 1 && i <= a->size() ? (*a)[i - 1] : rt::Value();
}

void postKey(const rt::Value& target, int key) {
    rt::ui::postAppEvent(rt::ui::ev::Keyboard, rt::Value(key), rt::Value(), target);
}

// The open cell's editor: the column's edit field, or the combo box of a
// combo-box column; each keeps its data its own way.
struct Editor {
    explicit Editor(const rt::Value& v)
        : field(dynamic_cast<XbpGet*>(rt::ui::partOf(v))), box(dynamic_cast<XbpGetCombobox*>(rt::ui::partOf(v))) {}
    void load() {
        if (field) field->setData();
        else if (box) box->setDataFrom(nullptr);
    }
    void store() {
        if (field) field->getData();
        else if (box) box->getDataText();
    }
    void undo() {
        if (field) field->undo();
        else if (box) box->undoEdit();
    }
    bool changed() const { return field ? field->fieldChanged : box && box->changedText(); }
    // An impossible date typed: the field's value still holds the last date
    // the typing passed through, which is no date the user meant.
    bool badDate() const { return field && field->badDate(); }
    void clearChanged() {
        if (field) field->fieldChanged = false;
    }
    rt::Value original() const {
        if (field) return field->at(XbpGet::M::original);
        return box ? box->at(XbpGetCombobox::M::original) : rt::Value();
    }
    void dropController() {
        if (field) field->at(XbpGet::M::controller) = rt::Value();
        else if (box) box->at(XbpGetCombobox::M::controller) = rt::Value();
    }
    XbpGet* field;
    XbpGetCombobox* box;
};

// The report object of a browse's window: by slot on a WBDialog; any other
// window (a selection dialog, a document form, a host's) by name.
rt::Value reportOf(const rt::Value& window) {
    if (auto* w = window.isObject() ? dynamic_cast<WBDialog*>(window.obj()) : nullptr) return w->at(WBDialog::M::WReport);
    return win::member(window, "WReport");
}

// The browse's own refresh and moves, as the blocks a key leaves for it run them.
void refreshCurrent(const rt::Value& browse) {
    if (rt::ui::Browse* b = rt::ui::browseOf(browse)) b->refreshCurrent();
}
void forceStable(const rt::Value& browse) {
    if (rt::ui::Browse* b = rt::ui::browseOf(browse)) b->forceStable();
}
enum class Move { Left, Right, Up, Down };
void moveCursor(const rt::Value& browse, Move m) {
    rt::ui::Browse* b = rt::ui::browseOf(browse);
    if (!b) return;
    switch (m) {
    case Move::Left: b->left(); break;
    case Move::Right: b->right(); break;
    case Move::Up: b->up(); break;
    case Move::Down: b->down(); break;
    }
}

}  // namespace

bool editReports() { return editReportsSwitch(); }
void EDITREPORTS(bool on) { editReportsSwitch() = on; }

rt::Value GetColumn::activeColumn() { return activeSlot(); }

namespace {
// The column a cell group belongs to, when it is a get column.
GetColumn* columnOfArea(const rt::Value& area) {
    auto* g = area.isObject() ? dynamic_cast<rt::ui::CellGroup*>(area.obj()) : nullptr;
    return g ? dynamic_cast<GetColumn*>(g->column) : nullptr;
}
}  // namespace

// ---- construction ------------------------------------------------------------

void GetColumn::init(rt::Args& a) {
    rt::Value heading = a[6];
    if (heading.isStr() || heading.isArray()) {
        rt::Value h = heading.isArray() ? elem(heading, 1) : heading;
        rt::Value ph = heading.isArray() && heading.arr()->size() == 2 ? elem(heading, 2) : h;
        at(M::Header) = h;
        at(M::PrnHeader) = ph;
        rt::Value pp = a[4].isArray() ? copyArray(a[4]) : rt::makeArray();
        pp.arr()->push(rt::makeArray({rt::Value(rt::ui::pp::HaCaption), h}));
        rt::Value argv[6] = {a[0], a[1], a[2], a[3], pp, a[5]};
        rt::Args b(argv, nullptr, nullptr, 6);
        rt::ui::Column::init(b);
    } else {
        rt::ui::Column::init(a);
    }
    rt::Value yes = rt::makeBlock([](rt::Args&) { return rt::Value(true); });
    at(M::preValid) = yes;
    at(M::postValid) = yes;
    at(M::getLink) = yes;
    at(M::writeBlock) = yes;
    at(M::getList) = rt::Value(false);
    at(M::active) = rt::Value(false);
    at(M::lHidden) = rt::Value(false);
    at(M::setHome) = rt::Value(true);
    at(M::MoveRight) = rt::Value(true);
    at(M::LastEvalTime) = rt::Value(0);
    if (rt::isDerivedFrom(a[0], "XbpBrowse")) at(M::browser) = a[0];
    // The data area's mouse: a press accepts an open cell, a double click acts
    // as Enter. The area comes as the blocks' third argument: the column holds
    // the area, a block holding the column would keep both for ever.
    rt::Value da = dataArea();
    da.obj()->at(rt::ui::CellGroup::M::lbDown) = rt::makeBlock([](rt::Args& e) {
        if (GetColumn* col = columnOfArea(e[2])) col->lbDown();
        return rt::Value();
    }, 3);
    da.obj()->at(rt::ui::CellGroup::M::lbDblClick) = rt::makeBlock([](rt::Args& e) {
        if (GetColumn* col = columnOfArea(e[2])) col->lbDblClick();
        return rt::Value();
    }, 3);
}

rt::Value GetColumn::browserValue() {
    rt::Value b = at(M::browser);
    if (b.isObject()) return b;
    // Found through the parent chain when init did not know it.
    rt::Value o = parentValue();
    for (int guard = 0; o.isObject() && guard < 1000; ++guard) {
        if (rt::isDerivedFrom(o, "XbpBrowse")) {
            at(M::browser) = o;
            return o;
        }
        if (auto* p = rt::ui::partOf(o)) o = p->parentValue();
        else if (auto* c = dynamic_cast<rt::ui::Column*>(o.obj())) o = c->parentValue();
        else break;
    }
    return {};
}

void GetColumn::hideCol() {
    if (isTrue(at(M::lHidden))) return;
    at(M::savedWidth) = rt::Value(std::max(0, width()));
    setWidth(0);
    at(M::lHidden) = rt::Value(true);
}

void GetColumn::showCol() {
    if (!isTrue(at(M::lHidden))) return;
    setWidth(int(at(M::savedWidth).asInt()));
    at(M::lHidden) = rt::Value(false);
}

bool GetColumn::isActive() { return isTrue(at(M::active)); }

// ---- the editor -----------------------------------------------------------------

rt::ui::Browse::Rect GetColumn::cellOf(int nRow) {
    rt::ui::Browse* b = rt::ui::browseOf(browserValue());
    if (!b) return {};
    for (int i = 1; i <= b->colCount(); ++i)
        if (b->column(i) == this) return b->cellRect(nRow, i);
    return {};
}

void GetColumn::createXbp() {
    rt::Value browse = browserValue();
    rt::Value field = XbpGet::make(browse, {0, 0}, {10, 10}, false);
    auto& f = static_cast<XbpGet&>(*field.obj());
    f.at(XbpGet::M::controller) = self();
    f.at(XbpGet::M::Column) = self();
    rt::Value link = at(Column::M::dataLink);
    f.dataLink() = link;
    rt::Value pic = at(Column::M::picture);
    if (pic.isStr() && !pic.sv().empty()) {
        f.setPicture(pic);
    } else if (link.isBlock() && rt::evalBlock(link).isNum() && browse.isObject() &&
               browse.obj()->hasMember("oRS")) {  // a host's browse over a record set
        f.setPicture(rt::Value("9999999999"));
    } else if (!editTemplate.empty()) {
        f.setPicture(rt::Value(editTemplate));
    }
    if (at(M::bufferLength).isNum()) f.at(rt::ui::Sle::M::bufferLength) = at(M::bufferLength);
    f.createNow();
    editorFont_ = f.fontName();
    at(M::xbpGet) = field;
}

void GetColumn::setPosAndSize(int nRow) {
    rt::ui::Browse::Rect r = cellOf(nRow);
    if (auto* p = rt::ui::partOf(at(M::xbpGet))) p->setPosAndSize({r.x, r.y}, {r.w, r.h});
}

int GetColumn::editorCodePage() {
    const std::string font = dataFontName();
    if (!font.empty()) return rt::ui::FontSpec::parse(font).codePage();
    auto* p = rt::ui::partOf(at(M::xbpGet));
    return p ? p->codePage() : rt::ui::defaultCodePage();
}

void GetColumn::read(int nRow, const rt::Value& nKey) {
    rt::Ref<rt::Object> hold(this);
    rt::Value browse = browserValue();
    rt::ui::Browse* b = rt::ui::browseOf(browse);
    if (!b) return;
    if (nRow <= 0) nRow = b->rowPos();
    setBrowseMember(browse, TableBrowse::editColPos, rt::Value(b->colPos()));
    setBrowseMember(browse, TableBrowse::Changed, rt::Value(true));
    if (rt::Value link = at(Column::M::dataLink); link.isBlock()) at(M::PreValue) = rt::evalBlock(link);
    openedRow_ = b->rowIdentity();
    rt::Value other = activeSlot();
    if (other.isObject() && other.obj() != this) static_cast<GetColumn*>(other.obj())->killRead();
    activeSlot() = self();
    if (!at(M::xbpGet).isObject()) createXbp();
    setBrowseMember(browse, TableBrowse::GetActivated, rt::Value(true));
    at(M::active) = rt::Value(true);
    at(M::setHome) = rt::Value(true);
    setPosAndSize(nRow);
    rt::Value field = at(M::xbpGet);
    // The editor lies in the cell and edits its text in the cell's font: a
    // column of another code page than the browse keeps its letters.
    if (auto* p = rt::ui::partOf(field)) {
        std::string font = dataFontName();
        if (font.empty()) font = editorFont_;
        if (!font.empty() && p->fontName() != font) p->setFontCompoundName(font);
        // A letter of the other alphabet typed into an earlier cell switched
        // the editor's font and row of the code-page table; back in the
        // cell's font, the editor holds no row, so that the next such letter
        // switches the font again instead of showing as the cell's letter of
        // that byte.
        if (auto* f = dynamic_cast<XbpGet*>(p)) f->at(XbpGet::M::CurrentCodePage) = rt::Value();
    }
    Editor editor(field);
    editor.load();
    editor.clearChanged();
    at(M::original) = editor.original();
    // Opened again after the write of what was typed was refused: the typing
    // comes back, as a change against the cell's value.
    rt::Value typed = keptTyped_;
    bool sameRow = keptRow_.isNum() && openedRow_.isNum() && keptRow_.n() == openedRow_.n();
    keptTyped_ = keptRow_ = rt::Value();
    // The write finds what another user stores from now on. The typing that
    // comes back keeps the record as the user last saw it.
    const bool typingBack = (editor.field && !typed.isNil() && sameRow) || (editor.box && typed.isStr() && sameRow);
    if (TableBrowse* t = tableBrowseOf(browse); t && !typingBack) t->noteOpenedRecord();
    if (editor.field && !typed.isNil() && sameRow) {
        // The field shows its value's edit buffer when the focus comes in.
        editor.field->at(XbpGet::M::value) = typed;
    } else if (editor.box && typed.isStr() && sameRow) {
        editor.box->setEditText(typed.str());
    }
    if (auto* p = rt::ui::partOf(field)) {
        p->show();
        p->toFront();
        rt::ui::setAppFocus(field);
        if (auto* sle = dynamic_cast<rt::ui::Sle*>(p)) sle->setMarked(1, 1);
    }
    if (nKey.isNum()) postKey(field, int(nKey.asInt()));
}

void GetColumn::killRead() {
    if (!isActive()) return;
    rt::Ref<rt::Object> hold(this);
    if (auto* p = rt::ui::partOf(at(M::xbpGet))) p->hide();
    at(M::active) = rt::Value(false);
    if (activeSlot().isObject() && activeSlot().obj() == this) activeSlot() = rt::Value();
    rt::Value browse = browserValue();
    if (auto* b = rt::ui::partOf(browse); b && b->isCreated()) rt::ui::setAppFocus(browse);
    setBrowseMember(browse, TableBrowse::GetActivated, rt::Value(false));
}

bool GetColumn::evalPreValid() {
    double now = win::monotonicSeconds();
    double last = at(M::LastEvalTime).isNum() ? at(M::LastEvalTime).n() : 0;
    // The first request is always evaluated; a second one within a tenth of
    // a second of the last evaluation is refused.
    if (last != 0 && now - last <= 0.1) return false;
    at(M::LastEvalTime) = rt::Value(now);
    rt::Value pv = at(M::preValid);
    if (!pv.isBlock()) return true;
    return isTrue(rt::evalBlock(pv, {browserValue()}));
}

// Post-validation of the open cell: refused drops the typing and closes the
// editor without moving the focus; accepted closes it and stores.
rt::Value GetColumn::postValidation(bool& refused, bool storeAlways, bool* kept) {
    rt::Value field = at(M::xbpGet);
    rt::Value pv = at(M::postValid);
    refused = Editor(field).badDate() || (pv.isBlock() && isFalse(rt::evalBlock(pv, {field})));
    if (refused) {
        // What was typed is dropped: Enter opens the cell again with the
        // stored value, the other keys move on.
        if (auto* p = rt::ui::partOf(field)) p->hide();
        if (activeSlot().isObject() && activeSlot().obj() == this) activeSlot() = rt::Value();
        at(M::active) = rt::Value(false);
        return {};
    }
    killRead();
    // Never into another record than the one the editor was opened on.
    if (!onOpenedRow()) return {};
    if (Editor editor(field); storeAlways || editor.changed()) {
        TableBrowse* t = tableBrowseOf(browserValue());
        if (t) t->takeWriteRefused();
        {
            const bool untouched = t && !editor.changed();
            if (untouched) t->writeUntouched(true);
            rt::AtScopeExit untouchedEnds([&] {
                if (untouched) t->writeUntouched(false);
            });
            editor.store();
        }
        if (kept && t && t->takeWriteRefused() && keepTyped(field)) *kept = true;
        else if (t) t->forgetOpenedRecord();
    }
    return {};
}

bool GetColumn::keepTyped(const rt::Value& field) {
    Editor editor(field);
    if (editor.field) keptTyped_ = editor.field->at(XbpGet::M::value);
    else if (editor.box) keptTyped_ = rt::Value(editor.box->editText());
    else return false;
    keptRow_ = openedRow_;
    return true;
}

bool GetColumn::typingWaits() {
    rt::ui::Browse* b = rt::ui::browseOf(browserValue());
    if (!b || keptTyped_.isNil() || !keptRow_.isNum()) return false;
    rt::Value now = b->rowIdentity();
    return now.isNum() && now.n() == keptRow_.n();
}

bool GetColumn::onOpenedRow() {
    rt::ui::Browse* b = rt::ui::browseOf(browserValue());
    if (!b) return false;
    rt::Value now = b->rowIdentity();
    if (now.isNum() && openedRow_.isNum()) return now.n() == openedRow_.n();
    return now.isNil() && openedRow_.isNil();
}

void GetColumn::leaveCell() {
    rt::Ref<rt::Object> hold(this);
    rt::Value browse = browserValue();
    bool refused = false;
    postValidation(refused, false);
    if (refused) {
        // What was typed is dropped; the browse no longer has an open cell.
        setBrowseMember(browse, TableBrowse::GetActivated, rt::Value(false));
        if (auto* p = rt::ui::partOf(browse); p && p->isCreated()) rt::ui::setAppFocus(browse);
    }
    // Shown now, while the data source still stands on the row.
    if (rt::ui::Browse* b = rt::ui::browseOf(browse)) {
        b->refreshCurrent();
        b->forceStable();
    }
}

void GetColumn::hiliteRow(int nRow, bool lHilite) {
    if (!isActive()) return;
    rt::Ref<rt::Object> hold(this);
    if (!lHilite) {
        leaveCell();
        return;
    }
    // Highlighted again on its own record: the editor keeps what was typed
    // and only follows the cell's place.
    if (onOpenedRow()) {
        setPosAndSize(nRow);
        return;
    }
    if (evalPreValid()) read(nRow);
    else killRead();
}

void GetColumn::resize() {
    if (!isActive()) return;
    rt::ui::Browse* b = rt::ui::browseOf(browserValue());
    auto* p = rt::ui::partOf(at(M::xbpGet));
    if (!b || !p) return;
    p->hide();
    setPosAndSize(b->rowPos());
    p->show();
    p->toFront();
    rt::ui::setAppFocus(rt::Value(at(M::xbpGet)));
}

void GetColumn::lbDblClick() {
    rt::Value b = browserValue();
    if (auto* p = rt::ui::partOf(b)) p->handleEvent(rt::ui::ev::Keyboard, rt::Value(rt::ui::key::Enter), rt::Value());
}

rt::Value GetColumn::glActivate() {
    rt::Value browse = browserValue();
    if (!evalPreValid()) return {};
    rt::ui::Browse* b = rt::ui::browseOf(browse);
    setBrowseMember(browse, TableBrowse::editColPos, rt::Value(b ? b->colPos() : 0));
    rt::Value wb = at(M::writeBlock);
    at(M::original) = wb.isBlock() ? rt::evalBlock(wb) : rt::Value();
    // The owner window: the browse's parent's parent (the dialog).
    rt::Value owner;
    if (auto* p = rt::ui::partOf(browse)) {
        if (auto* pp = p->parentPart()) owner = pp->parentPart() ? pp->parentValue() : pp->self();
    }
    auto* ownerPart = rt::ui::partOf(owner);
    int state = ownerPart ? ownerPart->modalState() : 0;
    rt::Value gl = at(M::getLink);
    rt::Value v = gl.isBlock() ? rt::evalBlock(gl, {owner}) : rt::Value();
    if (ownerPart && state) ownerPart->setModalState(state);
    if (v.isNil()) {
        killRead();
        return {};
    }
    setBrowseMember(browse, TableBrowse::Changed, rt::Value(true));
    rt::Value pv = at(M::postValid);
    if (!pv.isBlock() || isTrue(rt::evalBlock(pv, {v})))
        if (wb.isBlock()) rt::evalBlock(wb, {v});
    if (b && b->colPos() < b->colCount())
        return rt::makeBlock([](rt::Args& a) {
            refreshCurrent(a[0]);
            moveCursor(a[0], Move::Right);
            return rt::Value();
        });
    killRead();
    return rt::makeBlock([](rt::Args& a) {
        refreshCurrent(a[0]);
        return rt::Value();
    });
}

bool GetColumn::keyBoard(int nKey, const rt::Value& lMoveRightArg) {
    rt::Ref<rt::Object> hold(this);
    bool moveRight = lMoveRightArg.isLog() ? lMoveRightArg.b() : isTrue(at(M::MoveRight));
    rt::Value browse = browserValue();
    rt::ui::Browse* b = rt::ui::browseOf(browse);
    if (!b) return false;
    // A pick-only table browse takes no keys while no cell is open; a host's
    // browse of its own class has no such mode.
    if (TableBrowse* t = tableBrowseOf(browse);
        t && isTrue(t->tableSlot(TableBrowse::choiceOnly)) && !isTrue(t->tableSlot(TableBrowse::GetActivated)))
        return false;
    if (nKey == rt::ui::key::AltF4) return true;

    bool readOnly = isTrue(browseMember(browse, TableBrowse::lReadOnly));
    bool rowEdit = !browseHas(browse, TableBrowse::lRowEdit) || isTrue(browseMember(browse, TableBrowse::lRowEdit));
    bool active = isActive();
    bool pickList = isTrue(at(M::getList));
    rt::Value action;

    auto opening = [&](const rt::Value& key) {
        if (!evalPreValid()) return;
        // The cell opens on the record as the file holds it now: another
        // user may have changed it since the cursor came to its row. A
        // record the rows no longer show (deleted or filtered away
        // meanwhile) opens no cell; the rows are read again instead. Typing
        // whose write was refused comes back on the row as the user left
        // it, also when its record went meanwhile: the next write says so
        // again, and Esc gives the typing up.
        if (!typingWaits()) {
            if (b->settleSource()) {
                b->refreshAll();
                return;
            }
            b->refreshCurrent();
        }
        // A cell opened on the phantom record first gets a record.
        rt::WorkArea* w = rt::areaByAlias(win::trimmed(browseMember(browse, TableBrowse::Alias)));
        if (w && w->recNo() > w->lastRec()) {
            if (TableBrowse* t = tableBrowseOf(browse)) t->appendRecord();
            else win::send(browse, "__append");  // a host's browse appends its own way
        }
        read(b->rowPos(), key);
    };
    auto moveAndOpen = [](Move m) {
        return rt::makeBlock([m](rt::Args& a) {
            refreshCurrent(a[0]);
            moveCursor(a[0], m);
            postKey(a[0], rt::ui::key::Enter);
            return rt::Value();
        });
    };
    // The cell opens again where it is (the typing whose write was refused
    // comes back in it).
    auto openAgain = [this] {
        rt::Ref<rt::Object> self(this);
        return rt::makeBlock([self](rt::Args& a) {
            // The program's own opening, not a second request of the user's:
            // an Enter that came within a tenth of a second of the first key
            // left the cell shut, the keys going nowhere.
            self->at(M::LastEvalTime) = rt::Value(0);
            postKey(a[0], rt::ui::key::Enter);
            return rt::Value();
        });
    };
    // The row again as the file holds it; a record gone while its cell was
    // open (the typing kept until now) leaves the rows, read again.
    auto refreshOnly = [] {
        return rt::makeBlock([](rt::Args& a) {
            rt::ui::Browse* br = rt::ui::browseOf(a[0]);
            if (br && br->settleSource()) br->refreshAll();
            else refreshCurrent(a[0]);
            return rt::Value();
        });
    };

    if (nKey == rt::ui::key::Enter) {
        if (readOnly || !rowEdit) return false;
        if (pickList) {
            action = glActivate();
        } else if (active) {
            bool refused = false, kept = false;
            postValidation(refused, true, &kept);
            // A refused value opens the cell again with the stored value; a
            // refused write, with what was typed.
            if (refused || kept) {
                action = openAgain();
            } else {
                action = rt::makeBlock([moveRight](rt::Args& a) {
                    refreshCurrent(a[0]);
                    rt::ui::Browse* br = rt::ui::browseOf(a[0]);
                    if (br && br->colPos() < br->colCount() && moveRight) br->right();
                    return rt::Value();
                });
            }
        } else {
            opening({});
        }
    } else if (nKey == kCtrlF12 && editReports() && !reportOf(browseMember(browse, TableBrowse::Parent)).isNil()) {
        read(b->rowPos());
    } else if (!active) {
        if (readOnly || !rowEdit) return false;
        if (nKey > 31 && nKey < 256 && nKey != '+') {
            if (pickList) {
                action = glActivate();
            } else {
                // The browse took the toggle key before this one: the letter
                // it arms is what opens the cell.
                int k = nKey;
                if (TableBrowse* t = tableBrowseOf(browse)) CHARREPLACE(k, t->tableSlot(TableBrowse::lLVchar), editorCodePage());
                if (k != kNoLetter) opening(rt::Value(k));
            }
        }
    } else if (nKey == rt::ui::key::Esc) {
        Editor(at(M::xbpGet)).undo();
        killRead();
        action = refreshOnly();
    } else if ((nKey == rt::ui::key::Tab && b->colPos() < b->colCount()) ||
               (nKey == rt::ui::key::ShiftTab && b->colPos() > 1) || nKey == rt::ui::key::Down ||
               nKey == rt::ui::key::Up) {
        bool refused = false, kept = false;
        postValidation(refused, false, &kept);
        Move move = nKey == rt::ui::key::Tab        ? Move::Right
                    : nKey == rt::ui::key::ShiftTab ? Move::Left
                    : nKey == rt::ui::key::Down     ? Move::Down
                                                    : Move::Up;
        // Typing whose write was refused stays in its cell: no move. A
        // refused value is dropped and the cursor moves on.
        action = kept ? openAgain() : moveAndOpen(move);
    }
    if (!action.isBlock()) return false;
    rt::evalBlock(action, {browse});
    forceStable(browse);
    return true;
}

// ---- mouse ------------------------------------------------------------------------

void GetColumn::lbDown() {
    rt::Value browse = browserValue();
    if (!isActive()) {
        ctrlActiv();
        return;
    }
    keyBoard(rt::ui::key::Enter, rt::Value(false));
    if (rt::ui::Browse* b = rt::ui::browseOf(browse)) {
        b->refreshAll();
        b->forceStable();
    }
}

void GetColumn::ctrlActiv() {
    rt::Value browse = browserValue();
    TableBrowse* t = tableBrowseOf(browse);
    if (!t) return;
    rt::Value ctl = t->tableSlot(TableBrowse::GetCtrl);
    auto* c = ctl.isObject() ? dynamic_cast<XbpGetController*>(ctl.obj()) : nullptr;
    // A controller that has been destroyed is forgotten, never called.
    if (!c || c->destroyed()) {
        t->tableSlot(TableBrowse::GetCtrl) = rt::Value();
        return;
    }
    rt::Value cur = c->at(XbpGetController::M::thisXbp);
    if (cur.isObject() && cur.obj() == browse.obj()) return;
    c->getActive(browse);
    c->activate();
}

void GetColumn::destroyColumn() {
    rt::Ref<rt::Object> hold(this);
    rt::Value field = at(M::xbpGet);
    if (field.isObject()) {
        Editor(field).dropController();
        if (auto* p = rt::ui::partOf(field)) p->destroy();
        at(M::xbpGet) = rt::Value();
    }
    at(M::active) = rt::Value(false);
    if (activeSlot().isObject() && activeSlot().obj() == this) activeSlot() = rt::Value();
    at(M::browser) = rt::Value();
}

// ---- registration --------------------------------------------------------------------

rt::ClassDesc* GetColumn::classDesc() {
    static rt::ClassDesc* cls = [] {
        auto* c = rt::defineClass("XbpGetColumn", {rt::ui::Column::classDesc()});
        rt::setNativeFactory<GetColumn>(c);
        rt::addMemberSlots<M>(c);
        auto col = [](rt::Object& o) -> GetColumn& { return rt::native<GetColumn>(o, "XbpGetColumn"); };
        c->addMethod("init", [col](rt::Object& o, rt::Args& a) {
            col(o).init(a);
            return o.self();
        });
        c->addMethod("create", [col](rt::Object& o, rt::Args& a) {
            if (a.count() > 0) col(o).rt::ui::Column::init(a);
            if (rt::Value font = o.at(M::Font); font.isStr() && !win::blank(font.sv()))
                col(o).group(rt::ui::CellGroup::Data)->setFontCompoundName(win::trimmed(font));
            if (!col(o).browserValue().isObject())
                rt::raise({.genCode = rt::EG_ARG,
                           .subSystem = "VOSKA",
                           .operation = "create",
                           .description = "Illegal parent defined for " + o.className(),
                           .args = {col(o).parentValue()}});
            return o.self();
        });
        c->addMethod("destroy", [col](rt::Object& o, rt::Args&) {
            col(o).destroyColumn();
            return o.self();
        });
        c->addMethod("hideCol", [col](rt::Object& o, rt::Args&) {
            col(o).hideCol();
            return o.self();
        });
        c->addMethod("showCol", [col](rt::Object& o, rt::Args&) {
            col(o).showCol();
            return o.self();
        });
        c->addMethod("showPointer", [col](rt::Object& o, rt::Args&) {
            auto& g = col(o);
            g.pointerShown = true;
            g.group(rt::ui::CellGroup::Heading)->pointer = kSortPointer;
            if (auto* b = g.browse()) b->columnsChanged();
            return o.self();
        });
        c->addMethod("hidePointer", [col](rt::Object& o, rt::Args&) {
            auto& g = col(o);
            g.pointerShown = false;
            g.group(rt::ui::CellGroup::Heading)->pointer = -1;
            if (auto* b = g.browse()) b->columnsChanged();
            return o.self();
        });
        c->addMethod("read", [col](rt::Object& o, rt::Args& a) {
            col(o).read(a[0].isNum() ? int(a[0].asInt()) : 0, a[1]);
            return o.self();
        });
        c->addMethod("killRead", [col](rt::Object& o, rt::Args&) {
            col(o).killRead();
            return o.self();
        });
        c->addMethod("keyboard", [col](rt::Object& o, rt::Args& a) {
            return rt::Value(col(o).keyBoard(int(a[0].asInt()), a[1]));
        });
        // As the edit field's controller: keys it does not handle come here.
        c->addMethod("handleEvent", [col](rt::Object& o, rt::Args& a) {
            if (a[0].isNum() && a[0].asInt() == rt::ui::ev::Keyboard) return rt::Value(col(o).keyBoard(int(a[1].asInt())));
            return rt::Value(false);
        });
        c->addMethod("preValidate", [](rt::Object&, rt::Args&) { return rt::Value(true); });
        c->addMethod("postValidate", [](rt::Object&, rt::Args&) { return rt::Value(true); });
        c->addMethod("EvalPreValid", [col](rt::Object& o, rt::Args&) { return rt::Value(col(o).evalPreValid()); });
        c->addMethod("createXbp", [col](rt::Object& o, rt::Args&) {
            col(o).createXbp();
            return rt::Value();
        });
        c->addMethod("_LbDown", [col](rt::Object& o, rt::Args&) {
            col(o).lbDown();
            return o.self();
        });
        c->addMethod("CtrlActiv", [col](rt::Object& o, rt::Args&) {
            col(o).ctrlActiv();
            return o.self();
        });
        c->addMethod("_lbDblClick", [col](rt::Object& o, rt::Args&) {
            col(o).lbDblClick();
            return o.self();
        });
        c->addMethod("hiliteRow", [col](rt::Object& o, rt::Args& a) {
            auto& g = col(o);
            g.hiliteRow(a[0].isNum() ? int(a[0].asInt()) : 0, isTrue(a[1]));
            // The browse paints its cursor itself.
            if (auto* b = g.browse()) b->columnsChanged();
            return o.self();
        });
        c->addMethod("resize", [col](rt::Object& o, rt::Args&) {
            col(o).resize();
            return o.self();
        });
        c->addMethod("initClass", [](rt::Object& o, rt::Args&) { return o.self(); });
        return c;
    }();
    return cls;
}

namespace {
const bool registered = [] {
    GetColumn::classDesc();
    rt::registerFunction("EDITREPORTS", [](rt::Args& a) {
        EDITREPORTS(a[0].isLog() && a[0].b());
        return rt::Value();
    });
    return true;
}();
}  // namespace

}  // namespace voska
