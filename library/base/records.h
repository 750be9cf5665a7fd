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
// The next code after the last one of order nOrder, nLen digits. The code
// is taken under the table's file lock, which stays held (the caller's
// transaction end or unlock frees it) so that no other process takes the
// same code before the record is written; a refused lock shows the refusal
// warning and breaks. A code that no longer fits in nLen digits is an
// error, never asterisks.
std::string CREATENEXTCODE(int len, int order, const std::string& expr);

}  // namespace voska
