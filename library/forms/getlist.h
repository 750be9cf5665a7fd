#pragma once
// Selection lists over tables: GETLISTBROWSE shows a modal list over an
// open table and returns what the user picked, configured from its own
// arguments or from a definition record (WBDEFContainer), with a context
// menu (GETLISTCONTEXTMENU); the caller's work area, order and record are
// the same afterwards. XTALIAS, GLBLOCK and VBLOCK build the column entries
// {display block, pick block, write block} of looked-up and picked fields.

#include <string>

#include "runtime/core/object.h"
#include "runtime/core/value.h"

namespace voska {

// The definition record: class "WBDEFContainer", 23 members (plain objects).
rt::ClassDesc* wbdefContainerClass();
struct WBDEFContainerSlots {
#define WBDEFCONTAINER_MEMBERS(X)                                                                             \
    X(Fields) X(Header) X(Footer) X(preValid) X(postValid) X(atAppend) X(AfterGet) X(append) X(lappend)       \
        X(delPreValid) X(appendPreValid) X(atExit) X(searchException) X(searchFld) X(searchHdr) X(TopBorder) \
        X(BottomBorder) X(EofBlock) X(BofBlock) X(lMultiSelect) X(ColIndex) X(picture) X(lSelectCodePage)
    RT_MEMBER_SLOTS(WBDEFCONTAINER_MEMBERS);
};

// The seventeen positional arguments of GETLISTBROWSE.
struct GetListArgs {
    rt::Value alias, title, fields, headers, result, order, owner, setup, start, menuItems, hotKeys, multiSelect,
        browseName, colIndex, heightFactor, codePage, recordDialog;
};
rt::Value GETLISTBROWSE(const GetListArgs& a);

void GETLISTCONTEXTMENU(const rt::Value& browse, const rt::Value& dlg, const rt::Value& lDefined,
                        const rt::Value& lNoExtraItems);
// The upper-case alias before "->", trimmed; "" for a text without one.
std::string XTALIAS(const rt::Value& text);
rt::Value GLBLOCK(const rt::Value& ctrlField, const rt::Value& dispField, const rt::Value& ind,
                  const rt::Value& pick, const rt::Value& pref = {});
rt::Value VBLOCK(const rt::Value& disp, const rt::Value& field, const rt::Value& pick);

}  // namespace voska
