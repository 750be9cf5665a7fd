#pragma once
// The table browse WBrowse: the runtime's browse part over one work area, in
// the drawing area of a parent window. new/init records the column
// definitions; create builds the columns, the navigation blocks (whole table
// or a key range), the heading with its sortable columns and applies the
// user's saved layout (column widths and index order in section "Windows" of
// the users' settings file). Its columns are XbpGetColumn objects.

#include <cstdint>
#include <string>
#include <vector>

#include "library/entry/getcolumn.h"
#include "library/windows/tablebrowse.h"
#include "runtime/core/value.h"
#include "runtime/ui/browse.h"

namespace rt {
class WorkArea;
}

namespace voska {

// The browse's own members in their order: forms and host programs reach
// them by these names, C++ by slot (at(M::CurInd)). The runtime browse's
// members (the navigation blocks, cursorMode, autoSize, the callbacks) are
// its superclass's.
#define WBROWSE_MEMBERS(X) \
    X(Parent) X(Fields) X(Header) X(Footer) X(Alias) X(IndexOrd) X(Picture) X(ColID) X(preValid) X(postValid) \
    X(delPreValid) X(choiceOnly) X(nRec) X(CurAlias) X(CurInd) X(searchException) X(printException) X(TmpFile) \
    X(center) X(atExit) X(atAppend) X(Search) X(Print) X(Append) X(Delete) X(atDelete) X(afterDelete) \
    X(afterGet) X(_afterGet) X(AppendPreValid) X(menu) X(Changed) X(LastVal) X(atStartGoTop) X(startSeek) \
    X(iniEntry) X(savedWidth) X(iniFile) X(TotalWidth) X(choiceBlock) X(lCondBrowse) X(BofBlock) X(EofBlock) \
    X(TopBorder) X(BottomBorder) X(SetTitlBlock) X(condPosTop) X(condPosBot) X(keyBlock) X(goCondBlock) \
    X(numRows) X(PrnTitle) X(PrnHeader) X(PrnFooter) X(PrnFields) X(lMultiSelect) X(keybHandler) X(aHotKeys) \
    X(aRetVal) X(retBlk) X(EditStartKey) X(GetCtrl) X(Language) X(oContextMenu) X(lContextMenu) X(bContextMenu) \
    X(HeadingArea) X(FootingArea) X(searchFld) X(searchHdr) X(searchTotal) X(colTotal) X(abTotal) X(MsgTotal) \
    X(totalVisible) X(lSeek) X(lEmptyFooter) X(bExport) X(setFooterMode) X(lLVchar) X(frozen) X(bAtSelected) \
    X(GetActivated) X(printBlock) X(bAltSelectKeys) X(lSelectCodePage) X(editColPos) X(DelDefaultButton) \
    X(SearchTotalCond) X(SavedOrd) X(GoDownAtAppend) X(abSrchLocate) X(afterInsertPressed) X(CurrentIndexCol) \
    X(ExitOnESC) X(bEditRecord) X(afterStable) X(lReadOnly) X(lRowEdit) X(ColIndex) X(CurIndexCol) X(bFilter) \
    X(InfoText) X(InfoMsg) X(TopShift) X(needResize) X(begSize) X(setFrozen) X(aPresParm) X(seekVal) X(oSeekVal) \
    X(oSeekValVisible) X(lGLDialog) X(lAutoDefPArt) X(lBtnBar) X(footerDiff) X(originalColIndex) \
    X(originalTopBorder) X(selectedShowSeekFont)

class WBrowse : public rt::ui::Browse, public TableBrowse {
public:
    explicit WBrowse(rt::ClassDesc* cls) : rt::ui::Browse(cls) {}
    // Class "WBrowse", superclass "XbpBrowse".
    static rt::ClassDesc* classDesc();
    RT_MEMBER_SLOTS(WBROWSE_MEMBERS);

    // new(oParent, aFields, aHeader, aFooter, aPicture, aColID, aSection)
    void wbInit(rt::Args& a);
    // create(aPP, aPos, aSize, cName, aPart)
    void wbCreate(rt::Args& a);
    void wbDestroy();
    // Also when its window goes: the browse lets go of the window and its
    // controller, which hold it.
    void destroy() override;

    bool inSearch() override;
    void verifyAlias();
    // The members the rooms below reach (TableBrowse), by this class's slots.
    rt::Value& tableSlot(Member m) override;

    // Navigation and key ranges.
    long skipper(long n);
    bool xgoTop();
    bool xgoBottom();
    bool isEof() override;
    bool isBof();
    double firstPos();
    double lastPos();
    rt::Value condPosition();
    rt::Value goToCondPos(double pos);
    void condChanged();
    void freshOrder();
    // forceStable: the runtime's, then afterStable.
    void stabilizeW();
    void reDraw();
    void afterStableW();

    // Heading, footing, sorting, frozen columns.
    void buildHeader();
    void setFooter(const rt::Value& xCol, const rt::Value& xFooter);
    bool changeIndex(const rt::Value& oCol, bool refresh = true, int ord = 0);
    rt::Value defColIndex(long nCol);
    void setColIndex();
    void redefineColIndex(const rt::Value& aColIndex);
    rt::Value headerRbDownW(const rt::Value& aPos, const rt::Value& uNil);
    void setLeftFrozenW(const rt::Value& aCols);
    void showW();
    // F10: evaluates the member menu with the browse.
    void menu();
    void defSizeW(const rt::Value& aSize);

    // Widths, visibility, print shares.
    void saveColWidth() override;
    void hideColumn(const rt::Value& xCol);
    void showColumn(const rt::Value& xCol);
    bool goToColumn(const rt::Value& xColId, const rt::Value& nCol);
    rt::Value colId();
    rt::Value editColId();
    void autoDefPart();

    // Events and keys.
    rt::Value handleEvent(int nEvent, const rt::Value& mp1, const rt::Value& mp2) override;
    // rbUp(oArea, aPos, NIL, lMenu): over a cell group, the context menu.
    rt::Value rbUp(const rt::Value& oArea, const rt::Value& aPos, bool lMenu);
    void rbUpW(const rt::Value& oArea, const rt::Value& aPos, bool lMenu);
    void setFocusW();
    void lostFocusW();
    void notify(int nEvent, int nCode);
    bool addRetVal(bool lRemove = true);
    bool retValExist(long& nPos);
    bool rowDeleted() override;
    // A row the user clicked or picked is gone (another user deleted it,
    // or changed it out of the order or filter): said, the rows now
    // showing the table as it is.
    void clickedRowGone() override;

    // Typed seek and the information box.
    void seek(const std::string& ch);
    // Whether a character typed now goes to the typed seek (not to a cell).
    bool seeksTyped();
    void showSeekVal();
    // Empties the typed text and hides its box, when it shows.
    void dropSeekVal();
    void showInfoMsg();
    void hideInfoMsg();

    // Cell editing.
    rt::Value editBlock(const rt::Value& cField, const rt::Value& cPicture, bool withPicture);
    void editPerm();
    bool checkPreValidate();
    rt::Value columnById(const rt::Value& cColId);

    // Append, delete and the record dialog.
    bool append();
    bool appendRecord() override;  // __append
    bool addRec();
    void deleteRecord();
    bool recordDialog(bool lAppend);

    // Column totals of a search result.
    void initTotal();
    void total();
    // The current record's values taken out of (sign -1) or put into (+1) the
    // sums: a write into a shown result moves them with the record.
    void addToTotals(int sign);
    bool totalsShown();
    void showTotal(bool lRebuild = false);
    void showTotalCol(long nCol, const std::string& cTotal);
    // The total labels where their columns stand now (hidden while a column is out of sight).
    void placeTotals();
    void hideTotal();

    // Filter, search, print (browsefind.cpp).
    rt::Value setFilter(const rt::Value& bFilter, const rt::Value& aColIndex, const rt::Value& cMask);
    void clearFilterW();
    void find(bool lAppend);
    void back();
    void print();
    // The export action (bExport) of Alt+O, Ctrl+S and a report window's
    // save; what the action gives.
    rt::Value exportRows();
    static void installFindMethods(rt::ClassDesc* c);
    // A filter's mask replaced TopBorder (originalTopBorder holds the one before).
    bool filterMasked = false;
    // WRITEFIELD found the record or table locked by another user.
    bool writeRefused = false;
    // Commands that read the table under the browse's filter while their
    // own dialog has the focus (see brw::HeldFilter).
    int filterHolds = 0;
    // Its table is the message table, ordered byte by byte whatever
    // collation the host program sorts its own tables by: the browse moves
    // through it, reads and writes it in byte order (MessageTableOrder).
    bool messageTable = false;
    bool takeWriteRefused() override {
        bool r = writeRefused;
        writeRefused = false;
        return r;
    }
    void noteOpenedRecord() override;
    void forgetOpenedRecord() override { opened_ = {}; }
    void writeUntouched(bool on) override { untouchedWrite = on; }
    // WRITEFIELD through this browse stores an untouched cell.
    bool untouchedWrite = false;
    // Field i of area w as the open edit read it; null when the edit did not
    // start on w's current record.
    rt::Value* openedValue(rt::WorkArea* w, int i);
    // The open edit read a record of w (the browse's table, or one it
    // relates to) and w stands on another one now: the record the user
    // edited is no longer the one a write would go into.
    bool movedSinceOpened(rt::WorkArea* w) const;

    // Work areas of the browse's aliases (null when not open).
    rt::WorkArea* aliasArea();
    rt::WorkArea* curArea();

private:
    // A record an edit opened on, its fields as read then: the browse's
    // table's, and those of the tables it relates to.
    struct OpenedRecord {
        int area = 0;
        std::uint32_t rec = 0;
        std::vector<rt::Value> values;
    };
    std::vector<OpenedRecord> opened_;
    long colPosOf(const rt::Value& xCol);
    bool rangeSeeksIn(int ord);
    rt::Value inAlias(const rt::Value& block, std::vector<rt::Value> args = {});
    rt::Value makeColumn(long i, long n, const rt::Value& aPP);
    // The columns of Fields; answers their total width.
    double addColumns(const rt::Value& aPP, const rt::Value& aPart, const rt::Value& begSize);
    void makeContextMenu(const rt::Value& menuCaps);
    void installBlocks();
    void sizeParent(const rt::Value& aPos, const rt::Value& aSize);
    void firstRow();
    void handleKey(int key, const rt::Value& mp2);
    void otherKey(int key, const rt::Value& mp2);
    void selectKey(int key);
    void toggleRange();
    void pick();
};

// The methods of events, seek, editing, append and delete and totals.
void registerEditMethods(rt::ClassDesc* c);

// Writes xValue into the field named by the expression text cField, under a
// record lock (a file lock for an array, one record per element). Returns
// xValue, or NIL when nothing was written (NIL given, a refused lock, a
// refused append).
rt::Value WRITEFIELD(const rt::Value& cField, const rt::Value& xValue, const rt::Value& oBrowse = {},
                     const rt::Value& lReplace = {});
bool NEEDREFRESH(const std::string& cField, const std::string& cKey);
rt::Value LISTBLOCK(const std::string& cList, const std::string& cExpr, const std::string& cField);

rt::Value STDPRESPARM();
rt::Value GLPRESPARM();
rt::Value REPPRESPARM();

// Reads a column-definition section into the five lists (passed by
// reference) and sets the browse's frozen and searchTotal.
void READBROWSESETTINGS(const rt::Value& cSection, const rt::Value& cIniFile, const rt::Value& oBrowse,
                        rt::Value& aFields, rt::Value& aHeader, rt::Value& aFooter, rt::Value& aPicture,
                        rt::Value& aColID);

}  // namespace voska
