#pragma once
// TableBrowse: what the windows, the entry fields and the print job reach of
// the table browse WBrowse, which lives in library/browse above their rooms:
// the members they read and write (WBrowse's own slots of the same names) and
// the methods only C++ calls. tableBrowseOf gives it for a value. A browse or
// print source of a host's own class is no TableBrowse: browseMember and
// setBrowseMember reach its members of the same names by name, when it has
// them.

#include "runtime/core/object.h"
#include "runtime/core/value.h"

namespace voska {

// The members, named as forms and host programs know them.
#define TABLEBROWSE_MEMBERS(X)                                                                                   \
    X(Parent) X(Header) X(Footer) X(Alias) X(choiceOnly) X(CurAlias) X(printException) X(TmpFile) X(Changed)   \
        X(iniEntry) X(TotalWidth) X(numRows) X(PrnTitle) X(PrnHeader) X(PrnFooter) X(PrnFields) X(GetCtrl)     \
            X(Language) X(HeadingArea) X(FootingArea) X(searchTotal) X(colTotal) X(GetActivated) X(editColPos) \
                X(lReadOnly) X(lRowEdit) X(lLVchar) X(menu)

class TableBrowse {
public:
    enum Member : int { TABLEBROWSE_MEMBERS(RT_SLOT_ENUM_) MemberCount };
    static constexpr const char* names[] = {TABLEBROWSE_MEMBERS(RT_SLOT_NAME_)};

    // The browse's slot of member m.
    virtual rt::Value& tableSlot(Member m) = 0;
    // inSearch(): true while the browse shows a search result.
    virtual bool inSearch() = 0;
    // SaveColWidth(): the column widths into the users' settings.
    virtual void saveColWidth() = 0;
    // __append(): a blank record at the end; false when none was added.
    virtual bool appendRecord() = 0;
    // eof(): no current record is left.
    virtual bool isEof() = 0;
    // The current row's record is marked deleted and deleted records are
    // shown.
    virtual bool rowDeleted() { return false; }
    // Whether the last field write through this browse was refused (another
    // user held the lock); asking clears it.
    virtual bool takeWriteRefused() { return false; }
    // An edit of the current record begins (a cell opens): the record, and
    // the records of the tables the browse's table relates to, are noted as
    // read now, so that its write finds what another user wrote into the
    // field since. forgetOpenedRecord ends that once it was written.
    virtual void noteOpenedRecord() {}
    virtual void forgetOpenedRecord() {}
    // While on, a field write stores a cell left as it was loaded: it writes
    // the field's own value as the file holds it, not the cell's text read
    // back (a number or text through its picture would come back rounded,
    // cut or upper-cased).
    virtual void writeUntouched(bool) {}

protected:
    TableBrowse() = default;
    TableBrowse(const TableBrowse&) = default;
    TableBrowse& operator=(const TableBrowse&) = default;
    ~TableBrowse() = default;
};

// The colour (grey) in which a browse, on the screen and on paper, shows
// the rows of records marked deleted where deleted records are shown.
constexpr int kDeletedRowColor = 7;

// The table browse behind v; null when v is no WBrowse (or no object).
TableBrowse* tableBrowseOf(const rt::Value& v);

// Member m of a browse: by slot on a table browse; on an object of another
// class (a host's browse or print source) the member of the same name when
// it has one; NIL otherwise.
rt::Value browseMember(const rt::Value& browse, TableBrowse::Member m);
// Whether the browse has member m (a table browse always has).
bool browseHas(const rt::Value& browse, TableBrowse::Member m);
// Sets member m the same way; false when the object has no such member.
bool setBrowseMember(const rt::Value& browse, TableBrowse::Member m, const rt::Value& v);

}  // namespace voska
