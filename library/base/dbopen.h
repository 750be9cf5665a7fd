#pragma once
// Table opening: every table is a DBF with its memo file and one CDX index
// file of the same base name, opened through DBOPEN.

#include <string>
#include <string_view>

#include "runtime/core/value.h"

namespace voska {

// The arguments of DBOPEN; NIL means "not given".
struct DbOpenArgs {
    rt::Value file;       // table name, with or without folder and extension
    rt::Value alias;      // default: from the file name
    rt::Value structure;  // rows {name, type, len, dec} for creation
    // One key text (single form: a unique order, each key value indexed
    // once, so a walk shows one record per key) or an array of key texts
    // (list form: orders of every record; an array of one for one order).
    rt::Value index;
    rt::Value forCond;    // conditions: one text, or an array (one for all, or one per key)
    rt::Value shared;     // default .T.
    rt::Value tags;       // tag names: one text, or an array (list form default IND1..)
    // Any value other than NIL, .F. included, makes the table new and empty:
    // it is created again from `structure` (its records are gone) and its
    // index rebuilt. Leave it NIL to open a table that exists.
    rt::Value isNew;
    rt::Value readOnly;   // default: SETOPENREADONLY
};

// True when the table is open and selected; false for an empty name. A
// refused open shows the refusal warning and breaks.
bool DBOPEN(const DbOpenArgs& a);

void SETOPENREADONLY(const rt::Value& readOnly);
bool openReadOnlyDefault();
// After an open: when it was refused, the refusal warning, lOpenErr := .T.
// and a break.
void NETERRHANDLER(std::string_view alias);
// True when this account may not write the file (its rights, a read-only
// file system), not when it is missing or in use.
bool writeRefused(const std::string& file);
void DBCREATEANSI(const std::string& file, const rt::Value& structure);
void DBSETANSI(const std::string& file);
bool CANEXCLOPEN(const std::string& file);
bool DBNEEDANSICONVERT(const std::string& file);
bool DBXBASEFOX(const std::string& file);
void CHECKANDIMPORT(const std::string& file, const std::string& indexFile);

// The names DBOPEN derives from a table name.
struct TableNames {
    std::string table;
    std::string index;
};
TableNames tableNames(std::string_view file);
// The side file of records waiting for a table, and its memo file.
struct SideNames {
    std::string table;
    std::string memo;
};
SideNames sideNames(std::string_view tableFile);

// Order helpers over the table engine's functions, for the current area.
void createOrder(const std::string& bag, const std::string& tag, const std::string& key,
                 const std::string& forText, bool unique);
void attachIndex(const std::string& bag);
// Makes the order of that tag name controlling; when no tag bears the
// name, the order whose key is keyText; else the first order.
void focusOrder(const std::string& tag, const std::string& keyText);

}  // namespace voska
