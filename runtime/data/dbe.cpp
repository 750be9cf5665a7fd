// The table-engine functions of start-up. This runtime has one built-in
// engine that reads and writes DBF tables with FPT memos and CDX indexes;
// it answers to the names the system loads and builds.
#include <set>
#include <string>

#include "runtime/data/dbe.h"

#include "runtime/core/registry.h"
#include "runtime/core/text.h"

namespace rt {
namespace {

std::set<std::string>& loaded() {
    static std::set<std::string> s;
    return s;
}
std::string& defaultEngine() {
    static std::string d = "FOXCDX";
    return d;
}

bool known(const std::string& name) {
    return name == "FOXDBE" || name == "CDXDBE" || name == "DBFDBE" || name == "NTXDBE" || name == "FOXCDX" ||
           name == "DBFCDX";
}

RT_FUNCTION(DBELOAD) { return Value(dbeLoad(args.str(0))); }

RT_FUNCTION(DBEBUILD) { return Value(dbeBuild(args.str(0), args.str(1), args.str(2))); }

RT_FUNCTION(DBESETDEFAULT) {
    if (args.omitted(0)) return Value(dbeDefault());
    return Value(dbeSetDefault(args.str(0)));
}

RT_FUNCTION(DBELIST) {
    std::vector<Value> rows;
    for (auto& n : loaded()) rows.push_back(makeArray({Value(n), Value(true)}));
    return makeArray(rows);
}

// Engine information items have no effect on the built-in engine.
RT_FUNCTION(DBEINFO) { return Value(); }

}  // namespace

bool dbeLoad(std::string_view name) {
    std::string n = upperAscii(name);
    if (!known(n)) return false;
    loaded().insert(n);
    return true;
}

bool dbeBuild(std::string_view name, std::string_view dataEngine, std::string_view orderEngine) {
    std::string n = upperAscii(name);
    std::string data = upperAscii(dataEngine), order = upperAscii(orderEngine);
    if (!loaded().count(data) || (!order.empty() && !loaded().count(order))) return false;
    loaded().insert(n);
    return true;
}

std::string dbeSetDefault(std::string_view name) {
    std::string prev = defaultEngine();
    std::string n = upperAscii(name);
    if (loaded().count(n) || known(n)) defaultEngine() = n;
    return prev;
}

std::string dbeDefault() { return defaultEngine(); }

}  // namespace rt
