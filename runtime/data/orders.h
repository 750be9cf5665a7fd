#pragma once
// Creating and attaching orders from C++: what OrdCondSet with OrdCreate,
// and DbSetIndex, do for expressions.

#include <string>
#include <string_view>

namespace rt {

class WorkArea;

// Callers name the fields they set ({.tag = "CODE", .key = "CODE"}); every
// field has an initializer so that leaving one out draws no warning.
struct NewOrder {
    std::string bag{};      // index file; "" is the table's structural index
    std::string tag{};      // "" names the tag after the file (not for the structural index)
    std::string key{};      // key expression text
    std::string forExpr{};  // FOR condition text; "" for every record
    bool descending = false;
    bool unique = false;
};

// Builds the tag from every record of the area's table and makes it the
// controlling order, the area on its first record. Raises as OrdCreate does.
void createOrder(WorkArea& w, const NewOrder& order);
// Attaches an index file's orders (nothing when it is attached already).
// Raises as DbSetIndex does.
void attachIndexFile(WorkArea& w, std::string_view name);
// Gives the index file `built` (attached to the area, every order in it) the
// name `path`, in place of any file of that name, and detaches it; a file
// named as the table's structural index marks the table as having one. With
// the table held exclusively nobody sees the index before it is whole: a
// build that ends part way leaves no file under `path`. Raises as OrdCreate
// does when the file cannot take its name.
void installIndexFile(WorkArea& w, const std::string& built, const std::string& path);

// Whether an index file of the area holds a tag whose header is damaged
// (left out of the orders): only a build from the key list restores it.
bool indexDamaged(WorkArea& w);

// Whether an open of an index looks at its keys where the table is not as
// the index remembers it (on; benchmarks turn it off to time opens without
// the look).
void setKeyCheckAtOpen(bool on);
#define RT_KEY_CHECK_SWITCH 1

}  // namespace rt
