// The program's numbered icons, as the library's windows and buttons ask for
// them, stand for icons of the icon theme by their freedesktop names (the
// first name the theme has is drawn). A host program that registers a file
// for a number replaces the theme icon.

#include "runtime/ui/resources.h"

namespace voska {

namespace {
const bool registered = [] {
    struct Icon {
        int id;
        std::vector<std::string> names;
    };
    const Icon icons[] = {
        {402, {"folder-open"}},                              // tree: expanded folder
        {403, {"folder"}},                                   // tree: folder
        {404, {"text-x-generic"}},                           // tree: leaf
        {1000, {"document-new", "list-add"}},                // new record
        {1001, {"list-remove", "edit-delete"}},              // delete record
        {1002, {"edit-find"}},                               // find
        {1003, {"document-print"}},                          // print
        {1005, {"open-menu", "open-menu-symbolic"}},         // menu
        {1006, {"window-new", "text-x-generic"}},            // window icon
        {1007, {"document-properties", "dialog-information"}},  // dialog icon
        {1011, {"go-previous"}},                             // back to the table
        {1019, {"view-sort-ascending", "go-down"}},          // sort mark
        {1020, {"document-save"}},                           // save
    };
    for (const auto& ic : icons) rt::ui::registerThemeIcon(ic.id, ic.names);
    return true;
}();
}  // namespace

}  // namespace voska
