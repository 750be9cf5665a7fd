/*
 * Owns the process-wide Settings object, built on first use, plus the global data hooks and state.
 */
#include "runtime/core/settings.h"

#include "runtime/core/datahooks.h"

namespace rt {

Settings& settings() {
    static Settings s;
    return s;
}

namespace detail {
DataHooks* g_dataHooks = nullptr;
DataState g_dataState;
}  // namespace detail
void setDataHooks(DataHooks* hooks) { detail::g_dataHooks = hooks; }

}  // namespace rt
