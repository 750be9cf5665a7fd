#pragma once
// How the expression language reaches fields of work areas. The table engine
// installs its implementation; without one, no name is a field.

#include <string_view>

#include "runtime/core/symbol.h"
#include "runtime/core/value.h"

namespace rt {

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
};

void setDataHooks(DataHooks* hooks);
DataHooks* dataHooks();

}  // namespace rt
