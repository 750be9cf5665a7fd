// The table-engine functions of start-up. This runtime has one built-in
// engine that reads and writes DBF tables with FPT memos and CDX indexes;
// it answers to the names the system loads and builds.
#include <set>
#include <string>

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

RT_FUNCTION(DBELOAD) {
    std::string n = upperAscii(args.str(0));
    if (!known(n)) return Value(false);
    loaded().insert(n);
    return Value(true);
}

RT_FUNCTION(DBEBUILD) {
    std::string n = upperAscii(args.str(0));
    std::string data = upperAscii(args.str(1)), order = upperAscii(args.str(2));
    if (!loaded().count(data) || (!order.empty() && !loaded().count(order))) return Value(false);
    loaded().insert(n);
    return Value(true);
}

RT_FUNCTION(DBESETDEFAULT) {
    std::string prev = defaultEngine();
    if (!args.omitted(0)) {
        std::string n = upperAscii(args.str(0));
        if (loaded().count(n) || known(n)) defaultEngine() = n;
    }
    return Value(prev);
}

RT_FUNCTION(DBELIST) {
    std::vector<Value> rows;
    for (auto& n : loaded()) rows.push_back(makeArray({Value(n), Value(true)}));
    return makeArray(rows);
}

// Engine information items have no effect on the built-in engine.
RT_FUNCTION(DBEINFO) { return Value(); }

}  // namespace
}  // namespace rt
