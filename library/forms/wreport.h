#pragma once
// WReport: a table a host has prepared (typically a temporary table built
// as a report) shown read-only in a window of its own: a WBDialog with a
// button bar (find and back when searching is allowed, print, save when
// the user may save) and one WBrowse. It is listed in the main window's
// report list while open; its window's close ends in destroy, which closes
// the table and erases its files.

#include "runtime/core/object.h"
#include "runtime/core/value.h"

namespace voska {

// Class "WReport" (plain objects) and its members.
rt::ClassDesc* wreportClass();
struct WReportSlots {
#define WREPORT_MEMBERS(X)                                                                                     \
    X(Alias) X(Files) X(Dlg) X(Browse) X(repID) X(lSearch) X(aWDPart) X(Language) X(HeadingArea) X(FootingArea) \
        X(BtnBar) X(lTask) X(bAtExit) X(SetColor)
    RT_MEMBER_SLOTS(WREPORT_MEMBERS);
};

}  // namespace voska
