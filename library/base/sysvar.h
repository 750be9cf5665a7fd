#pragma once
// Settings entries with the system's conversions (numbers without leading
// blanks, logicals "Yes"/"No") and settings tables turned into public
// variables.

#include "runtime/core/value.h"

namespace voska {

// Rows {variable, key, type letter C/N/L, default text, width}.
void DEFINESYSVAR(const rt::Value& section, const rt::Value& table, const rt::Value& file);
// Writes every row's default (R_INIWRITE); answers nothing, so a row that
// could not be written is silent: a caller that must know writes the rows
// with R_INIWRITE or WRITEINIENTRY, which answer .F. then.
void WRITEINI(const rt::Value& section, const rt::Value& table, const rt::Value& file);
// NIL section/file: the host's StdSection()/StdIni(). False when the entry
// was not written: refused as R_INIWRITE refuses it (a line end in the value
// or a name), or the file could not be written (said once for each file).
bool WRITEINIENTRY(const rt::Value& key, const rt::Value& value, const rt::Value& section = {},
                   const rt::Value& file = {});
// Empty or NIL section/file: StdSection()/StdIni(). Numeric when def is a
// number, or def is NIL and numeric is .T.
rt::Value READINIENTRY(const rt::Value& key, const rt::Value& section = {}, const rt::Value& file = {},
                       const rt::Value& def = {}, const rt::Value& numeric = {});
// Run once when the library is loaded; C++ only (not registered by name).
void INITGLOBALVARIABLES();

// The text a settings entry stores for a value ("" for NIL).
std::string settingText(const rt::Value& value);

}  // namespace voska
