#pragma once
// The browse's search: typed values become criteria with a match mode, the
// criteria dialog remembers what each browse searched for last, and the
// records that meet every criterion are listed in a temporary result table
// (alias ending in "AUX") that the browse shows through a record-number
// relation in place of its own table.
//
// A value the user typed is data, never code: the seek and the record tests
// are C++ closures that take the value as it stands, so any length and any
// character (apostrophes, quotes, braces) searches for exactly that text.

#include <string>
#include <vector>

#include "runtime/core/value.h"

namespace voska {

// Match modes written by MAKECHMODE (a logical criterion has none: NIL).
namespace chmode {
constexpr int Number = -1;    // equal numbers
constexpr int Equal = 0;      // trimmed text equals
constexpr int Contains = 1;   // *text*
constexpr int Begins = 2;     // text*
constexpr int Ends = 3;       // *text
constexpr int BeginsEnds = 4; // a*b: {a, b}
constexpr int Date = 5;       // equal dates
}  // namespace chmode

// What MAKECHOICE answers besides the result's work area number.
constexpr int kSearchNotFound = -1;
constexpr int kSearchCancelled = -2;

// Rewrites every value of the array in place into its match value and puts
// its mode into the same position of modes (grown as needed).
void MAKECHMODE(const rt::Value& values, const rt::Value& modes);

// Forgets the remembered values of every browse's criteria dialog.
void CLEARSEARCHBEGVAL();

// {positions, orders}: the text value sources ("ALIAS->FIELD") whose field
// begins the key of an order of the current work area, and that order.
rt::Value FIELDINDEX(const rt::Value& sources);

// Builds or extends the browse's result table from the criteria (four
// parallel arrays, changed in place: values upper-cased and trimmed, empty
// criteria removed). Answers the result's work area number, or
// kSearchNotFound / kSearchCancelled.
int MAKECHOICE(const rt::Value& browse, const rt::Value& sources, const rt::Value& tables, const rt::Value& values,
               const rt::Value& alias, bool lNew, const rt::Value& modes, const rt::Value& wait);

// The search field list of a browse and its captions, as the criteria dialog
// offers them (searchFld/searchHdr, else the browse's columns).
struct SearchFields {
    rt::Value list;      // array of elements (text, block, object, array)
    rt::Value captions;  // array of texts, one per element
    // The character set of each element's column font (" Cyr", " Baltic"),
    // 0 where it names none or the element is no column's.
    std::vector<int> charsets;
};
SearchFields searchFields(const rt::Value& browse);
// The starting value and the list block of every field, worked out on the
// empty record of the browse's table: {values, list blocks}.
std::pair<rt::Value, rt::Value> searchStartValues(const rt::Value& browse, const rt::Value& list);
// A heading as one caption line: lines trimmed and joined by a blank, "|"
// made a blank, character 149 removed.
std::string searchCaption(const rt::Value& heading);
// The remembered values of the dialog with that key, NIL when none: the
// entry {key, values, list blocks}.
rt::Value searchBegEntry(const std::string& key);
void rememberSearchValues(const std::string& key, const rt::Value& values, const rt::Value& listBlocks);

// The criteria dialog: the values confirmed, NIL when cancelled or when
// nothing is searchable; fieldList receives a copy of the list.
rt::Value GETSEARCHPARM(const rt::Value& browse, rt::Value& fieldList, const rt::Value& list, const rt::Value& captions,
                        bool lNew);

// The whole search command of a browse: F2 (afresh) and Alt+F2 (lAppend).
void SEARCH(const rt::Value& browse, bool lAppend);

// Removes every occurrence of the message table's text of markKey from the
// window's title and, with add, appends it once.
void setTitleMark(const rt::Value& window, const char* markKey, bool add);

// Every file of a temporary table, named from the table file's own stem:
// the table, its index file and its memo file.
std::vector<std::string> tempTableFiles(const std::string& tableFile);
// The folder prefix of a new temporary table: the folder given (DataPath, a
// document form's own) as it stands, or, when none is given, this account's
// own temporary folder: the current folder may be unwritable or shared.
std::string tempTableFolder(const rt::Value& folder);

}  // namespace voska
