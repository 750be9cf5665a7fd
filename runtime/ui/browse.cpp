/*
 * Implements the runtime's table browse. A Browse holds Column objects; each column owns three
 * CellGroup objects (heading, data area, footing) and reads its cell text by evaluating its
 * data-link block. The browse reaches its data source only through navigation blocks (skip, top,
 * bottom, positions, row identity). Navigation moves rowPos_ and colPos_ and sets refresh flags
 * through markUnstable, which posts one Stabilize event; forceStable later re-reads all rows
 * (refill) or just the cursor's row, and repaints only when the result differs from what was
 * painted. BrowseWidget is the Qt side: it turns scroll-bar actions into queued runtime events,
 * lays out with Browse::layout and paints from the rows read. handleEvent runs an event's callback
 * method, maps keys, mouse and scrolling to navigation, stabilises, and reports a moved cursor
 * through itemMarked.
 */
#include "runtime/ui/browse.h"

#include <QApplication>
#include <QFontMetrics>
#include <QPainter>
#include <QResizeEvent>
#include <QScrollBar>
#include <QStaticText>
#include <QStyle>
#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <unordered_map>

#include "runtime/core/block.h"
#include "runtime/core/error.h"
#include "runtime/core/text.h"
#include "runtime/core/transform.h"
#include "runtime/ui/app.h"
#include "runtime/ui/app_p.h"
#include "runtime/ui/controls.h"
#include "runtime/ui/font.h"
#include "runtime/ui/font_p.h"
#include "runtime/ui/part_p.h"
#include "runtime/ui/qt_p.h"
#include "runtime/ui/resources.h"

namespace rt::ui {

namespace {

// A two-element array {a, b}, the form used for the sizes and positions given back to programs.
rt::Value pairValue(int a, int b) { return rt::makeArray({rt::Value(a), rt::Value(b)}); }

// Needs an array whose first two elements are numbers; otherwise it returns false and leaves a and
// b untouched, so callers only read them after true.
bool readPair(const rt::Value& v, int& a, int& b) {
    rt::Array* arr = v.arr();
    if (!arr || arr->size() < 2 || !(*arr)[0].isNum() || !(*arr)[1].isNum()) return false;
    a = int((*arr)[0].asInt());
    b = int((*arr)[1].asInt());
    return true;
}

// Marks a group or cell colour that was not set; the long long colorOr then falls back to its
// default.
constexpr long long kNoColor = -1000;

// A non-number, or a colour number qcolorOf cannot turn into a valid QColor, gives def.
QColor colorOr(const rt::Value& v, const QColor& def) {
    if (!v.isNum()) return def;
    QColor c = qcolorOf(v.asInt(), def);
    return c.isValid() ? c : def;
}
QColor colorOr(long long v, const QColor& def) {
    if (v == kNoColor) return def;
    QColor c = qcolorOf(v, def);
    return c.isValid() ? c : def;
}

// The callback of an event on a browse or a cell group.
const char* callbackName(int code) {
    // Event codes without a callback give nullptr, so handleEvent and the cell-group lookup skip
    // them.
    switch (code) {
    case ev::Keyboard: return "keyboard";
    case ev::LbDown: return "lbDown";
    case ev::LbUp: return "lbUp";
    case ev::LbClick: return "lbClick";
    case ev::LbDblClick: return "lbDblClick";
    case ev::RbDown: return "rbDown";
    case ev::RbUp: return "rbUp";
    case ev::RbClick: return "rbClick";
    case ev::RbDblClick: return "rbDblClick";
    case ev::MbDown: return "mbDown";
    case ev::MbUp: return "mbUp";
    case ev::MbClick: return "mbClick";
    case ev::MbDblClick: return "mbDblClick";
    case ev::Motion: return "motion";
    case ev::Wheel: return "wheel";
    case ev::Scroll: return "scroll";
    default: return nullptr;
    }
}


// Nothing runs now: the event goes into the runtime queue and is handled by the browse when the
// loop fetches it.
void queueFor(Part* p, int code, const rt::Value& mp1, const rt::Value& mp2 = {}) { enqueueFor(p, code, mp1, mp2); }

// {id, value} pairs into a list, a later value of an id replacing the earlier.
void mergePresParams(std::vector<std::pair<int, rt::Value>>& into, const rt::Value& aPP,
                     const std::function<void(int, const rt::Value&)>& each = {}) {
    // A non-array does nothing; entries that are not arrays or are empty are skipped, and a pair
    // without a value stores NIL. Given {{5, "a"}, {5, "b"}}, the list ends with one entry {5,
    // "b"}, and each is called for both pairs in order.
    rt::Array* list = aPP.arr();
    if (!list) return;
    for (auto& pr : list->items) {
        rt::Array* kv = pr.arr();
        if (!kv || kv->size() < 1) continue;
        int id = int((*kv)[0].asInt());
        rt::Value v = kv->size() > 1 ? (*kv)[1] : rt::Value();
        auto it = std::find_if(into.begin(), into.end(), [id](auto& p) { return p.first == id; });
        if (it != into.end()) it->second = v;
        else into.emplace_back(id, v);
        if (each) each(id, v);
    }
}

// A compound font name counts only when it parses to both a point size and a face; otherwise the
// browse's font def is used.
QFont fontByName(const rt::Value& name, const QFont& def) {
    if (name.isStr() && !name.sv().empty()) {
        FontSpec s = FontSpec::parse(name.sv());
        if (s.pointSize > 0 && !s.face.empty()) return qfontFor(s);
    }
    return def;
}

// Follows the same rule as fontByName, so a column's text is converted with the code page of the
// font it is drawn in.
int codePageByName(const rt::Value& name, int def) {
    if (name.isStr() && !name.sv().empty()) {
        FontSpec s = FontSpec::parse(name.sv());
        if (s.pointSize > 0 && !s.face.empty()) return s.codePage();
    }
    return def;
}

}  // namespace

// ---- the widget -------------------------------------------------------------

struct Browse::Layout {
    // All coordinates here are Qt's: x from the left edge, y down from the top, with a one-pixel
    // border at 0 on every side.
    int width = 0, height = 0;   // whole widget
    int gridH = 0;               // height of the grid: the horizontal scroll bar lies under it
    int contentW = 0;            // room for columns (scroll bar taken off)
    // headH and footH are 0 when there is no heading or footing; rows never drops below 1, even
    // when no whole row fits.
    int headH = 0, footH = 0, rowH = 0, rows = 1;
    int dataTop = 0;             // Qt y of the first data row
    struct Shown {
        int col = 0;  // from 1
        // x is the column's left edge; the first column starts at 1, just inside the border.
        int x = 0, w = 0;
        bool frozen = false;
    };
    // Frozen columns come first, in leftFrozen_ order, followed by scrolling columns from
    // firstScroll_; the last one may run past contentW and is clipped when painted.
    std::vector<Shown> shown;
    int frozenRight = 0;         // x where the scrolling part starts
};

class BrowseWidget : public Canvas {
public:
    explicit BrowseWidget(Browse* b, QWidget* parent) : Canvas(parent), browse(b) {
        // The range 0 to 100 holds only until updateScrollBar sets it from the position blocks.
        vbar = new QScrollBar(Qt::Vertical, this);
        // The bars never take the focus, so keys keep going to the browse.
        vbar->setFocusPolicy(Qt::NoFocus);
        vbar->setRange(0, 100);
        setFocusPolicy(Qt::StrongFocus);
        // The browse paints every pixel of itself: nothing under it is drawn first.
        setAttribute(Qt::WA_OpaquePaintEvent, true);
        // Each step or page action becomes a Scroll event {thumb position, command}; handleEvent
        // turns the command into up, down, pageUp or pageDown.
        QObject::connect(vbar, &QScrollBar::actionTriggered, this, [this](int action) {
            int cmd = 0;
            switch (action) {
            case QAbstractSlider::SliderSingleStepSub: cmd = scroll::PrevPos; break;
            case QAbstractSlider::SliderSingleStepAdd: cmd = scroll::NextPos; break;
            case QAbstractSlider::SliderPageStepSub: cmd = scroll::PrevPage; break;
            case QAbstractSlider::SliderPageStepAdd: cmd = scroll::NextPage; break;
            default: return;  // the thumb is handled when it is let go
            }
            queueFor(browse, ev::Scroll, rt::makeArray({rt::Value(vbar->sliderPosition()), rt::Value(cmd)}));
        });
        // On release the thumb's position goes out with EndTrack, and handleEvent moves the source
        // there through goToPosition.
        QObject::connect(vbar, &QScrollBar::sliderReleased, this, [this] {
            queueFor(browse, ev::Scroll,
                     rt::makeArray({rt::Value(vbar->sliderPosition()), rt::Value(scroll::EndTrack)}));
        });
        // Columns wider than the browse: the bar shows from which column on
        // they stand. Moving columns reads no record, so the thumb acts as
        // it is dragged.
        hbar = new QScrollBar(Qt::Horizontal, this);
        hbar->setFocusPolicy(Qt::NoFocus);
        hbar->hide();
        // Every action, drag included, asks for the bar's position as the first scrolling column;
        // scrollCols clamps it to the columns that exist.
        QObject::connect(hbar, &QScrollBar::actionTriggered, this, [this](int) {
            queueFor(browse, ev::BrowseNavigate, rt::Value(nav::ScrollCols), rt::Value(hbar->sliderPosition()));
        });
    }
    Browse* browse;
    QScrollBar* vbar;
    QScrollBar* hbar;

    // These size hints give the vertical bar's width and the horizontal bar's height; layout uses
    // the same width to find the room left for columns.
    int barWidth() const { return vbar->sizeHint().width(); }
    int barHeight() const { return hbar->sizeHint().height(); }
    // The scroll bars where the layout puts them.
    void placeBars(const Browse::Layout& L) {
        // hb is the horizontal bar's height from the layout (0 when it is hidden). In a widget 200
        // high with hb 16, the vertical bar starts at y 1 and is 182 high, ending just above the
        // horizontal bar.
        int bw = barWidth(), hb = L.height - L.gridH;
        vbar->setGeometry(width() - bw - 1, 1, bw, std::max(0, height() - 2 - hb));
        if (hb > 0) hbar->setGeometry(1, height() - 1 - hb, std::max(0, width() - bw - 2), hb);
        hbar->setVisible(hb > 0);
    }

    // A cell's text laid out once for its font: the browse paints the same
    // texts again and again (the cursor moving, the focus, a row scrolled),
    // and laying out a text costs far more than drawing it.
    // fontKey names the font (QFont::key, taken once per area and column:
    // making it is dear).
    const QStaticText& textFor(const QFont& f, const std::string& fontKey, int cp, std::string_view text8) {
        // The key joins font key, code page and text with a 0x1f separator, so the same text in
        // another font or code page gets its own entry.
        std::string key = fontKey;
        key += '\x1f';
        key += std::to_string(cp);
        key += '\x1f';
        key += text8;
        auto it = texts_.find(key);
        if (it != texts_.end()) return it->second;
        // A bounded cache: the texts of a few screens.
        if (texts_.size() > 4096) texts_.clear();
        // The text is converted with the cell's code page and prepared once for the font, so
        // drawStaticText does not lay it out again.
        QStaticText st(toQ(text8, cp));
        st.setTextFormat(Qt::PlainText);
        st.prepare(QTransform(), f);
        // The reference stays valid until a later call clears the cache; drawText uses it at once,
        // before any other textFor call.
        return texts_.emplace(std::move(key), std::move(st)).first->second;
    }

protected:
    void resizeEvent(QResizeEvent* e) override {
        // When the widget is not bound to this browse, only the vertical bar is placed; no layout
        // is computed and no rows are touched.
        Canvas::resizeEvent(e);
        if (partOfWidget(this) != browse) {
            vbar->setGeometry(width() - barWidth() - 1, 1, barWidth(), std::max(0, height() - 2));
            return;
        }
        placeBars(browse->layout());
        // The rows are read again only when the room for them changed.
        if (browse->rowCount() != browse->filledRoom_) browse->refreshAll();
        else browse->ensureColumnVisible();
        // Only a change of height is reported: columnsResized sends every column resize with the
        // old and new heights.
        if (e->oldSize().height() != height()) browse->columnsResized(e->oldSize().height(), height());
    }
    void paintContent(QPainter& p) override;

private:
    // The parts of a paint (see paintContent).
    struct Painting;
    void paintHeading(Painting& pt, const Browse::Layout& L, Column* c, int x, int w);
    void paintRows(Painting& pt, const Browse::Layout& L, Column* c, int col, int x, int w);
    void paintFooting(Painting& pt, const Browse::Layout& L, Column* c, int x, int w);

    // The laid-out texts, keyed as in textFor and cleared when the cache grows past 4096 entries.
    std::unordered_map<std::string, QStaticText> texts_;
};

// ---- CellGroup --------------------------------------------------------------

void CellGroup::setMaxRow(int n) {
    // There is always at least one row. Shrinking drops the cells past the new count; growing adds
    // none, and cell() gives NIL for rows never set.
    maxRow_ = std::max(1, n);
    if (int(cells_.size()) > maxRow_) cells_.resize(std::size_t(maxRow_));
    if (column && column->browse()) column->browse()->columnsChanged();
}

// Rows count from 1; a row outside the cells stored gives NIL.
rt::Value CellGroup::cell(int row) const {
    if (row < 1 || row > int(cells_.size())) return {};
    return cells_[std::size_t(row - 1)];
}

void CellGroup::setCell(int row, const rt::Value& v) {
    // Rows below 1 are ignored. Setting a row past maxRow raises maxRow, and the rows in between
    // stay NIL.
    if (row < 1) return;
    if (row > maxRow_) maxRow_ = row;
    if (int(cells_.size()) < row) cells_.resize(std::size_t(row));
    cells_[std::size_t(row - 1)] = v;
    // A footing with a text set counts in footingHeight, which leaves out footings that have
    // neither a text nor a height.
    if (kind == Footing) hasCaption = true;
    if (column && column->browse()) column->browse()->columnsChanged();
}

void CellGroup::setFontCompoundName(const std::string& name) {
    if (!column) return;
    // The font goes into the column's presentation parameters under the id for this group's area,
    // so it is looked up like any other column setting.
    int id = kind == Heading ? pp::HaFont : kind == Footing ? pp::FaFont : pp::DaFont;
    column->setPresParam(rt::makeArray({rt::makeArray({rt::Value(id), rt::Value(name)})}));
}

rt::ClassDesc* CellGroup::classDesc() {
    static rt::ClassDesc* cls = [] {
        auto* c = rt::defineClass("XbpCellGroup");
        rt::setNativeFactory<CellGroup>(c);
        rt::addMemberSlots<M>(c);
        // Adds one callback method for each slot from lbDown to the end of the slot list.
        for (int cb = M::lbDown; cb < M::Count; ++cb) addCallbackMethod<M>(c, M::Slot(cb));
        c->addAccessor(
            "maxRow", [](rt::Object& o) { return rt::Value(rt::native<CellGroup>(o, "browse part").maxRow()); },
            [](rt::Object& o, const rt::Value& v) { rt::native<CellGroup>(o, "browse part").setMaxRow(int(v.asInt())); });
        c->addMethod("setCell", [](rt::Object& o, rt::Args& a) {
            rt::native<CellGroup>(o, "browse part").setCell(int(a[0].asInt()), a[1]);
            return rt::Value(true);
        });
        c->addMethod("getCell", [](rt::Object& o, rt::Args& a) { return rt::native<CellGroup>(o, "browse part").cell(int(a[0].asInt())); });
        c->addMethod("setFontCompoundName", [](rt::Object& o, rt::Args& a) {
            rt::native<CellGroup>(o, "browse part").setFontCompoundName(a.str(0));
            return rt::Value(true);
        });
        // Width is the column's width. A heading or footing is heightSet high when that is set,
        // else the browse's heading or footing height; the data area gets the rest of the browse's
        // height after heading, footing and horizontal bar. A group without a browse gets height
        // 0.
        c->addMethod("currentSize", [](rt::Object& o, rt::Args&) {
            auto& g = rt::native<CellGroup>(o, "browse part");
            Browse* b = g.column ? g.column->browse() : nullptr;
            int w = g.column ? std::max(0, g.column->width()) : 0;
            int h = 0;
            if (b) {
                if (g.kind == CellGroup::Heading) h = g.heightSet >= 0 ? g.heightSet : b->headingHeight();
                else if (g.kind == CellGroup::Footing) h = g.heightSet >= 0 ? g.heightSet : b->footingHeight();
                else h = std::max(0, b->currentSize().h - b->headingHeight() - b->footingHeight() - b->hScrollHeight());
            }
            return pairValue(w, h);
        });
        c->addMethod("setSize", [](rt::Object& o, rt::Args& a) {
            auto& g = rt::native<CellGroup>(o, "browse part");
            int w, h;
            // Only headings and footings keep a size, and only its height, with a negative height
            // taken as 0; the width always follows the column.
            if (readPair(a[0], w, h) && g.kind != CellGroup::Data) {
                g.heightSet = std::max(0, h);
                if (g.column && g.column->browse()) g.column->browse()->columnsChanged();
            }
            return rt::Value(true);
        });
        // y is counted up from the browse's lower edge. With a browse 300 high, a heading of 20, a
        // footing of 18 and a bar of 16: footing {0, 16}, data area {0, 34}, heading {0, 280}.
        c->addMethod("currentPos", [](rt::Object& o, rt::Args&) {
            auto& g = rt::native<CellGroup>(o, "browse part");
            Browse* b = g.column ? g.column->browse() : nullptr;
            if (!b) return pairValue(0, 0);
            int foot = b->footingHeight(), bar = b->hScrollHeight();
            if (g.kind == CellGroup::Footing) return pairValue(0, bar);
            if (g.kind == CellGroup::Data) return pairValue(0, foot + bar);
            return pairValue(0, b->currentSize().h - b->headingHeight());
        });
        // The layout places the groups: positions given are not kept.
        c->addMethod("setPos", [](rt::Object&, rt::Args&) { return rt::Value(true); });
        c->addMethod("configure", [](rt::Object& o, rt::Args&) { return o.self(); });
        // Both setParent and setOwner ignore their arguments and give back the column that holds
        // the group.
        c->addMethod("setParent", [](rt::Object& o, rt::Args&) {
            auto& g = rt::native<CellGroup>(o, "browse part");
            return g.column ? g.column->self() : rt::Value();
        });
        c->addMethod("setOwner", [](rt::Object& o, rt::Args&) {
            auto& g = rt::native<CellGroup>(o, "browse part");
            return g.column ? g.column->self() : rt::Value();
        });
        // Pairs with fewer than two elements are skipped. A non-number value resets the colour to
        // kNoColor or the alignment to -1, so painting falls back to the column's parameters; the
        // browse repaints once after the whole list.
        c->addMethod("setPresParam", [](rt::Object& o, rt::Args& a) {
            auto& g = rt::native<CellGroup>(o, "browse part");
            if (rt::Array* list = a[0].arr()) {
                for (auto& pr : list->items) {
                    rt::Array* kv = pr.arr();
                    if (!kv || kv->size() < 2) continue;
                    int id = int((*kv)[0].asInt());
                    const rt::Value& v = (*kv)[1];
                    if (id == pp::GroupFg) g.fg = v.isNum() ? v.asInt() : kNoColor;
                    else if (id == pp::GroupBg) g.bg = v.isNum() ? v.asInt() : kNoColor;
                    else if (id == pp::GroupAlign) g.align = v.isNum() ? int(v.asInt()) : -1;
                }
                if (g.column && g.column->browse()) g.column->browse()->columnsChanged();
            }
            return rt::Value();
        });
        // Any invalidation repaints the whole browse, not just this group.
        c->addMethod("invalidateRect", [](rt::Object& o, rt::Args&) {
            auto& g = rt::native<CellGroup>(o, "browse part");
            if (g.column && g.column->browse()) g.column->browse()->invalidate();
            return rt::Value(true);
        });
        return c;
    }();
    return cls;
}

// ---- Column -----------------------------------------------------------------

Column::Column(rt::ClassDesc* cls) : rt::Object(cls) {
    // Each column creates its three groups with a back pointer to itself; the column's values keep
    // the groups alive.
    auto mk = [this](CellGroup::Kind k) {
        auto o = CellGroup::classDesc()->instantiate();
        auto* g = static_cast<CellGroup*>(o.get());
        g->kind = k;
        g->column = this;
        return rt::Value(o);
    };
    heading_ = mk(CellGroup::Heading);
    dataArea_ = mk(CellGroup::Data);
    footing_ = mk(CellGroup::Footing);
}

CellGroup* Column::group(CellGroup::Kind k) const {
    const rt::Value& v = k == CellGroup::Heading ? heading_ : k == CellGroup::Data ? dataArea_ : footing_;
    return static_cast<CellGroup*>(v.obj());
}

// With the back pointer cleared, a group that outlives its column finds no browse, and its methods
// change nothing.
Column::~Column() {
    // A cell group kept elsewhere outlives its column.
    for (auto k : {CellGroup::Heading, CellGroup::Data, CellGroup::Footing}) group(k)->column = nullptr;
}

// holder_ is set while the column sits in a browse's list; otherwise the browse is parent_, when
// parent_ is one.
Browse* Column::browse() const { return holder_ ? holder_ : browseOf(parent_); }

rt::Value Column::parentValue() const { return holder_ ? holder_->self() : parent_; }

// Setting the browse that already holds the column changes nothing. Any other value clears holder_
// and becomes parent_.
void Column::setParentValue(const rt::Value& p) {
    if (holder_ && browseOf(p) == holder_) return;
    holder_ = nullptr;
    parent_ = p;
}

// The column's own data font when it is a non-empty string, else the browse's font name, else ""
// when there is no browse.
std::string Column::dataFontName() const {
    rt::Value f = presParam(pp::DaFont);
    if (f.isStr() && !f.str().empty()) return f.str();
    Browse* b = browse();
    return b ? b->fontName() : std::string();
}

// Only a[0] (the parent, when not NIL), a[3] (a size whose width is above 0 fixes the column's
// width) and a[4] (presentation parameters) are read.
void Column::init(rt::Args& a) {
    if (!a[0].isNil()) setParentValue(a[0]);
    int w, h;
    if (readPair(a[3], w, h) && w > 0) width_ = w;
    setPresParam(a[4]);
}

// Every pair is kept in pp_. A heading caption also becomes heading row 1; a footing caption
// becomes footing row 1, which marks the footing as captioned through setCell.
void Column::setPresParam(const rt::Value& aPP) {
    rt::Array* list = aPP.arr();
    if (!list) return;
    mergePresParams(pp_, aPP, [this](int id, const rt::Value& v) {
        if (id == pp::HaCaption) {
            group(CellGroup::Heading)->setCell(1, v);
            group(CellGroup::Heading)->hasCaption = true;
        } else if (id == pp::FaCaption) {
            group(CellGroup::Footing)->setCell(1, v);
        }
    });
    if (Browse* b = browse()) b->columnsChanged();
}

// The column's own value wins, then the browse's browsePP_, so a browse-wide setting reaches every
// column that has none of its own; nothing found gives NIL.
rt::Value Column::presParam(int id) const {
    for (auto& p : pp_)
        if (p.first == id) return p.second;
    if (Browse* b = browse()) {
        for (auto& p : b->browsePP_)
            if (p.first == id) return p.second;
    }
    return {};
}

// A column whose width was never fixed is measured first, which evaluates its data-link block.
Size Column::currentSize() {
    Browse* b = browse();
    if (b && !widthKnown()) b->autoWidth(this);
    return {std::max(0, width()), b ? b->currentSize().h : 0};
}

// A negative width is stored as 0. A column of width 0 is hidden: readRow does not evaluate it and
// painting skips it.
void Column::setWidth(int w) {
    width_ = std::max(0, w);
    if (Browse* b = browse()) b->columnsChanged();
}

// Without a data-link block the cell is empty and the colour block is not run. Arrays, blocks,
// objects and NIL give empty text, but the colour block still runs with them.
Column::CellText Column::readCell() {
    CellText out;
    rt::Value link = at(M::dataLink);
    if (!link.isBlock()) return out;
    rt::Value v = rt::evalBlock(link);
    rt::Value pic = at(M::picture);
    switch (v.type()) {
    case rt::Type::Array:
    case rt::Type::Block:
    case rt::Type::Object:
    case rt::Type::Nil: break;
    case rt::Type::Char: {
        if (pic.isStr() && !pic.sv().empty()) out.text = rt::transform(v, pic.sv());
        else {
            std::string_view s = v.sv();
            // Without a picture only the first line of a string is shown: "ab\ncd" shows as "ab".
            std::size_t cut = s.find_first_of("\r\n");
            out.text = std::string(cut == std::string_view::npos ? s : s.substr(0, cut));
        }
        break;
    }
    default:
        out.text = rt::transform(v, pic.isStr() ? pic.sv() : std::string_view());
        // Numbers are flagged so paintRows aligns them right when no alignment is set.
        out.number = v.isNum();
        break;
    }
    rt::Value cb = at(M::colorBlock);
    if (cb.isBlock()) {
        // The colour block gets the cell's value and may return {fg, bg}; elements that are not
        // numbers leave that colour unset.
        rt::Value c = rt::evalBlock(cb, {v});
        if (rt::Array* arr = c.arr()) {
            if (arr->size() > 0 && (*arr)[0].isNum()) out.fg = (*arr)[0].asInt();
            if (arr->size() > 1 && (*arr)[1].isNum()) out.bg = (*arr)[1].asInt();
        }
    }
    return out;
}

rt::ClassDesc* Column::classDesc() {
    static rt::ClassDesc* cls = [] {
        auto* c = rt::defineClass("XbpColumn");
        rt::setNativeFactory<Column>(c);
        rt::addMemberSlots<M>(c);
        c->addAccessor("heading", [](rt::Object& o) { return rt::native<Column>(o, "browse part").heading(); });
        c->addAccessor("dataArea", [](rt::Object& o) { return rt::native<Column>(o, "browse part").dataArea(); });
        c->addAccessor("footing", [](rt::Object& o) { return rt::native<Column>(o, "browse part").footing(); });
        c->addMethod("init", [](rt::Object& o, rt::Args& a) {
            rt::native<Column>(o, "browse part").init(a);
            return o.self();
        });
        c->addMethod("create", [](rt::Object& o, rt::Args& a) {
            // create and configure pass their arguments to init only when they have any, so a bare
            // create() keeps the settings from init.
            if (a.count() > 0) rt::native<Column>(o, "browse part").init(a);
            return o.self();
        });
        c->addMethod("configure", [](rt::Object& o, rt::Args& a) {
            if (a.count() > 0) rt::native<Column>(o, "browse part").init(a);
            if (Browse* b = rt::native<Column>(o, "browse part").browse()) b->columnsChanged();
            return o.self();
        });
        c->addMethod("destroy", [](rt::Object& o, rt::Args&) { return o.self(); });
        c->addMethod("currentSize", [](rt::Object& o, rt::Args&) {
            Size s = rt::native<Column>(o, "browse part").currentSize();
            return pairValue(s.w, s.h);
        });
        c->addMethod("setSize", [](rt::Object& o, rt::Args& a) {
            int w, h;
            if (readPair(a[0], w, h)) rt::native<Column>(o, "browse part").setSize({w, h});
            return rt::Value(true);
        });
        // x is where columnX puts the column in the content area, starting at 0; y is always 0. A
        // column that no browse holds gives {0, 0}.
        c->addMethod("currentPos", [](rt::Object& o, rt::Args&) {
            auto& col = rt::native<Column>(o, "browse part");
            Browse* b = col.browse();
            if (!b) return pairValue(0, 0);
            for (int i = 1; i <= b->colCount(); ++i)
                if (b->column(i) == &col) return pairValue(b->columnX(i), 0);
            return pairValue(0, 0);
        });
        // Columns stand where the widths before them put them.
        c->addMethod("setPos", [](rt::Object&, rt::Args&) { return rt::Value(true); });
        c->addMethod("setPresParam", [](rt::Object& o, rt::Args& a) {
            rt::native<Column>(o, "browse part").setPresParam(a[0]);
            return rt::Value();
        });
        c->addMethod("refreshRows", [](rt::Object& o, rt::Args&) {
            // Refreshing a column re-reads every row of its browse.
            if (Browse* b = rt::native<Column>(o, "browse part").browse()) b->refreshAll();
            return o.self();
        });
        // A plain column has no key handling of its own.
        c->addMethod("keyboard", [](rt::Object&, rt::Args&) { return rt::Value(false); });
        // hiliteRow(nRow, lHilite, ...): the browse paints the cursor itself;
        // a column class that keeps something on the cursor's row hooks here.
        c->addMethod("hiliteRow", [](rt::Object& o, rt::Args&) {
            // Only a repaint happens: the browse paints the cursor from rowPos_ and colPos_.
            if (Browse* b = rt::native<Column>(o, "browse part").browse()) b->columnsChanged();
            return o.self();
        });
        // resize(aOldSize, aNewSize): the layout places the cells; a column
        // class that lays something over a cell hooks here.
        c->addMethod("resize", [](rt::Object& o, rt::Args&) { return o.self(); });
        c->addMethod("setParent", [](rt::Object& o, rt::Args& a) {
            auto& col = rt::native<Column>(o, "browse part");
            rt::Value prev = col.parentValue();
            // Only an object replaces the parent; the previous parent is returned either way.
            if (a.count() > 0 && a[0].isObject()) col.setParentValue(a[0]);
            return prev;
        });
        return c;
    }();
    return cls;
}

// ---- Browse -----------------------------------------------------------------

Browse::Browse(rt::ClassDesc* cls) : Part(cls) {}
Browse::~Browse() {
    // Columns that outlive the browse lose their pointer to it and find no browse afterwards.
    for (auto& c : columns_)
        if (Column* col = columnOf(c); col && col->holder_ == this) col->holder_ = nullptr;
}

void Browse::init(rt::Args& a) {
    Part::init(a);
    // These parameters become the shared fallback that Column::presParam reads for every column.
    mergePresParams(browsePP_, a[4]);
}

void Browse::createNative() {
    auto* w = new BrowseWidget(this, parentContainerWidget(this));
    // With no parent container the browse becomes a top-level window of its own.
    if (!w->parentWidget()) w->setWindowFlags(Qt::Window);
    bindWidget(this, w);
    for (auto& c : columns_)
        if (auto* col = columnOf(c); col && !col->widthKnown()) autoWidth(col);
    refreshAll();
}

void Browse::applyConfig() {
    Part::applyConfig();
    // Configuration changes are shown by a repaint; the rows are not read again.
    columnsChanged();
}

void Browse::destroy() {
    // The reference keeps the browse alive while Part::destroy runs, even if that drops the last
    // other reference.
    rt::Ref<rt::Object> hold(this);
    rows_.clear();
    Part::destroy();
}

// browseOf and columnOf give null for NIL, non-objects and objects of other classes.
Browse* browseOf(const rt::Value& v) { return v.isObject() ? dynamic_cast<Browse*>(v.obj()) : nullptr; }
Column* columnOf(const rt::Value& v) { return v.isObject() ? dynamic_cast<Column*>(v.obj()) : nullptr; }

rt::Value Browse::getColumn(int n) const {
    // Positions count from 1; any other number gives NIL.
    if (n < 1 || n > colCount()) return {};
    return columns_[std::size_t(n - 1)];
}

Column* Browse::column(int n) const { return columnOf(getColumn(n)); }

void Browse::addColumn(const rt::Value& col) { insColumn(colCount() + 1, col); }

void Browse::insColumn(int n, const rt::Value& colv) {
    Column* col = columnOf(colv);
    // Anything but a column raises an argument error before the list changes.
    if (!col) rt::argError("XbpColumn");
    // Out-of-range positions are clamped: 0 inserts first, anything past the end appends.
    n = std::clamp(n, 1, colCount() + 1);
    // The browse holds the column through holder_ instead of parent_, so browse() and
    // parentValue() both lead here.
    col->parent_ = rt::Value();
    col->holder_ = this;
    columns_.insert(columns_.begin() + (n - 1), colv);
    // Without a widget the width is measured later, in createNative.
    if (!col->widthKnown() && isCreated()) autoWidth(col);
    // Once the browse has a column, the cursor stands on a column numbered 1 or more.
    if (colPos_ < 1) colPos_ = 1;
    refreshAll();
}

// Out-of-range positions give NIL and change nothing.
rt::Value Browse::delColumn(int n) {
    if (n < 1 || n > colCount()) return {};
    rt::Value c = columns_[std::size_t(n - 1)];
    columns_.erase(columns_.begin() + (n - 1));
    // Out of the browse, the column holds it as any part holds its parent.
    if (Column* col = columnOf(c); col && col->holder_ == this) {
        col->holder_ = nullptr;
        col->parent_ = self();
    }
    // The cursor column is kept in range: with 5 columns and the cursor on 5, deleting column 5
    // puts it on 4.
    colPos_ = std::clamp(colPos_, 1, std::max(1, colCount()));
    refreshAll();
    return c;
}

void Browse::setColPos(int n) {
    int before = colPos_;
    // Clamped to the columns that exist; refreshCurrent runs only for a real change, and that also
    // posts a stabilisation.
    colPos_ = std::clamp(n, 1, std::max(1, colCount()));
    ensureColumnVisible();
    if (before != colPos_) refreshCurrent();
}

void Browse::setRowPos(int n) {
    // The row is clamped to the rows shown and reached through skipRows, so the data source moves
    // too: from row 2, setting 5 skips 3.
    int d = std::clamp(n, 1, std::max(1, shownRows())) - rowPos_;
    if (d) skipRows(d);
}

void Browse::moveCols(int n) { setColPos(colPos_ + n); }

// The font and metrics of the three areas.
namespace {
struct AreaFonts {
    QFont data, head, foot;
};
}  // namespace

// Returns the tallest heading over all columns: a group's set height, else the heading-height
// parameter, else the heading font's line height plus 6. With no columns it is 0.
int Browse::headingHeight() {
    QFont base = d_->w ? d_->w->font() : QApplication::font();
    int h = 0;
    for (auto& cv : columns_) {
        Column* c = columnOf(cv);
        CellGroup* g = c->group(CellGroup::Heading);
        int gh = g->heightSet;
        if (gh < 0) {
            rt::Value ph = c->presParam(pp::HaHeight);
            gh = ph.isNum() ? int(ph.asInt()) : QFontMetrics(fontByName(c->presParam(pp::HaFont), base)).height() + 6;
        }
        h = std::max(h, gh);
    }
    return h;
}

// Same rule as headingHeight, but a footing with neither a set height nor a text does not count,
// so a browse without footing texts has no footing area.
int Browse::footingHeight() {
    QFont base = d_->w ? d_->w->font() : QApplication::font();
    int h = 0;
    for (auto& cv : columns_) {
        Column* c = columnOf(cv);
        CellGroup* g = c->group(CellGroup::Footing);
        int gh = g->heightSet;
        if (gh < 0) {
            if (!g->hasCaption) continue;
            rt::Value ph = c->presParam(pp::FaHeight);
            gh = ph.isNum() ? int(ph.asInt()) : QFontMetrics(fontByName(c->presParam(pp::FaFont), base)).height() + 6;
        }
        h = std::max(h, gh);
    }
    return h;
}

// Computed fresh on every call from the widget's size; without a widget the part's size and a bar
// width of 16 are used.
Browse::Layout Browse::layout() {
    Layout L;
    auto* w = static_cast<BrowseWidget*>(d_->w.data());
    Size s = currentSize();
    L.width = w ? w->width() : s.w;
    L.height = w ? w->height() : s.h;
    int bar = w ? w->barWidth() : 16;
    // Room for columns: the width without the vertical bar and the two border pixels.
    L.contentW = std::max(0, L.width - bar - 2);
    L.headH = headingHeight();
    L.footH = footingHeight();
    QFont base = w ? w->font() : QApplication::font();
    int rowH = 0;
    for (auto& cv : columns_) {
        Column* c = columnOf(cv);
        rt::Value ph = c->presParam(pp::DaRowHeight);
        // The row height is the tallest over all columns: the data row-height parameter, else the
        // data font's line height plus 4.
        int h = ph.isNum() ? int(ph.asInt()) : QFontMetrics(fontByName(c->presParam(pp::DaFont), base)).height() + 4;
        rowH = std::max(rowH, h);
    }
    if (rowH <= 0) rowH = QFontMetrics(base).height() + 4;
    L.rowH = rowH;
    L.dataTop = 1 + L.headH;
    // The horizontal bar is there while the columns do not all fit.
    int allW = 0;
    for (auto& cv : columns_) allW += std::max(0, columnOf(cv)->width());
    // A logical false in hScroll turns the bar off for good; otherwise it shows whenever the
    // columns together are wider than the room.
    bool hbar = allW > L.contentW && !(at(M::hScroll).isLog() && !at(M::hScroll).b());
    L.gridH = L.height - (hbar ? (w ? w->barHeight() : 16) : 0);
    int dataH = L.gridH - 2 - L.headH - L.footH;
    // The data height is divided into whole rows: gridH 200, heading 20, no footing and rowH 18
    // give dataH 178 and so 9 rows.
    L.rows = std::max(1, dataH / rowH);

    int x = 1;
    std::vector<bool> frozen(columns_.size() + 1, false);
    // Frozen positions outside the columns, and repeats, are skipped.
    for (int f : leftFrozen_)
        if (f >= 1 && f <= colCount() && !frozen[std::size_t(f)]) {
            frozen[std::size_t(f)] = true;
            int cw = std::max(0, column(f)->width());
            L.shown.push_back({f, x, cw, true});
            x += cw;
        }
    if (x >= 1 + L.contentW) {
        // Frozen columns that leave no room for the others are not held, or
        // the cursor could stand on a column nobody sees.
        std::fill(frozen.begin(), frozen.end(), false);
        L.shown.clear();
        x = 1;
    }
    // The scrolling columns start here; it stays 1 when nothing is frozen or the frozen columns
    // were dropped.
    L.frozenRight = x;
    // Scrolling columns are added from firstScroll_ until one reaches the right edge of the room;
    // that last one may be only partly visible.
    for (int i = std::max(1, firstScroll_); i <= colCount() && x < 1 + L.contentW; ++i) {
        if (frozen[std::size_t(i)]) continue;
        int cw = std::max(0, column(i)->width());
        L.shown.push_back({i, x, cw, false});
        x += cw;
    }
    return L;
}

// This is the room for rows, not the number of rows read.
int Browse::rowCount() { return layout().rows; }

// The horizontal bar's height, 0 while it is hidden.
int Browse::hScrollHeight() {
    Layout L = layout();
    return L.height - L.gridH;
}

// The highest first scrolling column that still shows every column up to the last. Walking back
// from the last column, widths are summed while they fit: with room 100 and columns 3, 4, 5 of
// width 40, 50, 30, the sum fits at 5 (30) and 4 (80) but not at 3 (120), giving 4.
int Browse::lastFirstScroll(const Layout& L) {
    std::vector<bool> frozen(columns_.size() + 1, false);
    for (auto& s : L.shown)
        if (s.frozen) frozen[std::size_t(s.col)] = true;
    int room = 1 + L.contentW - L.frozenRight, sum = 0, last = 0, lastFree = 0;
    for (int i = colCount(); i >= 1; --i) {
        if (frozen[std::size_t(i)]) continue;
        if (!lastFree) lastFree = i;
        sum += std::max(0, column(i)->width());
        if (sum > room) break;
        last = i;
    }
    // When even the last free column alone is wider than the room, that column is the answer; the
    // result is never below 1.
    return std::max(1, last ? last : lastFree);
}

void Browse::scrollCols(int n) {
    if (colCount() == 0) return;
    // The upper limit never goes below the current first column, so a value that is already above
    // the computed limit stays allowed.
    n = std::clamp(n, 1, std::max(firstScroll_, lastFirstScroll(layout())));
    if (n == firstScroll_) return;
    // An open cell editor is stored (or closed) as when the cursor leaves its row.
    leaveRow();
    firstScroll_ = n;
    Layout L = layout();
    bool seen = false;
    int first = 0, lastFit = 0;
    for (auto& s : L.shown) {
        if (s.frozen) {
            seen = seen || s.col == colPos_;
            continue;
        }
        if (!first) first = s.col;
        if (s.x + s.w <= 1 + L.contentW) {
            lastFit = s.col;
            seen = seen || s.col == colPos_;
        }
    }
    // A cursor column that is neither frozen nor fully shown moves into view: to the first
    // scrolling column shown when it lay to the left, else to the last one that fits. With columns
    // 4 to 7 shown and 7 cut off, a cursor on 2 goes to 4 and one on 9 goes to 6.
    if (!seen && first) colPos_ = colPos_ < first ? first : (lastFit ? lastFit : first);
    columnsChanged();
    refreshCurrent();
}

// The x inside the column area, counted from 0 (the border pixel taken off).
int Browse::columnX(int col) {
    Layout L = layout();
    for (auto& s : L.shown)
        if (s.col == col) return s.x - 1;
    // Not shown: where it would stand with nothing scrolled away.
    int x = 0;
    // For a column not shown, the widths of all columns before it are summed, as if nothing were
    // frozen or scrolled away.
    for (int i = 1; i < col && i <= colCount(); ++i) x += std::max(0, column(i)->width());
    return x;
}

// y counts up from the widget's lower edge. A column not shown gives an empty rectangle.
Browse::Rect Browse::headingRect(int col) {
    Layout L = layout();
    for (auto& s : L.shown)
        if (s.col == col) return {s.x, L.height - 1 - L.headH, s.w, L.headH};
    return {};
}

Browse::Rect Browse::cellRect(int row, int col) {
    Layout L = layout();
    if (row < 1 || row > L.rows) return {};
    for (auto& s : L.shown)
        if (s.col == col) {
            int top = L.dataTop + (row - 1) * L.rowH;  // Qt y
            // Qt's top edge becomes a lower edge counted from the bottom: height 200, dataTop 21,
            // rowH 18 and row 2 give top 39 and y 143.
            return {s.x, L.height - (top + L.rowH), s.w, L.rowH};
        }
    return {};
}

// Measures the data area from the text of the record the source stands on now (readCell evaluates
// the data link), and the heading from each line of every heading cell.
void Browse::autoWidth(Column* c) {
    QFont base = d_->w ? d_->w->font() : (ensureApp(), QApplication::font());
    QFontMetrics fmData(fontByName(c->presParam(pp::DaFont), base));
    QFontMetrics fmHead(fontByName(c->presParam(pp::HaFont), base));
    int cpData = codePageByName(c->presParam(pp::DaFont), codePage());
    int cpHead = codePageByName(c->presParam(pp::HaFont), codePage());
    int w = 0;
    Column::CellText t = c->readCell();
    // Texts are measured as wide letters so that any value of the field fits.
    w = std::max(w, fmData.horizontalAdvance(QString(int(toQ(t.text, cpData).size()), QChar('W'))) * 3 / 4);
    w = std::max(w, fmData.horizontalAdvance(toQ(t.text, cpData)));
    CellGroup* h = c->group(CellGroup::Heading);
    for (int r = 1; r <= h->maxRow(); ++r) {
        rt::Value v = h->cell(r);
        if (!v.isStr()) continue;
        std::string_view s = v.sv();
        std::size_t start = 0;
        while (true) {
            // A '|' starts a new line in a heading cell; each line is measured separately, with 8
            // pixels added.
            std::size_t bar = s.find('|', start);
            std::string_view piece = s.substr(start, bar == std::string_view::npos ? s.npos : bar - start);
            w = std::max(w, fmHead.horizontalAdvance(toQ(piece, cpHead)) + 8);
            if (bar == std::string_view::npos) break;
            start = bar + 1;
        }
    }
    // Another 8 pixels are added, and no column is measured narrower than 16.
    c->width_ = std::max(16, w + 8);
}

void Browse::columnsChanged() {
    // Only a repaint; no rows are read again and no callback runs.
    if (d_->w) d_->w->update();
}

// ---- navigation ----------------------------------------------------------

rt::Value Browse::evalNav(M::Slot block, std::vector<rt::Value> args) {
    // The browse itself is passed as the last argument; a slot that holds no block gives NIL.
    rt::Value b = at(block);
    if (!b.isBlock()) return {};
    args.push_back(self());
    return rt::evalBlock(b, std::move(args));
}

long Browse::skipSource(long n) {
    // A zero move never reaches the block (settleSource calls it with 0 directly); a result that
    // is not a number counts as no move.
    if (n == 0) return 0;
    rt::Value r = evalNav(M::skipBlock, {rt::Value(static_cast<double>(n))});
    return r.isNum() ? long(r.asInt()) : 0;
}

void Browse::markUnstable() {
    stable_ = false;
    // At most one Stabilize event is waiting at a time; handleEvent clears stabilizePosted_ when
    // it takes that event. Before the widget exists only stable_ is cleared.
    if (isCreated() && !stabilizePosted_) {
        stabilizePosted_ = true;
        postAppEvent(ev::BrowseNavigate, rt::Value(nav::Stabilize), rt::Value(0), self());
    }
}

void Browse::refreshAll() {
    // Only flags are set; the rows are read when forceStable runs, so several moves in one event
    // cost one read.
    refreshAll_ = true;
    markUnstable();
}

void Browse::refreshCurrent() {
    refreshCurrent_ = true;
    markUnstable();
}

void Browse::leaveRow() {
    if (!isCreated()) return;
    rt::Ref<rt::Object> hold(this);
    // leaving_ stops hiliteRow(false) from going out again when the column's hiliteRow leads back
    // here; rowLeft_ tells forceStable to send hiliteRow(true) for the new row.
    if (!leaving_) {
        if (Column* c = column(colPos_)) {
            leaving_ = true;
            rt::Value col = c->self();
            col.obj()->send("hiliteRow", {rt::Value(rowPos_), rt::Value(false), rt::Value(), rt::Value()});
            leaving_ = false;
            rowLeft_ = true;
        }
    }
    // A row marked to be read again is read while the data source still
    // stands on it: after the move the mark would fall on another row.
    if (refreshCurrent_ && !refreshAll_ && rowPos_ >= 1 && rowPos_ <= shownRows()) {
        refreshCurrent_ = false;
        Row& r = rows_[std::size_t(rowPos_ - 1)];
        Row before = r;
        readRow(r);
        // rowsGen_ goes up only when the re-read row differs from the one it replaces.
        if (!(r == before)) ++rowsGen_;
    }
}

void Browse::hiliteCurrent() {
    rowLeft_ = false;
    // Tells the cursor's column that its row is marked again.
    if (Column* c = column(colPos_)) {
        rt::Value col = c->self();
        col.obj()->send("hiliteRow", {rt::Value(rowPos_), rt::Value(true), rt::Value(), rt::Value()});
    }
}

void Browse::columnsResized(int oldHeight, int newHeight) {
    rt::Ref<rt::Object> hold(this);
    // The loop walks a copy, so a resize callback that adds or removes columns does not disturb
    // it; the reference keeps the browse alive through the callbacks.
    std::vector<rt::Value> cols = columns_;
    for (auto& cv : cols) {
        Column* c = columnOf(cv);
        int w = std::max(0, c->width());
        cv.obj()->send("resize", {pairValue(w, oldHeight), pairValue(w, newHeight)});
    }
}

// The source's physical position, as the phyPosBlock gives it; NIL when there is no such block.
rt::Value Browse::rowIdentity() { return evalNav(M::phyPosBlock); }

namespace {
bool sameIdentity(const rt::Value& a, const rt::Value& b) {
    // Values of different types never match, even where valueEqual alone would call them equal.
    return a.type() == b.type() && rt::valueEqual(a, b, true);
}
}  // namespace

int Browse::shownRowOf(const rt::Value& id) const {
    // Shown rows count from 1; a NIL identity, or one no shown row has, gives 0.
    if (id.isNil()) return 0;
    for (std::size_t i = 0; i < rowIds_.size() && i < rows_.size(); ++i)
        if (sameIdentity(rowIds_[i], id)) return int(i + 1);
    return 0;
}

int Browse::shownRowOfSource() { return shownRowOf(rowIdentity()); }

bool Browse::showsSource(int n) {
    // A row without an identity counts as showing the source, so a browse without phyPosBlock
    // never forces a re-read here.
    if (n < 1 || n > int(rowIds_.size()) || rowIds_[std::size_t(n - 1)].isNil()) return true;
    return sameIdentity(rowIds_[std::size_t(n - 1)], rowIdentity());
}

bool Browse::settleSource() {
    rt::Value before = rowIdentity();
    // A skip of 0 makes the source settle on a row it still has.
    evalNav(M::skipBlock, {rt::Value(0)});
    // Returns true only when the identity changed, that is when the row the source stood on has
    // gone; with no identity it cannot tell and gives false.
    if (before.isNil()) return false;
    rt::Value after = rowIdentity();
    return !(after.type() == before.type() && rt::valueEqual(after, before, true));
}

void Browse::skipRows(int n) {
    if (n == 0) return;
    leaveRow();
    // The cursor's row is gone from the source (its record deleted or
    // filtered away): the source now stands on the row that took its place.
    // The move counts from the row where that one is shown, leaving out the
    // gone row, and the rows are read again without it.
    if (settleSource()) {
        refreshAll_ = true;
        int gone = rowPos_, at = shownRowOfSource();
        if (at > 0) {
            // target is the row the move aimed at, counted with the gone row. With the cursor on
            // gone row 3, its successor shown at 4 and n = 2: target 5, n becomes 1, the cursor
            // moves to 3 (the successor's place once row 3 is dropped) and one skip lands on 4,
            // the old row 5.
            int target = gone + n;
            n = target - at;
            if (target < gone && gone < at) ++n;
            else if (at < gone && gone < target) --n;
            rowPos_ = at > gone ? at - 1 : at;
        } else if (n > 0) {
            // With the successor not shown, a move down by 1 stays on it: n drops to 0.
            --n;  // the row that took its place is the next one
        }
        // The result is clamped to the room for rows, and every row is read again.
        rowPos_ = std::clamp(rowPos_ + int(skipSource(n)), 1, rowCount());
        markUnstable();
        return;
    }
    long got = skipSource(n);
    // A skip that moves nothing (the source at its end) leaves the cursor and every flag as they
    // were.
    if (got == 0) return;
    int target = rowPos_ + int(got);
    // A target among the rows already read moves just the cursor, unless a full re-read is already
    // pending.
    if (target >= 1 && target <= shownRows() && !refreshAll_) {
        rowPos_ = target;
        // The row reached shows another record than the source now stands
        // on (another user deleted or moved records in between): the rows
        // are read again, so that the cursor's row shows its record.
        if (!showsSource(target)) refreshAll_ = true;
    } else {
        // Past the rows shown, the cursor stops at the edge of the room and the rows are read
        // again around it: on row 9 of 9, moving down keeps row 9 and reads the rows that now fit.
        rowPos_ = std::clamp(target, 1, rowCount());
        refreshAll_ = true;
    }
    markUnstable();
}

void Browse::pageDown() {
    leaveRow();
    int rows = rowCount();
    // A cursor above the last shown row first goes down to it; only a press there moves the source
    // a whole page.
    if (rowPos_ < shownRows()) {
        skipRows(shownRows() - rowPos_);
        return;
    }
    // The source moves by the room for rows while the cursor keeps its place on the screen.
    long got = skipSource(rows);
    if (got == 0) return;
    refreshAll_ = true;  // the cursor keeps its row, the rows above follow it
    markUnstable();
}

void Browse::pageUp() {
    leaveRow();
    // A cursor below row 1 first goes to row 1; only a press there moves the source a page back.
    if (rowPos_ > 1) {
        skipRows(1 - rowPos_);
        return;
    }
    long got = skipSource(-rowCount());
    if (got == 0) return;
    refreshAll_ = true;
    markUnstable();
}

void Browse::goTop() {
    leaveRow();
    evalNav(M::goTopBlock);
    // With the cursor on row 1, refill reads down from the first record.
    rowPos_ = 1;
    refreshAll();
}

void Browse::goBottom() {
    leaveRow();
    evalNav(M::goBottomBlock);
    // The cursor aims at the last row; refill lowers it when the source has fewer records above.
    rowPos_ = rowCount();
    refreshAll();
}

void Browse::goToPosition(double pos) {
    leaveRow();
    evalNav(M::goPosBlock, {rt::Value(pos)});
    rt::Value first = evalNav(M::firstPosBlock), last = evalNav(M::lastPosBlock);
    double lo = first.isNum() ? first.n() : 0, hi = last.isNum() ? last.n() : 100;
    // The thumb's place decides the cursor's row: at the end, the last row.
    int rows = rowCount();
    // The thumb's share of the range picks the row: lo 0, hi 100, pos 50 and 10 rows give 1 +
    // lround(4.5) = 6. A range with hi not above lo gives row 1.
    rowPos_ = hi > lo ? 1 + int(std::lround((pos - lo) / (hi - lo) * (rows - 1))) : 1;
    refreshAll();
}

void Browse::readRow(Row& r) {
    r.cells.clear();
    // Each row holds one cell per column, in column order.
    r.cells.reserve(columns_.size());
    for (auto& cv : columns_) {
        Column* c = columnOf(cv);
        // Hidden columns get an empty cell and their data-link block is not evaluated.
        if (c->width() == 0) r.cells.emplace_back();  // hidden
        else r.cells.push_back(c->readCell());
    }
}

void Browse::refill() {
    // The source first settles on a row it still has; refill reads around that row.
    settleSource();
    int want = rowCount();
    filledRoom_ = want;
    // r is the cursor's row; up is how many rows the source really went back toward the top of the
    // screen, fewer than r - 1 near the first record.
    int r = std::clamp(rowPos_, 1, want);
    long up = -skipSource(-(r - 1));
    auto readDown = [&] {
        rows_.clear();
        rowIds_.clear();
        Row row;
        readRow(row);
        rows_.push_back(std::move(row));
        rowIds_.push_back(rowIdentity());
        // Reading stops at the room or at the first skip that does not move exactly one row.
        while (int(rows_.size()) < want) {
            if (skipSource(1) != 1) break;
            Row next;
            readRow(next);
            rows_.push_back(std::move(next));
            rowIds_.push_back(rowIdentity());
        }
    };
    readDown();
    int n = int(rows_.size());
    // Only when the source went back the whole r - 1 rows could there be more records above; near
    // the top this step is skipped.
    if (n < want && up == r - 1) {
        // Fewer rows below the cursor than room: show more of what lies above.
        skipSource(-(n - 1));
        // From the first row read, the source tries to go back by the rows still missing; what it
        // manages is added above. For instance, cursor on 3, want 10, source on record 20 of 22:
        // up 2, rows 18 to 22 read, then 5 more above, so rows 13 to 22 and the cursor on row 8.
        long more = -skipSource(-(want - n));
        if (more > 0) {
            up += more;
            readDown();
            n = int(rows_.size());
        } else {
            // Nothing above: back to the last row read, so the final skip below counts from there.
            skipSource(n - 1);
        }
    }
    // The cursor goes where the source's record now stands; with 4 records, want 10 and the cursor
    // aimed at 10, up is 3 and the cursor lands on 4.
    rowPos_ = int(up) + 1;
    // The source goes back from the last row read to the cursor's record, so it stands where the
    // cursor is.
    skipSource(-(n - rowPos_));
}

bool Browse::forceStable() {
    // Nothing is read before the widget exists; the false result tells the caller so.
    if (!isCreated()) return false;
    // A row to read again that the source no longer has: all are read.
    if (refreshCurrent_ && !refreshAll_ && settleSource()) refreshAll_ = true;
    // The room for rows changed (the horizontal bar came or went as widths changed).
    if (!refreshAll_ && !rows_.empty() && rowCount() != filledRoom_) refreshAll_ = true;
    // An empty browse is always read completely.
    if (refreshAll_ || rows_.empty()) {
        refreshAll_ = false;
        refreshCurrent_ = false;
        // The old rows are kept for the comparison that decides whether rowsGen_ goes up.
        std::vector<Row> before = std::move(rows_);
        refill();
        if (rows_ != before) ++rowsGen_;
    } else if (refreshCurrent_) {
        refreshCurrent_ = false;
        // A cursor outside the rows read leaves nothing to read again.
        if (rowPos_ >= 1 && rowPos_ <= shownRows()) {
            Row& r = rows_[std::size_t(rowPos_ - 1)];
            Row before = r;
            readRow(r);
            if (!(r == before)) ++rowsGen_;
        }
    }
    stable_ = true;
    // After the read, the cursor's column is scrolled into view and both bars follow the new
    // state.
    ensureColumnVisible();
    updateScrollBar();
    // Painting is the dearest part of a stabilisation: only a change is drawn.
    if (d_->w && !(shownNow() == painted_)) d_->w->update();
    // The column left in leaveRow gets hiliteRow(true) for the cursor's new row, unless that
    // column's own hiliteRow call is still running.
    if (rowLeft_ && !leaving_) hiliteCurrent();
    return true;
}

void Browse::ensureColumnVisible() {
    if (colCount() == 0) return;
    // A frozen cursor column that the layout holds at the left edge never needs scrolling; one
    // whose frozen columns were dropped for lack of room is handled below like any other.
    if (std::find(leftFrozen_.begin(), leftFrozen_.end(), colPos_) != leftFrozen_.end())
        for (auto& s : layout().shown)
            if (s.col == colPos_ && s.frozen) return;  // held at the left edge
    int before = firstScroll_;
    // A cursor left of the scrolled columns makes its column the first scrolling one.
    if (colPos_ < firstScroll_) {
        firstScroll_ = colPos_;
    } else {
        // Scroll right until the cursor's column fits (or stands first).
        for (int guard = 0; guard < colCount(); ++guard) {
            // Each step moves the first scrolling column one to the right and lays out again,
            // until the cursor's column fits whole or is the first; the guard caps the steps at
            // the column count.
            Layout L = layout();
            bool fits = false;
            for (auto& s : L.shown)
                if (s.col == colPos_ && s.x + s.w <= 1 + L.contentW) fits = true;
            if (fits || firstScroll_ >= colPos_) break;
            ++firstScroll_;
        }
    }
    // Repaints only when the first scrolling column actually changed.
    if (firstScroll_ != before) columnsChanged();
}

void Browse::updateScrollBar() {
    auto* w = static_cast<BrowseWidget*>(d_->w.data());
    if (!w) return;
    // The vertical bar shows the source's position between its first and last positions; missing
    // blocks give 0, 100 and no value.
    rt::Value first = evalNav(M::firstPosBlock), last = evalNav(M::lastPosBlock), pos = evalNav(M::posBlock);
    // With its signals blocked, setting range and value cannot feed events back to the browse.
    QSignalBlocker block(w->vbar);
    int lo = first.isNum() ? int(first.asInt()) : 0, hi = last.isNum() ? int(last.asInt()) : 100;
    w->vbar->setRange(lo, std::max(lo, hi));
    // A page is a tenth of the range, at least 1: positions 0 to 100 give 10.
    w->vbar->setPageStep(std::max(1, (hi - lo) / 10));
    if (pos.isNum()) w->vbar->setValue(int(std::lround(pos.n())));
    Layout L = layout();
    w->placeBars(L);
    // While the columns all fit there is no horizontal bar to set.
    if (L.gridH == L.height) return;
    QSignalBlocker hblock(w->hbar);
    int free = 0;
    for (auto& s : L.shown) free += s.frozen ? 0 : 1;
    // The horizontal bar runs over the first scrolling columns; a page is the number of free
    // columns shown less one, at least 1.
    w->hbar->setRange(1, std::max(firstScroll_, lastFirstScroll(L)));
    w->hbar->setPageStep(std::max(1, free - 1));
    w->hbar->setValue(firstScroll_);
}

void Browse::setLeftFrozen(const std::vector<int>& cols) {
    leftFrozen_.clear();
    // Positions below 1 and repeats are dropped, order is kept; numbers past the column count stay
    // in the list and layout skips them.
    for (int c : cols)
        if (c >= 1 && std::find(leftFrozen_.begin(), leftFrozen_.end(), c) == leftFrozen_.end()) leftFrozen_.push_back(c);
    ensureColumnVisible();
    columnsChanged();
}

std::string Browse::shownCell(int row, int col) const {
    // Reads the text of the rows read at the last stabilisation; outside them, or past a row's
    // cells, it gives "".
    if (row < 1 || row > shownRows() || col < 1 || col > colCount()) return {};
    const Row& r = rows_[std::size_t(row - 1)];
    return std::size_t(col - 1) < r.cells.size() ? r.cells[std::size_t(col - 1)].text : std::string();
}

void Browse::navigate(int code, long dist) {
    // dist is used only by SkipRows, GoToRow, SkipCols and ScrollCols; unknown codes do nothing.
    switch (code) {
    case nav::NextLine: down(); break;
    case nav::PrevLine: up(); break;
    case nav::NextPage: pageDown(); break;
    case nav::PrevPage: pageUp(); break;
    case nav::GoTop: goTop(); break;
    case nav::GoBottom: goBottom(); break;
    case nav::SkipRows: skipRows(int(dist)); break;
    case nav::NextCol: right(); break;
    case nav::PrevCol: left(); break;
    case nav::FirstCol: firstCol(); break;
    case nav::LastCol: lastCol(); break;
    case nav::GoToRow: setRowPos(int(dist)); break;
    case nav::SkipCols: moveCols(int(dist)); break;
    case nav::ScrollCols: scrollCols(int(dist)); break;
    default: break;
    }
}

void Browse::keyAction(int key) {
    // Enter runs itemSelected directly without moving; any key not listed does nothing.
    switch (key) {
    case key::Down: navigate(nav::NextLine, 0); break;
    case key::Up: navigate(nav::PrevLine, 0); break;
    case key::PgDn: navigate(nav::NextPage, 0); break;
    case key::PgUp: navigate(nav::PrevPage, 0); break;
    case key::Ctrl + key::Home:
    case key::CtrlPgUp: navigate(nav::GoTop, 0); break;
    case key::Ctrl + key::End:
    case key::Ctrl + key::PgDn: navigate(nav::GoBottom, 0); break;
    case key::Home: navigate(nav::FirstCol, 0); break;
    case key::End: navigate(nav::LastCol, 0); break;
    case key::Left: navigate(nav::PrevCol, 0); break;
    case key::Right: navigate(nav::NextCol, 0); break;
    case key::Enter: runCallback(M::itemSelected); return;
    default: return;
    }
}

namespace {
// Which part of the browse a point (Qt coordinates) lies in.
struct Hit {
    // kind is looked at only when inside is true; a point outside every area keeps the default and
    // is ignored.
    CellGroup::Kind kind = CellGroup::Heading;
    int col = 0;       // 0: no column
    int row = 0;       // data rows, from 1
    int xInCol = 0;
    bool inside = false;
};
}  // namespace

void Browse::mouseAction(int nEvent, const rt::Value& mp1, const rt::Value& mp2) {
    QWidget* w = d_->w;
    if (!w) return;
    int mx, my;
    if (!readPair(mp1, mx, my)) return;
    // Runtime positions count y up from the widget's lower edge: in a widget 200 high, y 0 is Qt y
    // 199.
    int qy = w->height() - 1 - my;
    Layout L = layout();

    // While a heading edge is dragged, motion and the left release take the drag's start width
    // plus the distance moved, never below 4; the release ends the drag, reads the rows again and
    // sends the column resize with its old and new width.
    if (dragCol_ && (nEvent == ev::Motion || nEvent == ev::LbUp)) {
        column(dragCol_)->setWidth(std::max(4, dragStartW_ + mx - dragStartX_));
        if (nEvent == ev::LbUp) {
            int col = dragCol_;
            dragCol_ = 0;
            refreshAll();
            int h = currentSize().h;
            rt::Value c = getColumn(col);
            c.obj()->send("resize", {pairValue(dragStartW_, h), pairValue(std::max(0, column(col)->width()), h)});
        }
        return;
    }
    if (nEvent == ev::Wheel) {
        int dy, rot;
        // mp2 is {dy, rotation}; 120 units of rotation count as one notch, and each notch moves
        // three rows, up for a positive rotation: 240 gives skipRows(-6).
        int notches = readPair(mp2, dy, rot) ? rot / 120 : 0;
        if (notches) skipRows(-3 * notches);
        return;
    }

    Hit h;
    for (auto& s : L.shown)
        if (mx >= s.x && mx < s.x + s.w) {
            h.col = s.col;
            h.xInCol = mx - s.x;
        }
    // Heading, footing and the data rows are checked in turn; the border, the bars and the empty
    // space under the last row are outside, and events there do nothing.
    if (qy >= 1 && qy < 1 + L.headH) h.kind = CellGroup::Heading, h.inside = true;
    else if (qy >= L.gridH - 1 - L.footH && qy < L.gridH - 1) h.kind = CellGroup::Footing, h.inside = true;
    else if (qy >= L.dataTop && qy < L.dataTop + L.rows * L.rowH) {
        h.kind = CellGroup::Data;
        h.row = (qy - L.dataTop) / L.rowH + 1;
        h.inside = true;
    }
    if (!h.inside) return;

    // Column widths are dragged at a heading's right edge.
    if (nEvent == ev::LbDown && h.kind == CellGroup::Heading) {
        for (auto& s : L.shown)
            if (s.w > 0 && std::abs(mx - (s.x + s.w)) <= 3) {
                dragCol_ = s.col;
                dragStartX_ = mx;
                dragStartW_ = s.w;
                return;
            }
    }

    // A right press on a heading also sends headerRbDown with the point and NIL.
    if (h.kind == CellGroup::Heading && nEvent == ev::RbDown) send("headerRbDown", {mp1, rt::Value()});

    // The group's block for this event gets the point in the group, NIL and the group; no hit
    // column, or no block, calls nothing.
    auto groupCallback = [&] {
        if (!h.col || h.col > colCount()) return;
        CellGroup* g = column(h.col)->group(h.kind);
        // A cell group has callbacks for the buttons only: the pointer
        // passing over it calls nothing.
        if (const char* cb = callbackName(nEvent); cb && g->hasMember(cb)) {
            rt::Value b = g->get(cb);
            // Positions inside the cell group, y up from its lower edge.
            int gy = h.kind == CellGroup::Footing ? (L.gridH - 1 - qy)
                     : h.kind == CellGroup::Data ? (L.dataTop + L.rows * L.rowH - 1 - qy)
                                                 : (L.dataTop - 1 - qy);
            // The y is counted up from the group's lower edge: with dataTop 21 and 9 rows of 18
            // the data area's lowest Qt y is 182, so qy 30 gives 152.
            if (b.isBlock()) rt::evalBlock(b, {pairValue(h.xInCol, gy), rt::Value(), rt::Value(rt::Ref<rt::Object>(g))});
        }
    };
    // A left press belongs to the cell before the cursor moves: a cell
    // editor open on the cursor's row stores into that row first.
    if (nEvent == ev::LbDown) {
        groupCallback();
        // The callback may have destroyed the browse; then nothing more is done.
        if (!isCreated()) return;
    }
    bool gone = false;
    // A press on a shown data row moves the cursor there and then to the column, and stabilises so
    // callbacks see the new row.
    if (h.kind == CellGroup::Data && h.col && (nEvent == ev::LbDown || nEvent == ev::RbDown)) {
        if (h.row <= shownRows()) {
            const rt::Value before = rowIdentity();
            const rt::Value clicked = h.row <= int(rowIds_.size()) ? rowIds_[std::size_t(h.row - 1)] : rt::Value();
            skipRows(h.row - rowPos_);
            // The rows shown were read before another user changed the
            // table: the move counted rows that are no longer there. With
            // the rows read again the click goes to its record where that
            // shows now; a record no longer shown leaves the cursor on its
            // own, and the user is told.
            if (!clicked.isNil() && !sameIdentity(rowIdentity(), clicked)) {
                refreshAll_ = true;
                send("forceStable");
                int at = shownRowOf(clicked);
                if (at == 0) {
                    gone = true;
                    at = shownRowOf(before);
                }
                // When the clicked record is gone, the cursor goes back to the record it stood on
                // before, if that is still shown.
                if (at > 0) skipRows(at - rowPos_);
            }
            setColPos(h.col);
            send("forceStable");
        }
    }
    // Each press records whether its record was gone, so the release and click that follow are
    // dropped in the data area.
    if (nEvent == ev::LbDown || nEvent == ev::RbDown) pressedRowGone_ = gone;
    if (gone) {
        clickedRowGone();
        return;
    }
    if (pressedRowGone_ && h.kind == CellGroup::Data) return;
    // The left press ran its group callback before the move; every other event runs it now, after
    // the cursor is placed.
    if (nEvent != ev::LbDown) groupCallback();
    // A double click on a shown data row selects it.
    if (h.kind == CellGroup::Data && nEvent == ev::LbDblClick && h.row <= shownRows()) runCallback(M::itemSelected);
}

rt::Value Browse::handleEvent(int nEvent, const rt::Value& mp1, const rt::Value& mp2) {
    // The reference keeps the browse alive through callbacks that may drop it.
    rt::Ref<rt::Object> hold(this);
    switch (nEvent) {
    case ev::BrowseNavigate: {
        int code = int(mp1.asInt());
        if (code == nav::Stabilize) {
            // The flag is cleared first, so changes made while stabilising can post a new
            // Stabilize; a browse already stable is not read again.
            stabilizePosted_ = false;
            if (!stable_ && isCreated()) send("forceStable");
            return self();
        }
        int row = rowPos_, col = colPos_;
        navigate(code, long(mp2.asInt()));
        if (isCreated()) send("forceStable");
        // Any other navigation code, such as ScrollCols from the horizontal bar, moves and
        // stabilises, and itemMarked gets {row, column} when the cursor moved.
        if (row != rowPos_ || col != colPos_) runCallback(M::itemMarked, pairValue(rowPos_, colPos_));
        return self();
    }
    case ev::Keyboard:
    case ev::LbDown:
    case ev::LbUp:
    case ev::LbClick:
    case ev::LbDblClick:
    case ev::RbDown:
    case ev::RbUp:
    case ev::RbClick:
    case ev::RbDblClick:
    case ev::MbDown:
    case ev::MbUp:
    case ev::MbClick:
    case ev::MbDblClick:
    case ev::Motion:
    case ev::Wheel:
    case ev::Scroll: {
        // The event's callback method, when the class has one, runs first with mp1 and mp2; if it
        // destroyed the browse nothing more happens.
        if (const char* cb = callbackName(nEvent))
            if (hasMethod(cb)) send(cb, {mp1, mp2});
        if (!isCreated()) return self();
        int row = rowPos_, col = colPos_;
        // Keys and scrolling always stabilise; of the mouse events only wheel and presses do, so
        // motion and releases read no rows.
        bool moved = true;
        if (nEvent == ev::Keyboard) {
            keyAction(int(mp1.asInt()));
        } else if (nEvent == ev::Scroll) {
            rt::Array* a = mp1.arr();
            // mp1 is {position, command}; a missing command counts as 0, which matches none of the
            // cases.
            int cmd = a && a->size() > 1 ? int((*a)[1].asInt()) : 0;
            switch (cmd) {
            case scroll::PrevPos: up(); break;
            case scroll::NextPos: down(); break;
            case scroll::PrevPage: pageUp(); break;
            case scroll::NextPage: pageDown(); break;
            case scroll::EndTrack: goToPosition(a ? (*a)[0].n() : 0); break;
            default: break;
            }
        } else {
            moved = nEvent == ev::Wheel || nEvent == ev::LbDown || nEvent == ev::RbDown;
            // A left or right press gives the browse the input focus before it is handled.
            if (nEvent == ev::LbDown || nEvent == ev::RbDown) setInputFocus();
            mouseAction(nEvent, mp1, mp2);
        }
        if (moved && !stable_) send("forceStable");
        if (row != rowPos_ || col != colPos_) runCallback(M::itemMarked, pairValue(rowPos_, colPos_));
        return self();
    }
    // Other events go to the general part handling.
    default: return Part::handleEvent(nEvent, mp1, mp2);
    }
}

// ---- painting ----------------------------------------------------------------

// What the parts of one paint share: the painter, the colours and fonts
// the browse starts from, the cursor's look, the font texts are laid out in.
struct BrowseWidget::Painting {
    BrowseWidget& w;
    QPainter& p;
    QPalette pal;
    QFont base;
    int cpBase;
    // The cursor mode for this paint, Cell when the browse gives none.
    int curMode;
    // Whether the widget had the focus when the paint began; only then is the cell cursor's dotted
    // frame drawn.
    bool focus;
    // The key of the painter's current font, used to look up laid-out texts.
    std::string fontKey;

    // The font's key is made once per area and column, not once per cell.
    void useFont(const QFont& f) {
        p.setFont(f);
        fontKey = f.key().toStdString();
    }
    // A text 3 pixels in from the cell's sides, centred in its height,
    // clipped to that room only when it does not fit.
    void drawText(const QRect& r, std::string_view t8, int cp, int align) {
        if (t8.empty()) return;
        const QStaticText& st = w.textFor(p.font(), fontKey, cp, t8);
        QRect in = r.adjusted(3, 0, -3, 0);
        QSizeF sz = st.size();
        // In a cell 100 wide the room is 94 from x + 3; a text 40 wide aligned right starts at x +
        // 57, centred at x + 30.
        qreal x = align == pp::AlignRight    ? in.left() + in.width() - sz.width()
                  : align == pp::AlignCenter ? in.left() + (in.width() - sz.width()) / 2
                                             : in.left();
        // Centred in the height, rounded down to a whole pixel.
        qreal y = in.top() + std::floor((in.height() - sz.height()) / 2);
        bool clip = sz.width() > in.width() || sz.height() > in.height();
        if (clip) {
            p.save();
            p.setClipRect(in, Qt::IntersectClip);
        }
        // x is rounded so the text starts on a whole pixel.
        p.drawStaticText(QPointF(std::round(x), y), st);
        if (clip) p.restore();
    }
    void frame(const QRect& r, const rt::Value& layoutV, const QColor& line) {
        // A non-number gives a default with the raised bit set; 0 draws no frame at all.
        int fl = layoutV.isNum() ? int(layoutV.asInt()) : (pp::FrameRaised + 2);
        if (fl == 0) return;
        // Raised: light top and left edges, dark bottom and right; any other non-zero value draws
        // a plain rectangle in the given line colour.
        if (fl & pp::FrameRaised) {
            p.setPen(pal.color(QPalette::Light));
            p.drawLine(r.topLeft(), r.topRight());
            p.drawLine(r.topLeft(), r.bottomLeft());
            p.setPen(pal.color(QPalette::Dark));
            p.drawLine(r.bottomLeft(), r.bottomRight());
            p.drawLine(r.topRight(), r.bottomRight());
        } else {
            p.setPen(line);
            p.drawRect(r.adjusted(0, 0, -1, -1));
        }
    }
};

void BrowseWidget::paintContent(QPainter& p) {
    Browse* b = browse;
    // A widget not bound to this browse paints as a plain canvas.
    if (!b || partOfWidget(this) != b) {
        Canvas::paintContent(p);
        return;
    }
    // The shown state is recorded here, so forceStable repaints only when that state changes.
    b->painted_ = b->shownNow();
    Browse::Layout L = b->layout();
    const rt::Value& mode = b->at(Browse::M::cursorMode);
    int curMode = int(mode.isNum() ? mode.asInt() : cursor::Cell);
    // The palette, font and code page are taken once and shared by every area painted.
    Painting pt{*this, p, palette(), font(), b->codePage(), curMode, hasFocus(), {}};
    const QPalette& pal = pt.pal;
    p.fillRect(rect(), pal.color(QPalette::Base));

    // Columns are clipped at the right edge of the room, so a partly shown last column does not
    // run under the vertical bar: starting at 250 with width 60 and the edge at 281, only 31
    // pixels are drawn.
    int clipRight = 1 + L.contentW;
    for (auto& s : L.shown) {
        if (s.w <= 0) continue;
        Column* c = b->column(s.col);
        int x = s.x, wdt = std::min(s.w, clipRight - s.x);
        if (wdt <= 0) continue;
        p.save();
        p.setClipRect(QRect(x, 0, wdt, height()));
        // Heading and footing are painted only when their height is above 0.
        if (L.headH > 0) paintHeading(pt, L, c, x, s.w);
        paintRows(pt, L, c, s.col, x, s.w);
        if (L.footH > 0) paintFooting(pt, L, c, x, s.w);
        p.restore();
    }
    // The frozen columns end at a double line.
    if (L.frozenRight > 1) {
        p.setPen(pal.color(QPalette::Dark));
        p.drawLine(L.frozenRight - 1, 1, L.frozenRight - 1, L.gridH - 2);
        p.drawLine(L.frozenRight - 2, 1, L.frozenRight - 2, L.gridH - 2);
    }
    // A frame in the palette's mid colour closes the whole widget.
    p.setPen(pal.color(QPalette::Mid));
    p.drawRect(rect().adjusted(0, 0, -1, -1));
}

void BrowseWidget::paintHeading(Painting& pt, const Browse::Layout& L, Column* c, int x, int w) {
    QPainter& p = pt.p;
    const QPalette& pal = pt.pal;
    QRect hr(x, 1, w, L.headH);
    CellGroup* g = c->group(CellGroup::Heading);
    // The group's own colour wins, then the column's or the browse's heading colour, then the
    // palette's button colour.
    p.fillRect(hr, colorOr(g->bg, colorOr(c->presParam(pp::HaBg), pal.color(QPalette::Button))));
    pt.frame(hr, c->presParam(pp::HaFrame), pal.color(QPalette::Mid));
    QFont f = fontByName(c->presParam(pp::HaFont), pt.base);
    int cp = codePageByName(c->presParam(pp::HaFont), pt.cpBase);
    pt.useFont(f);
    p.setPen(colorOr(g->fg, colorOr(c->presParam(pp::HaFg), pal.color(QPalette::ButtonText))));
    int rows = std::max(1, g->maxRow());
    // The heading's height is shared evenly among its lines: 40 pixels and 2 lines give 20 each;
    // cells that are not strings are skipped.
    int rh = L.headH / rows;
    rt::Value al = c->presParam(pp::HaAlign);
    // The group's alignment wins, then the column's heading alignment, then left.
    int align = g->align >= 0 ? g->align : al.isNum() ? int(al.asInt()) : pp::AlignLeft;
    for (int r = 1; r <= rows; ++r) {
        rt::Value v = g->cell(r);
        if (!v.isStr()) continue;
        pt.drawText(QRect(x, 1 + (r - 1) * rh, w, rh), v.sv(), cp, align);
    }
    // A negative pointer draws no mark in the heading.
    if (g->pointer < 0) return;
    // 16 by 16, 18 left of the right edge and 3 up from the lower edge.
    QRect pr(x + w - 18, 1 + L.headH - 3 - 16, 16, 16);
    // A positive pointer draws the image at its resource path; 0, or an image that does not load,
    // draws a filled triangle in the text colour instead.
    std::string path = g->pointer > 0 ? resourcePath(g->pointer) : std::string();
    QImage img = path.empty() ? QImage() : QImage(QString::fromStdString(path));
    if (!img.isNull()) {
        p.drawImage(pr, img);
    } else {
        QPolygon tri;
        tri << QPoint(pr.left() + 4, pr.top() + 6) << QPoint(pr.right() - 4, pr.top() + 6)
            << QPoint(pr.center().x(), pr.bottom() - 5);
        p.setBrush(p.pen().color());
        p.drawPolygon(tri);
        p.setBrush(Qt::NoBrush);
    }
}

// Texts come from the rows read at the last stabilisation; no block is evaluated while painting.
void BrowseWidget::paintRows(Painting& pt, const Browse::Layout& L, Column* c, int col, int x, int w) {
    Browse* b = browse;
    QPainter& p = pt.p;
    const QPalette& pal = pt.pal;
    QFont f = fontByName(c->presParam(pp::DaFont), pt.base);
    int cp = codePageByName(c->presParam(pp::DaFont), pt.cpBase);
    pt.useFont(f);
    QColor fg = colorOr(c->presParam(pp::DaFg), pal.color(QPalette::Text));
    QColor bg = colorOr(c->presParam(pp::DaBg), pal.color(QPalette::Base));
    QColor hfg = colorOr(c->presParam(pp::DaHiliteFg), pal.color(QPalette::HighlightedText));
    QColor hbg = colorOr(c->presParam(pp::DaHiliteBg), pal.color(QPalette::Highlight));
    QColor sep = colorOr(c->presParam(pp::DaSeparatorColor), pal.color(QPalette::Mid));
    rt::Value al = c->presParam(pp::DaAlign);
    rt::Value colSep = c->presParam(pp::DaColSeparator), rowSep = c->presParam(pp::DaRowSeparator);
    QRect dataR(x, L.dataTop, w, L.rows * L.rowH);
    // The whole browse has the base colour already: only another one is filled in.
    if (bg != pal.color(QPalette::Base)) p.fillRect(dataR, bg);
    for (int r = 1; r <= b->shownRows(); ++r) {
        QRect cr(x, L.dataTop + (r - 1) * L.rowH, w, L.rowH);
        const auto& rowCells = b->rows_[std::size_t(r - 1)].cells;
        // A row read with fewer cells gives an empty cell for this column.
        Column::CellText ct = std::size_t(col - 1) < rowCells.size() ? rowCells[std::size_t(col - 1)]
                                                                      : Column::CellText();
        // The cursor is drawn on the cursor's row unless the mode is None: across the whole row in
        // Row mode, else only in the cursor's column.
        bool hilite = r == b->rowPos() && pt.curMode != cursor::None &&
                      (pt.curMode == cursor::Row || col == b->colPos());
        // The cursor's colours win over the colour block's, which win over the column's data
        // colours.
        QColor cellBg = colorOr(ct.bg, bg), cellFg = colorOr(ct.fg, fg);
        if (hilite) {
            cellBg = hbg;
            cellFg = hfg;
        }
        // Only a colour other than the column's background needs filling; that one was filled
        // above when it differed from the base.
        if (cellBg != bg) p.fillRect(cr, cellBg);
        // The dotted frame marks the cell cursor only while the browse has the focus.
        if (hilite && pt.focus && pt.curMode == cursor::Cell) {
            p.setPen(QPen(cellFg, 1, Qt::DotLine));
            p.drawRect(cr.adjusted(0, 0, -1, -1));
        }
        p.setPen(cellFg);
        // The data alignment parameter wins; without it numbers stand right and everything else
        // left.
        int align = al.isNum() ? int(al.asInt()) : (ct.number ? pp::AlignRight : pp::AlignLeft);
        pt.drawText(cr, ct.text, cp, align);
        // Row and column separators are drawn unless their parameter is the number 0.
        if (!rowSep.isNum() || rowSep.asInt() != 0) {
            p.setPen(sep);
            p.drawLine(cr.bottomLeft(), cr.bottomRight());
        }
    }
    if (!colSep.isNum() || colSep.asInt() != 0) {
        p.setPen(sep);
        p.drawLine(x + w - 1, L.dataTop, x + w - 1, L.dataTop + L.rows * L.rowH - 1);
    }
}

void BrowseWidget::paintFooting(Painting& pt, const Browse::Layout& L, Column* c, int x, int w) {
    QPainter& p = pt.p;
    const QPalette& pal = pt.pal;
    QRect fr(x, L.gridH - 1 - L.footH, w, L.footH);
    CellGroup* g = c->group(CellGroup::Footing);
    // Colours follow the heading's order: group, then column or browse footing colour, then the
    // palette's button colours.
    p.fillRect(fr, colorOr(g->bg, colorOr(c->presParam(pp::FaBg), pal.color(QPalette::Button))));
    pt.frame(fr, c->presParam(pp::FaFrame), pal.color(QPalette::Mid));
    QFont ff = fontByName(c->presParam(pp::FaFont), pt.base);
    int fcp = codePageByName(c->presParam(pp::FaFont), pt.cpBase);
    pt.useFont(ff);
    p.setPen(colorOr(g->fg, colorOr(c->presParam(pp::FaFg), pal.color(QPalette::ButtonText))));
    rt::Value fal = c->presParam(pp::FaAlign);
    int align = g->align >= 0 ? g->align : fal.isNum() ? int(fal.asInt()) : pp::AlignLeft;
    rt::Value v = g->cell(1);
    // A footing shows only its first cell, and only when the area is at least 6 pixels high.
    if (v.isStr() && L.footH >= 6) pt.drawText(fr, v.sv(), fcp, align);
}

// ---- registration ---------------------------------------------------------------

namespace {


// Only numeric elements are taken; a value that is not an array gives an empty list.
std::vector<int> positionsOf(const rt::Value& v) {
    std::vector<int> out;
    if (rt::Array* a = v.arr())
        for (auto& x : a->items)
            if (x.isNum()) out.push_back(int(x.asInt()));
    return out;
}

rt::Value positionsValue(const std::vector<int>& v) {
    std::vector<rt::Value> out;
    for (int i : v) out.emplace_back(i);
    return rt::makeArray(std::move(out));
}

}  // namespace

rt::ClassDesc* Browse::classDesc() {
    static rt::ClassDesc* cls = [] {
        // XbpBrowse derives from the general part class and adds the browse's own slots.
        auto* c = defineNativePartClass<Browse>("XbpBrowse", Part::classDesc());
        rt::addMemberSlots<M>(c);
        // One callback method for each slot from itemMarked to the end of the slot list.
        for (int cb = M::itemMarked; cb < M::Count; ++cb) addCallbackMethod<M>(c, M::Slot(cb));
        // Each name is both an accessor and a method without arguments, giving the same value.
        auto num = [c](const char* name, auto get) {
            c->addAccessor(name, [get](rt::Object& o) { return rt::Value(get(rt::native<Browse>(o, "browse part"))); });
            c->addMethod(name, [get](rt::Object& o, rt::Args&) { return rt::Value(get(rt::native<Browse>(o, "browse part"))); });
        };
        num("colCount", [](Browse& b) { return b.colCount(); });
        num("rowCount", [](Browse& b) { return b.rowCount(); });
        c->addAccessor(
            "colPos", [](rt::Object& o) { return rt::Value(rt::native<Browse>(o, "browse part").colPos()); },
            [](rt::Object& o, const rt::Value& v) { rt::native<Browse>(o, "browse part").setColPos(int(v.asInt())); });
        c->addAccessor(
            "rowPos", [](rt::Object& o) { return rt::Value(rt::native<Browse>(o, "browse part").rowPos()); },
            [](rt::Object& o, const rt::Value& v) { rt::native<Browse>(o, "browse part").setRowPos(int(v.asInt())); });
        c->addMethod("getColumn", [](rt::Object& o, rt::Args& a) { return rt::native<Browse>(o, "browse part").getColumn(int(a[0].asInt())); });
        c->addMethod("addColumn", [](rt::Object& o, rt::Args& a) {
            // A block instead of a column makes a plain column with the browse as parent and the
            // block as its data link, and returns that new column.
            if (a[0].isBlock()) {
                // addColumn(bData): a plain column over the block.
                rt::Value col = rt::newObject(Column::classDesc(), {o.self()});
                col.obj()->at(Column::M::dataLink) = a[0];
                rt::native<Browse>(o, "browse part").addColumn(col);
                return col;
            }
            rt::native<Browse>(o, "browse part").addColumn(a[0]);
            return a[0];
        });
        c->addMethod("insColumn", [](rt::Object& o, rt::Args& a) {
            rt::native<Browse>(o, "browse part").insColumn(int(a[0].asInt()), a[1]);
            return a[1];
        });
        c->addMethod("delColumn", [](rt::Object& o, rt::Args& a) { return rt::native<Browse>(o, "browse part").delColumn(int(a[0].asInt())); });
        // Each listed action becomes a method that returns the browse itself.
        auto act = [c](const char* name, void (*f)(Browse&)) {
            c->addMethod(name, [f](rt::Object& o, rt::Args&) {
                f(rt::native<Browse>(o, "browse part"));
                return o.self();
            });
        };
        act("up", [](Browse& b) { b.up(); });
        act("down", [](Browse& b) { b.down(); });
        act("pageUp", [](Browse& b) { b.pageUp(); });
        act("pageDown", [](Browse& b) { b.pageDown(); });
        act("goTop", [](Browse& b) { b.goTop(); });
        act("goBottom", [](Browse& b) { b.goBottom(); });
        act("left", [](Browse& b) { b.left(); });
        act("right", [](Browse& b) { b.right(); });
        // The pan methods do the same as left, right, firstCol and lastCol.
        act("panLeft", [](Browse& b) { b.left(); });
        act("panRight", [](Browse& b) { b.right(); });
        act("firstCol", [](Browse& b) { b.firstCol(); });
        act("lastCol", [](Browse& b) { b.lastCol(); });
        act("panHome", [](Browse& b) { b.firstCol(); });
        act("panEnd", [](Browse& b) { b.lastCol(); });
        act("refreshAll", [](Browse& b) { b.refreshAll(); });
        act("refreshCurrent", [](Browse& b) { b.refreshCurrent(); });
        act("invalidateRect", [](Browse& b) { b.invalidate(); });
        // forceStable and stabilize both run the same stabilisation and give false before the
        // widget exists.
        c->addMethod("forceStable", [](rt::Object& o, rt::Args&) { return rt::Value(rt::native<Browse>(o, "browse part").forceStable()); });
        c->addMethod("stabilize", [](rt::Object& o, rt::Args&) { return rt::Value(rt::native<Browse>(o, "browse part").forceStable()); });
        c->addMethod("setLeftFrozen", [](rt::Object& o, rt::Args& a) {
            // Returns the frozen columns as they were; called without arguments it only reads
            // them.
            rt::Value prev = positionsValue(rt::native<Browse>(o, "browse part").leftFrozen());
            if (a.count() > 0) rt::native<Browse>(o, "browse part").setLeftFrozen(positionsOf(a[0]));
            return prev;
        });
        c->addMethod("setRightFrozen", [](rt::Object&, rt::Args&) { return rt::makeArray(); });
        return c;
    }();
    return cls;
}

namespace {
struct Registrar {
    // Defines the three classes during static initialisation, so programs find them by name before
    // first use.
    Registrar() {
        CellGroup::classDesc();
        Column::classDesc();
        Browse::classDesc();
    }
} g_registrar;
}  // namespace

}  // namespace rt::ui
