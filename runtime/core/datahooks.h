#pragma once
// How the expression language reaches fields of work areas. The table engine
// installs its implementation; without one, no name is a field.

#include <string_view>

#include "runtime/core/symbol.h"
#include "runtime/core/value.h"

namespace rt {

// A field found once and read many times: the area that holds it and its
// index there. Valid while dataEpoch() stays the same.
struct FieldHandle {
    void* area = nullptr;  // the table engine's work area; null = no such field
    int index = -1;
};

class DataHooks {
public:
    virtual ~DataHooks() = default;
    // Field of the current work area; false when there is no such field.
    virtual bool fieldGet(const Symbol& name, Value& out) = 0;
    virtual bool fieldPut(const Symbol& name, const Value& v) = 0;
    // Field type letter of the current area ('M' for memo), 0 when none.
    virtual char fieldType(const Symbol& name) = 0;
    // Selects the work area named by an alias text or a number; returns the
    // previously selected area. Raises the alias error for an unknown alias.
    virtual int selectForAlias(const Value& aliasOrNumber) = 0;
    virtual void restoreArea(int area) = 0;

    // Compiled names resolve once and keep the answer until an area opens
    // or closes (dataState().epoch changes), when the hooks can do it;
    // otherwise every evaluation asks by name as above.
    virtual bool resolvesNames() const { return false; }
    // The area an alias text names, 0 when none is open under it.
    virtual int areaOfAlias(std::string_view alias) { return 0; }
    // The field of area n; a handle with a null area when there is none.
    virtual FieldHandle resolveField(int area, const Symbol& name) { return {}; }
    // Reads and writes through a handle of the current epoch.
    virtual Value readField(const FieldHandle& h) { return {}; }
    virtual void writeField(const FieldHandle& h, const Value& v) {}
};

// The selected work area and a counter of opened and closed areas, kept
// here so that a compiled name checks its resolution without a call.
struct DataState {
    unsigned epoch = 1;
    int current = 1;
};

namespace detail {
extern DataHooks* g_dataHooks;
extern DataState g_dataState;
}  // namespace detail

void setDataHooks(DataHooks* hooks);
// Inline: compiled names read both on every evaluation.
inline DataHooks* dataHooks() { return detail::g_dataHooks; }
inline DataState& dataState() { return detail::g_dataState; }

}  // namespace rt
