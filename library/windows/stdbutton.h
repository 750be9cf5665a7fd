#pragma once
// The standard buttons of a window that shows a table browse: menu, find,
// back to the table, new record, delete record and print, as
// ButtonDescription arrays whose blocks send one message to the browse
// (the bar's refObj).

#include "runtime/core/value.h"

namespace voska {

// A new list on every call; without lMenu (.F. or not given) the menu
// button is left out.
rt::Value STDBUTTON(const rt::Value& lMenu = {});

}  // namespace voska
