#pragma once
// The process-wide switch of the national-letter key toggle.

#include "runtime/core/value.h"

namespace voska {

// Without an argument: the current state; with one: stores it first.
bool USESELFLVTOGGLE();
bool USESELFLVTOGGLE(bool on);

}  // namespace voska
