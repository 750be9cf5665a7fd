#include "runtime/core/settings.h"

#include "runtime/core/datahooks.h"

namespace rt {

Settings& settings() {
    static Settings s;
    return s;
}

namespace {
DataHooks* g_hooks = nullptr;
}
void setDataHooks(DataHooks* hooks) { g_hooks = hooks; }
DataHooks* dataHooks() { return g_hooks; }
DataState& dataState() {
    static DataState s;
    return s;
}

}  // namespace rt
