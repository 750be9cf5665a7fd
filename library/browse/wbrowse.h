#pragma once
// The table browse WBrowse: the runtime's browse part over one work area, in
// the drawing area of a parent window. new/init records the column
// definitions; create builds the columns, the navigation blocks (whole table
// or a key range), the heading with its sortable columns and applies the
// user's saved layout (column widths and index order in section "Windows" of
// the users' settings file). Its columns are XbpGetColumn objects.

#include <string>
#include <vector>

#include "runtime/core/value.h"
#include "runtime/ui/browse.h"

namespace rt {
class WorkArea;
}

namespace voska {

// The browse's column (class "XbpGetColumn", superclass "XbpColumn"): the
// members the browse reads and writes on a column, hiding and showing, and
// the sort pointer of its heading.
class GetColumn : public rt::ui::Column {
public:
    explicit GetColumn(rt::ClassDesc* cls) : rt::ui::Column(cls) {}
    static rt::ClassDesc* classDesc();
    // new(oBrowse, oOwner, aPos, aSize, aPP, lVisible, aHeading)
    void init(rt::Args& a) override;
    void hideCol();
    void showCol();
    bool pointerShown = false;
};

class WBrowse : public rt::ui::Browse {
public:
    explicit WBrowse(rt::ClassDesc* cls) : rt::ui::Browse(cls) {}
    // Class "WBrowse", superclass "XbpBrowse".
    static rt::ClassDesc* classDesc();

    // new(oParent, aFields, aHeader, aFooter, aPicture, aColID, aSection)
    void wbInit(rt::Args& a);
    // create(aPP, aPos, aSize, cName, aPart)
    void wbCreate(rt::Args& a);
    void wbDestroy();

    bool inSearch();
    void verifyAlias();

    // Navigation and key ranges.
    long skipper(long n);
    bool xgoTop();
    bool xgoBottom();
    bool isEof();
    bool isBof();
    double firstPos();
    double lastPos();
    rt::Value condPosition();
    rt::Value goToCondPos(double pos);
    void condChanged();
    void freshOrder();
    void stabilizeW();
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
    void defSizeW(const rt::Value& aSize);

    // Widths, visibility, print shares.
    void saveColWidth();
    void hideColumn(const rt::Value& xCol);
    void showColumn(const rt::Value& xCol);
    bool goToColumn(const rt::Value& xColId, const rt::Value& nCol);
    rt::Value colId();
    rt::Value editColId();
    void autoDefPart();

    // Filter, search, print (browsefind.cpp).
    rt::Value setFilter(const rt::Value& bFilter, const rt::Value& aColIndex, const rt::Value& cMask);
    void clearFilterW();
    void find(bool lAppend);
    void back();
    void print();
    static void installFindMethods(rt::ClassDesc* c);
    // A filter's mask replaced TopBorder (originalTopBorder holds the one before).
    bool filterMasked = false;

    // Work areas of the browse's aliases (null when not open).
    rt::WorkArea* aliasArea();
    rt::WorkArea* curArea();

private:
    long colPosOf(const rt::Value& xCol);
    rt::Value inAlias(const rt::Value& block, std::vector<rt::Value> args = {});
    rt::Value makeColumn(long i, long n, const rt::Value& aPP);
    void installBlocks();
    void sizeParent(const rt::Value& aPos, const rt::Value& aSize);
    void firstRow();
};

rt::Value STDPRESPARM();
rt::Value GLPRESPARM();
rt::Value REPPRESPARM();

// Reads a column-definition section into the five lists (passed by
// reference) and sets the browse's frozen and searchTotal.
void READBROWSESETTINGS(const rt::Value& cSection, const rt::Value& cIniFile, const rt::Value& oBrowse,
                        rt::Value& aFields, rt::Value& aHeader, rt::Value& aFooter, rt::Value& aPicture,
                        rt::Value& aColID);

}  // namespace voska
