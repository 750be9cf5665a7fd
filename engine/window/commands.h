#pragma once
// The exported helpers of the viewer's commands: double printing and the
// save-file dialog.

#include "runtime/core/value.h"

namespace qrfeng {

// ADDDOUBLEDELIM(aRows): appends the cut-line rows (half page, dotted line,
// blank line).
void ADDDOUBLEDELIM(const rt::Value& rows);
// DUPLICATETABLE(aRows): every pass of the report twice, a cut line between
// the copies; the given list is emptied.
rt::Value DUPLICATETABLE(const rt::Value& rows);
// GETSAVEREPORTFILENAME(cName, aExtraFilters): the chosen file, NIL when cancelled.
rt::Value GETSAVEREPORTFILENAME(const rt::Value& name, const rt::Value& extraFilters = {});

}  // namespace qrfeng
