#pragma once
// The browse (class "XbpBrowse") and its columns (class "XbpColumn"): a grid
// the runtime paints itself over any data source. The browse never moves a
// record pointer on its own: it asks for rows through its navigation blocks
// (skipBlock, goTopBlock, goBottomBlock, phyPosBlock, posBlock,
// firstPosBlock, lastPosBlock, goPosBlock) and reads each shown cell through
// its column's dataLink. It keeps only the rows it shows, so a browse over a
// table of millions of records costs what one screen costs.
//
// A column has three cell groups (class "XbpCellGroup"): heading, dataArea
// and footing. Their geometry follows from the browse's layout; their
// callbacks (lbDblClick, rbDown, rbUp, ...) run when the mouse acts on that
// part of the column. Texts are 8-bit, shown in the code page of the font.
//
// Stabilisation: navigation marks the browse unstable; forceStable() reads
// the rows again and puts the data source back on the cursor's row. Events
// handled by the browse stabilise it at once; changes made by code are
// stabilised when control returns to the event loop.

#include <string>
#include <vector>

#include "runtime/core/object.h"
#include "runtime/ui/part.h"

namespace rt::ui {

// The browse's navigation event: mp1 the navigation code, mp2 a distance.
namespace ev {
constexpr int BrowseNavigate = Base + 405;  // 1048981
}

namespace nav {
constexpr int Stabilize = 0;   // posted by the browse itself
constexpr int NextLine = 1, PrevLine = 2, NextPage = 3, PrevPage = 4, GoTop = 5, GoBottom = 6;
constexpr int SkipRows = 7;    // mp2 rows, signed
constexpr int NextCol = 8, PrevCol = 9, FirstCol = 10, LastCol = 11;
constexpr int GoToRow = 12;    // mp2: row on screen, from 1
constexpr int SkipCols = 13;   // mp2 columns, signed
constexpr int ScrollCols = 14; // mp2: the column to show first at the left of the scrolling part
}  // namespace nav

// Cursor modes.
namespace cursor {
constexpr int None = 0, Cell = 1, Row = 3;
}

// Presentation parameters of columns (the browse's own set gives defaults
// to every column). Data area 101-116, heading 117-123, footing 124-130.
namespace pp {
constexpr int DaFg = 101, DaBg = 102, DaHiliteFg = 103, DaHiliteBg = 104, DaFont = 105, DaRowHeight = 106,
              DaAlign = 110, DaColSeparator = 113, DaRowSeparator = 114, DaCellFrame = 115, DaSeparatorColor = 116;
constexpr int HaFg = 117, HaBg = 118, HaFont = 119, HaFrame = 120, HaAlign = 121, HaHeight = 122, HaCaption = 123;
constexpr int FaFg = 124, FaBg = 125, FaFont = 126, FaFrame = 127, FaAlign = 128, FaHeight = 129, FaCaption = 130;
// Alignment values; frame layouts: 0 none, any other a line, 16 added raised.
constexpr int AlignLeft = 0, AlignCenter = 1, AlignRight = 2;
constexpr int FrameRaised = 16;
// A cell group's own parameters (setPresParam on heading/dataArea/footing).
constexpr int GroupFg = 2, GroupBg = 4, GroupAlign = 104;
}  // namespace pp

class Browse;
class Column;

// Heading, data area or footing of a column.
class CellGroup : public rt::Object {
public:
    explicit CellGroup(rt::ClassDesc* cls) : rt::Object(cls) {}
    static rt::ClassDesc* classDesc();
#define RT_UI_CELLGROUP_MEMBERS(X) X(cargo) X(lbDown) X(lbUp) X(lbClick) X(lbDblClick) X(rbDown) X(rbUp) X(rbClick) X(rbDblClick) \
    X(mbDown) X(mbUp) X(mbClick) X(mbDblClick)
    RT_MEMBER_SLOTS(RT_UI_CELLGROUP_MEMBERS);

    enum Kind { Heading, Data, Footing };
    Kind kind = Heading;
    Column* column = nullptr;  // not owning: the column holds the group

    int maxRow() const { return maxRow_; }
    void setMaxRow(int n);
    rt::Value cell(int row) const;  // from 1
    void setCell(int row, const rt::Value& v);
    // The group's font (its column's presentation parameter 105, 119 or
    // 126); the font's code page converts the group's texts.
    void setFontCompoundName(const std::string& name);
    // Height set by setSize, -1 while the group takes its natural height.
    int heightSet = -1;
    int align = -1;       // own alignment (-1: the column's)
    long long fg = -1000, bg = -1000;  // own colours (-1000: the column's)
    bool hasCaption = false;
    // A picture at the group's right end (a heading's sort pointer): -1
    // none, 0 a small triangle, else the number of a program resource.
    int pointer = -1;

private:
    int maxRow_ = 1;
    std::vector<rt::Value> cells_;
};

class Column : public rt::Object {
public:
    explicit Column(rt::ClassDesc* cls);
    ~Column() override;
    static rt::ClassDesc* classDesc();
#define RT_UI_COLUMN_MEMBERS(X) X(dataLink) X(picture) X(colorBlock) X(type) X(autoSize) X(cargo) X(valType)
    RT_MEMBER_SLOTS(RT_UI_COLUMN_MEMBERS);

    // init(oParent, oOwner, aPos, aSize, aPP, lVisible)
    virtual void init(rt::Args& a);
    Browse* browse() const;

    rt::Value heading() const { return heading_; }
    rt::Value dataArea() const { return dataArea_; }
    rt::Value footing() const { return footing_; }
    CellGroup* group(CellGroup::Kind k) const;

    // Presentation parameter of the column, else the browse's, else def.
    rt::Value presParam(int id) const;
    void setPresParam(const rt::Value& aPP);

    int width() const { return width_; }
    void setWidth(int w);
    // currentSize and setSize: the width (found from the first row and the
    // heading while none was set) by the browse's height; setSize sets the
    // width only, the browse gives every column its height.
    Size currentSize();
    void setSize(Size s) { setWidth(s.w); }
    // Compound font name the data rows are drawn in: the data area's own
    // font, else the browse's; "" when neither has one.
    std::string dataFontName() const;
    bool widthKnown() const { return width_ >= 0; }

    // The cell's display text and colours for the current record.
    struct CellText {
        std::string text;
        long long fg = -1000, bg = -1000;  // -1000: default
        bool number = false;
        bool operator==(const CellText&) const = default;
    };
    CellText readCell();

    // The browse the column is in, else what it was made for.
    rt::Value parentValue() const;
    void setParentValue(const rt::Value& p);

private:
    friend class Browse;
    rt::Value parent_;
    // The browse holding the column, named without holding it: holding it
    // back would keep both for ever. Cleared when the browse lets it go.
    Browse* holder_ = nullptr;
    rt::Value heading_, dataArea_, footing_;
    std::vector<std::pair<int, rt::Value>> pp_;
    int width_ = -1;
};

class Browse : public Part {
public:
    explicit Browse(rt::ClassDesc* cls);
    ~Browse() override;
    static rt::ClassDesc* classDesc();
#define RT_UI_BROWSE_MEMBERS(X) X(skipBlock) X(goTopBlock) X(goBottomBlock) X(phyPosBlock) X(posBlock) X(firstPosBlock) \
    X(lastPosBlock) X(goPosBlock) X(cursorMode) X(autoSize) X(hScroll) X(vScroll) X(softTrack) X(itemMarked) \
    X(itemSelected) X(itemRbDown) X(headerRbDown) X(stableBlock)
    RT_MEMBER_SLOTS(RT_UI_BROWSE_MEMBERS);

    void init(rt::Args& a) override;
    rt::Value handleEvent(int nEvent, const rt::Value& mp1, const rt::Value& mp2) override;
    void destroy() override;

    // Columns, from 1.
    int colCount() const { return int(columns_.size()); }
    rt::Value getColumn(int n) const;
    Column* column(int n) const;
    void addColumn(const rt::Value& col);
    void insColumn(int n, const rt::Value& col);
    rt::Value delColumn(int n);

    int colPos() const { return colPos_; }
    void setColPos(int n);
    int rowPos() const { return rowPos_; }
    void setRowPos(int n);
    int rowCount();       // rows the data area has room for
    int shownRows() const { return int(rows_.size()); }

    // Navigation: moves the data source now, shows the rows at the next stabilisation.
    void up() { skipRows(-1); }
    void down() { skipRows(1); }
    void pageUp();
    void pageDown();
    void goTop();
    void goBottom();
    void skipRows(int n);
    void left() { moveCols(-1); }
    void right() { moveCols(1); }
    void firstCol() { setColPos(1); }
    void lastCol() { setColPos(colCount()); }
    void moveCols(int n);
    // Shows the columns from n on at the left of the scrolling part (the
    // horizontal scroll bar); the cursor moves onto a shown column when
    // its own went out of sight.
    void scrollCols(int n);
    void goToPosition(double pos);  // through goPosBlock

    void refreshAll();
    void refreshCurrent();
    // Reads what is due and shows it; true when the browse is stable.
    bool forceStable();
    bool stable() const { return stable_; }

    std::vector<int> leftFrozen() const { return leftFrozen_; }
    void setLeftFrozen(const std::vector<int>& cols);

    // Text of a shown cell (row and column from 1), as it is painted.
    std::string shownCell(int row, int col) const;
    // First non-frozen column shown at the left of the scrolling part.
    int firstScrollCol() const { return firstScroll_; }
    // Geometry in the browse (y up) for tests and the library: the heading
    // rectangle of a column, a data cell's rectangle; empty when not shown.
    struct Rect {
        int x = 0, y = 0, w = 0, h = 0;
    };
    Rect headingRect(int col);
    Rect cellRect(int row, int col);
    // Geometry of a column as the library sees it: x from the browse's left.
    int columnX(int col);
    int headingHeight();
    int footingHeight();
    // Height of the horizontal scroll bar under the columns: 0 while every
    // column fits (or the member hScroll is false).
    int hScrollHeight();

    // Called when a column's look or width changed.
    void columnsChanged();
    // What the data source says the cursor's row is (phyPosBlock: a
    // record number for a table); NIL when the browse has no such block.
    rt::Value rowIdentity();
    // Asks the source to re-read its current row (skipBlock with 0), which
    // a source that no longer shows that row answers by standing on its
    // neighbour. True when the row moved (phyPosBlock tells).
    bool settleSource();

protected:
    void createNative() override;
    void applyConfig() override;
    // A press on a row whose record the source no longer has there (another
    // user deleted it, or changed it out of the order or the filter): the
    // rows were read again and the cursor stayed on its record. A subclass
    // tells the user.
    virtual void clickedRowGone() {}

private:
    friend class Column;
    friend class BrowseWidget;
    struct Row {
        std::vector<Column::CellText> cells;
        bool operator==(const Row&) const = default;
    };
    // What the last paint showed: a stabilisation that changes none of it
    // draws nothing again.
    struct Shown {
        long rowsGen = -1;
        int rowPos = 0, colPos = 0, firstScroll = 0;
        bool operator==(const Shown&) const = default;
    };
    Shown shownNow() const { return {rowsGen_, rowPos_, colPos_, firstScroll_}; }
    rt::Value evalNav(M::Slot block, std::vector<rt::Value> args = {});
    long skipSource(long n);
    // The shown row that the source's current row was read into; 0 when none.
    int shownRowOfSource();
    // The shown row read from the source's row of that identity; 0 when none.
    int shownRowOf(const rt::Value& id) const;
    // Whether shown row n was read from the source's current row (true
    // when the source tells no identities).
    bool showsSource(int n);
    void markUnstable();
    void refill();
    void readRow(Row& r);
    void ensureColumnVisible();
    void updateScrollBar();
    void keyAction(int key);
    void navigate(int code, long dist);
    void mouseAction(int nEvent, const rt::Value& mp1, const rt::Value& mp2);
    // The cursor's column is told before the cursor leaves its row
    // (hiliteRow(row, .F.)) and after it stands on another one
    // (hiliteRow(row, .T.)), so that a cell editor open on the row is
    // stored or closed while the data source is still on its record.
    void leaveRow();
    void hiliteCurrent();
    // Tells every column that the browse's height changed (resize).
    void columnsResized(int oldHeight, int newHeight);
    void autoWidth(Column* c);
    struct Layout;
    Layout layout();
    // The horizontal scroll bar's range: the last column that can stand
    // first with the scrolling part still filled.
    int lastFirstScroll(const Layout& L);

    std::vector<rt::Value> columns_;
    std::vector<std::pair<int, rt::Value>> browsePP_;  // defaults for every column
    std::vector<Row> rows_;
    std::vector<rt::Value> rowIds_;  // what phyPosBlock said of each row read
    long rowsGen_ = 0;  // counts changes of what rows_ holds
    int filledRoom_ = 0;  // the rows there was room for when they were read
    Shown painted_;
    int colPos_ = 1;
    int rowPos_ = 1;
    int lastMarkedRow_ = 0;
    // The last press found its row gone: the double click it starts picks
    // nothing, for the cursor is not on the row clicked.
    bool pressedRowGone_ = false;
    bool stable_ = false;
    bool refreshAll_ = true;
    bool refreshCurrent_ = false;
    bool stabilizePosted_ = false;
    bool atTopEdge_ = false;
    bool rowLeft_ = false;
    bool leaving_ = false;
    std::vector<int> leftFrozen_;
    int firstScroll_ = 1;
    // Column width drag in the heading.
    int dragCol_ = 0;
    int dragStartX_ = 0;
    int dragStartW_ = 0;
};

// The browse or column held in a value, or null.
Browse* browseOf(const rt::Value& v);
Column* columnOf(const rt::Value& v);

}  // namespace rt::ui
