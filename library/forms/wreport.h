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

// Class "WReport".
rt::ClassDesc* wreportClass();

// True when the current user may save reports (SYS_REPSAVEPRTY -1, or the
// user's priority number at most that).
bool maySaveReports();

}  // namespace voska
