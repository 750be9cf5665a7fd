#include "library/windows/tablebrowse.h"

namespace voska {

TableBrowse* tableBrowseOf(const rt::Value& v) { return v.isObject() ? dynamic_cast<TableBrowse*>(v.obj()) : nullptr; }

// A host's own browse or print source shares only the names with the table
// browse: its members are found by them.
rt::Value browseMember(const rt::Value& browse, TableBrowse::Member m) {
    if (TableBrowse* t = tableBrowseOf(browse)) return t->tableSlot(m);
    if (browse.isObject() && browse.obj()->hasMember(TableBrowse::names[m])) return browse.obj()->get(TableBrowse::names[m]);
    return {};
}

bool browseHas(const rt::Value& browse, TableBrowse::Member m) {
    if (tableBrowseOf(browse)) return true;
    return browse.isObject() && browse.obj()->hasMember(TableBrowse::names[m]);
}

bool setBrowseMember(const rt::Value& browse, TableBrowse::Member m, const rt::Value& v) {
    if (TableBrowse* t = tableBrowseOf(browse)) {
        t->tableSlot(m) = v;
        return true;
    }
    if (!browse.isObject() || !browse.obj()->hasMember(TableBrowse::names[m])) return false;
    browse.obj()->set(TableBrowse::names[m], v);
    return true;
}

}  // namespace voska
