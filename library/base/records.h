#pragma once
// Record and work-area helpers on the current work area.

#include <string>

#include "runtime/core/value.h"

namespace voska {

rt::Value RECORDGET();
rt::Value DBGETRECORD();
void RECORDPUT(const rt::Value& values);
rt::Value DBPUTRECORD(const rt::Value& values);
void DBCLOSE(const rt::Value& alias);
rt::Value DBSAVEPOSITION();
void DBRESTPOSITION(const rt::Value& pos);
bool DBEMPTY();
bool DBSEEKLAST(const std::string& prefix);
// The next code after the last one of order nOrder, nLen digits; the
// order and record are as they were. It takes no lock: two processes that
// ask at once get the same code. The caller holds the table's file lock
// (beginFileTransaction) from the call until the record with the code is
// written, and ends it after (docs/host.md, "Numbering new records"). A
// code that no longer fits in nLen digits is an error, never asterisks.
std::string CREATENEXTCODE(int len, int order, const std::string& expr);

}  // namespace voska
