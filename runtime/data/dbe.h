#pragma once
// The table engines by name, as start-up loads and builds them. The runtime
// has one built-in engine (DBF tables, FPT memos, CDX indexes) that answers
// to every name the system uses.

#include <string>
#include <string_view>

namespace rt {

// DBELOAD: false for a name the runtime does not know.
bool dbeLoad(std::string_view name);
// DBEBUILD: a compound engine from a loaded data engine and order engine.
bool dbeBuild(std::string_view name, std::string_view dataEngine, std::string_view orderEngine);
// DBESETDEFAULT: the default engine before the call; a loaded or known name becomes the new one.
std::string dbeSetDefault(std::string_view name);
std::string dbeDefault();

}  // namespace rt
