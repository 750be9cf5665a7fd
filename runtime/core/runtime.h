#pragma once
// The runtime core in one include.
#include "runtime/core/block.h"
#include "runtime/core/compiler.h"
#include "runtime/core/datahooks.h"
#include "runtime/core/error.h"
#include "runtime/core/memvar.h"
#include "runtime/core/object.h"
#include "runtime/core/registry.h"
#include "runtime/core/settings.h"
#include "runtime/core/symbol.h"
#include "runtime/core/text.h"
#include "runtime/core/value.h"
