#pragma once
// Turning a report's inserted table into HFE rows: the printed columns of the
// table description, the header rows with their captions and group
// captions, one row per selected record and the total row.

#include "runtime/core/value.h"

namespace qrfeng {

// CREATEQRFTABLE(QRFData, @aColumns, @aHeader, @aTablePos, oMsg, lVert, lHorz, oSettings)
rt::Value CREATEQRFTABLE(const rt::Value& qrfData, rt::Value& columns, rt::Value& header, rt::Value& tablePos,
                         const rt::Value& msg, bool vert, bool horz, const rt::Value& settings);
rt::Value TABLECOLUMNS(const rt::Value& spec, const rt::Value& font, bool& total, rt::Value& control);
rt::Value HEADERTOHFE(const rt::Value& columns, const rt::Value& font, const rt::Value& settings);
rt::Value RECORDTOHFE(const rt::Value& columns, bool vert, bool horz, const rt::Value& settings);
rt::Value FOOTERTOHFE(const rt::Value& columns, const rt::Value& font, const rt::Value& settings);
// Breaks when the progress window was cancelled.
void CHECKREPINTERRUPT(const rt::Value& msg);

}  // namespace qrfeng
