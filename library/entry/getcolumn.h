#pragma once
// XbpGetColumn: a browse column whose cells are edited in place. The column
// lays an edit field over the cell of the current row, loads the cell through
// its dataLink and stores it back when the cell is left by a key that accepts
// it. The column is the edit field's controller, so Enter, Esc, Tab,
// Shift+Tab, Up and Down move between the browse's cells and rows. A
// pick-list column (getList) opens a pick list instead and writes the choice
// through its writeBlock. One editor is open in the whole program at a time.
//
// Enter stores only when the text was changed, so a value that the picture
// cannot show exactly is never rewritten by merely passing through the cell.
// The pre-validation guard measures time on a monotonic clock.

#include <string>

#include "runtime/core/value.h"
#include "runtime/ui/browse.h"

namespace voska {

class GetColumn : public rt::ui::Column {
public:
#define XBPGETCOLUMN_MEMBERS(X)                                                                                      \
    X(xbpGet) X(Pointer) X(original) X(preValid) X(postValid) X(LastEvalTime) X(Font) X(MoveRight) X(setHome)      \
        X(active) X(browser) X(bufferLength) X(getList) X(getLink) X(writeBlock) X(Part) X(PreValue) X(IndexOrd) \
            X(lHidden) X(savedWidth) X(Header) X(PrnHeader)
    RT_MEMBER_SLOTS(XBPGETCOLUMN_MEMBERS);

    explicit GetColumn(rt::ClassDesc* cls) : rt::ui::Column(cls) {}
    // Class "XbpGetColumn", superclass "XbpColumn".
    static rt::ClassDesc* classDesc();
    // new(oBrowse, oOwner, aPos, aSize, aPP, lVisible, aHeading)
    void init(rt::Args& a) override;
    void hideCol();
    void showCol();
    bool pointerShown = false;
    // The editor's template where the column has no picture: a numeric
    // field's own width, so that nothing is typed that the field cannot hold.
    std::string editTemplate;

    // The cell editor.
    void read(int nRow = 0, const rt::Value& nKey = {});
    void killRead();
    bool keyBoard(int nKey, const rt::Value& lMoveRight = {});
    bool evalPreValid();
    void destroyColumn();
    bool isActive();
    rt::Value editField() { return at(M::xbpGet); }
    // The browse highlights row nRow (lHilite) or is about to leave it: an
    // open editor is stored or closed before its row goes, and follows the
    // cursor onto another row only by opening there afresh.
    void hiliteRow(int nRow, bool lHilite);
    // The browse changed size: an open editor stays over its cell.
    void resize();
    // A double click in the data area acts as Enter in the browse.
    void lbDblClick();

    // The column whose editor is open anywhere in the program (empty: none).
    static rt::Value activeColumn();

protected:
    // Makes the editor (first read only); a subclass makes another kind.
    virtual void createXbp();
    // Places the editor over the cell of row nRow.
    virtual void setPosAndSize(int nRow);
    rt::Value browserValue();
    // The cell's rectangle in the browse {x, y, w, h}; empty when not shown.
    rt::ui::Browse::Rect cellOf(int nRow);

private:
    rt::Value glActivate();
    // kept (when given) learns that what was typed is kept for the cell's
    // next opening on that row: the browse could not write it (another user
    // held the record). A value the post-validation refused is dropped.
    rt::Value postValidation(bool& refused, bool storeAlways, bool* kept = nullptr);
    // Keeps what the editor holds for the cell's next opening on its row.
    bool keepTyped(const rt::Value& field);
    // Whether typing the browse could not write waits for the row the
    // browse's data source stands on.
    bool typingWaits();
    // Whether the browse's data source still stands on the row the editor
    // was opened on.
    bool onOpenedRow();
    // The cursor leaves the row: the open cell is accepted as Enter accepts
    // it, without moving, or dropped when its post-validation refuses.
    void leaveCell();
    rt::Value openedRow_;
    // A typed value the browse could not write, and its row.
    rt::Value keptTyped_, keptRow_;
    void lbDown();
    void ctrlActiv();
    // The code page the cell editor shows its text in.
    int editorCodePage();
    // The font the editor was made with, for a column and browse without one.
    std::string editorFont_;
};

// The report-editing switch (EDITREPORTS).
bool editReports();
void EDITREPORTS(bool on);

}  // namespace voska
